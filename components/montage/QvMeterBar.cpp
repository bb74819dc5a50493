/*
 * Converts the list of meter names to and from a one-dimensional BSTR array. GetMeters builds a
 * new array for the caller and destroys it if an element cannot be stored. SetMeters reads into a
 * local list and replaces the old names only after the last element was read.
 */
#include "components/montage/QvMeterBar.h"

HRESULT CQvMeterBar::GetMeters(SafeArray** meters)
{
    if (!meters)
        return E_POINTER;
    *meters = SafeArray::CreateVector(VT_BSTR, 0, static_cast<unsigned long>(m_meters.size()));
    if (!*meters)
        return E_OUTOFMEMORY;
    for (std::size_t i = 0; i < m_meters.size(); ++i)
    {
        const HRESULT hr = (*meters)->PutElement({static_cast<long>(i)}, &m_meters[i]);
        if (FAILED(hr))
        {
            SafeArray::Destroy(*meters);
            *meters = nullptr;
            return hr;
        }
    }
    return S_OK;
}

HRESULT CQvMeterBar::SetMeters(SafeArray* meters)
{
    if (!meters)
        return E_POINTER;
    if (meters->DimensionCount() != 1 || meters->ElementType() != VT_BSTR)
        return E_INVALIDARG;
    long first = 0;
    long last = -1;
    if (FAILED(meters->GetLBound(0, &first)) || FAILED(meters->GetUBound(0, &last)))
        return E_INVALIDARG;
    std::vector<std::string> names;
    // Both bounds are inclusive: 1 to 3 gives three names, kept from index 0. An upper bound below
    // the lower one empties the list.
    for (long i = first; i <= last; ++i)
    {
        std::string name;
        const HRESULT hr = meters->GetElement({i}, &name);
        if (FAILED(hr))
            return hr;
        names.push_back(std::move(name));
    }
    m_meters = std::move(names);
    return S_OK;
}
