#pragma once

#include <string>
#include <string_view>

// Checks on file names that a person types before a file is saved under them.

// False for a name that cannot name a file in a folder: empty, "." or "..", longer than a file name may
// be, or holding "/", "\" (a separator in files written elsewhere) or a control character.
bool IsUsableFileName(std::string_view name);

// A name for one entry of a folder made from any text (a patient id, say), for which IsUsableFileName
// holds: separators and control characters become "_", as do the dots of "." and "..", and a name too long
// is cut at a character's boundary. Empty text gives an empty name.
std::string UsableFileName(std::string_view text);

// The name of an entry of `folder` that equals `fileName` ignoring letter case but not exactly; empty
// when there is none (or the folder cannot be read).
std::string FindNameInOtherCase(const std::string& folder, std::string_view fileName);

// True when the folder exists.
bool FolderExists(const std::string& folder);
