/*
 * Puts the grid engine into a Qt scroll widget and connects the two in both directions. Mouse,
 * resize, focus and key events become engine calls, and the engine calls back for the cursor,
 * mouse capture, tracking line, drag image and messages to the parent. Keys come through an event
 * filter on the whole application, because an open cell control receives them before the grid
 * does. While an event is handled, InputScope holds its modifiers for IsShiftDown. PrepareDestroy
 * has to end the edit before the widget is taken apart.
 */
#include "grid/ALXGridCtrl.h"

#include <QContextMenuEvent>

#include "grid/ALXCellCtrl.h"
#include "grid/CellCtrlTools.h"
#include "grid/DragInfo.h"
#include "grid/GridMessages.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

namespace
{
constexpr unsigned kVisibleStyle = 0x10000000;
constexpr unsigned kClientEdgeStyle = 0x200;

// buttons() lists what is still held, so on the release of the left button the LeftButton flag is
// already gone.
unsigned MouseFlags(const QMouseEvent& event)
{
    unsigned flags = 0;
    if (event.buttons() & Qt::LeftButton)
        flags |= MouseKey::LeftButton;
    if (event.modifiers() & Qt::ShiftModifier)
        flags |= MouseKey::Shift;
    if (event.modifiers() & Qt::ControlModifier)
        flags |= MouseKey::Control;
    return flags;
}

Qt::CursorShape ShapeOf(GridCursor cursor)
{
    switch (cursor)
    {
    case GridCursor::ResizeColumn:
        return Qt::SplitHCursor;
    case GridCursor::DropMove:
        return Qt::DragMoveCursor;
    case GridCursor::DropInsert:
        return Qt::DragLinkCursor;
    case GridCursor::DropCopy:
        return Qt::DragCopyCursor;
    case GridCursor::NoDrop:
        return Qt::ForbiddenCursor;
    case GridCursor::Arrow:
    default:
        return Qt::ArrowCursor;
    }
}

// The line that follows a column border while it is dragged: the grid beneath it drawn inverted, so it
// shows over cells of any colour and over the open cell control.
class TrackingLine : public QWidget
{
public:
    TrackingLine(CALXGridCore& grid, QWidget* viewport) : QWidget(viewport), m_grid(grid)
    {
        // The line lies under the pointer during the drag, so mouse events have to pass through it
        // to the viewport.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const qreal ratio = devicePixelRatioF();
        // Sized in device pixels: 2 by 200 at a ratio of 2 gives 4 by 400.
        QImage under((QSizeF(size()) * ratio).toSize(), QImage::Format_RGB32);
        under.setDevicePixelRatio(ratio);
        under.fill(Qt::white);
        {
            QPainter painter(&under);
            // The grid draws in viewport coordinates; the shift brings the line's own strip to the
            // image's origin.
            painter.translate(-pos());
            m_grid.Draw(painter, GridRect::FromQRect(geometry()));
        }
        under.invertPixels();
        QPainter(this).drawImage(0, 0, under);
    }

private:
    CALXGridCore& m_grid;
};

// Marks the input the engine is working on, so it reads the modifiers that came with it.
class InputScope
{
public:
    // The old values are kept, so a scope opened within another one puts back the outer input's
    // state rather than clearing it.
    InputScope(bool& inInput, Qt::KeyboardModifiers& stored, Qt::KeyboardModifiers modifiers)
        : m_inInput(inInput), m_stored(stored), m_wasIn(inInput), m_previous(stored)
    {
        m_inInput = true;
        m_stored = modifiers;
    }
    ~InputScope()
    {
        m_inInput = m_wasIn;
        m_stored = m_previous;
    }

private:
    bool& m_inInput;
    Qt::KeyboardModifiers& m_stored;
    bool m_wasIn;
    Qt::KeyboardModifiers m_previous;
};
} // namespace

CALXGridCtrl::CALXGridCtrl(QWidget* parent) : CGridHostWidget(parent)
{
    AttachGrid(this);
    CreateHandle(this);
    // Without tracking, moves would arrive only while a button is held, and the pointer shape
    // could not follow the column borders.
    viewport()->setMouseTracking(true);
    m_trackLine = new TrackingLine(*this, viewport());
    m_trackLine->hide();
    qApp->installEventFilter(this);
    m_focusConnection = connect(qApp, &QApplication::focusChanged, this,
                                [this](QWidget* previous, QWidget* now) { OnFocusChanged(previous, now); });
}

