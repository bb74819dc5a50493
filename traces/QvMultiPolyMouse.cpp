// Mouse interaction of the trace display: resizing panes, traces and the label column, clicks on texts and
// labels, dragging traces and answering the drop questions of trace and grid-row drags. The Qt events only
// translate into the On... handlers, which hold the mode machine.
#include "traces/QvMultiPolyCtrl.h"

#include "grid/GridMessages.h"
#include "res/FrameMessages.h"

#include <QApplication>
#include <QBitmap>
#include <QContextMenuEvent>
#include <QCursor>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

namespace
{
// Squared distance in pixels, compared without a square root. A move of (3, 2) gives 13 and stays
// a click; (4, 0) gives 16 and starts the drag.
constexpr int kDragThresholdSquared = 16;
// Space the pane boundary drag leaves for the pane above the bar and for each pane below it.
constexpr int kPaneMinHeight = 15;
constexpr int kBarHeight = 4;
constexpr int kSplitterBarWidth = 3;
// Stands for "no trace" in the unsigned handle field of SDragInfo. HandleValue and HandleOf
// translate between it and the -1 used by the handle methods.
constexpr std::uintptr_t kNoHandle = static_cast<std::uintptr_t>(-1);

// The button flag reflects the buttons still held after the event, so the flags of a left release
// no longer contain LeftButton.
unsigned KeyFlags(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons)
{
    unsigned flags = 0;
    if (buttons & Qt::LeftButton)
        flags |= MouseKey::LeftButton;
    if (modifiers & Qt::ShiftModifier)
        flags |= MouseKey::Shift;
    if (modifiers & Qt::ControlModifier)
        flags |= MouseKey::Control;
    return flags;
}

int HandleOf(std::uintptr_t value)
{
    return value == kNoHandle ? -1 : static_cast<int>(static_cast<std::intptr_t>(value));
}

std::uintptr_t HandleValue(int handle)
{
    return handle < 0 ? kNoHandle : static_cast<std::uintptr_t>(handle);
}

// The picture of a drag that would take the trace out of its pane: an arrow with a red cross.
QCursor RemoveCursor()
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    const QPolygon arrow({QPoint(0, 0), QPoint(0, 16), QPoint(4, 12), QPoint(7, 18), QPoint(9, 17),
                          QPoint(6, 11), QPoint(11, 11)});
    painter.setPen(Qt::black);
    painter.setBrush(Qt::white);
    painter.drawPolygon(arrow);
    painter.setPen(QPen(QColor(200, 0, 0), 3));
    painter.drawLine(16, 16, 28, 28);
    painter.drawLine(28, 16, 16, 28);
    // The hot spot is the arrow's tip, the polygon's first point at (0, 0).
    return QCursor(pixmap, 0, 0);
}
} // namespace

// The effect counts only in ModeDragTrace; in the other modes a value left over from an earlier
// drag has no influence.
QCursor CQvMultiPolyCtrl::CursorFor(int mode, int effect)
{
    switch (mode)
    {
    case ModeOverSplitter:
    case ModeDragSplitter:
        return Qt::SizeHorCursor;
    case ModeOverPaneBoundary:
    case ModeDragPaneBoundary:
    case ModeOverTraceBoundary:
    case ModeDragTraceBoundary:
        return Qt::SizeVerCursor;
    case ModeOverText:
        return Qt::PointingHandCursor;
    case ModeDragTrace:
        switch (effect)
        {
        case EffectCopy:
            return Qt::DragCopyCursor;
        case EffectMove:
            return Qt::DragMoveCursor;
        case EffectRemove:
            return RemoveCursor();
        case EffectRefused:
            return Qt::ForbiddenCursor;
        default:
            return Qt::ArrowCursor;
        }
    default:
        return Qt::ArrowCursor;
    }
}

void CQvMultiPolyCtrl::SetCursorForMode()
{
    setCursor(CursorFor(m_nMouseMode, m_nDragEffect));
}

// Qt events ------------------------------------------------------------------------------------------------

void CQvMultiPolyCtrl::mouseMoveEvent(QMouseEvent* event)
{
    OnMouseMove(KeyFlags(event->modifiers(), event->buttons()), event->position().toPoint());
}

void CQvMultiPolyCtrl::mousePressEvent(QMouseEvent* event)
{
    // button() is the one that changed, buttons() are those held down. Testing the first keeps a
    // right press from acting as a left one while the left button is down.
    if (event->button() == Qt::LeftButton)
        OnLButtonDown(KeyFlags(event->modifiers(), event->buttons()), event->position().toPoint());
}

