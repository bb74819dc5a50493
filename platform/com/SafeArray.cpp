/*
 * Creates, resizes, copies and frees typed arrays, and hands the storage of destroyed numeric
 * arrays on to later ones through a process-wide pool. Create checks the type and extents, then
 * takes an array from the pool or allocates one; Destroy puts it back or deletes it. Element
 * access turns one index per dimension into an offset in the single vector that the element type
 * selects. The lock count holds off Redim and Destroy while a caller works on the raw storage, so
 * an AccessData must be matched by UnaccessData before the array can go away.
 */
#include "platform/com/SafeArray.h"

#include "platform/com/Unknown.h"
#include "platform/com/Variant.h"

#include <array>
#include <atomic>
#include <cstring>
#include <limits>
#include <new>

namespace
{
// Arrays beyond this many elements are refused rather than attempted.
constexpr std::size_t kMaxElements = std::size_t{1} << 31;

// VarTypeSize gives 0 for codes with VT_ARRAY or VT_BYREF set, so arrays of arrays or of
// by-reference values are refused here too.
bool IsElementType(VARTYPE type)
{
    return type != VT_EMPTY && type != VT_NULL && VarTypeSize(type) > 0;
}

bool IsObjectElement(VARTYPE type)
{
    return type == VT_DISPATCH || type == VT_UNKNOWN;
}

// Compares against a quotient before multiplying, so the product cannot overflow. For 65536 x
// 65536 the second step finds 65536 > 2^31 / 65536 = 32768 and returns kMaxElements + 1, which
// callers read as too many. A zero extent skips the division and makes the count 0.
std::size_t CountOf(std::span<const SafeArrayBound> bounds)
{
    std::size_t count = 1;
    for (const SafeArrayBound& bound : bounds)
    {
        if (bound.count != 0 && count > kMaxElements / bound.count)
            return kMaxElements + 1;
        count *= bound.count;
    }
    return count;
}

// Destroyed arrays waiting for reuse, one per slot. Each slot is taken and filled by one atomic exchange,
// so two threads never hold the same array, and the pool never holds more than its slots.
class RecycledSafeArrays
{
public:
    SafeArray* Take()
    {
        // The plain load passes over empty slots without writing to them. Another thread may empty
        // a slot between load and exchange; the exchange then yields null and the search goes on.
        for (std::atomic<SafeArray*>& slot : m_slots)
            if (slot.load(std::memory_order_relaxed))
                if (SafeArray* array = slot.exchange(nullptr, std::memory_order_acquire))
                    return array;
        return nullptr;
    }
    // False when every slot is full.
    bool Keep(SafeArray* array)
    {
        for (std::atomic<SafeArray*>& slot : m_slots)
        {
            SafeArray* empty = nullptr;
            // The release pairs with the acquire in Take: the thread that takes the array sees
            // everything the destroying thread wrote to it.
            if (!slot.load(std::memory_order_relaxed) &&
                slot.compare_exchange_strong(empty, array, std::memory_order_release,
                                             std::memory_order_relaxed))
                return true;
        }
        return false;
    }
    std::size_t Count() const
    {
        std::size_t count = 0;
        // Only a snapshot, as other threads may fill or empty slots during the count.
        for (const std::atomic<SafeArray*>& slot : m_slots)
            count += slot.load(std::memory_order_relaxed) ? 1 : 0;
        return count;
    }

private:
    std::array<std::atomic<SafeArray*>, SafeArray::kRecycledArrays> m_slots{};
};

RecycledSafeArrays& Recycled()
{
    // Never destroyed: arrays may still be destroyed during exit.
    static RecycledSafeArrays* recycled = new RecycledSafeArrays;
    return *recycled;
}

// Elements kept as bytes in m_plain. They need no destructor or Release, which is what allows
// their arrays to be pooled as they are.
bool IsPlainElement(VARTYPE type)
{
    return type != VT_BSTR && type != VT_VARIANT && !IsObjectElement(type);
}
} // namespace

SafeArray::SafeArray(VARTYPE type, std::span<const SafeArrayBound> bounds) : m_type(type)
{
    SetBounds(bounds);
    Resize(CountOf(bounds));
}

void SafeArray::SetBounds(std::span<const SafeArrayBound> bounds)
{
    // Only arrays of two or more dimensions keep theirs apart.
    if (bounds.size() == 1)
    {
        m_firstBound = bounds[0];
        m_moreBounds.clear();
    }
    else
        m_moreBounds.assign(bounds.begin(), bounds.end());
    // Bounds() picks its source by m_dimensions, so this must change together with the bounds. The
    // span passed in must not view m_moreBounds, which the assignment above overwrites.
    m_dimensions = static_cast<unsigned>(bounds.size());
}

