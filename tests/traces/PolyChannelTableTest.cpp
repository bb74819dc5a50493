/*
 * Checks three small data holders behind the trace bars: a channel table filled from a recording
 * configuration, the title cut out of a file path, and the record of display changes. Table
 * contents are compared as "name:flags" strings, so one matcher covers the order of rows, the
 * filtering and the flags. The tests share no state; each builds its own objects.
 */
#include "traces/PolyChannelTable.h"
#include "traces/PolyDisplayChange.h"
#include "traces/PolyFileInfo.h"

#include "recording/RecordingConfig.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using ::testing::ElementsAre;

namespace
{
// The fixed 0.25, 10 and -10 here are the range, upper and lower values that the fill test reads
// back from the table.
CChannelInfo Channel(std::int32_t type, const char* name, std::int32_t rate, std::int32_t id,
                     bool userInput = false, std::int32_t asyncMode = 0)
{
    return CChannelInfo(type, name, rate, "V", 0.25f, 0, 0, "", id, asyncMode, 10, -10, {}, 0, userInput);
}

std::vector<std::string> Names(const CPolyChannelTable& table)
{
    std::vector<std::string> names;
    for (int i = 0; i < table.GetCount(); ++i)
        names.push_back(table.GetName(i) + ":" + std::to_string(table.GetFlags(i)));
    return names;
}
} // namespace

TEST(PolyChannelTable, FillsFromTheSnapshot)
{
    CRecordingConfig config(2);
    config.AddChannel(Channel(0, "C3", 256, 1));
    config.AddChannel(Channel(0, "Off", 0, 2));
    config.AddChannel(Channel(1, "SpO2", 1, 3));
    config.AddChannel(Channel(1, "Flow", 256, 4));
    config.AddChannel(Channel(2, "Stage", 128, 5));
    config.AddAsyncChannel(Channel(1, "Pressure", 0, 6, false, 1));
    config.AddAsyncChannel(Channel(2, "Position", 0, 7, true, 1));

    CPolyChannelTable table;
    // This row must be gone after Fill, which replaces the contents instead of appending to them.
    table.Add("stale", 0, 1, 0, 0, 1, 99, "");
    table.Fill(&config, false);
    // "Off" is dropped for its rate of 0, yet the asynchronous channels stay with that same rate.
    // Flags are the type plus marks: 4096 for an asynchronous channel (4096 + 1 = 4097) and 16384
    // for a user input (16384 + 4096 + 2 = 20482).
    EXPECT_THAT(Names(table),
                ElementsAre("C3:0", "SpO2:1", "Flow:1", "Stage:2", "Pressure:4097", "Position:20482"));
    EXPECT_EQ(table.GetRate(0), 256);
    EXPECT_EQ(table.GetRange(0), 0.25);
    EXPECT_EQ(table.GetId(2), 4);
    EXPECT_EQ(table.GetUpper(0), 10);
    EXPECT_EQ(table.GetLower(0), -10);

    table.Fill(&config, true);
    EXPECT_THAT(Names(table), ElementsAre("SpO2:1", "Stage:2")) << "low-rate channels of a type above 0 only";
    table.Fill(nullptr, false);
    EXPECT_EQ(table.GetCount(), 0);

    // The null configuration has just emptied the table, so the epoch row is row 0.
    CEpochChanInfo epoch(1, "Delta", "%", 42, 100, 0);
    table.AddEpochData(epoch);
    EXPECT_THAT(Names(table), ElementsAre("Delta:8193"));
    EXPECT_EQ(table.GetRate(0), -30);
    EXPECT_EQ(table.GetRange(0), 1.0);
    EXPECT_EQ(table.GetDataTypeName(0), "N/A");
}

TEST(PolyChannelTable, FindsTheFirstExactName)
{
    CPolyChannelTable table;
    table.Add("C3", 0, 256, 0, 0, 1, 1, "EEG");
    table.Add("c3", 0, 256, 0, 0, 1, 2, "EEG");
    table.Add("C3", 0, 512, 0, 0, 1, 3, "EEG");
    EXPECT_EQ(table.Find("C3"), 0);
    EXPECT_EQ(table.Find("c3"), 1);
    EXPECT_EQ(table.Find("C"), -1);
    table.Truncate(1);
    EXPECT_EQ(table.GetCount(), 1);
    // Truncating to more rows than there are neither grows the table nor fails.
    table.Truncate(5);
    EXPECT_EQ(table.GetCount(), 1);
}

TEST(PolyFileInfo, TitleIsTheNameWithoutFolderAndDoubleExtension)
{
    // Both slash styles end the folder part. A name with a single extension gives an empty title,
    // not "a".
    const std::pair<const char*, const char*> cases[] = {
        {"C:\\Configs\\Night study.pol.xml", "Night study"},
        {"/home/lab/configs/Night study.pol.xml", "Night study"},
        {"Night.tnd.xml", "Night"},
        {".pol.xml", ""},
        {"a.xml", ""},
    };
    for (const auto& [path, title] : cases)
    {
        const CPolyFileInfo info(path, true);
        EXPECT_EQ(info.m_title, title) << path;
        EXPECT_EQ(info.m_path, path);
        EXPECT_TRUE(info.m_compatible);
    }
    EXPECT_FALSE(CPolyFileInfo().m_compatible);
}

TEST(PolyDisplayChange, PaneHeightsOutsideTheTenPanesAreIgnored)
{
    SPolyDisplayChange change;
    // Index 9 is the last pane; writes beside the range are dropped and reads there give 0.
    change.SetPaneHeight(9, 2.5f);
    change.SetPaneHeight(-1, 7.0f);
    change.SetPaneHeight(10, 7.0f);
    EXPECT_EQ(change.GetPaneHeight(9), 2.5f);
    EXPECT_EQ(change.GetPaneHeight(10), 0.0f);
    EXPECT_EQ(change.GetPaneHeight(-1), 0.0f);
    EXPECT_EQ(change.GetPaneHeight(0), 0.0f);

    std::array<float, SPolyDisplayChange::kTraceCount> heights;
    heights.fill(-1.0f);
    heights[0] = 2.0f;
    change.SetTraceHeights(3, heights);
    EXPECT_EQ(change.m_paneIndex, 3);
    EXPECT_EQ(change.m_traceHeights[0], 2.0f);
    EXPECT_EQ(change.m_traceHeights[99], -1.0f);
    // Trace heights and trace scale share m_paneIndex, so the later report replaces pane 3 with 4.
    change.SetTraceScale(4, 2, 1.5f, 0.0f);
    EXPECT_EQ(change.m_paneIndex, 4);
    EXPECT_EQ(change.m_traceIndex, 2);
    EXPECT_EQ(change.m_scaleFactor, 1.5f);
    EXPECT_EQ(change.GetPaneHeight(9), 2.5f) << "earlier reports stay until overwritten";
}
