/*
 * Checks the timebase records against tables written out by hand: their texts, their default
 * intervals and the choices offered for them. A timebase is given in seconds and its minor
 * interval in milliseconds. Build also takes in stored settings, so the tests that call it first
 * set up a temporary home. ComputeMinorsPerMajorChoices works from the minor interval the record
 * holds at that moment, so it has to run after any change to that interval.
 */
#include "foundation/SettingsAccessors.h"
#include "shell/TimebaseInfo.h"
#include "tests/testmain/TempHome.h"
#include "tests/testmain/ThreadedSuites.h"

#include <gmock/gmock.h>

namespace
{

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

TOLVANE_THREADED_SUITE(TimebaseTest);

TEST(TimebaseTest, BuiltInRecordsTextsAndMinorsPerMajorChoices)
{
    TempHome home;
    struct Case
    {
        int seconds;
        const char* label;
        const char* minorText;
        int minorsPerMajor;
        std::vector<int> minorChoices;
        std::vector<int> majorChoices;
    };
    // The last list in each row holds the divisors of the number of minor intervals, without that
    // number itself. For 10 s at 500 ms there are 20 intervals, which gives 1, 2, 4, 5 and 10. A
    // minor choice need not divide its timebase: 10000 is offered for 15 s.
    const std::vector<Case> cases = {
        {1, "1 s", "0.5 s", 1, {100, 250, 500}, {1}},
        {2, "2 s", "0.5 s", 1, {100, 250, 500, 1000}, {1, 2}},
        {5, "5 s", "0.5 s", 5, {250, 500, 1000, 2500}, {1, 2, 5}},
        {10, "10 s", "0.5 s", 5, {250, 500, 1000, 2500, 5000}, {1, 2, 4, 5, 10}},
        {15, "15 s", "0.5 s", 5, {250, 500, 1000, 2500, 5000, 10000}, {1, 2, 3, 5, 6, 10, 15}},
        {20, "20 s", "0.5 s", 5, {500, 1000, 2500, 5000, 10000}, {1, 2, 4, 5, 8, 10, 20}},
        {30, "30 s", "0.5 s", 5, {500, 1000, 2500, 5000, 10000}, {1, 2, 3, 4, 5, 6, 10, 12, 15, 20, 30}},
        {60, "1 min", "30 s", 1, {1000, 2500, 5000, 10000, 30000}, {1}},
        {120, "2 min", "30 s", 1, {2500, 5000, 10000, 30000, 60000}, {1, 2}},
        {180, "3 min", "30 s", 1, {2500, 5000, 10000, 30000, 60000}, {1, 2, 3}},
        {300, "5 min", "30 s", 1, {5000, 10000, 30000, 60000, 150000}, {1, 2, 5}},
        {600, "10 min", "30 s", 1, {10000, 30000, 60000, 150000, 300000}, {1, 2, 4, 5, 10}},
        {1200, "20 min", "30 s", 1, {30000, 60000, 150000, 300000, 600000}, {1, 2, 4, 5, 8, 10, 20}},
        {1800, "30 min", "30 s", 1, {30000, 60000, 150000, 300000, 600000},
         {1, 2, 3, 4, 5, 6, 10, 12, 15, 20, 30}},
        {3600, "1 hr", "1 min", 1, {60000, 150000, 300000, 600000, 1800000},
         {1, 2, 3, 4, 5, 6, 10, 12, 15, 20, 30}},
    };
    // A timebase added to the table needs a row here at the same position. The assertion stops the
    // test before the loop could index past a shorter table.
    ASSERT_EQ(cases.size(), TimebaseTable.size());
    for (std::size_t i = 0; i < cases.size(); ++i)
    {
        const Case& test = cases[i];
        EXPECT_EQ(TimebaseTable[i], test.seconds);
        CTimebaseInfo info = CTimebaseInfo::Build(test.seconds);
        info.ComputeMinorsPerMajorChoices();
        EXPECT_EQ(TimebaseText(info.m_nSeconds), test.label);
        EXPECT_EQ(MinorIntervalText(info.m_nMinorInterval), test.minorText) << test.seconds;
        EXPECT_EQ(info.m_nMinorsPerMajor, test.minorsPerMajor) << test.seconds;
        // Neither building a record nor computing its choices marks it as modified.
        EXPECT_FALSE(info.m_bModified);
        EXPECT_EQ(info.m_minorIntervalChoices, test.minorChoices) << test.seconds;
        EXPECT_EQ(info.m_minorsPerMajorChoices, test.majorChoices) << test.seconds;
    }
}

TEST(TimebaseTest, ChangedMinorIntervalsGiveNewChoices)
{
    struct Case
    {
        int seconds;
        int minor;
        std::vector<int> choices;
    };
    // The n in the row notes fits half the whole number of minor intervals, rounded down: 30000 /
    // 10000 = 3 gives 1, and 1000 / 700 = 1 gives 0. An interval of zero or below still yields the
    // single choice 1.
    const std::vector<Case> cases = {
        {30, 10000, {1}},           // n = 1: a count of 5 would have to become 1
        {3600, 1800000, {1}},
        {2, 700, {}},               // n = 1, and 2000 / 700 is not whole: no choice at all
        {1, 700, {1}},              // n = 0
        {10, 0, {1}},               // no minor interval
        {10, -1, {1}},
    };
    for (const Case& test : cases)
    {
        CTimebaseInfo info = CTimebaseInfo::BuiltIn(test.seconds);
        // The interval is replaced before the choices are computed; otherwise they would describe
        // the default interval.
        info.m_nMinorInterval = test.minor;
        info.ComputeMinorsPerMajorChoices();
        EXPECT_EQ(info.m_minorsPerMajorChoices, test.choices) << test.seconds << " s, " << test.minor << " ms";
    }
}

TEST(TimebaseTest, StoredSettingsAboveZeroReplaceTheDefaults)
{
    TempHome home;
    SetTimebaseMinor(2, 700);
    // Zero does not count as a stored value, so the default of 1 stays while the 700 beside it is
    // used. Each setting is judged on its own.
    SetTimebaseMajor(2, 0);
    SetTimebaseMajor(10, 2);
    const CTimebaseInfo two = CTimebaseInfo::Build(2);
    EXPECT_EQ(two.m_nMinorInterval, 700) << "kept although not among the choices";
    EXPECT_EQ(two.m_nMinorsPerMajor, 1);
    EXPECT_EQ(MinorIntervalText(two.m_nMinorInterval), "0.7 s");
    const CTimebaseInfo ten = CTimebaseInfo::Build(10);
    EXPECT_EQ(ten.m_nMinorInterval, 500);
    EXPECT_EQ(ten.m_nMinorsPerMajor, 2);
    // There is no record for 7 s and nothing is stored for it, so both values are -1 and no
    // choices are offered.
    const CTimebaseInfo odd = CTimebaseInfo::Build(7);
    EXPECT_EQ(odd.m_nMinorInterval, -1);
    EXPECT_EQ(odd.m_nMinorsPerMajor, -1);
    EXPECT_TRUE(odd.m_minorIntervalChoices.empty());
}

TEST(TimebaseTest, MinorIntervalTexts)
{
    // The unit is chosen from the exact value before rounding: 59999 is below a minute, so it
    // reads 60 s, while 60000 reads 1 min. From there on the value is divided by 60000, so 150000
    // gives 2.5 min.
    const std::vector<std::pair<int, const char*>> cases = {
        {100, "0.1 s"},    {250, "0.25 s"},  {1000, "1 s"},       {2500, "2.5 s"},   {59999, "60 s"},
        {60000, "1 min"},  {150000, "2.5 min"}, {1800000, "30 min"},
    };
    for (const auto& [ms, text] : cases)
        EXPECT_EQ(MinorIntervalText(ms), text) << ms;
    EXPECT_EQ(MinorsPerMajorText(12), "12");
}

} // namespace
