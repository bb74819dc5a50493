#include "components/studystore/QvStudyStore.h"
#include "platform/Files.h"
#include "tests/components/StoredStudy.h"
#include "tests/testmain/TempHome.h"
#include "tests/testmain/ThreadedSuites.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

namespace
{
constexpr std::size_t kParts = CQvStudyStore::kMaxStoredParts;
constexpr std::size_t kAttributes = CQvStudyStore::kMaxStoredAttributes;

// A text's length and its last character: texts of a bound's size told apart without printing them.
std::string Brief(const std::string& text)
{
    return std::to_string(text.size()) + (text.empty() ? "" : ":" + text.substr(text.size() - 1));
}

// The user events' texts and the value "Trace", in brief.
std::string Summary(IQvStudyStore* store)
{
    std::string line = "events";
    ComPtr<IQvStudyList> events;
    store->GetUserEvents(events.Put());
    std::int32_t count = 0;
    events->Count(&count);
    for (std::int32_t i = 1; i <= count; ++i)
    {
        ComPtr<IUnknown> item;
        events->Item(Variant(i), item.Put());
        Variant text;
        QueryAs<IQvStudyRecord>(item.Get())->GetValue("Text", &text);
        line += " " + Brief(text.ToText());
    }
    Variant trace;
    store->GetValue("Trace", &trace);
    return line + "; trace " + Brief(trace.ToText());
}

// A byte array of `count` elements: each takes three parts of a stored tree ("<E>", its text, "</E>").
Variant ByteArray(std::size_t count)
{
    SafeArray* array = SafeArray::CreateVector(VT_UI1, 0, static_cast<unsigned long>(count));
    return Variant::Array(array);
}

class StudyJournalBoundTest : public ::testing::Test
{
protected:
    std::string Folder() const { return home.Path() + "studies/night"; }
    std::string Journal() const { return Folder() + "/" + CQvStudyStore::kJournalName; }

    TempHome home;
};
} // namespace

TOLVANE_THREADED_SUITE(StudyJournalBoundTest);

