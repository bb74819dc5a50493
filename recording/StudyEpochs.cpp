// Per-epoch values of a study (epoch data, flags, summaries, light and body position) and the analysis
// settings stored with it.
#include "foundation/SettingsAccessors.h"
#include "platform/XmlDom.h"
#include "platform/com/ClassRegistry.h"
#include "recording/AnalysisParams.h"
#include "recording/DeviceConfig.h"
#include "recording/RecordingConfig.h"
#include "recording/Study.h"
#include "res/StringIds.h"
#include "res/StringTable.h"

#include <QString>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace
{
// Ids are decimal text, and 0 stands for text that gives none. "12" gives 12; "12a" stops after
// two characters and gives 0; an empty text makes stoul throw and gives 0 too.
std::uint32_t ParseId(const std::string& text)
{
    try
    {
        std::size_t used = 0;
        const unsigned long value = std::stoul(text, &used, 10);
        // Where unsigned long has 64 bits, stoul accepts more than the return type holds, hence
        // the range test before the cast.
        return used == text.size() && value <= 0xFFFFFFFFul ? static_cast<std::uint32_t>(value) : 0;
    }
    catch (const std::exception&)
    {
        return 0;
    }
}

// The body position a step name stands for, or -1.
std::int32_t PositionCode(const std::string& name)
{
    static constexpr std::pair<unsigned, std::int32_t> kNamed[] = {{IDS_STUDY_POSITION_FRONT, 3},
                                                                   {IDS_STUDY_POSITION_BACK, 1},
                                                                   {IDS_STUDY_POSITION_LEFT, 2},
                                                                   {IDS_STUDY_POSITION_RIGHT, 0},
                                                                   {IDS_STUDY_POSITION_UPRIGHT, 4}};
    // Exact matches with the string table come first; the initial letter below is only the
    // fallback.
    for (const auto& [id, code] : kNamed)
        if (name == LoadString(id))
            return code;
    // An empty name reads the terminating null here, which std::string guarantees, and ends in the
    // default. The cast to unsigned char is needed because toupper is undefined for negative
    // values other than EOF.
    switch (std::toupper(static_cast<unsigned char>(name[0])))
    {
    case 'F':
    case 'P':
        return 3;
    case 'B':
    case 'S':
        return 1;
    case 'L':
        return 2;
    case 'R':
        return 0;
    case 'U':
    case 'V':
        return 4;
    default:
        return -1;
    }
}
// A field holds 16 bits: a value beyond them is stored as the nearest it can hold, and one that is not a
// number leaves the field blank.
std::int16_t SummaryField(double whole)
{
    if (std::isnan(whole))
        return 0;
    // The clamp must come before the cast, since converting a double outside the integer's range
    // is undefined: 40000 is stored as 32767.
    return static_cast<std::int16_t>(std::clamp(whole, -32768.0, 32767.0));
}
} // namespace

// --- Epoch data ---

void CStudy::LoadEpochDefinitions(bool create)
{
    // Rebuilds the map that SetEpochValue searches. With `create` the definitions are made from
    // the device configuration; otherwise those the study already holds are matched to it.
    // Clearing first means that an early return leaves an empty map, not the former entries.
    m_epochDefinitionMap.clear();
    if (!m_deviceConfig || !m_epochDefinitions)
        return;
    XmlDocument document;
    if (!document.LoadXml(m_deviceConfig->GetConfigurationText()))
        throw ComError(E_FAIL);
    const XmlNode list = document.SelectSingleNode("./TOLVANE/EPOCHDATAS");
    if (!list)
        return;
    std::int32_t k = 0;
    for (const XmlNode& child : list.ChildElements())
    {
        if (child.Name() != "EPOCHDATA")
            continue;
        const XmlNode id = child.SelectSingleNode("./ID");
        const XmlNode name = child.SelectSingleNode("./NAME");
        const XmlNode unit = child.SelectSingleNode("./UNIT");
        const XmlNode config = child.SelectSingleNode("./CONFIG");
        // An entry lacking one of the four parts is passed over in both modes, before k advances,
        // so k counts complete entries only.
        if (!id || !name || !unit || !config)
            continue;
        ComPtr<IQvEpochDefinition> definition;
        std::string key;
        if (create)
        {
            ThrowIfFailed(m_epochDefinitions->CreateDefinition(definition.Put()));
            key = id.Text();
            // The id is what finds the definition again when the study is reopened.
            definition->SetIdText(key);
            definition->SetConfiguration(config.Text());
            definition->SetName(name.Text());
            definition->SetUnit(unit.Text());
        }
        else
        {
            // Stored definitions are paired with the complete entries by position, counted from 0.
            // The key comes from the id the definition kept, not from the configuration's ID node.
            m_epochDefinitions->Item(Variant(k++), definition.Put());
            if (definition)
                definition->GetIdText(&key);
        }
        // try_emplace keeps the first definition of an id; a repeated id, or a second one that
        // parses to 0, changes nothing.
        if (definition)
            m_epochDefinitionMap.try_emplace(ParseId(key), definition);
    }
}

