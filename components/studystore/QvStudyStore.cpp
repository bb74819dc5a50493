#include "components/studystore/QvStudyStore.h"

#include "components/interfaces/Montage.h"
#include "platform/NumberText.h"
#include "platform/TextUtil.h"
#include "platform/XmlDomStrict.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <new>
#include <regex>

namespace
{
using Lock = std::lock_guard<std::mutex>;

constexpr char kManifestRoot[] = "STUDY";
constexpr char kManifestVersion[] = "1";
constexpr char kJournalRoot[] = "COMMIT";

// The result of a write of the journal or the manifest, by the system's error: only want of room is a full
// disk; a file or folder that may not be written (a refused link, a folder in the file's place, read-only
// media) is denied access.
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

// Appends `child` named `name` to `parent`; the caller removes it again when it stayed empty.
XmlNode AppendList(XmlDocument& document, XmlNode& parent, const char* name)
{
    return parent.AppendChild(document.CreateElement(name));
}

void DropIfEmpty(XmlNode& parent, const XmlNode& child)
{
    if (!child.FirstChild())
        parent.RemoveChild(child);
}

// The journal is read an entry at a time: an entry's length line is read first, then the entry, so that
// memory follows the largest entry, not the journal. No entry comes near this bound; a length beyond it is
// damage.
constexpr std::int64_t kMaxJournalEntry = 64 << 20;
constexpr std::size_t kMaxLengthLine = 24;
// Looking for the next entry after damage, the journal is read in pieces of this size.
constexpr std::size_t kJournalPiece = 1 << 20;

// An entry's XML holds no "<" after a line feed (text escapes it), so digits, a line feed and "<COMMIT" start
// an entry, wherever the damage before it ended; and a whole entry ends in "</COMMIT>" and a line feed.
constexpr std::string_view kEntryMark = "\n<COMMIT";
constexpr std::string_view kEntryEnd = "</COMMIT>\n";

// A text is read into a tree of a node per element, text, comment or instruction and of an attribute per
// attribute, some tens of bytes each: a damaged text of the largest size a manifest may have (a long run of
// "<a/>") would make a tree of gigabytes before anything in it could be refused. What starts a node ("<",
// and a text after ">") and an attribute ("=") is counted first, which bounds the tree from above, and a
// text beyond the bounds is refused unbuilt. Written again, what a text holds takes no more parts or
// attributes than it did.
//
// The tree of a stored text counted from above, and the text's bytes.
StoredTreeSize CountStoredTree(std::string_view text)
{
    StoredTreeSize size;
    size.bytes = text.size();
    const char* const end = text.data() + text.size();
    for (const char* at = text.data(); at != end; ++at)
    {
        size.nodes += static_cast<std::size_t>(*at == '<' || (*at == '>' && at + 1 != end && at[1] != '<'));
        size.attributes += static_cast<std::size_t>(*at == '=');
    }
    return size;
}

std::string TreeBounds()
{
    return FormatInt(static_cast<long long>(CQvStudyStore::kMaxStoredParts)) + " parts or " +
           FormatInt(static_cast<long long>(CQvStudyStore::kMaxStoredAttributes)) + " attributes";
}

// Empty when the tree of `text` keeps within the bounds, else the reason.
std::string StoredTreeTooLarge(std::string_view text)
{
    if (CountStoredTree(text).FitsTree())
        return {};
    return "it would take more than " + TreeBounds() + ", more than a study has";
}

// Loads a text of the manifest or the journal; false with the reason. Should it hold characters XML does
// not allow (written by a version that let them through), they are read as the storable rule has them, and
// nothing else changes. The rule makes three bytes of one: a text that would grow beyond `maxBytes` (what
// such a file may hold) is damage, refused with the reason the text itself gave before anything is
// expanded.
bool LoadStoredXml(XmlDocument& document, std::string_view text, std::size_t maxBytes, std::string* error)
{
    if (std::string tooLarge = StoredTreeTooLarge(text); !tooLarge.empty())
    {
        *error = std::move(tooLarge);
        return false;
    }
    if (document.LoadXml(text) || (RepairedXmlSize(text) <= maxBytes &&
                                   [&]
                                   {
                                       const std::string repaired = RepairXmlCharacters(text);
                                       return repaired != text && document.LoadXml(repaired);
                                   }()))
        return true;
    *error = "it is not well-formed XML (" + document.ParseError() + ")";
    return false;
}

// The bytes of `element` once the study writes what it holds, which may be more than its text took: the
// characters that were repaired as it was read take three bytes each, and the writer escapes what a text
// may hold as it is (a ">", a quote in an attribute, every "&", "<" and ">" of a CDATA section, whose text
// is written as a text). Comments and instructions, which are not kept, count as they are written.
std::size_t WrittenBytes(const XmlNode& element)
{
    struct Counter final : pugi::xml_writer, pugi::xml_tree_walker
    {
        std::size_t bytes = 0;
        void write(const void*, std::size_t size) override { bytes += size; }
        bool for_each(pugi::xml_node& node) override
        {
            const std::string_view value = node.value();
            // Written as a reference ("&#13;") by the writer, not by the tree's print.
            if (node.type() == pugi::node_pcdata)
                bytes += 4 * static_cast<std::size_t>(std::count(value.begin(), value.end(), '\r'));
            if (node.type() == pugi::node_cdata)
            {
                std::size_t escaped = 0;
                for (const char c : value)
                    escaped += c == '&' || c == '\r' ? 5 : c == '<' || c == '>' ? 4 : 1;
                const std::size_t printed = value.size() + std::string_view("<![CDATA[]]>").size();
                bytes += escaped > printed ? escaped - printed : 0;
            }
            return true;
        }
    } counter;
    pugi::xml_node node = element.Raw();
    node.print(counter, "", pugi::format_raw, pugi::encoding_utf8);
    node.traverse(counter);
    return counter.bytes;
}

// What an item of a journal entry that cannot be read takes once it is left empty in a list of `kind`,
// beyond what its text is counted for: at least what the least text of an item placed by "at" takes
// ("<I at="1"/>"). An empty record takes no more; a summary record or a data type may.
StoredTreeSize LeftEmptyGrowth(CQvStudyList::Kind kind)
{
    static const auto growth = [](CQvStudyList::Kind of)
    {
        const StoredTreeSize least = CountStoredTree("<I at=\"1\"/>");
        const StoredTreeSize empty = CountStoredTree(CQvStudyList::EmptyItemXml(of));
        const auto beyond = [](std::size_t size, std::size_t counted)
        { return size > counted ? size - counted : 0; };
        return StoredTreeSize{beyond(empty.nodes, least.nodes), beyond(empty.attributes, least.attributes),
                              beyond(empty.bytes, least.bytes)};
    };
    static const StoredTreeSize records = growth(CQvStudyList::Kind::Records);
    static const StoredTreeSize dataTypes = growth(CQvStudyList::Kind::DataTypes);
    static const StoredTreeSize summaries = growth(CQvStudyList::Kind::Summaries);
    return kind == CQvStudyList::Kind::Records     ? records
           : kind == CQvStudyList::Kind::DataTypes ? dataTypes
                                                   : summaries;
}

// Each channel with the samples it holds as a commit or save begins: all that the commit may describe.
using ChannelCounts = std::vector<std::pair<ComPtr<CQvStoredChannel>, std::int64_t>>;

ChannelCounts CountChannels(const CQvChannelList& list)
{
    ChannelCounts counts;
    for (ComPtr<CQvStoredChannel>& channel : list.Channels())
    {
        const std::int64_t count = channel->SampleCount();
        counts.emplace_back(std::move(channel), count);
    }
    return counts;
}

void MarkDescribed(const ChannelCounts& counts)
{
    for (const auto& [channel, count] : counts)
        channel->MarkDescribed(count);
}

std::vector<std::int64_t> SampleCounts(const ChannelCounts& counts)
{
    std::vector<std::int64_t> samples;
    for (const auto& [channel, count] : counts)
        samples.push_back(count);
    return samples;
}

std::string SampleCountsText(const std::vector<std::int64_t>& samples)
{
    std::string text;
    for (const std::int64_t count : samples)
        text += (text.empty() ? "" : " ") + FormatInt(count);
    return text;
}

// Empty for a text that is not a list of counts.
std::vector<std::int64_t> ReadSampleCounts(const std::string& text)
{
    std::vector<std::int64_t> samples;
    for (std::size_t at = 0; at < text.size();)
    {
        const std::size_t end = std::min(text.find(' ', at), text.size());
        long long count = -1;
        if (!ParseWholeInt(text.substr(at, end - at), &count) || count < 0)
            return {};
        samples.push_back(count);
        at = end + 1;
    }
    return samples;
}
} // namespace

