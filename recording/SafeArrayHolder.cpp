#include "recording/SafeArrayHolder.h"

#include "platform/com/SafeArray.h"

CSafeArrayHolder::CSafeArrayHolder(SafeArray* array) : m_array(array), m_borrowed(false)
{
}

CSafeArrayHolder::~CSafeArrayHolder()
{
    EndAccess();
    if (m_array && !m_borrowed)
        SafeArray::Destroy(m_array);
}

void CSafeArrayHolder::SetArray(SafeArray* array)
{
    if (array == m_array)
        return;
    EndAccess();
    if (m_array && !m_borrowed)
        SafeArray::Destroy(m_array);
    m_array = array;
}

void* CSafeArrayHolder::AccessData()
{
    if (m_accessCount == 0)
    {
        void* data = nullptr;
        // A failed lock counts no access, so that no later UnaccessData releases a lock it never took.
        if (!m_array || FAILED(m_array->AccessData(&data)))
            return nullptr;
        m_data = data;
    }
    ++m_accessCount;
    return m_data;
}

void CSafeArrayHolder::UnaccessData()
{
    if (m_accessCount == 0)
        return;
    if (--m_accessCount == 0)
    {
        m_array->UnaccessData();
        m_data = nullptr;
    }
}

void CSafeArrayHolder::EndAccess()
{
    // By the count, not the pointer: the data of an array without elements may be null.
    while (m_accessCount > 0)
        UnaccessData();
}