void CStudy::SetEpochValue(std::uint32_t id, std::int32_t epoch, std::int32_t value)
{
    if (!m_recording || !m_open)
        return;
    // An id without a loaded definition is ignored.
    const auto found = m_epochDefinitionMap.find(id);
    if (found != m_epochDefinitionMap.end() && found->second)
        found->second->SetEpochValue(epoch, static_cast<float>(value));
}

void CStudy::SetStages(const std::vector<std::uint8_t>& states)
{
    if (!m_recording || !m_epochFlags || !m_open)
        return;
    // One byte for each epoch, with the index as the epoch number. This method creates the array
    // and also destroys it after the call.
    SafeArray* array = SafeArray::CreateVector(VT_UI1, 0, static_cast<unsigned long>(states.size()));
    if (!array)
        return;
    for (std::size_t i = 0; i < states.size(); ++i)
        array->PutElement({static_cast<long>(i)}, &states[i]);
    m_epochFlags->SetAllFlags(array);
    SafeArray::Destroy(array);
}

void CStudy::SetLightFlags(std::int32_t first, std::span<const float> values)
{
    if (!m_recording || !m_epochFlags || !m_open)
        return;
    for (std::size_t i = 0; i < values.size(); ++i)
    {
        const auto epoch = first + static_cast<std::int32_t>(i);
        std::uint8_t flags = 0;
        // Read, change and write back, so that the other bits of the epoch's flag byte survive. An
        // epoch whose flags cannot be read starts from 0.
        if (FAILED(m_epochFlags->GetFlag(epoch, &flags)))
            flags = 0;
        if (values[i] != 0.0f)
            flags |= kLightFlag;
        // A failed write ends the run, and the later values of the span are not tried.
        if (FAILED(m_epochFlags->SetFlag(epoch, flags)))
            return;
    }
}

void CStudy::SampleLightFromFrame(std::span<const std::uint32_t> words, std::int32_t number)
{
    // Light that comes as a word of the synchronous frame is taken here; light that comes in
    // packets goes through LightFromPacket. A block before the start of the time line counts as
    // block 0. With 10 blocks a second and epochs of 30 s, time line block 650 gives 650 / 10 / 30
    // = epoch 2.
    if (!m_recording || !m_open || (m_lightSlot < 0 && m_positionSlot < 0) || m_blocksPerSecond <= 0)
        return;
    // Epochs count on the study's time line, not by the device's block numbers.
    const auto epoch = static_cast<std::int32_t>(
        std::max<std::int64_t>(0, TimeLineBlock(number)) / m_blocksPerSecond / kEpochSeconds);
    // Only the first block that reaches a later epoch is sampled, so an epoch gets one value. The
    // size test keeps a frame shorter than the slot from being read past its end.
    if (m_lightSlot >= 0 && epoch > m_lastLightEpoch && static_cast<std::size_t>(m_lightSlot) < words.size())
    {
        float value = 0.0f;
        // The word holds the bit pattern of a float, so the bits are copied; a cast would convert
        // the integer's value instead.
        std::memcpy(&value, &words[static_cast<std::size_t>(m_lightSlot)], sizeof value);
        SetLightFlags(epoch, {&value, 1});
        m_lastLightEpoch = epoch;
    }
}

bool CStudy::ReadPacketPair(const Variant& packet, double* time, double* value)
{
    // Reads the first (time, value) pair and ignores further ones. On false the outputs are
    // untouched, so callers must test the result.
    SafeArray* array = packet.ArrayValue();
    if (!array || array->ElementType() != VT_R8 || array->ElementCount() < 2)
        return false;
    void* raw = nullptr;
    if (FAILED(array->AccessData(&raw)))
        return false;
    *time = static_cast<const double*>(raw)[0];
    *value = static_cast<const double*>(raw)[1];
    // Both values are copied out before this call, because the raw pointer may be used only while
    // the array's data is being accessed.
    array->UnaccessData();
    return true;
}

