/*
 * Provides a real grid window with one column for each kind of cell control, and helpers that send
 * it mouse events. CellGrid answers the grid's requests for cell contents from a map, and a commit
 * writes the control's value back into that map and into a CommitLog outside the grid. GridWindow
 * fills the rows, shows the window and moves the focus into the grid, so a test starts with the
 * first cell open.
 */
#pragma once

#include "grid/ALXButtonCtrl.h"
#include "grid/ALXColourCtrl.h"
#include "grid/ALXComboBoxCtrl.h"
#include "grid/ALXEditCtrl.h"
#include "grid/ALXGridCtrl.h"
#include "grid/CellCtrlTools.h"
#include "grid/DragInfo.h"
#include "grid/GridMessages.h"
#include "tests/testmain/UiInput.h"

#include <QApplication>
#include <QLineEdit>
#include <map>
#include <memory>
#include <vector>

// Columns of a CellGrid, one of every cell kind.
enum CellGridColumn
{
    // The values must follow the order of the AppendColumn calls in the CellGrid constructor,
    // because SetColumnCtrl and the tests address the columns by them.
    TextColumn,
    CheckColumn,
    ComboColumn,
    ColourColumn,
    ReleaseColumn
};

// What a CellGrid committed; kept outside the grid so a test can read it after the grid is gone.
struct CommitLog
{
    // Each entry holds QPoint(column, row) and the value, in the order of the commits.
    std::vector<std::pair<QPoint, SGridCellText>> commits;
};

// A grid window with a text, a check, a combo, a colour and a release-button column, whose cells hold
// what the test puts in `cells` and take what the controls give back.
class CellGrid : public CALXGridCtrl
{
public:
    // The log may be null. Otherwise it must outlive the grid, since destroying the grid can still
    // commit an open edit.
    explicit CellGrid(CommitLog* log) : m_log(log)
    {
        AppendColumn(60, QStringLiteral("Text"), 0x804, 0x8024, 0, 0, 0);
        // The column has to exist before its control is set, so each SetColumnCtrl follows its own
        // AppendColumn.
        SetColumnCtrl(TextColumn, CellCtrlKind::Edit, 0x40000080, 0);
        AppendColumn(40, QStringLiteral("On"), 0x805, 0x8025, CellLook::Button, CellLook::Flat, 0);
        SetColumnCtrl(CheckColumn, CellCtrlKind::CheckButton, 0x40008003, 0);
        AppendColumn(80, QStringLiteral("Level"), 0x804, 0x8024, 0, 0, 0);
        SetColumnCtrl(ComboColumn, CellCtrlKind::ComboBox, 0x40200003, 0);
        AppendColumn(60, QStringLiteral("Colour"), 0x804, 0x8024, CellLook::ColourSwatch, 0, 0);
        SetColumnCtrl(ColourColumn, CellCtrlKind::ColourButton, 0x40000000, 0);
        AppendColumn(40, QStringLiteral("Now"), 0x805, 0x8025, CellLook::Button, CellLook::Flat, 0);
        SetColumnCtrl(ReleaseColumn, CellCtrlKind::ReleaseButton, 0x40008003, 0);
        OnMessage(WM_CELLCTRL_CLICKED,
                  [this](Message&)
                  {
                      ++clicked;
                      return LRESULT(0);
                  });
        OnMessage(WM_CELLCTRL_SELCHANGE,
                  [this](Message&)
                  {
                      ++selChanges;
                      return LRESULT(0);
                  });
    }
    // This has to happen here and not in a base destructor: a commit made while closing still
    // reaches the CommitCell below, and `cells` still exists.
    ~CellGrid() override { PrepareDestroy(); }

