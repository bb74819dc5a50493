#pragma once

// A study's file access on a disk that loses what a failed writeback covered, as Linux does, for tests.
#include "tests/components/NamedStudyFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// The files live in the page cache (the real files) and on a disk kept here. A sync hands a file's bytes
// written since its last sync to the disk, with the file's length; a sync that fails drops them (the disk
// keeps what it held there, and bytes it never held read as zeros once the file is longer), and the next sync
// of the file returns 0 without them, as Linux reports a failed writeback once. The syncs of a file named by
// FailSyncs fail, a number of times or from then on. The manifest, written whole and synced, is on the disk
// as soon as it is written. WriteImage puts the disk as it stands in a folder, for a study to be read from.
class WritebackFiles final : public NamedStudyFiles
{
public:
    int Append(int handle, const void* data, std::size_t size) override
    {
        const std::int64_t at = StudyFiles::Size(handle);
        const int error = StudyFiles::Append(handle, data, size);
        if (error == 0)
            Written(handle, at, static_cast<std::int64_t>(size));
        return error;
    }
    int WriteAt(int handle, std::int64_t offset, const void* data, std::size_t size) override
    {
        const int error = StudyFiles::WriteAt(handle, offset, data, size);
        if (error == 0)
            Written(handle, offset, static_cast<std::int64_t>(size));
        return error;
    }
    int Truncate(int handle, std::int64_t size) override
    {
        const int error = StudyFiles::Truncate(handle, size);
        if (error != 0)
            return error;
        std::lock_guard lock(m_lock);
        File& file = m_files[NameOf(handle)];
        file.length = size;
        for (auto& [from, to] : file.dirty)
            to = std::min(to, size);
        return 0;
    }
    int Sync(int handle) override
    {
        const std::string name = NameOf(handle);
        if (beforeSync)
            beforeSync(name);
        std::lock_guard lock(m_lock);
        File& file = m_files[name];
        if (int& failing = m_failing[name]; failing != 0)
        {
            if (failing > 0)
                --failing;
            file.dirty.clear();
            ++m_failed;
            return m_error;
        }
        file.disk.resize(static_cast<std::size_t>(file.length), '\0');
        for (const auto& [from, to] : file.dirty)
            if (to > from)
                StudyFiles::Read(handle, from, file.disk.data() + from, static_cast<std::size_t>(to - from));
        file.dirty.clear();
        return 0;
    }
    bool WriteAtomic(const StudyFolder& folder, const std::string& name, std::string_view text,
                     std::string* error) override
    {
        if (!StudyFiles::WriteAtomic(folder, name, text, error))
            return false;
        std::lock_guard lock(m_lock);
        File& file = m_files[name];
        file.disk = std::string(text);
        file.length = static_cast<std::int64_t>(text.size());
        file.dirty.clear();
        return true;
    }

    int Rename(const StudyFolder& folder, const std::string& from, const std::string& to) override
    {
        return Renamed(StudyFiles::Rename(folder, from, to), from, to);
    }
    int Replace(const StudyFolder& folder, const std::string& from, const std::string& to) override
    {
        return Renamed(StudyFiles::Replace(folder, from, to), from, to);
    }

    // Called with the file's name as each sync begins, on the thread that syncs. Set and cleared only while
    // no sync runs (after a study's SyncNow, before its next write).
    std::function<void(const std::string&)> beforeSync;

    // The next `count` syncs of the file `name` fail with `error`; every one from now on for -1, none for 0.
    void FailSyncs(const std::string& name, int count, int error = EIO)
    {
        std::lock_guard lock(m_lock);
        m_failing[name] = count;
        m_error = error;
    }
    // The syncs that failed so far.
    int FailedSyncs() const
    {
        std::lock_guard lock(m_lock);
        return m_failed;
    }
    // The computer's start the files are written and read in: a start of its own, so that a study read from
    // WriteImage's folder through the system's files is read as after a power cut, in another start. Reads as
    // after the computer was started again once StartComputerAgain is called.
    void StartComputerAgain()
    {
        std::lock_guard lock(m_lock);
        m_boot = "started again";
    }
    std::string BootId() override
    {
        std::lock_guard lock(m_lock);
        return m_boot;
    }
    // The disk as `before` left it, for a program started again over it: what that program wrote and no sync
    // of it proved is in the files, not on this disk.
    void StartFromDiskOf(const WritebackFiles& before)
    {
        std::scoped_lock lock(m_lock, before.m_lock);
        m_boot = before.m_boot;
        for (const auto& [name, file] : before.m_files)
            m_files[name] = {file.disk, static_cast<std::int64_t>(file.disk.size()), {}};
    }
    // Every file the study made or opened, as the disk holds it, in `folder` (made).
    void WriteImage(const std::string& folder) const
    {
        std::filesystem::create_directories(folder);
        std::lock_guard lock(m_lock);
        for (const auto& [name, file] : m_files)
            if (!name.empty())
                std::ofstream(folder + "/" + name, std::ios::binary) << file.disk;
    }

private:
    std::string m_boot = "the recording's start";
    struct File
    {
        std::string disk;
        std::int64_t length = 0;
        // Byte ranges written since the last sync.
        std::vector<std::pair<std::int64_t, std::int64_t>> dirty;
    };

    void Written(int handle, std::int64_t at, std::int64_t size)
    {
        std::lock_guard lock(m_lock);
        File& file = m_files[NameOf(handle)];
        file.dirty.emplace_back(at, at + size);
        file.length = std::max(file.length, at + size);
    }
    int Renamed(int failure, const std::string& from, const std::string& to)
    {
        std::lock_guard lock(m_lock);
        if (failure == 0 && m_files.count(from) != 0)
        {
            m_files[to] = std::move(m_files[from]);
            m_files.erase(from);
        }
        return failure;
    }
    void Opened(const std::string& name) override
    {
        std::lock_guard lock(m_lock);
        m_files[name];
    }

    mutable std::mutex m_lock;
    std::map<std::string, File> m_files;
    std::map<std::string, int> m_failing;
    int m_error = EIO;
    int m_failed = 0;
};
