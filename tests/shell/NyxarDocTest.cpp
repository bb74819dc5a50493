/*
 * Drives a document through opening, refusing, saving and closing configurations, and through the
 * reports of its data thread. The fixture's frame, app, message boxes and log stand round the
 * document and show what it did: frame.codes lists reports, log lists calls and broadcasts, boxes
 * lists what the user was told. Opening only starts a load, so tests call SettleDocument, and
 * PumpDocument for what the device reports after it, before they look at the result. Titles and
 * status lines are checked by tables that build a fresh document for each row.
 */
#include "tests/shell/DocumentFixture.h"

#include "acquisition/ControlWrappers.h"
#include "platform/Files.h"
#include "res/StringIds.h"
#include "platform/com/ComObject.h"
#include "res/StringTable.h"
#include "platform/com/ClassRegistry.h"
#include "shell/AppDocumentHost.h"
#include "shell/NyxarApp.h"
#include "res/BroadcastCodes.h"
#include "shell/ViewHints.h"
#include "tests/testmain/ThreadedSuites.h"

#include <gmock/gmock.h>

#include <functional>
#include <thread>
#include <unistd.h>

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

namespace
{
// The load strips these names differently: "Night.pol.xml" is asked for as "Night", while
// "Sleep.obs.xml" is asked for as "Sleep.obs".
const std::string kDefaults = "<DEFAULTCONFIG><POLYGRAPH>Night.pol.xml</POLYGRAPH><TREND1>Trend</TREND1>"
                              "<OBSERVATIONCHART>Sleep.obs.xml</OBSERVATIONCHART></DEFAULTCONFIG>";
}

// Follows one open through its stages: loading when the call returns, connected after settling,
// configured after pumping. Each stage has its own state and title, and the full order of states,
// broadcasts and view hints is checked at the end.
TEST_F(DocumentTest, OpeningAConfigurationConnectsLoadsAndConfigures)
{
    const std::string path = Write("Adult.xml", ConfigurationText("TolvanePSG", kDefaults));
    Write("Sleep.obs.xml", "<CHART/>");
    EXPECT_TRUE(doc.OnOpenDocument(path));
    // The open returns before the device is connected, so the state and title here are those of a
    // load under way, though the path is already the new one.
    EXPECT_EQ(doc.GetState(), CNyxarDoc::kStateLoading);
    EXPECT_EQ(doc.GetTitle(), "Loading device settings");
    EXPECT_EQ(doc.GetConfigurationPath(), path);
    SettleDocument();
    EXPECT_THAT(frame.codes, ElementsAre("1:2", "4"));
    EXPECT_EQ(doc.GetState(), CNyxarDoc::kStateConnected);
    EXPECT_EQ(doc.GetTitle(), "Adult.xml (Simulated PSG) ");
    ASSERT_NE(doc.GetConfiguration(), nullptr);

    PumpDocument();
    // The codes add up over the test; pumping brought the last two, after the connection and the
    // load.
    EXPECT_THAT(frame.codes, ElementsAre("1:2", "4", "1:1", "54"));
    EXPECT_EQ(doc.GetState(), CNyxarDoc::kStateConfigured);
    EXPECT_EQ(doc.GetTitle(), "Workspace (Adult)") << "the device's readiness does not blank the title";
    // The device's readiness keeps the document's own file.
    EXPECT_EQ(doc.GetConfigurationPath(), path);

    EXPECT_THAT(Filtered({"state:", "title:", "DN:", "hint:"}),
                ElementsAre("state:1", "title:Loading device settings", "DN:32",
                            // connected: bars told, display files loaded, title
                            "DN:10", "state:6", "DN:14", "DN:12", "title:Adult.xml (Simulated PSG) ",
                            // configuration loaded
                            "hint:4", "DN:14", "DN:12",
                            // device configured: the bars have this device already
                            "state:2", "hint:2", "hint:17", "title:Workspace (Adult)"));
    // Once the configuration is loaded its default display files are asked for (also on the connection
    // when the load ran before the connection's report arrived).
    EventLog defaults = Filtered(
        {"LoadTraceLayoutByName", "LoadTrendLayoutByName", "SelectObsChartItem", "ClearDefaultsModified"});
    // The defaults may be asked for twice, so only the last four entries are compared. The
    // assertion keeps end() - 4 inside the vector.
    ASSERT_GE(defaults.size(), 4u);
    defaults.erase(defaults.begin(), defaults.end() - 4);
    EXPECT_THAT(defaults, ElementsAre("LoadTraceLayoutByName:Night", "LoadTrendLayoutByName:Trend",
                                      "SelectObsChartItem:Sleep.obs", "ClearDefaultsModified"));
    EXPECT_EQ(doc.GetObsChartPath(), folder + "Sleep.obs.xml");
    EXPECT_EQ(frame.registrations, 1);
    EXPECT_TRUE(boxes.boxes.empty());
}