bool StoredTreeSize::FitsTree() const
{
    return nodes <= CQvStudyStore::kMaxStoredParts && attributes <= CQvStudyStore::kMaxStoredAttributes;
}

bool CQvStudyStore::FitsManifest(const StoredTreeSize& size) const
{
    return size.FitsTree() && size.bytes <= m_maxManifestBytes;
}

CQvStudyStore::CQvStudyStore(std::shared_ptr<StudyFiles> files, std::size_t maxManifestBytes)
    : m_files(std::move(files)), m_maxManifestBytes(maxManifestBytes),
      m_writeLock(std::make_shared<StudyWriteLock>(m_files)), m_patient(MakeComObject<CQvPatient>()),
      m_channels(MakeComObject<CQvChannelList>(m_files, m_writeLock)),
      m_scorings(MakeComObject<CQvScoringList>()),
      m_dataTypes(MakeComObject<CQvStudyList>(CQvStudyList::Kind::DataTypes)),
      m_segments(MakeComObject<CQvStudyList>()), m_userEvents(MakeComObject<CQvStudyList>()),
      m_calibrationEvents(MakeComObject<CQvStudyList>()), m_bilevelEntries(MakeComObject<CQvStudyList>()),
      m_montageChanges(MakeComObject<CQvStudyList>()), m_observations(MakeComObject<CQvStudyList>()),
      m_epochDefinitions(MakeComObject<CQvEpochDefinitionList>()),
      m_syncer(std::make_unique<CStudySyncer>([this] { SyncPass(); }))
{
    m_channels->SetErrorSink([this](const std::string& error) { Fail(E_FAIL, error); });
}

CQvStudyStore::~CQvStudyStore()
{
    // The list may outlive the study: it no longer tells it anything.
    m_channels->SetErrorSink({});
    m_syncer.reset();
    m_files->Close(m_journal);
}

void CQvStudyStore::SyncPass()
{
    std::string failure;
    const std::vector<ComPtr<CQvStoredChannel>> channels = m_channels->Channels();
    for (const auto& channel : channels)
        if (const int error = channel->SyncFiles(); error != 0 && failure.empty())
            failure = "the samples of channel " + FormatInt(channel->Number()) +
                      " could not be handed to the disk: " + StudyFileReason(error);
    int journal = -1;
    {
        Lock saving(m_saveLock);
        journal = m_journal;
    }
    // The files of channels made since the last pass are in the folder before an entry that describes them
    // is on the disk.
    if (channels.size() != m_channelsInFolder)
    {
        const int error = m_files->SyncFolder(m_writeLock->Folder());
        if (error == 0)
            m_channelsInFolder = channels.size();
        else if (failure.empty())
            failure = "the study's folder could not be handed to the disk: " + StudyFileReason(error);
    }
    // The journal handle lives until the store is closed or destroyed, which stop this thread first.
    if (const int error = journal >= 0 ? m_files->Sync(journal) : 0; error != 0 && failure.empty())
        failure = "the study's journal could not be handed to the disk: " + StudyFileReason(error);
    Lock lock(m_lock);
    m_syncFailure = failure;
    if (!failure.empty())
    {
        // Said until a pass hands everything over; what was not synced is tried again by the next pass.
        m_writeLock->TakeFailure();
        m_lastError = SyncFailureText();
    }
}

std::string CQvStudyStore::SyncFailureText() const
{
    return "In \"" + m_folder + "\" " + m_syncFailure + "; it is tried again.";
}

HRESULT CQvStudyStore::GetSyncFailure(BSTR* text)
{
    if (!text)
        return E_POINTER;
    Lock lock(m_lock);
    *text = m_syncFailure.empty() ? std::string() : SyncFailureText();
    return S_OK;
}

void CQvStudyStore::HoldCountedSeconds()
{
    const std::vector<ComPtr<CQvStoredChannel>> channels = m_channels->Channels();
    std::int64_t recorded = 0, calibration = 0;
    std::vector<std::int64_t> counted;
    {
        Lock lock(m_lock);
        recorded = m_recordedSeconds;
        calibration = m_calibrationSeconds;
        counted = m_countedSamples;
    }
    const std::int64_t seconds = recorded + calibration;
    // A channel that held exactly the counted seconds when they were last counted is one the seconds count;
    // an input whose samples come as they come is not, unless by chance, and then what it is cut of is kept
    // aside.
    struct Counted
    {
        CQvStoredChannel* channel;
        std::int64_t rate;
        std::int64_t held;
    };
    std::vector<Counted> inStep;
    std::int64_t kept = seconds;
    for (std::size_t i = 0; i < channels.size() && i < counted.size(); ++i)
    {
        CQvStoredChannel& channel = *channels[i].Get();
        std::int32_t rate = 0;
        channel.GetSampleRate(&rate);
        if (channel.IsUnread() || rate <= 0 || counted[i] != seconds * rate)
            continue;
        inStep.push_back({&channel, rate, channel.SampleCount()});
        kept = std::min(kept, inStep.back().held / rate);
    }
    if (kept < seconds)
    {
        const std::int64_t lost = seconds - kept;
        const std::int64_t fromRecorded = std::min(lost, recorded);
        {
            Lock lock(m_lock);
            m_recordedSeconds -= static_cast<std::int32_t>(fromRecorded);
            m_calibrationSeconds -= static_cast<std::int32_t>(lost - fromRecorded);
        }
        // Written by the next commit or save.
        Touch();
        m_damage.push_back(
            "The study counted " + FormatInt(seconds) +
            " s, but not every channel holds them (the computer stopped before they were on the "
            "disk): it is taken back to the " +
            FormatInt(kept) + " s that every channel holds");
    }
    for (const Counted& step : inStep)
    {
        const std::int64_t keep = kept * step.rate;
        if (step.held <= keep)
            continue;
        step.channel->HoldOnly(keep);
        // Samples of a hand-over the study never counted are no part of it, as an entry cut short at the end
        // of the journal is not: only what is cut beside seconds taken back is said.
        if (kept == seconds)
            continue;
        const std::string path =
            StudyFilePath(m_folder, CQvStoredChannel::SampleFileName(step.channel->Number()));
        m_damage.push_back(
            "\"" + path + "\" holds " + FormatInt(step.held - keep) + " samples after the " +
            FormatInt(kept) + " s of the study, which are not read; the study's writer keeps them in \"" +
            path + ".cut-" + FormatInt(keep * std::int64_t{sizeof(float)}) + "\" before it writes again");
    }
}

std::vector<CQvStudyStore::NamedList> CQvStudyStore::RecordLists()
{
    return {{"DATATYPES", m_dataTypes},           {"SEGMENTS", m_segments},
            {"USEREVENTS", m_userEvents},         {"CALIBRATIONEVENTS", m_calibrationEvents},
            {"BILEVELENTRIES", m_bilevelEntries}, {"MONTAGECHANGES", m_montageChanges},
            {"OBSERVATIONS", m_observations}};
}

HRESULT CQvStudyStore::AddSeconds(std::int32_t& total, std::int32_t seconds)
{
    if (seconds < 0)
        return E_INVALIDARG;
    if (IsClosed())
        return E_UNEXPECTED;
    {
        Lock lock(m_lock);
        total += seconds;
    }
    Touch();
    return S_OK;
}

std::string CQvStudyStore::ManifestPath() const
{
    return StudyFilePath(m_folder, kManifestName);
}

HRESULT CQvStudyStore::Fail(HRESULT hr, const std::string& error)
{
    Lock lock(m_lock);
    m_writeLock->TakeFailure();
    m_lastError = error;
    return hr;
}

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
    bool nothing = reader->Open(folder) == S_OK;
    std::int32_t recorded = 0, calibration = 0, channels = 0;
    nothing = nothing && SUCCEEDED(reader->GetRecordedSeconds(&recorded)) &&
              SUCCEEDED(reader->GetCalibrationSeconds(&calibration)) &&
              SUCCEEDED(reader->m_channels->Count(&channels)) && recorded == 0 && calibration == 0 &&
              channels > 0;
    for (const ComPtr<CQvStudyList>& entries :
         {reader->m_userEvents, reader->m_calibrationEvents, reader->m_bilevelEntries,
          reader->m_montageChanges, reader->m_observations})
    {
        std::int32_t count = 0;
        nothing = nothing && SUCCEEDED(entries->Count(&count)) && count == 0;
    }
    reader->Close();
    return nothing;
}