void CStudy::LightFromPacket(const Variant& packet)
{
    double time = 0, value = 0;
    if (!ReadPacketPair(packet, &time, &value))
        return;
    // The value is filed under the epoch before the one its time falls in: with epochs of 30 s, a
    // time of 90 gives 3 - 1 = epoch 2, which covers 60 to 90 s. PositionFromPacket does not
    // subtract.
    const auto epoch = static_cast<std::int32_t>(time / kEpochSeconds) - 1;
    if (epoch <= m_lastLightEpoch)
        return;
    // Epochs the packets jumped over repeat the value known before them. If the last epoch was 4
    // and this packet belongs to 7, epochs 5 and 6 get the old value and 7 gets the new one.
    for (std::int32_t e = m_lastLightEpoch + 1; e < epoch; ++e)
        SetLightFlags(e, {&m_lastLightValue, 1});
    const auto light = static_cast<float>(value);
    SetLightFlags(epoch, {&light, 1});
    m_lastLightEpoch = epoch;
    m_lastLightValue = light;
}

void CStudy::PositionFromPacket(const Variant& packet)
{
    double time = 0, step = 0;
    if (!ReadPacketPair(packet, &time, &step))
        return;
    const auto epoch = static_cast<std::int32_t>(time / kEpochSeconds);
    // A packet for an epoch already written is dropped, so the first value of an epoch stands.
    if (epoch <= m_lastPositionEpoch)
        return;
    // The packet carries a step number of the channel, which the table filled by
    // FindLightAndPositionSlots turns into a position code. Steps outside 0 to 4 become -1.
    const auto index = static_cast<std::int32_t>(step);
    const auto position =
        static_cast<float>(index >= 0 && index <= 4 ? m_positionCodes[static_cast<std::size_t>(index)] : -1);
    // As with light, skipped epochs take the previous position, and this must happen before
    // m_lastPositionValue is replaced.
    for (std::int32_t e = m_lastPositionEpoch + 1; e < epoch; ++e)
        WritePositionSummary(e, {&m_lastPositionValue, 1});
    WritePositionSummary(epoch, {&position, 1});
    m_lastPositionEpoch = epoch;
    m_lastPositionValue = position;
}

// --- Summary records ---

std::int32_t CStudy::EnsureSummaryRecords(std::int32_t epoch)
{
    // Pads the list with blank records so that the record of `epoch` can be appended at its own
    // place. With 3 records and epoch 5, two blanks are added and 5 is returned; a list that is
    // already longer is left alone and its full length returned.
    std::int32_t count = 0;
    ThrowIfFailed(m_summaryRecords->Count(&count));
    for (; count < epoch; ++count)
    {
        ComPtr<IQvSummaryRecord> blank;
        ThrowIfFailed(m_services.registry->CreateInstance(kSummaryRecordProgId, &blank));
        ThrowIfFailed(m_summaryRecords->Add(blank.Get()));
    }
    return count;
}

void CStudy::FillSummary(IQvSummaryRecord* record, const float* values, bool positionOnly)
{
    for (std::int32_t v = 0; v < kSummaryValues; ++v)
    {
        if (positionOnly && v != kPositionValue)
            continue;
        // A position call passes a single value at index 0, whatever field it goes to. The other
        // fields of the record are skipped above and keep what they hold.
        const float value = positionOnly ? values[0] : values[v];
        // Counts round to the nearest whole number; the last five fields are taken as they are.
        const double whole = v < 15 && !positionOnly ? std::floor(value + 0.5) : std::trunc(value);
        // kSummaryPositions maps the order of the incoming values to the record's field numbers.
        // For the rounded values, 2.5 gives floor(3.0) = 3 and -2.5 gives floor(-2.0) = -2.
        ThrowIfFailed(record->SetField(kSummaryPositions[v], SummaryField(whole)));
    }
}

