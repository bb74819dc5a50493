/*
 * Implements the study storage interfaces as in-memory objects for tests. A FakeQvStudyStore
 * builds its child objects up front and hands them out as interface pointers, so a caller walks
 * from the store to lists, channels, scorings and records as it would with the server.
 * State-changing methods first pass their name and arguments to the shared FakeCalls and go on
 * only if that succeeds, so a failed call leaves the stored data as it was. Because the store and
 * its children share one FakeCalls, the log gives a single order across them. Data sits in public
 * fields, which a test can fill beforehand or inspect afterwards without adding log entries.
 */
#pragma once

#include "components/interfaces/Montage.h"
#include "components/interfaces/StudyStore.h"
#include "platform/NumberText.h"
#include "platform/com/ClassRegistry.h"
#include "tests/fakes/FakeCalls.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

// A stand-in for the study storage server in callers' tests: objects that keep what is put into them in
// memory, record every call in order ("IQvStudyStore::SetValue(\"COMPRESSION\", 1)",
// "IQvStoredChannel::WriteSamples(50)") and fail the calls a test names. Samples handed over are kept
// per channel, in hand-over order, so a test sees exactly what its caller wrote.

namespace fake_study_detail
{
using fake_detail::FakeObject;

// Turns a value into the text used for it in the call log. The order of the tests matters: strings
// and arrays are dealt with first, and the rest goes through a conversion to text, so an integer 1
// reads as 1.
inline std::string VariantText(const Variant& value)
{
    // The quotes keep the text "1" apart from the number 1 in the log.
    if (value.Type() == VT_BSTR)
        return "\"" + value.Text() + "\"";
    // VT_ARRAY is a flag combined with the element type, as in VT_ARRAY | VT_R4, so it needs a bit
    // test; comparing for equality would miss typed arrays. The elements are not logged.
    if (value.Type() & VT_ARRAY)
        return "array";
    // The conversion writes into a separate Variant, so the caller's value keeps its type. A value
    // that has no text form is logged as a question mark instead of failing the call.
    Variant text;
    return SUCCEEDED(value.ChangeType(VT_BSTR, &text)) ? text.Text() : "?";
}

// Follows the COM rule for out parameters: the caller gets its own reference and has to release
// it. An empty `object` gives a null pointer and still S_OK.
template <class I> HRESULT HandOut(const ComPtr<I>& object, I** out)
{
    if (!out)
        return E_POINTER;
    *out = object.Get();
    // Callers here pass a temporary ComPtr that drops its reference when the call ends. Without
    // this AddRef, the caller's later Release would use up the reference held by the owning list
    // or store.
    if (*out)
        (*out)->AddRef();
    return S_OK;
}
} // namespace fake_study_detail

// A free-form record of named values, and the item that FakeQvStudyList::CreateItem makes unless
// the list was built for data types.
class FakeQvStudyRecord final : public fake_study_detail::FakeObject<IQvStudyRecord>
{
public:
    explicit FakeQvStudyRecord(std::shared_ptr<FakeCalls> calls) : FakeObject(std::move(calls)) {}

    HRESULT SetValue(const BSTR& name, const Variant& value) override
    {
        // The log entry comes before the change, so a call that a test makes fail is still
        // recorded while `values` stays as it was.
        const HRESULT hr = m_calls->Enter("IQvStudyRecord::SetValue",
                                          "\"" + name + "\", " + fake_study_detail::VariantText(value));
        // A second value under the same name replaces the first; the log still shows both calls.
        if (SUCCEEDED(hr))
            values[name] = value;
        return hr;
    }
    // A name that was never set gives an empty Variant and S_FALSE. The patient and the store
    // differ here: for an unknown name they return the result of Enter unchanged.
    HRESULT GetValue(const BSTR& name, Variant* value) override
    {
        const HRESULT hr = m_calls->Enter("IQvStudyRecord::GetValue", "\"" + name + "\"");
        if (FAILED(hr))
            return hr;
        // Looks the name up with find, because operator[] would add an empty entry and a test
        // counting `values` would see names nobody set.
        const auto found = values.find(name);
        *value = found == values.end() ? Variant() : found->second;
        // S_FALSE passes a SUCCEEDED test, so a caller has to compare with S_OK or check for an
        // empty Variant to notice a missing name.
        return found == values.end() ? S_FALSE : S_OK;
    }

    std::map<std::string, Variant> values;
};

// The item that CreateItem makes for a list built with `dataTypes` set. It starts with an empty
// name and index 0; its position in the list does not set the index.
class FakeQvDataType final : public fake_study_detail::FakeObject<IQvDataType>
{
public:
    explicit FakeQvDataType(std::shared_ptr<FakeCalls> calls) : FakeObject(std::move(calls)) {}

    HRESULT GetName(BSTR* value) override { return Get("IQvDataType::GetName", name, value); }
    HRESULT SetName(const BSTR& value) override { return Put("IQvDataType::SetName", name, value); }
    HRESULT GetIndex(std::int32_t* value) override { return Get("IQvDataType::GetIndex", index, value); }
    HRESULT SetIndex(std::int32_t value) override { return Put("IQvDataType::SetIndex", index, value); }

    std::string name;
    std::int32_t index = 0;
};

// A list of records or data types, as the list it stands for.
class FakeQvStudyList final : public fake_study_detail::FakeObject<IQvStudyList>
{
public:
    // `name` becomes the prefix of the list's log entries in place of the interface name, so
    // "Segments::Add" and "UserEvents::Add" can be told apart although both lists are of this
    // class. `dataTypes` decides what CreateItem makes.
    FakeQvStudyList(std::shared_ptr<FakeCalls> calls, std::string name, bool dataTypes = false)
        : FakeObject(std::move(calls)), m_name(std::move(name)), m_dataTypes(dataTypes)
    {
    }

