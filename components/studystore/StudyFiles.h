#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "components/interfaces/StudyStore.h"

// A study's folder as its files are reached: the folder opened once, and its path, which names it in
// messages only. Every file of the study is made, opened, renamed and removed relative to the open folder, so
// that a folder moved meanwhile takes its writer and readers with it.
struct StudyFolder
{
    int handle = -1;
    std::string path;

    std::string PathOf(const std::string& name) const;
};

struct StudyFileMark;

// The study store's file access. Sample and packet files are appended through open handles so that
// what a write call handed over is in the operating system's keeping when it returns: a program killed
// afterwards loses none of it. Tests derive from it to make writes fail (a full disk, a broken folder).
class StudyFiles
{
public:
    virtual ~StudyFiles() = default;

    // Every open takes regular files only: a folder, pipe or device in a study file's place is refused
    // (errno kNotARegularFile) without waiting on it. Files are named within the study's folder.

    // An open handle on the file, created when missing, for appending and reading; -1 with errno set. A
    // link is followed only when it is of this user or of root (kForeignLink otherwise), as a save does.
    virtual int Open(const StudyFolder& folder, const std::string& name);
    // As Open, for a file that a new study makes: no link is followed.
    virtual int OpenNew(const StudyFolder& folder, const std::string& name);
    // A new file for appending and reading that must not exist yet, not even as a dangling link (EEXIST).
    virtual int CreateNew(const StudyFolder& folder, const std::string& name);
    // A handle for reading only: nothing is created and the file may be read-only or on read-only media;
    // -1 with errno set (ENOENT when it is missing).
    virtual int OpenForReading(const StudyFolder& folder, const std::string& name);
    // Makes `*handle` (a handle for reading, or -1) one for appending and reading, as Open gives it, under
    // the same number, so that copies of the number taken before stay valid; 0 or the errno.
    virtual int ReopenForWriting(int* handle, const StudyFolder& folder, const std::string& name);
    virtual void Close(int handle);
    // 0 when every byte was written, else the errno of the failure (a partial write is reported too).
    virtual int Append(int handle, const void* data, std::size_t size);
    // Writes `size` bytes over what the file holds from `offset` on (through a handle that appends, too);
    // 0 when every byte was written, else the errno of the failure.
    virtual int WriteAt(int handle, std::int64_t offset, const void* data, std::size_t size);
    // 0 or the errno.
    virtual int Truncate(int handle, std::int64_t size);
    // Bytes in the file, or -1.
    virtual std::int64_t Size(int handle);
    // 0 when all `size` bytes from `offset` were read, else the errno (EIO for a short file).
    virtual int Read(int handle, std::int64_t offset, void* data, std::size_t size);
    // Hands what was written through the handle to the disk; 0 or the errno.
    virtual int Sync(int handle);
    // Takes `length` bytes of the disk for the file from `offset` on without changing its length, so that
    // writes there find room when the disk is full; 0 or the errno (EOPNOTSUPP where the file system cannot).
    // Cutting the file gives back what lies beyond the cut.
    virtual int Reserve(int handle, std::int64_t offset, std::int64_t length);
    // Gives back to the disk what Reserve took beyond the file's end `size`, up to `size + length`.
    virtual void GiveBack(int handle, std::int64_t size, std::int64_t length);
    // Hands the folder's entries (files made, renamed or cut) to the disk; 0 or the errno.
    virtual int SyncFolder(const StudyFolder& folder);
    // Hands the entry that names the folder `path` in its parent to the disk; 0 or the errno.
    virtual int SyncFolderEntry(const std::string& path);
    // Gives the temporary file `from` the name `to`, never replacing a file there (EEXIST); 0 or the errno.
    virtual int Rename(const StudyFolder& folder, const std::string& from, const std::string& to);
    // Gives the temporary file `from` the name `to`, replacing the file there in one step; 0 or the errno.
    virtual int Replace(const StudyFolder& folder, const std::string& from, const std::string& to);
    // 0 or the errno.
    virtual int Remove(const StudyFolder& folder, const std::string& name);
    // Removes the empty folder `path` while it is the folder `made` (as StudyFileMark::OfPath gave it); 0 or
    // the errno (ENOENT when the path names another).
    virtual int RemoveFolder(const std::string& path, const StudyFileMark& made);
    // Whether `path` still names the file or folder open as `handle` (false when either cannot be looked at).
    virtual bool Names(const std::string& path, int handle);

