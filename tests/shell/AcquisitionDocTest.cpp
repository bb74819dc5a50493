// The document's operations for a recording: lost data by the preference, the bi-level text in the
// user's locale, montage-change notes, copies into the study folder, the placard and deleting files.
#include "tests/shell/DocumentFixture.h"

#include "components/interfaces/StudyStore.h"
#include "components/studystore/StudyStoreClasses.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "recording/DataThread.h"
#include "recording/DeviceEvents.h"

#include "foundation/NumberFormat.h"
#include "res/BroadcastCodes.h"
#include "shell/ImpedanceOwner.h"
#include "shell/ViewHints.h"
#include "tests/testmain/ThreadedSuites.h"

#include <QImage>
#include <QLocale>
#include <QPainter>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <gmock/gmock.h>
#include <set>
#include <string_view>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{
// The error a move of a file whose name ends in ".part" fails with while a test arranges it; 0: none.
std::atomic<int> g_partMoveFailure{0};

// Holds the arranged error for one scope. The destructor puts back 0 and not the earlier value, so
// two of these must not overlap: the end of the inner one would let the outer one's moves through.
// Copying is deleted because a destroyed copy would clear the error while the original still
// lives.
class ScopedPartMoveFailure
{
public:
    explicit ScopedPartMoveFailure(int error) { g_partMoveFailure = error; }
    ~ScopedPartMoveFailure() { g_partMoveFailure = 0; }
    ScopedPartMoveFailure(const ScopedPartMoveFailure&) = delete;
    ScopedPartMoveFailure& operator=(const ScopedPartMoveFailure&) = delete;
};
} // namespace

// Every move of this test program passes here: a move the file system refuses for another reason than a
// name that is taken (another device, a failing disk) cannot be arranged for root otherwise. Moves not
// arranged to fail are the system's own.
extern "C" int renameat2(int fromFolder, const char* from, int toFolder, const char* to,
                         unsigned int flags) noexcept
{
    // The atomic is read once, so the value that is tested is also the value that goes into errno.
    // The null check comes before string_view, which must not be built from a null pointer. Only
    // the source name decides: a move to a name ending in ".part" is not affected.
    if (const int failure = g_partMoveFailure.load();
        failure != 0 && from && std::string_view(from).ends_with(".part"))
    {
        // Fails the way the system's function does, with -1 and the reason in errno, so the
        // calling code takes its ordinary error path and can put the reason into its message.
        errno = failure;
        return -1;
    }
    // The system call is made by number because a call of renameat2 by name would come back to
    // this definition and recurse. syscall itself returns -1 and sets errno on failure, so real
    // refusals, such as a name that is taken, reach the caller unchanged.
    return static_cast<int>(::syscall(SYS_renameat2, fromFolder, from, toFolder, to, flags));
}