void CQvMultiPolyCtrl::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        OnLButtonUp(KeyFlags(event->modifiers(), event->buttons()), event->position().toPoint());
}

void CQvMultiPolyCtrl::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        OnLButtonDblClk(KeyFlags(event->modifiers(), event->buttons()), event->position().toPoint());
}

void CQvMultiPolyCtrl::contextMenuEvent(QContextMenuEvent* event)
{
    // The value of a resting mouse would show over the menu.
    EndHover();
    // An ignored context menu event is passed on by Qt to the parent widget.
    event->ignore();
}

void CQvMultiPolyCtrl::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    OnMouseLeave();
}

// Hit tests ------------------------------------------------------------------------------------------------

int CQvMultiPolyCtrl::HitTestPaneBoundary(int y) const
{
    // A boundary is the gap between a pane and the next, with the lower pane's top excluded: a
    // bottom of 100 and a next top of 104 match y 100 to 103. The gap below the last pane is not a
    // boundary, and x plays no role.
    for (int i = 0; i + 1 < m_nPaneCount; ++i)
        if (y >= m_panes[i]->GetRect().bottom && y < m_panes[i + 1]->GetRect().top)
            return i;
    return -1;
}

bool CQvMultiPolyCtrl::HitTestSplitter(int x) const
{
    // Both ends are exclusive: a label width of 100 matches x 97 to 102.
    return m_nLabelWidth - 4 < x && x < m_nLabelWidth + 3;
}

bool CQvMultiPolyCtrl::HitTestTraceBoundary(QPoint point)
{
    // Not a pure test: a hit also records the trace and its pane in m_nBoundaryTrace and
    // m_nBoundaryTracePane, which the later drag and release work on. A miss leaves the earlier
    // values in place.
    if (point.x() < 0 || point.x() >= m_nLabelWidth)
        return false;
    for (int i = 0; i < m_nPaneCount; ++i)
    {
        const int trace = m_panes[i]->HitTestTraceBoundary(point);
        if (trace != -1)
        {
            m_nBoundaryTrace = trace;
            m_nBoundaryTracePane = i;
            return true;
        }
    }
    return false;
}

bool CQvMultiPolyCtrl::HitTestText(QPoint point, int* pane, int* field) const
{
    for (int i = 0; i < m_nPaneCount; ++i)
        if (m_panes[i]->HitTestText(point, field))
        {
            if (pane)
                *pane = i;
            return true;
        }
    return false;
}

// Bars -----------------------------------------------------------------------------------------------------

TraceRect CQvMultiPolyCtrl::BarRect(const int& bar) const
{
    // The bar is recognised by its address, since two bars may hold the same number. Callers must
    // therefore pass the member itself, not a copy, or the splitter would get a horizontal
    // rectangle.
    if (&bar == &m_nSplitterBar)
        return {bar, 0, bar + kSplitterBarWidth, height()};
    // Horizontal bars are centred on their position: 100 covers y 98 to 101. EndPaneBoundaryDrag
    // relies on this centre.
    return {0, bar - kBarHeight / 2, width(), bar + kBarHeight / 2};
}

void CQvMultiPolyCtrl::MoveBar(int& bar, int position)
{
    if (bar == position)
        return;
    // The old place must be invalidated before the position is overwritten, because BarRect reads
    // the member. Position -1 means no bar, so moving to -1 just erases.
    if (bar != -1)
        InvalidateRect(BarRect(bar));
    bar = position;
    if (bar != -1)
        InvalidateRect(BarRect(bar));
}

// The mode machine -----------------------------------------------------------------------------------------

