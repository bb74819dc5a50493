/*
 * Hosts one group of configuration bars as pages of an outlook bar that fills a docking bar. The
 * group's index fixes the caption, both at construction and again after each docking. OnCreate
 * builds the inner outlook bar, so it must run before a page can be added, removed or renamed.
 */
#include "shell/OutlookWrapperBar.h"

#include "platform/StringConv.h"
#include "platform/ui/OutlookBar.h"
#include "res/StringIds.h"
#include "res/StringTable.h"

std::string GroupCaption(int index)
{
    return LoadString(index == 0 ? IDS_RECORDING_CONFIGURATION : IDS_VIEW_CONFIGURATION);
}

COutlookWrapperBar::COutlookWrapperBar(int index, int controlId, QSize initialSize)
    : CDockingBar(controlId, GroupCaption(index), BarKind::Docking, initialSize), m_nIndex(index)
{
}

bool COutlookWrapperBar::OnCreate()
{
    m_wndOutlookBar = new OutlookBar(this);
    m_wndOutlookBar->resize(400, 200);
    setWidget(m_wndOutlookBar);
    connect(this, &QDockWidget::topLevelChanged, this,
            [this](bool floating)
            {
                // The signal reports both directions; just the return to a dock restores the
                // group's caption.
                if (!floating)
                    OnAfterDock();
            });
    return true;
}

bool COutlookWrapperBar::AddBar(QDockWidget* bar, bool visible, bool activate, bool detachable)
{
    if (!m_wndOutlookBar || !bar)
        return false;
    // The bar is converted to a page before the outlook bar receives it.
    if (auto* own = dynamic_cast<CDockingBar*>(bar))
        own->MakePage();
    else
        MakeDockPage(bar);
    m_wndOutlookBar->AddPage(bar, bar->windowTitle(), visible);
    if (activate)
        m_wndOutlookBar->SetCurrentPage(bar);
    return true;
}

void COutlookWrapperBar::RemoveBar(QDockWidget* bar)
{
    if (m_wndOutlookBar)
        m_wndOutlookBar->RemovePage(bar);
}

void COutlookWrapperBar::UpdateBarCaption(QDockWidget* bar)
{
    if (m_wndOutlookBar)
        m_wndOutlookBar->SetPageCaption(bar, bar->windowTitle());
}

void COutlookWrapperBar::OnAfterDock()
{
    setWindowTitle(ToQString(GroupCaption(m_nIndex)));
}