// A number no setting can hold is read as the setting's default: the person is told once, as the file opens,
// which ones; the file is opened all the same.
TEST_F(DocumentTest, NumbersTooLargeForTheirSettingsAreNamedOnceWhenTheFileOpens)
{
    // Leaves the TOLVANE element open; the text from userInput closes it, so the two must be
    // joined in this order.
    const auto device = [](const std::string& upper)
    {
        return "<?xml "
               "version=\"1.0\"?><TOLVANE><DEVICE><ID>TolvanePSG</ID><CHANNELS><CHANNEL><NAME>Fp1</NAME>"
               "<ID>0</ID><TYPE>1</TYPE><SAMPLERATE>200</SAMPLERATE><UPPER>" +
               upper + "</UPPER><LOWER>0</LOWER></CHANNEL></CHANNELS></DEVICE>";
    };
    const auto userInput = [](const std::string& lower, const std::string& initial)
    {
        return "<USERINPUTS><INPUT><NAME>Temp</NAME><ID>400</ID><TYPE>1</TYPE><UPPER>40</UPPER><LOWER>" +
               lower + "</LOWER><INITIALVALUE>" + initial + "</INITIALVALUE></INPUT></USERINPUTS></TOLVANE>";
    };
    struct Case
    {
        const char* what;
        std::string text;
        std::vector<std::string> named; // empty: nothing to tell
    };
    // A float ends near 3.4028e38, so 3.4e38 fits and 1e39 does not, although a double could hold
    // it. 1e400 is too large even for a double.
    const Case cases[] = {
        {"every number fits", device("1") + userInput("30", "35"), {}},
        {"the largest float fits", device("3.4e38") + userInput("-3.4e38", "35"), {}},
        {"an initial value of 1e400", device("1") + userInput("30", "1e400"), {"Temp: INITIALVALUE 1e400"}},
        {"an input's upper limit and a user input's lower limit",
         device("1e400") + userInput("-1e39", "35"),
         {"Fp1: UPPER 1e400", "Temp: LOWER -1e39"}},
    };
    int file = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The counter gives every case a file of its own, Numbers1.xml onwards, so no case opens
        // the path of an earlier one.
        const std::string path = Write("Numbers" + std::to_string(++file) + ".xml", c.text);
        boxes.boxes.clear();
        ASSERT_TRUE(doc.OnOpenDocument(path));
        SettleDocument();
        EXPECT_EQ(doc.GetConfigurationPath(), path);
        if (c.named.empty())
        {
            // The streamed text is evaluated only when the check fails, and then there is a box
            // for front() to return.
            EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes.front().text;
            continue;
        }
        ASSERT_EQ(boxes.boxes.size(), 1u);
        std::string list;
        // The message ends with the path and then one line per setting, such as "Temp:
        // INITIALVALUE 1e400", in the order of the file.
        for (const std::string& entry : c.named)
            list += "\n" + entry;
        EXPECT_EQ(boxes.boxes[0].text, "Some numbers in this configuration are too large to be used. These "
                                       "settings keep their default values until you change them:\n\n" +
                                           path + list);
    }
}

// Opens one good file, then tries files that must be refused for different reasons. Each refusal
// gives one box and leaves the path, title, connection and the refused file as they were;
// afterwards a good file still loads.
TEST_F(DocumentTest, AFileThatIsNotForTheDeviceIsRefusedAndTheOpenDocumentStays)
{
    const std::string adult = Write("Adult.xml", ConfigurationText("TolvanePSG"));
    ASSERT_TRUE(doc.OnOpenDocument(adult));
    SettleDocument();
    const std::string title = doc.GetTitle();
    // Counted before the refusals, so that the check after the loop shows that none of them made a
    // new device.
    const std::size_t devices = Devices().size();

    struct Case
    {
        const char* what;
        std::string path;
        std::string reason; // a part of the reason the message gives
    };
    const std::string folderAsFile = folder + "Folder.xml";
    // A folder with a file's name exists but cannot be read, so its reason differs from that of
    // the missing file, which cannot be opened.
    std::filesystem::create_directories(folderAsFile);
    // A gigabyte that takes no room on the disk: an XML start, then zeros.
    const std::string huge = Write("Huge.xml", ConfigurationText("TolvanePSG"));
    // The call lengthens the file here: 1 << 30 bytes are the 1024 MB named in the expected
    // reason, far above the limit of 16 MB.
    ASSERT_EQ(::truncate(huge.c_str(), 1LL << 30), 0);
    // The elements are never closed, yet the reason must speak of nesting: the depth has to stop
    // the reader before it comes to the missing end tags.
    std::string deep = "<TOLVANE>";
    for (int i = 0; i < 100000; ++i)
        deep += "<A>";
    frame.codes.clear();
    // The device name in a file is compared with case, so "tolvanepsg" is refused. The binary text
    // is built with its length of 16, because a plain C string would end at its first zero byte.
    const Case cases[] = {
        {"another device", Write("Other.xml", ConfigurationText("TolvaneHST")),
         "made for the device \"TolvaneHST\", not for \"TolvanePSG\""},
        {"same device in another case", Write("Case.xml", ConfigurationText("tolvanepsg")),
         "made for the device \"tolvanepsg\""},
        {"no device", Write("NoDevice.xml", "<TOLVANE><DEVICE/></TOLVANE>"), "names no device"},
        {"empty", Write("Empty.xml", ""), "offset 0"},
        {"truncated", Write("Cut.xml", ConfigurationText("TolvanePSG").substr(0, 40)), "offset"},
        {"not XML", Write("Text.xml", "TolvanePSG"), "offset"},
        {"binary", Write("Binary.xml", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)), "offset"},
        {"nested 100,000 deep", Write("Deep.xml", deep), "nest"},
        {"larger than any configuration", huge, "is 1024 MB long; files over 16 MB are not read"},
        {"missing", folder + "Missing.xml", "cannot open"},
        {"a folder", folderAsFile, "cannot read"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Compared again after the open, to show that checking and refusing a file does not change
        // it on the disk.
        const FileStamp before = StampFile(c.path);
        boxes.boxes.clear();
        // The result is true for a refused file too; the refusal shows in the box and in the
        // unchanged document.
        EXPECT_TRUE(doc.OnOpenDocument(c.path));
        ASSERT_EQ(boxes.boxes.size(), 1u);
        // One box, naming the file and why it cannot be opened.
        EXPECT_THAT(boxes.boxes[0].text, StartsWith("Config not valid\n\n"));
        EXPECT_THAT(boxes.boxes[0].text, HasSubstr(c.path));
        EXPECT_THAT(boxes.boxes[0].text, HasSubstr(c.reason));
        EXPECT_EQ(doc.GetConfigurationPath(), adult);
        EXPECT_EQ(doc.GetTitle(), title);
        EXPECT_TRUE(doc.IsConnected());
        EXPECT_EQ(StampFile(c.path), before);
    }
    SettleDocument();
    EXPECT_EQ(Devices().size(), devices);
    EXPECT_EQ(doc.GetState(), CNyxarDoc::kStateConnected);
    // The data thread read each refused file while it was checked, and took none of them.
    EXPECT_THAT(frame.codes, IsEmpty());

    // The next file that passes is taken as ever.
    ASSERT_TRUE(doc.OnOpenDocument(adult));
    SettleDocument();
    // The device is still connected from the first open, so this load comes without a connection
    // report before it.
    EXPECT_THAT(frame.codes, ElementsAre("4"));
}

