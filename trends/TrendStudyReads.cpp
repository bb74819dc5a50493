/*
 * Copies data of a stored study out of COM objects and safe arrays into plain numbers and vectors.
 * Null pointers and failed calls end a read early and show in its result. The array readers share
 * CopyElements, which takes an array only when its shape and element type are the expected ones.
 */
#include "trends/TrendStudyReads.h"

#include <cstring>

namespace
{
// The elements of a one-dimensional array of `type`, copied out as T.
template <class T> bool CopyElements(SafeArray* array, VARTYPE type, std::vector<T>* values)
{
    // The size check matters to the memcpy below, whose byte count comes from sizeof(T).
    if (!array || array->DimensionCount() != 1 || array->ElementType() != type ||
        array->ElementSize() != static_cast<int>(sizeof(T)))
        return false;
    void* data = nullptr;
    if (FAILED(array->AccessData(&data)))
        return false;
    values->resize(array->ElementCount());
    if (!values->empty())
        std::memcpy(values->data(), data, values->size() * sizeof(T));
    array->UnaccessData();
    return true;
}
} // namespace

ComPtr<IQvSummaryRecord> SummaryRecordAt(IQvStudyList* list, int item)
{
    if (!list || item < 1)
        return {};
    ComPtr<IUnknown> found;
    if (FAILED(list->Item(Variant(std::int32_t{item}), found.Put())))
        return {};
    return QueryAs<IQvSummaryRecord>(found.Get());
}

bool ReadSummaryField(IQvSummaryRecord* record, std::int32_t position, float* value)
{
    std::int16_t field = 0;
    if (!record || FAILED(record->GetField(position, &field)))
        return false;
    *value = static_cast<float>(field);
    return true;
}

int SummaryCount(IQvStudyList* list)
{
    std::int32_t count = 0;
    if (!list || FAILED(list->Count(&count)) || count < 0)
        return 0;
    return count;
}

bool ReadStageBytes(IQvEpochFlags* stages, std::vector<std::uint8_t>* bytes)
{
    SafeArray* array = nullptr;
    // Compared with S_OK, so another success code such as S_FALSE also counts as no data.
    if (!stages || stages->GetAllFlags(&array) != S_OK || !array)
        return false;
    const bool read = CopyElements(array, VT_UI1, bytes);
    // The array is this function's to free, whether or not the copy succeeded.
    SafeArray::Destroy(array);
    return read;
}

bool SamplesAsFloats(const Variant& samples, VARTYPE type, std::vector<float>* values)
{
    SafeArray* array = samples.ArrayOrArrayRef();
    if (type == VT_R4)
        return CopyElements(array, VT_R4, values);
    // Any type but VT_R4 is tried as 16-bit integers, which are widened without scaling: -200
    // becomes -200.0.
    std::vector<std::int16_t> steps;
    if (!CopyElements(array, VT_I2, &steps))
        return false;
    values->assign(steps.begin(), steps.end());
    return true;
}

bool ReadEventRecords(SafeArray* events, std::vector<double>* values)
{
    if (!CopyElements(events, VT_R8, values))
        return false;
    // With n values per record, 2n + 1 doubles shrink to 2n; fewer than n leave an empty vector
    // and still return true.
    values->resize(values->size() - values->size() % IQvScoring::kEventValues);
    return true;
}
