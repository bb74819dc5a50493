#pragma once

// A study's file access that knows its files by name, for the tests' file layers.
#include "components/studystore/StudyFiles.h"

#include <map>
#include <mutex>
#include <string>

// A file layer that knows the name of the file behind each handle it opened or made, for the test layers
// that count, fail or drop what happens to a file by its name.
class NamedStudyFiles : public StudyFiles
{
public:
    int Open(const StudyFolder& folder, const std::string& name) override
    {
        return Named(StudyFiles::Open(folder, name), name);
    }
    int OpenNew(const StudyFolder& folder, const std::string& name) override
    {
        return Named(StudyFiles::OpenNew(folder, name), name);
    }
    int CreateNew(const StudyFolder& folder, const std::string& name) override
    {
        return Named(StudyFiles::CreateNew(folder, name), name);
    }
    int OpenForReading(const StudyFolder& folder, const std::string& name) override
    {
        return Named(StudyFiles::OpenForReading(folder, name), name);
    }
    int ReopenForWriting(int* handle, const StudyFolder& folder, const std::string& name) override
    {
        const int failure = StudyFiles::ReopenForWriting(handle, folder, name);
        if (failure == 0)
            Named(*handle, name);
        return failure;
    }

protected:
    // The name of the file open as `handle`; empty for a handle this layer did not open.
    std::string NameOf(int handle) const
    {
        std::lock_guard lock(m_namesLock);
        const auto named = m_names.find(handle);
        return named != m_names.end() ? named->second : std::string();
    }
    // Told of each file opened or made, after its handle was named.
    virtual void Opened(const std::string& name) {}

private:
    int Named(int handle, const std::string& name)
    {
        if (handle < 0)
            return handle;
        {
            std::lock_guard lock(m_namesLock);
            m_names[handle] = name;
        }
        Opened(name);
        return handle;
    }

    mutable std::mutex m_namesLock;
    std::map<int, std::string> m_names;
};
