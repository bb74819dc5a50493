// The observation-chart template file, the chart-name rules and the chart file entries.
#include "tests/obscharts/ObsChartTestSupport.h"
#include "tests/testmain/TempHome.h"

#include "obscharts/ObsChartTemplate.h"
#include "shell/NyxarDoc.h"
#include "tests/testmain/ThreadedSuites.h"

#include <gmock/gmock.h>

namespace
{
using ::testing::ElementsAre;

TOLVANE_THREADED_SUITE(ObsChartTemplateTest);

// A name ending in ".xml" is kept, one ending in ".obs" gets only ".xml", and any other gets
// ".obs.xml". The match on ".obs" is case-sensitive, so "Night.OBS" becomes "Night.OBS.obs.xml".
// An empty name is not refused.
TEST(ObsChartTemplateTest, ChartNamesBecomeFileNamesByOneRule)
{
    const struct
    {
        const char* name;
        const char* file;
    } cases[] = {{"Night", "Night.obs.xml"},      {"Night.obs", "Night.obs.xml"}, {"Night.obs.xml", "Night.obs.xml"},
                 {"Other.xml", "Other.xml"},     {"Night.OBS", "Night.OBS.obs.xml"}, {"", ".obs.xml"}};
    for (const auto& c : cases)
        EXPECT_EQ(MakeTemplateFileName(c.name), c.file) << c.name;
}

// A chart needs ".obs" in lower case before the last extension, whose own case does not matter.
// The title drops the inner extension even for files that are not charts, so "Day.tnd.xml" gives
// "Day", while "A.b.obs.xml" keeps its first dot and gives "A.b".
TEST(ObsChartTemplateTest, ChartFilesAreToldByTheirInnerExtension)
{
    const struct
    {
        const char* fileName;
        bool chart;
        const char* title;
    } cases[] = {{"Night.obs.xml", true, "Night"}, {"Night.obs.XML", true, "Night"}, {"Night.OBS.xml", false, "Night"},
                 {"Day.tnd.xml", false, "Day"},   {"Config.xml", false, "Config"}, {"obs.xml", false, "obs"},
                 {"A.b.obs.xml", true, "A.b"},    {"Night.obs", false, "Night"}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(IsObsChartName(c.fileName), c.chart) << c.fileName;
        // The folder is itself called Night, so a title taken from the wrong part of the path
        // would show in the Day and Config cases.
        const CObsFileInfo info(std::string("/cfg/Night/") + c.fileName);
        EXPECT_EQ(info.GetTitle(), c.title) << c.fileName;
        EXPECT_EQ(info.GetFileName(), c.fileName);
        EXPECT_EQ(info.GetPath(), std::string("/cfg/Night/") + c.fileName);
    }
}

TEST(ObsChartTemplateTest, WritesTheDocumentWithoutWhiteSpaceAndFrequencyOnlyWhenGiven)
{
    TempHome home;
    const std::string path = home.Path() + "Night.obs.xml";
    // The last argument picks the notify method: false writes NOTIFY_OBSCHART and true writes
    // NOTIFY_SYSTRAY. The name with & and < checks that text is escaped on the way out.
    ASSERT_TRUE(WriteObsChartTemplate(path, {{"Time", "(none)", 150}, {"SpO2 & <HR>", "SpO2", 100}}, "", false));
    EXPECT_EQ(ReadWholeFile(path),
              TemplateText("<Entries>" + EntryText("Time", "(none)", 150) +
                           EntryText("SpO2 &amp; &lt;HR&gt;", "SpO2", 100) +
                           "</Entries><NotifyMethod>NOTIFY_OBSCHART</NotifyMethod>"));
    // The frequency is written exactly as given, leading space included, and an empty list becomes
    // a single closed Entries element.
    ASSERT_TRUE(WriteObsChartTemplate(path, {}, " 30 min", true));
    EXPECT_EQ(ReadWholeFile(path),
              TemplateText("<Entries/><Frequency> 30 min</Frequency><NotifyMethod>NOTIFY_SYSTRAY</NotifyMethod>"));

    // A save that cannot be made leaves the file that was there.
    const std::string before = ReadWholeFile(path);
    EXPECT_FALSE(WriteObsChartTemplate(home.Path() + "missing/Night.obs.xml", {}, "", false));
    // The length of 4 takes in the control character after "bad", which XML 1.0 cannot hold. This
    // save aims at the existing file, so the comparison below shows that a refused save does not
    // truncate it.
    EXPECT_FALSE(WriteObsChartTemplate(path, {{std::string("bad\x01", 4), "(none)", 1}}, "", false));
    EXPECT_EQ(ReadWholeFile(path), before);
}

TEST(ObsChartTemplateTest, ReadsEveryEntryInDocumentOrderWithLeadingIntegers)
{
    TempHome home;
    // The second entry has its elements in another order and two names, of which the first counts.
    // Its width "  120px" reads as 120, and "x" reads as 0. An empty Entry still yields a blank
    // column, and an Entry outside Entries is read too.
    const std::string path = home.WriteFile(
        "a.obs.xml", TemplateText("<NotifyMethod>notify_obschart</NotifyMethod><Entries>" +
                                  EntryText("Time", "(none)", 150) +
                                  "<Entry><Type>SpO2</Type><ColWidth>  120px</ColWidth><Name>SpO2</Name>"
                                  "<Name>Second</Name></Entry><Entry/></Entries><Frequency>-15</Frequency>"
                                  "<Extra><Entry><Name>Nested</Name><ColWidth>x</ColWidth></Entry></Extra>"));
    SObsChartTemplate chart;
    ASSERT_TRUE(ReadObsChartTemplate(path, chart));
    EXPECT_THAT(chart.m_entries, ElementsAre(SObsChartEntry{"Time", "(none)", 150}, SObsChartEntry{"SpO2", "SpO2", 120},
                                             SObsChartEntry{"", "", 0}, SObsChartEntry{"Nested", "", 0}));
    EXPECT_EQ(chart.m_frequency, "-15");
    EXPECT_EQ(ParseObsFrequency(*chart.m_frequency), -15);
    EXPECT_EQ(chart.m_notifyMethod, "notify_obschart");

    const std::string bare = home.WriteFile("b.obs.xml", TemplateText("<Entries/>"));
    // The same `chart` is used again, so a read must replace the old entries and reset both
    // optional values instead of adding to them.
    ASSERT_TRUE(ReadObsChartTemplate(bare, chart));
    EXPECT_TRUE(chart.m_entries.empty());
    EXPECT_FALSE(chart.m_frequency.has_value());
    EXPECT_FALSE(chart.m_notifyMethod.has_value());

    // These are a wrong root element, a document cut off before its closing tags, and an empty
    // file.
    for (const char* bad : {"<TOLVANE><Entries/></TOLVANE>", "<Observations><Entries>", ""})
        EXPECT_FALSE(ReadObsChartTemplate(home.WriteFile("bad.obs.xml", bad), chart)) << bad;
    EXPECT_FALSE(ReadObsChartTemplate(home.Path() + "none.obs.xml", chart));
}

// An empty Cell becomes an empty string, so the cells after it keep their column. Rows may differ
// in length, and elements between them are skipped.
TEST(ObsChartTemplateTest, SavedRowsAreReadCellByCell)
{
    TempHome home;
    const std::string path = home.WriteFile(
        "rows.obs.xml",
        TemplateText("<Entries/><RowData><Cell><Data>10:00</Data></Cell><Cell/><Cell><Data>ok</Data></Cell></RowData>"
                     "<Other/><RowData><Cell><Data>11:00</Data></Cell></RowData>"));
    std::vector<std::vector<std::string>> rows;
    ASSERT_TRUE(ReadObsChartRows(path, rows));
    EXPECT_THAT(rows, ElementsAre(ElementsAre("10:00", "", "ok"), ElementsAre("11:00")));
    rows.clear();
    // A template with no RowData is reported as a failure, not as success with zero rows.
    EXPECT_FALSE(ReadObsChartRows(home.WriteFile("none.obs.xml", TemplateText("<Entries/>")), rows));
}
} // namespace
