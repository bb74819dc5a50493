#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Facts about the computer and the person using it.

// The logon name of the user running the program; empty when it cannot be found.
std::string LogonUserName();
// The computer's host name; empty when it cannot be found.
std::string HostName();
// Free space of the folder's disk available to this user, in MB (1048576 bytes, truncated, at most
// INT32_MAX); -1 when the folder cannot be examined.
std::int32_t FreeDiskSpaceMB(std::string_view folder);
