#include "components/studystore/QvStudyStore.h"
#include "tests/components/StoredStudy.h"
#include "tests/components/StudyStoreSupport.h"
#include "tests/testmain/TempHome.h"
#include "tests/testmain/ThreadedSuites.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <vector>

// A program that reads a study its writer is recording (a review or an archiving program).
namespace
{
// A reader's file access whose calls of one kind on the journal (its opening, its size or a read of it)
// let the study's writer go on between two of the reader's reads: at the calls `at` picks, `writer` runs.
class WriterBetweenReadsFiles final : public NamedStudyFiles
{
public:
    enum class Call
    {
        Open,
        Size,
        Read
    };

    WriterBetweenReadsFiles(Call call, std::function<bool(int)> at, std::function<void()> writer)
        : m_call(call), m_at(std::move(at)), m_writer(std::move(writer))
    {
    }

    int OpenForReading(const StudyFolder& folder, const std::string& name) override
    {
        if (name == CQvStudyStore::kJournalName)
            Called(Call::Open);
        return NamedStudyFiles::OpenForReading(folder, name);
    }
    std::int64_t Size(int handle) override
    {
        if (NameOf(handle) == CQvStudyStore::kJournalName)
            Called(Call::Size);
        return NamedStudyFiles::Size(handle);
    }
    int Read(int handle, std::int64_t offset, void* data, std::size_t size) override
    {
        if (NameOf(handle) == CQvStudyStore::kJournalName)
            Called(Call::Read);
        return NamedStudyFiles::Read(handle, offset, data, size);
    }

    // How often the writer went on.
    int wrote = 0;

private:
    void Called(Call call)
    {
        if (call != m_call || !m_at(++m_calls))
            return;
        ++wrote;
        m_writer();
    }

    Call m_call;
    std::function<bool(int)> m_at;
    std::function<void()> m_writer;
    int m_calls = 0;
};

// A writer's file access that, once `held` is set, holds the writer's next save after it replaced the
// manifest and before it empties the journal, until `go` is set.
class HeldEmptyingFiles final : public NamedStudyFiles
{
public:
    int Truncate(int handle, std::int64_t size) override
    {
        if (size == 0 && NameOf(handle) == CQvStudyStore::kJournalName && held.exchange(false))
        {
            Arrived();
            go.get_future().wait();
        }
        return NamedStudyFiles::Truncate(handle, size);
    }
    // Tells `arrived`: the save is held, or it ended without emptying the journal.
    void Arrived()
    {
        std::call_once(m_arrived, [this] { arrived.set_value(); });
    }

    std::atomic<bool> held = false;
    std::promise<void> arrived;
    std::promise<void> go;

private:
    std::once_flag m_arrived;
};

void AddEvent(IQvStudyStore* store, const char* text)
{
    ComPtr<IQvStudyList> events;
    ASSERT_EQ(store->GetUserEvents(events.Put()), S_OK);
    ASSERT_EQ(AddRecord(events.Get())->SetValue("Text", Variant(text)), S_OK);
}

std::int32_t RecordedSeconds(IQvStudyStore* store)
{
    std::int32_t seconds = -1;
    store->GetRecordedSeconds(&seconds);
    return seconds;
}

class StudyReaderTest : public ::testing::Test
{
protected:
    // A study made in `folder` with a note and 60 s in two commits: all it holds is in its journal.
    static void RecordIntoTheJournal(CQvStudyStore* writer, const std::string& folder)
    {
        ASSERT_EQ(writer->Create(folder), S_OK);
        AddEvent(writer, "Lights out");
        ASSERT_EQ(writer->AddRecordedSeconds(30), S_OK);
        ASSERT_EQ(writer->Commit(), S_OK);
        ASSERT_EQ(writer->AddRecordedSeconds(30), S_OK);
        ASSERT_EQ(writer->Commit(), S_OK);
    }

    TempHome home;
};

TOLVANE_THREADED_SUITE(StudyReaderTest);
} // namespace

