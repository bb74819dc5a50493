#include "shell/DockRoom.h"

#include <QDockWidget>
#include <QEvent>
#include <QMainWindow>

namespace
{
Qt::Orientation Across(Qt::DockWidgetArea area)
{
    return area == Qt::LeftDockWidgetArea || area == Qt::RightDockWidgetArea ? Qt::Horizontal : Qt::Vertical;
}

int SizeAcross(const QWidget& bar, Qt::Orientation across)
{
    return across == Qt::Horizontal ? bar.width() : bar.height();
}

// The bars shown docked in the frame's area, other than `window`.
QList<QDockWidget*> BarsBeside(const QMainWindow& frame, const QDockWidget& window, Qt::DockWidgetArea area)
{
    QList<QDockWidget*> bars;
    for (QDockWidget* bar : frame.findChildren<QDockWidget*>(Qt::FindDirectChildrenOnly))
        if (bar != &window && !bar->isHidden() && !bar->isFloating() && frame.dockWidgetArea(bar) == area)
            bars.append(bar);
    return bars;
}
} // namespace

CDockRoom::CDockRoom(QMainWindow& frame, QDockWidget& window)
    : QObject(&window), m_frame(frame), m_window(window)
{
    window.installEventFilter(this);
}

void CDockRoom::Note()
{
    m_bars.clear();
    m_sizes.clear();
    m_area = m_window.isFloating() ? Qt::NoDockWidgetArea : m_frame.dockWidgetArea(&m_window);
    if (m_area == Qt::NoDockWidgetArea)
        return;
    for (QDockWidget* bar : BarsBeside(m_frame, m_window, m_area))
    {
        m_bars.append(bar);
        m_sizes.append(SizeAcross(*bar, Across(m_area)));
    }
}

bool CDockRoom::eventFilter(QObject* watched, QEvent* event)
{
    // Only a hide of the window itself gives the room back: one of the frame (minimised, closing) leaves
    // the window shown within it.
    if (watched == &m_window && event->type() == QEvent::Hide && m_window.isHidden())
        GiveBack();
    return QObject::eventFilter(watched, event);
}

void CDockRoom::GiveBack()
{
    QList<QDockWidget*> bars;
    QList<int> sizes;
    // A bar closed or moved away meanwhile has no room to take back here.
    const QList<QDockWidget*> beside = BarsBeside(m_frame, m_window, m_area);
    for (int i = 0; i < m_bars.size(); ++i)
        if (m_bars[i] && beside.contains(m_bars[i].data()))
        {
            bars.append(m_bars[i]);
            sizes.append(m_sizes[i]);
        }
    const bool stayed = !m_window.isFloating() && m_frame.dockWidgetArea(&m_window) == m_area;
    if (stayed && !bars.isEmpty())
        m_frame.resizeDocks(bars, sizes, Across(m_area));
    m_bars.clear();
    m_sizes.clear();
}
