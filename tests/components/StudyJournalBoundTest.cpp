#include "components/studystore/QvStudyStore.h"
#include "platform/Files.h"
#include "tests/components/StoredStudy.h"
#include "tests/components/StudyStoreSupport.h"
#include "tests/testmain/TempHome.h"
#include "tests/testmain/ThreadedSuites.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// What a study holds, in brief: its user events and their bytes, its summary records of kind 1, and the
// size and last character of the value "Trace".
std::string Holds(IQvStudyStore* store)
{
    ComPtr<IQvStudyList> events, summaries;
    store->GetUserEvents(events.Put());
    store->GetSummaryRecords(1, summaries.Put());
    std::int32_t count = 0, records = 0;
    events->Count(&count);
    summaries->Count(&records);
    std::size_t bytes = 0;
    for (std::int32_t i = 1; i <= count; ++i)
    {
        ComPtr<IUnknown> item;
        events->Item(Variant(i), item.Put());
        Variant text;
        QueryAs<IQvStudyRecord>(item.Get())->GetValue("Text", &text);
        bytes += text.ToText().size();
    }
    Variant trace;
    store->GetValue("Trace", &trace);
    return std::to_string(count) + " events of " + std::to_string(bytes) + " bytes, " +
           std::to_string(records) + " summary records, trace " + Brief(trace.ToText());
}

// Rewrites each entry of a journal through `edit`, with the length line its new text needs: as an earlier
// writer, or damage that kept the entries whole, may have left them.
void EditEntries(const std::string& journal, const std::function<std::string(const std::string&)>& edit)
{
    const std::string entries = ReadWholeFile(journal);
    std::string edited;
    for (std::size_t at = 0; at < entries.size();)
    {
        const std::size_t line = entries.find('\n', at);
        ASSERT_NE(line, std::string::npos);
        const std::size_t length = std::stoul(entries.substr(at, line - at));
        const std::string text = edit(entries.substr(line + 1, length));
        edited += std::to_string(text.size()) + "\n" + text + "\n";
        at = line + 1 + length + 1;
    }
    ASSERT_TRUE(WriteFileAtomic(journal, edited));
}

// The parts of the tree a text makes, as the store counts them from above: a node per "<", and per text
// after a ">".
std::size_t Parts(std::string_view text)
{
    std::size_t parts = 0;
    for (std::size_t i = 0; i < text.size(); ++i)
        parts += text[i] == '<' || (text[i] == '>' && i + 1 < text.size() && text[i + 1] != '<');
    return parts;
}

class StudyJournalBoundTest : public ::testing::Test
{
protected:
    std::string Folder() const { return home.Path() + "studies/night"; }
    std::string Journal() const { return Folder() + "/" + CQvStudyStore::kJournalName; }

    TempHome home;
};
} // namespace