// A save replaces the manifest and then empties the journal, whose entries it holds. A reader whose reads of
// the two fall on either side of a save finds the journal changed under it, reads again, and sees the study
// as the save left it (with what the writer committed since): never as damaged, never without what the
// journal held. A writer that saves at every read of the reader keeps it reading only so often.
TEST_F(StudyReaderTest, AStudySavedBetweenTheReadersReadsOpensAsTheSaveLeftIt)
{
    using Call = WriterBetweenReadsFiles::Call;
    const auto once = [](int at) { return [at](int call) { return call == at; }; };
    const auto always = [](int) { return true; };
    const struct
    {
        const char* when;
        Call call;
        std::function<bool(int)> at;
        bool commitsAfter;
    } cases[] = {
        {"before the reader opens the journal", Call::Open, once(1), false},
        {"once the reader opened the journal, before it takes its size", Call::Size, once(1), false},
        {"once the reader took the journal's size, before it reads it", Call::Read, once(1), false},
        {"between the reader's reads of the first entry", Call::Read, once(2), false},
        {"in the middle of the journal, the writer committing again after the save", Call::Read, once(3),
         true},
        {"before every opening of the journal by the reader", Call::Open, always, false},
    };
    int n = 0;
    for (const auto& c : cases)
    {
        const std::string folder = home.Path() + "studies/night" + std::to_string(++n);
        auto writer = MakeComObject<CQvStudyStore>();
        ASSERT_NO_FATAL_FAILURE(RecordIntoTheJournal(writer.Get(), folder));
        std::vector<std::string> events{"Lights out"};
        std::int32_t seconds = 60;
        const auto save = [&]
        {
            EXPECT_EQ(writer->Save(), S_OK) << c.when;
            if (!c.commitsAfter)
                return;
            AddEvent(writer.Get(), "Lights on");
            EXPECT_EQ(writer->AddRecordedSeconds(30), S_OK);
            EXPECT_EQ(writer->Commit(), S_OK);
            events.push_back("Lights on");
            seconds += 30;
        };
        auto files = std::make_shared<WriterBetweenReadsFiles>(c.call, c.at, save);
        auto reader = MakeComObject<CQvStudyStore>(files);
        EXPECT_EQ(reader->Open(folder), S_OK) << c.when << ": " << LastError(reader.Get());
        EXPECT_GE(files->wrote, 1) << c.when;
        EXPECT_LE(files->wrote, 10) << c.when;
        EXPECT_EQ(RecordedSeconds(reader.Get()), seconds) << c.when;
        EXPECT_EQ(EventTexts(reader.Get()), events) << c.when;
        reader->Close();
        EXPECT_EQ(writer->Close(), S_OK) << c.when;
    }
}

// A reader that read the manifest a save had just written, and the journal that save was about to empty,
// finds the journal emptied between its reads: it reads again and opens the study as saved, saying nothing
// of damage.
TEST_F(StudyReaderTest, AJournalEmptiedBetweenTheReadersReadsOfItOpensWithoutDamage)
{
    const std::string folder = home.Path() + "studies/night";
    auto writerFiles = std::make_shared<HeldEmptyingFiles>();
    auto writer = MakeComObject<CQvStudyStore>(writerFiles);
    ASSERT_NO_FATAL_FAILURE(RecordIntoTheJournal(writer.Get(), folder));
    writerFiles->held = true;
    std::future<HRESULT> saved = std::async(std::launch::async,
                                            [&]
                                            {
                                                const HRESULT hr = writer->Save();
                                                writerFiles->Arrived();
                                                return hr;
                                            });
    writerFiles->arrived.get_future().wait();
    ASSERT_FALSE(writerFiles->held) << "the save ended without emptying the journal";

    bool released = false;
    const auto release = [&]
    {
        if (!std::exchange(released, true))
            writerFiles->go.set_value();
    };
    auto files = std::make_shared<WriterBetweenReadsFiles>(
        WriterBetweenReadsFiles::Call::Read, [](int call) { return call == 1; },
        [&]
        {
            release();
            saved.wait();
        });
    auto reader = MakeComObject<CQvStudyStore>(files);
    EXPECT_EQ(reader->Open(folder), S_OK) << LastError(reader.Get());
    release();
    EXPECT_EQ(saved.get(), S_OK) << LastError(writer.Get());
    EXPECT_EQ(files->wrote, 1);
    EXPECT_EQ(RecordedSeconds(reader.Get()), 60);
    EXPECT_EQ(EventTexts(reader.Get()), std::vector<std::string>{"Lights out"});
    reader->Close();
    EXPECT_EQ(writer->Close(), S_OK);
}