    // Positions count from 1. With three items, 1 to 3 are valid and 3 reads items[2], while 0 and
    // 4 give DISP_E_BADINDEX. A call with a bad position is logged too.
    HRESULT Item(const Variant& index, IUnknown** item) override
    {
        const HRESULT hr = m_calls->Enter(m_name + "::Item", fake_study_detail::VariantText(index));
        if (FAILED(hr))
            return hr;
        const std::int32_t n = index.ToInt32();
        // The test for n < 1 has to come first: a negative number cast to size_t turns into a huge
        // one, and the comparison should only see positive values.
        if (n < 1 || static_cast<std::size_t>(n) > items.size())
            return DISP_E_BADINDEX;
        return items[static_cast<std::size_t>(n) - 1].CopyTo(item);
    }
    HRESULT Count(std::int32_t* count) override
    {
        // The joined name is a temporary string that lives until the whole return expression is
        // finished, so the pointer from c_str stays valid while Get runs.
        return Get((m_name + "::Count").c_str(), static_cast<std::int32_t>(items.size()), count);
    }
    // Appends, so the item takes the next position. Nothing checks for duplicates: adding the same
    // object twice fills two positions.
    HRESULT Add(IUnknown* item) override
    {
        const HRESULT hr = m_calls->Enter(m_name + "::Add");
        if (SUCCEEDED(hr))
            items.emplace_back(item);
        return hr;
    }
    // Makes an item but does not put it in the list. The caller fills it in and then passes it to
    // Add; until then Count and Item do not show it. Channels and epoch definitions work
    // differently and join their list on creation.
    HRESULT CreateItem(IUnknown** item) override
    {
        const HRESULT hr = m_calls->Enter(m_name + "::CreateItem");
        if (FAILED(hr))
            return hr;
        // QueryInterface takes a reference for the caller before the temporary smart pointer
        // releases its own at the end of the statement, which is what keeps the new object alive
        // after the return.
        if (m_dataTypes)
            return MakeComObject<FakeQvDataType>(m_calls)->QueryInterface(IUnknown::kIid,
                                                                          reinterpret_cast<void**>(item));
        return MakeComObject<FakeQvStudyRecord>(m_calls)->QueryInterface(IUnknown::kIid,
                                                                         reinterpret_cast<void**>(item));
    }

    std::vector<ComPtr<IUnknown>> items;

private:
    std::string m_name;
    bool m_dataTypes;
};

// Keeps 16-bit values by position in a sparse map. No range is enforced on the position, and one
// that was never set reads as 0.
class FakeQvSummaryRecord final : public fake_study_detail::FakeObject<IQvSummaryRecord>
{
public:
    explicit FakeQvSummaryRecord(std::shared_ptr<FakeCalls> calls) : FakeObject(std::move(calls)) {}

    HRESULT GetField(std::int32_t position, std::int16_t* value) override
    {
        const HRESULT hr = m_calls->Enter("IQvSummaryRecord::GetField", FormatInt(position));
        // The count test avoids operator[] for unknown positions, so reading does not add entries
        // and `fields` holds just what was set.
        if (SUCCEEDED(hr))
            *value = fields.count(position) ? fields[position] : 0;
        return hr;
    }
    HRESULT SetField(std::int32_t position, std::int16_t value) override
    {
        const HRESULT hr =
            m_calls->Enter("IQvSummaryRecord::SetField", FormatInt(position) + ", " + FormatInt(value));
        if (SUCCEEDED(hr))
            fields[position] = value;
        return hr;
    }

    std::map<std::int32_t, std::int16_t> fields;
};

// Holds the texts that describe an epoch measure, together with one float per epoch number. Epochs
// may be set in any order and with gaps.
class FakeQvEpochDefinition final : public fake_study_detail::FakeObject<IQvEpochDefinition>
{
public:
    explicit FakeQvEpochDefinition(std::shared_ptr<FakeCalls> calls) : FakeObject(std::move(calls)) {}

    HRESULT GetName(BSTR* value) override { return Get("IQvEpochDefinition::GetName", name, value); }
    HRESULT SetName(const BSTR& value) override { return Put("IQvEpochDefinition::SetName", name, value); }
    HRESULT GetConfiguration(BSTR* value) override
    {
        return Get("IQvEpochDefinition::GetConfiguration", configuration, value);
    }
    HRESULT SetConfiguration(const BSTR& value) override
    {
        return Put("IQvEpochDefinition::SetConfiguration", configuration, value);
    }
    HRESULT GetIdText(BSTR* value) override { return Get("IQvEpochDefinition::GetIdText", id, value); }
    HRESULT SetIdText(const BSTR& value) override { return Put("IQvEpochDefinition::SetIdText", id, value); }
    HRESULT GetUnit(BSTR* value) override { return Get("IQvEpochDefinition::GetUnit", unit, value); }
    HRESULT SetUnit(const BSTR& value) override { return Put("IQvEpochDefinition::SetUnit", unit, value); }
    HRESULT GetEpochValue(std::int32_t epoch, float* value) override
    {
        const HRESULT hr = m_calls->Enter("IQvEpochDefinition::GetEpochValue", FormatInt(epoch));
        // An epoch without a value reads as 0. It must not be inserted by the read, because
        // GetEpochCount works from the highest key and would grow.
        if (SUCCEEDED(hr))
            *value = values.count(epoch) ? values[epoch] : 0.0f;
        return hr;
    }
    HRESULT SetEpochValue(std::int32_t epoch, float value) override
    {
        const HRESULT hr = m_calls->Enter("IQvEpochDefinition::SetEpochValue",
                                          FormatInt(epoch) + ", " + FormatShortest(value));
        if (SUCCEEDED(hr))
            values[epoch] = value;
        return hr;
    }
    // Counts from epoch 0 to the highest one set, gaps included: with values for epochs 0 and 4
    // only, the answer is 5, not 2. The empty case is tested first because rbegin of an empty map
    // must not be dereferenced.
    HRESULT GetEpochCount(std::int32_t* count) override
    {
        return Get("IQvEpochDefinition::GetEpochCount", values.empty() ? 0 : values.rbegin()->first + 1,
                   count);
    }

    std::string name, configuration, id, unit;
    // GetEpochCount relies on the sorted keys of std::map to find the last epoch, so an unordered
    // container would not do here.
    std::map<std::int32_t, float> values;
};

// Unlike the study lists and the channel list, this one counts positions from 0.
class FakeQvEpochDefinitionList final : public fake_study_detail::FakeObject<IQvEpochDefinitionList>
{
public:
    explicit FakeQvEpochDefinitionList(std::shared_ptr<FakeCalls> calls) : FakeObject(std::move(calls)) {}

