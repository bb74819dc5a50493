#pragma once

// The disk a power cut leaves, in two models: the strict one keeps of each file only what was synced, and
// of the folder only the names a folder sync made durable; the harsher one, which real file systems also
// show, keeps what was not synced in part and out of order, and a file's size before its data.
#include "components/studystore/QvStudyStore.h"
#include "tests/components/StudyStoreSupport.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <regex>
#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

// Named: the tests of this folder are built as one unit.
namespace study_power_cut
{
// The files a power cut leaves, by name, and what a completed sync pass had made durable before it.
struct DiskImage
{
    std::map<std::string, std::string> files;
    std::int32_t durableSeconds = 0;
};

// What the store did to a file or the folder, in the order it did it: the steps from which the disk a power
// cut leaves at any point is made again.
struct FileStep
{
    enum Kind
    {
        Write, // `bytes` at offset `at`
        Cut,   // to `at` bytes
        Sync,
        SyncFolder,
        Made, // the file `name` opened or made
        Renamed,
        Removed,
        Saved // the manifest replaced by `bytes`, synced with its folder
    } kind;
    std::string name;
    std::string to;
    std::int64_t at = 0;
    std::string bytes;
};

// Whether `name` is one of the files that hold a study: its manifest, journal and channels' files (not its
// lock, nor what a cut kept beside).
inline bool IsStudyFile(const std::string& name)
{
    return name == CQvStudyStore::kManifestName || name == CQvStudyStore::kJournalName ||
           (name.starts_with("channel") && (name.ends_with(".f32") || name.ends_with(".packets")));
}

// The disk as the steps up to a point left it, before a power cut: each file as written and as last synced,
// the names the folder holds and those a folder sync made durable.
class WrittenDisk
{
public:
    struct File
    {
        std::string written;
        std::string synced;
    };

    // Takes the next step; false when it changed nothing on the disk (a file synced again as it was).
    bool Take(const FileStep& step)
    {
        switch (step.kind)
        {
        case FileStep::Write:
        {
            std::string& written = m_files[step.name].written;
            const auto end = static_cast<std::size_t>(step.at) + step.bytes.size();
            if (written.size() < end)
                written.resize(end, '\0');
            written.replace(static_cast<std::size_t>(step.at), step.bytes.size(), step.bytes);
            break;
        }
        case FileStep::Cut:
            m_files[step.name].written.resize(static_cast<std::size_t>(step.at), '\0');
            break;
        case FileStep::Sync:
        {
            File& file = m_files[step.name];
            if (file.synced == file.written)
                return false;
            file.synced = file.written;
            break;
        }
        case FileStep::SyncFolder:
            if (m_durableNames == m_names)
                return false;
            m_durableNames = m_names;
            break;
        case FileStep::Made:
            return m_names.insert(step.name).second;
        case FileStep::Renamed:
            m_names.erase(step.name);
            m_names.insert(step.to);
            m_files[step.to] = std::move(m_files[step.name]);
            m_files.erase(step.name);
            break;
        case FileStep::Removed:
            m_names.erase(step.name);
            m_files.erase(step.name);
            break;
        case FileStep::Saved:
            m_files[step.name] = {step.bytes, step.bytes};
            m_names.insert(step.name);
            m_durableNames = m_names;
            break;
        }
        return true;
    }

    // Whether a power cut now would lose nothing: every name durable, every file synced as written.
    // Whether a power cut now would lose nothing of the study's files (IsStudyFile): each named for good
    // and synced as written.
    bool AllDurable() const
    {
        for (const std::string& name : m_names)
            if (IsStudyFile(name) && !m_durableNames.count(name))
                return false;
        for (const auto& [name, file] : m_files)
            if (IsStudyFile(name) && file.synced != file.written)
                return false;
        return true;
    }

    // The strict model's disk of the study's files: the durable names, each with what was synced of it.
    DiskImage Synced() const
    {
        DiskImage image;
        for (const std::string& name : m_durableNames)
            if (IsStudyFile(name))
                image.files[name] = FileOf(name).synced;
        return image;
    }

