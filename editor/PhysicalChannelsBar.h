#pragma once

#include "shell/DockingBar.h"

#include <string>

// A docking bar of the physical-inputs family with no content of its own; nothing in the program makes one.
class CPhysicalChannelsBar : public CDockingBar
{
public:
    CPhysicalChannelsBar(int controlId, const std::string& caption, QSize initialSize);
    ~CPhysicalChannelsBar() override;
};
