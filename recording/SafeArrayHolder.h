#pragma once

class SafeArray;

// Holds a safe array handed over by a device driver: nested reads of its data, and destruction at most
// once, only when the holder owns the array.
class CSafeArrayHolder
{
public:
    // Empty; an array set later stays borrowed.
    CSafeArrayHolder() = default;
    // Owns the array and destroys it at the end.
    explicit CSafeArrayHolder(SafeArray* array);
    ~CSafeArrayHolder();
    CSafeArrayHolder(const CSafeArrayHolder&) = delete;
    CSafeArrayHolder& operator=(const CSafeArrayHolder&) = delete;

    SafeArray* GetArray() const { return m_array; }
    bool IsBorrowed() const { return m_borrowed; }
    // Holds another array, ending any access to the previous one (and destroying it when owned).
    void SetArray(SafeArray* array);

    // The array's data, locked by the first of nested accesses; null (and no access counted) when there
    // is no array or it cannot be locked.
    void* AccessData();
    // Ends one access; the last one unlocks. Without an access it does nothing.
    void UnaccessData();

private:
    void EndAccess();

    SafeArray* m_array = nullptr;
    bool m_borrowed = true;
    void* m_data = nullptr;
    int m_accessCount = 0;
};
