#pragma once

#include "grid/ALXGridCtrl.h"
#include "traces/PolyTraceRows.h"

#include <QPointer>
#include <array>
#include <functional>
#include <memory>

class CALXComboBoxCtrl;
class QMenu;
class QAction;

// The trace-row grid of one pane: one row record per grid row in 18 columns, each row type with the cell
// controls that suit it, edits committed at once, a context menu that inserts and deletes rows, and every
// change of the rows posted to the parent window as WM_TRACEGRID_NOTIFY. Offers the inputs of its own
// channel table; the grid of the trace-pane bars (CPolygraphControl) offers the document's channels.
class CPolygraphCommonControl : public CALXGridCtrl, protected CPolyTraceRowsView
{
public:
    // Context-menu commands.
    static constexpr int kMenuInsertTrace = 18018;
    static constexpr int kMenuDeleteTrace = 18019;
    static constexpr int kMenuDeletePane = 18020;
    // Window ids of the two choice controls.
    static constexpr int kGridsChoiceId = 152;
    static constexpr int kPolarityChoiceId = 153;

    // Runs a popup menu at a screen point and answers the chosen action (null: none). The default runs it
    // modally; tests put their own.
    using MenuRunner = std::function<QAction*(QMenu& menu, QPoint screenPoint)>;

    explicit CPolygraphCommonControl(const ClassRegistry& registry, QWidget* parent = nullptr);
    ~CPolygraphCommonControl() override;

    CPolyTraceRows& Rows() { return m_rows; }
    const CPolyTraceRows& Rows() const { return m_rows; }
    // Null outside 0 .. count - 1.
    CPolyTraceCommonInfo* GetRow(int row) const { return m_rows.GetRow(row); }
    bool IsModified() const { return m_rows.IsModified(); }
    int GetCurrentRow() const { return m_nCurrentRow; }
    void SetCurrentRow(int row) { m_nCurrentRow = row; }

    // Inserts a new row at the current row (appends when it lies at or past the end).
    virtual void InsertRow();
    // Deletes the current row when it lies inside the rows.
    void DeleteCurrentRow();
    // Deletes every row and clears the modified flag.
    void ClearRows();
    // Takes the display's trace weights as row sizes, up to the first -1.0.
    void SetRowSizes(const std::array<float, 100>& sizes);
    // Refills the channel table from the snapshot; rows that resolve anew are repainted.
    void FillChannelTable(const CRecordingConfig* config);
    // Refills the channel table from a study's channels and data types (CPolyTraceRows).
    void FillChannelTableFromCollections(IQvChannelList* channels, IQvStudyList* dataTypes);
    // Writes a valid row into the Trace as the input at that position of the channel table (CPolyTraceRows).
    bool SaveRowToTraceAt(int row, int input, IQvTrace* trace, bool gridByDivisions);
    // The size that shows every column and row: the columns' width and the rows' height with the grid's
    // extra room and border, never negative.
    QSize GetPreferredSize() const;

    // The grid's callbacks.
    CALXCellCtrl* CreateCellCtrl(int column, int row, unsigned style, int id) override;
    CALXCellCtrl* GetCellCtrl(int column, int row) const override;
    void LoadCellCtrl(int column, int row, CALXCellCtrl* control) override;
    bool CommitCell(int column, int row) override;
    const SCellColours* GetCellColours(int column, int row) const override;
    void GetCellText(SGridCellText* cell, int column, int row) const override;

    // The context menu at a screen point: over a row (or below the last one) that row becomes current and
    // the menu is run. The grid's own hook by client and screen point stays callable beside it.
    using CALXGridCtrl::OnContextMenu;
    void OnContextMenu(QPoint screenPoint);
    // The menu of the current row, items greyed as they apply.
    std::unique_ptr<QMenu> BuildContextMenu();
    void OnMenuCommand(int command);
    void SetMenuRunner(MenuRunner runner) { m_menuRunner = std::move(runner); }

    CALXComboBoxCtrl* GridsChoice() const { return m_gridsChoice; }
    CALXComboBoxCtrl* PolarityChoice() const { return m_polarityChoice; }

protected:
    // A new record for InsertRow.
    virtual std::unique_ptr<CPolyTraceCommonInfo> NewRecord();
    // The Input column's choices.
    virtual void FillInputChoices(CALXComboBoxCtrl& combo);
    // Posts WM_TRACEGRID_NOTIFY to the parent window.
    void PostNotify(int code, std::intptr_t data);
    void InsertRecord(int row, std::unique_ptr<CPolyTraceCommonInfo> record);
    void RepaintAll();

    void contextMenuEvent(QContextMenuEvent* event) override;

    // CPolyTraceRowsView
    void OnRowsRemoved() override;
    void OnRowInserted(int row) override;
    void OnRowDeleted(int row) override;
    void OnRowChanged(int row) override;

    CPolyTraceRows m_rows;
    int m_nCurrentRow = 0;

private:
    void AddColumns();
    void CommitValue(int columnId, CPolyTraceCommonInfo& record, const SGridCellText& value);
    CALXComboBoxCtrl* NewChoice(int id, unsigned firstText, unsigned secondText);
    CALXCellCtrl* ColumnCtrlIf(int column, bool shown) const;

    mutable SCellColours m_errorColours;
    // Owned: the grid deletes only the controls of its columns.
    CALXComboBoxCtrl* m_gridsChoice = nullptr;
    CALXComboBoxCtrl* m_polarityChoice = nullptr;
    MenuRunner m_menuRunner;
};

// The text and value a row shows in the column with the id.
SGridCellText PolyCellText(const CPolyTraceCommonInfo& record, int columnId);
