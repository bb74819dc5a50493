/*
 * Puts the grid engine into a Qt scroll area: painting, resizing, wheel turns and scroll bar
 * actions go to the engine, which calls back to set bars, move pixels and request repaints. The
 * engine decides the scroll position, and the bars are made to follow it. Notices for the parent
 * go through the m_notify callback, either at once or queued on this widget. Without an attached
 * grid the event handlers leave the engine's work undone.
 */
#include "grid/GridHostWidget.h"

#include "grid/ALXGridCore.h"
#include "grid/GridMessages.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>

CGridHostWidget::CGridHostWidget(QWidget* parent) : QAbstractScrollArea(parent)
{
    // Both bars start hidden and appear only through ShowScrollBar. These policies are also the
    // record that IsScrollBarShown reads.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Qt does not clear the viewport before a paint event, so the engine's Draw has to cover the
    // exposed area itself.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    // actionTriggered comes from user actions and not from setValue, so positions set by the
    // engine do not come back as scroll requests.
    connect(horizontalScrollBar(), &QAbstractSlider::actionTriggered, this,
            [this](int action) { OnBarAction(GridAxis::Horizontal, action); });
    connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this,
            [this](int action) { OnBarAction(GridAxis::Vertical, action); });
}

CGridHostWidget::~CGridHostWidget() = default;

void CGridHostWidget::AttachGrid(CALXGridCore* grid)
{
    m_pGrid = grid;
    if (grid)
        grid->AttachHost(this);
}

GridRect CGridHostWidget::ClientRect() const
{
    // Computed from the shown bars rather than the viewport, so it is right before the first layout too.
    const QRect inside = contentsRect();
    int width = inside.width();
    int height = inside.height();
    if (IsScrollBarShown(GridAxis::Vertical))
        width -= ScrollBarExtent(GridAxis::Vertical);
    if (IsScrollBarShown(GridAxis::Horizontal))
        height -= ScrollBarExtent(GridAxis::Horizontal);
    // The floor of 0 matters when the window is narrower or lower than a bar. Normally, 300 wide
    // with a vertical bar of 17 gives a right edge of 283.
    return {0, 0, std::max(0, width), std::max(0, height)};
}

int CGridHostWidget::ScrollBarExtent(GridAxis axis) const
{
    const QScrollBar* bar = axis == GridAxis::Vertical ? verticalScrollBar() : horizontalScrollBar();
    const QSize hint = bar->sizeHint();
    return axis == GridAxis::Vertical ? hint.width() : hint.height();
}

bool CGridHostWidget::IsScrollBarShown(GridAxis axis) const
{
    // The policy answers even while the window is hidden, when the bar widget would not count as
    // visible.
    const Qt::ScrollBarPolicy policy =
        axis == GridAxis::Vertical ? verticalScrollBarPolicy() : horizontalScrollBarPolicy();
    return policy == Qt::ScrollBarAlwaysOn;
}

void CGridHostWidget::ShowScrollBar(GridAxis axis, bool show)
{
    const Qt::ScrollBarPolicy policy = show ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
    // Setting a policy lays the area out again and raises the bars' containers, which repaints them and
    // everything beneath them; the grid asks at every change of its rows, mostly for the bars it has.
    if (IsScrollBarShown(axis) == show)
        return;
    if (axis == GridAxis::Vertical)
        setVerticalScrollBarPolicy(policy);
    else
        setHorizontalScrollBarPolicy(policy);
}

void CGridHostWidget::SetScrollInfo(GridAxis axis, int maximum, int page)
{
    // The bar's range counts the visible page; the slider's range counts only the thumb positions.
    QScrollBar* bar = axis == GridAxis::Vertical ? verticalScrollBar() : horizontalScrollBar();
    // A smaller range can pull the bar's value down; blocking keeps that from being announced as a
    // scroll.
    const QSignalBlocker block(bar);
    // With maximum 99 and page 20 the slider runs from 0 to 80. A page larger than the whole range
    // would give a negative end, so it stops at 0.
    bar->setRange(0, std::max(0, maximum - page + 1));
    bar->setPageStep(page);
    bar->setSingleStep(1);
}

void CGridHostWidget::SetScrollPos(GridAxis axis, int position)
{
    QScrollBar* bar = axis == GridAxis::Vertical ? verticalScrollBar() : horizontalScrollBar();
    // During a bar action Qt takes the bar's value from the slider position once the handler
    // returns. Writing the slider position is therefore what makes the engine's choice last; a
    // value set here would be overwritten.
    if (m_inBarAction)
        bar->setSliderPosition(position);
    else
    {
        const QSignalBlocker block(bar);
        bar->setValue(position);
    }
}

void CGridHostWidget::ScrollContent(int dx, int dy, const GridRect& area)
{
    // The engine's area may reach past the viewport; only the visible part is moved, and nothing
    // happens when none is left.
    const QRect rect = area.ToQRect().intersected(viewport()->rect());
    if (!rect.isEmpty())
        viewport()->scroll(dx, dy, rect);
}

void CGridHostWidget::Invalidate(const GridRect& rect)
{
    viewport()->update(rect.ToQRect());
}

void CGridHostWidget::InvalidateAll()
{
    viewport()->update();
}