// The app's driver name decides between a load and a new connection. It is compared without case,
// so "TOLVANEPSG" only loads over "TolvanePSG", while "TolvaneHST" connects again.
TEST_F(DocumentTest, AnotherDriverConnectsAgainWhileTheSameDriverInAnyCaseOnlyLoads)
{
    const std::string first = Write("First.xml", ConfigurationText("TolvanePSG"));
    const std::string second = Write("Second.xml", ConfigurationText("TolvanePSG"));
    const std::string recorder = Write("Recorder.xml", ConfigurationText("TolvaneHST"));
    ASSERT_TRUE(doc.OnOpenDocument(first));
    SettleDocument();
    ASSERT_EQ(Devices().size(), 1u);

    app.driverName = "TOLVANEPSG";
    frame.codes.clear();
    ASSERT_TRUE(doc.OnOpenDocument(second));
    SettleDocument();
    EXPECT_THAT(frame.codes, ElementsAre("4"));
    EXPECT_EQ(Devices().size(), 1u);
    // The document keeps the spelling it connected with and does not take over the app's new one.
    EXPECT_EQ(doc.GetDriverName(), "TolvanePSG");

    app.driverName = "TolvaneHST";
    app.displayName = "Simulated recorder";
    frame.codes.clear();
    // Kept to show that a change of driver replaces the device but not the data thread, which goes
    // on with the new device.
    CDataThread* dataThread = doc.GetDataThread();
    ASSERT_TRUE(doc.OnOpenDocument(recorder));
    SettleDocument();
    EXPECT_THAT(frame.codes, ElementsAre("1:2", "4"));
    EXPECT_EQ(Devices().size(), 2u);
    EXPECT_EQ(doc.GetDataThread(), dataThread);
    EXPECT_EQ(doc.GetTitle(), "Recorder.xml (Simulated recorder) ");
    // The bars were registered once, however often the connection started.
    EXPECT_EQ(frame.registrations, 2);
    EXPECT_EQ(doc.Notifiers().Count(), 1u);
}

// A new configuration connects again even with the same driver, drops the configuration path, and
// closes the trace layout and the chart. The broadcast 48 tells the bars that the configuration
// closed.
TEST_F(DocumentTest, NewConfigurationConnectsWithoutAFileAndClosesTheDisplayFiles)
{
    const std::string adult = Write("Adult.xml", ConfigurationText("TolvanePSG"));
    ASSERT_TRUE(doc.OnOpenDocument(adult));
    SettleDocument();
    // Gives the document display files to close; without them the empty paths checked below would
    // prove nothing.
    doc.SetTraceLayoutName("Night", false);
    doc.SetObsChartName("Sleep", false);
    log.clear();
    frame.codes.clear();

    doc.NewConfiguration();
    EXPECT_EQ(doc.GetConfigurationPath(), "");
    EXPECT_EQ(doc.GetTraceLayoutPath(), "");
    EXPECT_EQ(doc.GetObsChartPath(), "");
    EXPECT_THAT(Filtered({"state:", "hint:", "DN:", "LoadTracePanes", "ResetDisplayCombos"}),
                ElementsAre("state:1", "hint:22", "LoadTracePanes:none", "DN:48", "ResetDisplayCombos"));
    SettleDocument();
    PumpDocument();
    // The codes lack the "4" that a file's load brings, because there is no file to read.
    EXPECT_THAT(frame.codes, ElementsAre("1:2", "1:1", "54"));
    EXPECT_EQ(Devices().size(), 2u);
    EXPECT_EQ(doc.GetTitle(), "Workspace (Simulated PSG)") << "without a file the title names the device";
    EXPECT_EQ(doc.GetConfigurationPath(), "");

    // Closing lets the data thread go as well, whereas a change of driver or a new configuration
    // replaces only the device.
    doc.OnCloseDocument();
    EXPECT_EQ(doc.GetDataThread(), nullptr);
    EXPECT_FALSE(doc.IsConnected());
}

