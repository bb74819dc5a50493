#include "components/studystore/QvStudyStore.h"
#include "tests/components/StoredStudy.h"
#include "tests/components/StudyStoreSupport.h"
#include "tests/testmain/TempHome.h"
#include "tests/testmain/ThreadedSuites.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <string>
#include <vector>

// What recoveries cut of a study's files is kept beside them in one copy per file, however many there were.
// Named: the tests of this folder are built as one unit.
namespace study_kept_copy
{
// A disk whose room runs out while a cut's copy is written: the copy (or its temporary file) takes `room`
// more bytes.
class CopyFillingFiles final : public NamedStudyFiles
{
public:
    int Append(int handle, const void* data, std::size_t size) override
    {
        if (NameOf(handle).find(".cut") == std::string::npos)
            return StudyFiles::Append(handle, data, size);
        if (size > room)
        {
            StudyFiles::Append(handle, data, room);
            room = 0;
            return ENOSPC;
        }
        room -= size;
        return StudyFiles::Append(handle, data, size);
    }

    std::size_t room = std::numeric_limits<std::size_t>::max();
};

// A disk that notes, in order, the syncs, renames and cuts of the study's files.
class OrderNotingFiles final : public NamedStudyFiles
{
public:
    int Sync(int handle) override
    {
        Note("sync " + NameOf(handle));
        return StudyFiles::Sync(handle);
    }
    int SyncFolder(const StudyFolder& folder) override
    {
        Note("sync the folder");
        return StudyFiles::SyncFolder(folder);
    }
    int Rename(const StudyFolder& folder, const std::string& from, const std::string& to) override
    {
        Note("name " + to);
        return StudyFiles::Rename(folder, from, to);
    }
    int Truncate(int handle, std::int64_t size) override
    {
        Note("cut " + NameOf(handle));
        return StudyFiles::Truncate(handle, size);
    }
    // Where `event` was first noted (its start is enough), or the number of events when it was not.
    std::size_t Find(const std::string& event) const
    {
        std::lock_guard lock(m_lock);
        return static_cast<std::size_t>(std::find_if(m_events.begin(), m_events.end(),
                                                     [&](const std::string& e)
                                                     { return e.starts_with(event); }) -
                                        m_events.begin());
    }
    std::size_t Count() const
    {
        std::lock_guard lock(m_lock);
        return m_events.size();
    }
    // The last event before `before` that starts with `event`, or the number of events when there is none.
    std::size_t FindBefore(const std::string& event, std::size_t before) const
    {
        std::lock_guard lock(m_lock);
        for (std::size_t at = std::min(before, m_events.size()); at-- > 0;)
            if (m_events[at].starts_with(event))
                return at;
        return m_events.size();
    }

private:
    void Note(std::string event)
    {
        std::lock_guard lock(m_lock);
        m_events.push_back(std::move(event));
    }

    mutable std::mutex m_lock;
    std::vector<std::string> m_events;
};

class StudyKeptCopyTest : public ::testing::Test
{
protected:
    std::string Folder() const { return home.Path() + "studies/night"; }
    std::string PathOf(const std::string& name) const { return Folder() + "/" + name; }
    // Appends `bytes` to the study's file `name`, as a writer killed in the middle of a write leaves them.
    std::string LeaveTorn(const std::string& name, const std::string& bytes) const
    {
        const std::string path = PathOf(name);
        const std::string before = ReadWholeFile(path);
        std::ofstream(path, std::ios::binary | std::ios::app) << bytes;
        return before;
    }
    // A study of one channel holding two samples, committed and closed.
    void RecordTwoSamples() const
    {
        auto store = MakeComObject<CQvStudyStore>();
        const ComPtr<IQvStoredChannel> channel = CreateWithChannel(store.Get(), Folder());
        ASSERT_TRUE(channel);
        ASSERT_EQ(WriteFloats(channel.Get(), {1, 2}), S_OK);
        ASSERT_EQ(store->Commit(), S_OK);
        ASSERT_EQ(store->Close(), S_OK);
    }
    // The names of the study's files that keep what was cut of another.
    std::vector<std::string> Copies() const
    {
        std::vector<std::string> copies;
        for (const std::string& name : FilesNamed(Folder(), ""))
            if (name.find(".cut") != std::string::npos)
                copies.push_back(name);
        return copies;
    }

