#pragma once

#include "platform/Files.h"

#include <string>
#include <string_view>

// Checks on file names that a person types before a file is saved under them, and on names read from
// files before they become paths.

// The longest file name, in bytes of UTF-8, that a save can write: the system's limit less what the save's
// temporary file adds to the name.
constexpr std::size_t kMaxSavedFileNameBytes = 255 - kTempNameExtraBytes;

enum class FileNameCheck
{
    Usable,
    // Empty, "." or "..", or holding "/", "\" (a separator in files written elsewhere) or a control character.
    NotAName,
    // Longer than kMaxSavedFileNameBytes.
    TooLong
};
FileNameCheck CheckFileName(std::string_view name);
// True when CheckFileName finds nothing wrong.
bool IsUsableFileName(std::string_view name);

// The path of the file `name` in `folder`, or empty when `name` is no usable file name: a name read from a
// file is data, and never leads into another folder ("../x", "/x", "a\b"), whatever the file says.
std::string FileInFolder(std::string_view folder, std::string_view name);

// A name for one entry of a folder made from any text (a patient id, say): separators and control characters
// become "_", as do the dots of "." and "..", and a name longer than the system allows for an entry is cut at a
// character's boundary. Empty text gives an empty name. (A folder made under it takes no temporary suffix, so
// the name may be longer than kMaxSavedFileNameBytes.)
std::string UsableFileName(std::string_view text);

// The name of an entry of `folder` that equals `fileName` ignoring letter case but not exactly; empty
// when there is none (or the folder cannot be read).
std::string FindNameInOtherCase(const std::string& folder, std::string_view fileName);

// True when the folder exists.
bool FolderExists(const std::string& folder);
