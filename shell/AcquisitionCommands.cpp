#include "shell/AcquisitionCommands.h"

#include "res/CommandIds.h"
#include "res/Menus.h"

#include <cstdlib>
#include <cstring>

namespace
{
bool MenuHolds(const std::vector<MenuItem>& items, unsigned command)
{
    for (const MenuItem& item : items)
        if (item.command == command || (item.IsPopup() && MenuHolds(item.items, command)))
            return true;
    return false;
}
} // namespace

bool CAcquisitionCommands::IsRequested()
{
    const char* value = std::getenv("TOLVANE_ACQUISITION");
    return value && std::strcmp(value, "1") == 0;
}

bool CAcquisitionCommands::Handles(unsigned command)
{
    return command != 0 && MenuHolds(LoadMenuResource(IDR_ACQUISITION_MENU), command);
}

CAcquisitionCommands::CAcquisitionCommands(CMainFrame& frame) : m_frame(frame) {}

bool CAcquisitionCommands::IsEnabled([[maybe_unused]] unsigned command) const
{
    return false;
}
