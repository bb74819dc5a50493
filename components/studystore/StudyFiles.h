#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The study store's file access. Sample and packet files are appended through open handles so that
// what a write call handed over is in the operating system's keeping when it returns: a program killed
// afterwards loses none of it. Tests derive from it to make writes fail (a full disk, a broken folder).
class StudyFiles
{
public:
    virtual ~StudyFiles() = default;

    // An open handle on the file, created when missing, for appending and reading; -1 with errno set.
    virtual int Open(const std::string& path);
    // A handle for reading only: nothing is created and the file may be read-only or on read-only media;
    // -1 with errno set (ENOENT when it is missing).
    virtual int OpenForReading(const std::string& path);
    // Makes `*handle` (a handle for reading, or -1) one for appending and reading, as Open gives it, under
    // the same number, so that copies of the number taken before stay valid; 0 or the errno.
    virtual int ReopenForWriting(int* handle, const std::string& path);
    virtual void Close(int handle);
    // 0 when every byte was written, else the errno of the failure (a partial write is reported too).
    virtual int Append(int handle, const void* data, std::size_t size);
    // 0 or the errno.
    virtual int Truncate(int handle, std::int64_t size);
    // Bytes in the file, or -1.
    virtual std::int64_t Size(int handle);
    // 0 when all `size` bytes from `offset` were read, else the errno (EIO for a short file).
    virtual int Read(int handle, std::int64_t offset, void* data, std::size_t size);
    // Hands what was written through the handle to the disk; 0 or the errno.
    virtual int Sync(int handle);
    // Hands the folder's entries (files made, renamed or cut) to the disk; 0 or the errno.
    virtual int SyncFolder(const std::string& folder);

    // The manifest: written to a temporary file and renamed over the old one only when complete.
    virtual bool WriteAtomic(const std::string& path, std::string_view text, std::string* error);
    virtual bool ReadText(const std::string& path, std::string* text, std::string* error);
    // Makes the folder and its missing parents.
    virtual bool MakeFolder(const std::string& path, std::string* error);
    virtual bool Exists(const std::string& path);
    // The names in the folder (without "." and ".."); false when it cannot be read.
    virtual bool List(const std::string& folder, std::vector<std::string>* names);
};

// The path of a file in a folder that may or may not end in "/".
std::string StudyFilePath(const std::string& folder, const std::string& name);

// Copies the bytes [from, end of file) of the open file `path` (or [from, to) with `to`) into a new file
// beside it, named after it with ".cut-<from>" (and a number when that exists), synced with its folder, so
// that a recovery may cut them off without losing them. Bounded pieces: any size is copied in little
// memory. The new file's name, or empty with the reason in `error`.
std::string KeepFileTail(StudyFiles& files, int handle, const std::string& path, std::int64_t from,
                         std::string* error, std::int64_t to = -1);

// The plain file access every study uses unless a test hands in its own.
std::shared_ptr<StudyFiles> DefaultStudyFiles();
