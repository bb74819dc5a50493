#pragma once

// A study's file access on a disk that fills up, for tests.
#include "components/studystore/StudyFiles.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <set>
#include <string>

// A disk with `room` bytes left for samples. Once a sample write found no room the disk is full: no new
// file can be made and no manifest written, while the journal, whose last block has room left, still takes
// entries of up to `journalRoom` bytes in all.
class FullDiskFiles final : public StudyFiles
{
public:
    int OpenNew(const StudyFolder& folder, const std::string& name) override
    {
        const int handle = StudyFiles::OpenNew(folder, name);
        if (handle >= 0 && name.ends_with(".f32"))
            m_samples.insert(handle);
        if (handle >= 0 && name == "study.journal")
            m_journal = handle;
        return handle;
    }
    int CreateNew(const StudyFolder& folder, const std::string& name) override
    {
        if (full)
        {
            errno = ENOSPC;
            return -1;
        }
        return StudyFiles::CreateNew(folder, name);
    }
    int Append(int handle, const void* data, std::size_t size) override
    {
        if (m_samples.count(handle) != 0)
        {
            if (full || size > room)
            {
                full = true;
                return ENOSPC;
            }
            room -= size;
        }
        if (handle == m_journal)
        {
            if (size > journalRoom)
                return ENOSPC;
            journalRoom -= size;
        }
        return StudyFiles::Append(handle, data, size);
    }
    int Sync(int handle) override { return failSyncs ? EIO : StudyFiles::Sync(handle); }
    int Truncate(int handle, std::int64_t size) override
    {
        return refuseCuts && m_samples.count(handle) != 0 ? EIO : StudyFiles::Truncate(handle, size);
    }
    bool WriteAtomic(const StudyFolder& folder, const std::string& name, std::string_view text,
                     std::string* error) override
    {
        if (!full)
            return StudyFiles::WriteAtomic(folder, name, text, error);
        *error = "cannot write \"" + folder.PathOf(name) + "\": " + StudyFileReason(ENOSPC);
        errno = ENOSPC;
        return false;
    }

    std::size_t room = SIZE_MAX;
    std::size_t journalRoom = SIZE_MAX;
    bool full = false;
    // Sample files cannot be cut (a failing disk).
    bool refuseCuts = false;
    // No file can be handed to the disk (a failing disk).
    std::atomic<bool> failSyncs = false;

private:
    std::set<int> m_samples;
    int m_journal = -1;
};