void CGridHostWidget::UpdateNow()
{
    // Paints before returning, whereas the update calls above only queue a paint that Qt may merge
    // with others.
    viewport()->repaint();
}

int CGridHostWidget::FontHeight(const QFont& font) const
{
    return QFontMetrics(font, viewport()).height();
}

int CGridHostWidget::WheelScrollLines() const
{
    return QApplication::wheelScrollLines();
}

bool CGridHostWidget::IsShiftDown() const
{
    return QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier;
}

void CGridHostWidget::SetFocus()
{
    setFocus(Qt::OtherFocusReason);
}

bool CGridHostWidget::IsFocusOnParent() const
{
    const QWidget* focus = QApplication::focusWidget();
    return focus && focus == parentWidget();
}

void CGridHostWidget::SetCapture()
{
    viewport()->grabMouse();
}

void CGridHostWidget::ReleaseCapture()
{
    viewport()->releaseMouse();
}

std::intptr_t CGridHostWidget::SendToParent(unsigned message, std::uintptr_t wParam, std::intptr_t lParam)
{
    // The callback runs inside this call and its answer is handed back; with no callback the
    // answer is 0.
    return m_notify ? m_notify(message, wParam, lParam) : 0;
}

bool CGridHostWidget::PostToParent(unsigned message, std::uintptr_t wParam, std::intptr_t lParam)
{
    if (!m_notify)
        return false;
    // Queued on this window: a notification still waiting when the grid window goes is dropped with it.
    QMetaObject::invokeMethod(
        this,
        [this, message, wParam, lParam]
        {
            // Tested again because the callback may have been removed between posting and
            // delivery.
            if (m_notify)
                m_notify(message, wParam, lParam);
        },
        Qt::QueuedConnection);
    return true;
}

void CGridHostWidget::paintEvent(QPaintEvent* event)
{
    if (!m_pGrid)
        return;
    QPainter painter(viewport());
    m_pGrid->Draw(painter, GridRect::FromQRect(event->rect()));
}

void CGridHostWidget::resizeEvent(QResizeEvent* event)
{
    // The base class goes first so that the scroll area is settled before the engine works out its
    // ranges again.
    QAbstractScrollArea::resizeEvent(event);
    if (m_pGrid)
        m_pGrid->RecalcScrollRange();
}

void CGridHostWidget::wheelEvent(QWheelEvent* event)
{
    if (!m_pGrid)
        return;
    const QPoint delta = event->angleDelta();
    // The vertical turn wins, and the sideways one counts only when there is no vertical one: (30,
    // 120) gives 120 and (-120, 0) gives -120.
    const int turn = delta.y() != 0 ? delta.y() : delta.x();
    if (m_pGrid->OnMouseWheel(0, turn, event->position().toPoint(), true))
        event->accept();
    else
        event->ignore();
}

// Translates a bar action into an engine request, then brings the slider into line with the
// result. It runs while Qt is still handling the action, before the bar's value has changed.
void CGridHostWidget::OnBarAction(GridAxis axis, int action)
{
    if (!m_pGrid)
        return;
    unsigned request = ScrollRequest::None;
    switch (action)
    {
    case QAbstractSlider::SliderSingleStepSub:
        request = ScrollRequest::LineUp;
        break;
    case QAbstractSlider::SliderSingleStepAdd:
        request = ScrollRequest::LineDown;
        break;
    case QAbstractSlider::SliderPageStepSub:
        request = ScrollRequest::PageUp;
        break;
    case QAbstractSlider::SliderPageStepAdd:
        request = ScrollRequest::PageDown;
        break;
    case QAbstractSlider::SliderMove:
        request = ScrollRequest::ThumbTrack;
        break;
    case QAbstractSlider::SliderToMinimum:
        request = ScrollRequest::Top;
        break;
    case QAbstractSlider::SliderToMaximum:
        request = ScrollRequest::Bottom;
        break;
    default:
        return;
    }
    QScrollBar* bar = axis == GridAxis::Vertical ? verticalScrollBar() : horizontalScrollBar();
    // The slider position already holds where the action wants to go, while value() still gives
    // the old place.
    const int proposed = bar->sliderPosition();
    const QPoint before = m_pGrid->GetScrollPosition();
    // Tells SetScrollPos, if the engine calls it during OnScroll, to write the slider position
    // instead of the value.
    m_inBarAction = true;
    // The low byte carries the horizontal request and the high byte the vertical one, with 0xFF
    // filling the other axis. A request of 3 would become 0xFF03 horizontally and 0x03FF
    // vertically.
    const unsigned code = axis == GridAxis::Horizontal ? 0xFF00u | request : (request << 8) | 0xFFu;
    m_pGrid->OnScroll(code, proposed, true);
    m_inBarAction = false;
    // The engine decides the position; the bar shows where the content really is.
    const QPoint after = m_pGrid->GetScrollPosition();
    // If the content did not move, the slider would still go to the proposed place, so it is put
    // back. The scroll position is divided by the axis scale to get bar units: 200 at a scale of
    // 20 gives 10, and fractions are cut off.
    if (before == after)
    {
        const float scale =
            axis == GridAxis::Vertical ? m_pGrid->GetVerticalScale() : m_pGrid->GetHorizontalScale();
        bar->setSliderPosition(
            static_cast<int>((axis == GridAxis::Vertical ? after.y() : after.x()) / scale));
    }
}
