#pragma once

#include "platform/com/ComPtr.h"

#include <atomic>
#include <utility>

// Number of component objects alive in the process; tests compare it before and after to see leaks.
long LiveComObjectCount();

namespace com_detail
{
void CountComObject(long change);

template <class I> void* FindInterface(I* object, const IID& iid)
{
    if (I::kIid == iid)
        return object;
    if constexpr (requires { typename I::BaseInterface; })
        return FindInterface<typename I::BaseInterface>(object, iid);
    else
        return nullptr;
}
} // namespace com_detail

// Base of an object implementing one or more interfaces: reference count, queries for each listed
// interface and the interfaces they extend, and the live-object count. Create with MakeComObject.
template <class First, class... Rest> class ComObject : public First, public Rest...
{
public:
    ULONG AddRef() override { return ++m_references; }
    ULONG Release() override
    {
        const ULONG left = --m_references;
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT QueryInterface(const IID& iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = FindAny(iid);
        if (!*object)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }

    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

protected:
    ComObject() { com_detail::CountComObject(1); }
    virtual ~ComObject() { com_detail::CountComObject(-1); }

    IUnknown* UnknownThis() { return static_cast<First*>(this); }
    // Lets an object answer for an interface it reaches by other means (a tear-off, an inner object).
    virtual void* FindOtherInterface(const IID& iid) { return nullptr; }

private:
    void* FindAny(const IID& iid)
    {
        if (iid == IUnknown::kIid)
            return UnknownThis();
        void* found = com_detail::FindInterface<First>(static_cast<First*>(this), iid);
        ((found = found ? found : com_detail::FindInterface<Rest>(static_cast<Rest*>(this), iid)), ...);
        return found ? found : FindOtherInterface(iid);
    }

    std::atomic<ULONG> m_references{0};
};

// A new object holding its first reference.
template <class T, class... Args> ComPtr<T> MakeComObject(Args&&... args)
{
    return ComPtr<T>(new T(std::forward<Args>(args)...));
}
