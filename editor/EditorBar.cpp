#include "editor/EditorBar.h"

#include "foundation/AppServices.h"
#include "grid/ALXGridCtrl.h"

#include <QKeyEvent>

namespace
{
constexpr unsigned kClientEdge = 0x200;
constexpr unsigned kGridWindowStyle = 0x10000000 | 0x00010000 | 0x00300000; // visible, tab stop, both scroll bars
} // namespace

CEditorGridBar::CEditorGridBar(unsigned helpTopic, QWidget* parent) : QWidget(parent), m_helpTopic(helpTopic)
{
    CreateHandle(this);
}

CEditorGridBar::~CEditorGridBar() = default;

void CEditorGridBar::CreateGrid(CALXGridCtrl& grid)
{
    m_pGrid = &grid;
    grid.Create(kClientEdge, kGridWindowStyle, QRect(), this, 0);
}

void CEditorGridBar::FitGrid()
{
    if (m_pGrid && CanSizeGrid())
        m_pGrid->setGeometry(rect());
}

void CEditorGridBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    FitGrid();
}

void CEditorGridBar::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_F1 && event->modifiers() == Qt::NoModifier)
    {
        ShowContextHelp(this, m_helpTopic);
        return;
    }
    QWidget::keyPressEvent(event);
}
