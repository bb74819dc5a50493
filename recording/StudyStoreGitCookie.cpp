#include "recording/StudyStoreGitCookie.h"

HRESULT CStudyStoreGitCookie::Register(IQvStudyStore* object)
{
    Revoke();
    if (!m_table || !object)
        return E_POINTER;
    DWORD cookie = 0;
    const HRESULT result = m_table->RegisterInterfaceInGlobal(object, IQvStudyStore::kIid, &cookie);
    if (SUCCEEDED(result))
        m_cookie = cookie;
    return result;
}

void CStudyStoreGitCookie::Revoke()
{
    if (m_cookie != 0 && m_table)
        m_table->RevokeInterfaceFromGlobal(m_cookie);
    m_cookie = 0;
}

HRESULT CStudyStoreGitCookie::GetInterface(ComPtr<IQvStudyStore>* object) const
{
    object->Reset();
    if (m_cookie == 0 || !m_table)
        return E_FAIL;
    void* raw = nullptr;
    const HRESULT result = m_table->GetInterfaceFromGlobal(m_cookie, IQvStudyStore::kIid, &raw);
    if (FAILED(result))
        return result;
    if (!raw)
        return E_FAIL;
    *object = ComPtr<IQvStudyStore>::Attach(static_cast<IQvStudyStore*>(raw));
    return S_OK;
}