// The app's start-up file is used when the device comes up and the document has no path. Once the
// document has one, a device asking for its configuration again does not bring the start-up file
// back.
TEST_F(DocumentTest, TheStartUpFileFillsOnlyADocumentWithoutOne)
{
    app.fileToOpen = Write("StartUp.xml", ConfigurationText("TolvanePSG"));
    doc.NewConfiguration();
    SettleDocument();
    PumpDocument();
    EXPECT_EQ(doc.GetConfigurationPath(), app.fileToOpen);

    const std::string adult = Write("Adult.xml", ConfigurationText("TolvanePSG"));
    ASSERT_TRUE(doc.OnOpenDocument(adult));
    SettleDocument();
    // Makes the simulated device ask for its configuration again, now that the document has a path
    // of its own.
    Device().Sim().RaiseEvent(DEVEVT_RELOAD_CONFIG, 0);
    PumpDocument();
    EXPECT_EQ(doc.GetConfigurationPath(), adult);
}

// Feeds reports straight to the document and checks the state, title, boxes and broadcasts each
// one causes. A failure sets state 3 and shows a box, but under automation the box is left out and
// the state is still set.
TEST_F(DocumentTest, TheDataThreadsReportsBecomeStatesBoxesAndBroadcasts)
{
    struct Case
    {
        WPARAM code;
        LPARAM value;
        bool automated;
        int state;
        std::string title;
        std::vector<unsigned> boxTexts;
        EventLog broadcasts;
    };
    doc.MakeConfigurationPath("Adult", false);
    // The value 9 is no known connection status and changes nothing. A start of recording leaves
    // state 0 too, as no device was connected before it.
    const Case cases[] = {
        {DTN_CONNECTION, kConnectionFailed, false, 3, "Error", {IDS_CONNECTION_FAILED}, {}},
        {DTN_CONNECTION, kConnectionWrongConfig, false, 3, "Error", {IDS_CONFIG_DOES_NOT_MATCH_DEVICE}, {}},
        {DTN_CONNECTION, kConnectionFailed, true, 3, "Error", {}, {}},
        {DTN_CONNECTION, 9, false, 0, "", {}, {}},
        {DTN_CONFIG_LOADED, 0, false, 0, "", {}, {"DN:14", "DN:12"}},
        {DTN_MONTAGE_CHANGED, 0, false, 0, "", {}, {"DN:55"}},
        {DTN_RECORDING_STARTED, 0, false, 0, "", {}, {}},
    };
    doc.AddNotifier(&bar);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.code) + ":" + std::to_string(c.value));
        // Every row starts from state 0 with an empty title, so a row that expects 0 and "" shows
        // that its report changed neither.
        doc.SetState(CNyxarDoc::kStateNone);
        doc.SetTitle();
        app.automated = c.automated;
        boxes.boxes.clear();
        log.clear();
        EXPECT_EQ(doc.OnDataThreadMessage(c.code, c.value), 0);
        EXPECT_EQ(doc.GetState(), c.state);
        EXPECT_EQ(doc.GetTitle(), c.title);
        // Must hold before the loop, which uses the same index for both lists.
        ASSERT_EQ(boxes.boxes.size(), c.boxTexts.size());
        for (std::size_t i = 0; i < c.boxTexts.size(); ++i)
            EXPECT_EQ(boxes.boxes[i].text, LoadString(c.boxTexts[i]));
        EXPECT_EQ(Filtered({"DN:"}), c.broadcasts);
    }
}

// The device's file follows a load only when the device took that file. A file read for the pages while a
// study recorded stays the pages' alone also when its notice comes after the study closed, so that Close
// Study still gives it to the device.
TEST_F(DocumentTest, TheDevicesFileFollowsOnlyALoadTheDeviceTook)
{
    doc.NewConfiguration();
    SettleDocument();
    PumpDocument();
    const std::string adult = Write("Adult.xml", ConfigurationText("TolvanePSG"));
    ASSERT_TRUE(doc.OnOpenDocument(adult));
    SettleDocument();
    PumpDocument();
    // The starting point: after a load the device took, the device's file is the one that was
    // opened.
    ASSERT_EQ(doc.GetConfigurationPlaces().device, adult);

    const std::string child = Write("Child.xml", ConfigurationText("TolvanePSG"));
    // Not settled yet, so the reports given by hand below are the first the document gets about
    // this file. The device's file stays Adult.xml until one of them says that the device took
    // Child.xml.
    ASSERT_TRUE(doc.OnOpenDocument(child));
    // With no study open, only the value in each notice can decide whether the device's file
    // changes.
    ASSERT_FALSE(doc.GetConfigurationPlaces().study);
    doc.OnDataThreadMessage(DTN_CONFIG_LOADED, kConfigLoadPagesOnly);
    EXPECT_EQ(doc.GetConfigurationPlaces().device, adult) << "read for the pages only";
    doc.OnDataThreadMessage(DTN_CONFIG_LOADED, kConfigLoadFailed);
    EXPECT_EQ(doc.GetConfigurationPlaces().device, adult) << "not read";
    doc.OnDataThreadMessage(DTN_CONFIG_LOADED, kConfigLoadOnDevice);
    EXPECT_EQ(doc.GetConfigurationPlaces().device, child);
    // Takes the reports of the real load that the open above started, after the ones given by hand
    // have been checked.
    SettleDocument();
    PumpDocument();
}