    HRESULT Item(const Variant& index, IQvEpochDefinition** definition) override
    {
        const HRESULT hr =
            m_calls->Enter("IQvEpochDefinitionList::Item", fake_study_detail::VariantText(index));
        if (FAILED(hr))
            return hr;
        const std::int32_t k = index.ToInt32();
        // With two definitions, 0 and 1 are valid and 2 gives DISP_E_BADINDEX. The negative case
        // is ruled out before the cast to an unsigned type.
        if (k < 0 || static_cast<std::size_t>(k) >= definitions.size())
            return DISP_E_BADINDEX;
        // HandOut deduces a single interface type from both arguments, so the pointer to the
        // concrete class has to be turned into an interface pointer first.
        return fake_study_detail::HandOut(
            ComPtr<IQvEpochDefinition>(definitions[static_cast<std::size_t>(k)].Get()), definition);
    }
    HRESULT Count(std::int32_t* count) override
    {
        return Get("IQvEpochDefinitionList::Count", static_cast<std::int32_t>(definitions.size()), count);
    }
    // The new definition joins the list at once, with no separate Add. Its position is the count
    // before the call, so the first one is found at 0.
    HRESULT CreateDefinition(IQvEpochDefinition** definition) override
    {
        const HRESULT hr = m_calls->Enter("IQvEpochDefinitionList::CreateDefinition");
        if (FAILED(hr))
            return hr;
        definitions.push_back(MakeComObject<FakeQvEpochDefinition>(m_calls));
        return fake_study_detail::HandOut(ComPtr<IQvEpochDefinition>(definitions.back().Get()), definition);
    }

    // Kept as the concrete class, so a test can read the fields of a definition directly and not
    // through logged getters.
    std::vector<ComPtr<FakeQvEpochDefinition>> definitions;
};

// Stores a channel's settings along with two separate kinds of data: sample blocks in `handOvers`
// and packets in `packets`. The sample count and ReadSeconds are worked out from the blocks on
// each call, so they follow later writes and SetSampleCount.
class FakeQvStoredChannel final : public fake_study_detail::FakeObject<IQvStoredChannel>
{
public:
    // The kind is fixed when the channel is created; the class has GetKind but no method to set
    // it.
    FakeQvStoredChannel(std::shared_ptr<FakeCalls> calls, std::int32_t kindValue)
        : FakeObject(std::move(calls)), kind(kindValue)
    {
    }