namespace
{
// Fixture for a document that starts without a data thread. A test calls Connect() when it needs
// one, so the same test can check the answers before and after. The lost-packet setting is
// restored at the end, because tests change it through a free function and not on the document.
class AcquisitionDocTest : public DocumentTest
{
protected:
    void Connect()
    {
        doc.StartDataConnection();
        SettleDocument();
        // A fatal assertion leaves only Connect(), not the test that called it. A test that must
        // stop here has to check HasFatalFailure() itself.
        ASSERT_NE(doc.GetDataThread(), nullptr);
    }
    ~AcquisitionDocTest() override { SetLostPktNotify(m_previousNotify); }
    // Read while the fixture is built, before a test body can change the setting. The destructor
    // writes it back even when an assertion ended the test early.
    int m_previousNotify = GetLostPktNotify();
};

TOLVANE_THREADED_SUITE(AcquisitionDocTest);

// Without a study that records (the recording cases are in the road test of a recorded study).
TEST_F(AcquisitionDocTest, LostDataIsTextByTheSettingWhileNotRecording)
{
    Connect();
    // The document's state alone does not make it record: the data thread's study does.
    doc.SetState(CNyxarDoc::kStateRecording);
    EXPECT_FALSE(doc.IsRecording());
    struct Case
    {
        int setting;
        std::int32_t packets;
        const char* text; // empty: nothing happens
    };
    // Settings 1 and 2 turn a loss into event text, 0 and 3 leave the text alone. One packet gives
    // the singular "Packet", 4 give "Packets".
    const Case cases[] = {
        {0, 3, ""},
        {1, 1, "Lost 1 Data Packet"},
        {1, 4, "Lost 4 Data Packets"},
        {2, 2, "Lost 2 Data Packets"},
        {3, 5, ""},
    };
    for (const Case& c : cases)
    {
        SetLostPktNotify(c.setting);
        // A known text is set first so that "nothing happens" can be seen: with setting 0 the text
        // must still be "before". The log is cleared after this call, so the checks below count
        // only what ReportLostData causes.
        doc.AddEventText("before", 1.5);
        log.clear();
        doc.ReportLostData(c.packets);
        const std::string expected = *c.text ? c.text : "before";
        EXPECT_EQ(doc.GetEventText(), expected) << c.setting;
        EXPECT_EQ(Filtered({"hint:"}).size(), *c.text ? 1u : 0u) << c.setting;
        // Lost data shows as text with one hint, but it is not announced as an entered event,
        // whatever the setting.
        EXPECT_TRUE(Filtered({"DN:" + std::to_string(DN_EVENT_ENTERED)}).empty()) << c.setting;
    }
}

// The device checks the electrodes only while the Impedance window is open: closing the window ends the
// checking (an amplifier's check disturbs what it records), opening it again starts it anew.
TEST_F(AcquisitionDocTest, TheDeviceChecksImpedancesOnlyWhileTheWindowIsOpen)
{
    Connect();
    // Goes through the device's calls from the start and keeps the last match, so earlier requests
    // do not matter. "none" equals no expected value, so a device that was never asked fails the
    // first step.
    const auto lastCheckRequest = [this]
    {
        std::string last = "none";
        for (const std::string& call : Device().Calls())
            if (call.starts_with("SetOptionFlag("))
                last = call;
        return last;
    };
    CImpedanceOwner owner(doc.DataThreadOwner(), nullptr);
    // Each expected call differs from the one before it, so a step that sends nothing is caught:
    // the last request would still be the previous step's.
    const std::pair<std::function<void()>, const char*> steps[] = {
        {[&] { owner.show(); }, "SetOptionFlag(1)"},
        {[&] { owner.close(); }, "SetOptionFlag(0)"},
        {[&] { owner.show(); }, "SetOptionFlag(1)"},
    };
    for (std::size_t step = 0; step < std::size(steps); ++step)
    {
        steps[step].first();
        SettleDocument();
        EXPECT_EQ(lastCheckRequest(), steps[step].second) << "step " << step;
    }
}

TEST_F(AcquisitionDocTest, TheBilevelEntryReadsAndShowsTheOxygenInTheUsersLocale)
{
    doc.EnterBilevelValues({"10", "5"}, "2,5", "");
    EXPECT_EQ(doc.GetBilevelValues().ipap, 0) << "nothing is kept without a data thread";
    Connect();
    // A default-constructed QLocale takes the current default, which the end of the test sets
    // again. The loop uses only EXPECT checks, which do not leave the test, so that line is
    // reached after a failed check too.
    const QLocale previous;
    for (const auto& [locale, typed, shown] :
         {std::tuple("de_DE", "2,5", "I=12 E=6 O2=2,5"), std::tuple("C", "2.5", "I=12 E=6 O2=2.5")})
    {
        QLocale::setDefault(QLocale(QString::fromLatin1(locale)));
        log.clear();
        // The fields are told apart by position: the first is ipap (12), the second shows as E=6,
        // the fourth is ipapMax (20) and the last, "x", is the pressure support, read as 0. Under
        // de_DE "2,5" is read as 2.5 and written back with the comma; under C both use the point.
        doc.EnterBilevelValues({"12", "6", "8", "20", "4", "10", "x"}, typed, "mask leak");
        EXPECT_EQ(doc.GetBilevelValues().pressureSupport, 0) << "text that is no number gives 0";
        EXPECT_EQ(doc.GetBilevelValues().ipapMax, 20);
        EXPECT_DOUBLE_EQ(doc.GetBilevelValues().oxygen, 2.5) << locale;
        EXPECT_EQ(doc.FormatBilevelText(), shown);
        // The whole list is compared, so one entry must send exactly one notification, however
        // many values it changes.
        EXPECT_EQ(Filtered({"DN:"}), EventLog{"DN:" + std::to_string(DN_BILEVEL_ENTRY)});
    }
    QLocale::setDefault(previous);
}

// Kept only while a study records (the road test of a recorded study keeps one).
TEST_F(AcquisitionDocTest, AMontageNoteIsNotKeptWhileNotRecording)
{
    Connect();
    // The state alone is set to recording here while no study records, so the note below must be
    // dropped.
    doc.SetState(CNyxarDoc::kStateRecording);
    doc.NoteMontageChange(true, "C3 moved");
    EXPECT_TRUE(doc.GetMontageChangeNote().empty());
}

TEST_F(AcquisitionDocTest, CopiesIntoTheStudyFolderNeverReplaceItsFiles)
{
    const std::string study = home.Path() + "study/";
    std::filesystem::create_directories(study);
    const std::string config = Write("Adult.xml", "<TOLVANE>new</TOLVANE>");
    const std::string layout = Write("Adult.pol.xml", "layout");
    const std::string trend = Write("Adult.tnd.xml", "trend");
    // The unnamed stream is closed at the end of the statement, so "kept" is in the file before
    // the copy looks at the folder.
    std::ofstream(study + "ZelCfg.xml") << "kept";
    // The configuration's name is already taken in the folder, the layout's is free, and the empty
    // trend path means there is no trend file to copy. One call thus shows a file that is kept,
    // one that is made and one that is left out.
    CNyxarDoc::CopyFilesToStudyFolder(study, config, layout, "");
    std::string text;
    ASSERT_TRUE(ReadFileText(study + "ZelCfg.xml", text));
    EXPECT_EQ(text, "kept");
    ASSERT_TRUE(ReadFileText(study + "ZelLayout.pol.xml", text));
    EXPECT_EQ(text, "layout");
    EXPECT_FALSE(FileExists(study + "ZelTrend.tnd.xml"));
    // The folder is given without its closing slash this time and must lead to the same files. The
    // configuration and the layout are there already, so only the trend is new.
    CNyxarDoc::CopyFilesToStudyFolder(home.Path() + "study", config, layout, trend);
    ASSERT_TRUE(ReadFileText(study + "ZelTrend.tnd.xml", text));
    EXPECT_EQ(text, "trend");
    doc.CopyConfigurationToStudy(); // no data thread: nothing, no crash
}

// A source that is missing or cannot be read (a folder in its place fails the read also for root) leaves no
// file of that name in the study folder, not even an empty one, while the others are copied; the failure
// names the file and why.
TEST_F(AcquisitionDocTest, ACopyWhoseSourceCannotBeReadLeavesNoFileAndIsReported)
{
    // The order is that of the path arguments of CopyFilesToStudyFolder. One index therefore picks
    // the name in the study folder, the good source and the source that is replaced by a bad one.
    const std::string names[] = {"ZelCfg.xml", "ZelLayout.pol.xml", "ZelTrend.tnd.xml"};
    const std::string good[] = {Write("Adult.xml", "<TOLVANE>new</TOLVANE>"), Write("Adult.pol.xml", "layout"),
                                Write("Adult.tnd.xml", "trend")};
    const std::string missing = home.Path() + "gone.xml";
    const std::string folderInPlace = home.Path() + "folder.xml";
    std::filesystem::create_directories(folderInPlace);
    struct Case
    {
        int bad; // the file whose source fails
        std::string source;
        bool withTrend;
    };
    const Case cases[] = {
        {0, missing, true}, {0, folderInPlace, false}, {1, folderInPlace, true}, {2, missing, true}};
    int number = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(names[c.bad] + " from " + c.source);
        // Every case gets its own folder, study1 to study4. Since copies do not replace files, a
        // shared folder would still hold the files of the case before and hide a wrong result.
        const std::string study = home.Path() + "study" + std::to_string(++number) + "/";
        std::filesystem::create_directories(study);
        std::string sources[] = {good[0], good[1], c.withTrend ? good[2] : ""};
        sources[c.bad] = c.source;
        std::string problems;
        EXPECT_FALSE(CNyxarDoc::CopyFilesToStudyFolder(study, sources[0], sources[1], sources[2], &problems));
        // The sources that can be read and are not empty must arrive. With a bad layout and a
        // trend these are ZelCfg.xml and ZelTrend.tnd.xml; with a bad configuration and no trend
        // only ZelLayout.pol.xml is expected.
        std::set<std::string> expected;
        for (int i = 0; i < 3; ++i)
            if (i != c.bad && !sources[i].empty())
                expected.insert(names[i]);
        std::set<std::string> left;
        // Every entry of the folder is listed, so a leftover ".part" file would break the
        // comparison as well as an empty file under the final name.
        for (const auto& entry : std::filesystem::directory_iterator(study))
            left.insert(entry.path().filename().string());
        EXPECT_EQ(left, expected);
        EXPECT_THAT(problems, ::testing::StartsWith(names[c.bad] + ": "));
        EXPECT_THAT(problems, ::testing::HasSubstr(c.source));
        EXPECT_EQ(problems.find('\n'), std::string::npos) << "one problem, one line";
    }
}

