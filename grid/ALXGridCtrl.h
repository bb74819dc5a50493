#pragma once

#include "grid/ALXGrid.h"
#include "grid/GridHostWidget.h"
#include "platform/Window.h"

#include <QPointer>

class QLabel;

// The grid window: a scroll-area window that is its own grid's host, turns Qt input into the engine's mouse,
// key and focus operations and sends the grid's notifications to the window that contains it. The tabular
// editors of the program derive from it and answer the owner callbacks of CALXGrid; they hear of their
// cell controls through WM_CELLCTRL_* messages (OnMessage) and of the grid through the WM_GRID_* messages
// their container receives.
class CALXGridCtrl : public CGridHostWidget, public CALXGrid, public MessageWindow
{
public:
    explicit CALXGridCtrl(QWidget* parent = nullptr);
    ~CALXGridCtrl() override;

    // Places the window (style: the grid's own options in the low word, 0x10000000 shows it; extended
    // style 0 or 0x200 gives a sunken edge) and activates the current cell when there are rows.
    bool Create(unsigned exStyle, unsigned style, const QRect& rect, QWidget* parent, int id);
    int GetDlgCtrlID() const { return m_id; }

    // Ends an open edit for good: committed, or dropped when it does not validate. The destructor does it
    // too, but only a derived grid's own destructor can still reach its CommitCell: derived grids call
    // this first in theirs.
    void PrepareDestroy();

    // The data row under a client point, or past the last row; -1 over the header band.
    int DataRowAt(QPoint clientPoint) const;
    // A right click at a client point, for grids that have a context menu (HasContextMenu).
    virtual void OnContextMenu(QPoint clientPoint, QPoint screenPoint) {}
    virtual bool HasContextMenu() const { return false; }

    // Copy, Cut, Paste and Undo (ID_EDIT_*) on the current cell's control.
    bool OnEditCommand(unsigned id);
    bool IsEditCommandEnabled(unsigned id) const;

    // IGridHost
    std::uintptr_t WindowParam() override { return GetSafeHwnd().id; }
    bool IsShiftDown() const override;
    void SetCapture() override;
    void ReleaseCapture() override;
    void SetGridCursor(GridCursor cursor) override;
    void ShowTrackingLine(const GridRect* line) override;
    QPoint ClientToScreen(QPoint point) const override;
    void BeginDragImage(const QImage& image, QPoint hotSpot, QPoint screenPoint) override;
    void MoveDragImage(QPoint screenPoint) override;
    void EndDragImage() override;
    std::intptr_t QueryDropTarget(QPoint screenPoint, SDragInfo* info) override;
    std::intptr_t SendToParent(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;
    bool PostToParent(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    bool FilterKey(QWidget* target, QKeyEvent* event);
    void OnFocusChanged(QWidget* previous, QWidget* now);
    bool IsCurrentControl(const QWidget* widget) const;

    int m_id = 0;
    bool m_captured = false;
    bool m_destroying = false;
    // The modifiers of the input being handled; the engine asks for Shift while it runs.
    Qt::KeyboardModifiers m_eventModifiers;
    bool m_inInput = false;
    QWidget* m_trackLine = nullptr;
    // The key press last delivered to a cell control, until its release: recognises the same press when
    // the control leaves it to its parents. Compared, never dereferenced.
    const QKeyEvent* m_keyFromControl = nullptr;
    QPointer<QLabel> m_dragImage;
    QMetaObject::Connection m_focusConnection;
};
