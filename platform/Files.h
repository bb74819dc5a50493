#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <sys/types.h>

// Whole-file reads and atomic writes. A write goes to a temporary file beside the file it replaces, is
// synced, and is renamed over it only when everything was written; the folder is synced after the rename.
// So a save either happened whole or not at all, also across a power cut, and a failed save leaves the
// old file as it was.

// Readers that know how large their files can sensibly be pass `maxBytes`: a larger file is refused
// before anything is read, and the error gives its size and the limit. A file too large for the memory
// left is refused with its reason too, never with an exception.
constexpr std::size_t kNoSizeLimit = SIZE_MAX;
bool ReadFileText(const std::string& path, std::string& content, std::string* error = nullptr,
                  std::size_t maxBytes = kNoSizeLimit);

// A symbolic link is followed: the file it names is replaced and the link stays. Only links of this user
// or of root are followed: a link of anybody else is refused, and the error names it. A target that may not
// be written (read-only for everybody, or without write permission for this user), a folder or any other file
// that is not a regular one in the target's place is refused and stays as it is. A file that is replaced
// keeps its permissions and, where the system lets us, its owner. On failure errno holds the system's error
// (EACCES for a link or file that is refused, EISDIR for a folder in the file's place), so that a caller
// tells a full disk from the rest. The file a save replaces is released off the saving thread, so its space
// (and its inode) comes back to the disk a little later; before it writes, a save waits until every file that
// earlier saves replaced is released.
bool WriteFileAtomic(const std::string& path, std::string_view content, std::string* error = nullptr);
// As WriteFileAtomic, for the file `name` in the open folder `folder`, named `path` in errors: every step is
// taken in that folder (a link in it is followed from there), whatever its path names meanwhile.
bool WriteFileAtomicAt(int folder, const std::string& name, std::string_view content, std::string* error,
                       const std::string& path);
// The file a path names once symbolic links in its last part are followed (the path itself when it is no
// link, also when nothing is there yet). False, with the reason, for a loop of links and for a link of
// another user: in a folder that others may write too, their link would make our save replace a file of
// ours that they chose. Links of our own user and of root are followed.
bool FollowLinks(const std::string& path, std::string& target, std::string* error);
// As FollowLinks, for the name `name` in the open folder `at`: the folder (`*folder`, opened when a link
// leads out of `at`, else -1; the caller closes it) and the name there. `shown` names the file in errors.
bool FollowLinksAt(int at, const std::string& name, int* folder, std::string* target, std::string* error,
                   const std::string& shown);
// What the temporary file of a save adds to the name of the file it replaces (".tmp-" and six letters).
constexpr std::size_t kTempNameExtraBytes = 11;
// A new name of that form for a temporary file beside `path`, for writers that make their own: one that
// holds a lock on the file while it writes is never taken for a file a killed save left.
std::string TempFileName(const std::string& path);
bool FileExists(const std::string& path);
// Moves a file without ever replacing one at the target (POSIX rename would); false, with errno set, when
// it did not move.
bool MoveFileNoReplace(const std::string& from, const std::string& to);
// As MoveFileNoReplace, for two names in the open folder `folder`.
bool MoveFileNoReplaceAt(int folder, const std::string& from, const std::string& to);

// Removes what saves killed midway left behind: files named "<file>.tmp-" plus six letters or digits that
// no save holds and that nobody wrote to for a while. In `folder`, and in its sub-folders down to `depth`
// levels below it. Returns how many were removed. A save removes those of its own file by itself.
int RemoveStaleTempFiles(const std::string& folder, int depth = 0);
// As RemoveStaleTempFiles in the open folder `folder`, whatever their age, for a caller that knows no live
// save is between making its temporary file and locking it there: only a lock says that a file is in use.
int RemoveUnheldTempFiles(int folder);

// True when a new file can be created in `folder` (it is tried with a temporary file that is removed again).
bool FolderTakesFiles(const std::string& folder);

// Has a write beyond the process's file-size limit fail with EFBIG, which the callers say as a full disk,
// rather than end the process: SIGXFSZ is ignored, unless the host has a handler of its own for it.
void IgnoreFileSizeSignal();

// What tells one version of a file from another without reading it (links followed).
struct FileStamp
{
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    long long modified = 0; // nanoseconds
    long long changed = 0;
    bool operator==(const FileStamp&) const = default;
    // The same file with the same size, written last at the same time: what a change of its content
    // always changes (another save replaces the file, an edit in place changes the modification time).
    // A change of mode or owner alone does not count.
    bool SameContent(const FileStamp& other) const
    {
        return exists == other.exists && device == other.device && inode == other.inode &&
               size == other.size && modified == other.modified;
    }
};
FileStamp StampFile(const std::string& path);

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