// The edit ends while the whole object still exists. The focus connection must go now: QObject
// would drop it only in its own destructor, and a focus change in between would reach parts
// already gone. The drag image has no parent, so it is deleted by hand.
CALXGridCtrl::~CALXGridCtrl()
{
    PrepareDestroy();
    disconnect(m_focusConnection);
    qApp->removeEventFilter(this);
    delete m_dragImage.data();
}

// Later calls return at once, so it may run ahead of the destructor. From here on OnFocusChanged
// does nothing.
void CALXGridCtrl::PrepareDestroy()
{
    if (m_destroying)
        return;
    m_destroying = true;
    EndEdit(true);
}

// The low 16 bits of style go to the grid, while kVisibleStyle lies above them. An exStyle of 0
// gives the sunken frame too. If there are rows, the current cell gets its control, reusing one
// already there, and it is loaded before it is placed.
bool CALXGridCtrl::Create(unsigned exStyle, unsigned style, const QRect& rect, QWidget* parent, int id)
{
    m_id = id;
    if (parent != parentWidget())
        setParent(parent);
    SetGridStyle(style & 0xFFFF);
    if (exStyle == 0 || (exStyle & kClientEdgeStyle))
        setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    else
        setFrameStyle(QFrame::NoFrame);
    setGeometry(rect);
    RecalcLayout();
    setVisible(style & kVisibleStyle);
    if (GetRowCount() > 0)
    {
        const int column = GetCurrentDataColumn();
        const int row = GetCurrentDataRow();
        CALXCellCtrl* control = GetCellCtrl(column, row);
        if (!control)
        {
            control = CreateCellCtrl(column, row, GetCellCtrlStyle(column, row), 0);
            if (control)
                SetCellCtrl(column, row, control);
        }
        if (control)
        {
            LoadCellCtrl(column, row, control);
            PlaceCellCtrl(m_currentColumn, m_currentRow);
        }
    }
    return true;
}

// True says that a control is open and the command is known, not that anything changed.
bool CALXGridCtrl::OnEditCommand(unsigned id)
{
    CALXCellCtrl* control = GetCurrentCellCtrl();
    if (!control)
        return false;
    switch (id)
    {
    case ID_EDIT_COPY:
        control->Copy();
        return true;
    case ID_EDIT_CUT:
        control->Cut();
        return true;
    case ID_EDIT_PASTE:
        control->Paste();
        return true;
    case ID_EDIT_UNDO:
        control->Undo();
        return true;
    default:
        return false;
    }
}

bool CALXGridCtrl::IsEditCommandEnabled(unsigned id) const
{
    const CALXCellCtrl* control = GetCurrentCellCtrl();
    if (!control)
        return false;
    switch (id)
    {
    case ID_EDIT_COPY:
        return control->CanCopy();
    case ID_EDIT_CUT:
        return control->CanCut();
    case ID_EDIT_PASTE:
        return control->CanPaste();
    case ID_EDIT_UNDO:
        return control->CanUndo();
    default:
        return false;
    }
}

// During input the event's own modifiers count, not the keyboard's present state. This is how
// OnKeyDown sees the Shift that FilterKey adds for Backtab.
bool CALXGridCtrl::IsShiftDown() const
{
    if (m_inInput)
        return m_eventModifiers & Qt::ShiftModifier;
    return CGridHostWidget::IsShiftDown();
}

// A pressed button already keeps the mouse events with the viewport; the flag only records that the engine
// holds the mouse, so the pointer shape is not recomputed meanwhile.
void CALXGridCtrl::SetCapture()
{
    m_captured = true;
}

void CALXGridCtrl::ReleaseCapture()
{
    m_captured = false;
}

void CALXGridCtrl::SetGridCursor(GridCursor cursor)
{
    viewport()->setCursor(ShapeOf(cursor));
}

void CALXGridCtrl::ShowTrackingLine(const GridRect* line)
{
    if (!line)
    {
        m_trackLine->hide();
        return;
    }
    m_trackLine->setGeometry(line->ToQRect());
    m_trackLine->show();
    m_trackLine->raise();
}

QPoint CALXGridCtrl::ClientToScreen(QPoint point) const
{
    return viewport()->mapToGlobal(point);
}