// A study that opens can be saved: a Commit confirms no entry that an open would not replay (it saves the
// manifest in its place, or refuses a change that the manifest cannot hold either), and an open counts an
// entry by what the study stores of it, not by its text: a character XML cannot hold is stored as three
// bytes, a character the writer escapes as its reference, and an item that cannot be read as an empty one.
// What opens saves, and opens again the same.
TEST_F(StudyJournalBoundTest, WhatOpensIsWhatTheManifestCanHold)
{
    constexpr std::size_t kBytes = 64 << 10;
    const auto study = [&](std::size_t maxManifestBytes)
    {
        auto store = MakeComObject<CQvStudyStore>(DefaultStudyFiles(), maxManifestBytes);
        EXPECT_EQ(store->Create(Folder()), S_OK);
        return store;
    };
    const auto addEvent = [](CQvStudyStore* store, const std::string& text)
    {
        ComPtr<IQvStudyList> events;
        store->GetUserEvents(events.Put());
        AddRecord(events.Get())->SetValue("Text", Variant(text));
    };
    // Three events committed, whose texts are then written as `text` has them instead, as an earlier writer
    // or an editor may have left them.
    const auto eventEntries = [&](const std::function<std::string(const std::string& run)>& text)
    {
        auto store = study(CQvStudyStore::kMaxManifestBytes);
        for (int i = 0; i < 3; ++i)
        {
            addEvent(store.Get(), std::string(kBytes / 8, 'Q'));
            ASSERT_EQ(store->Commit(), S_OK);
        }
        EditEntries(Journal(),
                    [&](const std::string& entry)
                    {
                        const std::size_t run = entry.find('Q');
                        const std::size_t end = entry.find('<', run);
                        return entry.substr(0, run) + text(entry.substr(run, end - run)) + entry.substr(end);
                    });
    };
    struct Case
    {
        const char* what;
        std::function<void()> write;
        HRESULT opens;
        std::string holds;
    };
    const Case cases[] = {
        {"a commit of an event that the manifest cannot hold with those before",
         [&]
         {
             auto store = study(kBytes);
             addEvent(store.Get(), std::string(kBytes * 3 / 8, '1'));
             ASSERT_EQ(store->Save(), S_OK);
             addEvent(store.Get(), std::string(kBytes * 3 / 8, '2'));
             ASSERT_EQ(store->Commit(), S_OK);
             const std::string journal = ReadWholeFile(Journal());
             addEvent(store.Get(), std::string(kBytes * 3 / 8, '3'));
             EXPECT_EQ(store->Commit(), E_FAIL);
             EXPECT_NE(LastError(store.Get()).find("is not stored"), std::string::npos)
                 << LastError(store.Get()).substr(0, 600);
             EXPECT_EQ(ReadWholeFile(Journal()), journal);
         },
         S_OK, "2 events of " + std::to_string(kBytes * 3 / 4) + " bytes, 0 summary records, trace 0"},
        {"a commit of a value whose entry the journal cannot take beside the manifest",
         [&]
         {
             auto store = study(kBytes);
             store->SetValue("Trace", Variant(std::string(kBytes * 5 / 8, 'a')));
             ASSERT_EQ(store->Save(), S_OK);
             store->SetValue("Trace", Variant(std::string(kBytes * 5 / 8, 'b')));
             EXPECT_EQ(store->Commit(), S_OK) << LastError(store.Get()).substr(0, 600);
         },
         S_OK, "0 events of 0 bytes, 0 summary records, trace " + std::to_string(kBytes * 5 / 8) + ":b"},
        {"entries of control characters, each stored as three bytes",
         [&] { eventEntries([](const std::string& run) { return std::string(run.size(), '\x01'); }); },
         S_FALSE, "2 events of " + std::to_string(kBytes * 3 / 4) + " bytes, 0 summary records, trace 0"},
        {"entries of a CDATA section of ampersands, each written as a reference",
         [&] {
             eventEntries([](const std::string& run)
                          { return "<![CDATA[" + std::string(run.size(), '&') + "]]>"; });
         },
         S_FALSE, "1 events of " + std::to_string(kBytes / 8) + " bytes, 0 summary records, trace 0"},
        {"entries of carriage returns, each written as a five-byte reference: two of them are more than "
         "the manifest holds, though four bytes each would not be",
         [&]
         {
             eventEntries(
                 [](const std::string&)
                 {
                     std::string returns;
                     for (int i = 0; i < 7000; ++i)
                         returns += "&#13;";
                     return returns;
                 });
         },
         S_FALSE, "1 events of 7000 bytes, 0 summary records, trace 0"},
        {"entries of greater-than signs, each written as a reference",
         [&] { eventEntries([](const std::string& run) { return std::string(run.size(), '>'); }); }, S_FALSE,
         "1 events of " + std::to_string(kBytes / 8) + " bytes, 0 summary records, trace 0"},
        {"an entry of summary records that cannot be read, each replayed as an empty one",
         [&]
         {
             auto store = study(CQvStudyStore::kMaxManifestBytes);
             ComPtr<IQvStudyList> records;
             store->GetSummaryRecords(1, records.Put());
             for (int i = 0; i < 1500; ++i)
             {
                 ComPtr<IUnknown> record;
                 records->CreateItem(record.Put());
                 records->Add(record.Get());
             }
             ASSERT_EQ(store->Commit(), S_OK);
             EditEntries(Journal(),
                         [](const std::string& text) {
                             return std::regex_replace(text, std::regex("<ITEM at=\"([0-9]+)\">[^<]*</ITEM>"),
                                                       "<ITEM at=\"$1\"/>");
                         });
         },
         S_FALSE, "0 events of 0 bytes, 0 summary records, trace 0"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(Folder());
        c.write();
        {
            auto store = MakeComObject<CQvStudyStore>(DefaultStudyFiles(), kBytes);
            EXPECT_EQ(store->Open(Folder()), c.opens) << LastError(store.Get()).substr(0, 600);
            EXPECT_EQ(Holds(store.Get()), c.holds);
            EXPECT_TRUE(SUCCEEDED(store->Save())) << LastError(store.Get()).substr(0, 600);
        }
        auto reopened = MakeComObject<CQvStudyStore>(DefaultStudyFiles(), kBytes);
        EXPECT_EQ(reopened->Open(Folder()), S_OK) << LastError(reopened.Get()).substr(0, 600);
        EXPECT_EQ(Holds(reopened.Get()), c.holds);
    }
}

// A manifest that the study, as it writes what it read, would make larger than a manifest may be (a text
// escaped, an item that cannot be read left empty) cannot be saved as it is: the open says so.
TEST_F(StudyJournalBoundTest, AnOpenSaysWhenTheStudyAsReadIsMoreThanAManifestMayHold)
{
    constexpr std::size_t kBytes = 64 << 10;
    std::string unreadable;
    for (std::size_t i = 0; i < kBytes / 32; ++i)
        unreadable += "<ITEM/>";
    const std::pair<std::string, std::string> cases[] = {
        {">MARK<", "><![CDATA[" + std::string(kBytes / 4, '&') + "]]><"},
        {"<ITEM>[^<]*</ITEM>", unreadable},
    };
    const std::string manifest = Folder() + "/" + CQvStudyStore::kManifestName;
    for (const auto& [from, to] : cases)
    {
        SCOPED_TRACE(from);
        std::filesystem::remove_all(Folder());
        {
            auto store = MakeComObject<CQvStudyStore>();
            store->SetValue("Trace", Variant("MARK"));
            ComPtr<IQvStudyList> records;
            store->GetSummaryRecords(1, records.Put());
            ComPtr<IUnknown> record;
            records->CreateItem(record.Put());
            records->Add(record.Get());
            ASSERT_EQ(store->Create(Folder()), S_OK);
        }
        const std::string text = ReadWholeFile(manifest);
        const std::string edited = std::regex_replace(text, std::regex(from), to);
        ASSERT_NE(edited, text);
        ASSERT_LT(edited.size(), kBytes);
        ASSERT_TRUE(WriteFileAtomic(manifest, edited));
        auto store = MakeComObject<CQvStudyStore>(DefaultStudyFiles(), kBytes);
        EXPECT_EQ(store->Open(Folder()), S_FALSE);
        const std::string error = LastError(store.Get());
        EXPECT_NE(error.find("more than its manifest may hold; it cannot be saved"), std::string::npos)
            << error.substr(0, 600);
        EXPECT_EQ(store->Save(), E_FAIL);
    }
}

// The parts bound is exact: an entry with which the study takes as many parts as a manifest may hold is
// replayed, one that takes one more is set aside.
TEST_F(StudyJournalBoundTest, AnEntryIsReplayedUpToThePartsBoundAndNotOnePartBeyond)
{
    const std::string manifest = Folder() + "/" + CQvStudyStore::kManifestName;
    for (const std::size_t beyond : {0u, 1u})
    {
        SCOPED_TRACE(beyond);
        std::filesystem::remove_all(Folder());
        std::size_t elements = 0;
        {
            auto store = MakeComObject<CQvStudyStore>();
            ASSERT_EQ(store->Create(Folder()), S_OK);
            const std::size_t saved = Parts(ReadWholeFile(manifest));
            // Each element of a byte array takes three parts; a comment, which a reader skips, takes one.
            elements = (kParts - saved) / 3 - 100;
            ASSERT_EQ(store->SetValue("Trace", ByteArray(elements)), S_OK);
            ASSERT_EQ(store->Commit(), S_OK) << LastError(store.Get());
            EditEntries(Journal(),
                        [&](std::string text)
                        {
                            const std::size_t missing = kParts + beyond - saved - Parts(text);
                            std::string more;
                            for (std::size_t i = 0; i < missing / 3; ++i)
                                more += "<E>0</E>";
                            for (std::size_t i = 0; i < missing % 3; ++i)
                                more += "<!---->";
                            text.insert(text.find("<E>"), more);
                            elements += missing / 3;
                            EXPECT_EQ(saved + Parts(text), kParts + beyond);
                            return text;
                        });
        }
        auto store = MakeComObject<CQvStudyStore>();
        ASSERT_EQ(store->Open(Folder()), beyond ? S_FALSE : S_OK) << LastError(store.Get()).substr(0, 600);
        Variant trace;
        store->GetValue("Trace", &trace);
        EXPECT_EQ(trace.IsEmpty() ? 0u : trace.ArrayValue()->ElementCount(), beyond ? 0u : elements);
        if (beyond)
        {
            EXPECT_NE(LastError(store.Get()).find("on are not replayed"), std::string::npos)
                << LastError(store.Get()).substr(0, 600);
        }
    }
}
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
    // The journal of a study that held `events` empty events when `entry` was committed.
    const std::string earlier = Folder() + "-earlier";
    const auto earlierEntry = [&](std::int32_t events, const Entry& entry)
    {
        std::filesystem::remove_all(earlier);
        auto store = MakeComObject<CQvStudyStore>();
        ComPtr<IQvStudyList> list;
        store->GetUserEvents(list.Put());
        for (std::int32_t i = 0; i < events; ++i)
            AddRecord(list.Get());
        EXPECT_EQ(store->Create(earlier), S_OK);
        if (entry.event)
            AddRecord(list.Get())->SetValue("Text", Variant(entry.text));
        else
            store->SetValue("Trace", Variant(entry.text));
        EXPECT_EQ(store->Commit(), S_OK) << LastError(store.Get());
        return ReadWholeFile(earlier + "/" + CQvStudyStore::kJournalName);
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
        // What the study holds after each entry, and where each entry starts. A Commit writes no entry with
        // which an open would find the study beyond a manifest's bounds: each entry is as a writer that
        // bounded each entry on its own left it, made by a study that held as many (empty) events before it.
        std::vector<std::string> after;
        std::vector<std::uintmax_t> starts;
        std::string journal;
        {
            auto store = MakeComObject<CQvStudyStore>(DefaultStudyFiles(), c.maxManifestBytes);
            ASSERT_EQ(store->Create(Folder()), S_OK);
            ComPtr<IQvStudyList> events;
            store->GetUserEvents(events.Put());
            after.push_back(Summary(store.Get()));
            for (const Entry& entry : c.entries)
            {
                starts.push_back(journal.size());
                std::int32_t before = 0;
                events->Count(&before);
                journal += earlierEntry(before, entry);
                if (entry.event)
                    AddRecord(events.Get())->SetValue("Text", Variant(entry.text));
                else
                    store->SetValue("Trace", Variant(entry.text));
                after.push_back(Summary(store.Get()));
            }
        }
        ASSERT_TRUE(WriteFileAtomic(Journal(), journal));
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
                EXPECT_NE(
                    error.find("\"" + Journal() + ".cut\" as the bytes from offset " + std::to_string(from)),
                    std::string::npos)
                    << error.substr(0, 600);
                ASSERT_TRUE(SUCCEEDED(store->Save())) << LastError(store.Get()).substr(0, 600);
                EXPECT_EQ(KeptPieces(Journal() + ".cut"),
                          (std::vector<KeptPiece>{{static_cast<std::int64_t>(from), journal.substr(from)}}))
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