    HRESULT GetName(BSTR* value) override { return Get("IQvStoredChannel::GetName", name, value); }
    HRESULT SetName(const BSTR& value) override { return Put("IQvStoredChannel::SetName", name, value); }
    HRESULT GetType(std::int32_t* value) override { return Get("IQvStoredChannel::GetType", type, value); }
    HRESULT SetType(std::int32_t value) override { return Put("IQvStoredChannel::SetType", type, value); }
    HRESULT GetSampleRate(std::int32_t* value) override
    {
        return Get("IQvStoredChannel::GetSampleRate", rate, value);
    }
    HRESULT SetSampleRate(std::int32_t value) override
    {
        return Put("IQvStoredChannel::SetSampleRate", rate, value);
    }
    HRESULT GetDataTypeIndex(std::int16_t* value) override
    {
        return Get("IQvStoredChannel::GetDataTypeIndex", dataTypeIndex, value);
    }
    HRESULT SetDataTypeIndex(std::int16_t value) override
    {
        const HRESULT hr = m_calls->Enter("IQvStoredChannel::SetDataTypeIndex", FormatInt(value));
        if (SUCCEEDED(hr))
            dataTypeIndex = value;
        return hr;
    }
    HRESULT GetUnit(BSTR* value) override { return Get("IQvStoredChannel::GetUnit", unit, value); }
    HRESULT SetUnit(const BSTR& value) override { return Put("IQvStoredChannel::SetUnit", unit, value); }
    HRESULT GetRange(double* value) override { return Get("IQvStoredChannel::GetRange", range, value); }
    HRESULT SetRange(double value) override { return Put("IQvStoredChannel::SetRange", range, value); }
    HRESULT GetUpper(double* value) override { return Get("IQvStoredChannel::GetUpper", upper, value); }
    HRESULT SetUpper(double value) override { return Put("IQvStoredChannel::SetUpper", upper, value); }
    HRESULT GetLower(double* value) override { return Get("IQvStoredChannel::GetLower", lower, value); }
    HRESULT SetLower(double value) override { return Put("IQvStoredChannel::SetLower", lower, value); }
    HRESULT GetStepNames(Variant* value) override
    {
        return Get("IQvStoredChannel::GetStepNames", stepNames, value);
    }
    HRESULT SetStepNames(const Variant& value) override
    {
        // Logs the fixed word "array" whatever the Variant holds, so a test that cares about the
        // names has to look at `stepNames`.
        const HRESULT hr = m_calls->Enter("IQvStoredChannel::SetStepNames", "array");
        if (SUCCEEDED(hr))
            stepNames = value;
        return hr;
    }
    HRESULT WritePacket(const Variant& packet) override
    {
        // The packet's contents do not appear in the log; compare `packets`, which keeps them in
        // the order written.
        const HRESULT hr = m_calls->Enter("IQvStoredChannel::WritePacket");
        if (SUCCEEDED(hr))
            packets.push_back(packet);
        return hr;
    }
    // Logs the element count; keeps the elements of each successful hand-over.
    HRESULT WriteSamples(SafeArray* samples) override
    {
        // The count is needed before Enter because it is the logged argument, so a failed
        // hand-over still shows how many samples were offered.
        const std::size_t count = samples ? samples->ElementCount() : 0;
        const HRESULT hr =
            m_calls->Enter("IQvStoredChannel::WriteSamples", FormatInt(static_cast<long long>(count)));
        // Stricter than the SUCCEEDED tests elsewhere: any result but S_OK, S_FALSE included, is
        // returned without keeping the block.
        if (hr != S_OK)
            return hr;
        std::vector<float> block(count);
        // A SafeArray need not start at 0, so positions are offset by its lower bound. With a
        // lower bound of 1 and 50 elements, 1 to 50 are read into block[0] to block[49]. The array
        // is read as one dimension of floats.
        const long lower = samples->Bounds()[0].lowerBound;
        for (std::size_t i = 0; i < count; ++i)
            samples->GetElement({lower + static_cast<long>(i)}, &block[i]);
        // Each hand-over stays a block of its own, so a test can check how the caller split its
        // data as well as the values.
        handOvers.push_back(std::move(block));
        return S_OK;
    }
    HRESULT GetUserInput(VARIANT_BOOL* value) override
    {
        return Get("IQvStoredChannel::GetUserInput", userInput, value);
    }
    HRESULT SetUserInput(VARIANT_BOOL value) override
    {
        return Put("IQvStoredChannel::SetUserInput", userInput, value);
    }
    // Adds up the block sizes: hand-overs of 50 and 30 samples give 80. The total is for all
    // samples, not the number of WriteSamples calls.
    HRESULT GetSampleCount(std::int64_t* count) override
    {
        std::int64_t total = 0;
        for (const auto& block : handOvers)
            total += static_cast<std::int64_t>(block.size());
        return Get("IQvStoredChannel::GetSampleCount", total, count);
    }
    // Reading by sample position is not supported and leaves no entry in the log. ReadSeconds is
    // the way to get samples back through the interface.
    HRESULT ReadSamples(std::int64_t, std::int32_t, SafeArray**) override { return E_NOTIMPL; }
    HRESULT GetPacketCount(std::int32_t* count) override
    {
        return Get("IQvStoredChannel::GetPacketCount", static_cast<std::int32_t>(packets.size()), count);
    }
    HRESULT ReadPacket(std::int32_t index, Variant* packet) override
    {
        const HRESULT hr = m_calls->Enter("IQvStoredChannel::ReadPacket", FormatInt(index));
        // Packets count from 0. An index outside the stored range makes at() throw
        // std::out_of_range instead of giving an error code as the lists do.
        if (SUCCEEDED(hr))
            *packet = packets.at(static_cast<std::size_t>(index));
        return hr;
    }
    HRESULT GetKind(std::int32_t* value) override { return Get("IQvStoredChannel::GetKind", kind, value); }
    // Logs the seconds asked for; answers `secondsReply` when a test set one, else the samples handed over
    // for those seconds at the channel's rate (step numbers for a stepped channel).
    HRESULT ReadSeconds(std::int32_t start, std::int32_t length, Variant* samples) override
    {
        const HRESULT hr =
            m_calls->Enter("IQvStoredChannel::ReadSeconds", FormatInt(start) + ", " + FormatInt(length));
        if (FAILED(hr))
            return hr;
        // A prepared reply is returned whole, whatever start and length were asked for, and the
        // stored samples are not looked at.
        if (!secondsReply.IsEmpty())
        {
            *samples = secondsReply;
            return S_OK;
        }
        // Joins the blocks first, since the seconds asked for can run across several hand-overs.
        const std::vector<float> all = AllSamples();
        // Turns seconds into a sample position and stops at the end of the data. At rate 10 with
        // 50 samples, start 3 gives 30, while start 9 would give 90 and is cut to 50. Both factors
        // are widened before multiplying so the product is not limited to 32 bits; start, length
        // and rate are taken to be non-negative.
        const std::size_t first =
            std::min(all.size(), static_cast<std::size_t>(start) * static_cast<std::size_t>(rate));
        // The subtraction cannot wrap, because `first` is at most all.size(). In the example,
        // start 3 and length 4 ask for 40 samples but get the 20 that remain, and start 9 gets an
        // empty array. The answer can thus be shorter than asked for, and it is not padded.
        const std::size_t count =
            std::min(all.size() - first, static_cast<std::size_t>(length) * static_cast<std::size_t>(rate));
        // Type 3 answers with 16-bit integers and other types with floats, although the samples
        // are kept as floats in both cases.
        SafeArray* array =
            SafeArray::CreateVector(type == 3 ? VT_I2 : VT_R4, 0, static_cast<unsigned long>(count));
        for (std::size_t i = 0; i < count; ++i)
        {
            // The cast drops any fraction, so 2.0 becomes 2 and 2.7 would too. The result needs a
            // variable of its own because PutElement takes an address.
            const std::int16_t step = static_cast<std::int16_t>(all[first + i]);
            // The pointer must lead to data of the element type chosen for the array above;
            // passing the float for a VT_I2 array would store part of its bytes as a number. The
            // cast to const void* gives both branches a common type.
            array->PutElement({static_cast<long>(i)},
                              type == 3 ? static_cast<const void*>(&step) : &all[first + i]);
        }
        *samples = Variant::Array(array);
        return S_OK;
    }
    // Keeps what remains, or the padding, as one hand-over.
    HRESULT SetSampleCount(std::int64_t count) override
    {
        const HRESULT hr = m_calls->Enter("IQvStoredChannel::SetSampleCount", FormatInt(count));
        if (FAILED(hr))
            return hr;
        // Works on a joined copy, so the stored blocks stay as they are until the result is ready.
        std::vector<float> all = AllSamples();
        // Cuts from the end or adds zeros: from 80 samples, a count of 60 keeps the first 60 and a
        // count of 100 adds 20 zeros.
        all.resize(static_cast<std::size_t>(count), 0.0f);
        // The earlier block boundaries are lost here. `handOvers` has exactly one entry
        // afterwards, even for a count of 0, when that entry is empty.
        handOvers.assign(1, std::move(all));
        return hr;
    }

    // Every sample handed over, in order.
    std::vector<float> AllSamples() const
    {
        // Builds a fresh copy on each call and logs nothing, so tests can use it freely for
        // checks.
        std::vector<float> all;
        for (const auto& block : handOvers)
            all.insert(all.end(), block.begin(), block.end());
        return all;
    }

    std::int32_t kind;
    std::string name;
    // The value 3 makes ReadSeconds answer with step numbers.
    std::int32_t type = 0;
    // Samples per second, as ReadSeconds uses it. While it is 0, ReadSeconds gives an empty array
    // however many samples are stored, so set the rate before reading back.
    std::int32_t rate = 0;
    // Starts at -1, so a channel whose index was never set differs from one set to 0.
    std::int16_t dataTypeIndex = -1;
    std::string unit;
    double range = 0.0;
    double upper = 0.0;
    double lower = 0.0;
    Variant stepNames;
    VARIANT_BOOL userInput = VARIANT_FALSE;
    std::vector<Variant> packets;
    std::vector<std::vector<float>> handOvers;
    // Counts as not set while it is empty; see ReadSeconds.
    Variant secondsReply;
};

// Finds channels by name or by position counted from 1, and owns the channels it creates.
class FakeQvChannelList final : public fake_study_detail::FakeObject<IQvChannelList>
{
public:
    explicit FakeQvChannelList(std::shared_ptr<FakeCalls> calls) : FakeObject(std::move(calls)) {}