SafeArray::~SafeArray()
{
    // The vectors destroy texts and variants themselves, but object references are raw pointers
    // and have to be released by hand.
    ClearObjects(0);
}

SafeArray* SafeArray::Create(VARTYPE elementType, std::span<const SafeArrayBound> bounds)
{
    if (!IsElementType(elementType) || bounds.empty())
        return nullptr;
    const std::size_t count = CountOf(bounds);
    if (count > kMaxElements)
        return nullptr;
    // The pooled array may have less capacity than this one needs. Renew then allocates, and if
    // that fails the array is deleted and a fresh one is tried below.
    if (IsPlainElement(elementType) &&
        count * static_cast<std::size_t>(VarTypeSize(elementType)) <= kRecycledBytes)
        if (SafeArray* recycled = kRecycles ? Recycled().Take() : nullptr)
        {
            try
            {
                recycled->Renew(elementType, bounds, count);
                return recycled;
            }
            catch (const std::bad_alloc&)
            {
                delete recycled;
            }
        }
    try
    {
        return new SafeArray(elementType, bounds);
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
}

SafeArray* SafeArray::CreateVector(VARTYPE elementType, long lowerBound, unsigned long count)
{
    const SafeArrayBound bound{count, lowerBound};
    return Create(elementType, std::span<const SafeArrayBound>(&bound, 1));
}

HRESULT SafeArray::Destroy(SafeArray* array)
{
    if (!array)
        return S_OK;
    if (array->m_locks > 0)
        return DISP_E_ARRAYISLOCKED;
    // Keep owns the array only when it returns true; in the other cases it is still ours to
    // delete.
    if (!kRecycles || !array->IsRecyclable() || !Recycled().Keep(array))
        delete array;
    return S_OK;
}

std::size_t SafeArray::RecycledCount()
{
    return Recycled().Count();
}

bool SafeArray::IsRecyclable() const
{
    // Capacity counts, not size: an array shrunk by Redim can still hold a large buffer, which the
    // pool would otherwise keep alive.
    return IsPlainElement(m_type) && m_plain.capacity() <= kRecycledBytes;
}

// Touches only the plain storage. The text, variant and object vectors are empty already, because
// IsRecyclable admits no other arrays to the pool.
void SafeArray::Renew(VARTYPE type, std::span<const SafeArrayBound> bounds, std::size_t count)
{
    // Within the capacities the array had, neither assignment allocates.
    m_type = type;
    SetBounds(bounds);
    m_locks = 0;
    m_plain.assign(count * static_cast<std::size_t>(ElementSize()), 0);
}

SafeArray* SafeArray::Copy() const
{
    SafeArray* copy = Create(m_type, Bounds());
    if (!copy)
        return nullptr;
    copy->m_plain = m_plain;
    copy->m_texts = m_texts;
    copy->m_variants = m_variants;
    copy->m_objects = m_objects;
    // Copying the vector copied bare pointers, so the copy takes a reference of its own for each
    // object it will release later.
    for (IUnknown* object : copy->m_objects)
        if (object)
            object->AddRef();
    return copy;
}

HRESULT SafeArray::GetLBound(unsigned dimension, long* bound) const
{
    return GetBound(dimension, false, bound);
}

HRESULT SafeArray::GetUBound(unsigned dimension, long* bound) const
{
    return GetBound(dimension, true, bound);
}

// With lower bound 1 and count 3 the upper bound is 3. An empty dimension reports an upper bound
// one below its lower bound, so a loop from lower to upper runs zero times.
HRESULT SafeArray::GetBound(unsigned dimension, bool upper, long* bound) const
{
    if (!bound)
        return E_POINTER;
    if (dimension >= m_dimensions)
        return DISP_E_BADINDEX;
    const SafeArrayBound& extent = Bounds()[dimension];
    *bound = upper ? extent.lowerBound + static_cast<long>(extent.count) - 1 : extent.lowerBound;
    return S_OK;
}

std::size_t SafeArray::ElementCount() const
{
    return CountOf(Bounds());
}

int SafeArray::ElementSize() const
{
    return VarTypeSize(m_type);
}

HRESULT SafeArray::Lock()
{
    ++m_locks;
    return S_OK;
}

HRESULT SafeArray::Unlock()
{
    if (m_locks <= 0)
        return E_UNEXPECTED;
    --m_locks;
    return S_OK;
}

// The type of the pointer follows the elements: std::string, Variant, IUnknown* or raw numbers. A
// null argument is refused before locking, so a failed call needs no UnaccessData.
HRESULT SafeArray::AccessData(void** data)
{
    if (!data)
        return E_POINTER;
    Lock();
    if (m_type == VT_BSTR)
        *data = m_texts.data();
    else if (m_type == VT_VARIANT)
        *data = m_variants.data();
    else if (IsObjectElement(m_type))
        *data = m_objects.data();
    else
        *data = m_plain.data();
    return S_OK;
}

// The stride grows by each extent, so dimension 0 moves one element at a time. With bounds (count
// 2, from 0) and (count 3, from 1), indices {1, 3} give 1 * 1 + 2 * 2 = 5, the last of six.
long long SafeArray::Offset(std::span<const long> indices) const
{
    const std::span<const SafeArrayBound> bounds = Bounds();
    if (indices.size() != bounds.size())
        return -1;
    long long offset = 0;
    long long stride = 1;
    for (std::size_t d = 0; d < indices.size(); ++d)
    {
        const long long index = static_cast<long long>(indices[d]) - bounds[d].lowerBound;
        if (index < 0 || index >= static_cast<long long>(bounds[d].count))
            return -1;
        offset += index * stride;
        stride *= bounds[d].count;
    }
    return offset;
}

HRESULT SafeArray::GetElement(std::span<const long> indices, void* value) const
{
    if (!value)
        return E_POINTER;
    const long long offset = Offset(indices);
    if (offset < 0)
        return DISP_E_BADINDEX;
    if (m_type == VT_BSTR)
        *static_cast<std::string*>(value) = m_texts[offset];
    else if (m_type == VT_VARIANT)
        *static_cast<Variant*>(value) = m_variants[offset];
    else if (IsObjectElement(m_type))
    {
        // The caller owns the new reference. The pointer previously in *value is overwritten, not
        // released.
        IUnknown* object = m_objects[offset];
        if (object)
            object->AddRef();
        *static_cast<IUnknown**>(value) = object;
    }
    else
        std::memcpy(value, m_plain.data() + offset * ElementSize(), ElementSize());
    return S_OK;
}

HRESULT SafeArray::PutElement(std::span<const long> indices, const void* value)
{
    if (!value && !IsObjectElement(m_type))
        return E_POINTER;
    const long long offset = Offset(indices);
    if (offset < 0)
        return DISP_E_BADINDEX;
    if (m_type == VT_BSTR)
        m_texts[offset] = *static_cast<const std::string*>(value);
    else if (m_type == VT_VARIANT)
        m_variants[offset] = *static_cast<const Variant*>(value);
    else if (IsObjectElement(m_type))
    {
        // A null value empties the slot. The new object gets its reference before the old one is
        // released, so storing the same object again cannot destroy it in between.
        IUnknown* object = value ? *static_cast<IUnknown* const*>(value) : nullptr;
        if (object)
            object->AddRef();
        if (m_objects[offset])
            m_objects[offset]->Release();
        m_objects[offset] = object;
    }
    else
        std::memcpy(m_plain.data() + offset * ElementSize(), value, ElementSize());
    return S_OK;
}

HRESULT SafeArray::Redim(const SafeArrayBound& last)
{
    if (m_locks > 0)
        return DISP_E_ARRAYISLOCKED;
    const std::span<const SafeArrayBound> old = Bounds();
    // A copy is needed because Bounds() views the members that SetBounds rewrites.
    std::vector<SafeArrayBound> bounds(old.begin(), old.end());
    bounds.back() = last;
    // Shrinking 2 x 3 to 2 x 2 leaves 4 elements, at offsets 0 to 3 as before. References from
    // offset 4 on must be released before Resize drops their pointers.
    const std::size_t count = CountOf(bounds);
    if (count > kMaxElements)
        return E_OUTOFMEMORY;
    // The last dimension varies slowest, so the elements that still fit keep their places.
    ClearObjects(count);
    SetBounds(bounds);
    try
    {
        Resize(count);
    }
    catch (const std::bad_alloc&)
    {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

// Added elements start as empty texts, default variants, null objects or zeros.
void SafeArray::Resize(std::size_t count)
{
    if (m_type == VT_BSTR)
        m_texts.resize(count);
    else if (m_type == VT_VARIANT)
        m_variants.resize(count);
    else if (IsObjectElement(m_type))
        m_objects.resize(count, nullptr);
    else
        m_plain.resize(count * ElementSize(), 0);
}

// Does nothing for other element types, whose m_objects is empty. Slots are nulled so that the
// destructor cannot release them a second time.
void SafeArray::ClearObjects(std::size_t from)
{
    for (std::size_t i = from; i < m_objects.size(); ++i)
        if (m_objects[i])
        {
            m_objects[i]->Release();
            m_objects[i] = nullptr;
        }
}
