// What a device's capabilities text offers the data types.
#include "editor/DeviceCapabilities.h"
#include "tests/editor/EditorTestSupport.h"

#include <gmock/gmock.h>

using ::testing::ElementsAre;
using ::testing::FloatEq;

namespace
{
// Without groups the GROUPS element is left out altogether, not written empty.
std::string Capabilities(const std::string& channels, const std::string& groups = {})
{
    return "<PSGCAPABILITIES><ID>X</ID><CHANNELS>" + channels + "</CHANNELS>" +
           (groups.empty() ? "" : "<GROUPS>" + groups + "</GROUPS>") + "</PSGCAPABILITIES>";
}

// Rates, ranges and filters are comma-separated lists, passed on as spelled so that a case can
// contain empty entries. An empty string still writes its element, with nothing in it.
std::string Input(const std::string& unit, const std::string& rates, const std::string& ranges,
                  const std::string& filters)
{
    return "<CHANNEL><UNIT>" + unit + "</UNIT><SAMPLERATE>" + rates + "</SAMPLERATE><RANGE>" + ranges +
           "</RANGE><HPFILTER>" + filters + "</HPFILTER></CHANNEL>";
}

// withFilters set to false leaves the HPFILTER element out, which is not the same text as an empty
// filter list.
std::string Group(const std::string& id, const std::string& name, const std::string& rates,
                  const std::string& ranges, const std::string& filters, bool withFilters = true)
{
    return "<GROUP><ID>" + id + "</ID><NAME>" + name + "</NAME><SAMPLERATE>" + rates +
           "</SAMPLERATE><RANGE>" + ranges + "</RANGE>" +
           (withFilters ? "<HPFILTER>" + filters + "</HPFILTER>" : "") + "</GROUP>";
}
} // namespace

TEST(DeviceCapabilities, VoltageInputsGiveTheSortedUnionOfTheirLists)
{
    // The unit is compared without regard to case, so "v" counts as volts too. Empty entries
    // between commas are skipped, and 5e-4 and 0.0005 merge into one range because numbers are
    // compared, not spellings. Rates 512, 256, 512, 1024, 0 and 256 thus come out as 256, 512 and
    // 1024.
    const SDataTypeChoices choices = ReadDataTypeChoices(Capabilities(
        Input("V", "512,256", "0.002,5e-4", "0.3") + Input("v", ",,512,,1024,", "0.0005", "0,0.3") +
        // Not volts: nothing of it is offered.
        Input("mV", "2048", "9", "9") + "<!-- a comment counts as an input without lists -->" +
        // A rate of 0 switches an input off and is no choice; ranges and filters of 0 are.
        Input("V", "0,256", "0", "")));
    EXPECT_THAT(choices.m_union.m_sampleRates, ElementsAre(256, 512, 1024));
    EXPECT_THAT(choices.m_union.m_ranges, ElementsAre(0.0f, 0.0005f, 0.002f));
    EXPECT_THAT(choices.m_union.m_filters, ElementsAre(0.0f, 0.3f));
    EXPECT_FALSE(choices.HasGroups());
    EXPECT_TRUE(choices.m_severalFilters);
}

TEST(DeviceCapabilities, TextsWithoutChoices)
{
    // An empty text, a malformed one, a wrong root around an otherwise usable input, and the right
    // root without inputs. All four must end in empty choices, not in an error for the caller to
    // handle.
    for (const char* text : {"", "not xml",
                             "<OTHER><CHANNELS><CHANNEL><UNIT>V</UNIT><SAMPLERATE>1</SAMPLERATE>"
                             "</CHANNEL></CHANNELS></OTHER>",
                             "<PSGCAPABILITIES><CHANNELS/></PSGCAPABILITIES>"})
    {
        const SDataTypeChoices choices = ReadDataTypeChoices(text);
        EXPECT_TRUE(choices.m_union.m_sampleRates.empty()) << text;
        EXPECT_FALSE(choices.HasGroups()) << text;
        EXPECT_FALSE(choices.m_severalFilters) << text;
    }
    // A single filter value is no choice.
    EXPECT_FALSE(ReadDataTypeChoices(Capabilities(Input("V", "256", "1", "0.5,0.5"))).m_severalFilters);
}

