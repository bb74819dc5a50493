// The making of a study: the folder taken only when it holds no finished study, and a creation that did
// not finish removing what it made.
#include "components/studystore/StudyStoreShared.h"

#include <algorithm>
#include <cerrno>
#include <regex>

bool CQvStudyStore::HoldsNoFinishedStudy(const std::string& emptyManifest, const CreatorLeftovers& leftovers,
                                         std::vector<std::string>* cutShort)
{
    // A study is finished once anything of it was confirmed to its writer: a manifest other than the empty
    // one a creation writes first, a journal entry, a sample or a packet. Until then its folder holds only
    // what a creation makes before that: the lock, an empty journal, the manifest's temporary file, the
    // empty study's manifest, channel files with nothing in them. Such a folder, or an empty one,
    // holds nothing anyone was told is kept, and a new creation takes it. A file of any other name, or of any
    // other content, is someone's, and the folder is not taken. A creator may ask for more
    // (CreatorLeftovers): its own files, and a study that describes its channels and recorded nothing.
    static const std::regex leftover(
        R"((study\.lock|study\.journal|study\.xml|study\.xml\.tmp-.{6}|channel[0-9]+\.(f32|packets)))");
    static const std::regex channelFile(R"(channel[0-9]+\.(f32|packets))");
    const StudyFolder& folder = m_writeLock->Folder();
    std::vector<std::string> names;
    if (!m_files->List(folder, &names))
        return false;
    bool written = false;
    std::vector<std::string> creatorFiles, channelFiles;
    for (const std::string& name : names)
    {
        if (std::find(leftovers.files.begin(), leftovers.files.end(), name) != leftovers.files.end())
        {
            creatorFiles.push_back(name);
            continue;
        }
        if (!std::regex_match(name, leftover))
            return false;
        if (std::regex_match(name, channelFile))
            channelFiles.push_back(name);
        if (name == StudyWriteLock::kFileName || name.starts_with(std::string(kManifestName) + ".tmp-"))
            continue;
        if (name == kManifestName)
        {
            std::string text, error;
            written = written || !m_files->ReadText(folder, name, &text, &error, emptyManifest.size()) ||
                      text != emptyManifest;
            continue;
        }
        const int handle = m_files->OpenForReading(folder, name);
        const bool empty = handle < 0 ? errno == ENOENT : m_files->Size(handle) == 0;
        m_files->Close(handle);
        written = written || !empty;
    }
    if (written && !(leftovers.unrecordedStudy && RecordsNothing(folder.path)))
        return false;
    // What the new study does not make itself: the creator's files, and channels that may hold samples or
    // packets no second or entry counted.
    if (cutShort)
    {
        *cutShort = std::move(creatorFiles);
        if (written)
            cutShort->insert(cutShort->end(), channelFiles.begin(), channelFiles.end());
    }
    return true;
}

bool CQvStudyStore::RecordsNothing(const std::string& folder)
{
    // As any reader reads it: a study that does not read whole is kept, whatever it holds, and so is one
    // without channels (someone saved it for what else it holds).
    auto reader = MakeComObject<CQvStudyStore>(m_files, m_maxManifestBytes);
    const HRESULT opened = reader->Open(folder);
    const bool nothing = ::RecordsNothing(*reader, opened);
    reader->Close();
    return nothing;
}

void CQvStudyStore::RemoveUnfinishedCreation(HRESULT taken)
{
    if (!std::exchange(m_creation.pending, false) || taken == STG_E_LOCKVIOLATION)
        return;
    if (m_creation.opened)
    {
        // Under the lock only, and only while nothing of the study was confirmed. A creation that could not
        // take the lock made nothing in the folder but the lock file.
        std::string error;
        std::vector<std::string> names;
        if (SUCCEEDED(taken) &&
            (FAILED(m_writeLock->Take(&error)) || !HoldsNoFinishedStudy(m_creation.emptyManifest, {}) ||
             !m_files->List(m_writeLock->Folder(), &names)))
            return;
        // The lock goes last, and the folders while it is still held: no other creation is inside them.
        for (const std::string& name : names)
            if (name != StudyWriteLock::kFileName && m_creation.Made(name))
                m_files->Remove(m_writeLock->Folder(), name);
        if (m_creation.Made(StudyWriteLock::kFileName))
            m_files->Remove(m_writeLock->Folder(), StudyWriteLock::kFileName);
    }
    // The innermost first: a folder that stays (something else is in it now) keeps the folders around it.
    for (const Creation::MadeFolder& made : m_creation.madeFolders)
        if (m_files->RemoveFolder(made.path, made.mark) != 0)
            break;
}

int CQvStudyStore::MakeFolders(const std::vector<std::string>& named)
{
    for (auto level = named.rbegin(); level != named.rend(); ++level)
    {
        const int failure = m_files->MakeFolder(*level);
        // A parent that another creator made meanwhile is not this creation's.
        if (failure == EEXIST && *level != named.front())
            continue;
        if (failure != 0)
            return failure;
        m_creation.madeFolders.insert(m_creation.madeFolders.begin(),
                                      {*level, StudyFileMark::OfPath(*level)});
    }
    return 0;
}