    HRESULT Item(const Variant& index, IQvStoredChannel** channel) override
    {
        const HRESULT hr = m_calls->Enter("IQvChannelList::Item", fake_study_detail::VariantText(index));
        if (FAILED(hr))
            return hr;
        // A string is always taken as a name, so the text "2" looks for a channel called 2 and not
        // for the second one.
        if (index.Type() == VT_BSTR)
        {
            // Names must match exactly, and if two channels share one, the channel created first
            // is found. The comparison reads the field directly, so the search adds no GetName
            // entries to the log.
            for (const auto& stored : channels)
                if (stored->name == index.Text())
                    return fake_study_detail::HandOut(ComPtr<IQvStoredChannel>(stored.Get()), channel);
            return DISP_E_BADINDEX;
        }
        const std::int32_t n = index.ToInt32();
        if (n < 1 || static_cast<std::size_t>(n) > channels.size())
            return DISP_E_BADINDEX;
        return fake_study_detail::HandOut(
            ComPtr<IQvStoredChannel>(channels[static_cast<std::size_t>(n) - 1].Get()), channel);
    }
    HRESULT Count(std::int32_t* count) override
    {
        return Get("IQvChannelList::Count", static_cast<std::int32_t>(channels.size()), count);
    }
    // The channel joins the list at once and takes the next position. Its name is empty until
    // SetName, so a lookup by name works only after that, while one by position works straight
    // away.
    HRESULT CreateChannel(std::int32_t kind, IQvStoredChannel** channel) override
    {
        const HRESULT hr = m_calls->Enter("IQvChannelList::CreateChannel", FormatInt(kind));
        if (FAILED(hr))
            return hr;
        channels.push_back(MakeComObject<FakeQvStoredChannel>(m_calls, kind));
        return fake_study_detail::HandOut(ComPtr<IQvStoredChannel>(channels.back().Get()), channel);
    }

    std::vector<ComPtr<FakeQvStoredChannel>> channels;
};

// Keeps one byte per epoch in a sparse map that can be filled singly or replaced as a whole.
class FakeQvEpochFlags final : public fake_study_detail::FakeObject<IQvEpochFlags>
{
public:
    explicit FakeQvEpochFlags(std::shared_ptr<FakeCalls> calls) : FakeObject(std::move(calls)) {}

    HRESULT GetFlag(std::int32_t epoch, std::uint8_t* flag) override
    {
        const HRESULT hr = m_calls->Enter("IQvEpochFlags::GetFlag", FormatInt(epoch));
        // Reads an unset epoch as 0 without inserting it; an inserted key could raise the count
        // that GetCount takes from the highest epoch.
        if (SUCCEEDED(hr))
            *flag = flags.count(epoch) ? flags[epoch] : 0;
        return hr;
    }
    HRESULT SetFlag(std::int32_t epoch, std::uint8_t flag) override
    {
        const HRESULT hr =
            m_calls->Enter("IQvEpochFlags::SetFlag", FormatInt(epoch) + ", " + FormatInt(flag));
        if (SUCCEEDED(hr))
            flags[epoch] = flag;
        return hr;
    }
    // Replaces the whole set of flags. A null array is logged as -1 and changes nothing, whereas
    // an empty array is logged as 0 and clears the flags.
    HRESULT SetAllFlags(SafeArray* all) override
    {
        const HRESULT hr = m_calls->Enter("IQvEpochFlags::SetAllFlags",
                                          FormatInt(all ? static_cast<long long>(all->ElementCount()) : -1));
        if (FAILED(hr) || !all)
            return hr;
        // Without this, flags past the end of a shorter array would survive: after ten flags, an
        // array of four must leave a count of 4.
        flags.clear();
        // Epochs are numbered from 0 whatever the array's lower bound, so its first element
        // belongs to epoch 0.
        for (long i = 0; i < static_cast<long>(all->ElementCount()); ++i)
            all->GetElement({all->Bounds()[0].lowerBound + i}, &flags[static_cast<std::int32_t>(i)]);
        return hr;
    }
    // The highest epoch set plus one, not the number of entries: flags for epochs 2 and 7 give 8.
    HRESULT GetCount(std::int32_t* count) override
    {
        return Get("IQvEpochFlags::GetCount", flags.empty() ? 0 : flags.rbegin()->first + 1, count);
    }
    // Epoch 0 to the last one set; epochs never set are 0.
    HRESULT GetAllFlags(SafeArray** all) override
    {
        const HRESULT hr = m_calls->Enter("IQvEpochFlags::GetAllFlags");
        if (FAILED(hr))
            return hr;
        const long count = flags.empty() ? 0 : flags.rbegin()->first + 1;
        *all = SafeArray::CreateVector(VT_UI1, 0, static_cast<unsigned long>(count));
        // Writes just the epochs present in the map and relies on the new array starting out as
        // zeros. Flags 5 at epoch 1 and 2 at epoch 3 give 0, 5, 0, 2.
        for (const auto& [epoch, flag] : flags)
            (*all)->PutElement({static_cast<long>(epoch)}, &flag);
        return S_OK;
    }

    std::map<std::int32_t, std::uint8_t> flags;
};

// One scoring of the study: epoch flags, scored events, named texts, and a prepared answer for
// event queries. The prepared answer is independent of `scoredEvents`, so adding events there does
// not change what QueryEvents returns.
class FakeQvScoring final : public fake_study_detail::FakeObject<IQvScoring>
{
public:
    // `calls` is copied into the base and not moved, because the members initialised after it
    // still need the pointer.
    explicit FakeQvScoring(std::shared_ptr<FakeCalls> calls)
        : FakeObject(calls), epochFlags(MakeComObject<FakeQvEpochFlags>(calls)),
          scoredEvents(MakeComObject<FakeQvStudyList>(calls, "ScoredEvents"))
    {
    }

    HRESULT GetEpochFlags(IQvEpochFlags** flags) override
    {
        const HRESULT hr = m_calls->Enter("IQvScoring::GetEpochFlags");
        return FAILED(hr) ? hr : fake_study_detail::HandOut(ComPtr<IQvEpochFlags>(epochFlags.Get()), flags);
    }
    HRESULT GetScoredEvents(IQvStudyList** events) override
    {
        const HRESULT hr = m_calls->Enter("IQvScoring::GetScoredEvents");
        return FAILED(hr) ? hr : fake_study_detail::HandOut(ComPtr<IQvStudyList>(scoredEvents.Get()), events);
    }
    HRESULT GetText(const BSTR& name, BSTR* value) override
    {
        const HRESULT hr = m_calls->Enter("IQvScoring::GetText", "\"" + name + "\"");
        // A name that was never set reads as empty text with the result of Enter, and the lookup
        // leaves an empty entry for it in `texts`.
        if (SUCCEEDED(hr))
            *value = texts[name];
        return hr;
    }
    HRESULT SetText(const BSTR& name, const BSTR& value) override
    {
        const HRESULT hr = m_calls->Enter("IQvScoring::SetText", "\"" + name + "\", \"" + value + "\"");
        if (SUCCEEDED(hr))
            texts[name] = value;
        return hr;
    }

