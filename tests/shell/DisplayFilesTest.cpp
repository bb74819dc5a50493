/*
 * Runs the document's scan for display files against a real temporary folder, and checks what
 * becomes of the results. WriteFolder lays down files that fit, foreign ones and broken ones; a
 * scan, asked for directly or set off by opening a configuration, sorts them into lists of trace
 * layouts, trend layouts and observation charts. Later tests use those lists to select a chart by
 * title and to load the defaults a configuration names. What the document tells bars, view and
 * frame lands in the fixture's one log, so tests clear it just before the call they measure.
 */
#include "tests/shell/DocumentFixture.h"
#include "tests/testmain/ThreadedSuites.h"

#include <gmock/gmock.h>

#include <algorithm>

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

namespace
{
template <class Info> std::vector<std::string> Titles(const std::vector<Info>& files)
{
    std::vector<std::string> titles;
    for (const Info& file : files)
        titles.push_back(file.m_title);
    return titles;
}

// The match is exact, case included, and null means no such title. The pointer goes into the
// vector itself, so it must not be used after a scan or clear that changes the list.
const CPolyFileInfo* FindLayout(const std::vector<CPolyFileInfo>& files, const std::string& title)
{
    const auto found = std::find_if(files.begin(), files.end(), [&](const CPolyFileInfo& f) { return f.m_title == title; });
    return found == files.end() ? nullptr : &*found;
}
} // namespace

// A configuration folder with display files that fit, foreign files and broken ones.
class DisplayFilesTest : public DocumentTest
{
protected:
    // Each file probes one rule of the scan; the tests count on exactly three trace layouts, two
    // trend layouts and two charts coming out of it.
    void WriteFolder()
    {
        // Panes without traces name no input, so this layout and the next fit whatever
        // configuration is loaded.
        WriteTraceLayout(registry, folder + "Night.pol.xml", {{}, {}});
        WriteTraceLayout(registry, folder + "ADULT.POL.xml", {{}});
        WriteTraceLayout(registry, folder + "Foreign.pol.xml", {{"NoSuchInput"}});
        // Cut off in mid-element, so it cannot be parsed; the next file parses but has a trend
        // layout's root under a trace layout's extension. Neither may be listed.
        Write("Broken.pol.xml", "<MONTAGE><PANES>");
        Write("Trend.pol.xml", "<?xml version=\"1.0\"?><QVTREND><GRAPHS/></QVTREND>");
        Write("Trend.tnd.xml", "<?xml version=\"1.0\"?><QVTREND><GRAPHS/></QVTREND>");
        Write("Second.TND.XML", "<QVTREND><GRAPHS><GRAPH/></GRAPHS></QVTREND>");
        // A trend layout needs its GRAPHS element, even an empty one, to be listed; this file and
        // the empty one below fall out.
        Write("NoGraphs.tnd.xml", "<QVTREND/>");
        Write("Empty.tnd.xml", "");
        // Charts are listed by file name alone: Sleep holds foreign XML and Wake nothing at all,
        // yet both count. The case of "XML" is free, but "OBS" in capitals keeps Upper out.
        Write("Sleep.obs.xml", "<anything/>");
        Write("Wake.obs.XML", "");
        Write("Upper.OBS.xml", "<anything/>");
        Write("Adult.xml", ConfigurationText("TolvanePSG"));
        Write("notes.txt", "Sleep.obs.xml");
    }
};

TOLVANE_THREADED_SUITE(DisplayFilesTest);

TEST_F(DisplayFilesTest, TheFolderIsScannedIntoThreeListsAndForeignOrBrokenFilesAreLeftOut)
{
    WriteFolder();
    // Taken before the scan, to show at the end that reading a broken layout leaves its bytes as
    // they were.
    const std::string before = ReadWholeFile(folder + "Broken.pol.xml");
    doc.ScanDisplayFiles(true, true, true);
    const SDisplayFileLists& lists = doc.GetFileLists();
    EXPECT_THAT(Titles(lists.m_traceLayouts), UnorderedElementsAre("Night", "ADULT", "Foreign"));
    EXPECT_THAT(Titles(lists.m_trendLayouts), UnorderedElementsAre("Trend", "Second"));
    EXPECT_THAT(Titles(lists.m_obsCharts), UnorderedElementsAre("Sleep", "Wake"));
    const CPolyFileInfo* night = FindLayout(lists.m_traceLayouts, "Night");
    ASSERT_NE(night, nullptr);
    EXPECT_EQ(night->m_path, folder + "Night.pol.xml");
    // Without a configuration no layout can be shown.
    EXPECT_FALSE(night->m_compatible);
    for (const CPolyFileInfo& trend : lists.m_trendLayouts)
        EXPECT_TRUE(trend.m_compatible);
    EXPECT_EQ(ReadWholeFile(folder + "Broken.pol.xml"), before);

    // Only the kinds asked for are rebuilt.
    std::filesystem::remove(folder + "Sleep.obs.xml");
    // Night is gone from the disk, but the next scan asks for charts only, so the trace list still
    // has its three entries while the chart list drops Sleep.
    std::filesystem::remove(folder + "Night.pol.xml");
    doc.ScanDisplayFiles(false, false, true);
    EXPECT_EQ(doc.GetFileLists().m_traceLayouts.size(), 3u);
    EXPECT_THAT(Titles(doc.GetFileLists().m_obsCharts), ElementsAre("Wake"));

    // Cleared, all three lists are empty until the next scan.
    doc.ClearFileLists();
    EXPECT_TRUE(doc.GetFileLists().m_traceLayouts.empty());
    EXPECT_TRUE(doc.GetFileLists().m_trendLayouts.empty());
    EXPECT_TRUE(doc.GetFileLists().m_obsCharts.empty());
}