void CALXGridCtrl::BeginDragImage(const QImage& image, QPoint hotSpot, QPoint screenPoint)
{
    delete m_dragImage.data();
    auto* label = new QLabel(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowTransparentForInput);
    label->setPixmap(QPixmap::fromImage(image));
    label->resize(image.size());
    // Kept with the label so that MoveDragImage can place it: a pointer at 500, 300 and a hot spot
    // of 10, 5 put the label at 490, 295.
    label->setProperty("hotSpot", hotSpot);
    label->move(screenPoint - hotSpot);
    label->show();
    m_dragImage = label;
}

void CALXGridCtrl::MoveDragImage(QPoint screenPoint)
{
    if (m_dragImage)
        m_dragImage->move(screenPoint - m_dragImage->property("hotSpot").toPoint());
}

void CALXGridCtrl::EndDragImage()
{
    // m_dragImage is not reset here, so it has to become null by itself when the label dies, as a
    // QPointer does; MoveDragImage tests it.
    delete m_dragImage.data();
}

std::intptr_t CALXGridCtrl::QueryDropTarget(QPoint screenPoint, SDragInfo* info)
{
    const HWND window = DropTargetAt(screenPoint, m_dragImage);
    if (!window)
        return 0;
    return SendMessage(window, WM_GRID_DRAGQUERY, reinterpret_cast<WPARAM>(info), 0);
}

// A notify handler, if there is one, takes the message in place of the parent window. With
// neither, the answer is 0.
std::intptr_t CALXGridCtrl::SendToParent(unsigned message, std::uintptr_t wParam, std::intptr_t lParam)
{
    if (HasNotifyHandler())
        return CGridHostWidget::SendToParent(message, wParam, lParam);
    const HWND parent = FindWindowHandle(parentWidget());
    return parent ? SendMessage(parent, message, wParam, lParam) : 0;
}

bool CALXGridCtrl::PostToParent(unsigned message, std::uintptr_t wParam, std::intptr_t lParam)
{
    if (HasNotifyHandler())
        return CGridHostWidget::PostToParent(message, wParam, lParam);
    const HWND parent = FindWindowHandle(parentWidget());
    return parent && PostMessage(parent, message, wParam, lParam);
}

// Sees the events of other objects in the application too, so it first narrows them to key presses
// aimed at the grid or a widget inside it. The isWidgetType test makes the static_cast valid.
bool CALXGridCtrl::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && watched->isWidgetType())
    {
        auto* target = static_cast<QWidget*>(watched);
        if (target == this || isAncestorOf(target))
            return FilterKey(target, static_cast<QKeyEvent*>(event));
    }
    else if (event->type() == QEvent::KeyRelease)
        m_keyFromControl = nullptr;
    return CGridHostWidget::eventFilter(watched, event);
}

// Decides who gets a key; true stops it here. Without Control, keys typed to the grid or viewport
// go to OnKeyDown, and from a cell control just Tab and Return do. With Control, Tab is handled
// from anywhere, Home and End from the grid itself, and other keys pass.
bool CALXGridCtrl::FilterKey(QWidget* target, QKeyEvent* event)
{
    const int key = event->key();
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const bool control = modifiers & Qt::ControlModifier;
    if (key == Qt::Key_Control || !control)
    {
        const unsigned gridKey = CellCtrl::GridKeyFromQt(key);
        const bool toGrid = target == this || target == viewport();
        // A key that a cell control leaves alone (F2, the hot keys, Insert, Menu) comes up through the
        // viewport and the grid window on its way to the windows above: it was not typed to the grid, and
        // the grid must not commit or reload the open cell for it. The controls hand the grid the keys
        // meant for it by posting new ones.
        const bool fromControl = toGrid && event == m_keyFromControl;
        // The same event object climbs from the control to its parents, so its address identifies
        // it. The pointer is compared but not followed, as the event may be gone by then. A
        // different event at the grid clears it, since an address can be used again.
        if (!toGrid)
            m_keyFromControl = event;
        else if (!fromControl)
            m_keyFromControl = nullptr;
        if ((toGrid && !fromControl) || gridKey == GridKey::Tab || gridKey == GridKey::Return)
        {
            // Qt reports Shift+Tab as Backtab; adding Shift makes OnKeyDown go left.
            const Qt::KeyboardModifiers shift =
                key == Qt::Key_Backtab ? modifiers | Qt::ShiftModifier : modifiers;
            InputScope scope(m_inInput, m_eventModifiers, shift);
            return OnKeyDown(gridKey);
        }
        return false;
    }
    if ((key == Qt::Key_Home || key == Qt::Key_End) && !(modifiers & Qt::ShiftModifier) &&
        (target == this || target == viewport()))
    {
        // Control+Home and Control+End go to the first and the last cell, as in every table of the desktop;
        // a cell control hands them on as it does Home and End.
        InputScope scope(m_inInput, m_eventModifiers, modifiers);
        if (key == Qt::Key_Home)
            SetCurrentDataCell(0, 0);
        else
            SetCurrentDataCell(GetColumnCount(-1) - 1, GetRowCount() - 1);
        return true;
    }
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab)
    {
        // Control+Tab moves a row down, Control+Shift+Tab a row up, from wherever the key is typed.
        const bool up = key == Qt::Key_Backtab || (modifiers & Qt::ShiftModifier);
        QKeyEvent rewritten(QEvent::KeyPress, up ? Qt::Key_Up : Qt::Key_Down, Qt::NoModifier, QString(),
                            event->isAutoRepeat(), event->count());
        // Sent without modifiers, the new key runs through this filter again and takes the first
        // branch, so it does not come back here and Shift does not extend the selection. sendEvent
        // finishes before it returns, so a local event will do.
        QApplication::sendEvent(target, &rewritten);
        return true;
    }
    return false;
}