TEST_F(DocumentTest, TheBarsHearOfTheDeviceOncePerConnectionWhateverItReportsAfter)
{
    doc.AddNotifier(&bar);
    // Gives the document one connection status and returns how many times it broadcast 10, the
    // news of a device, for that status alone.
    const auto report = [&](LPARAM status)
    {
        log.clear();
        doc.OnDataThreadMessage(DTN_CONNECTION, status);
        return Filtered({"DN:10"}).size();
    };
    // "Configured" after "connected" would empty grids a configuration has filled in between.
    EXPECT_EQ(report(kConnectionConnected), 1u);
    EXPECT_EQ(report(kConnectionConfigured), 0u);
    EXPECT_EQ(report(kConnectionConfigured), 0u);
    EXPECT_EQ(doc.GetState(), CNyxarDoc::kStateConfigured);
    // After a failure the device is news again, however it comes back.
    report(kConnectionFailed);
    EXPECT_EQ(report(kConnectionConfigured), 1u);
    // A "connected" report is broadcast although "configured" has just announced the device; only
    // "configured" is held back when the device is known already.
    EXPECT_EQ(report(kConnectionConnected), 1u);
}

// A device that asks for its configuration again while a study records is configured anew with the
// study's: the document goes on recording, and says so.
TEST_F(DocumentTest, ADeviceConfiguredAgainWhileAStudyRecordsLeavesItRecording)
{
    doc.OnDataThreadMessage(DTN_CONNECTION, kConnectionConnected);
    doc.OnDataThreadMessage(DTN_CONNECTION, kConnectionConfigured);
    doc.OnDataThreadMessage(DTN_RECORDING_STARTED, 0);
    EXPECT_EQ(doc.GetState(), CNyxarDoc::kStateRecording);
    // This report sets the configured state at other times; during a recording it must not, or the
    // status line would say "Not Recording" while data is still recorded.
    doc.OnDataThreadMessage(DTN_CONNECTION, kConnectionConfigured);
    EXPECT_EQ(doc.GetState(), CNyxarDoc::kStateRecording);
    EXPECT_EQ(doc.GetStatusText().text, "Recording");
    // The end of the study leads back to the configured state, since the device stays configured.
    doc.OnDataThreadMessage(DTN_STUDY_CLOSED, 0);
    EXPECT_EQ(doc.GetState(), CNyxarDoc::kStateConfigured);
    EXPECT_EQ(doc.GetStatusText().text, "Not Recording");
}

// The title depends on the state first. Configured puts the given text after "Workspace", or
// without one the configuration, the display name or the driver name, whichever is found first.
// Connected ignores the text and shows the file name with its extension and the device.
TEST_F(DocumentTest, TheTitleFollowsTheState)
{
    struct Case
    {
        int state;
        const char* file;
        const char* driver;
        const char* displayName;
        const char* text;
        std::string title;
    };
    // In state 6 the device in parentheses is followed by a space, as in "Adult.xml (Device X) ",
    // but a file or device alone has none. States 5 and 7 give an empty title, like state 0.
    const Case cases[] = {
        {0, "Adult", "TolvanePSG", "Device X", "T", ""},
        {1, "Adult", "TolvanePSG", "Device X", "T", "Loading device settings"},
        {2, "Adult", "TolvanePSG", "Device X", "T", "Workspace (T)"},
        {2, "Adult", "TolvanePSG", "Device X", nullptr, "Workspace (Adult)"},
        {2, "", "TolvanePSG", "Device X", nullptr, "Workspace (Device X)"},
        {2, "", "TolvanePSG", "", nullptr, "Workspace (TolvanePSG)"},
        {2, "", "", "", nullptr, "Workspace"},
        {3, "Adult", "TolvanePSG", "Device X", "T", "Error"},
        // Recording: what records, whatever the text, with the mark of edits after the configuration's name.
        {4, "Adult", "TolvanePSG", "Device X", "T", "Workspace (Adult[*])"},
        {5, "Adult", "TolvanePSG", "Device X", "T", ""},
        {6, "Adult", "TolvanePSG", "Device X", "T", "Adult.xml (Device X) "},
        {6, "Adult", "TolvanePSG", "", nullptr, "Adult.xml (TolvanePSG) "},
        {6, "Adult", "", "", nullptr, "Adult.xml"},
        {6, "", "TolvanePSG", "Device X", nullptr, "Device X"},
        {6, "", "TolvanePSG", "", nullptr, "TolvanePSG"},
        {7, "Adult", "TolvanePSG", "Device X", "T", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.state) + " " + c.title);
        CNyxarDoc document(&app);
        // The names must be in the app before the open below, as the titles expected for the row
        // contain them.
        app.driverName = c.driver;
        app.displayName = c.displayName;
        document.OnOpenDocument("(none)");
        if (*c.file)
            document.MakeConfigurationPath(c.file, false);
        // The state goes first because SetTitle builds the title for the state the document is in.
        document.SetState(c.state);
        document.SetTitle(c.text);
        EXPECT_EQ(document.GetTitle(), c.title);
    }
}

