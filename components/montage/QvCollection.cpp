/*
 * Keeps an ordered list of object references addressed by position, starting at 1. Add stores the
 * pointer that the item's QueryInterface gives for the collection's kind, or for IUnknown without
 * one. Remove closes the gap, so later positions drop by one.
 */
#include "components/montage/QvCollection.h"

// With three items, 1 to 3 pass. The lower bound is tested first, because a negative index would
// become huge in the cast.
bool CQvCollection::IsPosition(std::int32_t index) const
{
    return index >= 1 && static_cast<std::size_t>(index) <= m_items.size();
}

HRESULT CQvCollection::Item(std::int32_t index, IUnknown** item)
{
    if (!item)
        return E_POINTER;
    *item = nullptr;
    if (!IsPosition(index))
        return DISP_E_BADINDEX;
    return m_items[static_cast<std::size_t>(index) - 1].CopyTo(item);
}

HRESULT CQvCollection::Count(std::int32_t* count)
{
    if (!count)
        return E_POINTER;
    *count = static_cast<std::int32_t>(m_items.size());
    return S_OK;
}

HRESULT CQvCollection::Add(IUnknown* item)
{
    if (!item)
        return E_POINTER;
    ComPtr<IUnknown> held;
    // The identity reference, so that a later query of the item finds the object whatever was passed.
    const HRESULT hr = item->QueryInterface(m_hasKind ? m_itemKind : IUnknown::kIid, held.PutVoid());
    if (FAILED(hr))
        return E_NOINTERFACE;
    m_items.push_back(held);
    return S_OK;
}

HRESULT CQvCollection::Remove(std::int32_t index)
{
    if (!IsPosition(index))
        return DISP_E_BADINDEX;
    m_items.erase(m_items.begin() + (index - 1));
    return S_OK;
}
