#pragma once

#include "components/interfaces/StudyStore.h"
#include "platform/com/GlobalInterfaceTable.h"

#include <mutex>

// The study storage object's entry in a Global Interface Table: the data thread registers it, any thread
// fetches its own reference.
class CStudyStoreGitCookie
{
public:
    // A null table: the program's own, fetched when an object is first registered.
    explicit CStudyStoreGitCookie(ComPtr<IGlobalInterfaceTable> table) : m_table(std::move(table)) {}
    ~CStudyStoreGitCookie() { Revoke(); }
    CStudyStoreGitCookie(const CStudyStoreGitCookie&) = delete;
    CStudyStoreGitCookie& operator=(const CStudyStoreGitCookie&) = delete;

    // Revokes an earlier registration first, so that no entry is left behind.
    HRESULT Register(IQvStudyStore* object);
    void Revoke();
    bool IsRegistered() const;
    // A new reference; E_FAIL with null when nothing is registered or the table gave null.
    HRESULT GetInterface(ComPtr<IQvStudyStore>* object) const;

private:
    void RevokeLocked();

    mutable std::mutex m_lock;
    ComPtr<IGlobalInterfaceTable> m_table;
    DWORD m_cookie = 0;
};