// A copy that cannot be moved to its name for another reason than a file there already (here the file system
// refuses the move) leaves no part of itself in the study folder; the failure names the file and why.
TEST_F(AcquisitionDocTest, ACopyThatCannotBeMovedToItsNameLeavesNoPartAndIsReported)
{
    const std::string study = home.Path() + "study/";
    std::filesystem::create_directories(study);
    const std::string config = Write("Adult.xml", "<TOLVANE>new</TOLVANE>");
    std::string problems;
    {
        // The copy is first written as ZelCfg.xml.part and then moved to its name, and that move
        // is what fails here. The block ends the arranged failure before the second copy, which
        // must succeed with the same arguments.
        const ScopedPartMoveFailure refused(EIO);
        EXPECT_FALSE(CNyxarDoc::CopyFilesToStudyFolder(study, config, "", "", &problems));
    }
    EXPECT_TRUE(std::filesystem::is_empty(study)) << "no part of the copy is left";
    EXPECT_THAT(problems, ::testing::StartsWith("ZelCfg.xml: cannot move \"" + study + "ZelCfg.xml.part\""));
    EXPECT_THAT(problems, ::testing::EndsWith(std::strerror(EIO)));
    // The next copy is made.
    EXPECT_TRUE(CNyxarDoc::CopyFilesToStudyFolder(study, config, "", "", &problems));
    std::string text;
    ASSERT_TRUE(ReadFileText(study + "ZelCfg.xml", text));
    EXPECT_EQ(text, "<TOLVANE>new</TOLVANE>");
}