// Each journal entry is bounded, and so is what they add together: the first entry with which the study
// could pass what its manifest may hold (parts, attributes or bytes) and every entry after it are not
// replayed, and kept; the study opens with the rest, saves, and opens again with it. A value that each
// entry replaces counts once.
TEST_F(StudyJournalBoundTest, EntriesThatTogetherPassTheManifestsBoundsAreSetAsideAndKept)
{
    struct Entry
    {
        bool event; // a user event added, else the value "Trace" replaced
        std::string text;
    };
    struct Case
    {
        const char* what;
        std::size_t maxManifestBytes;
        std::vector<Entry> entries;
        std::size_t replayed;
    };
    const auto equals = [](std::size_t count, char last) { return std::string(count, '=') + last; };
    constexpr std::size_t kBytes = 64 << 10;
    const Case cases[] = {
        {"events that keep within the attributes together",
         CQvStudyStore::kMaxManifestBytes,
         {{true, equals(kAttributes / 2 - 1000, '1')},
          {true, equals(kAttributes / 2 - 1000, '2')},
          {true, "3"}},
         3},
        {"an event that passes the attributes, and one after it",
         CQvStudyStore::kMaxManifestBytes,
         {{true, equals(kAttributes / 2, '1')}, {true, equals(kAttributes / 2, '2')}, {true, "3"}},
         1},
        {"a value replaced by each entry",
         CQvStudyStore::kMaxManifestBytes,
         {{false, equals(kAttributes * 2 / 5, '1')},
          {false, equals(kAttributes * 2 / 5, '2')},
          {false, equals(kAttributes * 2 / 5, '3')}},
         3},
        {"events that keep within the manifest's bytes together",
         kBytes,
         {{true, std::string(kBytes * 3 / 8, '1')}, {true, std::string(kBytes * 3 / 8, '2')}, {true, "3"}},
         3},
        {"an event that passes the manifest's bytes, and one after it",
         kBytes,
         {{true, std::string(kBytes * 5 / 8, '1')}, {true, std::string(kBytes * 5 / 8, '2')}, {true, "3"}},
         1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(Folder());
        // What the study holds after each commit, and where each entry starts.
        std::vector<std::string> after;
        std::vector<std::uintmax_t> starts;
        {
            auto store = MakeComObject<CQvStudyStore>(DefaultStudyFiles(), c.maxManifestBytes);
            ASSERT_EQ(store->Create(Folder()), S_OK);
            ComPtr<IQvStudyList> events;
            store->GetUserEvents(events.Put());
            after.push_back(Summary(store.Get()));
            for (const Entry& entry : c.entries)
            {
                starts.push_back(std::filesystem::file_size(Journal()));
                if (entry.event)
                    AddRecord(events.Get())->SetValue("Text", Variant(entry.text));
                else
                    store->SetValue("Trace", Variant(entry.text));
                ASSERT_EQ(store->Commit(), S_OK) << LastError(store.Get());
                after.push_back(Summary(store.Get()));
            }
        }
        const std::string journal = ReadWholeFile(Journal());
        const bool setAside = c.replayed < c.entries.size();
        {
            auto store = MakeComObject<CQvStudyStore>(DefaultStudyFiles(), c.maxManifestBytes);
            ASSERT_EQ(store->Open(Folder()), setAside ? S_FALSE : S_OK) << LastError(store.Get());
            EXPECT_EQ(Summary(store.Get()), after[c.replayed]);
            if (setAside)
            {
                const std::uintmax_t from = starts[c.replayed];
                const std::string error = LastError(store.Get());
                EXPECT_NE(error.find("the " + std::to_string(journal.size() - from) + " bytes from offset " +
                                     std::to_string(from) + " on are not replayed"),
                          std::string::npos)
                    << error.substr(0, 600);
                EXPECT_NE(error.find(Journal() + ".cut-" + std::to_string(from)), std::string::npos)
                    << error.substr(0, 600);
                ASSERT_TRUE(SUCCEEDED(store->Save())) << LastError(store.Get()).substr(0, 600);
                EXPECT_EQ(ReadWholeFile(Journal() + ".cut-" + std::to_string(from)), journal.substr(from))
                    << "what was not replayed is kept";
            }
            else
                ASSERT_EQ(store->Save(), S_OK) << LastError(store.Get()).substr(0, 600);
        }
        EXPECT_EQ(std::filesystem::file_size(Journal()), 0u);
        auto reopened = MakeComObject<CQvStudyStore>(DefaultStudyFiles(), c.maxManifestBytes);
        ASSERT_EQ(reopened->Open(Folder()), S_OK) << LastError(reopened.Get()).substr(0, 600);
        EXPECT_EQ(Summary(reopened.Get()), after[c.replayed]);
    }
}

// Neither a journal entry nor a manifest is written whose tree a reader would refuse: a value just beyond
// the parts or the attributes a stored text may make is refused by Commit and by Save, which change no
// file; one just within them is taken by both.
TEST_F(StudyJournalBoundTest, CommitAndSaveRefuseATreeBeyondThePartsOrAttributesAReaderTakes)
{
    struct Case
    {
        const char* what;
        Variant value;
        HRESULT taken;
    };
    const Case cases[] = {
        {"parts within", ByteArray(kParts / 3 - 1000), S_OK},
        {"parts beyond", ByteArray(kParts / 3 + 1), E_FAIL},
        {"attributes within", Variant(std::string(kAttributes - 1000, '=')), S_OK},
        {"attributes beyond", Variant(std::string(kAttributes + 1, '=')), E_FAIL},
    };
    const std::string manifest = Folder() + "/" + CQvStudyStore::kManifestName;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(Folder());
        auto store = MakeComObject<CQvStudyStore>();
        ASSERT_EQ(store->Create(Folder()), S_OK);
        const std::string saved = ReadWholeFile(manifest);
        ASSERT_EQ(store->SetValue("Trace", c.value), S_OK);

        EXPECT_EQ(store->Commit(), c.taken) << "Commit";
        if (FAILED(c.taken))
        {
            EXPECT_NE(LastError(store.Get()).find("more than a study has"), std::string::npos)
                << LastError(store.Get());
            EXPECT_EQ(std::filesystem::file_size(Journal()), 0u);
        }
        EXPECT_EQ(store->Save(), c.taken) << "Save";
        if (FAILED(c.taken))
        {
            EXPECT_NE(LastError(store.Get()).find("more than a study has"), std::string::npos)
                << LastError(store.Get());
            EXPECT_EQ(ReadWholeFile(manifest), saved);
        }
    }
}

