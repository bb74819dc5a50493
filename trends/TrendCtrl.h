#pragma once

#include "grid/ALXGridCtrl.h"
#include "trends/PolyTrendInfo.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CALXComboBoxCtrl;
class ITrendDocument;
class QAction;
class QMenu;

// Codes of WM_TRENDGRID_NOTIFY (res/FrameMessages.h), posted by the graph grid to its page with a data row.
enum : int
{
    TGN_GRAPH_SELECTED = 10, // the current row changed, the rows were loaded, or a row took a new input
    TGN_INSERT_GRAPH = 11,   // the person asked for a new graph at the row
    TGN_DELETE_GRAPH = 12,   // the person asked to delete the graph of the row
    TGN_GRAPH_CHANGED = 13,  // a cell of the row was committed, or a property of its graph changed
};

// The epoch-level graphs the Input list offers by name, in order (string ids).
extern const std::array<unsigned, 9> TrendNamedGraphList;

// The grid of the trend layout editor page: one row per graph of the layout, top to bottom, in two columns,
// Input (what the graph shows) and Size (its relative height). The Input list offers every source that no
// other row shows; a choice in it is committed at once. A context menu asks the page to insert and delete
// graphs. Selection, insertion, deletion and edits reach the page as WM_TRENDGRID_NOTIFY.
class CTrendCtrl : public CALXGridCtrl
{
public:
    static constexpr int kInputColumnId = 431;
    static constexpr int kSizeColumnId = 433;
    static constexpr int kFirstRecordId = 20;

    // Runs a popup menu at a screen point and answers the chosen action (null: none). The default runs it
    // modally; tests put their own.
    using MenuRunner = std::function<QAction*(QMenu& menu, QPoint screenPoint)>;

    explicit CTrendCtrl(QWidget* parent = nullptr);
    ~CTrendCtrl() override;

    void SetDocument(ITrendDocument* document) { m_document = document; }

    // Replaces every row by the graphs of a GRAPHS element (a null node: no rows); a DOM failure leaves
    // no rows. Posts TGN_GRAPH_SELECTED with the current row.
    void LoadGraphs(const XmlNode& graphs);
    // Appends one GRAPH element per row. DOM failures raise ComError.
    void SaveGraphs(XmlDocument& document, XmlNode graphs) const;

    // A blank graph at the row, appended when the row lies at or past the end; returns where it went.
    int InsertGraph(int row);
    // False when the row is no graph.
    bool DeleteGraph(int row);
    // Nothing unless both rows are graphs.
    void MoveGraph(int from, int to);
    // The heights the live trend view reports, one per row in order, up to the first negative value.
    void SetGraphSizes(const float* sizes);
    // Null outside 0 .. count - 1.
    CPolyTrendInfo* GetGraph(int row) const;
    int GetGraphCount() const { return static_cast<int>(m_graphs.size()); }
    void ClearGraphs();
    // Empties the grid when the configuration closes.
    void Reset();

    // Hands an edited property row to the graph that owns it.
    void ApplyPropertyChange(const STrendProperty& property);
    // True when any row shows the name.
    bool IsNameInUse(const std::string& name) const;
    // Gives every graph the document's current channel list.
    void RefreshChannelList();
    // The names the Input list of a row offers, in order.
    std::vector<std::string> InputCandidates(int row);

    bool IsModified() const { return m_bModified; }
    void SetModified(bool modified) { m_bModified = modified; }

    // The grid's callbacks.
    void LoadCellCtrl(int column, int row, CALXCellCtrl* control) override;
    bool CommitCell(int column, int row) override;
    void OnCurrentCellChanged(int column, int row) override;
    void GetCellText(SGridCellText* cell, int column, int row) const override;

    // The context menu at a point: none over the header; below the last row it acts after the last row.
    bool HasContextMenu() const override { return true; }
    void OnContextMenu(QPoint clientPoint, QPoint screenPoint) override;
    // Insert and Delete only tell the page, which does the work.
    void OnMenuCommand(unsigned command);
    void SetMenuRunner(MenuRunner runner) { m_menuRunner = std::move(runner); }
    int GetMenuRow() const { return m_nMenuRow; }

private:
    void SetupColumns();
    void PostNotify(int code, int row);
    void FillInputList(CALXComboBoxCtrl& combo, int row);
    void ResetRowCount();

    ITrendDocument* m_document = nullptr;
    std::vector<std::unique_ptr<CPolyTrendInfo>> m_graphs;
    int m_nNextRecordId = kFirstRecordId;
    int m_nSelectedRow = -1;
    int m_nMenuRow = -1;
    bool m_bModified = false;
    MenuRunner m_menuRunner;
};
