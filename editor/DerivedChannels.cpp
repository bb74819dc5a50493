/*
 * Filters a fixed table of derived channels by the analysis parameters, then publishes the
 * survivors twice, into a channel list and as XML elements. ComputeDerivedChannels resolves each
 * surviving row into an SDerivedChannel, so the later steps need neither table nor parameters.
 * AddDerivedChannels and WriteDerivedChannels both number channels by their place in that vector,
 * so the ids agree only when both get the same vector and the same first id. Epoch values take a
 * parallel path with ids of their own.
 */
#include "editor/DerivedChannels.h"

#include "editor/EditorSupport.h"
#include "platform/NumberText.h"
#include "recording/AnalysisParams.h"
#include "recording/ChannelList.h"
#include "recording/EpochValueTable.h"
#include "shell/ConfigSectionWriter.h"

namespace
{
// Inputs, switch and label are parameter ids looked up in CAnalysisParams; the value of an input
// parameter is the channel id. For each of them -1 means the row has none.
struct SDerivedRow
{
    const char* name;
    const char* unit;
    int rate;
    float lower;
    float upper; // -1: takes rate and range from its two inputs
    int input1;
    int input2;
    bool oryxOnly;
    const char* config;
    int switchId;
    int scoringMode; // -1 both
    int labelId;     // the parameter that renames it, -1 none
};

// Row order sets the ids, since the rows that pass are numbered in sequence: a row inserted here
// moves the ids of the channels after it whenever it passes. The two Respiratory rate rows read
// parameter 27 in scoring mode 1 and 199 in mode 0, so at most one of them passes.
constexpr SDerivedRow kDerivedRows[] = {
    {"PTT", "ms", -1, 0, 300, 85, 87, false, "PTT", 1002, -1, 159},
    {"Heart rate", "BPM", -1, 20, 120, 87, -1, false, "Heart rate", 1006, -1, 164},
    {"Respiratory rate", "BPM", -1, 0, 40, 27, -1, false, "Respiratory rate", 1001, 1, 132},
    {"Respiratory rate", "BPM", -1, 0, 40, 199, -1, false, "Respiratory rate", 1001, 0, 132},
    {"Mask Flow", "L/min", 128, -200, 200, -1, -1, true, "Mask Flow", -1, -1, -1},
    {"Mask Pressure", "cmH2O", 128, 0, 20, -1, -1, true, "Mask Pressure", -1, -1, -1},
    {"Leak", "L/min", 16, 0, 80, -1, -1, true, "Leak", -1, -1, -1},
    {"Set Pressure", "cmH2O", 16, 0, 20, -1, -1, true, "Set Pressure", -1, -1, -1},
    {"Flow Limitation", "", -1, 0, 200, -1, -1, true, "Flow Limitation", -1, -1, -1},
    {"Inspire flow", "", -1, 0, 10000, -1, -1, true, "Inspire Flow", -1, -1, -1},
    {"Snoring", "", -1, 0, 10000, -1, -1, true, "Snoring", -1, -1, -1},
    {"Patient flow", "L/min", 128, -200, 200, -1, -1, true, "Patient Flow", -1, -1, -1},
    {"Sum", "V", 128, 2, -1, 32, 37, false, "Sum", 1001, -1, 216},
};

// A missing entry and a stored -1 both come back as -1, which the checks below take as unset.
std::int32_t IntegerOf(const CAnalysisParams& params, int id)
{
    const SAnalysisParamValue* value = params.FindEntry(id);
    return value ? value->m_nValue : -1;
}

bool IsAssigned(const CAnalysisParams& params, int id)
{
    return params.FindEntry(id) && IntegerOf(params, id) != -1;
}

// Unset counts as off, so a row with a switch needs a stored value other than 0 and -1.
bool IsOn(const CAnalysisParams& params, int id)
{
    const std::int32_t value = IntegerOf(params, id);
    return params.FindEntry(id) && value != -1 && value != 0;
}

const SChannelListEntry* ChannelOf(const CChannelList* list, std::int32_t id)
{
    return list ? list->FindChannelById(id) : nullptr;
}
} // namespace

std::vector<SDerivedChannel> ComputeDerivedChannels(const CAnalysisParams& params, const CChannelList* inputs,
                                                    int scoringMode, bool oryx)
{
    std::vector<SDerivedChannel> channels;
    for (int r = 0; r < static_cast<int>(std::size(kDerivedRows)); ++r)
    {
        const SDerivedRow& row = kDerivedRows[r];
        if (row.oryxOnly && !oryx)
            continue;
        if (row.scoringMode != -1 && row.scoringMode != scoringMode)
            continue;
        // Only the parameters are checked here: an ordinary row such as PTT passes with 85 and 87
        // set, even if `inputs` lacks the channels they name.
        if ((row.input1 != -1 && !IsAssigned(params, row.input1)) ||
            (row.input2 != -1 && !IsAssigned(params, row.input2)))
            continue;
        if (row.switchId != -1 && !IsOn(params, row.switchId))
            continue;
        SDerivedChannel channel;
        channel.m_row = r;
        // A float holds -1 exactly, so the equality test is reliable. Sum is the one row that has
        // it.
        channel.m_inheriting = row.upper == -1.0f;
        channel.m_sampleRate = row.rate;
        channel.m_upper = row.upper;
        channel.m_lower = row.lower;
        // The fallback for inheriting rows whose inputs have range -1: Sum then keeps the 2 from
        // its lower column.
        channel.m_range = row.lower;
        if (channel.m_inheriting && row.input1 != -1 && row.input2 != -1)
        {
            const SChannelListEntry* first = ChannelOf(inputs, IntegerOf(params, row.input1));
            const SChannelListEntry* second = ChannelOf(inputs, IntegerOf(params, row.input2));
            // The result has one rate and one range, so the inputs must agree on both: rates of
            // 256 and 128 give no Sum. A null `inputs` also drops the row here, as both lookups
            // return null.
            if (!first || !second || first->m_sampleRate != second->m_sampleRate ||
                first->m_range != second->m_range)
                continue;
            channel.m_inputsFound = true;
            channel.m_sampleRate = first->m_sampleRate;
            if (first->m_range != -1.0f)
                channel.m_range = first->m_range;
        }
        channel.m_name = row.name;
        // An empty label leaves the row's name in place.
        if (row.labelId != -1)
            if (const SAnalysisParamValue* label = params.FindEntry(row.labelId);
                label && !label->m_strValue.empty())
                channel.m_name = label->m_strValue;
        channel.m_unit = row.unit;
        channel.m_config = row.config;
        channels.push_back(std::move(channel));
    }
    return channels;
}

