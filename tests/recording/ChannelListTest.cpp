/*
 * Checks how CChannelList finds channels, keeps epoch values apart from them, limits step names
 * and words range labels. The first three tests share one sample filling, so their indexes and
 * counts hold only for that content and its order. The label test builds a one-channel list for
 * each table row and repeats the whole table under two kinds of locale. Throughout, an index
 * outside the list must give a neutral answer such as null, an empty text, 0 or false.
 */
#include "recording/ChannelList.h"

#include "tests/recording/BarFiller.h"
#include "tests/testmain/LocaleGuard.h"

#include <gtest/gtest.h>

namespace
{
// Each call fills a new list, so a channel added by one test cannot shift the indexes another
// relies on.
CChannelList MakeList()
{
    CChannelList list;
    SampleBars().Fill(list);
    return list;
}
} // namespace

TEST(ChannelList, LooksUpChannelsByNameAndIdInChannelOrder)
{
    const CChannelList list = MakeList();
    ASSERT_EQ(list.GetChannelCount(), 5);
    EXPECT_EQ(list.FindChannel("C3"), 0) << "the physical input comes before the derived channel";
    EXPECT_EQ(list.FindChannel("c3"), -1) << "names compare case-sensitively";
    EXPECT_EQ(list.FindChannel("CPAP"), 3);
    EXPECT_EQ(list.FindChannelById(1000)->m_derived, 1);
    EXPECT_EQ(list.FindChannelById(99), nullptr);
    EXPECT_EQ(list.FindChannelById(3), nullptr) << "an input without a sample rate is not offered";
    EXPECT_EQ(list.GetChannelName(2), "SpO2");
    EXPECT_EQ(list.GetChannelName(99), "");
    // The five channels occupy 0 to 4, so -1 and 5 are the nearest indexes on either side.
    EXPECT_EQ(list.GetChannel(-1), nullptr);
    EXPECT_EQ(list.GetChannel(5), nullptr);

    EXPECT_EQ(list.GetEntryId(4), 1000);
    EXPECT_EQ(list.GetEntryName(2), "SpO2");
    EXPECT_EQ(list.GetEntryType(1), 2);
    EXPECT_EQ(list.GetEntrySampleRate(3), -1);
    EXPECT_TRUE(list.IsEntryDerived(4));
    EXPECT_FALSE(list.IsEntryDerived(0));
    // Out-of-range indexes answer neutrally instead of reading past the array.
    EXPECT_EQ(list.GetEntryId(5), 0);
    EXPECT_EQ(list.GetEntryName(-1), "");
    EXPECT_FALSE(list.IsEntryDerived(17));
    EXPECT_EQ(list.FormatRangeText(5, 1.0f), "");

    EXPECT_EQ(list.GetChannel(3)->m_userInput, 1);
    EXPECT_EQ(list.GetChannel(0)->m_dataTypeName, "EEG");
}

TEST(ChannelList, KeepsEpochValuesApartFromTheChannels)
{
    const CChannelList list = MakeList();
    ASSERT_EQ(list.GetEpochValueCount(), 6);
    const SChannelListEntry* ahi = list.GetEpochValue(2);
    ASSERT_NE(ahi, nullptr);
    EXPECT_EQ(ahi->m_sampleRate, CChannelList::kEpochSampleRate);
    EXPECT_EQ(ahi->m_upper, 20.0f);
    EXPECT_EQ(ahi->m_dataTypeName, "");
    EXPECT_EQ(ahi->m_name, "AHI (Last hour)");
    EXPECT_EQ(list.GetEpochValue(6), nullptr);
    // The name exists among the epoch values, as checked above, yet the channel lookup must not
    // find it.
    EXPECT_EQ(list.FindChannel("AHI (Last hour)"), -1);
    // As a signed 32-bit number this id is -65536.
    EXPECT_EQ(list.FindChannelById(static_cast<std::int32_t>(0xFFFF0000u)), nullptr);
}

