#include "shell/AcquisitionCommands.h"

#include <cstdlib>
#include <cstring>

bool CAcquisitionCommands::IsRequested()
{
    const char* value = std::getenv("TOLVANE_ACQUISITION");
    return value && std::strcmp(value, "1") == 0;
}