// Saving asks only when the target exists and is not the document's own file. Adult.xml is the
// document's own and New.xml does not exist, so both are written without a question; Other.xml is
// written only after a yes.
TEST_F(DocumentTest, SavingAsksOnlyBeforeOverwritingAnotherFile)
{
    const std::string adult = Write("Adult.xml", ConfigurationText("TolvanePSG"));
    const std::string other = Write("Other.xml", ConfigurationText("TolvanePSG"));
    // Makes Adult.xml the document's own file without loading it.
    doc.MakeConfigurationPath("Adult", false);
    struct Case
    {
        std::string path;
        int answer;
        bool asked;
        bool written;
    };
    const Case cases[] = {
        {adult, IDNO, false, true},
        {folder + "New.xml", IDNO, false, true},
        {other, IDNO, true, false},
        {other, IDYES, true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        boxes.boxes.clear();
        // The rows that expect no question carry IDNO as well: if a box did come up, the answer
        // would stop the write and the row would fail twice.
        boxes.boxAnswers = {c.answer};
        log.clear();
        // The result is true even when the user says no; only the missing WriteConfigurationFile
        // entry shows that nothing was written.
        EXPECT_TRUE(doc.OnSaveDocument(c.path));
        EXPECT_EQ(boxes.boxes.size(), c.asked ? 1u : 0u);
        if (c.asked)
        {
            EXPECT_EQ(boxes.boxes[0].text, "A file with that name already exists.  Continue anyway?");
        }
        EXPECT_EQ(Filtered({"WriteConfigurationFile"}).size(), c.written ? 1u : 0u);
    }
    frame.modified = true;
    EXPECT_TRUE(doc.CanFileSave());
    doc.OnFileSaveAs();
    // Save As hands over to the saving of all files, marked "as", and does not write the
    // configuration by itself.
    EXPECT_EQ(log.back(), "SaveAllFiles:as");
}

TOLVANE_THREADED_SUITE(NyxarDocTest);

// Four threads widen the recorded range at the same time. Each writer moves the start down and the
// end up, so a lost update at either extreme would leave the final range too narrow.
TEST(NyxarDocTest, TheRecordedRangeHoldsUnderConcurrentExtension)
{
    CNyxarDoc document;
    double start = 0.0;
    double end = 0.0;
    // Before the first extension there is no range, and the call says so by returning false.
    EXPECT_FALSE(document.DataThreadOwner().GetDataTimeRange(&start, &end));
    std::vector<std::thread> writers;
    for (int writer = 0; writer < 4; ++writer)
        writers.emplace_back(
            [&document, writer]
            {
                for (int block = 0; block < 500; ++block)
                {
                    // The second argument is a length. The lowest start comes from writer 3 at
                    // block 499: 1000 - 1500 - 499 = -999.
                    document.ExtendDataTimeRange(1000.0 - writer * 500 - block, 1.0);
                    document.ExtendDataTimeRange(2000.0 + writer * 500 + block, 2.0);
                }
            });
    // The threads use the document and must all be done before the range is read for the last
    // time.
    for (std::thread& writer : writers)
        writer.join();
    ASSERT_TRUE(document.DataThreadOwner().GetDataTimeRange(&start, &end));
    EXPECT_EQ(start, 1000.0 - 3 * 500 - 499);
    // The last block starts at 2000 + 1500 + 499 = 3999 and lasts 2, so the range ends at 4001.
    // Whole numbers of this size are exact in a double, so plain equality will do.
    EXPECT_EQ(end, 2000.0 + 3 * 500 + 499 + 2.0);
}

// A given text takes the place of the study title. The workspace title goes in front with the
// other in parentheses, as in "Lab (Adult)"; if only one of them is there, it stands without
// parentheses.
TEST(NyxarDocTest, TheDriverTitleJoinsWorkspaceTextAndStudy)
{
    struct Case
    {
        const char* workspace;
        const char* study;
        const char* text;
        const char* title;
    };
    const Case cases[] = {
        {"", "", nullptr, ""},
        {"", "Smith", nullptr, "Smith"},
        {"", "Smith", "Adult", "Adult"},
        {"Lab", "", nullptr, "Lab"},
        {"Lab", "Smith", nullptr, "Lab (Smith)"},
        {"Lab", "Smith", "Adult", "Lab (Adult)"},
    };
    // Registry, app and host are declared in the order they build on each other, so they are
    // destroyed in the reverse order.
    ClassRegistry registry;
    CNyxarApp app(registry);
    CAppDocumentHost host(app);
    for (const Case& c : cases)
    {
        app.SetWorkspaceTitle(c.workspace);
        app.SetStudyTitle(c.study);
        // A null text is printed as a word, because streaming a null character pointer is
        // undefined.
        EXPECT_EQ(host.MakeDriverTitle(c.text), c.title)
            << c.workspace << "|" << c.study << "|" << (c.text ? c.text : "null");
    }
}

// The first rule is the configured state, which shows "Not Recording" or "Monitor Mode" whatever
// else is set. Next comes the override text, if not empty, and last the text given to
// SetStatusText.
TEST_F(DocumentTest, TheStatusLineSaysTheFirstRuleThatApplies)
{
    struct Case
    {
        int state;
        bool monitor;
        const char* overrideText;
        std::string text;
        ColourRef colour;
        int number;
    };
    const ColourRef kSet = MakeColourRef(10, 20, 30);
    const ColourRef kOverride = MakeColourRef(1, 2, 3);
    // The third row has monitor mode on in the connected state and still shows the override, so
    // monitor mode counts only when configured. The number 12 appears only where the set text
    // itself is shown.
    const Case cases[] = {
        {CNyxarDoc::kStateConfigured, false, "Lights out", "Not Recording", MakeColourRef(255, 164, 164), 35},
        {CNyxarDoc::kStateConfigured, true, "", "Monitor Mode", MakeColourRef(164, 164, 255), 35},
        {CNyxarDoc::kStateConnected, true, "Lights out", "Lights out", kOverride, 40},
        {CNyxarDoc::kStateConnected, false, "", "Recording", kSet, 12},
        {CNyxarDoc::kStateLoading, false, "", "Recording", kSet, 12},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.state) + " " + c.text);
        app.switchM = c.monitor;
        CNyxarDoc document(&app);
        document.SetStatusText("Recording", kSet, 12);
        document.SetStatusOverride(c.overrideText, kOverride);
        document.SetState(c.state);
        const CNyxarDoc::SStatusLine status = document.GetStatusText();
        EXPECT_EQ(status.text, c.text);
        EXPECT_EQ(status.colour, c.colour);
        EXPECT_EQ(status.number, c.number);
    }
}