TEST(DeviceCapabilities, GroupAdmission)
{
    struct Case
    {
        const char* name;
        std::string group;
        // Whether the group shows up in the choices; as it is the sole group in its text,
        // HasGroups answers that.
        bool admitted;
    };
    // An identifier must be a whole number other than -1; blanks around it are allowed, a tail as
    // in "3x" is not. A name, at least one rate and at least one range are needed as well. Filters
    // are not: a group without them is still offered.
    const Case cases[] = {
        {"whole", Group("7", "AC", "256", "1", "0.1"), true},
        {"without filters", Group("8", "DC", "256", "1", "", false), true},
        {"blank around the id", Group(" 9 ", "AC", "256", "1", "0.1"), true},
        {"id -1", Group("-1", "AC", "256", "1", "0.1"), false},
        {"id not a number", Group("one", "AC", "256", "1", "0.1"), false},
        {"id with a tail", Group("3x", "AC", "256", "1", "0.1"), false},
        {"empty id", Group("", "AC", "256", "1", "0.1"), false},
        {"no name", Group("4", "", "256", "1", "0.1"), false},
        {"no rates", Group("4", "AC", "", "1", "0.1"), false},
        {"no ranges", Group("4", "AC", "256", "", "0.1"), false},
    };
    for (const Case& c : cases)
    {
        const SDataTypeChoices choices = ReadDataTypeChoices(Capabilities("", c.group));
        EXPECT_EQ(choices.HasGroups(), c.admitted) << c.name;
    }

    // Identifiers run from 1 to 31, one more than is kept. Since the last group kept has
    // identifier 30, it is the first ones in the text that stay and the surplus at the end that is
    // dropped.
    std::string many;
    for (int id = 1; id <= 31; ++id)
        many += Group(std::to_string(id), "G" + std::to_string(id), "256", "1", "0.1");
    const SDataTypeChoices choices = ReadDataTypeChoices(Capabilities("", many + "<OTHER/>"));
    ASSERT_EQ(choices.m_groups.size(), kMaxChannelGroups);
    EXPECT_EQ(choices.m_groups.back().m_id, 30);
}

TEST(DeviceCapabilities, TheSimulatedAmplifierOffersItsGroups)
{
    const SDataTypeChoices choices = ReadDataTypeChoices(PsgCapabilities());
    // Asserted, because the lines below index into the groups.
    ASSERT_EQ(choices.m_groups.size(), 3u);
    EXPECT_EQ(choices.m_groups[0].m_name, "AC inputs");
    EXPECT_THAT(choices.m_groups[0].m_sampleRates, ElementsAre(100, 200, 500, 1000));
    // A filter of 0 stays in a group's list, just as it does in the union of the inputs.
    EXPECT_THAT(choices.m_groups[1].m_filters, ElementsAre(0.0f, 0.01f, 0.05f, 0.1f));
    EXPECT_TRUE(choices.m_severalFilters);
    // The union of the voltage inputs leaves out the spare inputs' rate 0.
    EXPECT_EQ(choices.m_union.m_sampleRates.front(), 10);
}

TEST(DeviceCapabilities, WholeIntegers)
{
    struct Case
    {
        const char* text;
        bool ok;
        std::int32_t value;
    };
    // Halves round to the even neighbour: 2.5 gives 2 and 3.5 gives 4. Blanks around the number
    // and a leading sign are accepted. Exponents, hexadecimal, a blank between digits, a sign
    // alone and a number beyond 32 bits are refused; 99999999999 is far above the largest,
    // 2147483647.
    const Case cases[] = {{"12", true, 12},          {" -3 ", true, -3}, {"+4", true, 4},
                          {"2.5", true, 2},          {"3.5", true, 4},   {"", false, 0},
                          {"1e3", false, 0},         {"0x10", false, 0}, {"12 3", false, 0},
                          {"99999999999", false, 0}, {"-", false, 0}};
    for (const Case& c : cases)
    {
        std::int32_t value = 0;
        EXPECT_EQ(ParseWholeInt(c.text, value), c.ok) << c.text;
        // After a refusal no particular content of value is asked for, so callers have to look at
        // the result first.
        if (c.ok)
        {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}