void CQvMultiPolyCtrl::OnMouseMove(unsigned flags, QPoint point)
{
    m_bTrackingLeave = true;
    // Stops a pending hover timer before the mode is looked at; only the idle branch below starts
    // it again. The value thus appears after the mouse has rested, not while it moves.
    UpdateHover(point);
    // The Over modes are left only towards ModeIdle, so passing straight from a text to the
    // splitter takes two moves to be recognised. OnLButtonDown acts on the mode found here and,
    // apart from texts, does not repeat the hit test.
    switch (m_nMouseMode)
    {
    case ModeIdle:
    {
        // The order sets the priority where areas overlap: pane boundary, splitter, trace
        // boundary, then a trace drag with the button held, then texts. Hover values come last and
        // just for the area right of the labels.
        const int boundary = HitTestPaneBoundary(point.y());
        int pane = -1, field = -1;
        if (boundary != -1)
        {
            m_nBoundaryPane = boundary;
            m_nMouseMode = ModeOverPaneBoundary;
        }
        else if (HitTestSplitter(point.x()))
            m_nMouseMode = ModeOverSplitter;
        else if (HitTestTraceBoundary(point))
            m_nMouseMode = ModeOverTraceBoundary;
        else if (flags & MouseKey::LeftButton)
            TrackTraceDrag(flags, point);
        else if (HitTestText(point, &pane, &field))
            m_nMouseMode = ModeOverText;
        else if (point.x() > m_nLabelWidth)
            StartHover(point);
        break;
    }
    case ModeOverSplitter:
        if (!HitTestSplitter(point.x()))
            m_nMouseMode = ModeIdle;
        break;
    case ModeOverPaneBoundary:
        if (HitTestPaneBoundary(point.y()) == -1)
            m_nMouseMode = ModeIdle;
        break;
    case ModeOverTraceBoundary:
        if (!HitTestTraceBoundary(point))
            m_nMouseMode = ModeIdle;
        break;
    case ModeOverText:
        if (!HitTestText(point, nullptr, nullptr))
            m_nMouseMode = ModeIdle;
        break;
    case ModeDragSplitter:
        // The inner max keeps the upper limit from falling below the lower one, which std::clamp
        // requires. A width of 300 allows 2 to 298; a width of 3 would give an upper limit of 1
        // and is held at 2.
        MoveBar(m_nSplitterBar, std::clamp(point.x(), 2, std::max(2, width() - 2)));
        break;
    case ModeDragPaneBoundary:
        MoveBar(m_nPaneBar,
                std::clamp(point.y(), m_nPaneBarLowest, std::max(m_nPaneBarLowest, m_nPaneBarHighest)));
        break;
    case ModeDragTraceBoundary:
    {
        const CMultiPolyPane* pane = GetPane(m_nBoundaryTracePane);
        // A result of -1 means there is no clamped position: a bar already on display stays where
        // it is, and otherwise the raw mouse position is used.
        const int clamped = pane ? pane->ClampTraceBoundary(m_nBoundaryTrace, point.y()) : -1;
        if (clamped != -1)
            MoveBar(m_nTraceBar, clamped);
        else if (m_nTraceBar == -1)
            MoveBar(m_nTraceBar, point.y());
        break;
    }
    case ModeDragTrace:
        TrackTraceDrag(flags, point);
        break;
    default:
        break;
    }
    SetCursorForMode();
}

void CQvMultiPolyCtrl::OnLButtonDown(unsigned flags, QPoint point)
{
    // Forget the last press first; just a press in the label column below names a new candidate
    // for a trace drag.
    m_nDragHandle = -1;
    m_nDragPane = -1;
    switch (m_nMouseMode)
    {
    case ModeOverPaneBoundary:
    {
        m_nMouseMode = ModeDragPaneBoundary;
        // With the mouse grabbed, moves and the release still arrive when the cursor leaves the
        // widget. OnLButtonUp gives it back.
        grabMouse();
        const int panesBelow = m_nPaneCount - 1 - m_nBoundaryPane;
        // Limits for the whole drag, leaving 15 pixels to the pane above and to each pane below.
        // With three panes, boundary 0 and a height of 600, the bar may go down to 570. Including
        // the press point in the range keeps the bar from jumping at the first move when panes are
        // already smaller than that.
        m_nPaneBarLowest = std::min(m_panes[m_nBoundaryPane]->GetRect().top + kPaneMinHeight, point.y());
        m_nPaneBarHighest = std::max(height() - kPaneMinHeight * panesBelow, point.y());
        MoveBar(m_nPaneBar, point.y());
        break;
    }
    case ModeOverSplitter:
        m_nMouseMode = ModeDragSplitter;
        grabMouse();
        MoveBar(m_nSplitterBar, point.x());
        break;
    case ModeOverTraceBoundary:
        m_nMouseMode = ModeDragTraceBoundary;
        grabMouse();
        MoveBar(m_nTraceBar, point.y());
        break;
    case ModeOverText:
    {
        int pane = -1, field = -1;
        // The mode dates from the last move, so the text is looked up again at the press point.
        // The notification carries no data; the pane, field and point are stored before it is
        // sent.
        if (HitTestText(point, &pane, &field))
        {
            m_nTextPane = pane;
            m_nTextField = field;
            m_ptTextClick = point;
            NotifyParent(MPN_PANE_TEXT_CLICKED, 0);
        }
        break;
    }
    case ModeIdle:
        if (point.x() < m_nLabelWidth)
        {
            int pane = -1;
            const int handle = HitTestTrace(point.y(), &pane, nullptr);
            // Pane in the upper part, handle in the low 16 bits: pane 2 and handle 5 give 0x20005.
            // A miss has handle -1, which arrives as 0xFFFF in the low word.
            NotifyParent(MPN_LABEL_CLICKED, static_cast<LPARAM>(pane) << 16 | (handle & 0xFFFF));
            // Just a candidate: the drag begins in TrackTraceDrag once the mouse has moved far
            // enough. The parent has already been notified and may have changed the traces, so
            // BeginTraceDrag checks the handle again.
            m_nDragHandle = handle;
            m_nDragPane = pane;
            m_ptDragStart = point;
        }
        break;
    default:
        break;
    }
    (void)flags;
    SetCursorForMode();
}

