#pragma once

#include <string>
#include <vector>

// The program's menu and toolbar resources, by resource id.

// One menu item: a command with its text, a separator (no command, no text) or a popup (items).
struct MenuItem
{
    unsigned command = 0;
    std::string text;
    std::vector<MenuItem> items;

    bool IsSeparator() const { return command == 0 && text.empty(); }
    bool IsPopup() const { return !items.empty(); }
};

// The top-level items of a menu resource; empty for an unknown id.
const std::vector<MenuItem>& LoadMenuResource(unsigned id);
// The buttons of a toolbar resource in order, 0 for a separator; empty for an unknown id.
const std::vector<unsigned>& LoadToolBarResource(unsigned id);
