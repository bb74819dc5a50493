// A night recorded onto a real disk whose writes stop reaching it for a while, in steps that a script runs
// around them (scripts/real-disk.sh): a file system on a loop device whose backing store fills, mounted
// afresh between the steps, so that what the study says can be held against what the disk kept. Skipped
// unless TOLVANE_REAL_DISK_STEP names a step; nothing here runs in the suite.
//
//   TOLVANE_REAL_DISK_STUDY   the study's folder, on the disk under test
//   TOLVANE_REAL_DISK_FILLER  a file on the backing store's own file system: written until it is full to
//                             make the disk fail, removed to bring it back
//   TOLVANE_REAL_DISK_STEP    comes-back: 20 s, then 30 s while the disk fails, 30 s after it came back, close
//                             keeps-failing: 20 s, then 30 s while it fails, close while it still fails
//                             killed: 20 s, then 30 s while it fails, and the writer is killed
//                             taken-up: the disk back, the study opened as the program started again opens
//                             it, then 20 s more and a close
//                             read-back: the study opened from the disk mounted afresh, sample for sample
// Each step prints what the study said ("said: ...") and what it holds ("holds: ...").
#include "components/studystore/QvStudyStore.h"
#include "tests/components/StoredStudy.h"
#include "tests/components/StudyNight.h"
#include "tests/components/StudyStoreSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace study_real_disk
{
constexpr std::int32_t kBlocksPerSecond = 16;
constexpr std::int32_t kChannels = 28;
constexpr std::int32_t kRate = 256;

std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

class StudyRealDiskTest : public StudyNightTest
{
protected:
    StudyRealDiskTest() : StudyNightTest(kBlocksPerSecond, std::vector<std::int32_t>(kChannels, kRate))
    {
        folder = Env("TOLVANE_REAL_DISK_STUDY");
    }

    void Record(CStudy& study, std::int32_t seconds)
    {
        for (const std::int32_t end = m_block + seconds * kBlocksPerSecond; m_block < end; ++m_block)
        {
            m_now = std::int64_t{m_block} * 1000 / kBlocksPerSecond;
            int status = -1;
            bool appended = false;
            study.WriteBlock(Frame(m_block), static_cast<std::uint32_t>(m_now), &status, &appended);
            // A pass a second, as the syncer makes them.
            if ((m_block + 1) % kBlocksPerSecond == 0)
                Say(study, "at " + std::to_string((m_block + 1) / kBlocksPerSecond) + " s");
        }
    }
    // What the study tells its window now, when it changed.
    void Say(CStudy& study, const std::string& when)
    {
        std::int32_t recorded = 0, calibration = 0;
        const ComPtr<IQvStudySync> sync = QueryAs<IQvStudySync>(static_cast<IQvStudyStore*>(store.Get()));
        const HRESULT proven = sync->SyncNow(&recorded, &calibration);
        std::string failure;
        const HRESULT failing = sync->GetSyncFailure(&failure);
        const std::string said = std::string(failure.empty() ? "safe on the disk"
                                             : failing == S_OK ? "NOT YET SAFE: "
                                                               : "REACHES THE DISK AGAIN, BUT: ") +
                                 failure + " | proven " + std::to_string(recorded) + " s" +
                                 (proven == S_OK ? "" : " (not all)");
        if (said != m_said)
            std::printf("said %s: %s\n", when.c_str(), said.c_str());
        m_said = said;
        (void)study;
    }
    static void Fill(bool full)
    {
        const std::string filler = Env("TOLVANE_REAL_DISK_FILLER");
        if (!full)
        {
            ::unlink(filler.c_str());
            return;
        }
        const int handle = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(handle, 0) << filler;
        const std::vector<char> block(1 << 20);
        while (::write(handle, block.data(), block.size()) > 0)
        {
        }
        ::close(handle);
    }
    void Close(CStudy& study)
    {
        const bool saved = study.SetRecording(false, {});
        const SStudyWriteReport report = study.GetWriteReport();
        std::printf("said at the close: %s | %s\n", saved ? "saved" : "NOT SAVED", report.failure.c_str());
        const HRESULT closed = store->Close();
        std::printf("said by the store's close: %s %s\n", closed == S_OK ? "S_OK" : "FAILED",
                    LastError(store.Get()).c_str());
    }

    ComPtr<CQvStudyStore> store = MakeComObject<CQvStudyStore>();
    std::atomic<std::int64_t> m_now{0};
    std::int32_t m_block = 0;
    std::string m_said;
};

TEST_F(StudyRealDiskTest, NightOnADiskThatFails)
{
    const std::string step = Env("TOLVANE_REAL_DISK_STEP");
    if (step.empty() || folder.empty())
        GTEST_SKIP() << "a step of scripts/real-disk.sh";
    if (step == "read-back")
    {
        const HRESULT opened = store->Open(folder);
        std::printf("said by the open: %s %s\n", opened == S_OK ? "S_OK" : opened == S_FALSE ? "S_FALSE" : "FAILED",
                    LastError(store.Get()).c_str());
        std::int32_t seconds = 0;
        store->GetRecordedSeconds(&seconds);
        const std::vector<std::vector<float>> channels = AllSamples(store.Get());
        std::int32_t wrong = 0;
        for (std::size_t c = 0; c < channels.size(); ++c)
        {
            std::int64_t first = -1, last = -1, count = 0;
            for (std::size_t j = 0; j < channels[c].size(); ++j)
            {
                const std::int64_t block = static_cast<std::int64_t>(j) / (kRate / kBlocksPerSecond);
                const auto expected = static_cast<float>(block * 100 + static_cast<std::int64_t>(j) % (kRate / kBlocksPerSecond));
                if (channels[c][j] == expected)
                    continue;
                first = first < 0 ? static_cast<std::int64_t>(j) : first;
                last = static_cast<std::int64_t>(j);
                ++count;
            }
            if (count > 0)
            {
                ++wrong;
                std::printf("holds: channel %zu: %lld samples not as recorded, from %.1f s to %.1f s\n", c + 1,
                            static_cast<long long>(count), static_cast<double>(first) / kRate,
                            static_cast<double>(last + 1) / kRate);
            }
        }
        std::printf("holds: %d s; %d of %zu channels hold samples not as recorded\n", seconds, wrong,
                    channels.size());
        store->Close();
        return;
    }
    if (step == "taken-up")
    {
        // As the program started again tells of a study it left behind, then records on into it.
        const HRESULT opened = store->Open(folder);
        std::int32_t seconds = 0, recorded = 0, calibration = 0;
        store->GetRecordedSeconds(&seconds);
        const ComPtr<IQvStudySync> sync = QueryAs<IQvStudySync>(static_cast<IQvStudyStore*>(store.Get()));
        const HRESULT proven = sync->SyncNow(&recorded, &calibration);
        std::string failure;
        sync->GetSyncFailure(&failure);
        std::printf("said by the open: %s %s\nsaid at the start again: recovered %d s; %s %d s; %s\n",
                    opened == S_OK ? "S_OK" : "S_FALSE", LastError(store.Get()).c_str(), seconds,
                    proven == S_OK ? "proven whole," : "proven only as it stood at", recorded, failure.c_str());
        for (std::int32_t s = 0; s < 20; ++s)
        {
            for (std::int32_t c = 1; c <= kChannels; ++c)
            {
                std::vector<float> second;
                for (std::int32_t j = 0; j < kRate; ++j)
                {
                    const std::int64_t sample = std::int64_t{seconds + s} * kRate + j;
                    const std::int64_t block = sample / (kRate / kBlocksPerSecond);
                    second.push_back(static_cast<float>(block * 100 + sample % (kRate / kBlocksPerSecond)));
                }
                ASSERT_EQ(WriteFloats(ChannelAt(store.Get(), c).Get(), second), S_OK);
            }
            store->AddRecordedSeconds(1);
            ASSERT_EQ(store->Commit(), S_OK) << LastError(store.Get());
        }
        ASSERT_EQ(store->Save(), S_OK) << LastError(store.Get());
        const HRESULT closed = store->Close();
        std::printf("said by the store's close: %s %s\n", closed == S_OK ? "S_OK" : "FAILED",
                    LastError(store.Get()).c_str());
        return;
    }
    auto study = StartRecording(store.Get(), [this] { return m_now.load(); });
    ASSERT_TRUE(study);
    Record(*study, 20);
    ASSERT_NO_FATAL_FAILURE(Fill(true));
    Record(*study, 30);
    if (step == "killed")
    {
        std::fflush(stdout);
        ::_exit(0);
    }
    if (step == "comes-back")
    {
        Fill(false);
        Record(*study, 30);
    }
    Close(*study);
    Fill(false);
}
} // namespace study_real_disk
