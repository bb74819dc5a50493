/*
 * Keeps at most one Global Interface Table cookie under one mutex: registering replaces it,
 * fetching trades it for a new reference, and 0 stands for no registration.
 */
#include "recording/StudyStoreGitCookie.h"

HRESULT CStudyStoreGitCookie::Register(IQvStudyStore* object)
{
    std::lock_guard guard(m_lock);
    // Comes before the null check, so registering null still drops the old entry.
    RevokeLocked();
    if (!object)
        return E_POINTER;
    if (!m_table)
        m_table = ProcessGlobalInterfaceTable();
    DWORD cookie = 0;
    const HRESULT result = m_table->RegisterInterfaceInGlobal(object, IQvStudyStore::kIid, &cookie);
    if (SUCCEEDED(result))
        m_cookie = cookie;
    return result;
}

void CStudyStoreGitCookie::Revoke()
{
    std::lock_guard guard(m_lock);
    RevokeLocked();
}

// The caller holds m_lock, which is not recursive; Register therefore cannot call Revoke.
void CStudyStoreGitCookie::RevokeLocked()
{
    if (m_cookie != 0 && m_table)
        m_table->RevokeInterfaceFromGlobal(m_cookie);
    m_cookie = 0;
}

bool CStudyStoreGitCookie::IsRegistered() const
{
    std::lock_guard guard(m_lock);
    return m_cookie != 0;
}

HRESULT CStudyStoreGitCookie::GetInterface(ComPtr<IQvStudyStore>* object) const
{
    object->Reset();
    std::lock_guard guard(m_lock);
    if (m_cookie == 0 || !m_table)
        return E_FAIL;
    // The table returns a reference already counted, so Attach adopts it without another AddRef.
    void* raw = nullptr;
    const HRESULT result = m_table->GetInterfaceFromGlobal(m_cookie, IQvStudyStore::kIid, &raw);
    if (FAILED(result))
        return result;
    if (!raw)
        return E_FAIL;
    *object = ComPtr<IQvStudyStore>::Attach(static_cast<IQvStudyStore*>(raw));
    return S_OK;
}
