/*
 * Hosts one grid in a docking bar by way of a page widget that fills the bar. CreateGrid must run
 * first; from then on the event filter sees the page's resizes, and FitGrid gives the grid the
 * whole page if CanSizeGrid allows it. LayOutGridOverProperties is the other arrangement, which
 * splits the page between the grid and a property grid.
 */
#include "editor/EditorBar.h"

#include "editor/EditorSupport.h"
#include "foundation/AppServices.h"
#include "grid/ALXGridCtrl.h"
#include "platform/ui/PropertyGrid.h"

#include <QEvent>
#include <QKeyEvent>
#include <algorithm>

namespace
{
constexpr unsigned kClientEdge = 0x200;
constexpr unsigned kGridWindowStyle =
    0x10000000 | 0x00010000 | 0x00300000; // visible, tab stop, both scroll bars
// The rows a grid keeps in view above the property rows of its selected row.
constexpr int kGridRowsKept = 3;
} // namespace

CEditorGridBar::CEditorGridBar(int controlId, const std::string& caption, QSize initialSize,
                               unsigned helpTopic)
    : CDockingBar(controlId, caption, BarKind::Docking, initialSize), m_helpTopic(helpTopic)
{
}

CEditorGridBar::~CEditorGridBar() = default;

// Only the grid's address is kept, so the grid must live as long as the bar may size it.
bool CEditorGridBar::CreateGrid(CALXGridCtrl& grid)
{
    m_pGrid = &grid;
    m_pPage = new QWidget(this);
    // Room for a few rows when the bar is floated or docked empty.
    m_pPage->setMinimumSize(120, 60);
    m_pPage->installEventFilter(this);
    if (!grid.Create(kClientEdge, kGridWindowStyle, QRect(), m_pPage, 0))
        return false;
    setWidget(m_pPage);
    return true;
}

void CEditorGridBar::FitGrid()
{
    if (m_pGrid && m_pPage && CanSizeGrid())
        m_pGrid->setGeometry(m_pPage->rect());
}

void CEditorGridBar::LayOutGridOverProperties(PropertyGrid& properties)
{
    if (!m_pGrid || !m_pPage)
        return;
    const int width = m_pPage->width();
    const int height = m_pPage->height();
    const int gridFloor =
        m_pGrid->GetHeaderHeight() + kGridRowsKept * m_pGrid->GetRowHeight() + 2 * m_pGrid->frameWidth();
    // With height 600 and a floor of 120, contents of 100 still get 200, contents of 300 get 300,
    // and contents of 900 are cut to 480. On a page lower than the floor the third wins: height 90
    // gives the rows 30 and the grid 60.
    const int below = std::max(height / 3, std::min(properties.ContentsHeight(), height - gridFloor));
    m_pGrid->setGeometry(0, 0, width, height - below);
    if (below > 0)
        properties.setGeometry(0, height - below, width, below);
}

bool CEditorGridBar::eventFilter(QObject* watched, QEvent* event)
{
    // Only watches: the event still goes on to the base class.
    if (watched == m_pPage && event->type() == QEvent::Resize)
        FitGrid();
    return CDockingBar::eventFilter(watched, event);
}

void CEditorGridBar::keyPressEvent(QKeyEvent* event)
{
    if (HandleHelpKey(this, *event, m_helpTopic))
        return;
    CDockingBar::keyPressEvent(event);
}