void CQvMultiPolyCtrl::OnLButtonDblClk(unsigned flags, QPoint point)
{
    (void)flags;
    // Qt delivers a double click in place of the second press, so the parent gets
    // MPN_LABEL_CLICKED for the first press and then this, packed in the same way.
    if (m_nMouseMode != ModeIdle || point.x() >= m_nLabelWidth)
        return;
    int pane = -1;
    const int handle = HitTestTrace(point.y(), &pane, nullptr);
    NotifyParent(MPN_LABEL_DBLCLK, static_cast<LPARAM>(pane) << 16 | (handle & 0xFFFF));
}

void CQvMultiPolyCtrl::OnLButtonUp(unsigned flags, QPoint point)
{
    (void)flags;
    (void)point;
    const int mode = m_nMouseMode;
    // A plain click ends here with its drag candidate still set; the left button test in
    // OnMouseMove keeps later moves from dragging it.
    if (mode != ModeDragSplitter && mode != ModeDragPaneBoundary && mode != ModeDragTraceBoundary &&
        mode != ModeDragTrace)
        return;
    // Back to idle before the parent is notified, so a CancelDrag called from its handler finds no
    // drag and does nothing.
    m_nMouseMode = ModeIdle;
    releaseMouse();
    switch (mode)
    {
    case ModeDragPaneBoundary:
        EndPaneBoundaryDrag();
        break;
    case ModeDragSplitter:
    {
        // Read before MoveBar erases the bar, which sets the member to -1. The parent is then told
        // what m_nLabelWidth holds after SetLabelWidth, not the bar's position.
        const int width = m_nSplitterBar;
        MoveBar(m_nSplitterBar, -1);
        SetLabelWidth(width);
        NotifyParent(MPN_LABEL_WIDTH_CHANGED, m_nLabelWidth);
        break;
    }
    case ModeDragTraceBoundary:
    {
        const int position = m_nTraceBar;
        MoveBar(m_nTraceBar, -1);
        // The pane may have been removed during the drag; then nothing is changed or reported.
        if (CMultiPolyPane* pane = GetPane(m_nBoundaryTracePane))
        {
            pane->MoveTraceBoundary(m_nBoundaryTrace, position);
            InvalidateRect(pane->GetRect());
            NotifyParent(MPN_TRACE_HEIGHTS_CHANGED, m_nBoundaryTracePane);
        }
        break;
    }
    case ModeDragTrace:
        if (m_dragImage)
        {
            // Ends the update lock and removes the picture before the parent hears of the drop.
            // DropTrace works from m_dragInfo, as filled by the last move.
            EndDragImage();
            DropTrace();
        }
        m_nDragHandle = -1;
        m_nDragPane = -1;
        break;
    default:
        break;
    }
    SetCursorForMode();
}

