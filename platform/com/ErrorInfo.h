#pragma once

#include "platform/com/Guid.h"

#include <optional>
#include <string>

// What a failed call leaves for its caller to read: the thread's error information.
struct ErrorInfo
{
    IID iid{};
    std::string source;      // the ProgID of the failing class
    std::string description;
    std::string helpFile;
    unsigned long helpContext = 0;
};

// Replaces the calling thread's error information (none clears it).
void SetThreadErrorInfo(std::optional<ErrorInfo> info);
// Takes the calling thread's error information away, as reading it does; none when there is none.
std::optional<ErrorInfo> TakeThreadErrorInfo();
