// The defaults bar: titles of the display files, storage rates, DEFAULTCONFIG and the scoring broadcast,
// under the program's document connected to the simulated amplifier.
#include "editor/DefaultPolyBar.h"
#include "platform/StringConv.h"
#include "recording/ChannelList.h"
#include "res/BroadcastCodes.h"
#include "shell/ConfigFileWriter.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/shell/DocumentFixture.h"
#include "tests/testmain/ThreadedSuites.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QMainWindow>
#include <QRadioButton>
#include <gmock/gmock.h>

using ::testing::Contains;
using ::testing::Not;

namespace
{
// One run of equal channels: count entries are added with the same rate and type, so 128 channels
// of 2048 Hz take a single line in the table.
struct SRateChannel
{
    int rate;
    int type;
    int count;
};

struct SRateCase
{
    const char* what;
    std::vector<SRateChannel> channels;
    // Expected whole megabytes per hour, one figure per storage format, floating point first.
    // Fractions are cut: 256 Hz at 4 bytes a sample is 3,686,400 bytes an hour, 3.5 units of
    // 1,048,576 bytes, and 3 is expected.
    std::array<std::int64_t, 3> megabytes;
};

TEST(StorageRates, MegabytesPerHourPerFormat)
{
    // Rows with only slow or type 2 channels expect the same size in all three formats. The large
    // montage shows packing: 262,144 samples a second make exactly 3600 units at 4 bytes, and
    // would make 1800 and 900 at 2 bytes and 1 byte, so the expected 1803 and 903 include 3 more
    // for the packed form.
    const SRateCase cases[] = {
        {"nothing", {}, {0, 0, 0}},
        {"256 Hz and a stepped 1 Hz channel", {{256, 0, 1}, {1, 2, 1}}, {3, 1, 0}},
        {"a slow channel is stored as floating point", {{32, 1, 10}}, {4, 4, 4}},
        {"a stepped fast channel too", {{256, 2, 1}}, {3, 3, 3}},
        {"64 Hz is packed as a fast channel", {{64, 0, 100}}, {87, 46, 24}},
        // 128 x 2048 Hz overflows 32 bits in the floating-point total.
        {"a large montage", {{2048, 0, 128}}, {3600, 1803, 903}},
        {"derived, epoch and user-input entries take nothing",
         {{256, 0, 1}, {-1, 1, 5}, {-30, 1, 6}},
         {3, 1, 0}},
    };
    for (const SRateCase& c : cases)
    {
        CChannelList list;
        // Runs on across the groups of a case, so no two entries of a list share an id or a name.
        int id = 0;
        for (const SRateChannel& channel : c.channels)
            for (int i = 0; i < channel.count; ++i, ++id)
                list.AddChannel(id, "C" + std::to_string(id), channel.rate, channel.type, 1, 1, 0, "V", "", 0,
                                0);
        EXPECT_EQ(ComputeStorageRates(list), c.megabytes) << c.what;
    }
}

TEST(DefaultTitles, ExtensionsAreCutInAnyCase)
{
    // A lone .pol stays, since it goes only together with the .xml after it. A name that is
    // nothing but .xml gives an empty title.
    const std::pair<const char*, const char*> layouts[] = {{"Adult.pol.xml", "Adult"},
                                                           {"ADULT.POL.XML", "ADULT"},
                                                           {"Adult.tnd.xml", "Adult"},
                                                           {"Adult.xml", "Adult"},
                                                           {"Adult", "Adult"},
                                                           {"Adult.pol", "Adult.pol"},
                                                           {".xml", ""}};
    for (const auto& [name, title] : layouts)
        EXPECT_EQ(CDefaultPolyBar::MakeLayoutTitle(name), title) << name;
    // Unlike the layouts, a chart loses .obs even without .xml behind it. The .pol suffix means
    // nothing here: Sleep.pol.xml loses .xml alone.
    const std::pair<const char*, const char*> charts[] = {{"Sleep.obs.xml", "Sleep"},
                                                          {"Sleep.OBS", "Sleep"},
                                                          {"Sleep.Obs.Xml", "Sleep"},
                                                          {"Sleep", "Sleep"},
                                                          {"Sleep.pol.xml", "Sleep.pol"}};
    for (const auto& [name, title] : charts)
        EXPECT_EQ(CDefaultPolyBar::MakeObsChartTitle(name), title) << name;
}

// Holds a real bar in a real window and puts it where the document reaches it: among the frame's
// bars, which get the broadcasts, and among the contributors to the channel list. Tests open a
// file, then read the controls or the section the bar writes.
class DefaultsBarTest : public DocumentTest
{
protected:
    DefaultsBarTest()
    {
        // EXPECT and not ASSERT: a fatal assertion returns from its function, which GoogleTest
        // does not allow in a constructor.
        EXPECT_TRUE(defaults.Create(&window));
        window.addDockWidget(Qt::LeftDockWidgetArea, &defaults);
        window.resize(400, 500);
        window.show();
        QCoreApplication::processEvents(); // the deferred fill of the lists
        frame.bars = {&bar, &defaults};
        frame.channels.SetContributors({nullptr, nullptr, &defaults, nullptr});
    }
    ~DefaultsBarTest() override
    {
        // The bar is a plain member, while a QObject deletes its children. It leaves the layout
        // and its parent here, so the window does not own it when both are destroyed.
        window.removeDockWidget(&defaults);
        defaults.setParent(nullptr);
    }

