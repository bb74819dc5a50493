#pragma once

// The acquisition commands of the main window and of the configuration grids are offered only when the
// program runs with them.
class CAcquisitionCommands
{
public:
    // True when the environment asks for the acquisition commands (TOLVANE_ACQUISITION=1).
    static bool IsRequested();
};