// True means that this call removed something: a folder goes with its subfolders and files, and a
// second call for the same path answers false because nothing is left to delete.
TEST_F(AcquisitionDocTest, DeletingAnswersTrueOnlyWhenThePathIsGone)
{
    const std::string folder = home.Path() + "gone/";
    std::filesystem::create_directories(folder + "inner");
    std::ofstream(folder + "inner/a.txt") << "x";
    EXPECT_TRUE(CNyxarDoc::DeleteFileOrFolder(folder, false));
    EXPECT_FALSE(std::filesystem::exists(folder));
    EXPECT_FALSE(CNyxarDoc::DeleteFileOrFolder(folder, false)) << "nothing was there";
    const std::string file = Write("old.xml", "x");
    EXPECT_TRUE(CNyxarDoc::DeleteFileOrFolder(file, false));
    EXPECT_FALSE(FileExists(file));
}

TEST_F(AcquisitionDocTest, ThePlacardFramesTheNameAndTheDate)
{
    doc.AddNotifier(&bar);
    log.clear();
    doc.SetStudyTitle("Smith John");
    EXPECT_EQ(Filtered({"DN:"}), EventLog{"DN:" + std::to_string(DN_STUDY_TITLE_CHANGED)});
    QImage image(480, 240, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        // The painter lives in its own block because painting must have ended before the image's
        // pixels are read and the image is saved.
        QPainter painter(&image);
        doc.DrawStudyPlacard(painter, 480, 240);
    }
    // A pen 2 pixels wide on the rectangle from (2, 2) to (477, 237).
    const auto blackNear = [&image](int x, int y, bool alongX)
    {
        for (int d = -2; d <= 2; ++d)
            if (image.pixel(alongX ? x + d : x, alongX ? y : y + d) == qRgb(0, 0, 0))
                return true;
        return false;
    };
    EXPECT_TRUE(blackNear(2, 120, true));
    EXPECT_TRUE(blackNear(477, 120, true));
    EXPECT_TRUE(blackNear(240, 237, false));
    EXPECT_TRUE(blackNear(240, 2, false));
    EXPECT_EQ(image.pixel(8, 120), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(30, 120), qRgb(255, 255, 255)) << "inside the frame, left of the text";
    int dark = 0;
    // Integer division gives rows 26 to 95 and columns 48 to 469. The band ends before the right
    // edge of the frame near 477, so the frame's black pixels cannot be counted as text. Each
    // pixel darker than grey 128 adds 1.
    for (int y = 240 / 9; y < 240 / 9 + 70; ++y)
        for (int x = 240 / 5; x < 470; ++x)
            dark += qGray(image.pixel(x, y)) < 128;
    EXPECT_GT(dark, 200) << "the name line is drawn";
    image.save(QStringLiteral(TOLVANE_SCREENSHOT_DIR "/study-placard.png"));
}