// Rows not marked m_familyOnly are returned for every device; the marked ones need `oryx`. Table
// order is kept, and it fixes the epoch ids.
std::vector<SEpochValue> ComputeEpochValues(bool oryx)
{
    std::vector<SEpochValue> values;
    for (const SEpochValueRow& row : EpochValueTable)
        if (oryx || !row.m_familyOnly)
            values.push_back({std::string(row.m_name), std::string(row.m_config), row.m_upper, row.m_lower});
    return values;
}

void AddDerivedChannels(CChannelList& list, const std::vector<SDerivedChannel>& channels,
                        const std::vector<SEpochValue>& epochValues)
{
    std::int32_t id = kFirstDerivedChannelId;
    for (const SDerivedChannel& channel : channels)
    {
        // An entry the list cannot take is left out; the ids stay those of the file.
        if (channel.m_inheriting)
            list.AddChannel(id++, channel.m_name, channel.m_sampleRate, 0, channel.m_range, 0, 0,
                            channel.m_unit, "", 0, 1);
        else
            list.AddChannel(id++, channel.m_name, channel.m_sampleRate, 1, 0, channel.m_upper,
                            channel.m_lower, channel.m_unit, "", 0, 1);
    }
    // Counted unsigned and cast for the call: 0xFFFF0000 reaches the list as -65536 and the next
    // id as -65535.
    std::uint32_t epochId = kFirstEpochDataId;
    for (const SEpochValue& value : epochValues)
        list.AddEpochValue(static_cast<std::int32_t>(epochId++), value.m_name, 1, 0, value.m_upper,
                           value.m_lower, "");
}

std::int32_t WriteDerivedChannels(std::int32_t firstId, const std::vector<SDerivedChannel>& channels,
                                  XmlDocument& document, XmlNode section)
{
    std::int32_t id = firstId;
    for (const SDerivedChannel& channel : channels)
    {
        XmlNode derived = section.AppendElement("DERIVED");
        derived.AppendTextElement("NAME", channel.m_name);
        derived.AppendTextElement("TYPE", channel.m_inheriting ? "0" : "1");
        derived.AppendTextElement("ID", FormatInt(id++));
        derived.AppendTextElement("MODULE", kAnalysisModuleName);
        // A channel with no rate of its own gets no SAMPLERATE element, so the marker -1 does not
        // reach the document.
        if (channel.m_sampleRate != -1)
            derived.AppendTextElement("SAMPLERATE", FormatInt(channel.m_sampleRate));
        derived.AppendTextElement("UNIT", channel.m_unit);
        if (channel.m_inheriting)
            derived.AppendTextElement("RANGE", FormatShortestFloat(channel.m_range));
        else
        {
            derived.AppendTextElement("UPPER", FormatShortestFloat(channel.m_upper));
            derived.AppendTextElement("LOWER", FormatShortestFloat(channel.m_lower));
        }
        // Sum gives No, PTT with rate -1 gives Discrete and Leak at 16 gives Yes. Inheriting is
        // tested first, so the rate does not matter there.
        const char* asynchronous = channel.m_inheriting         ? "No"
                                   : channel.m_sampleRate == -1 ? "Discrete"
                                                                : "Yes";
        derived.AppendTextElement("ASYNCHRONOUS", asynchronous);
        derived.AppendTextElement("CONFIG", channel.m_config);
    }
    return id;
}

std::uint32_t WriteEpochDatas(std::uint32_t firstId, const std::vector<SEpochValue>& values, bool spectrum,
                              XmlDocument& document, XmlNode section)
{
    std::uint32_t id = firstId;
    for (const SEpochValue& value : values)
    {
        XmlNode epoch = section.AppendElement("EPOCHDATA");
        epoch.AppendTextElement("NAME", value.m_name);
        epoch.AppendTextElement("TYPE", "1");
        epoch.AppendTextElement("ID", FormatUInt(id++));
        epoch.AppendTextElement("UNIT", "");
        epoch.AppendTextElement("UPPER", FormatFixed(value.m_upper, 2));
        epoch.AppendTextElement("LOWER", FormatFixed(value.m_lower, 2));
        epoch.AppendTextElement("MODULE", kAnalysisModuleName);
        epoch.AppendTextElement("CONFIG", value.m_config);
    }
    // SPECTRUM carries no ID, so the returned id does not count it, and it is written even when
    // `values` is empty.
    if (spectrum)
    {
        XmlNode element = section.AppendElement("SPECTRUM");
        element.AppendTextElement("MODULE", kAnalysisModuleName);
    }
    return id;
}