    // The harsher model's disk of the study's files, drawn with `random`: a name not yet made durable may be
    // there or not; of a file, what was synced is there, and of what was written since none, all or some
    // blocks, in any order, and its size as synced, as written or between (a size before its data: zeros).
    DiskImage Unordered(std::mt19937& random) const
    {
        constexpr std::size_t kBlock = 512;
        DiskImage image;
        std::set<std::string> names = m_durableNames;
        names.insert(m_names.begin(), m_names.end());
        for (const std::string& name : names)
        {
            if (!IsStudyFile(name) || (!m_durableNames.count(name) && random() % 2 == 0))
                continue;
            const File& file = FileOf(name);
            const std::string& synced = file.synced;
            const std::string& written = file.written;
            if (synced == written)
            {
                image.files[name] = synced;
                continue;
            }
            const std::size_t shorter = std::min(synced.size(), written.size());
            const std::size_t longer = std::max(synced.size(), written.size());
            const unsigned size = random() % 3;
            const std::size_t length = size == 0   ? synced.size()
                                       : size == 1 ? written.size()
                                                   : shorter + random() % (longer - shorter + 1);
            const unsigned reached = random() % 3; // none, all, or each block or not
            std::string& held = image.files[name];
            held.assign(length, '\0');
            // Blocks of what was synced, then of what lies beyond it.
            const std::size_t syncedEnd = std::min(length, synced.size());
            for (const auto& [from, to] :
                 {std::pair{std::size_t{0}, syncedEnd}, std::pair{syncedEnd, length}})
                for (std::size_t at = from; at < to; at += kBlock)
                {
                    const std::size_t end = std::min(at + kBlock, to);
                    const std::string before =
                        at < synced.size() ? synced.substr(at, end - at) : std::string();
                    const std::string after =
                        written.size() >= end ? written.substr(at, end - at) : std::string();
                    const std::string zeros(end - at, '\0');
                    // What was synced stays unless written over since; what was written may have reached the
                    // disk or not (then zeros, or what was synced there).
                    std::vector<const std::string*> could;
                    if (!before.empty())
                        could.push_back(&before);
                    const bool rewritten = before.empty() || before != after;
                    if (rewritten && !after.empty())
                        could.push_back(&after);
                    if (rewritten)
                        could.push_back(&zeros);
                    const std::string* block = reached == 2 ? could[random() % could.size()]
                                               : reached == 1 && rewritten && !after.empty() ? &after
                                               : !before.empty()                             ? &before
                                                                                             : &zeros;
                    held.replace(at, end - at, *block);
                }
        }
        return image;
    }

private:
    const File& FileOf(const std::string& name) const
    {
        static const File none;
        const auto file = m_files.find(name);
        return file == m_files.end() ? none : file->second;
    }