TEST_F(AcquisitionDocTest, WithoutADataThreadTheAnswersAreNeutral)
{
    doc.AddNotifier(&bar);
    EXPECT_FALSE(doc.IsRecording());
    EXPECT_FALSE(doc.IsAmbulatoryRecording());
    EXPECT_FALSE(doc.IsRecordingOrAmbulatory());
    EXPECT_FALSE(doc.IsAmbulatory());
    EXPECT_FALSE(doc.HasStudy());
    EXPECT_FALSE(doc.IsPatientCalibration());
    EXPECT_EQ(doc.GetDataSeconds(), 0);
    EXPECT_EQ(doc.GetRecordingSeconds(), 0);
    EXPECT_EQ(doc.GetCalibrationSeconds(), 0);
    EXPECT_EQ(doc.GetStudyDuration(), 0);
    EXPECT_EQ(doc.GetRecordingStartTime().time_since_epoch().count(), 0);
    EXPECT_TRUE(doc.GetCustomSettingsText().empty());
    doc.SetDeviceFlag(true);
    EXPECT_FALSE(doc.GetDeviceFlag());
    // Without a data thread this leaves no trace: the log compared at the end holds just one hint
    // and one notification, both from the AddEventText call that follows.
    doc.AddValueEvent("x", 1);
    doc.AddEventText("Lights off", 12.5);
    EXPECT_EQ(doc.GetEventText(), "Lights off");
    EXPECT_EQ(doc.GetEventTime(), 12.5);
    EXPECT_EQ(Filtered({"hint:", "DN:"}),
              (EventLog{"hint:" + std::to_string(HINT_STUDY_STATUS), "DN:" + std::to_string(DN_EVENT_ENTERED)}));
}

TEST_F(AcquisitionDocTest, TheTimeRangeEpochFlagsPlugInsAndDeviceStateGoThroughTheDataThread)
{
    const auto range = [this]
    {
        double start = 0;
        double length = 0;
        doc.GetDataTimeRange(&start, &length);
        return std::pair{start, length};
    };
    // The start and length given here are not lost although the document has no data thread yet.
    // Until it has one the range reads as unset, start -1 and length 0; after Connect() it reads
    // 10 and 5.
    doc.ExtendDataTimeRange(10, 5);
    EXPECT_EQ(range(), (std::pair{-1.0, 0.0})) << "no data thread";
    doc.SetEpochFlag(4, 2);
    EXPECT_FALSE(doc.InvokePlugin(0, std::string("3")));
    EXPECT_FALSE(doc.IsFlashInserted());
    EXPECT_FALSE(doc.IsStudyOnDevice());
    EXPECT_FALSE(doc.IsAmbulatoryActive());

    Connect();
    EXPECT_EQ(range(), (std::pair{10.0, 5.0}));
    // The range grows to cover both parts: 8 to 9 joined with 10 to 15 gives start 8 and length 7,
    // and the gap between them counts as covered.
    doc.ExtendDataTimeRange(8, 1);
    EXPECT_EQ(range(), (std::pair{8.0, 7.0}));
    doc.ResetDataTimeRange();
    EXPECT_EQ(range(), (std::pair{-1.0, 0.0}));
    doc.ExtendDataTimeRange(20, 2);
    EXPECT_EQ(range(), (std::pair{20.0, 2.0})) << "a reset range starts anew";

    for (const double seconds : {5.0, 3.0, 7.5})
        doc.SetLatestDataTime(seconds);
    EXPECT_EQ(doc.GetLatestDataTime(), 7.5);

    // Epochs index the map from 0, so a flag for epoch 4 makes it five entries long, and entry 0,
    // which was not set, stays 0. The stored 0x1F3 is the low byte 0xF3 with 0x100 above it.
    doc.SetEpochFlag(4, 0x1F3);
    const std::vector<std::uint16_t> map = doc.GetDataThread()->GetLostDataMap();
    ASSERT_EQ(map.size(), 5u);
    EXPECT_EQ(map[4], 0x1F3) << "the state's low byte, marked as set here";
    EXPECT_EQ(map[0], 0);

    // The text must be one whole number from 0 to 15; spaces around it are accepted. Below, 16 and
    // -1 are out of range, and empty text, "3x" and "two" are no whole number. Before the
    // connection even "3" was refused.
    for (const char* flags : {"0", "15", " 3 "})
        EXPECT_TRUE(doc.InvokePlugin(0, std::string(flags))) << flags;
    for (const char* flags : {"16", "-1", "", "3x", "two"})
        EXPECT_FALSE(doc.InvokePlugin(0, std::string(flags))) << flags;

    // The device states are compared with the thread's own answers and not with fixed values, so
    // the test checks the forwarding and does not depend on what the simulated device reports.
    CDataThread* thread = doc.GetDataThread();
    EXPECT_EQ(doc.IsFlashInserted(), thread->IsFlashInserted());
    EXPECT_EQ(doc.IsStudyOnDevice(), thread->IsStudyOnDevice());
    EXPECT_EQ(doc.IsAmbulatoryActive(), thread->IsAmbulatoryActive());

    // The video component's notifications leave the document as it was.
    doc.AddNotifier(&bar);
    const std::string title = doc.GetTitle();
    log.clear();
    QvVid::CMovieNotifications& movies = doc;
    movies.OnMovieOpened("Night 1");
    movies.OnMovieStarted();
    movies.OnMoviePosition(12.5);
    movies.OnMovieStopped();
    movies.OnMovieClosed();
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(doc.GetTitle(), title);
}