HRESULT CQvStudyStore::FailCreation(HRESULT hr, const std::string& error, HRESULT taken)
{
    {
        Lock saving(m_saveLock);
        m_journal.Close();
        m_channels->Clear();
        RemoveUnfinishedCreation(taken);
        m_writeLock->GiveUp();
    }
    {
        Lock lock(m_lock);
        m_attached = false;
    }
    return Fail(hr, error);
}

HRESULT CQvStudyStore::Create(const BSTR& folder)
{
    return Create(folder, {});
}

HRESULT CQvStudyStore::Create(const BSTR& folder, const CreatorLeftovers& leftovers)
{
    if (folder.empty())
        return Fail(E_INVALIDARG, "No study folder was given.");
    {
        Lock lock(m_lock);
        if (m_attached || m_closed)
            return E_UNEXPECTED;
    }
    std::string error;
    // The manifest this study writes first, while it holds nothing.
    JournalMarks none;
    const std::string emptyManifest = StateText(none, false);
    // From here on every failure goes through FailCreation, which removes what the creation made.
    {
        Lock saving(m_saveLock);
        m_creation = {};
        m_creation.pending = true;
        m_creation.emptyManifest = emptyManifest;
    }
    // The study's folder and those made with it, each of which is named for good in its parent only once
    // that parent went to the disk. A folder that was there may be a killed creation's, whose parent never
    // did.
    bool exists = m_files->Exists(folder);
    std::vector<std::string> named{folder};
    for (std::string at = ParentFolder(folder); !at.empty() && at != "/" && !m_files->Exists(at);
         at = ParentFolder(at))
        named.push_back(at);
    if (!exists)
    {
        // A folder that another creator made meanwhile is not this creation's, and is judged as one that was
        // there.
        const int failure = MakeFolders(named);
        exists = failure == EEXIST;
        if (failure != 0 && !exists)
            return FailCreation(IsDiskFull(failure) ? STG_E_MEDIUMFULL : E_FAIL,
                                "The study folder \"" + folder +
                                    "\" cannot be made: " + StudyFileReason(failure));
    }
    // A folder that holds no finished study is made again; only a folder of our own, so that nobody else
    // chooses where the patient's data goes.
    if (exists && !IsOwnFolder(folder, m_files->User(), &error))
        return FailCreation(E_ACCESSDENIED, "The study cannot be made: " + error + ".");
    if (exists && (!m_writeLock->SetFolder(*m_files, folder, &error) ||
                   !HoldsNoFinishedStudy(emptyManifest, leftovers)))
        return FailCreation(STG_E_FILEALREADYEXISTS, "The study folder \"" + folder + "\" exists already.");
    HRESULT taken = E_FAIL;
    bool finished = false;
    {
        Lock saving(m_saveLock);
        {
            Lock lock(m_lock);
            m_folder = folder;
        }
        // Opened once: every file of the study is made in this folder, wherever it is moved.
        m_creation.opened = m_writeLock->SetFolder(*m_files, folder, &error);
        if (m_creation.opened)
        {
            m_files->List(m_writeLock->Folder(), &m_creation.before);
            // A creation cut short whose program still runs is that program's.
            taken = m_writeLock->Take(&error);
            // Looked at again under the lock: another creator may have made, written and closed a study
            // here since the folder was looked at first.
            std::vector<std::string> cutShort;
            finished = SUCCEEDED(taken) && !HoldsNoFinishedStudy(emptyManifest, leftovers, &cutShort);
            // What the study that recorded nothing left goes with it: the study made now starts empty.
            if (SUCCEEDED(taken) && !finished)
                for (const std::string& name : cutShort)
                    m_files->Remove(m_writeLock->Folder(), name);
        }
    }
    // Nothing is in the folders just made when it cannot be opened: no study file is made without its handle.
    if (!m_creation.opened)
        return FailCreation(E_FAIL, "The study cannot be made: " + error + ".");
    if (FAILED(taken))
        return FailCreation(taken == STG_E_LOCKVIOLATION || taken == STG_E_MEDIUMFULL ? taken : E_FAIL,
                            "The study cannot be made: " + error + ".", taken);
    if (finished)
        return FailCreation(STG_E_FILEALREADYEXISTS, "The study folder \"" + folder + "\" exists already.");
    for (const std::string& entry : named)
        if (const int failure = m_files->SyncFolderEntry(entry); failure != 0)
            return FailCreation(E_FAIL,
                                "The study folder \"" + entry +
                                    "\" could not be handed to the disk: " + StudyFileReason(failure) + ".");
    bool journal = false;
    {
        Lock saving(m_saveLock);
        journal = m_journal.Create(&error);
    }
    if (!journal)
        return FailCreation(IsDiskFull(errno) ? STG_E_MEDIUMFULL : E_FAIL,
                            "The study's journal cannot be made: " + error);
    {
        Lock lock(m_lock);
        m_attached = true;
    }
    m_channels->SetFolder(folder);
    if (const HRESULT hr = Save(); FAILED(hr))
    {
        {
            Lock lock(m_lock);
            error = m_lastError;
        }
        return FailCreation(hr, error);
    }
    return S_OK;
}