void CStudy::WriteSummaries(std::int32_t first, const float* values, std::int32_t count, std::int32_t stride,
                            bool positionOnly)
{
    if (!m_recording || !m_summaryRecords || !m_open || first < 0)
        return;
    try
    {
        // n follows the list's length through the loop, which decides between changing a record
        // and appending one. With 6 records, first 5 and count 3, epoch 5 is changed in place
        // while 6 and 7 are added.
        std::int32_t n = EnsureSummaryRecords(first);
        for (std::int32_t j = 0; j < count; ++j)
        {
            ComPtr<IQvSummaryRecord> record;
            const bool existing = first + j < n;
            if (existing)
            {
                ComPtr<IUnknown> item;
                // Epochs count from 0 but this list's items from 1, so epoch 0 is item 1.
                ThrowIfFailed(m_summaryRecords->Item(Variant(first + j + 1), item.Put()));
                record = QueryAs<IQvSummaryRecord>(item.Get());
                if (!record)
                    throw ComError(E_NOINTERFACE);
            }
            else
                ThrowIfFailed(m_services.registry->CreateInstance(kSummaryRecordProgId, &record));
            FillSummary(record.Get(), values + static_cast<std::ptrdiff_t>(j) * stride, positionOnly);
            // A new record joins the list only once it is filled, so a failure in FillSummary
            // leaves no half-filled one behind. The failure ends the call, and the epochs done
            // before it stay.
            if (!existing)
            {
                ThrowIfFailed(m_summaryRecords->Add(record.Get()));
                ++n;
            }
        }
    }
    catch (const ComError&)
    {
    }
}

void CStudy::WriteSummaryRecords(std::int32_t first, std::span<const float> records, std::int32_t count)
{
    // The caller's count is capped by what the span holds: 50 values at twenty a record allow two
    // records.
    count = std::min(count, static_cast<std::int32_t>(records.size() / kSummaryValues));
    WriteSummaries(first, records.data(), count, kSummaryValues, false);
}

void CStudy::WritePositionSummary(std::int32_t first, std::span<const float> values)
{
    WriteSummaries(first, values.data(), static_cast<std::int32_t>(values.size()), 1, true);
}

// --- Analysis settings ---

void CStudy::LoadAnalysisSettings(bool opening)
{
    // Reads the parameters from the configuration's file, stores them in the study unless it is
    // being opened, and then copies those needed during recording into members. Without a device
    // configuration the members get what a fresh CAnalysisParams holds.
    CAnalysisParams params;
    // Must be set before the loop below, because StoreAnalysisParameter stores it for the notch
    // rows.
    m_notchValue = GetNotchValue();
    m_treeSection.reset();
    m_groupSection.reset();
    if (m_deviceConfig)
    {
        params.LoadFromXml(m_deviceConfig->GetLoadedPath(), true);
        if (!opening && m_study)
        {
            const auto table = AnalysisParamTable();
            int variant = 0;
            for (std::size_t i = 0; i < table.size(); ++i)
            {
                const SAnalysisParamDesc& row = table[i];
                // A row with a group key is a heading. It stores nothing itself but sets the
                // sections and the variant for the rows after it, up to the next heading.
                if (row.m_groupKey != -1)
                {
                    const char* tree = CAnalysisParams::FindSectionName(row.m_groupKey);
                    m_treeSection = tree ? std::optional<std::string>(tree) : std::nullopt;
                    m_groupSection = row.m_section ? std::optional<std::string>(row.m_section) : std::nullopt;
                    variant = row.m_variant;
                    continue;
                }
                const std::int32_t mode = m_config->GetScoreMode();
                // Variant 0 rows are stored whatever the score mode; kVariantAasm rows need mode 0
                // and kVariantRandk rows mode 1. Entry i belongs to table row i, so headings must
                // count in the index too.
                if (variant == 0 || (variant == kVariantAasm && mode == 0) || (variant == kVariantRandk && mode == 1))
                    StoreAnalysisParameter(params.Entry(i), row);
            }
        }
    }
    m_analysis.lightChannel = params.GetLightChannel();
    m_bodyPositionChannel = params.GetBodyPositionChannel();
    m_analysis.airflowChannel = params.GetAirflowChannel();
    m_analysis.airflowHighPass = params.GetAirflowHighPass();
    m_analysis.airflowLowPass = params.GetAirflowLowPass();
    m_analysis.airflowNotch = params.GetAirflowNotch();
    m_analysis.effort1Channel = params.GetEffort1Channel();
    m_analysis.effort2Channel = params.GetEffort2Channel();
    m_analysis.effort1HighPass = params.GetEffort1HighPass();
    m_analysis.effort1LowPass = params.GetEffort1LowPass();
    m_analysis.effort1Notch = params.GetEffort1Notch();
    m_analysis.effort2HighPass = params.GetEffort2HighPass();
    m_analysis.effort2LowPass = params.GetEffort2LowPass();
    m_analysis.effort2Notch = params.GetEffort2Notch();
}

