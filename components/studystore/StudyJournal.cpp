// The journal's file: made or opened, prepared by the writer before anything follows what was read,
// appended to and synced, and emptied by a save once what could not be replayed is kept beside it.
#include "components/studystore/StudyJournal.h"

#include "platform/NumberText.h"

#include <algorithm>
#include <cerrno>

CStudyJournal::CStudyJournal(std::shared_ptr<StudyFiles> files, std::shared_ptr<StudyWriteLock> writeLock,
                             std::shared_ptr<CSyncProof::Budget> keptBytes)
    : m_files(std::move(files)), m_writeLock(std::move(writeLock)), m_proof(std::move(keptBytes))
{
}

CStudyJournal::~CStudyJournal()
{
    m_files->Close(m_handle);
}

std::string CStudyJournal::Path() const
{
    return m_writeLock->Folder().PathOf(kFileName);
}

bool CStudyJournal::Create(std::string* error)
{
    m_handle = m_files->OpenNew(m_writeLock->Folder(), kFileName);
    if (m_handle < 0)
    {
        *error = "cannot open \"" + Path() + "\": " + StudyFileReason(errno);
        return false;
    }
    if (m_files->Size(m_handle) != 0)
    {
        if (const int failure = m_files->Truncate(m_handle, 0); failure != 0)
        {
            *error = "cannot empty \"" + Path() + "\": " + StudyFileReason(failure);
            errno = failure;
            return false;
        }
    }
    m_bytes = m_files->Size(m_handle);
    m_proof.Start(std::max<std::int64_t>(m_bytes, 0));
    m_writable = true;
    return m_bytes >= 0;
}

int CStudyJournal::OpenForReading()
{
    m_handle = m_files->OpenForReading(m_writeLock->Folder(), kFileName);
    if (const int failure = errno; m_handle < 0 && failure != ENOENT)
        return failure;
    // Noted as it is before it is read: the first write checks that nobody wrote it since.
    m_writeLock->NoteRead(kFileName, StudyFileMark::OfHandle(m_handle));
    m_proof.Start(m_handle < 0 ? 0 : std::max<std::int64_t>(m_files->Size(m_handle), 0));
    return 0;
}

void CStudyJournal::Close()
{
    if (m_reservedEnd > m_bytes)
        m_files->GiveBack(m_handle, m_bytes, m_reservedEnd - m_bytes);
    m_reservedEnd = 0;
    m_files->Close(m_handle);
    m_handle = -1;
    m_writable = false;
    m_proof.Start(0);
}

void CStudyJournal::FollowManifest(std::uint64_t generation, bool known)
{
    m_generation = generation;
    m_generationKnown = known;
}

HRESULT CStudyJournal::BecomeWritable(std::string* error)
{
    if (m_writable)
        return S_OK;
    if (const int failure = m_files->ReopenForWriting(&m_handle, m_writeLock->Folder(), kFileName);
        failure != 0)
    {
        *error = "cannot write \"" + Path() + "\": " + StudyFileReason(failure);
        return IsDiskFull(failure) ? STG_E_MEDIUMFULL : E_ACCESSDENIED;
    }
    // The writer's recovery: what follows the last whole entry (an entry cut short, or damage) goes to a
    // file of its own before new entries follow the good ones.
    if (m_trimPending)
    {
        if (KeepFileTail(*m_files, m_handle, m_writeLock->Folder(), kFileName, m_bytes, error).empty())
            return IsDiskFull(errno) ? STG_E_MEDIUMFULL : E_ACCESSDENIED;
        if (const int failure = m_files->Truncate(m_handle, m_bytes); failure != 0)
        {
            *error = "cannot cut \"" + Path() + "\": " + StudyFileReason(failure);
            return E_ACCESSDENIED;
        }
        m_reservedEnd = 0;
        m_trimPending = false;
    }
    // A study taken up again: the syncs of the writer before may have failed to its end. What follows what
    // its last entry says was proven (where nothing says, the whole journal) is written again, as the file
    // holds it, before a sync of this writer proves it.
    m_proof.StartUnproven(std::max<std::int64_t>(m_provenAtOpen, 0), m_bytes);
    m_writable = true;
    return S_OK;
}

std::size_t CStudyJournal::EntryBytes(std::string_view text)
{
    return FormatInt(static_cast<long long>(text.size())).size() + 1 + text.size() + 1;
}

bool CStudyJournal::ReserveRoom(std::size_t entryBytes)
{
    const std::int64_t end = m_bytes + static_cast<std::int64_t>(entryBytes);
    if (m_reservedEnd - end >= kRoom / 2)
        return true;
    if (m_files->Reserve(m_handle, m_bytes, kRoom) == 0)
    {
        m_reservedEnd = m_bytes + kRoom;
        return true;
    }
    // Nothing reserved (the file system cannot, or the disk had no room since the journal was opened): the
    // append finds out whether the disk takes the entry.
    if (m_reservedEnd == 0 || end + kUnstoredRoom <= m_reservedEnd)
        return true;
    // Only the room kept for naming is left: the entry goes where the disk has room for it beyond that.
    if (m_files->Reserve(m_handle, m_bytes, static_cast<std::int64_t>(entryBytes) + kUnstoredRoom) != 0)
        return false;
    m_reservedEnd = end + kUnstoredRoom;
    return true;
}

int CStudyJournal::Write(std::string_view text)
{
    const std::string entry =
        FormatInt(static_cast<long long>(text.size())) + "\n" + std::string(text) + "\n";
    if (const int error = m_files->Append(m_handle, entry.data(), entry.size()); error != 0)
    {
        // A part of an entry is never left for the next one to follow.
        m_files->Truncate(m_handle, m_bytes);
        // A cut may give back what was reserved beyond it.
        m_reservedEnd = 0;
        return error;
    }
    m_proof.Appended(entry.data(), entry.size());
    m_bytes += static_cast<std::int64_t>(entry.size());
    return 0;
}

int CStudyJournal::Append(std::string_view text)
{
    if (const int error = Write(text); error != 0)
        return error;
    ++m_entriesAppended;
    m_unstoredNamed.clear();
    return 0;
}

int CStudyJournal::Sync()
{
    // The handle lives until the study is closed or destroyed, which stop its sync passes first.
    if (m_handle < 0)
        return 0;
    std::int64_t upTo = 0;
    int error = m_proof.BeginSync(*m_files, m_handle, &upTo);
    if (error == 0)
        error = m_files->Sync(m_handle);
    return m_proof.EndSync(upTo, error);
}

bool CStudyJournal::KeepUnreplayed(std::vector<std::string>* kept, std::string* error)
{
    while (!m_unreplayed.empty())
    {
        const auto [from, to] = m_unreplayed.front();
        std::string side =
            KeepFileTail(*m_files, m_handle, m_writeLock->Folder(), kFileName, from, error, to);
        if (side.empty())
            return false;
        // Every range goes to the journal's one copy: it is named once.
        if (std::find(kept->begin(), kept->end(), side) == kept->end())
            kept->push_back(std::move(side));
        m_unreplayed.erase(m_unreplayed.begin());
    }
    return true;
}

void CStudyJournal::StartGeneration()
{
    ++m_generation;
    if (m_files->Truncate(m_handle, 0) == 0)
    {
        m_bytes = 0;
        // The manifest holds what the entries held: nothing of them is left to prove.
        m_proof.Cut(0);
    }
    // The disk took the manifest: the space for the entries to come is reserved while there is room.
    m_reservedEnd = 0;
    ReserveRoom();
    m_unstoredNamed.clear();
}