// The recording state supplies "Recording" and a colour of its own when no text was set; a text
// set later takes their place.
TEST_F(DocumentTest, ARecordingThatNobodyGaveAStatusTextSaysRecording)
{
    CNyxarDoc document(&app);
    document.SetState(CNyxarDoc::kStateConnected);
    EXPECT_EQ(document.GetStatusText().text, ""); // no study: nothing to say
    document.SetState(CNyxarDoc::kStateRecording);
    const CNyxarDoc::SStatusLine recording = document.GetStatusText();
    EXPECT_EQ(recording.text, "Recording");
    EXPECT_EQ(recording.colour, MakeColourRef(128, 240, 128));
    document.SetStatusText("Lights out", MakeColourRef(10, 20, 30), 12);
    EXPECT_EQ(document.GetStatusText().text, "Lights out");
}

// A changed text refreshes the display only if it is the one being shown. Each refresh logs a hint
// to the views and then the frame's state entry, so a hidden change shows as no entries at all.
TEST_F(DocumentTest, TheStatusLineIsShownAgainOnlyWhenItsTextCounts)
{
    // Used instead of the fixture's log, and declared first because the view and the frame below
    // write into it.
    EventLog log;
    CNyxarDoc document(&app);
    LoggingView view(log);
    FakeDocumentFrame frame(document, log);
    document.AddView(&view);
    document.SetFrame(&frame);
    const std::string shown = "hint:" + std::to_string(HINT_STATUS_TEXT);

    document.SetState(CNyxarDoc::kStateConnected);
    // Drops what the change of state logged, leaving only the entries of the status calls.
    log.clear();
    document.SetStatusText("Recording", 0, 35);
    EXPECT_THAT(log, ElementsAre(shown, "state:6")) << "the views, then the frame's status display";
    document.SetStatusOverride("Lights out", 0);
    document.SetStatusText("Recording again", 0, 35); // hidden behind the override
    // Three calls but two refreshes: the first text and the override were shown, the second text
    // was not.
    EXPECT_THAT(log, ElementsAre(shown, "state:6", shown, "state:6"));

    document.SetState(CNyxarDoc::kStateConfigured); // "Not Recording" stands above both
    log.clear();
    // Even clearing the override refreshes nothing here, since the configured state's own text
    // covers it.
    document.SetStatusOverride("", 0);
    document.SetStatusText("Recording", 0, 35);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(document.GetStatusText().text, "Not Recording");
    // The view was declared after the document and is destroyed before it, so it must leave the
    // document's list first.
    document.RemoveView(&view);
}

namespace
{
// A bar reading the configuration as the load broadcasts reach it: what it read, and whether its parse
// is still alive afterwards.
class ConfigurationReader : public CToolBarNotifier
{
public:
    struct SRead
    {
        int code;
        // Kept for comparing addresses only; the parse it points to may be gone by the time the
        // test looks.
        const XmlDocument* parse;
        std::string note;
    };
    void Notify(CNyxarDoc* document, int code, std::intptr_t) override
    {
        if (code != DN_CONFIG_LOADING && code != DN_CONFIG_LOADED)
            return;
        // Holds the parse for the length of this call only. When the document has none, the note
        // stays empty and a null address is recorded.
        const std::shared_ptr<const XmlDocument> parse = document->GetConfigurationXml();
        const XmlNode note = parse ? parse->SelectSingleNode("./TOLVANE/NOTE") : XmlNode();
        reads.push_back({code, parse.get(), note ? note.Text() : std::string()});
        // Stored as a weak pointer, which does not keep the parse alive; a strong one would make
        // the later check for expiry fail.
        parses.push_back(parse);
    }
    std::vector<SRead> reads;
    std::vector<std::weak_ptr<const XmlDocument>> parses;
};
} // namespace

