#include "components/studystore/QvStudyStore.h"
#include "tests/components/StoredStudy.h"
#include "tests/components/StudyStoreSupport.h"
#include "tests/testmain/TempHome.h"
#include "tests/testmain/ThreadedSuites.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

// What a creation the server makes for a caller that asks to be given its own creations back
// (kCreateOverUnrecordedStudy): a study that recorded nothing, left with the caller's files when its program
// died, is made anew; anything that holds more is kept. Named: the tests of this folder are built as one
// unit.
namespace study_creator_leftovers
{
class StudyCreatorLeftoversTest : public ::testing::Test
{
protected:
    std::string Folder() const { return home.Path() + "studies/P-1"; }

    // What a New Study leaves when its program dies before the study recorded anything: the study with its
    // patient and two channels saved, the first channel's initial value in its packets and samples no second
    // counted, and the program's own files beside it. `more` adds to the study before it is left.
    void LeaveStudyOfNothing(const std::function<void(CQvStudyStore&)>& more = {})
    {
        auto store = MakeComObject<CQvStudyStore>();
        ASSERT_EQ(store->Create(Folder()), S_OK);
        ComPtr<IQvPatient> patient;
        ASSERT_EQ(store->GetPatient(patient.Put()), S_OK);
        patient->SetValue(kPatientIdValue, Variant("P-1"));
        ComPtr<IQvChannelList> channels;
        ASSERT_EQ(store->GetChannels(channels.Put()), S_OK);
        ComPtr<IQvStoredChannel> first, second;
        ASSERT_EQ(channels->CreateChannel(0, first.Put()), S_OK);
        ASSERT_EQ(channels->CreateChannel(0, second.Put()), S_OK);
        ASSERT_EQ(store->Save(), S_OK);
        ASSERT_EQ(WriteFloats(first.Get(), {1.0f, 2.0f}), S_OK);
        SafeArray* pair = SafeArray::CreateVector(VT_R8, 0, 2);
        for (long i = 0; i < 2; ++i)
        {
            double value = 1.0;
            pair->PutElement({i}, &value);
        }
        ASSERT_EQ(first->WritePacket(Variant::Array(pair)), S_OK);
        if (more)
            more(*store);
        store->Close();
        for (const char* name : {"DataTick.log", "ZelCfg.xml"})
            std::ofstream(Folder() + "/" + name) << "the program's";
    }
    // The server's creation of the study of P-1, as the program asks for it.
    HRESULT CreateAgain(std::int32_t flags,
                        const char* creatorFiles = "DataTick.log|ZelCfg.xml|ZelCfg.xml.part")
    {
        auto settings = MakeComObject<CQvStudySettings>();
        Variant replaced;
        settings->SetValue("StudySettingsXMLString",
                           Variant("<PATIENT><ROOTPATH>" + Folder() + "</ROOTPATH><ID>P-1</ID></PATIENT>"),
                           &replaced);
        settings->SetValue(kCreatorFilesValue, Variant(std::string(creatorFiles)), &replaced);
        auto server = MakeComObject<CQvStudyServer>();
        again = MakeComObject<CQvStudyStore>();
        return server->CreateStudy(settings.Get(), again.Get(), flags);
    }
    std::vector<std::string> Names() const { return FilesNamed(Folder(), ""); }

    TempHome home;
    ComPtr<CQvStudyStore> again;
};

TOLVANE_THREADED_SUITE(StudyCreatorLeftoversTest);

// The caller's study of nothing is made anew: its channels' samples and packets and the caller's files go,
// and the new study holds none of the old one. Without the caller asking, the store keeps it as any study.
TEST_F(StudyCreatorLeftoversTest, AStudyThatRecordedNothingIsMadeAnewForItsCreator)
{
    LeaveStudyOfNothing();
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<std::string> left = Names();
    EXPECT_EQ(CreateAgain(0), STG_E_FILEALREADYEXISTS);
    EXPECT_EQ(Names(), left) << "nothing was touched";

    ASSERT_EQ(CreateAgain(kCreateOverUnrecordedStudy), S_OK) << LastError(again.Get());
    for (const std::string& gone : {std::string("DataTick.log"), std::string("ZelCfg.xml"),
                                    CQvStoredChannel::SampleFileName(1), CQvStoredChannel::PacketFileName(1)})
        EXPECT_FALSE(std::filesystem::exists(Folder() + "/" + gone)) << gone;
    ComPtr<IQvChannelList> channels;
    ASSERT_EQ(again->GetChannels(channels.Put()), S_OK);
    ComPtr<IQvStoredChannel> first;
    ASSERT_EQ(channels->CreateChannel(0, first.Put()), S_OK);
    ASSERT_EQ(again->Save(), S_OK);
    again->Close();
    auto reader = MakeComObject<CQvStudyStore>();
    ASSERT_EQ(reader->Open(Folder()), S_OK) << LastError(reader.Get());
    std::int64_t samples = -1;
    ChannelAt(reader.Get(), 1)->GetSampleCount(&samples);
    EXPECT_EQ(samples, 0);
    std::int32_t packets = -1;
    ChannelAt(reader.Get(), 1)->GetPacketCount(&packets);
    EXPECT_EQ(packets, 0);
}

// A study that holds anything recorded, or someone else's file beside it, or no channel (someone saved it
// for what else it holds), is never made anew, and nothing of it is touched.
TEST_F(StudyCreatorLeftoversTest, AStudyThatHoldsMoreIsKeptWhole)
{
    const auto event = [](CQvStudyStore& store)
    {
        ComPtr<IQvStudyList> events;
        store.GetUserEvents(events.Put());
        AddRecord(events.Get())->SetValue("Text", Variant("TECH IN ROOM"));
        store.Commit();
    };
    struct Case
    {
        const char* what;
        std::function<void()> leave;
    };
    const Case cases[] = {
        {"a second counted",
         [&]
         {
             LeaveStudyOfNothing(
                 [](CQvStudyStore& store)
                 {
                     store.AddRecordedSeconds(1);
                     store.Commit();
                 });
         }},
        {"a note", [&] { LeaveStudyOfNothing(event); }},
        {"a calibration second",
         [&]
         {
             LeaveStudyOfNothing(
                 [](CQvStudyStore& store)
                 {
                     store.AddCalibrationSeconds(1);
                     store.Save();
                 });
         }},
        {"another file",
         [&]
         {
             LeaveStudyOfNothing();
             std::ofstream(Folder() + "/notes.txt") << "mine";
         }},
        {"no channel",
         [&]
         {
             auto store = MakeComObject<CQvStudyStore>();
             ASSERT_EQ(store->Create(Folder()), S_OK);
             store->SetSectionValue("NOTES", "Tech", "restless");
             ASSERT_EQ(store->Save(), S_OK);
             store->Close();
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(Folder());
        c.leave();
        ASSERT_FALSE(HasFatalFailure());
        const std::vector<std::string> left = Names();
        std::vector<std::uintmax_t> sizes;
        for (const std::string& name : left)
            sizes.push_back(std::filesystem::file_size(Folder() + "/" + name));
        EXPECT_EQ(CreateAgain(kCreateOverUnrecordedStudy), STG_E_FILEALREADYEXISTS);
        again->Close();
        EXPECT_EQ(Names(), left);
        for (std::size_t i = 0; i < left.size(); ++i)
            EXPECT_EQ(std::filesystem::file_size(Folder() + "/" + left[i]), sizes[i]) << left[i];
    }
}
} // namespace study_creator_leftovers
