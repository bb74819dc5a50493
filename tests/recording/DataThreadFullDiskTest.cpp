#include "tests/recording/DataThreadFixture.h"

#include "components/interfaces/Montage.h"
#include "components/montage/MontageClasses.h"
#include "components/studystore/QvStudyStore.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "tests/components/FullDiskFiles.h"
#include "tests/components/StoredStudy.h"
#include "tests/testmain/TempHome.h"
#include "tests/testmain/ThreadedSuites.h"

#include <gtest/gtest.h>

// Close Study on the data thread while the study's disk is full, as the program runs it.
namespace data_thread_full_disk
{
constexpr std::int32_t kBps = 10;

class DataThreadFullDiskTest : public DataThreadTest
{
protected:
    DataThreadFullDiskTest()
    {
        // The study the data thread makes writes through `files`.
        registry.Register({CLSID_QvStudyStore,
                           kStudyStoreProgId,
                           {},
                           "Sleep study",
                           {},
                           [files = files](const IID& iid, void** object)
                           { return MakeComObject<CQvStudyStore>(files)->QueryInterface(iid, object); }});
        registry.Register(
            {CLSID_QvStudyServer, kStudyServerProgId, {}, "Study server", {}, FactoryOf<CQvStudyServer>()});
        registry.Register({CLSID_QvStudySettings,
                           kStudySettingsProgId,
                           {},
                           "Study settings",
                           {},
                           FactoryOf<CQvStudySettings>()});
        RegisterMontageClasses(&registry);
        ComPtr<IQvMontage> montage;
        registry.CreateInstance(kMontageProgId, &montage);
        montage->Save(layout);
    }
    ~DataThreadFullDiskTest() override { StopThread(); }

    // Connected at kBps, a study made with its settings applied as the document does, recording.
    void StartRecording()
    {
        const std::string configPath = JoinPath(home.Path(), "config.xml");
        ASSERT_TRUE(WriteFileAtomic(
            configPath, "<?xml version=\"1.0\"?><TOLVANE><DEVICE><ID>" + std::string(kSimulatedPsgProgId) +
                            "</ID>" + DefaultChannelsXml(PsgDeviceModel()) + "</DEVICE></TOLVANE>"));
        StartThread();
        ConnectAndLoad(configPath, kBps);
        thread->NewStudy(configPath, "<PATIENT><ROOTPATH>" + folder + "</ROOTPATH></PATIENT>", layout);
        Settle();
        ASSERT_TRUE(ApplyStudySettingsAsTheDocumentDoes());
        thread->CreateStudyFilesRequest();
        Settle();
        ASSERT_EQ(window.notices.back().code, DTN_STUDY_FILES_CREATED);
        ASSERT_EQ(window.notices.back().value, 1);
        thread->StartRecording();
        Settle();
    }
    void Blocks(int count)
    {
        for (int i = 0; i < count; ++i)
        {
            clock->Advance(1000 / kBps);
            Pump();
            while (thread->GetNextFrame())
            {
            }
        }
    }
    // The last DTN_WRITE_STATUS's report.
    const SWriteReport* LastWriteReport() const
    {
        for (auto notice = window.notices.rbegin(); notice != window.notices.rend(); ++notice)
            if (notice->code == DTN_WRITE_STATUS)
                return dynamic_cast<const SWriteReport*>(notice->record.get());
        return nullptr;
    }

    std::shared_ptr<FullDiskFiles> files = std::make_shared<FullDiskFiles>();
    TempHome home;
    std::string layout = home.Path() + "night.pol.xml";
    std::string folder = home.Path() + "studies/night";
};

TOLVANE_THREADED_SUITE(DataThreadFullDiskTest);

// The disk fills in a hand-over that only the first channel got, and Close Study comes while it is still
// full: every channel of the study reads back at the study's seconds, and the status report says what is
// kept.
TEST_F(DataThreadFullDiskTest, CloseStudyOnAFullDiskKeepsEveryChannelAtTheStudysLength)
{
    StartRecording();
    Blocks(11 * kBps);
    // Room for the first channel's next hand-over only.
    ComPtr<IQvStudyStore> recording;
    ASSERT_EQ(thread->GetStudyObject(&recording), S_OK);
    std::int32_t rate = 0;
    ChannelAt(recording.Get(), 1)->GetSampleRate(&rate);
    files->room = static_cast<std::size_t>(5 * rate) * sizeof(float);
    Blocks(5 * kBps);
    ASSERT_TRUE(files->full);
    ASSERT_EQ(LastWriteReport() ? LastWriteReport()->m_status : -1, CStudy::kDiskFull);
    std::int64_t first = 0;
    ChannelAt(recording.Get(), 1)->GetSampleCount(&first);
    ASSERT_EQ(first, 15 * rate) << "the first channel got the third hand-over";
    recording.Reset();

    thread->CloseStudyRequest(false);
    Settle();
    const SWriteReport* closing = LastWriteReport();
    ASSERT_TRUE(closing);
    EXPECT_EQ(closing->m_status, CStudy::kWriteFailed);
    EXPECT_TRUE(closing->m_report.keptWhole);
    EXPECT_EQ(closing->m_report.failure,
              "The study is kept whole up to 0:00:10 and opens, but its manifest could not be written: the "
              "study's disk is full. Free space on the disk so that the manifest can be written.");

    ComPtr<IQvStudyStore> store(MakeComObject<CQvStudyStore>().Get());
    ASSERT_EQ(store->Open(folder), S_OK) << LastError(store.Get());
    std::int32_t seconds = 0;
    store->GetRecordedSeconds(&seconds);
    EXPECT_EQ(seconds, 10);
    EXPECT_EQ(ChannelsOffTheStudysLength(store.Get()), "");
}
} // namespace data_thread_full_disk
