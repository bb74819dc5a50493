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
// A disk whose room runs out while a cut's copy is written: the copy's temporary file takes `room` bytes.
class CopyFillingFiles final : public NamedStudyFiles
{
public:
    int Append(int handle, const void* data, std::size_t size) override
    {
        if (NameOf(handle).find(".cut.tmp-") == std::string::npos)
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
TEST_F(StudyKeptCopyTest, ACopyWithoutRoomToGrowStaysAsItWasAndNothingIsCut)
{
    const std::string samples = CQvStoredChannel::SampleFileName(1);
    {
        auto store = MakeComObject<CQvStudyStore>();
        const ComPtr<IQvStoredChannel> channel = CreateWithChannel(store.Get(), Folder());
        ASSERT_TRUE(channel);
        ASSERT_EQ(WriteFloats(channel.Get(), {1, 2}), S_OK);
        ASSERT_EQ(store->Commit(), S_OK);
        ASSERT_EQ(store->Close(), S_OK);
    }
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
    for (const std::size_t room : {std::size_t{0}, copy.size() - 1, copy.size() + 10})
    {
        SCOPED_TRACE("room for " + std::to_string(room) + " bytes");
        files->room = room;
        EXPECT_EQ(WriteFloats(ChannelAt(store.Get(), 1).Get(), {4}), STG_E_MEDIUMFULL);
        EXPECT_EQ(Copies(), std::vector<std::string>{samples + ".cut"});
        EXPECT_EQ(ReadWholeFile(PathOf(samples + ".cut")), copy);
        EXPECT_EQ(ReadWholeFile(PathOf(samples)), torn) << "nothing was cut";
    }
    files->room = std::numeric_limits<std::size_t>::max();
    ASSERT_EQ(WriteFloats(ChannelAt(store.Get(), 1).Get(), {4}), S_OK) << LastError(store.Get());
    ASSERT_EQ(store->Close(), S_OK);
    EXPECT_EQ(KeptPieces(PathOf(samples + ".cut")),
              (std::vector<KeptPiece>{{whole, "ab"}, {whole + 4, "cde"}}));
    auto reader = MakeComObject<CQvStudyStore>();
    ASSERT_EQ(reader->Open(Folder()), S_OK) << LastError(reader.Get());
    EXPECT_EQ(ReadAll(ChannelAt(reader.Get(), 1).Get()), (std::vector<float>{1, 2, 3, 4}));
}
} // namespace study_kept_copy