    void GetCellText(SGridCellText* cell, int column, int row) const override
    {
        // A cell the test did not fill reads as a default SGridCellText, as the release column
        // does in a GridWindow.
        auto it = cells.find({column, row});
        *cell = it != cells.end() ? it->second : SGridCellText{};
    }
    bool CommitCell(int column, int row) override
    {
        // The column must have a control at this point, as the pointer is used unchecked. The
        // value is stored before the base class runs, so a GetCellText call made from there
        // already returns the new one.
        const SGridCellText value = GetCellCtrl(column, row)->GetValue();
        cells[{column, row}] = value;
        if (m_log)
            m_log->commits.emplace_back(QPoint(column, row), value);
        return CALXGridCtrl::CommitCell(column, row);
    }
    CALXCellCtrl* CreateCellCtrl(int column, int row, unsigned style, int id) override
    {
        CALXCellCtrl* control = CALXGridCtrl::CreateCellCtrl(column, row, style, id);
        // The items go only into an empty list, so a combo that comes back here already filled
        // does not get them twice.
        if (auto* combo = dynamic_cast<CALXComboBoxCtrl*>(control); combo && combo->count() == 0)
        {
            combo->AddItem(QStringLiteral("Low"), 3);
            // Mid and High share the value 7, which lets a test see which item is chosen when the
            // value alone does not decide.
            combo->AddItem(QStringLiteral("Mid"), 7);
            combo->AddItem(QStringLiteral("High"), 7);
        }
        return control;
    }
    SDragInfo* GetDragInfo(int, int) override { return dragInfo; }
    void OnDrop(SDragInfo* info) override { drops.push_back(info); }
    void OnDragCancelled() override { ++dragCancels; }

    // Gives null when the column has no control or one of another type. Row 0 is passed whatever
    // the current row is, since one control serves the whole column.
    template <class T> T* Cell(int column) { return dynamic_cast<T*>(GetCellCtrl(column, 0)); }
    QPoint Current() const { return QPoint(GetCurrentDataColumn(), GetCurrentDataRow()); }
    // Viewport point inside a data cell.
    QPoint CellPoint(int column, int row, int dx = 5, int dy = 5) const
    {
        // Data indexes start after the header column and the header row, hence the + 1 on both.
        // Offsets of 0 give the cell's corner.
        return QPoint(GetColumnX(column + 1, -1) + dx, GetRowY(row + 1) + dy);
    }

    std::map<std::pair<int, int>, SGridCellText> cells;
    int clicked = 0;
    int selChanges = 0;
    SDragInfo* dragInfo = nullptr;
    std::vector<SDragInfo*> drops;
    int dragCancels = 0;

private:
    CommitLog* m_log;
};

// A top-level window holding a grid of `rows` rows, active, with the grid focused.
struct GridWindow
{
    explicit GridWindow(int rows, CommitLog* log = nullptr, unsigned gridStyle = 0)
    {
        window.resize(420, 340);
        before = new QLineEdit(&window);
        before->setGeometry(0, 300, 100, 30);
        grid = new CellGrid(log);
        for (int row = 0; row < rows; ++row)
        {
            // The cells are filled before the grid is created and focused, because the first cell
            // opens with what it reads then. Row 1, for example, gets "t1", a checked box and the
            // combo value 3, which is "Low".
            grid->cells[{TextColumn, row}] = {QStringLiteral("t%1").arg(row), -1};
            grid->cells[{CheckColumn, row}] = {QString(), row % 2};
            grid->cells[{ComboColumn, row}] = {QString(), 3};
            grid->cells[{ColourColumn, row}] = {QString(), 0x0000FF};
        }
        grid->SetRowCount(rows, false);
        grid->Create(0, 0x50310000 | gridStyle, QRect(0, 0, 420, 300), &window, 100);
        window.show();
        QApplication::setActiveWindow(&window);
        before->setFocus();
        // Tabbing in from another field.
        grid->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
    }

    QWidget window;
    QLineEdit* before;
    CellGrid* grid;
};

// `at` is in viewport coordinates and may lie outside the viewport, as in a drag. `buttons` is the
// state after the event: a left press passes LeftButton, its release NoButton. The event is
// handled before the call returns.
inline void SendMouse(QWidget* viewport, QEvent::Type type, QPoint at, Qt::MouseButton button,
                      Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QMouseEvent event(type, QPointF(at), viewport->mapToGlobal(QPointF(at)), button, buttons, modifiers);
    QApplication::sendEvent(viewport, &event);
}

inline void ClickCell(CellGrid& grid, int column, int row)
{
    const QPoint at = grid.CellPoint(column, row);
    SendMouse(grid.viewport(), QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    SendMouse(grid.viewport(), QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    QApplication::processEvents();
}
