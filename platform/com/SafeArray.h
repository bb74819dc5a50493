#pragma once

#include "platform/AddressSanitizer.h"
#include "platform/com/ComError.h"
#include "platform/com/VarType.h"

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <vector>

class IUnknown;
class Variant;

// Extent of one dimension: first index and number of elements.
struct SafeArrayBound
{
    unsigned long count = 0;
    long lowerBound = 0;
};

// A typed array of one or more dimensions, each with its own lower bound, as components hand them over.
// Dimension 0 varies fastest in memory, so a 2 x N array holds its pairs one after the other. Element
// storage by type: plain numbers as themselves, VT_BSTR as std::string, VT_VARIANT as Variant,
// VT_DISPATCH and VT_UNKNOWN as IUnknown* holding one reference each. While locked the data stays put:
// resizing and destroying are refused.
//
// Arrays of plain numbers up to kRecycledBytes are kept for reuse when destroyed, at most kRecycledArrays of
// them at a time, and the next Create of such an array takes one of them back with its storage: a driver
// that hands a block array to the data thread every few milliseconds then allocates on one thread and
// frees on another (taking the allocator's lock of the first thread's arena) only until the pool is warm.
// The pool serves every thread alike; a recycled array is handed out zeroed, as a new one.
class alignas(64) SafeArray
{
public:
    static constexpr std::size_t kRecycledArrays = 32;
#if TOLVANE_ADDRESS_SANITIZER
    // Under AddressSanitizer every destroyed array is freed, so that a use of one is still reported.
    static constexpr bool kRecycles = false;
#else
    static constexpr bool kRecycles = true;
#endif
    static constexpr std::size_t kRecycledBytes = 64 * 1024;

    // Null for an element type that arrays cannot hold, no dimensions, or too many elements.
    static SafeArray* Create(VARTYPE elementType, std::span<const SafeArrayBound> bounds);
    static SafeArray* CreateVector(VARTYPE elementType, long lowerBound, unsigned long count);
    // Frees the array (or keeps it for reuse); DISP_E_ARRAYISLOCKED, changing nothing, while it is locked.
    // Null is fine.
    static HRESULT Destroy(SafeArray* array);
    // How many destroyed arrays wait for reuse now (never more than kRecycledArrays).
    static std::size_t RecycledCount();
    // A deep copy (texts, variants and references copied), unlocked; null when out of memory.
    SafeArray* Copy() const;

    VARTYPE ElementType() const { return m_type; }
    unsigned DimensionCount() const { return m_dimensions; }
    // Dimensions count from 0; a dimension that does not exist gives DISP_E_BADINDEX.
    HRESULT GetLBound(unsigned dimension, long* bound) const;
    HRESULT GetUBound(unsigned dimension, long* bound) const;
    std::span<const SafeArrayBound> Bounds() const
    {
        return m_dimensions == 1 ? std::span<const SafeArrayBound>(&m_firstBound, 1)
                                 : std::span<const SafeArrayBound>(m_moreBounds);
    }
    std::size_t ElementCount() const;
    int ElementSize() const;
    long LockCount() const { return m_locks; }

    HRESULT Lock();
    // E_UNEXPECTED when not locked.
    HRESULT Unlock();
    // Locks and gives the element storage.
    HRESULT AccessData(void** data);
    HRESULT UnaccessData() { return Unlock(); }

    // Index per dimension, dimension 0 first. The value points to the storage type of the elements;
    // Get copies out (a text copied, an object with a new reference), Put copies in.
    HRESULT GetElement(std::span<const long> indices, void* value) const;
    HRESULT PutElement(std::span<const long> indices, const void* value);
    HRESULT GetElement(std::initializer_list<long> indices, void* value) const
    {
        return GetElement(std::span<const long>(indices.begin(), indices.size()), value);
    }
    HRESULT PutElement(std::initializer_list<long> indices, const void* value)
    {
        return PutElement(std::span<const long>(indices.begin(), indices.size()), value);
    }

    // Changes the extent of the last dimension, keeping the elements that still fit.
    HRESULT Redim(const SafeArrayBound& last);

    SafeArray(const SafeArray&) = delete;
    SafeArray& operator=(const SafeArray&) = delete;

private:
    SafeArray(VARTYPE type, std::span<const SafeArrayBound> bounds);
    ~SafeArray();
    void SetBounds(std::span<const SafeArrayBound> bounds);
    // A recycled array made over as a new one of `type` and `bounds`, its elements zero.
    void Renew(VARTYPE type, std::span<const SafeArrayBound> bounds, std::size_t count);
    bool IsRecyclable() const;
    HRESULT GetBound(unsigned dimension, bool upper, long* bound) const;
    // Element offset of the indices, or -1 when one is out of bounds.
    long long Offset(std::span<const long> indices) const;
    void Resize(std::size_t count);
    void ClearObjects(std::size_t from);

    // What a reader of a vector of numbers touches lies in the array's first cache line: a driver fills
    // the array on its own thread and the data thread reads it, and each line between them is a transfer.
    VARTYPE m_type;
    unsigned m_dimensions = 0;
    long m_locks = 0;
    SafeArrayBound m_firstBound;              // of a vector
    std::vector<unsigned char> m_plain;       // numbers
    std::vector<SafeArrayBound> m_moreBounds; // of two or more dimensions
    // One of these holds the elements of the other types.
    std::vector<std::string> m_texts;
    std::vector<Variant> m_variants;
    std::vector<IUnknown*> m_objects;
};