    void Open(const std::string& defaultConfig)
    {
        const std::string path = Write("Night.xml", ConfigurationText("TolvanePSG", defaultConfig));
        // A fatal failure leaves this helper only; the calling test runs on. On success the
        // document has settled and posted work is done before returning, so tests can read the
        // controls at once.
        ASSERT_TRUE(doc.OnOpenDocument(path));
        SettleDocument();
        QCoreApplication::processEvents();
    }

    std::string Section()
    {
        XmlDocument document;
        XmlNode section = document.AppendChild(document.CreateElement("DEFAULTCONFIG"));
        // The returned text includes the DEFAULTCONFIG element itself, so it can be compared
        // directly with kDefaults.
        EXPECT_EQ(defaults.SaveSection(ConfigSection::DefaultConfig, document, section), S_OK);
        return section.Xml();
    }

    std::string Text(int id) { return FromQString(defaults.Label(id)->text()); }

    QMainWindow window;
    CDefaultPolyBar defaults{273, "Defaults", {300, 400}};
};

// R&K and format 2 differ from the state after closing, so a value that was not read shows up. The
// order of the elements matters too: tests compare the written section with this text as a whole.
const std::string kDefaults = "<DEFAULTCONFIG><POLYGRAPH>Adult</POLYGRAPH><TREND1>None</TREND1>"
                              "<OBSERVATIONCHART>None</OBSERVATIONCHART><SCORETYPE>CHILD</SCORETYPE>"
                              "<SCOREMODE>RANDK</SCOREMODE><COMPRESSION>2</COMPRESSION></DEFAULTCONFIG>";
} // namespace

TOLVANE_THREADED_SUITE(DefaultsBarTest);

TEST_F(DefaultsBarTest, WithoutADocumentTheSectionFails)
{
    XmlDocument document;
    XmlNode section = document.AppendChild(document.CreateElement("DEFAULTCONFIG"));
    // No file has been opened, so the bar has nothing to save: it reports failure and must leave
    // the element without children.
    EXPECT_EQ(defaults.SaveSection(ConfigSection::DefaultConfig, document, section), E_FAIL);
    EXPECT_TRUE(section.ChildElements().empty());
}

TEST_F(DefaultsBarTest, ALoadedConfigurationIsShownAndWrittenBackAsRead)
{
    Open(kDefaults);
    EXPECT_EQ(Text(CDefaultPolyBar::IDC_TRACE_LAYOUT), "Adult");
    EXPECT_EQ(Text(CDefaultPolyBar::IDC_TREND_LAYOUT), "None");
    EXPECT_EQ(Text(CDefaultPolyBar::IDC_OBS_CHART), "None");
    EXPECT_EQ(defaults.Combo(CDefaultPolyBar::IDC_STUDY_TYPE)->currentText(), "Child");
    EXPECT_EQ(defaults.Combo(CDefaultPolyBar::IDC_SCORING_MODE)->currentText(), "R&K");
    // COMPRESSION is the offset from the first format's button, so 2 checks the third one.
    EXPECT_TRUE(defaults.Radio(CDefaultPolyBar::IDC_FORMAT_FIRST + 2)->isChecked());
    EXPECT_FALSE(defaults.IsModified());
    // The rates follow the shared channel list, rebuilt with the bar's scoring.
    EXPECT_THAT(Text(CDefaultPolyBar::IDC_RATE_FIRST), testing::EndsWith(" Mb per Hour"));
    EXPECT_EQ(doc.GetChannelList()->m_scoringMode, CChannelList::kScoringRandk);
    EXPECT_EQ(doc.GetChannelList()->m_scoringType, 1);
    // The engine reads "None" as no chart, which shows "None" again and is written without ".obs".
    EXPECT_EQ(Section(), kDefaults);

    // Through the whole file and back.
    SectionSource sections{{ConfigSection::DefaultConfig, &defaults}};
    CConfigFileWriter writer(sections);
    ASSERT_TRUE(writer.Write(folder + "Again.xml", "TolvanePSG")) << writer.LastError();
    ASSERT_TRUE(doc.OnOpenDocument(folder + "Again.xml"));
    SettleDocument();
    EXPECT_EQ(Section(), kDefaults);
}