// Each load must read the file as it is on the disk at that moment, share one parse between its
// "loading" and "loaded" broadcasts, and let it go afterwards. The NOTE element tells which
// version of the file was read.
TEST_F(DocumentTest, EveryLoadReadsOneParseOfTheFileAsItIsThenAndNothingKeepsIt)
{
    ConfigurationReader reader;
    // Has the frame register the reader together with the usual bar, so it hears the broadcasts of
    // every load below.
    frame.bars = {&bar, &reader};
    const std::string path = Write("Adult.xml", ConfigurationText("TolvanePSG", "<NOTE>one</NOTE>"));
    const auto open = [&](const std::string& expected, const std::function<void()>& beforeTheLoad)
    {
        SCOPED_TRACE(expected);
        reader.reads.clear();
        reader.parses.clear();
        EXPECT_TRUE(doc.OnOpenDocument(path));
        // Runs between the open's check of the file and the settling of its load, which is where
        // the last case changes the file.
        beforeTheLoad();
        SettleDocument();
        // Returns from this lambda only, not from the test, so later opens still run. Without it,
        // a load that reached no bar would pass the loop unnoticed.
        ASSERT_FALSE(reader.reads.empty());
        for (std::size_t i = 0; i < reader.reads.size(); ++i)
        {
            EXPECT_EQ(reader.reads[i].note, expected);
            // DN_CONFIG_LOADED reads the parse that its DN_CONFIG_LOADING read.
            if (reader.reads[i].code == DN_CONFIG_LOADED)
            {
                // A "loaded" broadcast must have an entry before it, or reads[i - 1] would lie
                // outside the vector.
                ASSERT_GT(i, 0u);
                EXPECT_EQ(reader.reads[i - 1].code, DN_CONFIG_LOADING);
                EXPECT_EQ(reader.reads[i].parse, reader.reads[i - 1].parse);
            }
        }
        for (const std::weak_ptr<const XmlDocument>& parse : reader.parses)
            EXPECT_TRUE(parse.expired());
        // The expired pointers show that nobody keeps the parse, and this that the document itself
        // knows it has none.
        EXPECT_FALSE(doc.HoldsConfigurationXml());
    };
    const auto save = [&](const std::string& note)
    { ASSERT_TRUE(WriteFileAtomic(path, ConfigurationText("TolvanePSG", "<NOTE>" + note + "</NOTE>"))); };

    open("one", [] {});
    // Saved between two opens, and saved after the open checked the file but before its load.
    save("two");
    open("two", [] {});
    // The file says "two" when the open checks it and "three" when it is loaded. Reading "three"
    // shows that the load parses the file again and does not reuse what the check read.
    open("three", [&] { save("three"); });
    EXPECT_TRUE(boxes.boxes.empty());
}

namespace
{
// An automation object that logs the ids it is invoked with, and whether it is still held.
class LoggingDispatch final : public ComObject<IDispatch>
{
public:
    explicit LoggingDispatch(std::vector<std::string>& log, const char* name) : m_log(log), m_name(name) {}
    // Runs when the last reference is released, so this entry marks the moment nobody holds the
    // object any more.
    ~LoggingDispatch() override { m_log.push_back(m_name + " gone"); }
    HRESULT Invoke(DISPID id, unsigned short, std::span<const Variant>, Variant*) override
    {
        m_log.push_back(m_name + " " + std::to_string(id));
        // Logged before the answer, so a refused call appears in the log as well.
        return id == refusing ? E_FAIL : S_OK;
    }
    // With 0 here the id 5 is accepted; a test sets 5 to have that call refused.
    DISPID refusing = 0;

private:
    std::vector<std::string>& m_log;
    std::string m_name;
};
} // namespace

// The document's automation object is told (5) before the document lets it go: when another replaces it
// and when the document ends; one that refuses is let go all the same.
TEST_F(DocumentTest, TheAutomationObjectIsToldBeforeTheDocumentLetsItGo)
{
    // Declared outside the block, because the objects still write into it while the document is
    // being destroyed.
    std::vector<std::string> log;
    {
        CNyxarDoc document(&app);
        auto first = MakeComObject<LoggingDispatch>(log, "first");
        first->refusing = 5;
        document.SetDispatchDriver(std::make_unique<CDocDispatchDriver>(first.Get()));
        // Gives up the test's own reference. Otherwise "first gone" would not appear when the
        // document replaces the object.
        first.Reset();
        // The temporary reference ends with this statement, so from then on only the driver keeps
        // the second object alive.
        document.SetDispatchDriver(
            std::make_unique<CDocDispatchDriver>(MakeComObject<LoggingDispatch>(log, "second").Get()));
        // The refused call comes first and the release follows, so an error from the object does
        // not make the document hold on to it.
        EXPECT_EQ(log, (std::vector<std::string>{"first 5", "first gone"}));
        ASSERT_NE(document.GetDispatchDriver(), nullptr);
    }
    // The end of the block destroyed the document, which told the second object in the same way
    // before letting it go.
    EXPECT_EQ(log, (std::vector<std::string>{"first 5", "first gone", "second 5", "second gone"}));
}
