#pragma once

#include <string>
#include <string_view>

// Checks on file names that a person types before a file is saved under them.

// False for a name that cannot name a file in a folder: empty, "." or "..", longer than a file name may
// be, or holding "/", "\" (a separator in files written elsewhere) or a control character.
bool IsUsableFileName(std::string_view name);

// The name of an entry of `folder` that equals `fileName` ignoring letter case but not exactly; empty
// when there is none (or the folder cannot be read).
std::string FindNameInOtherCase(const std::string& folder, std::string_view fileName);

// True when the folder exists.
bool FolderExists(const std::string& folder);