// The dynamic_cast gets from the control's interface to its widget. Widgets inside the control
// count as the control too.
bool CALXGridCtrl::IsCurrentControl(const QWidget* widget) const
{
    const auto* control = dynamic_cast<const QWidget*>(GetCurrentCellCtrl());
    return control && widget && (widget == control || control->isAncestorOf(widget));
}

void CALXGridCtrl::OnFocusChanged(QWidget* previous, QWidget* now)
{
    if (m_destroying)
        return;
    if (previous == this && now != this)
        SetHasFocus(false);
    if (now == this && previous != this)
    {
        SetHasFocus(true);
        // The argument is true for focus from a widget outside the open control. When no widget
        // had the focus before, previous is null and it is false.
        OnSetFocus(previous && !IsCurrentControl(previous));
    }
}

void CALXGridCtrl::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    InputScope scope(m_inInput, m_eventModifiers, event->modifiers());
    const QPoint at = event->position().toPoint();
    OnLButtonDown(MouseFlags(*event), at.x(), at.y());
}

void CALXGridCtrl::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    InputScope scope(m_inInput, m_eventModifiers, event->modifiers());
    const QPoint at = event->position().toPoint();
    OnLButtonUp(MouseFlags(*event), at.x(), at.y());
}

void CALXGridCtrl::mouseMoveEvent(QMouseEvent* event)
{
    InputScope scope(m_inInput, m_eventModifiers, event->modifiers());
    const QPoint at = event->position().toPoint();
    // While the mouse is captured the pointer keeps the shape the capture gave it.
    if (!m_captured && !OnSetCursor(at, viewport()->rect().contains(at)))
        SetGridCursor(GridCursor::Arrow);
    OnMouseMove(MouseFlags(*event), at.x(), at.y());
}

// Qt sends this in place of the second press, so OnLButtonDown is not called for that press.
void CALXGridCtrl::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    InputScope scope(m_inInput, m_eventModifiers, event->modifiers());
    const QPoint at = event->position().toPoint();
    OnLButtonDblClk(MouseFlags(*event), at.x(), at.y());
}

void CALXGridCtrl::resizeEvent(QResizeEvent* event)
{
    CGridHostWidget::resizeEvent(event);
    // The open control follows its cell into the new layout.
    if (GetCurrentCellCtrl())
        SetCurrentCell(m_currentColumn, m_currentRow);
}

// Gives -1 for the headers. The band is tested on the unscrolled y because it stays in place; with
// the scroll offset added, a point in the headers could land on a data row. Row 7 from RowFromY
// with one fixed row is data row 6.
int CALXGridCtrl::DataRowAt(QPoint clientPoint) const
{
    if (clientPoint.y() < HeaderBandHeight())
        return -1;
    const int row = RowFromY(clientPoint.y() + GetScrollPosition().y(), nullptr) - GetFixedRowCount();
    return row < 0 ? -1 : row;
}

void CALXGridCtrl::contextMenuEvent(QContextMenuEvent* event)
{
    if (!HasContextMenu())
    {
        // An ignored event goes on to the parent widget, which may have a menu of its own.
        event->ignore();
        return;
    }
    OnContextMenu(event->pos(), event->globalPos());
}