    // Logs the window and the types asked for ("all" for no filter); answers `eventReply` as it stands.
    HRESULT QueryEvents(double start, double end, const Variant& types, SafeArray** events) override
    {
        // Builds the filter's text for the log: types 1 and 3 become "1 3". A filter that is
        // present but holds no types adds nothing, which keeps it apart from "all".
        std::string asked = types.IsEmpty() ? "all" : "";
        if (const SafeArray* array = types.ArrayOrArrayRef())
            for (long i = 0; i < static_cast<long>(array->ElementCount()); ++i)
            {
                std::int32_t type = 0;
                // Elements are read as 32-bit integers, starting from the array's own lower bound.
                array->GetElement({array->Bounds()[0].lowerBound + i}, &type);
                asked += (i ? " " : "") + FormatInt(type);
            }
        const HRESULT hr = m_calls->Enter("IQvScoring::QueryEvents",
                                          FormatShortest(start) + ", " + FormatShortest(end) + ", " + asked);
        if (FAILED(hr))
            return hr;
        *events = SafeArray::CreateVector(VT_R8, 0, static_cast<unsigned long>(eventReply.size()));
        // Neither the window nor the types narrow the result, so a test has to put just the events
        // it expects into `eventReply`. An empty reply gives an array with no elements, not a null
        // pointer.
        for (std::size_t i = 0; i < eventReply.size(); ++i)
            (*events)->PutElement({static_cast<long>(i)}, &eventReply[i]);
        return S_OK;
    }

    ComPtr<FakeQvEpochFlags> epochFlags;
    ComPtr<FakeQvStudyList> scoredEvents;
    std::map<std::string, std::string> texts;
    std::vector<double> eventReply;
};

// A study here has exactly one scoring, found at position 1; any other position gives
// DISP_E_BADINDEX.
class FakeQvScoringList final : public fake_study_detail::FakeObject<IQvScoringList>
{
public:
    explicit FakeQvScoringList(std::shared_ptr<FakeCalls> calls)
        : FakeObject(calls), scoring(MakeComObject<FakeQvScoring>(calls))
    {
    }

    HRESULT Item(std::int32_t index, IQvScoring** out) override
    {
        const HRESULT hr = m_calls->Enter("IQvScoringList::Item", FormatInt(index));
        if (FAILED(hr))
            return hr;
        return index == 1 ? fake_study_detail::HandOut(ComPtr<IQvScoring>(scoring.Get()), out)
                          : DISP_E_BADINDEX;
    }
    HRESULT Count(std::int32_t* count) override
    {
        return Get("IQvScoringList::Count", std::int32_t{1}, count);
    }

    ComPtr<FakeQvScoring> scoring;
};

// Patient details by name. It differs from FakeQvStudyRecord in how an unknown name is reported:
// an empty Variant, but no S_FALSE.
class FakeQvPatient final : public fake_study_detail::FakeObject<IQvPatient>
{
public:
    explicit FakeQvPatient(std::shared_ptr<FakeCalls> calls) : FakeObject(std::move(calls)) {}

    HRESULT GetValue(const BSTR& name, Variant* value) override
    {
        const HRESULT hr = m_calls->Enter("IQvPatient::GetValue", "\"" + name + "\"");
        if (SUCCEEDED(hr))
            *value = values.count(name) ? values[name] : Variant();
        return hr;
    }
    HRESULT SetValue(const BSTR& name, const Variant& value) override
    {
        const HRESULT hr = m_calls->Enter("IQvPatient::SetValue",
                                          "\"" + name + "\", " + fake_study_detail::VariantText(value));
        if (SUCCEEDED(hr))
            values[name] = value;
        return hr;
    }

    std::map<std::string, Variant> values;
};

// An observation record: every pair put since the last Reset, and each committed row with its pairs.
class FakeQvObservationRecord final : public fake_study_detail::FakeObject<IQvObservationRecord>
{
public:
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    // Takes a reference to the store's list of committed rows, so Commit writes straight into the
    // store.
    FakeQvObservationRecord(std::shared_ptr<FakeCalls> calls, std::vector<std::pair<std::int32_t, Pairs>>& committed)
        : FakeObject(std::move(calls)), m_committed(committed)
    {
    }

    HRESULT Reset() override
    {
        const HRESULT hr = m_calls->Enter("IQvObservationRecord::Reset");
        // Drops only the pairs being collected; rows already committed keep their own copies.
        if (SUCCEEDED(hr))
            pairs.clear();
        return hr;
    }
    HRESULT SetValue(const BSTR& name, const BSTR& value) override
    {
        const HRESULT hr = m_calls->Enter("IQvObservationRecord::SetValue", "\"" + name + "\", \"" + value + "\"");
        // Pairs are appended and never replaced, so setting the same name twice keeps both values
        // in order.
        if (SUCCEEDED(hr))
            pairs.emplace_back(name, value);
        return hr;
    }
    HRESULT Commit(std::int32_t row) override
    {
        const HRESULT hr = m_calls->Enter("IQvObservationRecord::Commit", FormatInt(row));
        // Commits a copy and leaves `pairs` filled. Setting A, committing row 1, setting B and
        // committing row 2 gives row 2 both A and B, unless Reset comes in between. Committing the
        // same row number again adds another entry.
        if (SUCCEEDED(hr))
            m_committed.emplace_back(row, pairs);
        return hr;
    }

    Pairs pairs;

private:
    // Holds no COM reference to the store, so the store has to outlive every record made by
    // NewObservation.
    std::vector<std::pair<std::int32_t, Pairs>>& m_committed;
};