    std::map<std::string, File> m_files;
    std::set<std::string> m_names;
    std::set<std::string> m_durableNames;
};
// A disk that keeps of each file only what was synced, and of the folder only the names that a folder sync
// (or a save, which syncs it) made durable. After each sync the disk as a power cut would leave it is kept,
// and the order of syncs, renames and cuts is logged; so is every step, for the harsher model below.
class PowerCutFiles final : public NamedStudyFiles
{
public:
    int Append(int handle, const void* data, std::size_t size) override
    {
        const std::string name = NameOf(handle);
        // One write at a time, so that the steps hold them in the order the files took them.
        std::lock_guard lock(m_lock);
        const std::int64_t at = StudyFiles::Size(handle);
        const int failure = StudyFiles::Append(handle, data, size);
        if (failure == 0)
            m_steps.push_back(
                {FileStep::Write, name, {}, at, std::string(static_cast<const char*>(data), size)});
        return failure;
    }
    // A failed sync's bytes written again, at their place.
    int WriteAt(int handle, std::int64_t offset, const void* data, std::size_t size) override
    {
        const std::string name = NameOf(handle);
        std::lock_guard lock(m_lock);
        const int failure = StudyFiles::WriteAt(handle, offset, data, size);
        if (failure == 0)
            m_steps.push_back(
                {FileStep::Write, name, {}, offset, std::string(static_cast<const char*>(data), size)});
        return failure;
    }
    int Truncate(int handle, std::int64_t size) override
    {
        const std::string name = NameOf(handle);
        std::lock_guard lock(m_lock);
        m_log.push_back("cut " + name);
        const int failure = StudyFiles::Truncate(handle, size);
        if (failure == 0)
            m_steps.push_back({FileStep::Cut, name, {}, size, {}});
        return failure;
    }
    int Sync(int handle) override
    {
        const std::string name = NameOf(handle);
        {
            std::shared_lock hook(m_hookLock);
            if (m_beforeSync)
                m_beforeSync(name);
        }
        if ((failSyncs && name.ends_with(".f32")) || TakeFailure(name))
        {
            Log("failed sync " + name);
            return EIO;
        }
        // What was written before the sync began is what it makes durable.
        std::string content(static_cast<std::size_t>(std::max<std::int64_t>(StudyFiles::Size(handle), 0)),
                            '\0');
        if (!content.empty() && StudyFiles::Read(handle, 0, content.data(), content.size()) != 0)
            content.clear();
        // The disk here is the model: the real files need not reach the test machine's disk.
        const int failure = 0;
        {
            std::lock_guard lock(m_lock);
            m_log.push_back("sync " + name);
            if (failure == 0)
            {
                m_steps.push_back({FileStep::Sync, name, {}, 0, {}});
                m_synced[name] = std::move(content);
                ++m_syncs[name];
                Keep();
            }
        }
        m_changed.notify_all();
        return failure;
    }
    int SyncFolder(const StudyFolder&) override
    {
        const int failure = 0;
        {
            std::lock_guard lock(m_lock);
            m_log.push_back("sync folder");
            if (failure == 0)
            {
                m_steps.push_back({FileStep::SyncFolder, {}, {}, 0, {}});
                m_durableNames = m_names;
                Keep();
            }
        }
        m_changed.notify_all();
        return failure;
    }
    int SyncFolderEntry(const std::string& path) override
    {
        Log("sync entry " + path);
        return StudyFiles::SyncFolderEntry(path);
    }
    bool WriteAtomic(const StudyFolder& folder, const std::string& name, std::string_view text,
                     std::string* error) override
    {
        // A whole new file in the old one's place, as the store's save writes it, but handed to the model's
        // disk only: the test machine's disk need not wait for it.
        const std::string temporary = name + ".saving";
        StudyFiles::Remove(folder, temporary);
        const int handle = StudyFiles::CreateNew(folder, temporary);
        int failure = handle < 0 ? errno : StudyFiles::Append(handle, text.data(), text.size());
        StudyFiles::Close(handle);
        if (failure == 0)
            failure = StudyFiles::Replace(folder, temporary, name);
        if (failure != 0)
        {
            *error = "cannot save \"" + folder.PathOf(name) + "\": " + StudyFileReason(failure);
            errno = failure;
            return false;
        }
        std::lock_guard lock(m_lock);
        m_log.push_back("save " + name);
        m_steps.push_back({FileStep::Saved, name, {}, 0, std::string(text)});
        m_names.insert(name);
        m_synced[name] = std::string(text);
        m_durableNames = m_names;
        Keep();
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
    int Remove(const StudyFolder& folder, const std::string& name) override
    {
        const int failure = StudyFiles::Remove(folder, name);
        std::lock_guard lock(m_lock);
        if (failure == 0)
            m_steps.push_back({FileStep::Removed, name, {}, 0, {}});
        return failure;
    }
    // The name `from` now names nothing and `to` what it named, when the renaming went ahead.
    int Renamed(int failure, const std::string& from, const std::string& to)
    {
        std::lock_guard lock(m_lock);
        if (failure == 0)
        {
            m_log.push_back("rename " + to);
            m_steps.push_back({FileStep::Renamed, from, to, 0, {}});
            m_names.erase(from);
            m_names.insert(to);
            if (const auto synced = m_synced.find(from); synced != m_synced.end())
            {
                m_synced[to] = std::move(synced->second);
                m_synced.erase(synced);
            }
        }
        return failure;
    }

    // Images are kept from now on, each with the seconds a completed pass had made durable by then.
    void KeepImages(std::int32_t durableSeconds)
    {
        std::lock_guard lock(m_lock);
        m_keeping = true;
        m_durableSeconds = durableSeconds;
    }
    std::vector<DiskImage> Images() const
    {
        std::lock_guard lock(m_lock);
        return m_images;
    }
    // Every step taken so far, in order.
    std::vector<FileStep> Steps() const
    {
        std::lock_guard lock(m_lock);
        return m_steps;
    }
    std::vector<std::string> TakeLog()
    {
        std::lock_guard lock(m_lock);
        return std::exchange(m_log, {});
    }
    int Syncs(const std::string& name) const
    {
        std::lock_guard lock(m_lock);
        const auto found = m_syncs.find(name);
        return found == m_syncs.end() ? 0 : found->second;
    }
    // Waits (bounded) until `name` was synced `wanted()` times, looked at after each sync.
    bool WaitForSyncs(const std::string& name, const std::function<int()>& wanted)
    {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::seconds(60), [&] { return m_syncs[name] >= wanted(); });
    }

