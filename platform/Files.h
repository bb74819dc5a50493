#pragma once

#include <string>
#include <string_view>

// Whole-file reads and atomic writes. A write goes to a temporary file in the same folder and is renamed
// over the target only when everything was written, so a failed save leaves the old file as it was.
// Temporary files that a killed save left behind are removed when the same file is next saved.

bool ReadFileText(const std::string& path, std::string& content, std::string* error = nullptr);
bool WriteFileAtomic(const std::string& path, std::string_view content, std::string* error = nullptr);
bool FileExists(const std::string& path);
// Moves a file without ever replacing one at the target (POSIX rename would); false, with errno set, when
// it did not move.
bool MoveFileNoReplace(const std::string& from, const std::string& to);

// True when a new file can be created in `folder` (it is tried with a temporary file that is removed again).
bool FolderTakesFiles(const std::string& folder);

// An exclusive lock on the file `path` (created when missing), held until destruction. It serialises the
// holders across processes and across threads of one process alike; not reentrant.
class FileLock
{
public:
    explicit FileLock(const std::string& path);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool Held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};