// No scan is asked for here: opening the configuration fills the lists itself. Foreign stays
// listed although its input NoSuchInput is not in the configuration; only its m_compatible flag is
// false.
TEST_F(DisplayFilesTest, LayoutsThatDoNotFitTheLoadedConfigurationAreMarked)
{
    WriteFolder();
    ASSERT_TRUE(doc.OnOpenDocument(folder + "Adult.xml"));
    SettleDocument();
    ASSERT_NE(doc.GetConfiguration(), nullptr);
    const SDisplayFileLists& lists = doc.GetFileLists();
    ASSERT_EQ(lists.m_traceLayouts.size(), 3u);
    EXPECT_TRUE(FindLayout(lists.m_traceLayouts, "Night")->m_compatible);
    EXPECT_TRUE(FindLayout(lists.m_traceLayouts, "ADULT")->m_compatible);
    EXPECT_FALSE(FindLayout(lists.m_traceLayouts, "Foreign")->m_compatible);
}

// The whole scan depends on the montage server: even charts, which are listed without being
// parsed, are missing when the registry has no classes.
TEST_F(DisplayFilesTest, WithoutTheMontageServerNoListIsFilled)
{
    WriteFolder();
    doc.ScanDisplayFiles(true, true, true);
    // Proves that the folder does hold charts, so the empty lists further down come from the
    // registry and not from missing files.
    ASSERT_FALSE(doc.GetFileLists().m_obsCharts.empty());
    // Declared before the document, which is given a pointer to it, so that it is destroyed after
    // the document.
    ClassRegistry empty;
    CNyxarDoc document(&app, [&] {
        SDataThreadServices services;
        services.registry = &empty;
        return services;
    }());
    document.ScanDisplayFiles(true, true, true);
    EXPECT_TRUE(document.GetFileLists().m_traceLayouts.empty());
    EXPECT_TRUE(document.GetFileLists().m_trendLayouts.empty());
    EXPECT_TRUE(document.GetFileLists().m_obsCharts.empty());
}

TEST_F(DisplayFilesTest, NamesBecomePathsAndPathsBecomeTitles)
{
    // With true as second argument the path is only composed and returned: nothing is stored and
    // nobody is told. With false, as in the cases below, the name is stored as well.
    EXPECT_EQ(doc.SetTraceLayoutName("Night", true), folder + "Night.pol.xml");
    EXPECT_EQ(doc.GetTraceLayoutPath(), "");
    EXPECT_TRUE(log.empty());

    struct Case
    {
        std::string (CNyxarDoc::*set)(const std::string&, bool);
        std::string (CNyxarDoc::*name)() const;
        const char* extension;
        std::string code;
    };
    doc.AddNotifier(&bar);
    const Case cases[] = {
        {&CNyxarDoc::SetTraceLayoutName, &CNyxarDoc::GetTraceLayoutName, ".pol.xml", "DN:45"},
        {&CNyxarDoc::SetTrendLayoutName, &CNyxarDoc::GetTrendLayoutName, ".tnd.xml", "DN:46"},
        {&CNyxarDoc::SetObsChartName, &CNyxarDoc::GetObsChartName, ".obs.xml", "DN:47"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.extension);
        log.clear();
        // The file need not exist; the path is put together from folder, name and extension. An
        // empty name gives an empty path instead of a bare extension.
        EXPECT_EQ((doc.*c.set)("Night", false), folder + "Night" + c.extension);
        EXPECT_EQ((doc.*c.name)(), "Night");
        EXPECT_EQ((doc.*c.set)("", false), "");
        EXPECT_EQ((doc.*c.name)(), "");
        // Setting and clearing each send the notice once, hence the same code twice.
        EXPECT_THAT(log, ElementsAre(c.code, c.code));
    }

    log.clear();
    EXPECT_EQ(doc.MakeConfigurationPath("Adult", false), folder + "Adult.xml");
    EXPECT_EQ(doc.GetConfigurationName(), "Adult");
    EXPECT_EQ(doc.GetConfigurationPath(), folder + "Adult.xml");

    // Only the last extension goes, in either case, and both kinds of slash end the folder part:
    // "/a/b/Adult.pol.xml" gives "Adult.pol", not "Adult".
    for (const auto& [path, title] : std::vector<std::pair<std::string, std::string>>{
             {"/a/b/Adult.pol.xml", "Adult.pol"}, {"C:\\x\\Adult.XML", "Adult"}, {"Adult", "Adult"}, {"", ""}})
        EXPECT_EQ(CNyxarDoc::GetFileTitle(path), title) << path;
}