    // Waits (bounded) until a power cut would lose nothing, looked at after each sync.
    bool WaitForAllDurable(std::chrono::milliseconds bound = std::chrono::seconds(60))
    {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, bound,
                                  [&]
                                  {
                                      WrittenDisk disk;
                                      for (const FileStep& step : m_steps)
                                          disk.Take(step);
                                      return disk.AllDurable();
                                  });
    }

    // Waits (bounded) until what the file at `path` holds is what the last sync of it, by `name`, made
    // durable, looked at after each sync.
    bool WaitForAllSynced(const std::string& name, const std::string& path)
    {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::seconds(60),
                                  [&]
                                  {
                                      std::error_code ignored;
                                      return m_synced[name].size() ==
                                             std::filesystem::file_size(path, ignored);
                                  });
    }

    // `hook` is called on the syncing thread before each sync, with the file's name; set while the store's
    // syncer may run, and never called again once this returns (a call going on is waited for), so that it
    // may hold what lives no longer than the test's body.
    void SetBeforeSync(std::function<void(const std::string&)> hook)
    {
        std::unique_lock lock(m_hookLock);
        m_beforeSync = std::move(hook);
    }
    // Syncs of sample files fail (a failing disk).
    std::atomic<bool> failSyncs{false};
    // The next `count` syncs of `name` fail; all of them with -1.
    void FailSyncs(const std::string& name, int count)
    {
        std::lock_guard lock(m_lock);
        m_failing[name] = count;
    }

private:
    void Opened(const std::string& name) override
    {
        std::lock_guard lock(m_lock);
        m_steps.push_back({FileStep::Made, name, {}, 0, {}});
        m_names.insert(name);
    }
    void Log(const std::string& line)
    {
        std::lock_guard lock(m_lock);
        m_log.push_back(line);
    }
    bool TakeFailure(const std::string& name)
    {
        std::lock_guard lock(m_lock);
        int& count = m_failing[name];
        if (count == 0)
            return false;
        if (count > 0)
            --count;
        return true;
    }
    // Under m_lock.
    void Keep()
    {
        if (!m_keeping)
            return;
        DiskImage image;
        image.durableSeconds = m_durableSeconds;
        for (const std::string& name : m_durableNames)
        {
            const auto synced = m_synced.find(name);
            image.files[name] = synced == m_synced.end() ? std::string() : synced->second;
        }
        m_images.push_back(std::move(image));
    }

    mutable std::mutex m_lock;
    std::shared_mutex m_hookLock;
    std::function<void(const std::string&)> m_beforeSync;
    std::condition_variable m_changed;
    std::set<std::string> m_names;
    std::set<std::string> m_durableNames;
    std::map<std::string, std::string> m_synced;
    std::map<std::string, int> m_syncs;
    std::map<std::string, int> m_failing;
    std::vector<std::string> m_log;
    std::vector<FileStep> m_steps;
    bool m_keeping = false;
    std::int32_t m_durableSeconds = 0;
    std::vector<DiskImage> m_images;
};

// The seconds the image's manifest or journal counts: the night only adds seconds, so the most any of them
// counts.
inline std::int32_t CountedIn(const DiskImage& image)
{
    static const std::regex counted(R"re(recordedSeconds="([0-9]+)")re");
    std::int32_t seconds = 0;
    for (const char* name : {CQvStudyStore::kManifestName, CQvStudyStore::kJournalName})
    {
        const auto file = image.files.find(name);
        if (file == image.files.end())
            continue;
        for (std::sregex_iterator at(file->second.begin(), file->second.end(), counted), end; at != end; ++at)
            seconds = std::max(seconds, std::stoi((*at)[1].str()));
    }
    return seconds;
}

} // namespace study_power_cut
