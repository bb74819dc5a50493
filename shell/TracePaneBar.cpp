#include "shell/TracePaneBar.h"

#include "platform/NumberText.h"
#include "res/StringIds.h"
#include "res/StringTable.h"

std::string TracePaneCaption(int index)
{
    return FormatString(LoadString(IDS_PANE_FORMAT).c_str(), index + 1);
}

CTracePaneBar::CTracePaneBar(int paneIndex)
    : CDockingBar(TracePaneControlId(paneIndex), TracePaneCaption(paneIndex), BarKind::Dialog, {}),
      m_paneIndex(paneIndex)
{
}
