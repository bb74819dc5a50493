/*
 * Passes the constructor's arguments on to CDockingBar, fixing the bar kind as Docking.
 */
#include "editor/PhysicalChannelsBar.h"

CPhysicalChannelsBar::CPhysicalChannelsBar(int controlId, const std::string& caption, QSize initialSize)
    : CDockingBar(controlId, caption, BarKind::Docking, initialSize)
{
}

CPhysicalChannelsBar::~CPhysicalChannelsBar() = default;