// The root of the fakes: the object a test passes to the code under test, and the place from which
// it reaches the other objects for its checks.
class FakeQvStudyStore final : public fake_study_detail::FakeObject<IQvStudyStore>
{
public:
    // The base is initialised before the members, which matters because List uses the inherited
    // `m_calls`; the same goes for `observationList` with its default initialiser. `calls` must
    // not be moved into the base, since later members still take it.
    explicit FakeQvStudyStore(std::shared_ptr<FakeCalls> calls)
        : FakeObject(calls), scorings(MakeComObject<FakeQvScoringList>(calls)),
          patient(MakeComObject<FakeQvPatient>(calls)), channels(MakeComObject<FakeQvChannelList>(calls)),
          userEvents(List("UserEvents")), segments(List("Segments")), dataTypes(List("DataTypes", true)),
          calibrationEvents(List("CalibrationEvents")), bilevelEntries(List("BilevelEntries")),
          montageChanges(List("MontageChanges")),
          epochDefinitions(MakeComObject<FakeQvEpochDefinitionList>(calls))
    {
    }

    // Create and Open both just take the path as the folder. Neither loads nor clears anything, so
    // data that a test put in beforehand is there after Open.
    HRESULT Create(const BSTR& path) override { return Put("IQvStudyStore::Create", folder, path); }
    HRESULT Open(const BSTR& path) override { return Put("IQvStudyStore::Open", folder, path); }
    // Only logged: the contents stay in place, so a test can examine the store after its caller
    // has closed it.
    HRESULT Close() override { return m_calls->Enter("IQvStudyStore::Close"); }
    HRESULT GetLastError(BSTR* text) override
    {
        return Get("IQvStudyStore::GetLastError", std::string(), text);
    }
    HRESULT GetScorings(IQvScoringList** out) override { return HandOut("GetScorings", scorings, out); }
    HRESULT GetFolder(BSTR* out) override { return Get("IQvStudyStore::GetFolder", folder, out); }
    HRESULT GetPatient(IQvPatient** out) override { return HandOut("GetPatient", patient, out); }
    HRESULT GetChannels(IQvChannelList** out) override { return HandOut("GetChannels", channels, out); }
    HRESULT GetStartTime(double* out) override { return Get("IQvStudyStore::GetStartTime", startTime, out); }
    HRESULT SetStartTime(double value) override
    {
        return Put("IQvStudyStore::SetStartTime", startTime, value);
    }
    HRESULT GetScoreType(BSTR* out) override { return Get("IQvStudyStore::GetScoreType", scoreType, out); }
    HRESULT SetScoreType(const BSTR& value) override
    {
        return Put("IQvStudyStore::SetScoreType", scoreType, value);
    }
    HRESULT GetUserEvents(IQvStudyList** out) override { return HandOut("GetUserEvents", userEvents, out); }
    HRESULT SetMontage(IUnknown* montage) override
    {
        // The parameter hides the field of the same name, so `this->` is needed for the pointer to
        // reach the store.
        const HRESULT hr = m_calls->Enter("IQvStudyStore::SetMontage");
        if (SUCCEEDED(hr))
            this->montage = montage;
        return hr;
    }
    HRESULT GetMontageText(BSTR* out) override
    {
        return Get("IQvStudyStore::GetMontageText", std::string(), out);
    }
    HRESULT GetSegments(IQvStudyList** out) override { return HandOut("GetSegments", segments, out); }
    HRESULT GetDataTypes(IQvStudyList** out) override { return HandOut("GetDataTypes", dataTypes, out); }
    HRESULT GetValue(const BSTR& name, Variant* value) override
    {
        const HRESULT hr = m_calls->Enter("IQvStudyStore::GetValue", "\"" + name + "\"");
        // An unknown name gives an empty Variant and is not added to `values`.
        if (SUCCEEDED(hr))
            *value = values.count(name) ? values[name] : Variant();
        return hr;
    }
    HRESULT SetValue(const BSTR& name, const Variant& value) override
    {
        const HRESULT hr = m_calls->Enter("IQvStudyStore::SetValue",
                                          "\"" + name + "\", " + fake_study_detail::VariantText(value));
        if (SUCCEEDED(hr))
            values[name] = value;
        return hr;
    }
    // Each kind has its own list, made on first request and returned again later, so records added
    // under one kind are found by the next call for it. The lists share the log prefix
    // "SummaryRecords"; the kind itself appears only in the entry for this call.
    HRESULT GetSummaryRecords(std::int32_t kind, IQvStudyList** out) override
    {
        const HRESULT hr = m_calls->Enter("IQvStudyStore::GetSummaryRecords", FormatInt(kind));
        if (FAILED(hr))
            return hr;
        // Must be a reference: the lookup adds an empty pointer for a new kind, and the list
        // assigned below has to land in the map and not in a copy.
        auto& list = summaries[kind];
        if (!list)
            list = List("SummaryRecords");
        return fake_study_detail::HandOut(ComPtr<IQvStudyList>(list.Get()), out);
    }
    HRESULT GetCalibrationEvents(IQvStudyList** out) override
    {
        return HandOut("GetCalibrationEvents", calibrationEvents, out);
    }
    HRESULT GetCalibrationTime(double* out) override
    {
        return Get("IQvStudyStore::GetCalibrationTime", calibrationTime, out);
    }
    HRESULT SetCalibrationTime(double value) override
    {
        return Put("IQvStudyStore::SetCalibrationTime", calibrationTime, value);
    }
    HRESULT GetBilevelEntries(IQvStudyList** out) override
    {
        return HandOut("GetBilevelEntries", bilevelEntries, out);
    }
    HRESULT GetSectionValue(const BSTR& section, const BSTR& name, BSTR* value) override
    {
        const HRESULT hr =
            m_calls->Enter("IQvStudyStore::GetSectionValue", "\"" + section + "\", \"" + name + "\"");
        // Section and name are joined into one key, so section "A" with name "B" is kept under
        // "A/B". Reading an unknown pair gives empty text and leaves an entry for it.
        if (SUCCEEDED(hr))
            *value = sectionValues[section + "/" + name];
        return hr;
    }
    HRESULT SetSectionValue(const BSTR& section, const BSTR& name, const BSTR& value) override
    {
        const HRESULT hr = m_calls->Enter("IQvStudyStore::SetSectionValue",
                                          "\"" + section + "\", \"" + name + "\", \"" + value + "\"");
        if (SUCCEEDED(hr))
            sectionValues[section + "/" + name] = value;
        return hr;
    }
    // Save and Commit are only logged. Values show up in the fields as soon as a setter succeeds,
    // so whether a caller saved after its last change can be seen only from the order of the log.
    HRESULT Save() override { return m_calls->Enter("IQvStudyStore::Save"); }
    HRESULT Commit() override { return m_calls->Enter("IQvStudyStore::Commit"); }
    HRESULT GetRecordedSeconds(std::int32_t* out) override
    {
        return Get("IQvStudyStore::GetRecordedSeconds", recordedSeconds, out);
    }
    // Adds to the total and does not replace it: two calls with 30 give 60. Calibration seconds
    // are summed separately in the same way.
    HRESULT AddRecordedSeconds(std::int32_t seconds) override
    {
        const HRESULT hr = m_calls->Enter("IQvStudyStore::AddRecordedSeconds", FormatInt(seconds));
        if (SUCCEEDED(hr))
            recordedSeconds += seconds;
        return hr;
    }
    HRESULT GetCalibrationSeconds(std::int32_t* out) override
    {
        return Get("IQvStudyStore::GetCalibrationSeconds", calibrationSeconds, out);
    }
    HRESULT AddCalibrationSeconds(std::int32_t seconds) override
    {
        const HRESULT hr = m_calls->Enter("IQvStudyStore::AddCalibrationSeconds", FormatInt(seconds));
        if (SUCCEEDED(hr))
            calibrationSeconds += seconds;
        return hr;
    }
    HRESULT GetMontageChanges(IQvStudyList** out) override
    {
        return HandOut("GetMontageChanges", montageChanges, out);
    }
    HRESULT GetEpochDefinitions(IQvEpochDefinitionList** out) override
    {
        return HandOut("GetEpochDefinitions", epochDefinitions, out);
    }
    // Each call makes a new record with its own pending pairs, while all records commit into the
    // one `observations` list, in the order of their commits.
    HRESULT NewObservation(IQvObservationRecord** out) override
    {
        const HRESULT hr = m_calls->Enter("IQvStudyStore::NewObservation");
        if (FAILED(hr))
            return hr;
        // Checked before the record is made. Detach then passes the new object's only reference to
        // the caller, so no AddRef is needed.
        if (!out)
            return E_POINTER;
        *out = MakeComObject<FakeQvObservationRecord>(m_calls, observations).Detach();
        return S_OK;
    }
    // Hands out `observationList`, which is not linked to `observations`: committed rows do not
    // appear in it, and a test that wants rows read back has to add them.
    HRESULT GetObservations(IQvStudyList** out) override
    {
        return HandOut("GetObservations", observationList, out);
    }

