#pragma once

#include <functional>

class CMainFrame;

// The acquisition menu of the main window: shown only when the program runs with acquisition commands,
// each command's rule for being enabled, and its handler. A command of the menu gets its handler and its
// rule here; one without a handler stays disabled.
class CAcquisitionCommands
{
public:
    // True when the environment asks for the acquisition commands (TOLVANE_ACQUISITION=1).
    static bool IsRequested();
    // The commands of the acquisition menu.
    static bool Handles(unsigned command);

    explicit CAcquisitionCommands(CMainFrame& frame);

    // The rule of a command of the menu; false for any other command.
    bool IsEnabled(unsigned command) const;

private:
    CMainFrame& m_frame;
};
