#pragma once

// What the study store's tests share: writing samples, making a study with a channel, a second process.
#include "components/studystore/QvStudyStore.h"
#include "platform/com/SafeArray.h"
#include "tests/components/StoredStudy.h"
#include "tests/testmain/TempHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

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

inline SafeArray* FloatArray(const std::vector<float>& values, long lower = 0)
{
    SafeArray* array = SafeArray::CreateVector(VT_R4, lower, static_cast<unsigned long>(values.size()));
    for (std::size_t i = 0; i < values.size(); ++i)
        array->PutElement({lower + static_cast<long>(i)}, &values[i]);
    return array;
}

inline HRESULT WriteFloats(IQvStoredChannel* channel, const std::vector<float>& values)
{
    SafeArray* array = FloatArray(values);
    const HRESULT hr = channel->WriteSamples(array);
    SafeArray::Destroy(array);
    return hr;
}

// The first channel of a study that `store` creates in `folder`; null when either cannot be made.
inline ComPtr<IQvStoredChannel> CreateWithChannel(CQvStudyStore* store, const std::string& folder)
{
    ComPtr<IQvStoredChannel> channel;
    ComPtr<IQvChannelList> channels;
    if (SUCCEEDED(store->Create(folder)) && SUCCEEDED(store->GetChannels(channels.Put())))
        channels->CreateChannel(0, channel.Put());
    return channel;
}

// The names of the files of a folder that start with `prefix`.
inline std::vector<std::string> FilesNamed(const std::string& folder, const std::string& prefix)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (const std::string name = entry.path().filename().string(); name.starts_with(prefix))
            names.push_back(name);
    std::sort(names.begin(), names.end());
    return names;
}

// One piece of a file's kept copy ("<file>.cut"): the byte offset where it was cut, and its bytes.
struct KeptPiece
{
    std::int64_t from = 0;
    std::string bytes;

    bool operator==(const KeptPiece&) const = default;
};
inline void PrintTo(const KeptPiece& piece, std::ostream* out)
{
    *out << "{from " << piece.from << ", " << piece.bytes.size() << " bytes}";
}

// The pieces of the kept copy at `path` in the order they were kept; none when it is missing. A copy that is
// not pieces as the store writes them fails the test.
inline std::vector<KeptPiece> KeptPieces(const std::string& path)
{
    std::vector<KeptPiece> pieces;
    std::error_code missing;
    if (!std::filesystem::exists(path, missing))
        return pieces;
    const std::string copy = ReadWholeFile(path);
    static const std::regex header(R"(^Cut from byte (\d+), (\d+) bytes:\n)");
    for (std::size_t at = 0; at < copy.size();)
    {
        std::smatch match;
        const std::string rest = copy.substr(at, 64);
        const bool named = std::regex_search(rest, match, header);
        const std::size_t length = named ? std::stoull(match[2].str()) : 0;
        const std::size_t body = at + (named ? static_cast<std::size_t>(match.length(0)) : 0);
        if (!named || body + length + 1 > copy.size() || copy[body + length] != '\n')
        {
            ADD_FAILURE() << "\"" << path << "\" holds no whole piece at byte " << at;
            break;
        }
        pieces.push_back({std::stoll(match[1].str()), copy.substr(body, length)});
        at = body + length + 1;
    }
    return pieces;
}

// Another program using the study: `work` runs in a child process, which reports numbers to the test and
// may wait until the test tells it to go on.
class SecondProcess
{
public:
    explicit SecondProcess(const std::function<void(SecondProcess&)>& work)
    {
        if (::pipe(m_reports) != 0 || ::pipe(m_go) != 0)
            return;
        m_child = ::fork();
        if (m_child != 0)
        {
            ::close(m_reports[1]);
            ::close(m_go[0]);
            return;
        }
        ::close(m_reports[0]);
        ::close(m_go[1]);
        work(*this);
        ::_exit(0);
    }
    ~SecondProcess() { Finish(); }

    // In the child.
    void Report(std::int32_t value)
    {
        if (::write(m_reports[1], &value, sizeof value) != sizeof value)
            ::_exit(3);
    }
    void AwaitGo()
    {
        char go = 0;
        if (::read(m_go[0], &go, 1) != 1)
            ::_exit(4);
    }

    // In the test: the child's next report; false when it ended or hangs.
    bool Next(std::int32_t* value) { return m_child > 0 && ReadReport(m_reports[0], value); }
    void Go() { EXPECT_EQ(::write(m_go[1], "g", 1), 1); }
    // Waits for the child to end: true when it ended of itself, having reported all it had to.
    bool Finish()
    {
        if (m_child <= 0)
            return false;
        ::close(m_go[1]);
        ::close(m_reports[0]);
        int status = 0;
        ::waitpid(m_child, &status, 0);
        m_child = 0;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

private:
    pid_t m_child = -1;
    int m_reports[2] = {-1, -1};
    int m_go[2] = {-1, -1};
};

// Another program that creates a study in `folder`, with `samples` in its channel and `owner` as its owner,
// saves it, commits `seconds` and closes it, once it is told to (Create). It is started before the test's
// store runs threads of its own: a child forked while another thread holds a lock of the address
// sanitizer's allocator, which is not taken over a fork, would wait for that lock for ever.
class StudyCreatorInAnotherProgram
{
public:
    StudyCreatorInAnotherProgram(const std::string& folder, const char* owner,
                                 const std::vector<float>& samples, std::int32_t seconds)
        : m_process(
              [&](SecondProcess& child)
              {
                  child.AwaitGo();
                  auto store = MakeComObject<CQvStudyStore>();
                  const ComPtr<IQvStoredChannel> channel = CreateWithChannel(store.Get(), folder);
                  if (!channel)
                      ::_exit(2);
                  WriteFloats(channel.Get(), samples);
                  store->SetValue("Owner", Variant(owner));
                  child.Report(store->Save());
                  store->AddRecordedSeconds(seconds);
                  child.Report(store->Commit());
                  store->Close();
              })
    {
    }

    // Lets the other program create the study and waits until it has saved, committed and ended.
    void Create()
    {
        m_process.Go();
        for (const char* write : {"Save", "Commit"})
        {
            std::int32_t result = 0;
            EXPECT_TRUE(m_process.Next(&result)) << write;
            EXPECT_EQ(result, S_OK) << write;
        }
        EXPECT_TRUE(m_process.Finish());
    }

private:
    SecondProcess m_process;
};

// As StudyCreatorInAnotherProgram, at once.
inline void CreateInAnotherProgram(const std::string& folder, const char* owner,
                                   const std::vector<float>& samples, std::int32_t seconds)
{
    StudyCreatorInAnotherProgram(folder, owner, samples, seconds).Create();
}

// Creates a study in `folder`, lets `spoil` change its manifest (then `spoiled` look at the folder), and
// saves it again: the save's result, with the study's last error in `error`.
inline HRESULT SaveOverSpoiledManifest(const std::string& folder,
                                       const std::function<void(const std::string& manifest)>& spoil,
                                       std::string* error, const std::function<void()>& spoiled = {})
{
    auto store = MakeComObject<CQvStudyStore>();
    if (store->Create(folder) != S_OK)
        return E_UNEXPECTED;
    spoil(folder + "/" + CQvStudyStore::kManifestName);
    if (spoiled)
        spoiled();
    store->SetValue("Later", Variant("value"));
    const HRESULT hr = store->Save();
    *error = LastError(store.Get());
    return hr;
}
