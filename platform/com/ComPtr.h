#pragma once

#include "platform/com/Unknown.h"

#include <cstddef>
#include <type_traits>
#include <utility>

// Owning reference to a component interface: AddRef on copy, Release on destruction.
template <class T> class ComPtr
{
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    ComPtr(T* object) : m_p(object) { AddRefIfAny(); }
    ComPtr(const ComPtr& other) : m_p(other.m_p) { AddRefIfAny(); }
    ComPtr(ComPtr&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
    template <class U>
    requires std::is_convertible_v<U*, T*> ComPtr(const ComPtr<U>& other) : m_p(other.Get())
    {
        AddRefIfAny();
    }
    ~ComPtr() { Reset(); }

    ComPtr& operator=(const ComPtr& other)
    {
        ComPtr(other).Swap(*this);
        return *this;
    }
    ComPtr& operator=(ComPtr&& other) noexcept
    {
        ComPtr(std::move(other)).Swap(*this);
        return *this;
    }
    ComPtr& operator=(T* object)
    {
        ComPtr(object).Swap(*this);
        return *this;
    }

    // Takes over a reference the caller already owns.
    static ComPtr Attach(T* object)
    {
        ComPtr result;
        result.m_p = object;
        return result;
    }
    // Hands the reference to the caller.
    T* Detach() { return std::exchange(m_p, nullptr); }

    T* Get() const { return m_p; }
    T* operator->() const { return m_p; }
    T& operator*() const { return *m_p; }
    explicit operator bool() const { return m_p != nullptr; }

    void Reset()
    {
        if (T* old = std::exchange(m_p, nullptr))
            old->Release();
    }
    // Releases what is held and gives the slot for an out parameter.
    T** Put()
    {
        Reset();
        return &m_p;
    }
    void** PutVoid() { return reinterpret_cast<void**>(Put()); }

    // Queries the held object for another interface.
    template <class U> HRESULT As(ComPtr<U>* out) const
    {
        if (!out)
            return E_POINTER;
        if (!m_p)
        {
            out->Reset();
            return E_POINTER;
        }
        return m_p->QueryInterface(U::kIid, out->PutVoid());
    }
    // Copies the reference into an out parameter, adding one reference.
    HRESULT CopyTo(T** out) const
    {
        if (!out)
            return E_POINTER;
        *out = m_p;
        AddRefIfAny();
        return S_OK;
    }

    void Swap(ComPtr& other) noexcept { std::swap(m_p, other.m_p); }
    friend bool operator==(const ComPtr& a, const ComPtr& b) { return a.m_p == b.m_p; }

private:
    void AddRefIfAny() const
    {
        if (m_p)
            m_p->AddRef();
    }

    T* m_p = nullptr;
};

// Queries any interface pointer for T; an empty pointer when it has none.
template <class T> ComPtr<T> QueryAs(IUnknown* object)
{
    ComPtr<T> result;
    if (object)
        object->QueryInterface(T::kIid, result.PutVoid());
    return result;
}
