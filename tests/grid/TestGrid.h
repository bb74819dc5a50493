/*
 * Supplies a grid that can be driven without real windows or edit controls, and that logs what
 * happens to it. TestGrid attaches itself to its own FakeGridHost, answers cell queries from the
 * cells map and makes a FakeCellCtrl wherever an edit control is asked for. Tests fill cells, call
 * Setup to lay out columns and rows, drive the grid, then read the recorded calls from the public
 * fields.
 */
#pragma once

#include "grid/ALXCellCtrl.h"
#include "grid/ALXGrid.h"
#include "tests/grid/FakeGridHost.h"

#include "grid/DragInfo.h"

#include <functional>
#include <map>

// A cell control that records what the grid does with it.
class FakeCellCtrl : public CALXCellCtrl
{
public:
    // The counter belongs to the caller and must outlive the control, because the destructor
    // writes to it.
    explicit FakeCellCtrl(int* destroyed = nullptr) : m_destroyed(destroyed) {}
    ~FakeCellCtrl() override
    {
        if (m_destroyed)
            ++*m_destroyed;
    }
    bool Show(int x, int y, int width, int height) override
    {
        // Stored as edges, not as a size: right and bottom are x + width and y + height.
        shownAt = GridRect{x, y, x + width, y + height};
        visible = true;
        return true;
    }
    bool Hide() override
    {
        visible = false;
        return true;
    }
    void SetValue(const SGridCellText& cell) override
    {
        // A load replaces any edit, so the modified flag is dropped and only loads tells how often
        // the grid refilled the control.
        CALXCellCtrl::SetValue(cell);
        ++loads;
        modified = false;
    }
    void SetModify(bool value) override { modified = value; }
    bool Validate() override { return valid; }
    // Real controls are enabled exactly while they are shown.
    bool IsEnabled() const override { return visible; }
    void ForwardClick(unsigned flags, int x, int y) override { clicks.push_back(QPoint(x, y)); }
    bool IsModified() const override { return modified; }
    void Edit(const QString& text)
    {
        // Stands in for typing: it writes the held value directly, bypassing SetValue, so loads
        // stays the same and the control counts as modified.
        m_value.m_text = text;
        modified = true;
    }

    bool visible = false;
    bool modified = false;
    bool valid = true;
    std::vector<QPoint> clicks;
    int loads = 0;
    GridRect shownAt;

private:
    int* m_destroyed;
};

// An owner grid whose cells say where they are, with edit controls made of FakeCellCtrl.
class TestGrid : public CALXGrid
{
public:
    TestGrid()
    {
        AttachHost(&host);
        // Each role has a colour of its own, so a painted pixel shows which role was used.
        SystemColours sys;
        sys.m_window = MakeColourRef(255, 255, 255);
        sys.m_windowText = MakeColourRef(0, 0, 0);
        sys.m_buttonFace = MakeColourRef(240, 240, 240);
        sys.m_buttonShadow = MakeColourRef(160, 160, 160);
        sys.m_buttonHighlight = MakeColourRef(250, 250, 250);
        sys.m_darkShadow = MakeColourRef(105, 105, 105);
        sys.m_windowFrame = MakeColourRef(1, 2, 3);
        sys.m_highlight = MakeColourRef(0, 120, 215);
        SetSystemColours(sys);
    }
    // Columns go while host and controlsDestroyed still exist. By the time the base destructor
    // runs, these members are gone, and a control deleted then would count into dead memory.
    ~TestGrid() override { DeleteAllColumns(); }

    void GetCellText(SGridCellText* cell, int column, int row) const override
    {
        // Keys are column first, then row; a cell without an entry reads as a default
        // SGridCellText.
        auto it = cells.find({column, row});
        *cell = it != cells.end() ? it->second : SGridCellText{};
    }
    // Only the position is logged; the cells map is not updated with the committed value.
    void OnCellCommitted(int column, int row) override { committed.emplace_back(column, row); }
    bool CommitCell(int column, int row) override
    {
        ++commitCalls;
        // With commitAnswer false the base class is never reached, so the refusal is counted but
        // nothing is committed.
        return commitAnswer && CALXGrid::CommitCell(column, row);
    }
    void OnCurrentCellChanged(int column, int row) override { ++cellChanges; }
    bool OnColumnHeaderClick(int column, int headerRow) override
    {
        headerClicks.emplace_back(column, headerRow);
        return CALXGrid::OnColumnHeaderClick(column, headerRow);
    }
    void OnColumnHeaderRelease(int column, int headerRow) override
    {
        headerReleases.emplace_back(column, headerRow);
    }
    // The same pointer answers for every cell. It is not deleted here, so the test keeps
    // ownership.
    SDragInfo* GetDragInfo(int column, int row) override { return dragInfo; }
    void OnDrop(SDragInfo* info) override { drops.push_back(info); }
    void OnDragCancelled() override { ++dragCancels; }
    // The cast is unchecked: use it only for columns whose control came from NewCellCtrlOfKind
    // below.
    FakeCellCtrl* Control(int column) { return static_cast<FakeCellCtrl*>(GetCellCtrl(column, 0)); }
    QPoint Current() const { return QPoint(GetCurrentDataColumn(), GetCurrentDataRow()); }
    // Client point inside a data cell.
    QPoint CellPoint(int column, int row, int dx = 4, int dy = 4) const
    {
        // Grid indices start with the fixed column and the header row, so data cell (0, 0) is at
        // grid column 1, row 1.
        return QPoint(GetColumnX(column + 1, -1) + dx, GetRowY(row + 1) + dy);
    }

    // Columns of equal width and a row count, laid out.
    void Setup(std::vector<int> widths, int rows)
    {
        for (int w : widths)
            AppendColumn(w, QStringLiteral("Col"), 0x804, 0x8024, 0, 0, 0);
        // Layout runs last, so the bars are worked out from the final columns and rows.
        SetRowCount(rows, false);
        RecalcLayout();
    }

    FakeGridHost host;
    std::map<std::pair<int, int>, SGridCellText> cells;
    std::vector<std::pair<int, int>> committed;
    int controlsDestroyed = 0;
    bool commitAnswer = true;
    int commitCalls = 0;
    int cellChanges = 0;
    std::vector<std::pair<int, int>> headerClicks;
    std::vector<std::pair<int, int>> headerReleases;
    SDragInfo* dragInfo = nullptr;
    std::vector<SDragInfo*> drops;
    int dragCancels = 0;

protected:
    CALXCellCtrl* NewCellCtrlOfKind(std::uint8_t kind, unsigned) override
    {
        // Other kinds yield null, so they have no control to record.
        return kind == CellCtrlKind::Edit ? new FakeCellCtrl(&controlsDestroyed) : nullptr;
    }
};