TEST_F(AcquisitionDocTest, TheAutomationStudyIsMadeOnceAndForgetsItsDocumentWhenThatGoes)
{
    ComPtr<IPSGStudy> first, second;
    // PutVoid takes the answer untyped, so the object asked for as IDispatch is held as an
    // IPSGStudy. The comparison below therefore needs both interface ids to give the same pointer,
    // not merely the same object.
    ASSERT_EQ(doc.GetAutomationStudy(IDispatch::kIid, first.PutVoid()), S_OK);
    ASSERT_EQ(doc.GetAutomationStudy(IPSGStudy::kIid, second.PutVoid()), S_OK);
    EXPECT_EQ(first.Get(), second.Get());
    EXPECT_EQ(static_cast<CPSGStudy*>(first.Get())->Owner(), &doc);
    EXPECT_EQ(doc.GetAutomationStudy(IPSGStudy::kIid, nullptr), E_POINTER);

    ComPtr<IPSGStudy> kept;
    {
        CNyxarDoc other{&app, Services()};
        ASSERT_EQ(other.GetAutomationStudy(IPSGStudy::kIid, kept.PutVoid()), S_OK);
        EXPECT_EQ(static_cast<CPSGStudy*>(kept.Get())->Owner(), &other);
    }
    // The reference in `kept` outlives the document of the block above, so the object is still
    // valid here, but its owner must have been cleared when that document was destroyed.
    EXPECT_EQ(static_cast<CPSGStudy*>(kept.Get())->Owner(), nullptr) << "a client's object must not reach a gone document";
}

// A study of the document's own data thread, created from a configuration with analysis settings: the
// settings are applied through the document, as the New Study command does, or not at all.
class DocumentStudyOperationsTest : public AcquisitionDocTest
{
protected:
    // The study store's classes must be registered before a test creates a study or a store from
    // the registry. EXPECT is used because a fatal assertion does not compile in a constructor.
    DocumentStudyOperationsTest() { EXPECT_EQ(RegisterStudyStoreClasses(&registry), S_OK); }

    // Connected, the configuration loaded, a study created for patient Ode, Ann in `studyFolder`.
    void CreateStudy()
    {
        // Channels, high passes and low passes differ between airflow and the two efforts (3, 4,
        // 5; 0.25, 0.5, 0.75; 15.5, 10, 12), so a getter that reads the wrong group is noticed.
        const std::string config = Write(
            "Analysed.xml",
            "<?xml version=\"1.0\"?><TOLVANE><DEVICE><ID>TolvanePSG</ID>" + SimInputsXml() +
                "</DEVICE><ANALYSIS_PARAMS><AIRFLOW><AIRFLOW_CHANNEL>3</AIRFLOW_CHANNEL><AIRFLOW_HP>0.25</AIRFLOW_HP>"
                "<AIRFLOW_LP>15.5</AIRFLOW_LP><AIRFLOW_NOTCH>1</AIRFLOW_NOTCH></AIRFLOW><EFFORT1>"
                "<EFFORT1_CHANNEL>4</EFFORT1_CHANNEL><EFFORT1_HP>0.5</EFFORT1_HP><EFFORT1_LP>10</EFFORT1_LP>"
                "<EFFORT1_NOTCH>1</EFFORT1_NOTCH></EFFORT1><EFFORT2><EFFORT2_CHANNEL>5</EFFORT2_CHANNEL>"
                "<EFFORT2_HP>0.75</EFFORT2_HP><EFFORT2_LP>12</EFFORT2_LP><EFFORT2_NOTCH>0</EFFORT2_NOTCH>"
                "</EFFORT2></ANALYSIS_PARAMS></TOLVANE>");
        const std::string layout = folder + "Night.pol.xml";
        WriteTraceLayout(registry, layout, {});
        Connect();
        CDataThread* thread = doc.GetDataThread();
        // The order matters: the data thread must exist, then the configuration is loaded, and
        // only then is the study made from it. The document is settled after each request so that
        // the next one finds its result.
        thread->LoadConfiguration(config);
        SettleDocument();
        thread->NewStudy(config,
                         "<PATIENT><SURNAME>Ode</SURNAME><GIVENNAME>Ann</GIVENNAME><ROOTPATH>" + studyFolder +
                             "</ROOTPATH></PATIENT>",
                         layout);
        SettleDocument();
        ASSERT_TRUE(thread->HasStudy());
    }
    // The study's files made; false when the thread refused.
    bool CreateStudyFiles()
    {
        doc.GetDataThread()->CreateStudyFilesRequest();
        SettleDocument();
        // HasStudy() without an argument is already true after CreateStudy(), so it would not show
        // whether this request worked.
        return doc.GetDataThread()->HasStudy(true);
    }

