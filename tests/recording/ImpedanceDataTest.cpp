/*
 * Checks how a float array of impedance values is split into pairs and an optional reference, and
 * how a save request stores its entries. One helper packs a vector into a VT_R4 array and the
 * other reads a finished record back, so each table case compares a whole record at once. Pairs
 * are numbered over measured channels only, so a pair's index need not be its channel's position.
 */
#include "recording/ImpedanceData.h"

#include "platform/com/SafeArray.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

namespace
{
SafeArray* Floats(const std::vector<float>& values)
{
    SafeArray* array = SafeArray::CreateVector(VT_R4, 0, static_cast<unsigned long>(values.size()));
    for (std::size_t i = 0; i < values.size(); ++i)
        array->PutElement({static_cast<long>(i)}, &values[i]);
    return array;
}

std::vector<std::vector<float>> Pairs(const CImpedanceData& data)
{
    std::vector<std::vector<float>> pairs;
    for (std::int32_t i = 0; i < data.GetMeasuredCount(); ++i)
    {
        float value = 0;
        float second = 0;
        data.GetPair(i, &value, &second);
        pairs.push_back({value, second});
    }
    return pairs;
}
} // namespace

TEST(ImpedanceDataTest, LayoutsOfTheDriversArray)
{
    using P = std::vector<std::vector<float>>;
    struct Case
    {
        const char* name;
        std::vector<float> values;
        std::int32_t channels;
        bool reference;
        P pairs;
        float referenceValue;
    };
    // The array's length has to fit the channel count. With 2 channels and a reference, 5 values
    // are two blocks of 2 and then the reference, 700. A -1 in the first block drops the channel,
    // so 3000 moves from position 2 to pair 1; a missing second value reads -1.
    const Case cases[] = {
        {"one block", {1000, 2000, 3000}, 3, false, P{{1000, -1}, {2000, -1}, {3000, -1}}, 0},
        {"one block with reference", {1000, 2000, 500}, 2, true, P{{1000, -1}, {2000, -1}}, 500},
        {"two blocks", {1000, 2000, 1100, 2100}, 2, false, P{{1000, 1100}, {2000, 2100}}, 0},
        {"second block unmeasured", {1000, 2000, -1, -1, 700}, 2, true, P{{1000, -1}, {2000, -1}}, 700},
        {"unmeasured channel moves the rest up", {1000, -1, 3000}, 3, false, P{{1000, -1}, {3000, -1}}, 0},
        {"neither layout", {1000, 2000, 3000}, 4, false, P{}, 0},
        {"c + 1 without reference", {1000, 2000, 3000}, 2, false, P{}, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const CImpedanceData data(Floats(c.values), c.channels, c.reference);
        EXPECT_EQ(Pairs(data), c.pairs);
        EXPECT_EQ(data.GetReference(), c.referenceValue);
    }
}

TEST(ImpedanceDataTest, AnArrayOfAnotherTypeOrNoneGivesAnEmptyRecord)
{
    const CImpedanceData none(nullptr, 2, false);
    EXPECT_EQ(none.GetMeasuredCount(), 0);
    // Starting at 5 shows that GetPair writes zeros for an index outside the record.
    float value = 5;
    float second = 5;
    none.GetPair(0, &value, &second);
    EXPECT_EQ(value, 0.0f);
    EXPECT_EQ(second, 0.0f);
    // Two elements would fit two channels, so only the element type can empty this record.
    const CImpedanceData integers(SafeArray::CreateVector(VT_I4, 0, 2), 2, false);
    EXPECT_EQ(integers.GetMeasuredCount(), 0);
}

TEST(ImpedanceDataTest, TheSaveRequestKeepsEntriesUpToItsCapacity)
{
    TSaveImpedanceCmd request(2);
    EXPECT_EQ(request.m_id, DTREQ_SAVE_IMPEDANCE);
    request.AddEntry(3, 1000.0f, -1.0f);
    request.AddEntry(5, 2000.0f, 2100.0f);
    // The request holds two entries, so this third one is dropped and index 2 fails below.
    request.AddEntry(7, 3000.0f, 0.0f);
    EXPECT_EQ(request.GetCount(), 2);
    std::int32_t position = 0;
    float value = 0;
    float second = 0;
    ASSERT_TRUE(request.GetEntry(1, &position, &value, &second));
    EXPECT_EQ(position, 5);
    EXPECT_EQ(value, 2000.0f);
    EXPECT_EQ(second, 2100.0f);
    EXPECT_FALSE(request.GetEntry(2, &position, &value, &second));
}