    // The manifest: written to a temporary file and renamed over the old one only when complete. False with
    // the reason in `error` and errno set to the system's error.
    virtual bool WriteAtomic(const StudyFolder& folder, const std::string& name, std::string_view text,
                             std::string* error);
    // A whole file of at most `maxBytes`: a larger one is refused by its size before it is read.
    virtual bool ReadText(const StudyFolder& folder, const std::string& name, std::string* text,
                          std::string* error, std::size_t maxBytes);
    // Makes the folder `path` in its existing parent; 0 or the errno (EEXIST when something is there).
    virtual int MakeFolder(const std::string& path);
    virtual bool Exists(const std::string& path);
    // Opens the study's folder: `folder->handle`, or false with the reason.
    virtual bool OpenFolder(StudyFolder* folder, std::string* error);
    // The names in the folder (without "." and ".."); false when it cannot be read.
    virtual bool List(const StudyFolder& folder, std::vector<std::string>* names);
    // The user whose folders a study is made in: this process's.
    virtual unsigned User();
    // Names this start of the computer; empty where it cannot be told. What a read gives back within one
    // start may come from the system's cache rather than the disk: a check of what the disk kept is one
    // only when made after the computer was started again.
    virtual std::string BootId();
};

// The errno of an open that found no regular file in the file's place, and of one that met a link of
// another user.
constexpr int kNotARegularFile = EMEDIUMTYPE;
constexpr int kForeignLink = ENOLINK;
// What an errno of the study's file access means, as a reason.
std::string StudyFileReason(int error);
// `reason`, a file function's words that end in the system's words for `error`, with want of room said as
// StudyFileReason says it.
std::string WithStudyFileReason(std::string reason, int error);

// True when the existing `folder` is a folder of `user`, reached through no link of another user; false
// with the reason otherwise.
bool IsOwnFolder(const std::string& folder, unsigned user, std::string* why);

// The path of a file in a folder that may or may not end in "/".
std::string StudyFilePath(const std::string& folder, const std::string& name);
// The folder that holds `path`: empty for a name in the working folder, "/" for one in the root.
std::string ParentFolder(const std::string& path);

// The name of the one copy beside the file `name` that keeps what cuts of it took: "<name>.cut".
std::string KeptCopyName(const std::string& name);
// Keeps the bytes [from, end of file) of the open file `name` (or [from, to) with `to`) in the file's one
// copy beside it (KeptCopyName, or "<name>.cut.<n>" when that name is taken by anything but such a copy),
// synced with its folder, so that a recovery may cut them off without losing them. The copy holds every
// piece kept so far, in the order kept, each as a line "Cut from byte <from>, <length> bytes:", its bytes and
// a line feed. It appears only whole; a piece is added at its end and synced before the cut may go ahead, so
// that it needs room for that piece only, and one whose adding failed or was cut short by a kill is gone from
// it (by the next piece at the latest). Bounded pieces: any size is copied in little memory. The copy's path,
// or empty with the reason in `error` and errno set.
std::string KeepFileTail(StudyFiles& files, int handle, const StudyFolder& folder, const std::string& name,
                         std::int64_t from, std::string* error, std::int64_t to = -1);

// Whether a write failed for want of room (a full disk, a quota, a file size limit).
bool IsDiskFull(int error);

// What a file of a study was when it was read: which file is at the path, its size and when it was last
// written. `exists` is false for a file that was missing.
struct StudyFileMark
{
    bool exists = false;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modified = 0; // nanoseconds
    std::int64_t changed = 0;  // nanoseconds

    bool operator==(const StudyFileMark&) const = default;
    // The file `name` in the folder (after links), the file at `path`, or the open file.
    static StudyFileMark OfName(const StudyFolder& folder, const std::string& name);
    static StudyFileMark OfPath(const std::string& path);
    static StudyFileMark OfHandle(int handle);
};