    // Only a path, initialised after the base fixture's `home`, which it uses. The folder itself
    // is expected once RefreshStudyTitle() has succeeded.
    std::string studyFolder = home.Path() + "studies/Ode";
};

TOLVANE_THREADED_SUITE(DocumentStudyOperationsTest);

TEST_F(DocumentStudyOperationsTest, AnalysisValuesAndPlugInsAreForwardedAndNeutralWithoutAThreadOrAStudy)
{
    struct Row
    {
        const char* name;
        std::function<double(const CNyxarDoc&)> read;
        double neutral;
        double inStudy;
    };
    // While no study is open the channels answer -1 and the other values 0. The notch of effort 2
    // and the plug-in count are 0 in both columns, so these two rows only show that the answer
    // stays the same.
    const Row rows[] = {
        {"airflow channel", [](const CNyxarDoc& d) { return d.GetAirflowChannel(); }, -1, 3},
        {"airflow high pass", [](const CNyxarDoc& d) { return d.GetAirflowHighPass(); }, 0, 0.25},
        {"airflow low pass", [](const CNyxarDoc& d) { return d.GetAirflowLowPass(); }, 0, 15.5},
        {"airflow notch", [](const CNyxarDoc& d) { return d.GetAirflowNotch(); }, 0, 1},
        {"effort 1 channel", [](const CNyxarDoc& d) { return d.GetEffort1Channel(); }, -1, 4},
        {"effort 1 high pass", [](const CNyxarDoc& d) { return d.GetEffort1HighPass(); }, 0, 0.5},
        {"effort 1 low pass", [](const CNyxarDoc& d) { return d.GetEffort1LowPass(); }, 0, 10},
        {"effort 1 notch", [](const CNyxarDoc& d) { return d.GetEffort1Notch(); }, 0, 1},
        {"effort 2 channel", [](const CNyxarDoc& d) { return d.GetEffort2Channel(); }, -1, 5},
        {"effort 2 high pass", [](const CNyxarDoc& d) { return d.GetEffort2HighPass(); }, 0, 0.75},
        {"effort 2 low pass", [](const CNyxarDoc& d) { return d.GetEffort2LowPass(); }, 0, 12},
        {"effort 2 notch", [](const CNyxarDoc& d) { return d.GetEffort2Notch(); }, 0, 0},
        {"plug-ins", [](const CNyxarDoc& d) { return d.GetPluginCount(); }, 0, 0},
    };
    const auto expectAll = [&](const char* when, bool inStudy)
    {
        for (const Row& row : rows)
            EXPECT_EQ(row.read(doc), inStudy ? row.inStudy : row.neutral) << row.name << ", " << when;
        EXPECT_EQ(doc.GetPluginName(0), "") << when;
    };
    expectAll("without a data thread", false);
    CreateStudy();
    expectAll("before the study's files exist", false);
    // The analysis settings go into the study through this call, so it comes before the files are
    // made; after that the getters must give the configuration's values.
    ASSERT_TRUE(doc.RefreshStudyTitle());
    ASSERT_TRUE(CreateStudyFiles());
    expectAll("while the study is open", true);
}

TEST_F(DocumentStudyOperationsTest, RefreshingTheTitleAppliesTheSettingsOnceAndTakesThePatientsName)
{
    EXPECT_FALSE(doc.RefreshStudyTitle()) << "no data thread";
    CreateStudy();
    log.clear();
    ASSERT_TRUE(doc.RefreshStudyTitle());
    EXPECT_EQ(doc.GetStudyTitle(), "Ode Ann");
    EXPECT_EQ(doc.GetStudyFolder(), studyFolder);
    EXPECT_TRUE(std::filesystem::is_directory(studyFolder));
    EXPECT_FALSE(Filtered({"title:"}).empty());
    // The study exists now: applying again is refused and the title stays.
    EXPECT_FALSE(doc.RefreshStudyTitle());
    EXPECT_EQ(doc.GetStudyTitle(), "Ode Ann");
}

