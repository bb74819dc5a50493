/*
 * Shows a short text in a pop-up beside a point of its owner and hides it again once the mouse has
 * left that owner. Show stores the point, Reposition measures the text and places the window, and
 * a repeating timer checks the mouse while auto-hide is on. m_bVisible tells whether the window
 * counts as shown, and the timer is started and stopped along with it.
 */
#include "traces/InfoWnd.h"

#include <QApplication>
#include <QCursor>
#include <QFontMetrics>
#include <QPainter>
#include <QScreen>

namespace
{
constexpr int kOffsetX = 10;
constexpr int kOffsetY = 15;
constexpr int kAboveGap = 20;
const QString kEmptyExtent = QStringLiteral("     ");
} // namespace

QPoint PlaceInfoWindow(QPoint cursorOnScreen, QSize size, const QRect& area)
{
    int x = cursorOnScreen.x() + kOffsetX;
    int y = cursorOnScreen.y() + kOffsetY;
    if (x + size.width() > area.x() + area.width())
        x = area.x() + area.width() - size.width();
    // With the cursor at y 1000, a height of 20 and an area ending at 1024, y starts as 1015 and
    // becomes 975. The window then ends at 995, five pixels above the cursor.
    if (y + size.height() > area.y() + area.height())
        y -= size.height() + kAboveGap;
    return {x, y};
}

CInfoWnd::CInfoWnd() : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowTransparentForInput)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setCursor(Qt::ArrowCursor);
    // A one-pixel border around the tooltip colours.
    setContentsMargins(1, 1, 1, 1);
    CreateHandle(this);
}

CInfoWnd::~CInfoWnd() = default;

void CInfoWnd::SetAutoHide(bool on)
{
    // The timer runs only while the window is shown with auto-hide on, so it is stopped under the
    // old setting before the new one is stored.
    if (m_bAutoHide && m_bVisible)
        KillTimer(kHideTimer);
    m_bAutoHide = on;
    if (m_bAutoHide && m_bVisible && !SetTimer(kHideTimer, kHideIntervalMs))
        HideWindow();
}

void CInfoWnd::SetText(const QString& text)
{
    m_strText = text;
    if (m_bVisible)
    {
        Reposition();
        update();
    }
}

void CInfoWnd::Show(bool show, const QPoint* point)
{
    if (show && point)
    {
        // Without an owner the point has nothing to relate to, so the call changes nothing.
        if (!m_pOwner)
            return;
        m_ptPosition = *point;
        Reposition();
        m_bVisible = true;
        // Without its timer nothing would hide the window automatically, so it is not left on
        // screen.
        if (m_bAutoHide && !SetTimer(kHideTimer, kHideIntervalMs))
        {
            m_bVisible = false;
            hide();
        }
        return;
    }
    HideWindow();
}

void CInfoWnd::HideWindow()
{
    hide();
    // Has to come before m_bVisible is cleared, since that flag tells whether a timer may be
    // running.
    if (m_bAutoHide && m_bVisible)
        KillTimer(kHideTimer);
    m_bVisible = false;
}

QRect CInfoWnd::ScreenArea() const
{
    if (m_screenArea)
        return *m_screenArea;
    if (QScreen* screen = QGuiApplication::primaryScreen())
    {
        const QRect virtualArea = screen->virtualGeometry();
        return virtualArea.width() > 0 ? virtualArea : screen->availableGeometry();
    }
    return {};
}

void CInfoWnd::Reposition()
{
    // The font and the sizes taken from it are determined once, on first use.
    if (!m_font)
    {
        m_font = QApplication::font("QStatusBar");
        const QFontMetrics metrics(*m_font);
        m_nLineHeight = metrics.height() + metrics.leading() + 3;
        m_nTextMargin = metrics.averageCharWidth() + 2;
    }
    const QFontMetrics metrics(*m_font);
    // An empty text is measured as a few spaces, so that the window keeps some width.
    const QString measured = m_strText.isEmpty() ? kEmptyExtent : m_strText;
    const QSize extent(metrics.horizontalAdvance(measured), metrics.height());
    // The extra 2 is the border on both sides: a text 40 wide with a margin of 8 gives a width of
    // 50.
    const QSize size(extent.width() + m_nTextMargin + 2, std::max(extent.height(), m_nLineHeight) + 2);
    const QPoint screenPoint = m_pOwner ? m_pOwner->mapToGlobal(m_ptPosition) : m_ptPosition;
    setGeometry(QRect(PlaceInfoWindow(screenPoint, size, ScreenArea()), size));
    show();
}

void CInfoWnd::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QPalette& palette = QApplication::palette();
    // Fills everything in the border colour first; the smaller fill after it leaves one pixel of
    // that at each edge.
    painter.fillRect(rect(), palette.color(QPalette::ToolTipText));
    painter.fillRect(rect().adjusted(1, 1, -1, -1), palette.color(QPalette::ToolTipBase));
    if (m_strText.isEmpty())
        return;
    if (m_font && m_nTextMargin != 0)
        painter.setFont(*m_font);
    painter.setPen(palette.color(QPalette::ToolTipText));
    painter.drawText(QRect(1 + m_nTextMargin / 2, 1, width(), height() - 2), Qt::AlignLeft | Qt::AlignVCenter,
                     m_strText);
}

void CInfoWnd::OnTimer(UINT_PTR id)
{
    // While the mouse is over the owner the timer simply runs on. If the owner has been destroyed,
    // the pointer is null and the window is hidden.
    if (id == kHideTimer && m_bVisible && m_bAutoHide && m_pOwner)
    {
        const QRect ownerOnScreen(m_pOwner->mapToGlobal(QPoint(0, 0)), m_pOwner->size());
        if (ownerOnScreen.contains(QCursor::pos()))
            return;
    }
    KillTimer(id);
    if (id == kHideTimer)
        HideWindow();
}