TEST(ChannelList, KeepsAtMostTenStepNames)
{
    CChannelList list = MakeList();
    EXPECT_EQ(list.GetStepCount(1), 5);
    ASSERT_NE(list.GetStepName(1, 4), nullptr);
    EXPECT_EQ(*list.GetStepName(1, 4), "Upright");
    EXPECT_EQ(list.GetStepCount(0), 0);
    EXPECT_EQ(list.GetStepName(0, 0), nullptr) << "a channel without steps has no step list";

    // Lands at index 5, behind the five sample channels. Of the twelve names added below, S0 to S9
    // are kept and the last two are dropped.
    SChannelListEntry* many = list.AddChannel(9, "Stage", -1, 2, 0, 0, 0, "", "", 1, 0);
    for (int i = 0; i < 12; ++i)
        many->AddStep("S" + std::to_string(i));
    EXPECT_EQ(list.GetStepCount(5), 10);
    EXPECT_EQ(*list.GetStepName(5, 9), "S9");
    EXPECT_EQ(list.GetStepName(5, 10), nullptr);
    EXPECT_EQ(list.GetStepName(5, -1), nullptr);
    EXPECT_EQ(list.GetStepName(6, 0), nullptr);

    // A copied entry owns its own steps.
    SChannelListEntry copy = *list.GetChannel(1);
    copy.AddStep("Extra");
    EXPECT_EQ(list.GetStepCount(1), 5);
    // The five copied steps plus "Extra" make six, while the list's own entry stays at five.
    EXPECT_EQ(copy.m_pStepList->m_count, 6);
}

struct ListRangeCase
{
    int type;
    float range;
    const char* unit;
    float factor;
    const char* expected;
};

// Volts switch to millivolts below 1 and to microvolts below 0.001; the number loses trailing zeros.
constexpr ListRangeCase kListRangeCases[] = {
    {0, 0.5f, "V", 1.0f, "500 mV"},
    {0, 0.0002f, "V", 2.0f, "100 uV"},
    {0, 100.0f, "%", 1.0f, "100 %"},
    {0, 1.0f, "V", 1.0f, "1 V"},
    {0, 2.5f, "V", 1.0f, "2.5 V"},
    {0, 5.0f, "V", 2.0f, "2.5 V"},
    {0, 0.99f, "V", 1.0f, "990 mV"},
    {0, 1.0f, "V", 1000.0f, "1 mV"},
    {0, 0.000999f, "V", 1.0f, "999 uV"},
    {0, 0.0000125f, "V", 1.0f, "12.5 uV"},
    {0, 0.0f, "V", 1.0f, "0 uV"},
    {0, -0.5f, "V", 1.0f, "-500000 uV"},
    {0, 2.5f, "mmHg", 1.0f, "2.5 mmHg"},
    {0, 0.5f, "V", -1.0f, "V"},
    {0, 0.5f, "V", 0.0f, "???"},
    {1, 300.0f, "mmHg", 0.0f, "mmHg"},
    {2, 0.5f, "", 2.0f, ""},
};

TEST(ChannelList, FormatsRangeLabelsWithAPointInAnyLocale)
{
    for (std::span<const char* const> locale :
         {std::span<const char* const>(kCLocale), std::span<const char* const>(kCommaLocales)})
    {
        LocaleGuard guard(locale);
        // Without this check, a locale that could not be set would let the comma pass succeed
        // without testing anything.
        ASSERT_TRUE(guard.Active());
        for (const ListRangeCase& c : kListRangeCases)
        {
            // A new list for each row keeps the channel under test at index 0.
            CChannelList list;
            list.AddChannel(1, "X", 100, c.type, c.range, 0, 0, c.unit, "", 0, 0);
            EXPECT_EQ(list.FormatRangeText(0, c.factor), c.expected)
                << "range " << c.range << " " << c.unit << " factor " << c.factor << " in " << guard.Name();
        }
    }
}