TEST_F(DocumentStudyOperationsTest, ThePatientsNameIsLoadedFromTheApplicationsStoredStudy)
{
    // A stored study whose patient is Vale, Ida.
    const std::string stored = home.Path() + "studies/Vale";
    {
        // The block releases the store and the patient, after Save and Close, before the document
        // opens the same folder.
        ComPtr<IQvStudyStore> store;
        ASSERT_EQ(registry.CreateInstance(kStudyStoreProgId, &store), S_OK);
        ASSERT_EQ(store->Create(stored), S_OK);
        ComPtr<IQvPatient> patient;
        ASSERT_EQ(store->GetPatient(patient.Put()), S_OK);
        patient->SetValue("Surname", Variant("Vale"));
        patient->SetValue("GivenName", Variant("Ida"));
        ASSERT_EQ(store->Save(), S_OK);
        ASSERT_EQ(store->Close(), S_OK);
    }
    EXPECT_FALSE(doc.LoadPatientName()) << "no data thread";
    CreateStudy();
    EXPECT_FALSE(doc.LoadPatientName()) << "the application names no study";
    // A folder without a study must fail without side effects: title and folder stay empty, as the
    // checks below show.
    app.studyFolder = home.Path() + "studies/none";
    EXPECT_FALSE(doc.LoadPatientName()) << "no study there";
    EXPECT_EQ(doc.GetStudyTitle(), "");
    EXPECT_EQ(doc.GetStudyFolder(), "");

    app.studyFolder = stored;
    ASSERT_TRUE(doc.LoadPatientName());
    EXPECT_EQ(doc.GetStudyTitle(), "Vale Ida");
    EXPECT_EQ(doc.GetStudyFolder(), stored);
    EXPECT_EQ(doc.GetDataThread()->GetStudy()->GetPatientName(), "Vale Ida") << "the study takes the title too";
}

TEST_F(DocumentStudyOperationsTest, ATitleSetByHandGoesIntoTheDataThreadsStudy)
{
    doc.SetStudyTitle("Before Study"); // no data thread: the document alone
    EXPECT_EQ(doc.GetStudyTitle(), "Before Study");
    CreateStudy();
    // The patient's name replaces the title set before the study was there, so "Before Study" does
    // not reach the study.
    ASSERT_TRUE(doc.RefreshStudyTitle());
    EXPECT_EQ(doc.GetDataThread()->GetStudy()->GetPatientName(), "Ode Ann");
    doc.SetStudyTitle("Ode Ann B");
    EXPECT_EQ(doc.GetStudyTitle(), "Ode Ann B");
    EXPECT_EQ(doc.GetDataThread()->GetStudy()->GetPatientName(), "Ode Ann B");
}
} // namespace

// A study's folder gets the configuration it records with when its files are made; a device that asks for
// a reload later, connected to that study, reads it from there.
TEST_F(DocumentStudyOperationsTest, TheDeviceReloadsAStudysConfigurationFromItsFolder)
{
    CreateStudy();
    // An assertion that fails inside CreateStudy() leaves only that function. Without this check
    // the test would go on and use a data thread or a study that may not be there.
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(doc.RefreshStudyTitle());
    ASSERT_TRUE(CreateStudyFiles());
    CDataThread* thread = doc.GetDataThread();
    // Taken while the study is open, because it is needed after the study is closed: it is the
    // folder to look in and the study to connect to.
    const std::string study = thread->GetStudyName();
    std::string copied;
    EXPECT_TRUE(ReadFileText(JoinPath(study, "ZelLayout.pol.xml"), copied));
    thread->CloseStudyRequest(false);
    SettleDocument();

    thread->ConnectToStudy(app.driverName, "Bedside 3", study);
    SettleDocument();
    PumpDocument();
    // Cleared after the connection's own messages have been pumped, so a code found below can come
    // only from the reload that the device asks for.
    frame.codes.clear();
    Device().Sim().RaiseEvent(DEVEVT_RELOAD_CONFIG, 0);
    PumpDocument();
    EXPECT_THAT(frame.codes, ::testing::Contains("1:1")) << "the study's configuration fits the device";
    EXPECT_EQ(doc.GetState(), CNyxarDoc::kStateConfigured);
}