void CQvStudyStore::RemoveUnfinishedCreation()
{
    if (!std::exchange(m_creation.pending, false))
        return;
    // Under the lock only, and only while nothing of the study was confirmed.
    std::string error;
    std::vector<std::string> names;
    if (FAILED(m_writeLock->Take(&error)) || !HoldsNoFinishedStudy(m_creation.emptyManifest, {}) ||
        !m_files->List(m_writeLock->Folder(), &names))
        return;
    // The lock goes last, and the folder while it is still locked: no other creation is inside it.
    for (const std::string& name : names)
        if (name != StudyWriteLock::kFileName && m_creation.Made(name))
            m_files->Remove(m_writeLock->Folder(), name);
    if (m_creation.Made(StudyWriteLock::kFileName))
        m_files->Remove(m_writeLock->Folder(), StudyWriteLock::kFileName);
    if (m_creation.madeFolder)
        m_files->RemoveFolder(m_writeLock->Folder());
}

HRESULT CQvStudyStore::FailCreation(HRESULT hr, const std::string& error)
{
    {
        Lock saving(m_saveLock);
        m_files->Close(m_journal);
        m_journal = -1;
        m_journalWritable = false;
        m_channels->Clear();
        RemoveUnfinishedCreation();
        m_writeLock->GiveUp();
    }
    {
        Lock lock(m_lock);
        m_attached = false;
    }
    return Fail(hr, error);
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
    // A folder that holds no finished study is made again; only a folder of our own, so that nobody else
    // chooses where the patient's data goes.
    const bool exists = m_files->Exists(folder);
    if (exists && !IsOwnFolder(folder, m_files->User(), &error))
        return Fail(E_ACCESSDENIED, "The study cannot be made: " + error + ".");
    if (exists && (!m_writeLock->SetFolder(*m_files, folder, &error) ||
                   !HoldsNoFinishedStudy(emptyManifest, leftovers)))
        return Fail(STG_E_FILEALREADYEXISTS, "The study folder \"" + folder + "\" exists already.");
    if (!m_files->MakeFolder(folder, &error))
        return Fail(IsDiskFull(errno) ? STG_E_MEDIUMFULL : E_FAIL,
                    "The study folder \"" + folder + "\" cannot be made: " + error);
    {
        Lock saving(m_saveLock);
        {
            Lock lock(m_lock);
            m_folder = folder;
        }
        // Opened once: every file of the study is made in this folder, wherever it is moved.
        if (!m_writeLock->SetFolder(*m_files, folder, &error))
            return Fail(E_FAIL, "The study cannot be made: " + error + ".");
        m_creation = {true, !exists, {}, emptyManifest};
        m_files->List(m_writeLock->Folder(), &m_creation.before);
        // A creation cut short whose program still runs is that program's.
        if (const HRESULT hr = m_writeLock->Take(&error); FAILED(hr))
        {
            // Only the lock file and the folder can be this creation's then, and go when it made them.
            m_creation.pending = false;
            if (hr != STG_E_LOCKVIOLATION && m_creation.Made(StudyWriteLock::kFileName))
                m_files->Remove(m_writeLock->Folder(), StudyWriteLock::kFileName);
            if (hr != STG_E_LOCKVIOLATION && m_creation.madeFolder)
                m_files->RemoveFolder(m_writeLock->Folder());
            return Fail(hr == STG_E_LOCKVIOLATION || hr == STG_E_MEDIUMFULL ? hr : E_FAIL,
                        "The study cannot be made: " + error + ".");
        }
        // Looked at again under the lock: another creator may have made, written and closed a study here
        // since the folder was looked at first.
        std::vector<std::string> cutShort;
        if (!HoldsNoFinishedStudy(emptyManifest, leftovers, &cutShort))
        {
            m_creation.pending = false;
            m_writeLock->GiveUp();
            return Fail(STG_E_FILEALREADYEXISTS, "The study folder \"" + folder + "\" exists already.");
        }
        // What the study that recorded nothing left goes with it: the study made now starts empty.
        for (const std::string& name : cutShort)
            m_files->Remove(m_writeLock->Folder(), name);
    }
    bool journal = false;
    {
        Lock saving(m_saveLock);
        journal = OpenJournal(true, &error);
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

HRESULT CQvStudyStore::Open(const BSTR& folder)
{
    if (folder.empty())
        return Fail(E_INVALIDARG, "No study folder was given.");
    {
        Lock lock(m_lock);
        if (m_attached || m_closed)
            return E_UNEXPECTED;
        m_folder = folder;
    }
    // Opening reads: no file is made or changed (also for read-only files and media) until something is
    // written, and a reader never lets a failure to get memory out. The folder is opened once, and every
    // file is read, and later written, through it.
    try
    {
        const std::string path = ManifestPath();
        std::string text, error;
        if (!m_writeLock->SetFolder(*m_files, folder, &error))
            return Fail(STG_E_INVALIDHEADER, "The study in \"" + folder + "\" cannot be opened: " + error);
        const StudyFolder& files = m_writeLock->Folder();
        // Each file is noted as it is before it is read: the first write checks that nobody wrote it since.
        m_writeLock->NoteRead(kManifestName, StudyFileMark::OfName(files, kManifestName));
        if (!m_files->ReadText(files, kManifestName, &text, &error, m_maxManifestBytes))
            return Fail(STG_E_INVALIDHEADER, "The study in \"" + folder + "\" cannot be opened: " + error);
        m_channels->SetFolder(folder);
        std::vector<std::string> damage;
        if (!ReadManifest(text, &error, &damage))
            return Fail(STG_E_INVALIDHEADER,
                        "The study manifest \"" + path + "\" is damaged: " + error + ".");
        for (const std::string& note : damage)
            m_damage.push_back("\"" + path + "\": " + note);
        m_manifestDamaged = !damage.empty();
        {
            Lock saving(m_saveLock);
            const std::string journal = StudyFilePath(m_folder, kJournalName);
            m_journal = m_files->OpenForReading(files, kJournalName);
            if (m_journal < 0 && errno != ENOENT)
                return Fail(STG_E_INVALIDHEADER, "The study in \"" + folder +
                                                     "\" cannot be opened: cannot read \"" + journal +
                                                     "\": " + StudyFileReason(errno));
            m_writeLock->NoteRead(kJournalName, StudyFileMark::OfHandle(m_journal));
            ReplayJournal(text);
            // What the manifest and the journal hold counts as written.
            m_marks = {};
            m_held = CountStoredTree(StateText(m_marks, false, SampleCounts(CountChannels(*m_channels))));
            // The journal's entries are counted as the study writes them, but what a damaged manifest holds
            // may take more written again (a text escaped, an item left empty).
            if (!FitsManifest(m_held))
                m_damage.push_back(
                    "\"" + path + "\": as read, the study would be saved as " +
                    FormatInt(static_cast<long long>(m_held.bytes)) + " bytes of " +
                    FormatInt(static_cast<long long>(m_held.nodes)) + " parts and " +
                    FormatInt(static_cast<long long>(m_held.attributes)) +
                    " attributes, more than its manifest may hold; it cannot be saved as it is");
        }
        for (const auto& channel : m_channels->Channels())
            if (std::string note = channel->Damage(); !note.empty())
                m_damage.push_back(std::move(note));
        NoteUndescribedChannels();
        HoldCountedSeconds();
        m_channelsInFolder = m_channels->Channels().size();
    }
    catch (const std::bad_alloc&)
    {
        m_channels->Clear();
        return Fail(E_OUTOFMEMORY,
                    "The study in \"" + folder + "\" is too large to open in the memory left.");
    }
    Lock lock(m_lock);
    m_attached = true;
    m_writeLock->TakeFailure();
    m_lastError.clear();
    if (m_damage.empty())
        return S_OK;
    // Opened all the same: what could be read is there, and the reason says what was not.
    for (const std::string& note : m_damage)
        m_lastError += (m_lastError.empty() ? "" : "\n") + note;
    m_damage.clear();
    return S_FALSE;
}

void CQvStudyStore::NoteUndescribedChannels()
{
    static const std::regex channelFile(R"(channel0*([1-9][0-9]{0,8})\.(f32|packets))");
    const std::size_t described = m_channels->Channels().size();
    std::vector<std::string> names;
    if (!m_files->List(m_writeLock->Folder(), &names))
        return;
    std::sort(names.begin(), names.end());
    for (const std::string& name : names)
    {
        std::smatch match;
        if (!std::regex_match(name, match, channelFile) || std::stoull(match[1].str()) <= described)
            continue;
        const std::string path = StudyFilePath(m_folder, name);
        const StudyFileMark mark = StudyFileMark::OfName(m_writeLock->Folder(), name);
        if (!mark.exists || mark.size == 0)
            continue;
        m_damage.push_back("\"" + path + "\" holds " + FormatInt(mark.size) +
                           " bytes of a channel the study does not describe (made after its last commit or "
                           "save); they are kept, also when a channel of that number is made again");
    }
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
        m_journalTrimPending = false;
    }
    m_journalWritable = true;
    return S_OK;
}

HRESULT CQvStudyStore::Close()
{
    {
        Lock saving(m_saveLock);
        Lock lock(m_lock);
        m_closed = true;
        if (!m_attached)
            return S_FALSE;
        m_attached = false;
    }
    // Nothing asks for a sync any more (Commit and Save refuse now): the syncing thread ends after the pass
    // it owes, outside the save lock that its pass takes, and the journal's handle may go with the lock. A
    // closed study holds none of its files open for writing.
    m_syncer.reset();
    // What a pass could not hand to the disk gets one more try; a close that cannot make the study's files
    // durable says so rather than success.
    bool unsynced = false;
    {
        Lock lock(m_lock);
        unsynced = !m_syncFailure.empty();
    }
    if (unsynced)
        SyncPass();
    Lock saving(m_saveLock);
    m_channels->Clear();
    m_files->Close(m_journal);
    m_journal = -1;
    RemoveUnfinishedCreation();
    m_writeLock->Release();
    Lock lock(m_lock);
    if (m_syncFailure.empty())
        return S_OK;
    m_lastError = "The study in \"" + m_folder + "\" was closed, but " + m_syncFailure +
                  "; what it holds may not survive a power cut.";
    return E_FAIL;
}

std::int64_t CQvStudyStore::FindJournalEntry(std::int64_t after, std::int64_t size)
{
    std::string piece;
    for (std::int64_t at = after; at < size; at += kJournalPiece)
    {
        const auto length = static_cast<std::size_t>(std::min<std::int64_t>(size - at, kJournalPiece + 32));
        piece.resize(length);
        if (m_files->Read(m_journal, at, piece.data(), length) != 0)
            return -1;
        if (const std::int64_t start = FindEntryIn(piece, at, after + 1, size); start >= 0)
            return start;
    }
    return -1;
}

std::int64_t CQvStudyStore::FindEntryIn(std::string_view piece, std::int64_t pieceAt, std::int64_t from,
                                        std::int64_t size, std::size_t markLimit)
{
    for (std::size_t mark = piece.find(kEntryMark); mark != std::string_view::npos && mark < markLimit;
         mark = piece.find(kEntryMark, mark + 1))
    {
        std::size_t run = mark;
        while (run > 0 && mark - run < kMaxLengthLine && piece[run - 1] >= '0' && piece[run - 1] <= '9')
            --run;
        // A damaged byte before an entry can read as a digit of its length (a "7" for the line feed before
        // "219"): the length is the longest run of the digits whose entry ends as a whole entry does.
        for (std::size_t start = run; start < mark; ++start)
        {
            long long length = -1;
            if (pieceAt + static_cast<std::int64_t>(start) >= from &&
                (piece[start] != '0' || start + 1 == mark) &&
                ParseWholeInt(std::string(piece.substr(start, mark - start)), &length) &&
                EndsAsEntry(pieceAt + static_cast<std::int64_t>(mark), length, size))
                return pieceAt + static_cast<std::int64_t>(start);
        }
        // None does (an entry cut short, or a damaged one): it starts with all of its digits.
        if (run < mark && pieceAt + static_cast<std::int64_t>(run) >= from)
            return pieceAt + static_cast<std::int64_t>(run);
    }
    return -1;
}

bool CQvStudyStore::EndsAsEntry(std::int64_t mark, long long length, std::int64_t size)
{
    const auto tailSize = static_cast<std::int64_t>(kEntryEnd.size());
    const std::int64_t tailAt = mark + 1 + length + 1 - tailSize;
    if (length > kMaxJournalEntry || tailAt <= mark || tailAt + tailSize > size)
        return false;
    std::string tail(kEntryEnd.size(), '\0');
    return m_files->Read(m_journal, tailAt, tail.data(), tail.size()) == 0 && tail == kEntryEnd;
}

void CQvStudyStore::NoteUnreplayed(std::int64_t from, std::int64_t to)
{
    if (!m_journalUnreplayed.empty() && m_journalUnreplayed.back().second == from)
        m_journalUnreplayed.back().second = to;
    else
        m_journalUnreplayed.emplace_back(from, to);
}

void CQvStudyStore::ReplayJournal(std::string_view manifest)
{
    m_journalBytes = 0;
    m_journalTrimPending = false;
    m_journalUnreplayed.clear();
    const std::int64_t size = m_journal < 0 ? 0 : m_files->Size(m_journal);
    if (!m_generationKnown)
    {
        // Kept whole, and put aside whole by the writer.
        m_journalTrimPending = size > 0;
        return;
    }
    const std::string path = StudyFilePath(m_folder, kJournalName);
    // Each entry is bounded, the journal is not: what the study holds with the entries replayed so far is
    // counted from above by adding each entry's text to the manifest's, and counted exactly (the manifest
    // a save would write) only when that bound would pass what a manifest may hold. An entry that could
    // take the study beyond it is not replayed, so that the tree never grows past what a save writes.
    StoredTreeSize held = CountStoredTree(manifest);
    const auto fits = [&](const StoredTreeSize& tree) { return FitsManifest(tree); };
    const auto measure = [&]
    {
        JournalMarks marks;
        return CountStoredTree(StateText(marks, false, SampleCounts(CountChannels(*m_channels))));
    };
    std::int64_t at = 0;
    std::int64_t good = 0;
    std::string head, text;
    while (at < size)
    {
        // The length line, then the entry and its line feed.
        head.resize(static_cast<std::size_t>(std::min<std::int64_t>(size - at, kMaxLengthLine)));
        long long length = -1;
        std::size_t line = std::string::npos;
        if (m_files->Read(m_journal, at, head.data(), head.size()) == 0)
            line = head.find('\n');
        const bool framed = line != std::string::npos && ParseWholeInt(head.substr(0, line), &length) &&
                            length >= 0 && length <= kMaxJournalEntry;
        const std::int64_t next = framed ? at + static_cast<std::int64_t>(line) + 1 + length + 1 : -1;
        if (framed && next <= size)
        {
            // The entry and its line feed, and the rest of an entry's mark should that line feed be one.
            const std::int64_t body = at + static_cast<std::int64_t>(line) + 1;
            const auto framedBytes = static_cast<std::size_t>(length) + 1;
            text.resize(static_cast<std::size_t>(std::min<std::int64_t>(
                size - body, static_cast<std::int64_t>(framedBytes + kEntryMark.size() - 1))));
            if (m_files->Read(m_journal, body, text.data(), text.size()) == 0 &&
                text[framedBytes - 1] == '\n')
            {
                // A damaged length can take in the entries that follow, or end on the line feed of the next
                // one's length: they are found by their start and replayed, and only the bytes before them
                // are skipped.
                if (const std::int64_t found = FindEntryIn(text, body, body, size, framedBytes); found >= 0)
                {
                    m_damage.push_back("\"" + path + "\": the " + FormatInt(found - at) +
                                       " bytes at offset " + FormatInt(at) +
                                       " are not an entry and are skipped");
                    NoteUnreplayed(at, found);
                    at = found;
                    continue;
                }
                text.resize(framedBytes - 1);
                XmlDocument entry;
                std::string error;
                StoredTreeSize adds;
                const bool read = ReadEntry(text, entry, &adds, &error);
                if (!fits(held + adds))
                    held = measure();
                if (!fits(held + adds))
                {
                    m_damage.push_back("\"" + path + "\": the " + FormatInt(size - at) +
                                       " bytes from offset " + FormatInt(at) +
                                       " on are not replayed: with the entry there the study " +
                                       "could take more than " + TreeBounds() + " or " +
                                       FormatInt(static_cast<long long>(m_maxManifestBytes)) +
                                       " bytes, more than its manifest may hold; the first save or commit " +
                                       "keeps them in \"" + path + ".cut-" + FormatInt(good) + "\"");
                    break;
                }
                held = held + adds;
                if (!read || !ReplayEntry(entry, &error))
                {
                    m_damage.push_back("\"" + path + "\": the entry at offset " + FormatInt(at) +
                                       " is not replayed: " + error);
                    NoteUnreplayed(at, next);
                }
                at = next;
                good = at;
                continue;
            }
        }
        // Not an entry: the next one, if any, is found by its start.
        const std::int64_t found = FindJournalEntry(at, size);
        const bool cutShort = framed && next > size;
        if (found < 0)
        {
            // An entry cut short at the end is one that a kill interrupted (or its writer is still writing):
            // it was never committed. Anything else is damage, and said so.
            if (!cutShort)
                m_damage.push_back("\"" + path + "\" cannot be read from offset " + FormatInt(at) + " on (" +
                                   FormatInt(size - at) + " bytes are kept, not read)");
            break;
        }
        m_damage.push_back("\"" + path + "\": the " + FormatInt(found - at) + " bytes at offset " +
                           FormatInt(at) + " are not an entry and are skipped");
        NoteUnreplayed(at, found);
        at = found;
    }
    // New entries follow the last whole one. What lies after it is put aside only by a writer, before the
    // next entry is written, never here: a study is also opened for reading while its writer may still be
    // appending.
    m_journalTrimPending = good != size;
    m_journalBytes = good;
    // Past the last whole entry the writer keeps the whole tail.
    std::erase_if(m_journalUnreplayed, [&](const auto& range) { return range.first >= good; });
    if (!m_journalUnreplayed.empty())
        m_journalUnreplayed.back().second = std::min(m_journalUnreplayed.back().second, good);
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

bool CQvStudyStore::ReadEntry(std::string_view text, XmlDocument& entry, StoredTreeSize* stored,
                              std::string* error)
{
    *stored = CountStoredTree(text);
    entry.SetPreserveWhiteSpace(true);
    if (!LoadStoredXml(entry, text, static_cast<std::size_t>(kMaxJournalEntry), error))
        return false;
    const XmlNode root = entry.DocumentElement();
    long long generation = -1;
    if (!root || root.Name() != kJournalRoot || !ReadIntAttribute(root, "generation", &generation, error))
    {
        if (root && root.Name() != kJournalRoot)
            *error = "it is not a journal entry";
        return false;
    }
    stored->bytes = WrittenBytes(root);
    for (const XmlNode& part : root.ChildElements())
    {
        const std::string name = part.Name();
        const CQvStudyList::Kind kind = name == "SUMMARYRECORDS" ? CQvStudyList::Kind::Summaries
                                        : name == "DATATYPES"    ? CQvStudyList::Kind::DataTypes
                                                                 : CQvStudyList::Kind::Records;
        const StoredTreeSize growth = LeftEmptyGrowth(kind);
        if ((growth.nodes || growth.attributes || growth.bytes) &&
            (kind != CQvStudyList::Kind::Records || name == "SCOREDEVENTS" || ListNamed(name)))
            *stored = *stored + growth * MakeComObject<CQvStudyList>(kind)->CountUnreadable(part);
    }
    return true;
}

bool CQvStudyStore::ReplayEntry(const XmlDocument& entry, std::string* error)
{
    const XmlNode root = entry.DocumentElement();
    long long generation = -1;
    ReadIntAttribute(root, "generation", &generation, error);
    return static_cast<std::uint64_t>(generation) != m_generation || ApplyEntry(root, error);
}

CQvStudyList* CQvStudyStore::ListNamed(const std::string& name)
{
    for (const NamedList& list : RecordLists())
        if (name == list.element)
            return list.list.Get();
    return nullptr;
}

bool CQvStudyStore::ApplyEntry(const XmlNode& entry, std::string* error)
{
    std::vector<std::string> skipped;
    const std::vector<ComPtr<CQvScoring>> scorings = m_scorings->Scorings();
    const auto scoringAt = [&](const XmlNode& element, const char* attribute) -> CQvScoring*
    {
        long long at = 0;
        if (!ReadIntAttribute(element, attribute, &at, error))
            return nullptr;
        if (at < 1 || at > static_cast<long long>(scorings.size()))
        {
            *error = "there is no scoring " + FormatInt(at);
            return nullptr;
        }
        return scorings[static_cast<std::size_t>(at) - 1].Get();
    };
    for (const XmlNode& part : entry.ChildElements())
    {
        const std::string name = part.Name();
        bool ok = true;
        if (name == "HEAD")
        {
            const XmlNode properties = part.ChildElement("PROPERTIES");
            const XmlNode values = part.ChildElement("VALUES");
            const XmlNode sections = part.ChildElement("SECTIONVALUES");
            if (!properties || !values || !sections)
                NoteSkipped(&skipped, "<HEAD> lacks the study's properties, values or section values");
            ReadHead(properties, values, sections, error, &skipped);
        }
        else if (name == "MONTAGE")
        {
            Lock lock(m_lock);
            m_montageText = part.Text();
        }
        else if (name == "PATIENT")
            ok = m_patient->Read(part, error, &skipped);
        else if (name == "CHANNELS")
            ok = m_channels->Read(part, error, &skipped);
        else if (name == "EPOCHDEFINITIONS")
            ok = m_epochDefinitions->Read(part, error, &skipped);
        else if (name == "SCORING")
        {
            CQvScoring* scoring = scoringAt(part, "at");
            ok = scoring && scoring->ReadHead(part, error, &skipped);
        }
        else if (name == "SCOREDEVENTS")
        {
            CQvScoring* scoring = scoringAt(part, "scoring");
            ok = scoring && scoring->Events().ReadChanged(part, error, &skipped);
        }
        else if (name == "SUMMARYRECORDS")
        {
            long long kind = 0;
            ok = ReadIntAttribute(part, "kind", &kind, error) && kind >= INT32_MIN && kind <= INT32_MAX;
            if (ok)
            {
                ComPtr<IQvStudyList> list;
                GetSummaryRecords(static_cast<std::int32_t>(kind), list.Put());
                ok = static_cast<CQvStudyList*>(list.Get())->ReadChanged(part, error, &skipped);
            }
        }
        else if (CQvStudyList* list = ListNamed(name))
            ok = list->ReadChanged(part, error, &skipped);
        else
        {
            *error = "unknown journal part <" + name + ">";
            ok = false;
        }
        // A part that cannot be read costs itself: the entry's other parts are taken.
        if (!ok)
            NoteSkipped(&skipped, "<" + name + ">: " + *error);
    }
    error->clear();
    for (const std::string& note : skipped)
        *error += (error->empty() ? "" : "; ") + note;
    return skipped.empty();
}

bool CQvStudyStore::IsAttached()
{
    if (IsClosed())
        return false;
    Lock lock(m_lock);
    return m_attached;
}

bool CQvStudyStore::IsClosed()
{
    Lock lock(m_lock);
    if (m_closed)
    {
        m_writeLock->TakeFailure();
        m_lastError = "The study in \"" + m_folder + "\" was closed; nothing is written through it any more.";
    }
    return m_closed;
}

HRESULT CQvStudyStore::Commit()
{
    Lock saving(m_saveLock);
    const StudyWriteLock::Inside inside(*m_writeLock);
    if (!IsAttached())
        return E_UNEXPECTED;
    const ChannelCounts counts = CountChannels(*m_channels);
    JournalMarks marks = m_marks;
    std::size_t writtenBytes = 0;
    const std::string text = StateText(marks, true, SampleCounts(counts), &writtenBytes);
    if (text.size() > static_cast<std::size_t>(kMaxJournalEntry))
    {
        // The reader would refuse it: the change stays for the next save.
        return Fail(E_FAIL, "The study's journal could not be written: the change of " +
                                FormatInt(static_cast<long long>(text.size())) +
                                " bytes is larger than the " + FormatInt(kMaxJournalEntry) +
                                " bytes a journal entry may hold; save the study to keep it.");
    }
    if (const std::string tooLarge = StoredTreeTooLarge(text); !tooLarge.empty())
        return Fail(E_FAIL, "The study's journal could not be written: the change " + tooLarge +
                                "; save the study to keep it.");
    // Counted as an open counts it.
    StoredTreeSize adds = CountStoredTree(text);
    adds.bytes = writtenBytes;
    if (!text.empty() && !FitsManifest(m_held + adds))
    {
        // An open would not replay the entry: with the journal before it the study could be more than a
        // manifest may hold. The manifest is saved in its place, which keeps the change as durably.
        return SaveLocked("; this change is not stored: the study with it is more than a manifest may hold, "
                          "and the journal keeps what was committed before");
    }
    if (!text.empty())
    {
        std::string why;
        if (const HRESULT refused = BecomeWritable(&why); FAILED(refused))
            return Fail(refused, "The study's journal could not be written: " + why);
        const std::string entry = FormatInt(static_cast<long long>(text.size())) + "\n" + text + "\n";
        int error = m_files->Append(m_journal, entry.data(), entry.size());
        if (error != 0)
        {
            // A part of an entry is never left for the next one to follow.
            m_files->Truncate(m_journal, m_journalBytes);
            Lock lock(m_lock);
            m_writeLock->TakeFailure();
            m_lastError = "The study's journal could not be written: " + StudyFileReason(error);
            return JournalWriteError(error);
        }
        m_journalBytes += static_cast<std::int64_t>(entry.size());
        m_held = m_held + adds;
        m_marks = std::move(marks);
    }
    MarkDescribed(counts);
    m_syncer->Request();
    return S_OK;
}

HRESULT CQvStudyStore::GetLastError(BSTR* text)
{
    if (!text)
        return E_POINTER;
    // A channel's failure, when it is the last one, is the study's.
    Lock lock(m_lock);
    if (std::string failure = m_writeLock->TakeFailure(); !failure.empty())
        m_lastError = std::move(failure);
    *text = m_lastError;
    return S_OK;
}

std::string CQvStudyStore::StateText(JournalMarks& marks, bool journal,
                                     const std::vector<std::int64_t>& samples, std::size_t* writtenBytes)
{
    XmlDocument document;
    XmlNode root;
    std::uint64_t montageRevision = 0;
    {
        Lock lock(m_lock);
        montageRevision = m_montageRevision;
    }
    if (journal)
    {
        root = document.AppendChild(document.CreateElement(kJournalRoot));
        root.SetAttribute("generation", FormatInt(static_cast<long long>(m_generation)));
    }
    else
    {
        document.AppendChild(
            document.CreateProcessingInstruction("xml", "version=\"1.0\" encoding=\"UTF-8\""));
        root = document.AppendChild(document.CreateElement(kManifestRoot));
        root.SetAttribute("version", kManifestVersion);
    }
    // Each part's revision is taken before it is written: a change made meanwhile goes in the next entry.
    if (marks.Take(&m_startTime, Revision()) || !journal)
    {
        XmlNode head = journal ? root.AppendChild(document.CreateElement("HEAD")) : root;
        Lock lock(m_lock);
        XmlNode properties = head.AppendChild(document.CreateElement("PROPERTIES"));
        properties.SetAttribute("startTime", FormatShortest(m_startTime));
        properties.SetAttribute("calibrationTime", FormatShortest(m_calibrationTime));
        properties.SetAttribute("scoreType", m_scoreType);
        properties.SetAttribute("recordedSeconds", FormatInt(m_recordedSeconds));
        properties.SetAttribute("calibrationSeconds", FormatInt(m_calibrationSeconds));
        if (!samples.empty())
            properties.SetAttribute("samples", SampleCountsText(samples));
        if (!journal)
            properties.SetAttribute("journal", FormatInt(static_cast<long long>(m_generation + 1)));
        XmlNode values = head.AppendChild(document.CreateElement("VALUES"));
        m_values.Write(document, values);
        XmlNode sections = head.AppendChild(document.CreateElement("SECTIONVALUES"));
        for (const auto& [section, name, value] : m_sectionValues)
        {
            XmlNode element = sections.AppendChild(document.CreateElement("VALUE"));
            element.SetAttribute("section", section);
            element.SetAttribute("name", name);
            element.SetText(value);
        }
    }
    if (marks.Take(&m_montageText, montageRevision) || !journal)
    {
        Lock lock(m_lock);
        root.AppendChild(document.CreateElement("MONTAGE")).SetText(m_montageText);
    }
    if (marks.Take(m_patient.Get(), m_patient->Revision()) || !journal)
    {
        XmlNode patient = root.AppendChild(document.CreateElement("PATIENT"));
        m_patient->Write(document, patient);
    }
    if (marks.Take(m_channels.Get(), m_channels->PartRevision()) || !journal)
    {
        XmlNode channels = root.AppendChild(document.CreateElement("CHANNELS"));
        m_channels->Write(document, channels);
    }
    const std::vector<ComPtr<CQvScoring>> scorings = m_scorings->Scorings();
    XmlNode scoringsElement = journal ? root : root.AppendChild(document.CreateElement("SCORINGS"));
    for (std::size_t i = 0; i < scorings.size(); ++i)
    {
        const CQvScoring& scoring = *scorings[i].Get();
        const std::string at = FormatInt(static_cast<long long>(i) + 1);
        const bool head = marks.Take(&scoring, scoring.HeadRevision());
        XmlNode element;
        if (head || !journal)
        {
            element = scoringsElement.AppendChild(document.CreateElement("SCORING"));
            if (journal)
                element.SetAttribute("at", at);
            scoring.WriteHead(document, element);
        }
        XmlNode events = AppendList(document, journal ? root : element, "SCOREDEVENTS");
        if (journal)
            events.SetAttribute("scoring", at);
        scoring.Events().Write(document, events, &marks.ListMarks(&scoring.Events()), journal);
        if (journal)
            DropIfEmpty(root, events);
    }
    for (const NamedList& list : RecordLists())
    {
        XmlNode element = AppendList(document, root, list.element);
        list.list->Write(document, element, &marks.ListMarks(list.list.Get()), journal);
        if (journal)
            DropIfEmpty(root, element);
    }
    if (marks.Take(m_epochDefinitions.Get(), m_epochDefinitions->PartRevision()) || !journal)
    {
        XmlNode definitions = root.AppendChild(document.CreateElement("EPOCHDEFINITIONS"));
        m_epochDefinitions->Write(document, definitions);
    }
    std::map<std::int32_t, ComPtr<CQvStudyList>> summaries;
    {
        Lock lock(m_lock);
        summaries = m_summaries;
    }
    for (const auto& [kind, list] : summaries)
    {
        XmlNode element = AppendList(document, root, "SUMMARYRECORDS");
        element.SetAttribute("kind", FormatInt(kind));
        list->Write(document, element, &marks.ListMarks(list.Get()), journal);
        if (journal)
            DropIfEmpty(root, element);
    }
    if (journal && !root.FirstChild())
        return {};
    // Texts come from people and devices (notes, observation cells, names, values): what XML cannot hold is
    // stored by the storable rule, so that the manifest and every entry read back.
    MakeXmlTextsStorable(root.Raw());
    if (writtenBytes)
        *writtenBytes = WrittenBytes(root);
    return document.Xml();
}

bool CQvStudyStore::ReadManifest(const std::string& text, std::string* error,
                                 std::vector<std::string>* skipped)
{
    XmlDocument document;
    document.SetPreserveWhiteSpace(true);
    if (!LoadStoredXml(document, text, kMaxManifestBytes, error))
        return false;
    const XmlNode root = document.DocumentElement();
    if (!root || root.Name() != kManifestRoot || root.Attribute("version") != kManifestVersion)
    {
        *error = "it is not a study manifest of version " + std::string(kManifestVersion);
        return false;
    }
    // Without its channels a study has nothing to show: which files hold what is not known.
    const XmlNode channels = root.ChildElement("CHANNELS");
    if (!channels)
    {
        *error = "<CHANNELS> is missing";
        return false;
    }
    // Every other part costs only itself: a part that is missing or cannot be read is noted, and what
    // it would have given stays empty.
    auto part = [&](const char* name, bool noted = true)
    {
        XmlNode element = root.ChildElement(name);
        if (!element && noted)
            NoteSkipped(skipped, "<" + std::string(name) + "> is missing");
        return element;
    };
    const XmlNode properties = part("PROPERTIES");
    long long generation = 0;
    if (properties && properties.HasAttribute("journal") &&
        !ReadIntAttribute(properties, "journal", &generation, error))
    {
        // Which of the journal's entries follow this manifest is not known: none is replayed, and the
        // journal is kept as it is (the writer puts it aside before it writes one).
        NoteSkipped(skipped, *error + "; \"" + std::string(kJournalName) + "\" is not replayed");
        m_generationKnown = false;
    }
    ReadHead(properties, part("VALUES"), part("SECTIONVALUES"), error, skipped);
    if (const XmlNode patient = part("PATIENT"))
        m_patient->Read(patient, error, skipped);
    if (!m_channels->Read(channels, error, skipped))
        return false;
    m_scorings->Read(part("SCORINGS"), error, skipped);
    for (const NamedList& list : RecordLists())
    {
        // Studies stored before observations were kept have none.
        if (const XmlNode element = part(list.element, list.list != m_observations))
            list.list->Read(element, error, skipped);
    }
    if (const XmlNode definitions = part("EPOCHDEFINITIONS"))
        m_epochDefinitions->Read(definitions, error, skipped);
    std::map<std::int32_t, ComPtr<CQvStudyList>> summaries;
    for (const XmlNode& element : root.SelectNodes("SUMMARYRECORDS"))
    {
        long long kind = 0;
        if (!ParseWholeInt(element.Attribute("kind"), &kind) || kind < INT32_MIN || kind > INT32_MAX ||
            summaries.count(static_cast<std::int32_t>(kind)))
        {
            NoteSkipped(skipped, "a summary-record list without a valid kind of its own is skipped");
            continue;
        }
        auto list = MakeComObject<CQvStudyList>(CQvStudyList::Kind::Summaries);
        list->Read(element, error, skipped);
        summaries[static_cast<std::int32_t>(kind)] = list;
    }
    const XmlNode montage = part("MONTAGE");
    {
        Lock saving(m_saveLock);
        m_generation = static_cast<std::uint64_t>(std::max(0LL, generation));
    }
    Lock lock(m_lock);
    m_montageText = montage ? montage.Text() : std::string();
    m_summaries = std::move(summaries);
    return true;
}

void CQvStudyStore::ReadHead(const XmlNode& properties, const XmlNode& values, const XmlNode& sections,
                             std::string* error, std::vector<std::string>* skipped)
{
    // Each property, value and section value costs only itself; what is not read keeps what it was.
    double startTime = 0, calibrationTime = 0, recorded = 0, calibration = 0;
    {
        Lock lock(m_lock);
        startTime = m_startTime;
        calibrationTime = m_calibrationTime;
        recorded = m_recordedSeconds;
        calibration = m_calibrationSeconds;
    }
    const auto property = [&](const char* name, double* value, bool seconds)
    {
        double read = 0;
        if (!ReadRealAttribute(properties, name, &read, error))
            NoteSkipped(skipped, *error);
        else if (seconds && (read < 0 || read > INT32_MAX || read != std::trunc(read)))
            NoteSkipped(skipped, "<PROPERTIES> has impossible " + std::string(name));
        else
            *value = read;
    };
    std::vector<std::int64_t> countedSamples;
    if (properties)
    {
        countedSamples = ReadSampleCounts(properties.Attribute("samples"));
        property("startTime", &startTime, false);
        property("calibrationTime", &calibrationTime, false);
        property("recordedSeconds", &recorded, true);
        property("calibrationSeconds", &calibration, true);
    }
    NamedValues namedValues;
    if (values)
        namedValues.Read(values, error, skipped);
    std::vector<std::tuple<std::string, std::string, std::string>> sectionValues;
    for (const XmlNode& element : sections ? sections.ChildElements() : std::vector<XmlNode>())
    {
        if (element.Name() == "VALUE")
            sectionValues.emplace_back(element.Attribute("section"), element.Attribute("name"),
                                       element.Text());
        else
            NoteSkipped(skipped, "unexpected element <" + element.Name() + "> in <SECTIONVALUES> is skipped");
    }
    Lock lock(m_lock);
    m_startTime = startTime;
    m_calibrationTime = calibrationTime;
    m_recordedSeconds = static_cast<std::int32_t>(recorded);
    m_calibrationSeconds = static_cast<std::int32_t>(calibration);
    if (properties)
    {
        m_scoreType = properties.Attribute("scoreType");
        m_countedSamples = std::move(countedSamples);
    }
    if (values)
        m_values = std::move(namedValues);
    if (sections)
        m_sectionValues = std::move(sectionValues);
}

HRESULT CQvStudyStore::Save()
{
    Lock saving(m_saveLock);
    const StudyWriteLock::Inside inside(*m_writeLock);
    return SaveLocked("; the journal keeps what changed");
}

HRESULT CQvStudyStore::SaveLocked(const std::string& unsaved)
{
    if (!IsAttached())
        return E_UNEXPECTED;
    std::string why;
    if (const HRESULT refused = BecomeWritable(&why); FAILED(refused))
        return Fail(refused, "The study could not be saved: " + why);
    std::string error;
    if (m_manifestDamaged)
    {
        // What the reader skipped of the manifest is in no other file: the manifest as it was is kept
        // beside it before the first save replaces it.
        const StudyFolder& folder = m_writeLock->Folder();
        const int manifest = m_files->OpenForReading(folder, kManifestName);
        const std::string side = manifest >= 0
                                     ? KeepFileTail(*m_files, manifest, folder, kManifestName, 0, &error)
                                     : std::string();
        const int failure = errno;
        if (manifest < 0)
            error = "cannot read \"" + ManifestPath() + "\": " + std::strerror(failure);
        m_files->Close(manifest);
        if (side.empty())
            return Fail(JournalWriteError(failure), "The study could not be saved: " + error);
        m_manifestDamaged = false;
        m_keptAside.push_back(
            "The study manifest as it was read, with what could not be read of it, is kept in \"" + side +
            "\".");
    }
    // What the journal holds that was not replayed is in no other file once the journal is emptied.
    std::vector<std::string> kept;
    const bool journalKept = KeepUnreplayedJournal(&kept, &error);
    const int failure = errno;
    for (const std::string& side : kept)
        m_keptAside.push_back("What the study's journal held and could not be read is kept in \"" + side +
                              "\".");
    if (!journalKept)
        return Fail(JournalWriteError(failure), "The study could not be saved: " + error);
    const ChannelCounts counts = CountChannels(*m_channels);
    JournalMarks marks;
    const std::string text = StateText(marks, false, SampleCounts(counts));
    if (text.size() > m_maxManifestBytes)
        return Fail(E_FAIL, "The study manifest could not be saved: at " +
                                FormatInt(static_cast<long long>(text.size())) +
                                " bytes it is larger than a manifest may be (" +
                                FormatInt(static_cast<long long>(m_maxManifestBytes)) + " bytes)" + unsaved);
    // Nor one that a reader would not take.
    if (const std::string tooLarge = StoredTreeTooLarge(text); !tooLarge.empty())
        return Fail(E_FAIL, "The study manifest could not be saved: " + tooLarge + unsaved);
    if (!m_files->WriteAtomic(m_writeLock->Folder(), kManifestName, text, &error))
    {
        const int failure = errno;
        return Fail(JournalWriteError(failure),
                    "The study manifest could not be saved: " + WithStudyFileReason(error, failure));
    }
    // The manifest starts the next generation: the journal's entries are in it. Should emptying the journal
    // fail, its entries are of the last generation and are not replayed.
    ++m_generation;
    m_held = CountStoredTree(text);
    m_marks = std::move(marks);
    MarkDescribed(counts);
    if (m_files->Truncate(m_journal, 0) == 0)
        m_journalBytes = 0;
    m_syncer->Request();
    Lock lock(m_lock);
    m_writeLock->TakeFailure();
    m_lastError.clear();
    if (m_keptAside.empty())
        return S_OK;
    // Saved all the same; the result says where what the study could not read went.
    for (const std::string& note : m_keptAside)
        m_lastError += (m_lastError.empty() ? "" : "\n") + note;
    m_keptAside.clear();
    return S_FALSE;
}

HRESULT CQvStudyStore::GetScorings(IQvScoringList** scorings)
{
    return HandOut(m_scorings, scorings);
}
HRESULT CQvStudyStore::GetPatient(IQvPatient** patient)
{
    return HandOut(m_patient, patient);
}
HRESULT CQvStudyStore::GetChannels(IQvChannelList** channels)
{
    return HandOut(m_channels, channels);
}
HRESULT CQvStudyStore::GetUserEvents(IQvStudyList** events)
{
    return HandOut(m_userEvents, events);
}
HRESULT CQvStudyStore::GetSegments(IQvStudyList** segments)
{
    return HandOut(m_segments, segments);
}
HRESULT CQvStudyStore::GetDataTypes(IQvStudyList** dataTypes)
{
    return HandOut(m_dataTypes, dataTypes);
}
HRESULT CQvStudyStore::GetCalibrationEvents(IQvStudyList** events)
{
    return HandOut(m_calibrationEvents, events);
}
HRESULT CQvStudyStore::GetBilevelEntries(IQvStudyList** entries)
{
    return HandOut(m_bilevelEntries, entries);
}
HRESULT CQvStudyStore::NewObservation(IQvObservationRecord** record)
{
    if (!record)
        return E_POINTER;
    *record = MakeComObject<CQvObservationRecord>(ComPtr<CQvStudyStore>(this), m_observations).Detach();
    return S_OK;
}
HRESULT CQvStudyStore::GetObservations(IQvStudyList** observations)
{
    return HandOut(m_observations, observations);
}
HRESULT CQvStudyStore::GetMontageChanges(IQvStudyList** changes)
{
    return HandOut(m_montageChanges, changes);
}
HRESULT CQvStudyStore::GetEpochDefinitions(IQvEpochDefinitionList** definitions)
{
    return HandOut(m_epochDefinitions, definitions);
}

HRESULT CQvStudyStore::GetSummaryRecords(std::int32_t kind, IQvStudyList** records)
{
    if (!records)
        return E_POINTER;
    Lock lock(m_lock);
    ComPtr<CQvStudyList>& list = m_summaries[kind];
    if (!list)
        list = MakeComObject<CQvStudyList>(CQvStudyList::Kind::Summaries);
    return HandOut(list, records);
}

HRESULT CQvStudyStore::GetFolder(BSTR* folder)
{
    if (!folder)
        return E_POINTER;
    Lock lock(m_lock);
    *folder = m_attached ? m_folder : std::string();
    return S_OK;
}

HRESULT CQvStudyStore::GetStartTime(double* date)
{
    return ReadField(m_startTime, date);
}

HRESULT CQvStudyStore::SetStartTime(double date)
{
    return std::isfinite(date) ? WriteField(m_startTime, date) : E_INVALIDARG;
}

HRESULT CQvStudyStore::GetCalibrationTime(double* date)
{
    return ReadField(m_calibrationTime, date);
}

HRESULT CQvStudyStore::SetCalibrationTime(double date)
{
    return std::isfinite(date) ? WriteField(m_calibrationTime, date) : E_INVALIDARG;
}

HRESULT CQvStudyStore::GetScoreType(BSTR* type)
{
    return ReadField(m_scoreType, type);
}

HRESULT CQvStudyStore::SetScoreType(const BSTR& type)
{
    return WriteField(m_scoreType, type);
}

HRESULT CQvStudyStore::SetMontage(IUnknown* montage)
{
    const ComPtr<IQvMontage> layout = QueryAs<IQvMontage>(montage);
    if (!layout)
        return montage ? E_NOINTERFACE : E_POINTER;
    std::string text;
    const HRESULT hr = layout->SaveToText(&text);
    if (FAILED(hr))
        return hr;
    if (IsClosed())
        return E_UNEXPECTED;
    Lock lock(m_lock);
    m_montageText = std::move(text);
    m_montageRevision = NextStudyRevision();
    return S_OK;
}

HRESULT CQvStudyStore::GetMontageText(BSTR* text)
{
    return ReadField(m_montageText, text);
}

HRESULT CQvStudyStore::GetValue(const BSTR& name, Variant* value)
{
    Lock lock(m_lock);
    return m_values.Get(name, value);
}

HRESULT CQvStudyStore::SetValue(const BSTR& name, const Variant& value)
{
    if (name.empty() || !IsStorableValue(value))
        return E_INVALIDARG;
    if (IsClosed())
        return E_UNEXPECTED;
    {
        Lock lock(m_lock);
        m_values.Put(name, value);
    }
    Touch();
    return S_OK;
}

HRESULT CQvStudyStore::GetSectionValue(const BSTR& section, const BSTR& name, BSTR* value)
{
    if (!value)
        return E_POINTER;
    Lock lock(m_lock);
    for (const auto& [s, n, v] : m_sectionValues)
    {
        if (s == section && n == name)
        {
            *value = v;
            return S_OK;
        }
    }
    value->clear();
    return S_FALSE;
}

HRESULT CQvStudyStore::SetSectionValue(const BSTR& section, const BSTR& name, const BSTR& value)
{
    if (name.empty())
        return E_INVALIDARG;
    if (IsClosed())
        return E_UNEXPECTED;
    Lock lock(m_lock);
    for (auto& [s, n, v] : m_sectionValues)
    {
        if (s == section && n == name)
        {
            v = value;
            Touch();
            return S_OK;
        }
    }
    m_sectionValues.emplace_back(section, name, value);
    Touch();
    return S_OK;
}

HRESULT CQvStudyStore::GetRecordedSeconds(std::int32_t* seconds)
{
    return ReadField(m_recordedSeconds, seconds);
}

HRESULT CQvStudyStore::AddRecordedSeconds(std::int32_t seconds)
{
    return AddSeconds(m_recordedSeconds, seconds);
}

HRESULT CQvStudyStore::GetCalibrationSeconds(std::int32_t* seconds)
{
    return ReadField(m_calibrationSeconds, seconds);
}

HRESULT CQvStudyStore::AddCalibrationSeconds(std::int32_t seconds)
{
    return AddSeconds(m_calibrationSeconds, seconds);
}

HRESULT CQvStudySettings::SetValue(const BSTR& name, const Variant& value, Variant* result)
{
    if (name.empty())
        return E_INVALIDARG;
    Lock lock(m_lock);
    const Variant* old = m_values.Find(name);
    if (result)
        *result = old ? *old : Variant();
    m_values.Put(name, value);
    return S_OK;
}

HRESULT CQvStudySettings::GetValue(const BSTR& name, Variant* value)
{
    Lock lock(m_lock);
    return m_values.Get(name, value);
}

HRESULT CQvStudyServer::CreateStudy(IQvStudySettings* settings, IQvStudyStore* study, std::int32_t flags)
{
    if (!settings || !study)
        return E_POINTER;
    Variant text;
    HRESULT hr = settings->GetValue("StudySettingsXMLString", &text);
    if (FAILED(hr))
        return hr;
    XmlDocument document;
    if (text.Type() != VT_BSTR || !document.LoadXml(text.Text()))
        return E_INVALIDARG;
    const XmlNode root = document.SelectSingleNode("./PATIENT/ROOTPATH");
    if (!root || root.Text().empty())
        return E_INVALIDARG;
    CQvStudyStore::CreatorLeftovers leftovers;
    leftovers.unrecordedStudy = (flags & kCreateOverUnrecordedStudy) != 0;
    if (Variant files; leftovers.unrecordedStudy &&
                       SUCCEEDED(settings->GetValue(kCreatorFilesValue, &files)) && files.Type() == VT_BSTR)
        for (const std::string& name : Split(files.Text(), '|'))
            // A plain name in the folder only: nothing outside it is ever removed.
            if (!name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos)
                leftovers.files.push_back(name);
    auto* own = dynamic_cast<CQvStudyStore*>(study);
    hr = own ? own->Create(root.Text(), leftovers) : study->Create(root.Text());
    if (FAILED(hr))
        return hr;
    // The patient as the settings give it; a value the settings lack stays unset.
    ComPtr<IQvPatient> patient;
    hr = study->GetPatient(patient.Put());
    if (FAILED(hr))
        return hr;
    for (const auto& [element, value] : kPatientValueElements)
        if (const XmlNode node = document.SelectSingleNode(std::string("./PATIENT/") + element))
            if (FAILED(hr = patient->SetValue(value, Variant(node.Text()))))
                return hr;
    return S_OK;
}

namespace
{
// The texts as a one-dimensional array of texts, lower bound 0; an empty variant for none.
Variant TextArray(const std::vector<std::pair<std::string, std::string>>& pairs, bool names)
{
    if (pairs.empty())
        return Variant();
    SafeArray* array = SafeArray::CreateVector(VT_BSTR, 0, static_cast<unsigned long>(pairs.size()));
    if (!array)
        return Variant();
    for (std::size_t i = 0; i < pairs.size(); ++i)
        array->PutElement({static_cast<long>(i)}, names ? &pairs[i].first : &pairs[i].second);
    return Variant::Array(array);
}
} // namespace

HRESULT CQvObservationRecord::Reset()
{
    Lock lock(m_lock);
    m_values.clear();
    return S_OK;
}

HRESULT CQvObservationRecord::SetValue(const BSTR& name, const BSTR& value)
{
    Lock lock(m_lock);
    m_values.emplace_back(name, value);
    return S_OK;
}

HRESULT CQvObservationRecord::Commit(std::int32_t row)
{
    std::vector<std::pair<std::string, std::string>> values;
    {
        Lock lock(m_lock);
        values = m_values;
    }
    ComPtr<IUnknown> item;
    HRESULT hr = m_observations->CreateItem(item.Put());
    ComPtr<IQvStudyRecord> record;
    if (SUCCEEDED(hr))
        hr = item.As(&record);
    if (SUCCEEDED(hr))
        hr = record->SetValue("ROW", Variant(row));
    const Variant names = TextArray(values, true);
    if (SUCCEEDED(hr) && !names.IsEmpty())
        hr = record->SetValue("NAMES", names);
    const Variant texts = TextArray(values, false);
    if (SUCCEEDED(hr) && !texts.IsEmpty())
        hr = record->SetValue("VALUES", texts);
    if (SUCCEEDED(hr))
        hr = m_observations->Add(record.Get());
    // Kept in the journal at once: a recording that stops unexpectedly keeps the confirmed rows.
    if (SUCCEEDED(hr))
        hr = m_study->Commit();
    return hr;
}
