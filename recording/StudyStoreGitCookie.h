#pragma once

#include "components/interfaces/StudyStore.h"
#include "platform/com/GlobalInterfaceTable.h"

// The study storage object's entry in a Global Interface Table: the data thread registers it, any thread
// fetches its own reference.
class CStudyStoreGitCookie
{
public:
    explicit CStudyStoreGitCookie(ComPtr<IGlobalInterfaceTable> table) : m_table(std::move(table)) {}
    ~CStudyStoreGitCookie() { Revoke(); }
    CStudyStoreGitCookie(const CStudyStoreGitCookie&) = delete;
    CStudyStoreGitCookie& operator=(const CStudyStoreGitCookie&) = delete;

    // Revokes an earlier registration first, so that no entry is left behind.
    HRESULT Register(IQvStudyStore* object);
    void Revoke();
    bool IsRegistered() const { return m_cookie != 0; }
    // A new reference; E_FAIL with null when nothing is registered or the table gave null.
    HRESULT GetInterface(ComPtr<IQvStudyStore>* object) const;

private:
    ComPtr<IGlobalInterfaceTable> m_table;
    DWORD m_cookie = 0;
};