void CQvMultiPolyCtrl::EndPaneBoundaryDrag()
{
    // Turns the bar position into weights: the pane above the bar takes the whole difference, the
    // panes below are scaled by a common factor, and those further up keep their weights.
    const int pos = m_nPaneBar;
    MoveBar(m_nPaneBar, -1);
    const int k = m_nBoundaryPane;
    if (k < 0 || k + 1 >= m_nPaneCount)
        return;
    double sumA = 0, sumB = 0;
    // Starting at -2 puts half of the separator under the bar on each side and leaves out the one
    // below the last pane, so with panes stacked from 0, hA is the centre of the dragged
    // separator.
    int hA = -2, hB = -2;
    for (int i = 0; i < m_nPaneCount; ++i)
    {
        (i <= k ? sumA : sumB) += m_panes[i]->GetWeight();
        (i <= k ? hA : hB) += m_panes[i]->GetRect().Height() + kSeparator;
    }
    // Panes below without weight give no proportion to share: the weights stay as they are.
    if (sumB > 0 && hA + hB > 0)
    {
        // Example: two panes of weight 1 and height 98 give hA = hB = 100. With the bar at 150,
        // newA is 150 * 2 / 200 = 1.5, so the upper pane gets 1.5 and the factor 0.5 leaves 0.5
        // below. The sum stays 2 unless a clamp takes effect.
        const double newA = pos * (sumA + sumB) / (hA + hB);
        CMultiPolyPane& above = *m_panes[k];
        above.SetWeight(std::clamp(static_cast<float>(above.GetWeight() + newA - sumA), 0.0f, 100.0f));
        const double factor = (sumA + sumB - newA) / sumB;
        for (int i = k + 1; i < m_nPaneCount; ++i)
            m_panes[i]->SetWeight(
                std::clamp(static_cast<float>(m_panes[i]->GetWeight() * factor), 0.0f, 100.0f));
    }
    RecalcLayout(width(), height());
    InvalidateAll();
    NotifyParent(MPN_PANE_HEIGHTS_CHANGED, 0);
}

void CQvMultiPolyCtrl::OnMouseLeave()
{
    m_bTrackingLeave = false;
    EndHover();
}

void CQvMultiPolyCtrl::EndHover()
{
    if (m_bHoverTimer)
    {
        KillTimer(kHoverTimer);
        m_bHoverTimer = false;
    }
    m_infoWnd.Show(false, nullptr);
    m_bValueShown = false;
}

// Hover value ----------------------------------------------------------------------------------------------

void CQvMultiPolyCtrl::UpdateHover(QPoint point)
{
    // A move event may repeat the same position; the value is hidden only if the mouse has really
    // left the point it belongs to.
    if (m_bValueShown && point != m_ptHover)
    {
        m_infoWnd.Show(false, nullptr);
        m_bValueShown = false;
    }
    if (m_bHoverTimer)
    {
        KillTimer(kHoverTimer);
        m_bHoverTimer = false;
    }
}

void CQvMultiPolyCtrl::StartHover(QPoint point)
{
    const int handle = HitTestTrace(point.y(), nullptr, nullptr);
    if (handle == -1)
        return;
    // The trace is remembered by handle, not by pointer, because it may be removed before the
    // timer fires.
    m_ptHover = point;
    m_nHoverHandle = handle;
    // The flag takes the result of SetTimer, so after a failure there is no timer to kill.
    m_bHoverTimer = SetTimer(kHoverTimer, kTimerIntervalMs);
}

void CQvMultiPolyCtrl::OnHoverTimer()
{
    // Ask for the real cursor position, as the mouse may have moved without this widget getting an
    // event. The trace is looked up again for the same reason of elapsed time.
    const QPoint cursor = mapFromGlobal(QCursor::pos());
    CCtlTraceBase* trace = GetTrace(m_nHoverHandle);
    if (cursor != m_ptHover || !trace)
        return;
    const QString text = trace->GetValueText();
    if (text.isEmpty())
        return;
    m_infoWnd.SetText(text);
    m_infoWnd.Show(true, &m_ptHover);
    m_bValueShown = true;
}

// Trace drag -----------------------------------------------------------------------------------------------