TEST_F(DisplayFilesTest, AChartIsSelectedByItsTitle)
{
    WriteFolder();
    doc.ScanDisplayFiles(false, false, true);
    doc.AddNotifier(&bar);
    struct Case
    {
        const char* title;
        std::string path;
    };
    // "sleep" differs from the title only in case and finds nothing. Wake's path keeps its ".XML",
    // so it is taken from the scanned list and not composed from the title.
    const Case cases[] = {{"Sleep", folder + "Sleep.obs.xml"}, {"sleep", ""}, {"Wake", folder + "Wake.obs.XML"}, {"", ""}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.title);
        // Gives the document another chart first, so that an empty path afterwards shows that a
        // failed selection clears the old one.
        doc.SetObsChartName("Other", false);
        log.clear();
        doc.SelectObsChart(c.title);
        EXPECT_EQ(doc.GetObsChartPath(), c.path);
        EXPECT_THAT(log, ElementsAre("DN:44"));
    }
}

// Each combo box is refilled before its item is selected, and a default layout is loaded between
// the two. The bar's codes arrive through the frame's RegisterBarNotifiers, without an AddNotifier
// here.
TEST_F(DisplayFilesTest, LoadingTellsTheBarsAndAsksTheFrameForTheConfigurationsDefaults)
{
    WriteFolder();
    struct Case
    {
        const char* what;
        std::string defaults;
        EventLog calls;
        std::string chartPath;
    };
    const Case cases[] = {
        {"no defaults",
         "",
         {"DN:14", "DN:12", "RefillTraceLayoutCombo", "SelectTraceLayoutItem:", "RefillTrendLayoutCombo",
          "SelectTrendLayoutItem:", "SelectObsChartItem:", "ClearDefaultsModified"},
         ""},
        {"names with their extensions",
         "<DEFAULTCONFIG><POLYGRAPH>Night.pol.xml</POLYGRAPH><TREND1>Trend.tnd.xml</TREND1>"
         "<OBSERVATIONCHART>Sleep.obs.xml</OBSERVATIONCHART></DEFAULTCONFIG>",
         {"DN:14", "DN:12", "RefillTraceLayoutCombo", "LoadTraceLayoutByName:Night", "SelectTraceLayoutItem:Night",
          "RefillTrendLayoutCombo", "LoadTrendLayoutByName:Trend", "SelectTrendLayoutItem:Trend",
          "SelectObsChartItem:Sleep.obs", "ClearDefaultsModified"},
         folder + "Sleep.obs.xml"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string path = Write("Defaults.xml", ConfigurationText("TolvanePSG", c.defaults));
        ASSERT_TRUE(doc.OnOpenDocument(path));
        SettleDocument();
        doc.SetObsChartName("Other", false);
        log.clear();
        doc.LoadDisplayFiles();
        // The layout names lose their whole extension, "Night.pol.xml" becoming "Night", while the
        // chart's item keeps ".obs". The prefixes leave out hints, titles and states.
        EXPECT_EQ(Filtered({"DN:", "Refill", "Select", "Load", "Clear"}), c.calls);
        EXPECT_EQ(doc.GetObsChartPath(), c.chartPath);
    }

    // Without a configuration the bars still hear the load, and the frame refills both combo boxes.
    CNyxarDoc document(&app);
    // Writes to the same log as the fixture's frame, so the clear below must come after the
    // wiring.
    FakeDocumentFrame otherFrame(document, log);
    document.SetFrame(&otherFrame);
    document.AddNotifier(&bar);
    log.clear();
    document.LoadDisplayFiles();
    EXPECT_THAT(log, ElementsAre("DN:14", "DN:12", "RefillTraceLayoutCombo", "RefillTrendLayoutCombo"));
}