// The one writer of a study: an advisory lock on the study's folder, taken before the first write and held
// until the study is closed. The folder's lock holds whatever happens to the names in it: removing
// "study.lock", in which the holder names itself, lets nobody else in. The writer writes only into the
// folder it locked: once the study's path names another folder (the folder was moved aside, and perhaps a
// new study made in its place), every write is refused from the next look at the folder on, saying so.
// The folder is looked at where a file is opened or made and at each commit, once per hand-over. What keeps
// this study's files out of another is that they are reached through the folder it locked, never by its path:
// an append through a file the study holds open lands in that file wherever its folder is.
// Taking the study also removes the temporary files that writers killed midway left in it, whatever their
// age: under the study's lock, a temporary file that no writer holds locked is nobody's. The lock file is
// locked as well, so that writers of earlier versions, which lock only it, are kept out too, and so that a
// file system that does not lock folders still has the file's lock. Readers never take it. The locks are the
// open files', so two study objects of one program exclude each other as two programs do.
class StudyWriteLock
{
public:
    static constexpr char kFileName[] = "study.lock";

    explicit StudyWriteLock(std::shared_ptr<StudyFiles> files) : m_files(std::move(files)) {}
    ~StudyWriteLock();
    StudyWriteLock(const StudyWriteLock&) = delete;
    StudyWriteLock& operator=(const StudyWriteLock&) = delete;

    // Opens the study's folder, through which every file of the study is reached from then on; false with
    // the reason.
    bool SetFolder(StudyFiles& files, const std::string& folder, std::string* error);
    // The folder SetFolder opened; it stays open as long as this object.
    const StudyFolder& Folder() const { return m_folder; }
    // Notes a file as this study object read it (the mark taken before reading). The first write goes
    // ahead only while every noted file is still as noted: otherwise another writer changed the study
    // since, and what this object holds would overwrite it.
    void NoteRead(const std::string& name, const StudyFileMark& mark);
    // S_OK when this study writes the folder, taking the lock when it is free. Else, with the reason in
    // `error`: STG_E_LOCKVIOLATION when another writer holds it (naming the holder), STG_E_NOTCURRENT when
    // the study changed since it was read here or its path no longer names the folder it locked,
    // STG_E_REVERTED once the study was closed, STG_E_MEDIUMFULL when the disk has no room for the lock
    // file, E_ACCESSDENIED when the lock cannot be taken otherwise (also when "study.lock" has a second
    // link: writing it would write another file too).
    HRESULT Take(std::string* error);
    // Notes why a channel's write failed, for the study's last error: a channel has none of its own.
    void NoteFailure(const std::string& reason);
    // The reason noted last since it was taken last, or empty.
    std::string TakeFailure();
    // As Take, for a write through files the study holds open, which lands in them wherever their folder is
    // now: whether the study's path still names the folder is left to the next Take.
    HRESULT TakeForOpenFiles(std::string* error);
    // Whether this writer holds the folder's lock: it wrote the study.
    bool Held();
    // Lets the lock go for good: nothing is written after the study was closed. An operation still inside
    // keeps it held until it ends.
    void Release();
    // Lets the lock go, once no operation is inside; it may be taken again (a creation that found the
    // folder taken meanwhile).
    void GiveUp();

    // An operation of this writer inside the study's folder, from its start to its end. A lock that a
    // moved folder or the study's close lets go stays held until no operation of its writer is inside:
    // another writer that took the study meanwhile would have a write of this one land on top of its own.
    class Inside
    {
    public:
        explicit Inside(StudyWriteLock& lock);
        ~Inside();
        Inside(const Inside&) = delete;
        Inside& operator=(const Inside&) = delete;

    private:
        StudyWriteLock& m_writeLock;
    };

private:
    // Why a write is refused while another writer holds the study.
    std::string HeldReason();
    // Whether the study's path still names the folder this writer locked (under m_lock, with the lock
    // held); else the lock is let go, and every later write is refused with the reason.
    bool StillHeld(std::string* error);
    // Lets the lock go now, or when the last operation inside ends (under m_lock).
    void UnlockWhenOut();
    void Unlock();

    std::shared_ptr<StudyFiles> m_files;
    std::mutex m_lock;
    StudyFolder m_folder;
    // The folder's lock is held (on m_folder.handle).
    bool m_folderLocked = false;
    int m_handle = -1;
    bool m_released = false;
    // Operations inside the folder (Inside), and whether the lock goes when the last of them ends.
    int m_inside = 0;
    bool m_unlockWhenOut = false;
    // Set when the study was found changed: this object never writes it.
    std::string m_changed;
    std::map<std::string, StudyFileMark> m_read;
    std::string m_failure;
};

// The plain file access every study uses unless a test hands in its own.
std::shared_ptr<StudyFiles> DefaultStudyFiles();