TEST_F(DefaultsBarTest, TheScoringModeIsAnnouncedAndTheStudyTypeIsNot)
{
    Open(kDefaults);
    // Opening the file has already filled the log; after clearing, a DN:58 can only come from the
    // edits below.
    log.clear();
    defaults.Combo(CDefaultPolyBar::IDC_STUDY_TYPE)->setCurrentIndex(2);
    EXPECT_THAT(log, Not(Contains("DN:58")));
    EXPECT_TRUE(defaults.IsModified());
    // A changed study type only marks the shared list as out of date. The rebuild comes with the
    // scoring mode below and then takes both values, the new mode and type 2.
    EXPECT_TRUE(defaults.IsChannelListChanged());
    defaults.Combo(CDefaultPolyBar::IDC_SCORING_MODE)->setCurrentIndex(0);
    EXPECT_THAT(log, Contains("DN:58"));
    // Receivers read the new mode from the rebuilt list.
    EXPECT_EQ(doc.GetChannelList()->m_scoringMode, CChannelList::kScoringAasm);
    EXPECT_EQ(doc.GetChannelList()->m_scoringType, 2);
    EXPECT_FALSE(defaults.IsChannelListChanged());
    EXPECT_THAT(Section(), testing::HasSubstr("<SCORETYPE>INFANT</SCORETYPE><SCOREMODE>AASM</SCOREMODE>"));
    // Only a file safely written clears the flag.
    EXPECT_TRUE(defaults.IsModified());
    SectionSource sections{{ConfigSection::DefaultConfig, &defaults}};
    CConfigFileWriter writer(sections);
    ASSERT_TRUE(writer.Write(folder + "Again.xml", "TolvanePSG")) << writer.LastError();
    EXPECT_FALSE(defaults.IsModified());
}

TEST_F(DefaultsBarTest, ChartTitlesGetOneExtensionAndClosingResets)
{
    Open(kDefaults);
    // A chart chosen by name: the title without its extensions, written with ".obs" once.
    defaults.Label(CDefaultPolyBar::IDC_OBS_CHART)->setText("Sleep.OBS");
    // The label's text is what gets saved. An extension already there is kept in its own case and
    // not doubled; only a title without one gains .obs.
    EXPECT_THAT(Section(), testing::HasSubstr("<OBSERVATIONCHART>Sleep.OBS</OBSERVATIONCHART>"));
    defaults.Label(CDefaultPolyBar::IDC_OBS_CHART)->setText("Sleep");
    EXPECT_THAT(Section(), testing::HasSubstr("<OBSERVATIONCHART>Sleep.obs</OBSERVATIONCHART>"));
    // Resetting the layout does not mark the bar as modified. The flag comes with the broadcast
    // below.
    defaults.ResetTraceLayout();
    EXPECT_EQ(Text(CDefaultPolyBar::IDC_TRACE_LAYOUT), "None");
    EXPECT_FALSE(defaults.IsModified());

    doc.Broadcast(DN_TRACE_LAYOUT_NAMED);
    EXPECT_TRUE(defaults.IsModified());
    // Closing must undo the flag and the loaded choices together: R&K goes back to index 0 and
    // format 2 to the first button.
    doc.Broadcast(DN_CONFIG_CLOSED);
    EXPECT_FALSE(defaults.IsModified());
    EXPECT_EQ(Text(CDefaultPolyBar::IDC_OBS_CHART), "None");
    EXPECT_EQ(defaults.Combo(CDefaultPolyBar::IDC_SCORING_MODE)->currentIndex(), 0);
    EXPECT_TRUE(defaults.Radio(CDefaultPolyBar::IDC_FORMAT_FIRST)->isChecked());
    // The list held R&K: it is stale now.
    EXPECT_TRUE(defaults.IsChannelListChanged());
}

// Scrolling the page over a list the person is not working in changes nothing; in the list, the wheel
// chooses as usual.
TEST_F(DefaultsBarTest, ListsTakeTheWheelOnlyWhileTheyHaveTheKeyboard)
{
    Open(kDefaults);
    // Qt gives the keyboard focus only to widgets of the active window; without this the hasFocus
    // check at the end could not hold.
    QApplication::setActiveWindow(&window);
    for (const int id : {CDefaultPolyBar::IDC_STUDY_TYPE, CDefaultPolyBar::IDC_SCORING_MODE})
    {
        QComboBox* list = defaults.Combo(id);
        // Takes the focus off the list, the condition under which the wheel must be refused.
        window.setFocus();
        ASSERT_FALSE(list->hasFocus());
        EXPECT_FALSE(TurnWheel(list)) << id;
        EXPECT_EQ(list->currentIndex(), 1) << id; // Child, R&K as loaded
        EXPECT_FALSE(defaults.IsModified());
    }
    QComboBox* type = defaults.Combo(CDefaultPolyBar::IDC_STUDY_TYPE);
    type->setFocus();
    ASSERT_TRUE(type->hasFocus());
    // With the focus the turn is taken and moves one entry, from Child at index 1 to Infant.
    EXPECT_TRUE(TurnWheel(type));
    EXPECT_EQ(type->currentText(), "Infant");
    EXPECT_TRUE(defaults.IsModified());
}

TEST_F(DefaultsBarTest, ScreenOfTheBar)
{
    Open(kDefaults);
    // Written beside the test program, in the format given by the suffix. The test checks that the
    // picture can be saved, not how it looks.
    const QString path = QCoreApplication::applicationDirPath() + "/defaults-bar.png";
    ASSERT_TRUE(defaults.grab().save(path));
}