bool CQvMultiPolyCtrl::BeginTraceDrag(QPoint point)
{
    // Makes the picture and enters ModeDragTrace. The checks come before any state is changed, so
    // on false the mode, grab and update lock are as before and a later move can try again. A
    // trace that has gone or changed its pane since the press is not dragged.
    const CCtlTraceBase* candidate = GetTrace(m_nDragHandle);
    CMultiPolyPane* pane = GetPane(m_nDragPane);
    if (!candidate || !pane || candidate->GetPaneIndex() != m_nDragPane)
        return false;
    const TraceRect r = candidate->GetRect();
    if (r.IsEmpty())
        return false;
    QImage image(r.Width(), r.Height(), QImage::Format_RGB32);
    if (image.isNull())
        return false;
    {
        // The inner scope destroys the DC before the image is converted to a pixmap.
        QPainterDC dc(image);
        if (TraceDC* surface = pane->GetSurfaceDC())
            dc.SetColours(surface->Colours());
        // White serves as the key colour: the mask made below turns white pixels transparent,
        // including those the trace itself draws in white.
        dc.FillRect({0, 0, r.Width(), r.Height()}, MakeColourRef(255, 255, 255));
        GetTrace(m_nDragHandle)->DrawInto(&dc, 0, 0, r.Width(), r.Height());
    }
    QPixmap pixmap = QPixmap::fromImage(image);
    pixmap.setMask(pixmap.createMaskFromColor(Qt::white));
    // The picture follows the cursor, so it must not take mouse input or activation. It has no
    // parent; EndDragImage deletes it.
    auto* label = new QLabel(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowTransparentForInput);
    label->setAttribute(Qt::WA_ShowWithoutActivating);
    label->setPixmap(pixmap);
    label->resize(pixmap.size());
    label->move(mapToGlobal(point));
    label->show();
    m_dragImage = label;
    m_nMouseMode = ModeDragTrace;
    // Undone by EndDragImage, while the mouse grab is undone by OnLButtonUp or CancelDrag. A new
    // way to end the drag has to do both.
    LockUpdate(true);
    grabMouse();
    return true;
}

void CQvMultiPolyCtrl::EndDragImage()
{
    // Makes a second call harmless, so the lock is released once per drag. Deleting the label also
    // sets the QPointer to null.
    if (!m_dragImage)
        return;
    LockUpdate(false);
    delete m_dragImage.data();
}

void CQvMultiPolyCtrl::CancelDrag()
{
    if (m_nMouseMode != ModeDragTrace)
        return;
    // Abandons the drag without notifying the parent; the mode and the candidate are cleared so
    // that the coming button release is ignored.
    m_nMouseMode = ModeIdle;
    releaseMouse();
    m_nDragHandle = -1;
    m_nDragPane = -1;
    EndDragImage();
    SetCursorForMode();
}

LRESULT CQvMultiPolyCtrl::QueryDropTarget(QPoint screenPoint, SDragInfo* info, HWND* answered)
{
    const HWND window = DropTargetAt(screenPoint, m_dragImage);
    *answered = window;
    // The receiver answers through the return value and may also write into the structure, as
    // OnTraceDropQuery does with the row index and source handle.
    return window ? SendMessage(window, WM_TRACE_DROP_QUERY, reinterpret_cast<WPARAM>(info), 0) : 0;
}

void CQvMultiPolyCtrl::TrackTraceDrag(unsigned flags, QPoint point)
{
    // In idle mode this decides whether a held button becomes a drag. Without a press on a label
    // the pane is -1 and nothing happens. Once the drag has begun, the same move goes on to ask
    // the target.
    if (m_nMouseMode == ModeIdle)
    {
        if (!IsPane(m_nDragPane))
            return;
        const QPoint d = point - m_ptDragStart;
        if (d.x() * d.x() + d.y() * d.y() < kDragThresholdSquared)
            return;
        if (!BeginTraceDrag(point))
            return;
    }
    const QPoint screen = mapToGlobal(point);
    if (m_dragImage)
        m_dragImage->move(screen);
    // Filled in anew for each move, because the previous target may have changed the structure and
    // a removal leaves the kind at 2.
    m_dragInfo.m_kind = 1;
    m_dragInfo.m_keyFlags = flags;
    m_dragInfo.m_screenX = screen.x();
    m_dragInfo.m_screenY = screen.y();
    m_dragInfo.m_sourceHandle = HandleValue(m_nDragHandle);
    m_dragInfo.m_paneIndex = m_nDragPane;
    m_dropAnswer = HWND{};
    const LRESULT answer = QueryDropTarget(screen, &m_dragInfo, &m_dropAnswer);
    if (answer == TRACE_DROP_ACCEPT)
        m_nDragEffect = (flags & MouseKey::Control) ? EffectCopy : EffectMove;
    else if (answer == TRACE_DROP_REFUSE)
        m_nDragEffect = EffectRefused;
    else
    {
        // Neither accepted nor refused, for instance with no window under the cursor: letting go
        // here takes the trace out. Kind 2 tells DropTrace that there is no target to resolve.
        m_nDragEffect = EffectRemove;
        m_dragInfo.m_kind = 2;
    }
}