    // The stored channel of a 1-based position, for checks.
    FakeQvStoredChannel& Channel(std::size_t number) { return *channels->channels.at(number - 1); }

    ComPtr<FakeQvScoringList> scorings;
    ComPtr<FakeQvPatient> patient;
    ComPtr<FakeQvChannelList> channels;
    ComPtr<FakeQvStudyList> userEvents, segments, dataTypes, calibrationEvents, bilevelEntries,
        montageChanges;
    ComPtr<FakeQvEpochDefinitionList> epochDefinitions;
    // The rows committed through observation records, in commit order, with their (title, text) pairs.
    std::vector<std::pair<std::int32_t, FakeQvObservationRecord::Pairs>> observations;
    ComPtr<FakeQvStudyList> observationList = List("Observations");
    // Filled on demand by GetSummaryRecords; a kind that nobody asked for has no entry.
    std::map<std::int32_t, ComPtr<FakeQvStudyList>> summaries;
    std::map<std::string, Variant> values;
    // Keys have the form section/name.
    std::map<std::string, std::string> sectionValues;
    ComPtr<IUnknown> montage;
    std::string folder;
    std::string scoreType;
    double startTime = 0.0;
    double calibrationTime = 0.0;
    std::int32_t recordedSeconds = 0;
    std::int32_t calibrationSeconds = 0;

private:
    ComPtr<FakeQvStudyList> List(const char* name, bool dataTypes = false)
    {
        return MakeComObject<FakeQvStudyList>(m_calls, name, dataTypes);
    }
    // Logs the getter under the interface name and converts the concrete object to its interface.
    // If Enter fails, `out` is not touched. The free function needs its namespace spelled out
    // because this member hides it.
    template <class T, class I> HRESULT HandOut(const char* call, const ComPtr<T>& object, I** out)
    {
        const HRESULT hr = m_calls->Enter(std::string("IQvStudyStore::") + call);
        return FAILED(hr) ? hr : fake_study_detail::HandOut(ComPtr<I>(object.Get()), out);
    }
};

// The application's study server and settings objects: the server "creates" the study in the folder it
// is given and sets nothing else.
class FakeQvStudySettings final : public fake_study_detail::FakeObject<IQvStudySettings>
{
public:
    explicit FakeQvStudySettings(std::shared_ptr<FakeCalls> calls) : FakeObject(std::move(calls)) {}

    HRESULT SetValue(const BSTR& name, const Variant& value, Variant* result) override
    {
        const HRESULT hr = m_calls->Enter("IQvStudySettings::SetValue",
                                          "\"" + name + "\", " + fake_study_detail::VariantText(value));
        if (SUCCEEDED(hr))
        {
            // The old value has to be copied out before the new one is stored. Setting a name to 1
            // and then to 2 returns an empty Variant first and 1 the second time. `result` may be
            // null when the caller does not want it.
            if (result)
                *result = values[name];
            values[name] = value;
        }
        return hr;
    }
    HRESULT GetValue(const BSTR& name, Variant* value) override
    {
        const HRESULT hr = m_calls->Enter("IQvStudySettings::GetValue", "\"" + name + "\"");
        // An unknown name reads as an empty Variant and gains an entry in `values`.
        if (SUCCEEDED(hr))
            *value = values[name];
        return hr;
    }

    std::map<std::string, Variant> values;
};

class FakeQvStudyServer final : public fake_study_detail::FakeObject<IQvStudyServer>
{
public:
    FakeQvStudyServer(std::shared_ptr<FakeCalls> calls, std::string folder)
        : FakeObject(std::move(calls)), m_folder(std::move(folder))
    {
    }

    // The settings are ignored and the flags only logged. The work is passed to the study's own
    // Create, so a successful start shows both calls, and a failure set on either one reaches the
    // caller. `study` must not be null.
    HRESULT CreateStudy(IQvStudySettings*, IQvStudyStore* study, std::int32_t flags) override
    {
        const HRESULT hr = m_calls->Enter("IQvStudyServer::CreateStudy", FormatInt(flags));
        return FAILED(hr) ? hr : study->Create(m_folder);
    }

private:
    std::string m_folder;
};
