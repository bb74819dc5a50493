/*
 * Checks how an input's capability XML becomes a set of offered values plus a current selection,
 * and how that selection then moves. Construction reads the offered sample rates, ranges, filters
 * and steps and selects the first rate and range; saved configuration XML, channel info and data
 * type definitions are applied on top. Data types tie in through FillDataTypeChoices, which must
 * run again after the definitions change, because it rebuilds the choices and brings the selection
 * into line with the chosen type. Most tests start from the same EEG input, so the expected
 * numbers trace back to that one string.
 */
#include "recording/ChannelCapInfo.h"

#include "platform/XmlDom.h"
#include "platform/com/ComError.h"
#include "recording/ChannelInfo.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace
{
// Holds the awkward forms on purpose: empty tokens in the rates, a blank token and an exponent in
// the ranges, a foreign element among the steps, and a second unit element that differs only in
// letter case.
const char kEegInput[] = "<CHANNEL><ID>2</ID><TYPE>0</TYPE><NAME>C3</NAME><SAMPLERATE>,256,,512,</SAMPLERATE>"
                         "<UNIT>V</UNIT><RANGE>0.0005,5e-3, ,1</RANGE><HPFILTER>0,0.16,0.3</HPFILTER>"
                         "<IMPEDANCE>YES</IMPEDANCE><UPPER>1</UPPER><LOWER>-1</LOWER>"
                         "<STEPS><STEP>a</STEP><NOTSTEP>x</NOTSTEP></STEPS><Unit>mV</Unit></CHANNEL>";

CChannelCapInfo ReadInput(const std::string& xml)
{
    XmlDocument document;
    // EXPECT rather than ASSERT, since the fatal form needs a function returning void.
    EXPECT_TRUE(document.LoadXml(xml)) << xml;
    return CChannelCapInfo(document.DocumentElement());
}

XmlDocument Parse(const std::string& xml)
{
    XmlDocument document;
    EXPECT_TRUE(document.LoadXml(xml)) << xml;
    return document;
}

// Copies each definition into its own allocation. The list holds unique_ptr elements, which cannot
// be moved out of an initializer list.
CDataTypeList DataTypes(std::initializer_list<CDataTypeDef> defs)
{
    CDataTypeList list;
    for (const CDataTypeDef& def : defs)
        list.push_back(std::make_unique<CDataTypeDef>(def));
    return list;
}

TEST(ChannelCapInfo, ReadsACapabilitiesInput)
{
    CChannelCapInfo input = ReadInput(kEegInput);
    EXPECT_EQ(input.GetId(), 2);
    EXPECT_EQ(input.GetName(), "C3");
    EXPECT_EQ(input.GetCapabilityType(), 0);
    EXPECT_EQ(input.GetType(), 0);
    // Empty tokens between commas are skipped, so ",256,,512," offers two rates, not five.
    ASSERT_EQ(input.GetOfferedSampleRateCount(), 2);
    EXPECT_EQ(input.GetOfferedSampleRate(0), 256);
    EXPECT_EQ(input.GetOfferedSampleRate(1), 512);
    // A token of blanks reads as 0.
    ASSERT_EQ(input.GetOfferedRangeCount(), 4);
    EXPECT_EQ(input.GetOfferedRange(1), 0.005f);
    EXPECT_EQ(input.GetOfferedRange(2), 0.0f);
    EXPECT_EQ(input.GetOfferedHighPassFilterCount(), 3);
    EXPECT_TRUE(input.HasImpedance());
    // Element names are case-sensitive: the later "Unit" element does not replace "V".
    EXPECT_EQ(input.GetUnit(), "V");
    EXPECT_EQ(input.GetUpper(), 1.0f);
    EXPECT_EQ(input.GetLower(), -1.0f);
    EXPECT_EQ(input.GetStepNames(), std::vector<std::string>{"a"});
    // Until the choices are filled from a list of definitions, "(none)" is the only one.
    EXPECT_EQ(input.GetDataTypeChoices(), std::vector<std::string>{"(none)"});
    EXPECT_EQ(input.GetDataTypeName(), "(none)");
    EXPECT_EQ(input.GetSampleRate(), 256);
    EXPECT_EQ(input.GetRange(), 0.0005f);
}

TEST(ChannelCapInfo, CommaListsAndImpedanceWords)
{
    struct Case
    {
        const char* text;
        std::vector<std::int32_t> rates;
    };
    // Blanks around a number are ignored, while a token that is not a number still takes a place
    // in the list as 0, so later indices do not shift.
    const Case cases[] = {{",256,,512,", {256, 512}}, {"", {}}, {",,,", {}}, {" 128 , x,64", {128, 0, 64}}};
    for (const Case& c : cases)
    {
        // An empty element offers no rates, so the ones counted below come from the parsed text
        // alone.
        CChannelCapInfo input = ReadInput("<CHANNEL/>");
        input.ParseSampleRates(c.text);
        std::vector<std::int32_t> rates;
        for (std::int32_t i = 0; i < input.GetOfferedSampleRateCount(); ++i)
            rates.push_back(input.GetOfferedSampleRate(i));
        EXPECT_EQ(rates, c.rates) << c.text;
    }

    EXPECT_FALSE(ReadInput("<CHANNEL><IMPEDANCE>no</IMPEDANCE></CHANNEL>").HasImpedance());
    // One "yes" is enough; a later "no" does not take it back. Together with the "YES" of the EEG
    // input this shows that letter case does not matter here.
    EXPECT_TRUE(
        ReadInput("<CHANNEL><IMPEDANCE>yes</IMPEDANCE><IMPEDANCE>no</IMPEDANCE></CHANNEL>").HasImpedance());
}

TEST(ChannelCapInfo, NonElementInputGivesDefaultsAndUnreadableInputRaisesCapException)
{
    XmlDocument document = Parse("<CHANNELS><!-- spare --></CHANNELS>");
    // The first child is an XML comment, a node that exists but is no element. It leaves the
    // defaults in place, whereas the null node below raises.
    const CChannelCapInfo comment(document.DocumentElement().FirstChild());
    EXPECT_EQ(comment.GetId(), -1);
    EXPECT_EQ(comment.GetType(), -1);
    EXPECT_EQ(comment.GetOfferedSampleRateCount(), 0);

    try
    {
        // The braces matter: with parentheses this would declare a function and construct nothing.
        CChannelCapInfo missing{XmlNode()};
        ADD_FAILURE() << "no exception";
    }
    catch (const CCapException& error)
    {
        EXPECT_EQ(error.m_id, -1);
        EXPECT_EQ(error.m_name, "");
        EXPECT_STREQ(error.what(), "Capability parsing error: ID=-1, Name=.");
    }
}

TEST(ChannelCapInfo, OutOfRangeIndices)
{
    CChannelCapInfo input = ReadInput(kEegInput);
    // The EEG input offers two rates, four ranges and three filters, so 2 and 3 are each one past
    // the end.
    EXPECT_THROW(input.GetOfferedSampleRate(2), std::invalid_argument);
    EXPECT_THROW(input.GetOfferedRange(-1), std::invalid_argument);
    EXPECT_THROW(input.GetOfferedHighPassFilter(3), std::invalid_argument);

    // Selected-value getters answer 0 outside the offered values.
    input.SetSampleRateIndex(2);
    input.SetRangeIndex(-1);
    input.SetFilterIndex(3);
    EXPECT_EQ(input.GetSampleRate(), 0);
    EXPECT_EQ(input.GetRange(), 0.0f);
    EXPECT_EQ(input.GetHighPassFilter(), 0.0f);

    // The data-type name reads empty and the choice falls back to "(none)".
    input.SetDataTypeIndex(1);
    // The order of these three checks counts. Reading the name leaves the bad index alone, but
    // reading the index resets it to 0, which is why the name changes between the first and third
    // check.
    EXPECT_EQ(input.GetDataTypeName(), "");
    EXPECT_EQ(input.GetDataTypeIndex(), 0);
    EXPECT_EQ(input.GetDataTypeName(), "(none)");

    // An out-of-range choice counts as no previous choice when the choices are rebuilt.
    input.SetDataTypeIndex(5);
    EXPECT_TRUE(input.FillDataTypeChoices(CDataTypeList{}));
    EXPECT_EQ(input.GetDataTypeIndex(), 0);
}

TEST(ChannelCapInfo, FillDataTypeChoicesFallsBackAndReselects)
{
    CChannelCapInfo input = ReadInput(kEegInput);
    // Values are name, sample rate, range and high-pass filter. "Slow" needs a rate of 4, which
    // the input does not offer, so it is left out of the choices.
    CDataTypeList types =
        DataTypes({{"EEG", 512, 0.0005f, 0.3f}, {"Slow", 4, 1.0f, 0.0f}, {"EOG", 256, 1.0f, 0.0f}});
    // The list of choices grew from one to three, yet the result is false: it reports a change of
    // the chosen type or its values, not of the list.
    EXPECT_FALSE(input.FillDataTypeChoices(types)); // "(none)" stays chosen
    EXPECT_EQ(input.GetDataTypeChoices(), (std::vector<std::string>{"(none)", "EEG", "EOG"}));

    XmlDocument saved = Parse("<CHANNEL><DATATYPE>EEG</DATATYPE></CHANNEL>");
    // The saved name can only be selected because the fill above already put "EEG" among the
    // choices.
    input.LoadFromConfigXml(saved.DocumentElement());
    ASSERT_EQ(input.GetDataTypeName(), "EEG");
    // The chosen type still fits and its values differ from the selection: the selection follows it.
    EXPECT_TRUE(input.FillDataTypeChoices(types));
    EXPECT_EQ(input.GetDataTypeName(), "EEG");
    EXPECT_EQ(input.GetSampleRate(), 512);
    EXPECT_EQ(input.GetRange(), 0.0005f);
    EXPECT_EQ(input.GetHighPassFilter(), 0.3f);
    // Nothing changed since: no change reported.
    EXPECT_FALSE(input.FillDataTypeChoices(types));

    // Its sample rate changed to another offered one: still chosen, values re-selected.
    types[0]->m_sampleRate = 256;
    EXPECT_TRUE(input.FillDataTypeChoices(types));
    EXPECT_EQ(input.GetDataTypeName(), "EEG");
    EXPECT_EQ(input.GetSampleRate(), 256);

    // It no longer fits the input: back to "(none)", the selection stays.
    types[0]->m_sampleRate = 1000;
    EXPECT_TRUE(input.FillDataTypeChoices(types));
    EXPECT_EQ(input.GetDataTypeName(), "(none)");
    EXPECT_EQ(input.GetDataTypeChoices(), (std::vector<std::string>{"(none)", "EOG"}));
    EXPECT_EQ(input.GetSampleRate(), 256);
}

TEST(ChannelCapInfo, RepeatedResetsOfferNoneOnce)
{
    CChannelCapInfo input = ReadInput(kEegInput);
    // Overwrites type, limits and unit, so the resets have something to restore from the
    // capability values.
    input.SetLinear(5.0f, -5.0f, "mV");
    EXPECT_EQ(input.GetType(), 1);
    input.ResetToDefault();
    // The second reset would reveal a "(none)" appended each time instead of a rebuilt list.
    input.ResetToDefault();
    EXPECT_EQ(input.GetDataTypeChoices(), std::vector<std::string>{"(none)"});
    EXPECT_EQ(input.GetType(), 0);
    EXPECT_EQ(input.GetUnit(), "V");
    EXPECT_EQ(input.GetUpper(), 1.0f);
    EXPECT_EQ(input.GetStepNames(), std::vector<std::string>{"a"});
    input.ClearType();
    EXPECT_TRUE(input.GetStepNames().empty());
}

TEST(ChannelCapInfo, LoadFromConfigXmlAppliesSavedSettings)
{
    CChannelCapInfo input = ReadInput(kEegInput);
    XmlDocument saved = Parse("<CHANNEL><ID>9</ID><NAME>C4</NAME><TYPE>2</TYPE><SAMPLERATE>512</SAMPLERATE>"
                              "<UNIT>uV</UNIT><RANGE>0.005</RANGE><HPFILTER>0.3</HPFILTER><UPPER>3</UPPER>"
                              "<LOWER>-3</LOWER><STEPS><STEP>x</STEP><STEP>y</STEP></STEPS></CHANNEL>");
    input.LoadFromConfigXml(saved.DocumentElement());
    // The saved ID 9 is ignored and the capability type stays 0; the saved type changes only the
    // current type.
    EXPECT_EQ(input.GetId(), 2);
    EXPECT_EQ(input.GetName(), "C4");
    EXPECT_EQ(input.GetType(), 2);
    EXPECT_EQ(input.GetCapabilityType(), 0);
    EXPECT_EQ(input.GetSampleRate(), 512);
    EXPECT_EQ(input.GetRange(), 0.005f);
    EXPECT_EQ(input.GetHighPassFilter(), 0.3f);
    EXPECT_EQ(input.GetUnit(), "uV");
    EXPECT_EQ(input.GetLower(), -3.0f);
    EXPECT_EQ(input.GetStepNames(), (std::vector<std::string>{"x", "y"}));

    EXPECT_TRUE(input.IsSampleRateOffered());

    // A saved rate the input does not offer is the file's own, kept as it is written.
    XmlDocument other = Parse("<CHANNEL><SAMPLERATE>200</SAMPLERATE></CHANNEL>");
    input.LoadFromConfigXml(other.DocumentElement());
    EXPECT_EQ(input.GetSampleRate(), 200);
    EXPECT_FALSE(input.IsSampleRateOffered());

    // A null node raises ComError here, not the CCapException that the constructor throws.
    EXPECT_THROW(input.LoadFromConfigXml(XmlNode()), ComError);
}

TEST(ChannelCapInfo, ApplyChannelInfo)
{
    CChannelCapInfo input = ReadInput(kEegInput);
    XmlDocument saved = Parse("<CHANNEL><SAMPLERATE>512</SAMPLERATE><RANGE>0.005</RANGE></CHANNEL>");
    // Moves the selection off the first entries, so that falling back to the first and staying
    // unchanged give different results below.
    input.LoadFromConfigXml(saved.DocumentElement());

    // Unoffered rate: back to the first; unoffered range: unchanged.
    const CChannelInfo linear(1, "Flow", 100, "l/min", 7.0f, 0.16f, 1, "", 2, 0, 50.0f, -50.0f, {"s"}, 0,
                              false);
    // Rate 100 is not offered and drops to 256, unlike a saved configuration, which keeps such a
    // rate. Range 7 is not offered either, but 0.005 stays. The step "s" is not taken over for
    // this linear channel.
    input.ApplyChannelInfo(linear);
    EXPECT_EQ(input.GetType(), 1);
    EXPECT_EQ(input.GetName(), "Flow");
    EXPECT_EQ(input.GetSampleRate(), 256);
    EXPECT_EQ(input.GetRange(), 0.005f);
    EXPECT_EQ(input.GetHighPassFilter(), 0.16f);
    EXPECT_EQ(input.GetUnit(), "l/min");
    EXPECT_EQ(input.GetUpper(), 50.0f);
    EXPECT_EQ(input.GetStepNames(), std::vector<std::string>{"a"});

    const CChannelInfo stepped(2, "Pos", 512, "x", 1.0f, 0.0f, 1, "", 2, 0, 0, 0, {"L", "R"}, 0, false);
    // Here the steps replace the old ones and the unit is emptied, although "x" was passed in.
    input.ApplyChannelInfo(stepped);
    EXPECT_EQ(input.GetSampleRate(), 512);
    EXPECT_EQ(input.GetRange(), 1.0f);
    EXPECT_EQ(input.GetUnit(), "");
    EXPECT_EQ(input.GetStepNames(), (std::vector<std::string>{"L", "R"}));
}

TEST(ChannelCapInfo, ReadsDataTypesText)
{
    const CDataTypeList types = ReadDataTypeDefs(
        "<DATATYPES><DATATYPE><NAME>EEG</NAME><SAMPLERATE>256</SAMPLERATE><RANGE>0.0005</RANGE>"
        "<HPFILTER>0.3</HPFILTER><GROUPID>1</GROUPID></DATATYPE><datatype><NAME>x</NAME></datatype>"
        "<DATATYPE><HPFILTER>1</HPFILTER></DATATYPE></DATATYPES>");
    // The lower-case "datatype" element is not counted.
    ASSERT_EQ(types.size(), 2u);
    EXPECT_EQ(types[0]->m_name, "EEG");
    EXPECT_EQ(types[0]->m_sampleRate, 256);
    EXPECT_EQ(types[0]->m_range, 0.0005f);
    // Elements that are absent leave an empty name and -1 for the numbers, so a definition with
    // only a filter is still listed.
    EXPECT_EQ(types[1]->m_name, "");
    EXPECT_EQ(types[1]->m_sampleRate, -1);
    EXPECT_EQ(types[1]->m_range, -1.0f);
    EXPECT_EQ(types[1]->m_highPassFilter, 1.0f);

    EXPECT_TRUE(ReadDataTypeDefs("").empty());
    EXPECT_TRUE(ReadDataTypeDefs("<OTHER><DATATYPE/></OTHER>").empty());

    CChannelCapInfo input = ReadInput(kEegInput);
    // Returns a pointer to the list's own entry, valid only while the list keeps it. Names must
    // match in letter case.
    EXPECT_EQ(CChannelCapInfo::FindDataType("EEG", types), types[0].get());
    EXPECT_EQ(CChannelCapInfo::FindDataType("eeg", types), nullptr);
    EXPECT_TRUE(input.Supports(*types[0]));
    // Rate and range are both offered, but 0.31 is not among the filters, and one mismatch is
    // enough to refuse.
    EXPECT_FALSE(input.Supports(256, 0.0005f, 0.31f));
}
} // namespace