// A study has at most CQvChannelList::kMaxChannels channels: the last is made, and none after it. The
// channels before are stand-ins for descriptions that cannot be read, which open no files.
TEST_F(StudyJournalBoundTest, NoChannelIsMadeBeyondTheLastAStudyMayHave)
{
    const std::string manifest = Folder() + "/" + CQvStudyStore::kManifestName;
    const std::pair<std::size_t, HRESULT> cases[] = {
        {CQvChannelList::kMaxChannels - 1, S_OK},
        {CQvChannelList::kMaxChannels, E_FAIL},
    };
    for (const auto& [held, made] : cases)
    {
        SCOPED_TRACE(held);
        std::filesystem::remove_all(Folder());
        {
            auto store = MakeComObject<CQvStudyStore>();
            ASSERT_EQ(store->Create(Folder()), S_OK);
        }
        std::string channels;
        for (std::size_t i = 0; i < held; ++i)
            channels += "<CHANNEL/>";
        const std::string text = ReadWholeFile(manifest);
        const std::string edited =
            std::regex_replace(text, std::regex("<CHANNELS ?/>"), "<CHANNELS>" + channels + "</CHANNELS>");
        ASSERT_NE(edited, text);
        ASSERT_TRUE(WriteFileAtomic(manifest, edited));
        auto store = MakeComObject<CQvStudyStore>();
        ASSERT_EQ(store->Open(Folder()), S_FALSE);
        ComPtr<IQvChannelList> list;
        store->GetChannels(list.Put());
        ComPtr<IQvStoredChannel> channel;
        EXPECT_EQ(list->CreateChannel(0, channel.Put()), made);
        std::int32_t count = 0;
        list->Count(&count);
        EXPECT_EQ(count, static_cast<std::int32_t>(CQvChannelList::kMaxChannels));
    }
}

// A note of what a reader skipped names it by its text, which may be as long as the text: it keeps its
// first 1,000 bytes, cut on a whole character.
TEST_F(StudyJournalBoundTest, ASkippedNoteKeepsItsFirstThousandBytes)
{
    struct Case
    {
        const char* what;
        std::string why;
        std::string noted;
    };
    // "é" is two bytes: after a one-byte start, the thousandth byte begins the 500th.
    std::string accents = "a";
    for (int i = 0; i < 600; ++i)
        accents += "\xC3\xA9";
    const Case cases[] = {
        {"a note of 1,000 bytes", std::string(1000, 'x'), std::string(1000, 'x')},
        {"a longer one", std::string(1000, 'x') + "yz", std::string(1000, 'x') + "..."},
        {"a character across the thousandth byte", accents, accents.substr(0, 999) + "..."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<std::string> skipped;
        NoteSkipped(&skipped, c.why);
        ASSERT_EQ(skipped.size(), 1u);
        EXPECT_EQ(skipped[0], c.noted);
    }
}

// A second writer is told who writes the study by the lock file's text, but never through a second name of
// another file put in its place: a hard link in the lock file's place shows nothing of that file.
TEST_F(StudyJournalBoundTest, TheWritersNameIsNotReadThroughAHardLinkedLockFile)
{
    auto writer = MakeComObject<CQvStudyStore>();
    ASSERT_EQ(writer->Create(Folder()), S_OK);
    const std::string lock = Folder() + "/" + StudyWriteLock::kFileName;
    const std::string secret = home.WriteFile("secret.txt", "SECRET-TEXT");
    std::filesystem::remove(lock);
    std::filesystem::create_hard_link(secret, lock);

    auto second = MakeComObject<CQvStudyStore>();
    ASSERT_EQ(second->Open(Folder()), S_OK);
    second->AddRecordedSeconds(1);
    EXPECT_EQ(second->Commit(), STG_E_LOCKVIOLATION);
    const std::string error = LastError(second.Get());
    EXPECT_EQ(error.find("SECRET"), std::string::npos) << error;
    EXPECT_NE(error.find("is being written by another program"), std::string::npos) << error;
}