    TempHome home;
};

TOLVANE_THREADED_SUITE(StudyKeptCopyTest);

// A writer killed midway, again and again: each writer after it cuts the part of a sample and the journal
// entry cut short, and keeps them. The folder holds one copy per file whatever the number of recoveries, with
// every piece in the order cut, each named by its offset; copies that earlier versions named by their offset
// stay as they are, and no more of them are made. Every sample handed over whole reads back.
TEST_F(StudyKeptCopyTest, EveryRecoveryAddsToTheFilesOneCopy)
{
    const std::string samples = CQvStoredChannel::SampleFileName(1);
    const std::string journal = CQvStudyStore::kJournalName;
    // The last entry the journal took.
    std::string lastEntry;
    const auto commit = [&](CQvStudyStore* store)
    {
        const std::size_t entryAt = std::filesystem::file_size(PathOf(journal));
        ASSERT_EQ(store->Commit(), S_OK) << LastError(store);
        lastEntry = ReadWholeFile(PathOf(journal)).substr(entryAt);
    };
    {
        auto store = MakeComObject<CQvStudyStore>();
        const ComPtr<IQvStoredChannel> channel = CreateWithChannel(store.Get(), Folder());
        ASSERT_TRUE(channel);
        ASSERT_EQ(WriteFloats(channel.Get(), {100}), S_OK);
        ASSERT_NO_FATAL_FAILURE(commit(store.Get()));
        ASSERT_EQ(store->Close(), S_OK);
    }
    const std::map<std::string, std::string> older = {{samples + ".cut-4", "kept by an older writer"},
                                                      {journal + ".cut-0", "kept by an older writer too"}};
    for (const auto& [name, text] : older)
        home.WriteFile("studies/night/" + name, text);

    constexpr int kRecoveries = 12;
    std::vector<KeptPiece> sampleCuts, journalCuts;
    std::vector<float> written{100};
    for (int i = 0; i < kRecoveries; ++i)
    {
        SCOPED_TRACE("recovery " + std::to_string(i + 1));
        const std::string partOfASample(static_cast<std::size_t>(1 + i % 3), static_cast<char>('a' + i));
        sampleCuts.push_back(
            {static_cast<std::int64_t>(LeaveTorn(samples, partOfASample).size()), partOfASample});
        // The next entry, written in part.
        const std::string entryCutShort = lastEntry.substr(0, lastEntry.size() / 2 + i);
        journalCuts.push_back(
            {static_cast<std::int64_t>(LeaveTorn(journal, entryCutShort).size()), entryCutShort});

        auto store = MakeComObject<CQvStudyStore>();
        ASSERT_TRUE(SUCCEEDED(store->Open(Folder()))) << LastError(store.Get());
        written.push_back(static_cast<float>(i));
        ASSERT_EQ(WriteFloats(ChannelAt(store.Get(), 1).Get(), {written.back()}), S_OK)
            << LastError(store.Get());
        store->SetValue("Recovery", Variant(std::int32_t{i}));
        ASSERT_NO_FATAL_FAILURE(commit(store.Get()));
        ASSERT_EQ(store->Close(), S_OK);
    }

    EXPECT_EQ(Copies(), (std::vector<std::string>{samples + ".cut", samples + ".cut-4", journal + ".cut",
                                                  journal + ".cut-0"}));
    EXPECT_EQ(KeptPieces(PathOf(samples + ".cut")), sampleCuts);
    EXPECT_EQ(KeptPieces(PathOf(journal + ".cut")), journalCuts);
    for (const auto& [name, text] : older)
        EXPECT_EQ(ReadWholeFile(PathOf(name)), text);
    auto reader = MakeComObject<CQvStudyStore>();
    ASSERT_EQ(reader->Open(Folder()), S_OK) << LastError(reader.Get());
    EXPECT_EQ(ReadAll(ChannelAt(reader.Get(), 1).Get()), written);
}

// A copy that has no room to grow stays as it was, and so does what it would keep: the cut does not go
// ahead, the write that needs it is refused as a full disk, and no part of the piece is left under any name.
// With room again, the next write cuts, and the copy holds the earlier piece and the new one.
// What a cut takes is on the disk before the cut is made: the copy's first piece is synced in its temporary
// file, given the copy's name and the name synced with the folder, a later piece synced at the copy's end,
// each before its file is cut.
TEST_F(StudyKeptCopyTest, APieceIsOnTheDiskBeforeTheCutItKeeps)
{
    const std::string samples = CQvStoredChannel::SampleFileName(1);
    const std::string copy = samples + ".cut";
    ASSERT_NO_FATAL_FAILURE(RecordTwoSamples());
    for (const bool first : {true, false})
    {
        SCOPED_TRACE(first ? "the copy's first piece" : "a later piece");
        LeaveTorn(samples, "abc");
        auto files = std::make_shared<OrderNotingFiles>();
        auto store = MakeComObject<CQvStudyStore>(files);
        ASSERT_EQ(store->Open(Folder()), S_OK) << LastError(store.Get());
        ASSERT_EQ(WriteFloats(ChannelAt(store.Get(), 1).Get(), {3}), S_OK) << LastError(store.Get());
        ASSERT_EQ(store->Close(), S_OK);
        const std::size_t cut = files->Find("cut " + samples);
        ASSERT_LT(cut, files->Count()) << "the torn write was cut";
        const std::size_t synced = files->FindBefore("sync " + copy, cut);
        EXPECT_LT(synced, cut);
        if (first)
        {
            const std::size_t named = files->FindBefore("name " + copy, cut);
            EXPECT_LT(synced, named);
            EXPECT_LT(named, files->FindBefore("sync the folder", cut));
        }
    }
    EXPECT_EQ(KeptPieces(PathOf(copy)).size(), 2u);
}

TEST_F(StudyKeptCopyTest, ACopyWithoutRoomToGrowStaysAsItWasAndNothingIsCut)
{
    const std::string samples = CQvStoredChannel::SampleFileName(1);
    ASSERT_NO_FATAL_FAILURE(RecordTwoSamples());
    const std::int64_t whole = static_cast<std::int64_t>(ReadWholeFile(PathOf(samples)).size());
    LeaveTorn(samples, "ab");
    {
        auto store = MakeComObject<CQvStudyStore>();
        ASSERT_EQ(store->Open(Folder()), S_OK) << LastError(store.Get());
        ASSERT_EQ(WriteFloats(ChannelAt(store.Get(), 1).Get(), {3}), S_OK) << LastError(store.Get());
        ASSERT_EQ(store->Close(), S_OK);
    }
    const std::string copy = ReadWholeFile(PathOf(samples + ".cut"));
    ASSERT_EQ(KeptPieces(PathOf(samples + ".cut")), (std::vector<KeptPiece>{{whole, "ab"}}));

    LeaveTorn(samples, "cde");
    const std::string torn = ReadWholeFile(PathOf(samples));
    auto files = std::make_shared<CopyFillingFiles>();
    auto store = MakeComObject<CQvStudyStore>(files);
    ASSERT_EQ(store->Open(Folder()), S_OK) << LastError(store.Get());
    // The piece is added at the copy's end: it needs room for itself only.
    const std::size_t piece = ("Cut from byte " + std::to_string(whole + 4) + ", 3 bytes:\ncde\n").size();
    for (const std::size_t room : {std::size_t{0}, std::size_t{10}, piece - 1})
    {
        SCOPED_TRACE("room for " + std::to_string(room) + " bytes");
        files->room = room;
        EXPECT_EQ(WriteFloats(ChannelAt(store.Get(), 1).Get(), {4}), STG_E_MEDIUMFULL);
        EXPECT_EQ(Copies(), std::vector<std::string>{samples + ".cut"});
        EXPECT_EQ(ReadWholeFile(PathOf(samples + ".cut")), copy);
        EXPECT_EQ(ReadWholeFile(PathOf(samples)), torn) << "nothing was cut";
    }
    files->room = piece;
    ASSERT_EQ(WriteFloats(ChannelAt(store.Get(), 1).Get(), {4}), S_OK) << LastError(store.Get());
    ASSERT_EQ(store->Close(), S_OK);
    EXPECT_EQ(KeptPieces(PathOf(samples + ".cut")),
              (std::vector<KeptPiece>{{whole, "ab"}, {whole + 4, "cde"}}));
    auto reader = MakeComObject<CQvStudyStore>();
    ASSERT_EQ(reader->Open(Folder()), S_OK) << LastError(reader.Get());
    EXPECT_EQ(ReadAll(ChannelAt(reader.Get(), 1).Get()), (std::vector<float>{1, 2, 3, 4}));
}
// What a copy ends with besides whole pieces: a piece whose adding was cut short (a writer killed in the
// middle of it, whose cut therefore never went ahead) is dropped by the next piece; a file of other bytes
// under the copy's name is nobody's copy and stays as it is, the pieces going to the next name.
TEST_F(StudyKeptCopyTest, APieceCutShortIsDroppedByTheNextAndAFileOfOtherBytesIsLeftAlone)
{
    const std::string samples = CQvStoredChannel::SampleFileName(1);
    const std::string firstPiece = "Cut from byte 4, 2 bytes:\nxy\n";
    struct Case
    {
        const char* what;
        std::string copy;
        std::string copyAfter; // empty: the pieces kept after the test's cut are read from it
        const char* copyName;
    };
    const Case cases[] = {
        {"a header cut short", firstPiece + "Cut fr", "", ".cut"},
        {"a header without its length", firstPiece + "Cut from byte 8, ", "", ".cut"},
        {"bytes cut short", firstPiece + "Cut from byte 8, 5 bytes:\nab", "", ".cut"},
        {"a piece without its line feed", firstPiece + "Cut from byte 8, 2 bytes:\nab", "", ".cut"},
        // The disk kept the copy's size before the last piece's bytes: zeros in their place.
        {"a last piece that reached the disk as zeros", firstPiece + std::string(29, '\0'), "", ".cut"},
        {"a header whose end reached the disk as zeros", firstPiece + "Cut from b" + std::string(19, '\0'),
         "", ".cut"},
        {"a piece whose end reached the disk as zeros",
         firstPiece + "Cut from byte 8, 2 bytes:\na" + std::string(2, '\0'), "", ".cut"},
        {"a person's notes", "notes by a person\n", "notes by a person\n", ".cut.2"},
        {"a person's notes followed by zeros", "notes by a person" + std::string(3, '\0'),
         "notes by a person" + std::string(3, '\0'), ".cut.2"},
        {"a piece followed by other bytes", firstPiece + "and a note", firstPiece + "and a note", ".cut.2"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(Folder());
        ASSERT_NO_FATAL_FAILURE(RecordTwoSamples());
        home.WriteFile("studies/night/" + samples + ".cut", c.copy);
        const std::int64_t whole = static_cast<std::int64_t>(LeaveTorn(samples, "abc").size());
        auto store = MakeComObject<CQvStudyStore>();
        ASSERT_EQ(store->Open(Folder()), S_OK) << LastError(store.Get());
        ASSERT_EQ(WriteFloats(ChannelAt(store.Get(), 1).Get(), {3}), S_OK) << LastError(store.Get());
        ASSERT_EQ(store->Close(), S_OK);
        const KeptPiece cut{whole, "abc"};
        if (c.copyAfter.empty())
            EXPECT_EQ(KeptPieces(PathOf(samples + ".cut")), (std::vector<KeptPiece>{{4, "xy"}, cut}));
        else
        {
            EXPECT_EQ(ReadWholeFile(PathOf(samples + ".cut")), c.copyAfter);
            EXPECT_EQ(KeptPieces(PathOf(samples + c.copyName)), std::vector<KeptPiece>{cut});
        }
        auto reader = MakeComObject<CQvStudyStore>();
        ASSERT_EQ(reader->Open(Folder()), S_OK) << LastError(reader.Get());
        EXPECT_EQ(ReadAll(ChannelAt(reader.Get(), 1).Get()), (std::vector<float>{1, 2, 3}));
    }
}
} // namespace study_kept_copy
