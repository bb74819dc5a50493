// The journal's file: made or opened, and prepared by the writer before anything follows what was read.
#include "components/studystore/StudyStoreShared.h"

#include "platform/NumberText.h"
#include "platform/XmlDomStrict.h"

#include <cerrno>
#include <map>

HRESULT JournalWriteError(int error)
{
    if (IsDiskFull(error))
        return STG_E_MEDIUMFULL;
    switch (error)
    {
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ELOOP:
    case kForeignLink:
    case kNotARegularFile:
        return E_ACCESSDENIED;
    default:
        return E_FAIL;
    }
}

bool CQvStudyStore::OpenJournal(bool empty, std::string* error)
{
    const std::string path = StudyFilePath(m_folder, kJournalName);
    m_journal = m_files->OpenNew(m_writeLock->Folder(), kJournalName);
    if (m_journal < 0)
    {
        *error = "cannot open \"" + path + "\": " + StudyFileReason(errno);
        return false;
    }
    if (empty && m_files->Size(m_journal) != 0)
    {
        if (const int failure = m_files->Truncate(m_journal, 0); failure != 0)
        {
            *error = "cannot empty \"" + path + "\": " + StudyFileReason(failure);
            errno = failure;
            return false;
        }
    }
    m_journalBytes = m_files->Size(m_journal);
    m_journalWritable = true;
    return m_journalBytes >= 0;
}

HRESULT CQvStudyStore::BecomeWritable(std::string* error)
{
    // Asked at every write: a writer whose folder was moved writes nothing into what its path names now.
    if (const HRESULT hr = m_writeLock->Take(error); FAILED(hr))
        return hr;
    if (m_journalWritable)
        return S_OK;
    const std::string path = StudyFilePath(m_folder, kJournalName);
    if (const int failure = m_files->ReopenForWriting(&m_journal, m_writeLock->Folder(), kJournalName);
        failure != 0)
    {
        *error = "cannot write \"" + path + "\": " + StudyFileReason(failure);
        return IsDiskFull(failure) ? STG_E_MEDIUMFULL : E_ACCESSDENIED;
    }
    // The writer's recovery: what follows the last whole entry (an entry cut short, or damage) goes to a
    // file of its own before new entries follow the good ones.
    if (m_journalTrimPending)
    {
        if (KeepFileTail(*m_files, m_journal, m_writeLock->Folder(), kJournalName, m_journalBytes, error)
                .empty())
            return IsDiskFull(errno) ? STG_E_MEDIUMFULL : E_ACCESSDENIED;
        if (const int failure = m_files->Truncate(m_journal, m_journalBytes); failure != 0)
        {
            *error = "cannot cut \"" + path + "\": " + StudyFileReason(failure);
            return E_ACCESSDENIED;
        }
        m_journalReservedEnd = 0;
        m_journalTrimPending = false;
    }
    m_journalWritable = true;
    return S_OK;
}

bool CQvStudyStore::KeepUnreplayedJournal(std::vector<std::string>* kept, std::string* error)
{
    while (!m_journalUnreplayed.empty())
    {
        const auto [from, to] = m_journalUnreplayed.front();
        std::string side =
            KeepFileTail(*m_files, m_journal, m_writeLock->Folder(), kJournalName, from, error, to);
        if (side.empty())
            return false;
        kept->push_back(std::move(side));
        m_journalUnreplayed.erase(m_journalUnreplayed.begin());
    }
    return true;
}
