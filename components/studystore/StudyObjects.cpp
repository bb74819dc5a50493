#include "components/studystore/StudyObjects.h"

#include "platform/NumberText.h"
#include "platform/com/SafeArray.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>

static_assert(std::endian::native == std::endian::little, "sample files are little-endian");

namespace
{
using Lock = std::lock_guard<std::mutex>;

HRESULT WriteError(int error)
{
    return error == ENOSPC || error == EDQUOT || error == EFBIG ? STG_E_MEDIUMFULL : E_FAIL;
}

std::string PathIn(const std::string& folder, const std::string& name)
{
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

// A day and a half of 30-second epochs is far below this; it bounds what a bad caller can allocate.
constexpr std::int32_t kMaxEpochs = 10000000;

template <class F> void SplitWords(const std::string& text, F&& take)
{
    std::size_t at = 0;
    while (at < text.size())
    {
        const std::size_t end = std::min(text.find(' ', at), text.size());
        if (end > at)
            take(text.substr(at, end - at));
        at = end + 1;
    }
}

bool ReadIntAttribute(const XmlNode& element, const char* name, long long* value, std::string* error)
{
    if (ParseWholeInt(element.Attribute(name), value))
        return true;
    *error = "<" + element.Name() + "> has no valid \"" + name + "\"";
    return false;
}

bool ReadRealAttribute(const XmlNode& element, const char* name, double* value, std::string* error)
{
    if (ParseWholeDouble(element.Attribute(name), value))
        return true;
    *error = "<" + element.Name() + "> has no valid \"" + name + "\"";
    return false;
}
} // namespace

bool ListPosition(const Variant& index, std::size_t size, std::size_t* position)
{
    Variant number;
    if (FAILED(index.ChangeType(VT_I4, &number)))
        return false;
    const std::int32_t n = number.I4();
    if (n < 1 || static_cast<std::size_t>(n) > size)
        return false;
    *position = static_cast<std::size_t>(n) - 1;
    return true;
}

HRESULT CQvStudyRecord::SetValue(const BSTR& name, const Variant& value)
{
    if (name.empty() || !IsStorableValue(value))
        return E_INVALIDARG;
    Lock lock(m_lock);
    m_values.Put(name, value);
    return S_OK;
}

HRESULT CQvStudyRecord::GetValue(const BSTR& name, Variant* value)
{
    Lock lock(m_lock);
    return m_values.Get(name, value);
}

void CQvStudyRecord::Write(XmlDocument& document, XmlNode& element) const
{
    Lock lock(m_lock);
    m_values.Write(document, element);
}

bool CQvStudyRecord::Read(const XmlNode& element, std::string* error)
{
    Lock lock(m_lock);
    return m_values.Read(element, error);
}

HRESULT CQvDataType::GetName(BSTR* name)
{
    if (!name)
        return E_POINTER;
    Lock lock(m_lock);
    *name = m_name;
    return S_OK;
}

HRESULT CQvDataType::SetName(const BSTR& name)
{
    Lock lock(m_lock);
    m_name = name;
    return S_OK;
}

HRESULT CQvDataType::GetIndex(std::int32_t* index)
{
    if (!index)
        return E_POINTER;
    Lock lock(m_lock);
    *index = m_index;
    return S_OK;
}

HRESULT CQvDataType::SetIndex(std::int32_t index)
{
    Lock lock(m_lock);
    m_index = index;
    return S_OK;
}

void CQvDataType::Write(XmlDocument&, XmlNode& element) const
{
    Lock lock(m_lock);
    element.SetAttribute("name", m_name);
    element.SetAttribute("index", FormatInt(m_index));
}

bool CQvDataType::Read(const XmlNode& element, std::string* error)
{
    long long index = 0;
    if (!ReadIntAttribute(element, "index", &index, error))
        return false;
    Lock lock(m_lock);
    m_name = element.Attribute("name");
    m_index = static_cast<std::int32_t>(index);
    return true;
}

HRESULT CQvStudyList::Item(const Variant& index, IUnknown** item)
{
    if (!item)
        return E_POINTER;
    *item = nullptr;
    Lock lock(m_lock);
    std::size_t position = 0;
    if (!ListPosition(index, m_items.size(), &position))
        return DISP_E_BADINDEX;
    return m_items[position].CopyTo(item);
}

HRESULT CQvStudyList::Count(std::int32_t* count)
{
    if (!count)
        return E_POINTER;
    Lock lock(m_lock);
    *count = static_cast<std::int32_t>(m_items.size());
    return S_OK;
}

bool CQvStudyList::IsOfKind(IUnknown* item) const
{
    // Only this server's own objects can be stored.
    switch (m_kind)
    {
    case Kind::Records:
        return dynamic_cast<CQvStudyRecord*>(item) != nullptr;
    case Kind::DataTypes:
        return dynamic_cast<CQvDataType*>(item) != nullptr;
    default:
        return dynamic_cast<CQvSummaryRecord*>(item) != nullptr;
    }
}

HRESULT CQvStudyList::Add(IUnknown* item)
{
    if (!item)
        return E_POINTER;
    if (!IsOfKind(item))
        return E_NOINTERFACE;
    Lock lock(m_lock);
    m_items.emplace_back(item);
    return S_OK;
}

HRESULT CQvStudyList::CreateItem(IUnknown** item)
{
    if (!item)
        return E_POINTER;
    void** out = reinterpret_cast<void**>(item);
    switch (m_kind)
    {
    case Kind::Records:
        return MakeComObject<CQvStudyRecord>()->QueryInterface(IUnknown::kIid, out);
    case Kind::DataTypes:
        return MakeComObject<CQvDataType>()->QueryInterface(IUnknown::kIid, out);
    default:
        return MakeComObject<CQvSummaryRecord>()->QueryInterface(IUnknown::kIid, out);
    }
}

template <class T> void CQvStudyList::WriteItem(IUnknown* item, XmlDocument& document, XmlNode& element)
{
    dynamic_cast<T*>(item)->Write(document, element);
}

void CQvStudyList::Write(XmlDocument& document, XmlNode& element) const
{
    Lock lock(m_lock);
    for (const ComPtr<IUnknown>& item : m_items)
    {
        XmlNode child = element.AppendChild(document.CreateElement("ITEM"));
        if (m_kind == Kind::Records)
            WriteItem<CQvStudyRecord>(item.Get(), document, child);
        else if (m_kind == Kind::DataTypes)
            WriteItem<CQvDataType>(item.Get(), document, child);
        else
            WriteItem<CQvSummaryRecord>(item.Get(), document, child);
    }
}

namespace
{
template <class T> ComPtr<IUnknown> ReadItem(const XmlNode& element, std::string* error)
{
    auto item = MakeComObject<T>();
    ComPtr<IUnknown> unknown;
    if (item->Read(element, error))
        item->QueryInterface(IUnknown::kIid, unknown.PutVoid());
    return unknown;
}
} // namespace

bool CQvStudyList::Read(const XmlNode& element, std::string* error)
{
    std::vector<ComPtr<IUnknown>> items;
    for (const XmlNode& child : element.ChildElements())
    {
        if (child.Name() != "ITEM")
        {
            *error = "unexpected element <" + child.Name() + "> in <" + element.Name() + ">";
            return false;
        }
        ComPtr<IUnknown> item = m_kind == Kind::Records     ? ReadItem<CQvStudyRecord>(child, error)
                                : m_kind == Kind::DataTypes ? ReadItem<CQvDataType>(child, error)
                                                            : ReadItem<CQvSummaryRecord>(child, error);
        if (!item)
            return false;
        items.push_back(item);
    }
    Lock lock(m_lock);
    m_items = std::move(items);
    return true;
}

HRESULT CQvSummaryRecord::GetField(std::int32_t position, std::int16_t* value)
{
    if (!IsField(position))
        return E_INVALIDARG;
    return LockedGet(m_lock, m_fields[static_cast<std::size_t>(position - 8) / 2], value);
}

HRESULT CQvSummaryRecord::SetField(std::int32_t position, std::int16_t value)
{
    if (!IsField(position))
        return E_INVALIDARG;
    return LockedSet(m_lock, m_fields[static_cast<std::size_t>(position - 8) / 2], value);
}

void CQvSummaryRecord::Write(XmlDocument&, XmlNode& element) const
{
    Lock lock(m_lock);
    std::string text;
    for (const std::int16_t field : m_fields)
        text += (text.empty() ? "" : " ") + FormatInt(field);
    element.SetText(text);
}

bool CQvSummaryRecord::Read(const XmlNode& element, std::string* error)
{
    std::array<std::int16_t, kFieldCount> fields{};
    std::size_t count = 0;
    bool valid = true;
    SplitWords(element.Text(),
               [&](const std::string& word)
               {
                   long long value = 0;
                   if (count >= kFieldCount || !ParseWholeInt(word, &value) || value < INT16_MIN ||
                       value > INT16_MAX)
                       valid = false;
                   else
                       fields[count++] = static_cast<std::int16_t>(value);
               });
    if (!valid || count != kFieldCount)
    {
        *error = "a summary record does not hold " + FormatInt(static_cast<long long>(kFieldCount)) +
                 " 16-bit fields";
        return false;
    }
    Lock lock(m_lock);
    m_fields = fields;
    return true;
}

HRESULT CQvEpochDefinition::GetEpochValue(std::int32_t epoch, float* value)
{
    if (!value)
        return E_POINTER;
    if (epoch < 0)
        return E_INVALIDARG;
    Lock lock(m_lock);
    const bool stored = static_cast<std::size_t>(epoch) < m_values.size();
    *value = stored ? m_values[static_cast<std::size_t>(epoch)] : 0.0f;
    return stored ? S_OK : S_FALSE;
}

HRESULT CQvEpochDefinition::SetEpochValue(std::int32_t epoch, float value)
{
    if (epoch < 0 || epoch > kMaxEpochs)
        return E_INVALIDARG;
    Lock lock(m_lock);
    if (static_cast<std::size_t>(epoch) >= m_values.size())
        m_values.resize(static_cast<std::size_t>(epoch) + 1, 0.0f);
    m_values[static_cast<std::size_t>(epoch)] = value;
    return S_OK;
}

HRESULT CQvEpochDefinition::GetEpochCount(std::int32_t* count)
{
    if (!count)
        return E_POINTER;
    Lock lock(m_lock);
    *count = static_cast<std::int32_t>(m_values.size());
    return S_OK;
}

void CQvEpochDefinition::Write(XmlDocument& document, XmlNode& element) const
{
    Lock lock(m_lock);
    element.SetAttribute("name", m_name);
    element.SetAttribute("id", m_id);
    element.SetAttribute("unit", m_unit);
    element.AppendChild(document.CreateElement("CONFIG")).SetText(m_configuration);
    std::string text;
    for (const float value : m_values)
        text += (text.empty() ? "" : " ") + FormatShortest(value);
    element.AppendChild(document.CreateElement("EPOCHVALUES")).SetText(text);
}

bool CQvEpochDefinition::Read(const XmlNode& element, std::string* error)
{
    const XmlNode configuration = element.ChildElement("CONFIG");
    const XmlNode values = element.ChildElement("EPOCHVALUES");
    if (!configuration || !values)
    {
        *error = "an epoch-data definition lacks its configuration or values";
        return false;
    }
    std::vector<float> read;
    bool valid = true;
    SplitWords(values.Text(),
               [&](const std::string& word)
               {
                   double value = 0;
                   valid = valid && ParseWholeDouble(word, &value);
                   read.push_back(static_cast<float>(value));
               });
    if (!valid)
    {
        *error = "the values of epoch-data definition \"" + element.Attribute("name") + "\" are not numbers";
        return false;
    }
    Lock lock(m_lock);
    m_name = element.Attribute("name");
    m_id = element.Attribute("id");
    m_unit = element.Attribute("unit");
    m_configuration = configuration.Text();
    m_values = std::move(read);
    return true;
}

HRESULT CQvEpochDefinitionList::Item(const Variant& index, IQvEpochDefinition** definition)
{
    if (!definition)
        return E_POINTER;
    *definition = nullptr;
    Variant number;
    if (FAILED(index.ChangeType(VT_I4, &number)))
        return DISP_E_BADINDEX;
    Lock lock(m_lock);
    std::size_t position = 0;
    // Positions count from 0 here.
    if (!ListPosition(Variant(number.I4() + 1), m_definitions.size(), &position))
        return DISP_E_BADINDEX;
    return HandOut(m_definitions[position], definition);
}

HRESULT CQvEpochDefinitionList::Count(std::int32_t* count)
{
    if (!count)
        return E_POINTER;
    Lock lock(m_lock);
    *count = static_cast<std::int32_t>(m_definitions.size());
    return S_OK;
}

HRESULT CQvEpochDefinitionList::CreateDefinition(IQvEpochDefinition** definition)
{
    if (!definition)
        return E_POINTER;
    Lock lock(m_lock);
    m_definitions.push_back(MakeComObject<CQvEpochDefinition>());
    return HandOut(m_definitions.back(), definition);
}

void CQvEpochDefinitionList::Write(XmlDocument& document, XmlNode& element) const
{
    Lock lock(m_lock);
    for (const auto& definition : m_definitions)
    {
        XmlNode child = element.AppendChild(document.CreateElement("ITEM"));
        definition->Write(document, child);
    }
}

bool CQvEpochDefinitionList::Read(const XmlNode& element, std::string* error)
{
    std::vector<ComPtr<CQvEpochDefinition>> definitions;
    for (const XmlNode& child : element.ChildElements())
    {
        auto definition = MakeComObject<CQvEpochDefinition>();
        if (child.Name() != "ITEM")
        {
            *error = "unexpected element <" + child.Name() + "> in <" + element.Name() + ">";
            return false;
        }
        if (!definition->Read(child, error))
            return false;
        definitions.push_back(definition);
    }
    Lock lock(m_lock);
    m_definitions = std::move(definitions);
    return true;
}

CQvStoredChannel::CQvStoredChannel(std::shared_ptr<StudyFiles> files, std::string folder, std::int32_t number,
                                   std::int32_t kind)
    : m_files(std::move(files)), m_folder(std::move(folder)), m_number(number), m_kind(kind)
{
}

CQvStoredChannel::~CQvStoredChannel()
{
    m_files->Close(m_samples);
    m_files->Close(m_packets);
}

std::string CQvStoredChannel::SampleFileName(std::int32_t number)
{
    return FormatString("channel%03d.f32", number);
}

std::string CQvStoredChannel::PacketFileName(std::int32_t number)
{
    return FormatString("channel%03d.packets", number);
}

bool CQvStoredChannel::OpenFiles(bool newChannel, std::string* error)
{
    Lock lock(m_lock);
    const std::string samplePath = PathIn(m_folder, SampleFileName(m_number));
    const std::string packetPath = PathIn(m_folder, PacketFileName(m_number));
    m_samples = m_files->Open(samplePath);
    if (m_samples < 0)
    {
        *error = "cannot open \"" + samplePath + "\": " + std::strerror(errno);
        return false;
    }
    m_packets = m_files->Open(packetPath);
    if (m_packets < 0)
    {
        *error = "cannot open \"" + packetPath + "\": " + std::strerror(errno);
        return false;
    }
    // Only files with something in them are emptied: the file system would otherwise take an empty file
    // cut to nothing for a rewrite and force its data out at every close.
    const auto empty = [this](int handle)
    { return m_files->Size(handle) == 0 || m_files->Truncate(handle, 0) == 0; };
    if (newChannel && (!empty(m_samples) || !empty(m_packets)))
    {
        *error = "cannot empty the files of channel " + FormatInt(m_number);
        return false;
    }
    const std::int64_t bytes = m_files->Size(m_samples);
    if (bytes < 0)
    {
        *error = "cannot read the size of \"" + samplePath + "\"";
        return false;
    }
    // A program killed in the middle of a write may leave part of a sample; it was never handed over.
    m_sampleCount = bytes / static_cast<std::int64_t>(sizeof(float));
    if (bytes % static_cast<std::int64_t>(sizeof(float)) != 0)
        m_files->Truncate(m_samples, m_sampleCount * static_cast<std::int64_t>(sizeof(float)));
    return LoadPackets(error);
}

bool CQvStoredChannel::LoadPackets(std::string* error)
{
    const std::int64_t bytes = m_files->Size(m_packets);
    if (bytes < 0)
    {
        *error = "cannot read the size of channel " + FormatInt(m_number) + "'s packets";
        return false;
    }
    m_packetIndex.clear();
    std::int64_t offset = 0;
    while (offset + 4 <= bytes)
    {
        std::uint32_t count = 0;
        if (m_files->Read(m_packets, offset, &count, sizeof count) != 0)
            break;
        const std::int64_t end = offset + 4 + static_cast<std::int64_t>(count) * 8;
        if (end > bytes)
            break;
        m_packetIndex.emplace_back(offset + 4, count);
        offset = end;
    }
    if (offset != bytes)
        m_files->Truncate(m_packets, offset);
    m_packetBytes = offset;
    return true;
}

HRESULT CQvStoredChannel::GetName(BSTR* name)
{
    return GetField(m_name, name);
}
HRESULT CQvStoredChannel::SetName(const BSTR& name)
{
    return SetField(m_name, name);
}
HRESULT CQvStoredChannel::GetType(std::int32_t* type)
{
    return GetField(m_type, type);
}
HRESULT CQvStoredChannel::SetType(std::int32_t type)
{
    return type < 1 || type > 3 ? E_INVALIDARG : SetField(m_type, type);
}
HRESULT CQvStoredChannel::GetSampleRate(std::int32_t* rate)
{
    return GetField(m_sampleRate, rate);
}
HRESULT CQvStoredChannel::SetSampleRate(std::int32_t rate)
{
    return rate < 1 ? E_INVALIDARG : SetField(m_sampleRate, rate);
}
HRESULT CQvStoredChannel::GetDataTypeIndex(std::int16_t* index)
{
    return GetField(m_dataTypeIndex, index);
}
HRESULT CQvStoredChannel::SetDataTypeIndex(std::int16_t index)
{
    return SetField(m_dataTypeIndex, index);
}
HRESULT CQvStoredChannel::GetUnit(BSTR* unit)
{
    return GetField(m_unit, unit);
}
HRESULT CQvStoredChannel::SetUnit(const BSTR& unit)
{
    return SetField(m_unit, unit);
}
HRESULT CQvStoredChannel::GetRange(double* range)
{
    return GetField(m_range, range);
}
HRESULT CQvStoredChannel::SetRange(double range)
{
    return std::isfinite(range) ? SetField(m_range, range) : E_INVALIDARG;
}
HRESULT CQvStoredChannel::GetUpper(double* upper)
{
    return GetField(m_upper, upper);
}
HRESULT CQvStoredChannel::SetUpper(double upper)
{
    return std::isfinite(upper) ? SetField(m_upper, upper) : E_INVALIDARG;
}
HRESULT CQvStoredChannel::GetLower(double* lower)
{
    return GetField(m_lower, lower);
}
HRESULT CQvStoredChannel::SetLower(double lower)
{
    return std::isfinite(lower) ? SetField(m_lower, lower) : E_INVALIDARG;
}
HRESULT CQvStoredChannel::GetUserInput(VARIANT_BOOL* userInput)
{
    return GetField(m_userInput, userInput);
}
HRESULT CQvStoredChannel::SetUserInput(VARIANT_BOOL userInput)
{
    return SetField(m_userInput, userInput ? VARIANT_TRUE : VARIANT_FALSE);
}
HRESULT CQvStoredChannel::GetKind(std::int32_t* kind)
{
    return GetField(m_kind, kind);
}

HRESULT CQvStoredChannel::GetStepNames(Variant* names)
{
    if (!names)
        return E_POINTER;
    Lock lock(m_lock);
    SafeArray* array = SafeArray::CreateVector(VT_BSTR, 0, static_cast<unsigned long>(m_stepNames.size()));
    if (!array)
        return E_OUTOFMEMORY;
    for (std::size_t i = 0; i < m_stepNames.size(); ++i)
        array->PutElement({static_cast<long>(i)}, &m_stepNames[i]);
    *names = Variant::Array(array);
    return S_OK;
}

HRESULT CQvStoredChannel::SetStepNames(const Variant& names)
{
    const SafeArray* array = names.ArrayOrArrayRef();
    if (!array || array->DimensionCount() != 1 || array->ElementType() != VT_BSTR)
        return E_INVALIDARG;
    std::vector<std::string> steps(array->Bounds()[0].count);
    for (std::size_t i = 0; i < steps.size(); ++i)
        array->GetElement({array->Bounds()[0].lowerBound + static_cast<long>(i)}, &steps[i]);
    Lock lock(m_lock);
    m_stepNames = std::move(steps);
    return S_OK;
}

HRESULT CQvStoredChannel::WriteSamples(SafeArray* samples)
{
    if (!samples)
        return E_POINTER;
    if (samples->DimensionCount() != 1 || samples->ElementType() != VT_R4)
        return E_INVALIDARG;
    void* data = nullptr;
    if (FAILED(samples->AccessData(&data)))
        return E_FAIL;
    const std::size_t count = samples->Bounds()[0].count;
    HRESULT hr = S_OK;
    {
        Lock lock(m_lock);
        if (m_samples < 0)
            hr = E_UNEXPECTED;
        else if (const int error = m_files->Append(m_samples, data, count * sizeof(float)); error != 0)
        {
            // Keep the file at whole hand-overs: what was written of this array goes again.
            m_files->Truncate(m_samples, m_sampleCount * static_cast<std::int64_t>(sizeof(float)));
            hr = WriteError(error);
        }
        else
            m_sampleCount += static_cast<std::int64_t>(count);
    }
    samples->UnaccessData();
    return hr;
}

HRESULT CQvStoredChannel::WritePacket(const Variant& packet)
{
    std::vector<double> values;
    if (const SafeArray* array = packet.ArrayOrArrayRef())
    {
        if (array->DimensionCount() != 1)
            return E_INVALIDARG;
        const long lower = array->Bounds()[0].lowerBound;
        for (unsigned long i = 0; i < array->Bounds()[0].count; ++i)
        {
            Variant element;
            const VARTYPE type = array->ElementType();
            double v = 0;
            if (type == VT_R8)
                array->GetElement({lower + static_cast<long>(i)}, &v);
            else if (type == VT_R4)
            {
                float f = 0;
                array->GetElement({lower + static_cast<long>(i)}, &f);
                v = f;
            }
            else if (type == VT_I4)
            {
                std::int32_t n = 0;
                array->GetElement({lower + static_cast<long>(i)}, &n);
                v = n;
            }
            else
                return E_INVALIDARG;
            values.push_back(v);
        }
    }
    else
    {
        Variant number;
        if (packet.IsEmpty() || packet.Type() == VT_BSTR || FAILED(packet.ChangeType(VT_R8, &number)))
            return E_INVALIDARG;
        values.push_back(number.R8());
    }
    std::vector<char> bytes(4 + values.size() * 8);
    const auto count = static_cast<std::uint32_t>(values.size());
    std::memcpy(bytes.data(), &count, 4);
    if (!values.empty())
        std::memcpy(bytes.data() + 4, values.data(), values.size() * 8);
    Lock lock(m_lock);
    if (m_packets < 0)
        return E_UNEXPECTED;
    if (const int error = m_files->Append(m_packets, bytes.data(), bytes.size()); error != 0)
    {
        m_files->Truncate(m_packets, m_packetBytes);
        return WriteError(error);
    }
    m_packetIndex.emplace_back(m_packetBytes + 4, count);
    m_packetBytes += static_cast<std::int64_t>(bytes.size());
    return S_OK;
}

HRESULT CQvStoredChannel::GetSampleCount(std::int64_t* count)
{
    return GetField(m_sampleCount, count);
}

HRESULT CQvStoredChannel::ReadSamples(std::int64_t first, std::int32_t count, SafeArray** samples)
{
    if (!samples)
        return E_POINTER;
    *samples = nullptr;
    Lock lock(m_lock);
    if (first < 0 || count < 0 || first + count > m_sampleCount)
        return E_INVALIDARG;
    SafeArray* array = SafeArray::CreateVector(VT_R4, 0, static_cast<unsigned long>(count));
    if (!array)
        return E_OUTOFMEMORY;
    void* data = nullptr;
    array->AccessData(&data);
    const int error = count == 0 ? 0
                                 : m_files->Read(m_samples, first * static_cast<std::int64_t>(sizeof(float)),
                                                 data, static_cast<std::size_t>(count) * sizeof(float));
    array->UnaccessData();
    if (error != 0)
    {
        SafeArray::Destroy(array);
        return E_FAIL;
    }
    *samples = array;
    return S_OK;
}

HRESULT CQvStoredChannel::GetPacketCount(std::int32_t* count)
{
    if (!count)
        return E_POINTER;
    Lock lock(m_lock);
    *count = static_cast<std::int32_t>(m_packetIndex.size());
    return S_OK;
}

HRESULT CQvStoredChannel::ReadPacket(std::int32_t index, Variant* packet)
{
    if (!packet)
        return E_POINTER;
    Lock lock(m_lock);
    if (index < 0 || static_cast<std::size_t>(index) >= m_packetIndex.size())
        return E_INVALIDARG;
    const auto [offset, count] = m_packetIndex[static_cast<std::size_t>(index)];
    SafeArray* array = SafeArray::CreateVector(VT_R8, 0, count);
    void* data = nullptr;
    array->AccessData(&data);
    const int error = count == 0 ? 0 : m_files->Read(m_packets, offset, data, count * 8u);
    array->UnaccessData();
    *packet = Variant::Array(array);
    return error == 0 ? S_OK : E_FAIL;
}

void CQvStoredChannel::Write(XmlDocument& document, XmlNode& element) const
{
    Lock lock(m_lock);
    element.SetAttribute("number", FormatInt(m_number));
    element.SetAttribute("kind", FormatInt(m_kind));
    element.SetAttribute("name", m_name);
    element.SetAttribute("type", FormatInt(m_type));
    element.SetAttribute("rate", FormatInt(m_sampleRate));
    element.SetAttribute("dataType", FormatInt(m_dataTypeIndex));
    element.SetAttribute("unit", m_unit);
    element.SetAttribute("range", FormatShortest(m_range));
    element.SetAttribute("upper", FormatShortest(m_upper));
    element.SetAttribute("lower", FormatShortest(m_lower));
    element.SetAttribute("userInput", FormatInt(m_userInput));
    for (const std::string& step : m_stepNames)
        element.AppendChild(document.CreateElement("STEP")).SetText(step);
}

bool CQvStoredChannel::Read(const XmlNode& element, std::string* error)
{
    long long type = 0, rate = 0, dataType = 0, userInput = 0;
    double range = 0, upper = 0, lower = 0;
    if (!ReadIntAttribute(element, "type", &type, error) ||
        !ReadIntAttribute(element, "rate", &rate, error) ||
        !ReadIntAttribute(element, "dataType", &dataType, error) ||
        !ReadIntAttribute(element, "userInput", &userInput, error) ||
        !ReadRealAttribute(element, "range", &range, error) ||
        !ReadRealAttribute(element, "upper", &upper, error) ||
        !ReadRealAttribute(element, "lower", &lower, error))
        return false;
    if (type < 0 || type > 3 || rate < 0 || rate > 1000000 || dataType < INT16_MIN || dataType > INT16_MAX)
    {
        *error = "channel " + FormatInt(m_number) + " has an impossible type, sample rate or data type";
        return false;
    }
    std::vector<std::string> steps;
    for (const XmlNode& child : element.ChildElements())
    {
        if (child.Name() != "STEP")
        {
            *error = "unexpected element <" + child.Name() + "> in channel " + FormatInt(m_number);
            return false;
        }
        steps.push_back(child.Text());
    }
    Lock lock(m_lock);
    m_name = element.Attribute("name");
    m_type = static_cast<std::int32_t>(type);
    m_sampleRate = static_cast<std::int32_t>(rate);
    m_dataTypeIndex = static_cast<std::int16_t>(dataType);
    m_unit = element.Attribute("unit");
    m_range = range;
    m_upper = upper;
    m_lower = lower;
    m_userInput = userInput ? VARIANT_TRUE : VARIANT_FALSE;
    m_stepNames = std::move(steps);
    return true;
}

HRESULT CQvChannelList::Item(const Variant& index, IQvStoredChannel** channel)
{
    if (!channel)
        return E_POINTER;
    *channel = nullptr;
    Lock lock(m_lock);
    std::size_t position = 0;
    if (!ListPosition(index, m_channels.size(), &position))
        return DISP_E_BADINDEX;
    return HandOut(m_channels[position], channel);
}

HRESULT CQvChannelList::Count(std::int32_t* count)
{
    if (!count)
        return E_POINTER;
    Lock lock(m_lock);
    *count = static_cast<std::int32_t>(m_channels.size());
    return S_OK;
}

HRESULT CQvChannelList::CreateChannel(std::int32_t kind, IQvStoredChannel** channel)
{
    if (!channel)
        return E_POINTER;
    *channel = nullptr;
    if (kind != 0 && kind != 1)
        return E_INVALIDARG;
    Lock lock(m_lock);
    if (m_folder.empty())
        return E_UNEXPECTED;
    auto made = MakeComObject<CQvStoredChannel>(m_files, m_folder,
                                                static_cast<std::int32_t>(m_channels.size()) + 1, kind);
    std::string error;
    if (!made->OpenFiles(true, &error))
        return E_FAIL;
    m_channels.push_back(made);
    *channel = made.Detach();
    return S_OK;
}

void CQvChannelList::SetFolder(const std::string& folder)
{
    Lock lock(m_lock);
    m_folder = folder;
}

void CQvChannelList::Write(XmlDocument& document, XmlNode& element) const
{
    Lock lock(m_lock);
    for (const auto& channel : m_channels)
    {
        XmlNode child = element.AppendChild(document.CreateElement("CHANNEL"));
        channel->Write(document, child);
    }
}

bool CQvChannelList::Read(const XmlNode& element, std::string* error)
{
    std::vector<ComPtr<CQvStoredChannel>> channels;
    for (const XmlNode& child : element.ChildElements())
    {
        long long number = 0, kind = 0;
        if (child.Name() != "CHANNEL")
        {
            *error = "unexpected element <" + child.Name() + "> in <CHANNELS>";
            return false;
        }
        if (!ReadIntAttribute(child, "number", &number, error) ||
            !ReadIntAttribute(child, "kind", &kind, error))
            return false;
        if (number != static_cast<long long>(channels.size()) + 1 || (kind != 0 && kind != 1))
        {
            *error = "channel " + FormatInt(number) + " is out of order or of an unknown kind";
            return false;
        }
        auto channel = MakeComObject<CQvStoredChannel>(m_files, m_folder, static_cast<std::int32_t>(number),
                                                       static_cast<std::int32_t>(kind));
        if (!channel->Read(child, error))
            return false;
        const std::string samplePath =
            PathIn(m_folder, CQvStoredChannel::SampleFileName(static_cast<std::int32_t>(number)));
        if (!m_files->Exists(samplePath))
        {
            *error = "the sample file \"" + samplePath + "\" is missing";
            return false;
        }
        if (!channel->OpenFiles(false, error))
            return false;
        channels.push_back(channel);
    }
    Lock lock(m_lock);
    m_channels = std::move(channels);
    return true;
}

HRESULT CQvEpochFlags::GetFlag(std::int32_t epoch, std::uint8_t* flag)
{
    if (!flag)
        return E_POINTER;
    if (epoch < 0)
        return E_INVALIDARG;
    Lock lock(m_lock);
    *flag = static_cast<std::size_t>(epoch) < m_flags.size() ? m_flags[static_cast<std::size_t>(epoch)] : 0;
    return S_OK;
}

HRESULT CQvEpochFlags::SetFlag(std::int32_t epoch, std::uint8_t flag)
{
    if (epoch < 0 || epoch > kMaxEpochs)
        return E_INVALIDARG;
    Lock lock(m_lock);
    if (static_cast<std::size_t>(epoch) >= m_flags.size())
        m_flags.resize(static_cast<std::size_t>(epoch) + 1, 0);
    m_flags[static_cast<std::size_t>(epoch)] = flag;
    return S_OK;
}

HRESULT CQvEpochFlags::SetAllFlags(SafeArray* flags)
{
    if (!flags)
        return E_POINTER;
    if (flags->DimensionCount() != 1 || flags->ElementType() != VT_UI1 ||
        flags->ElementCount() > static_cast<std::size_t>(kMaxEpochs))
        return E_INVALIDARG;
    std::vector<std::uint8_t> all(flags->ElementCount());
    const long lower = flags->Bounds()[0].lowerBound;
    for (std::size_t i = 0; i < all.size(); ++i)
        flags->GetElement({lower + static_cast<long>(i)}, &all[i]);
    Lock lock(m_lock);
    m_flags = std::move(all);
    return S_OK;
}

HRESULT CQvEpochFlags::GetCount(std::int32_t* count)
{
    if (!count)
        return E_POINTER;
    Lock lock(m_lock);
    *count = static_cast<std::int32_t>(m_flags.size());
    return S_OK;
}

void CQvEpochFlags::Write(XmlDocument&, XmlNode& element) const
{
    static const char digits[] = "0123456789ABCDEF";
    Lock lock(m_lock);
    std::string text;
    for (const std::uint8_t flag : m_flags)
    {
        text += digits[flag >> 4];
        text += digits[flag & 15];
    }
    element.SetText(text);
}

bool CQvEpochFlags::Read(const XmlNode& element, std::string* error)
{
    const std::string text = element.Text();
    std::vector<std::uint8_t> flags;
    auto digit = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    };
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
    {
        const int high = digit(text[i]), low = digit(text[i + 1]);
        if (high < 0 || low < 0)
            break;
        flags.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    if (flags.size() * 2 != text.size())
    {
        *error = "the epoch flags are not hexadecimal bytes";
        return false;
    }
    Lock lock(m_lock);
    m_flags = std::move(flags);
    return true;
}

CQvScoring::CQvScoring() : m_flags(MakeComObject<CQvEpochFlags>()), m_events(MakeComObject<CQvStudyList>())
{
}

HRESULT CQvScoring::GetEpochFlags(IQvEpochFlags** flags)
{
    return HandOut(m_flags, flags);
}

HRESULT CQvScoring::GetScoredEvents(IQvStudyList** events)
{
    return HandOut(m_events, events);
}

HRESULT CQvScoring::GetText(const BSTR& name, BSTR* value)
{
    if (!value)
        return E_POINTER;
    Lock lock(m_lock);
    const Variant* found = m_texts.Find(name);
    *value = found ? found->Text() : std::string();
    return found ? S_OK : S_FALSE;
}

HRESULT CQvScoring::SetText(const BSTR& name, const BSTR& value)
{
    if (name.empty())
        return E_INVALIDARG;
    Lock lock(m_lock);
    m_texts.Put(name, Variant(value));
    return S_OK;
}

void CQvScoring::Write(XmlDocument& document, XmlNode& element) const
{
    {
        Lock lock(m_lock);
        XmlNode texts = element.AppendChild(document.CreateElement("TEXTS"));
        m_texts.Write(document, texts);
    }
    XmlNode flags = element.AppendChild(document.CreateElement("FLAGS"));
    m_flags->Write(document, flags);
    XmlNode events = element.AppendChild(document.CreateElement("SCOREDEVENTS"));
    m_events->Write(document, events);
}

bool CQvScoring::Read(const XmlNode& element, std::string* error)
{
    const XmlNode texts = element.ChildElement("TEXTS");
    const XmlNode flags = element.ChildElement("FLAGS");
    const XmlNode events = element.ChildElement("SCOREDEVENTS");
    if (!texts || !flags || !events)
    {
        *error = "a scoring lacks its texts, flags or scored events";
        return false;
    }
    NamedValues values;
    if (!values.Read(texts, error))
        return false;
    for (const auto& item : values.Items())
    {
        if (item.second.Type() != VT_BSTR)
        {
            *error = "the scoring text \"" + item.first + "\" is not a text";
            return false;
        }
    }
    if (!m_flags->Read(flags, error) || !m_events->Read(events, error))
        return false;
    Lock lock(m_lock);
    m_texts = std::move(values);
    return true;
}

CQvScoringList::CQvScoringList() : m_scorings{MakeComObject<CQvScoring>()}
{
}

HRESULT CQvScoringList::Item(std::int32_t index, IQvScoring** scoring)
{
    if (!scoring)
        return E_POINTER;
    *scoring = nullptr;
    Lock lock(m_lock);
    if (index < 1 || static_cast<std::size_t>(index) > m_scorings.size())
        return DISP_E_BADINDEX;
    return HandOut(m_scorings[static_cast<std::size_t>(index) - 1], scoring);
}

HRESULT CQvScoringList::Count(std::int32_t* count)
{
    if (!count)
        return E_POINTER;
    Lock lock(m_lock);
    *count = static_cast<std::int32_t>(m_scorings.size());
    return S_OK;
}

void CQvScoringList::Write(XmlDocument& document, XmlNode& element) const
{
    Lock lock(m_lock);
    for (const auto& scoring : m_scorings)
    {
        XmlNode child = element.AppendChild(document.CreateElement("SCORING"));
        scoring->Write(document, child);
    }
}

bool CQvScoringList::Read(const XmlNode& element, std::string* error)
{
    std::vector<ComPtr<CQvScoring>> scorings;
    for (const XmlNode& child : element.ChildElements())
    {
        auto scoring = MakeComObject<CQvScoring>();
        if (child.Name() != "SCORING" || !scoring->Read(child, error))
        {
            if (child.Name() != "SCORING")
                *error = "unexpected element <" + child.Name() + "> in <SCORINGS>";
            return false;
        }
        scorings.push_back(scoring);
    }
    if (scorings.empty())
    {
        *error = "the study has no scoring";
        return false;
    }
    Lock lock(m_lock);
    m_scorings = std::move(scorings);
    return true;
}

HRESULT CQvPatient::GetValue(const BSTR& name, Variant* value)
{
    Lock lock(m_lock);
    return m_values.Get(name, value);
}

HRESULT CQvPatient::SetValue(const BSTR& name, const Variant& value)
{
    if (name.empty() || !IsStorableValue(value))
        return E_INVALIDARG;
    Lock lock(m_lock);
    m_values.Put(name, value);
    return S_OK;
}

void CQvPatient::Write(XmlDocument& document, XmlNode& element) const
{
    Lock lock(m_lock);
    m_values.Write(document, element);
}

bool CQvPatient::Read(const XmlNode& element, std::string* error)
{
    NamedValues values;
    if (!values.Read(element, error))
        return false;
    Lock lock(m_lock);
    m_values = std::move(values);
    return true;
}
