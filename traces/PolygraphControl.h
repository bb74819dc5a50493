#pragma once

#include "traces/PolygraphCommonControl.h"

#include <string>
#include <vector>

class IPolyDocument;

// The trace-row grid of a trace-pane bar: its rows resolve against the document's shared channel list,
// its Input column offers that list's channels, and it carries out the row edits that reach the bar from
// the trace display (dropped inputs, moved and copied traces) and the exchange of the pane's rows with
// the montage server.
class CPolygraphControl : public CPolygraphCommonControl
{
public:
    explicit CPolygraphControl(const ClassRegistry& registry, QWidget* parent = nullptr);

    void SetDocument(IPolyDocument* document) { m_document = document; }
    IPolyDocument* GetDocument() const { return m_document; }
    // The application's grid preference, false without a document.
    bool IsGridByDivisions() const;

    // Hands the document's channel list to every row.
    void RefreshChannelList();

    void InsertRow() override;
    void LoadCellCtrl(int column, int row, CALXCellCtrl* control) override;
    bool CommitCell(int column, int row) override;
    const SCellColours* GetCellColours(int column, int row) const override;
    void GetCellText(SGridCellText* cell, int column, int row) const override;

    // A new row at `row` (clamped to the rows) whose input is the channel with the id.
    void InsertChannelRow(int row, int channelId);
    // The row takes the channel with the id as its input, or as its reference.
    void SetRowInput(int row, int channelId);
    void SetRowReference(int row, int channelId);
    // Moves a row inside the rows; nothing unless both rows exist and differ.
    void MoveRow(int from, int to);
    // Inserts a copy of a row of this or another pane at `row` (clamped to 0 .. count).
    void InsertRowCopy(int row, const CPolyTraceCommonInfo& record);
    // Repaints the rows whose input or reference is the channel with this name.
    void RepaintRowsUsing(const std::string& name);
    // The rows whose input or reference was the channel called `previous` take its new name; the rows
    // renamed. With `edited` the layout holds them as the person's edit.
    std::vector<int> RenameChannel(const std::string& previous, const std::string& name, bool edited);

    // A new TracePane holding the rows; null on a montage error (the modified flag then stays).
    ComPtr<IQvTracePane> SaveToTracePane();
    // Replaces the rows by those of a pane's trace collection; errors end the load quietly.
    void LoadFromTracePane(IQvCollection* traces);

protected:
    std::unique_ptr<CPolyTraceCommonInfo> NewRecord() override;
    void FillInputChoices(CALXComboBoxCtrl& combo) override;

private:
    // The document's current channel list; when the document has another than the rows hold, every row
    // (and every row made from now on) takes the new one, and the old one is let go.
    CChannelList* CurrentChannelList() const;

    IPolyDocument* m_document = nullptr;
    // The list the rows resolve against, kept alive while they point into it.
    mutable std::shared_ptr<CChannelList> m_channelList;
};