void CStudy::StoreAnalysisParameter(const SAnalysisParamValue& entry, const SAnalysisParamDesc& desc)
{
    // Under a heading that names a section the value is stored there as text, the group's section
    // going before the tree's. Only rows without either reach the typed values below.
    if (m_groupSection || m_treeSection)
    {
        m_study->SetSectionValue(m_groupSection ? *m_groupSection : *m_treeSection, desc.m_name, entry.GetText());
        return;
    }
    Variant value;
    switch (desc.m_type)
    {
    case kParamInput:
    case kParamReference:
    {
        // An id of -1 means no channel. The channel is stored by name, and only if it is sampled,
        // a user input or discrete; otherwise the value is not written at all. The caller has
        // already tested m_deviceConfig.
        const CChannelInfo* channel = entry.m_nValue != -1 ? m_deviceConfig->FindChannelById(entry.m_nValue) : nullptr;
        if (!channel || !(channel->GetSampleRate() > 0 || channel->IsUserInput() || channel->IsDiscrete()))
            return;
        value = Variant(channel->GetName());
        break;
    }
    case kParamReal:
        value = Variant(entry.m_fValue);
        break;
    case kParamText:
        value = Variant(entry.m_strValue);
        break;
    case kParamNotch:
        // The entry is only a switch: 1 stores the notch value read in LoadAnalysisSettings,
        // anything else stores 0.
        value = Variant(entry.m_nValue == 1 ? m_notchValue : std::int32_t{0});
        break;
    case kParamInteger:
    case kParamModule:
    case kParamYesNo:
    case kParamArousalType:
        value = Variant(entry.m_nValue);
        break;
    default:
        return;
    }
    m_study->SetValue(desc.m_name, value);
}

void CStudy::FindLightAndPositionSlots()
{
    // Needs the channel ids from LoadAnalysisSettings and the finished list of writers, so it must
    // run after both. A slot of -1 means that the channel has no word in the frame.
    m_lightSlot = -1;
    m_positionSlot = -1;
    m_positionCodes = {-1, -1, -1, -1, -1};
    const auto physical = [](std::int32_t id) { return id >= 0 && id < 400; };
    const CChannelInfo* position = nullptr;
    if (physical(m_bodyPositionChannel) || physical(m_analysis.lightChannel))
    {
        // The channels that got synchronous writers, in frame order.
        std::int32_t slot = 1;
        // Counts writers apart from channels: a channel without a sample rate has neither a writer
        // nor words in the frame. The slot starts at 1 because word 0 is the sequence number.
        std::int32_t walked = 0;
        for (std::int32_t i = 0; i < m_config->GetChannelCount() && walked < m_syncWriterCount; ++i)
        {
            const CChannelInfo& channel = m_config->GetChannel(i);
            if (channel.GetSampleRate() == 0)
                continue;
            if (channel.GetId() == m_bodyPositionChannel)
            {
                m_positionSlot = slot;
                position = &channel;
                // The walk may stop only when the other channel has been found or is not in the
                // synchronous range.
                if (m_lightSlot >= 0 || !physical(m_analysis.lightChannel))
                    break;
            }
            if (channel.GetId() == m_analysis.lightChannel)
            {
                m_lightSlot = slot;
                if (m_positionSlot >= 0 || !physical(m_bodyPositionChannel))
                    break;
            }
            // A channel fills perWrite words, so the next one starts behind them. If the first two
            // channels take 10 and 1 words, the third starts at 1 + 10 + 1 = 12.
            slot += m_writers[static_cast<std::size_t>(walked)]->perWrite;
            ++walked;
        }
    }
    // Body position may also come from a discrete asynchronous channel, with an id from 400 up. It
    // gets no slot, only its step names are needed.
    if (!position && m_bodyPositionChannel >= 400)
    {
        for (std::int32_t i = 0; i < m_config->GetAsyncChannelCount(); ++i)
        {
            const CChannelInfo& channel = m_config->GetAsyncChannel(i);
            if (channel.IsDiscrete() && channel.GetId() == m_bodyPositionChannel)
            {
                position = &channel;
                break;
            }
        }
    }
    // Without such a channel the codes all stay -1, which PositionFromPacket then writes for every
    // step.
    if (!position || position->GetType() != 2)
        return;
    for (std::int32_t i = 0; i < std::min(5, position->GetStepCount()); ++i)
        if (!position->GetStepName(i).empty())
            m_positionCodes[static_cast<std::size_t>(i)] = PositionCode(position->GetStepName(i));
    // Steps without a name, or with one PositionCode does not know, get a default: 1 (back) for
    // the first four and 4 (upright) for the fifth.
    for (std::size_t i = 0; i < 4; ++i)
        if (m_positionCodes[i] == -1)
            m_positionCodes[i] = 1;
    if (m_positionCodes[4] == -1)
        m_positionCodes[4] = 4;
}