LRESULT CQvMultiPolyCtrl::OnTraceDropQuery(SDragInfo* info)
{
    if (!info)
        return TRACE_DROP_REFUSE;
    const QPoint client = mapFromGlobal(QPoint(info->m_screenX, info->m_screenY));
    const int handle = HitTestTrace(client.y(), nullptr, nullptr);
    // Here the row index carries the handle of the trace under the cursor; DropTrace turns it into
    // a pane and position.
    info->m_rowIndex = handle;
    if (handle == -1)
    {
        // Takes the source away, so DropTrace cannot resolve it when the button is released over a
        // place without a trace.
        info->m_sourceHandle = kNoHandle;
        return TRACE_DROP_REFUSE;
    }
    // A trace may be copied onto itself with Control held but not moved onto itself.
    if ((info->m_keyFlags & MouseKey::Control) || handle != m_nDragHandle)
        return TRACE_DROP_ACCEPT;
    return TRACE_DROP_REFUSE;
}

bool CQvMultiPolyCtrl::ResolveHandle(int handle, int* pane, int* position) const
{
    // Handles stay with a trace while its position shifts, so the position is looked up at the
    // moment of the drop. On false, *pane may already have been written.
    const CCtlTraceBase* trace = GetTrace(handle);
    if (!trace || !IsPane(trace->GetPaneIndex()))
        return false;
    *pane = trace->GetPaneIndex();
    *position = m_panes[*pane]->IndexOfTrace(handle);
    return *position != -1;
}

void CQvMultiPolyCtrl::DropTrace()
{
    int sourcePane = -1, sourcePosition = -1;
    if (!ResolveHandle(HandleOf(m_dragInfo.m_sourceHandle), &sourcePane, &sourcePosition))
        return;
    int targetPane = -1, targetPosition = -1;
    if (m_dragInfo.m_kind != 2)
    {
        // The target handle names a trace of the display that answered; only this display's own table can
        // resolve it.
        if (m_dropAnswer != GetSafeHwnd() ||
            !ResolveHandle(m_dragInfo.m_rowIndex, &targetPane, &targetPosition))
            return;
    }
    // The row index changes its meaning here, from the target's handle to the source's position,
    // so the target must be resolved first. Dragging position 2 of pane 0 onto position 0 of pane
    // 1 posts row 2, pane 0, target pane 1, target position 0. A removal posts -1 for both
    // targets.
    m_dragInfo.m_rowIndex = sourcePosition;
    m_dragInfo.m_paneIndex = sourcePane;
    m_dragInfo.m_targetPane = targetPane;
    m_dragInfo.m_targetPosition = targetPosition;
    // The parent receives a pointer, so the data sits in a member that outlives this call and is
    // separate from m_dragInfo, which the next drag overwrites.
    m_postedDrag = m_dragInfo;
    NotifyParent(MPN_TRACE_DROPPED, reinterpret_cast<LPARAM>(&m_postedDrag));
}

LRESULT CQvMultiPolyCtrl::OnGridDragQuery(SDragInfo* info)
{
    // A row without a sample rate is not accepted. On the refusing paths the structure is left
    // unchanged.
    if (!info || info->m_sampleRate == 0)
        return 0;
    const QPoint client = mapFromGlobal(QPoint(info->m_screenX, info->m_screenY));
    int pane = -1, position = -1;
    const int handle = HitTestTrace(client.y(), &pane, &position);
    if (handle == -1)
        return 0;
    const bool shift = info->m_keyFlags & MouseKey::Shift;
    const bool control = info->m_keyFlags & MouseKey::Control;
    // Shift alone is accepted just over a trace of type 0 whose input name equals the dragged,
    // non-empty text. With Control as well, or without Shift, a hit on a trace is enough.
    if (shift && !control)
    {
        const CCtlTraceBase* trace = GetTrace(handle);
        if (!trace || trace->GetTraceType() != 0 || info->m_text.isEmpty() ||
            info->m_text != trace->GetInputName())
            return 0;
    }
    // Unlike OnTraceDropQuery, this reports the position within the pane, not a handle.
    info->m_paneIndex = pane;
    info->m_rowIndex = position;
    return GRID_DRAG_ACCEPT;
}
