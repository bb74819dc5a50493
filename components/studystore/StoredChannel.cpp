#include "components/studystore/StudyObjects.h"

#include "components/studystore/SampleChecksum.h"
#include "platform/NumberText.h"
#include "platform/com/SafeArray.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <utility>

static_assert(std::endian::native == std::endian::little, "sample files are little-endian");

namespace
{
using Lock = std::lock_guard<std::mutex>;
using File = CStoredChannelProof::File;

// The attribute of a channel's description that keeps the spans of samples failed syncs covered, each as
// "<from>,<to>,<checksum>" (samples [from, to), SampleChecksum's stored value), separated by spaces.
constexpr char kFailedSpans[] = "failedSyncSpans";
constexpr char kFailedSpansBoot[] = "failedSyncBoot";

HRESULT WriteError(int error)
{
    return IsDiskFull(error) ? STG_E_MEDIUMFULL : E_FAIL;
}
} // namespace

CQvStoredChannel::CQvStoredChannel(std::shared_ptr<StudyFiles> files,
                                   std::shared_ptr<StudyWriteLock> writeLock,
                                   std::shared_ptr<CSyncProof::Budget> keptBytes, std::string folder,
                                   std::int32_t number, std::int32_t kind)
    : m_files(std::move(files)), m_writeLock(std::move(writeLock)), m_folder(std::move(folder)),
      m_number(number), m_kind(kind),
      m_proof(
          std::move(keptBytes),
          [this](auto from, auto to, auto* sum) { return ChecksumOfLocked(from, to, sum); },
          [this] { Touch(); })
{
}

CQvStoredChannel::~CQvStoredChannel()
{
    m_files->Close(m_samples);
    m_files->Close(m_packets);
}

std::string CQvStoredChannel::SampleFileName(std::int32_t number)
{
    return FormatString("channel%03d.f32", number);
}

std::string CQvStoredChannel::PacketFileName(std::int32_t number)
{
    return FormatString("channel%03d.packets", number);
}

bool CQvStoredChannel::OpenFiles(bool newChannel, std::string* error, bool samplesMayBeLost)
{
    Lock lock(m_lock);
    const StudyFolder& folder = m_writeLock->Folder();
    const std::string sampleName = SampleFileName(m_number);
    const std::string packetName = PacketFileName(m_number);
    const std::string samplePath = folder.PathOf(sampleName);
    const std::string packetPath = folder.PathOf(packetName);
    // A stored channel is opened for reading: nothing is made or changed until something is written.
    m_samples =
        newChannel ? m_files->OpenNew(folder, sampleName) : m_files->OpenForReading(folder, sampleName);
    if (m_samples < 0)
    {
        // A description that outlived its sample file's name: the first write makes the channel anew.
        m_lost = !newChannel && samplesMayBeLost && errno == ENOENT;
        if (!m_lost)
        {
            *error = "cannot open \"" + samplePath + "\": " + StudyFileReason(errno);
            return false;
        }
    }
    m_packets =
        newChannel ? m_files->OpenNew(folder, packetName) : m_files->OpenForReading(folder, packetName);
    // Channels stored before they had packet files, or a packet file lost: no packets.
    if (m_packets < 0 && (newChannel || errno != ENOENT))
    {
        *error = "cannot open \"" + packetPath + "\": " + StudyFileReason(errno);
        return false;
    }
    if (!newChannel)
    {
        m_writeLock->NoteRead(sampleName, StudyFileMark::OfHandle(m_samples));
        m_writeLock->NoteRead(packetName, StudyFileMark::OfHandle(m_packets));
    }
    m_writable = newChannel;
    if (newChannel)
        ++m_filesMade;
    // Only files with something in them are emptied: the file system would otherwise take an empty file
    // cut to nothing for a rewrite and force its data out at every close. What they hold was handed over
    // to a channel of this number that no commit or save described (the program died first): it is kept
    // beside them, as a cut keeps what it cuts, before they are emptied.
    std::string why;
    const auto empty = [&](int handle, const std::string& name, File file)
    {
        if (m_files->Size(handle) == 0)
            return true;
        m_proof.MarkUnsynced(file);
        if (KeepFileTail(*m_files, handle, folder, name, 0, &why).empty())
            return false;
        const int failure = m_files->Truncate(handle, 0);
        why = "cannot cut \"" + folder.PathOf(name) + "\": " + StudyFileReason(failure);
        errno = failure;
        return failure == 0;
    };
    if (newChannel &&
        (!empty(m_samples, sampleName, File::Samples) || !empty(m_packets, packetName, File::Packets)))
    {
        const int failure = errno;
        *error = "cannot empty the files of channel " + FormatInt(m_number) + " (" + why + ")";
        errno = failure;
        return false;
    }
    const std::int64_t bytes = m_lost ? 0 : m_files->Size(m_samples);
    if (bytes < 0)
    {
        *error = "cannot read the size of \"" + samplePath + "\"";
        return false;
    }
    // What the files held as they were opened is taken to be on the disk: a writer before proved it, or
    // the study's open judges it (CountFromProven).
    m_proof.StartSamples(bytes);
    return LoadPackets(error);
}

bool CQvStoredChannel::LoadPackets(std::string* error)
{
    m_packetIndex.clear();
    if (m_packets < 0)
    {
        m_proof.StartPackets(0, 0);
        return true;
    }
    const std::int64_t bytes = m_files->Size(m_packets);
    if (bytes < 0)
    {
        *error = "cannot read the size of channel " + FormatInt(m_number) + "'s packets";
        return false;
    }
    std::int64_t offset = 0;
    while (offset + 4 <= bytes)
    {
        // Every packet has at least its time: a count of 0 is zeros where a packet must start, damage.
        std::uint32_t count = 0;
        if (m_files->Read(m_packets, offset, &count, sizeof count) != 0 || count == 0)
            break;
        const std::int64_t end = offset + 4 + static_cast<std::int64_t>(count) * 8;
        if (end > bytes)
            break;
        m_packetIndex.emplace_back(offset + 4, count);
        offset = end;
    }
    // What follows the last whole packet stays in the file: a packet cut short by a kill, or a damaged
    // count word with every packet after it. Only the writer puts it aside, when it writes again.
    m_proof.StartPackets(offset, bytes);
    if (offset != bytes)
        m_damage = "\"" + StudyFilePath(m_folder, PacketFileName(m_number)) +
                   "\" cannot be read from offset " + FormatInt(offset) + " on (" +
                   FormatInt(bytes - offset) + " bytes are kept, not read)";
    return true;
}

void CQvStoredChannel::CountPacketsFromProven(std::int64_t bytes)
{
    Lock lock(m_lock);
    if (m_packets < 0)
        return;
    m_proof.CountPacketsFromProven(bytes);
}

HRESULT CQvStoredChannel::MarkUnprovenToSync()
{
    Lock lock(m_lock);
    const bool samples = m_samples >= 0 && m_proof.Unproven(File::Samples);
    const bool packets = m_packets >= 0 && m_proof.Unproven(File::Packets);
    if (!samples && !packets)
        return S_OK;
    const StudyWriteLock::Inside inside(*m_writeLock);
    if (const HRESULT hr = TakesNoWrite() ? E_UNEXPECTED : BecomeWritable(true); FAILED(hr))
        return hr;
    if (samples)
        m_proof.MarkUnsynced(File::Samples);
    if (packets)
        m_proof.MarkUnsynced(File::Packets);
    return S_OK;
}

HRESULT CQvStoredChannel::BecomeWritable(bool throughPath)
{
    // Asked at every write: a channel held after its study was closed writes nothing (its files may be the
    // next writer's by then). The folder is looked at by a write that uses a path; the store looks at it at
    // each commit, so that a hand-over looks once, not at each of its channels' writes.
    std::string error;
    if (const HRESULT hr =
            m_writable && !throughPath ? m_writeLock->TakeForOpenFiles(&error) : m_writeLock->Take(&error);
        FAILED(hr))
        return Refuse(hr, error);
    if (m_writable)
        return S_OK;
    const StudyFolder& folder = m_writeLock->Folder();
    const std::string sampleName = SampleFileName(m_number);
    const std::string packetName = PacketFileName(m_number);
    for (const auto& [handle, name] : {std::pair{&m_samples, sampleName}, std::pair{&m_packets, packetName}})
        if (const int failure = m_files->ReopenForWriting(handle, folder, name); failure != 0)
            return Refuse(IsDiskFull(failure) ? STG_E_MEDIUMFULL : E_ACCESSDENIED,
                          "cannot write \"" + folder.PathOf(name) + "\": " + StudyFileReason(failure));
    // The writer's recovery: the part of a sample and what follows the last whole packet are moved to a
    // file of their own, so that what is written now follows what a reader reads; so is what a lost channel
    // holds after what is known of it.
    const std::int64_t sampleBytes =
        (m_lost ? m_standInFrom : m_proof.SampleCount()) * static_cast<std::int64_t>(sizeof(float));
    const auto putAside =
        [&](int handle, File file, const std::string& name, std::int64_t keep, std::int64_t size)
    {
        if (size <= keep)
            return true;
        m_proof.MarkUnsynced(file);
        return Cut(handle, file, name, keep);
    };
    if (!putAside(m_samples, File::Samples, sampleName, sampleBytes, m_files->Size(m_samples)) ||
        !putAside(m_packets, File::Packets, packetName, m_proof.PacketBytes(), m_proof.PacketFileBytes()))
        return WriteError(errno);
    // A lost channel's sample file holds its stand-in before anything follows, at the study's second.
    if (m_lost && !MakeStandIn())
        return WriteError(errno);
    m_writable = true;
    return S_OK;
}

bool CQvStoredChannel::KeepTail(int handle, const std::string& name, std::int64_t keep)
{
    std::string error;
    if (m_files->Size(handle) > keep &&
        KeepFileTail(*m_files, handle, m_writeLock->Folder(), name, keep, &error).empty())
    {
        const int failure = errno;
        Refuse(E_FAIL, error);
        errno = failure;
        return false;
    }
    return true;
}

bool CQvStoredChannel::Cut(int handle, File file, const std::string& name, std::int64_t keep, bool keepCopy)
{
    if (keepCopy && !KeepTail(handle, name, keep))
        return false;
    if (const int failure = m_files->Truncate(handle, keep); failure != 0)
    {
        Refuse(E_FAIL,
               "cannot cut \"" + m_writeLock->Folder().PathOf(name) + "\": " + StudyFileReason(failure));
        errno = failure;
        return false;
    }
    m_proof.Cut(file, keep);
    return true;
}

HRESULT CQvStoredChannel::Refuse(HRESULT hr, const std::string& reason)
{
    m_writeLock->NoteFailure("Channel " + FormatInt(m_number) + " could not be written: " + reason);
    return hr;
}

HRESULT CQvStoredChannel::RefuseWrite(int error, const std::string& name)
{
    return Refuse(WriteError(error),
                  "cannot write \"" + m_writeLock->Folder().PathOf(name) + "\": " + StudyFileReason(error));
}

std::string CQvStoredChannel::Damage() const
{
    Lock lock(m_lock);
    return m_damage;
}

void CQvStoredChannel::KeepUnread(const XmlNode& element)
{
    Lock lock(m_lock);
    m_unread = element.Xml();
}

bool CQvStoredChannel::IsUnread() const
{
    Lock lock(m_lock);
    return !m_unread.empty();
}

void CQvStoredChannel::WriteUnread(XmlNode& parent) const
{
    Lock lock(m_lock);
    // The element as it was read: it was well-formed then, and a plain tree holds it as it stands.
    pugi::xml_document kept;
    if (kept.load_buffer(m_unread.data(), m_unread.size(), pugi::parse_default | pugi::parse_comments))
        parent.Raw().append_copy(kept.document_element());
}

HRESULT CQvStoredChannel::GetName(BSTR* name)
{
    return GetField(m_name, name);
}
HRESULT CQvStoredChannel::SetName(const BSTR& name)
{
    return SetField(m_name, name);
}
HRESULT CQvStoredChannel::GetType(std::int32_t* type)
{
    return GetField(m_type, type);
}
HRESULT CQvStoredChannel::SetType(std::int32_t type)
{
    return type < 1 || type > 3 ? E_INVALIDARG : SetField(m_type, type);
}
HRESULT CQvStoredChannel::GetSampleRate(std::int32_t* rate)
{
    return GetField(m_sampleRate, rate);
}
HRESULT CQvStoredChannel::SetSampleRate(std::int32_t rate)
{
    return rate < 1 ? E_INVALIDARG : SetField(m_sampleRate, rate);
}
HRESULT CQvStoredChannel::GetDataTypeIndex(std::int16_t* index)
{
    return GetField(m_dataTypeIndex, index);
}
HRESULT CQvStoredChannel::SetDataTypeIndex(std::int16_t index)
{
    return SetField(m_dataTypeIndex, index);
}
HRESULT CQvStoredChannel::GetUnit(BSTR* unit)
{
    return GetField(m_unit, unit);
}
HRESULT CQvStoredChannel::SetUnit(const BSTR& unit)
{
    return SetField(m_unit, unit);
}
HRESULT CQvStoredChannel::GetRange(double* range)
{
    return GetField(m_range, range);
}
HRESULT CQvStoredChannel::SetRange(double range)
{
    return std::isfinite(range) ? SetField(m_range, range) : E_INVALIDARG;
}
HRESULT CQvStoredChannel::GetUpper(double* upper)
{
    return GetField(m_upper, upper);
}
HRESULT CQvStoredChannel::SetUpper(double upper)
{
    return std::isfinite(upper) ? SetField(m_upper, upper) : E_INVALIDARG;
}
HRESULT CQvStoredChannel::GetLower(double* lower)
{
    return GetField(m_lower, lower);
}
HRESULT CQvStoredChannel::SetLower(double lower)
{
    return std::isfinite(lower) ? SetField(m_lower, lower) : E_INVALIDARG;
}
HRESULT CQvStoredChannel::GetUserInput(VARIANT_BOOL* userInput)
{
    return GetField(m_userInput, userInput);
}
HRESULT CQvStoredChannel::SetUserInput(VARIANT_BOOL userInput)
{
    return SetField(m_userInput, userInput ? VARIANT_TRUE : VARIANT_FALSE);
}
HRESULT CQvStoredChannel::GetKind(std::int32_t* kind)
{
    return GetField(m_kind, kind);
}

HRESULT CQvStoredChannel::GetStepNames(Variant* names)
{
    if (!names)
        return E_POINTER;
    Lock lock(m_lock);
    SafeArray* array = SafeArray::CreateVector(VT_BSTR, 0, static_cast<unsigned long>(m_stepNames.size()));
    if (!array)
        return E_OUTOFMEMORY;
    for (std::size_t i = 0; i < m_stepNames.size(); ++i)
        array->PutElement({static_cast<long>(i)}, &m_stepNames[i]);
    *names = Variant::Array(array);
    return S_OK;
}

HRESULT CQvStoredChannel::SetStepNames(const Variant& names)
{
    const SafeArray* array = names.ArrayOrArrayRef();
    if (!array || array->DimensionCount() != 1 || array->ElementType() != VT_BSTR)
        return E_INVALIDARG;
    std::vector<std::string> steps(array->Bounds()[0].count);
    for (std::size_t i = 0; i < steps.size(); ++i)
        array->GetElement({array->Bounds()[0].lowerBound + static_cast<long>(i)}, &steps[i]);
    {
        Lock lock(m_lock);
        m_stepNames = std::move(steps);
    }
    Touch();
    return S_OK;
}

HRESULT CQvStoredChannel::WriteSamples(SafeArray* samples)
{
    if (!samples)
        return E_POINTER;
    if (samples->DimensionCount() != 1 || samples->ElementType() != VT_R4)
        return E_INVALIDARG;
    void* data = nullptr;
    if (FAILED(samples->AccessData(&data)))
        return E_FAIL;
    const std::size_t count = samples->Bounds()[0].count;
    HRESULT hr = S_OK;
    {
        Lock lock(m_lock);
        const StudyWriteLock::Inside inside(*m_writeLock);
        hr = TakesNoWrite() ? E_UNEXPECTED : BecomeWritable(false);
        const int error = SUCCEEDED(hr) ? m_files->Append(m_samples, data, count * sizeof(float)) : 0;
        if (error != 0)
        {
            // Keep the file at whole hand-overs: what was written of this array goes again.
            m_files->Truncate(m_samples, m_proof.SampleCount() * static_cast<std::int64_t>(sizeof(float)));
            hr = RefuseWrite(error, SampleFileName(m_number));
        }
        else if (SUCCEEDED(hr))
        {
            m_proof.Counted(static_cast<const float*>(data), count);
            m_proof.Appended(File::Samples, data, count * sizeof(float));
        }
        // Marked before the count is seen: a commit that counts these samples finds them to be synced.
        m_proof.MarkUnsynced(File::Samples);
    }
    samples->UnaccessData();
    return hr;
}

HRESULT CQvStoredChannel::SetSampleCount(std::int64_t count)
{
    if (count < 0)
        return E_INVALIDARG;
    // The folder is looked at once, as the cut begins: a folder moved meanwhile takes the whole cut with it.
    bool looked = false;
    const auto becomeWritable = [&]() -> HRESULT
    {
        if (TakesNoWrite())
            return E_UNEXPECTED;
        return BecomeWritable(!std::exchange(looked, true));
    };
    // Samples a commit or save may have counted are kept in a file beside, then the journal counts the
    // channel without them, and only then are they cut: a writer killed after the cut leaves no entry that
    // counts what the file no longer holds, which an open would take for a power cut, taking every channel
    // back with it. The study counts the channels under its own lock, which is taken before a channel's, so
    // the note is asked outside this one.
    bool noted = false;
    if (const StudyCutNote::Note note = m_cutNote ? m_cutNote->Get() : StudyCutNote::Note())
    {
        bool counted = false;
        {
            Lock lock(m_lock);
            const StudyWriteLock::Inside inside(*m_writeLock);
            if (const HRESULT hr = becomeWritable(); FAILED(hr))
                return hr;
            counted = count < m_proof.DescribedCount();
            if (counted &&
                !KeepTail(m_samples, SampleFileName(m_number), count * std::int64_t{sizeof(float)}))
                return WriteError(errno);
        }
        if (counted)
        {
            if (const HRESULT hr = note(*this, count); FAILED(hr))
                return hr;
            noted = true;
        }
    }
    Lock lock(m_lock);
    const StudyWriteLock::Inside inside(*m_writeLock);
    if (const HRESULT hr = becomeWritable(); FAILED(hr))
        return hr;
    m_proof.MarkUnsynced(File::Samples);
    const auto bytes = [](std::int64_t samples)
    { return samples * static_cast<std::int64_t>(sizeof(float)); };
    const std::int64_t held = m_proof.SampleCount();
    if (count <= held)
    {
        // Samples a commit may count are kept in a file beside first. Samples after them are of a hand-over
        // not every channel received: they are no part of the study, and the cut, which frees room, goes
        // ahead on a full disk too.
        if (!Cut(m_samples, File::Samples, SampleFileName(m_number), bytes(count),
                 !noted && count < m_proof.DescribedCount()))
            return WriteError(errno);
        // A cut the journal did not note first (a channel outside a study) is noted by the next commit or
        // the close.
        if (count < m_proof.DescribedCount() && !noted)
            m_proof.CutNotNoted();
        m_proof.CutTo(count);
        return S_OK;
    }
    static const std::vector<float> zeros(4096, 0.0f);
    for (std::int64_t left = count - held; left > 0;)
    {
        const std::int64_t chunk = std::min<std::int64_t>(left, static_cast<std::int64_t>(zeros.size()));
        if (const int error =
                m_files->Append(m_samples, zeros.data(), static_cast<std::size_t>(bytes(chunk)));
            error != 0)
        {
            if (m_files->Truncate(m_samples, bytes(held)) == 0)
                m_proof.Cut(File::Samples, bytes(held));
            return RefuseWrite(error, SampleFileName(m_number));
        }
        m_proof.Appended(File::Samples, zeros.data(), static_cast<std::size_t>(bytes(chunk)));
        left -= chunk;
    }
    m_proof.CountedZeros(count);
    return S_OK;
}

void CQvStoredChannel::MarkDescribed(std::int64_t count)
{
    Lock lock(m_lock);
    m_proof.MarkDescribed(count);
}

std::int64_t CQvStoredChannel::DescribedCount() const
{
    Lock lock(m_lock);
    return m_proof.DescribedCount();
}

std::int64_t CQvStoredChannel::SampleCount() const
{
    Lock lock(m_lock);
    return m_proof.SampleCount();
}

void CQvStoredChannel::LimitReadsTo(std::int64_t count)
{
    Lock lock(m_lock);
    m_proof.CutTo(count);
    m_standInFrom = std::min(m_standInFrom, m_proof.SampleCount());
}

bool CQvStoredChannel::IsWritable() const
{
    Lock lock(m_lock);
    return m_writable;
}

void CQvStoredChannel::ReadSampleSize()
{
    Lock lock(m_lock);
    if (m_writable || m_samples < 0)
        return;
    const std::int64_t bytes = m_files->Size(m_samples);
    if (bytes < 0)
        return;
    m_proof.StartSamples(bytes);
    // What this object read of the file, for its first write: the samples it now knows of.
    m_writeLock->NoteRead(SampleFileName(m_number), StudyFileMark::OfHandle(m_samples));
}

int CQvStoredChannel::SyncFiles()
{
    // One sync at a time: a caller that finds nothing left to sync knows that the sync which took it ended.
    Lock syncing(m_syncLock);
    const int sampleError = SyncFile(m_samples, File::Samples);
    const int packetError = SyncFile(m_packets, File::Packets);
    return sampleError != 0 ? sampleError : packetError;
}

void CQvStoredChannel::PassEnded(bool good)
{
    // A write or a save's sync may hold the channel for as long as the disk takes: a pass that finds it
    // busy leaves a failure it saw to the next pass that finds it free.
    if (!good)
        m_failedPassPending = true;
    std::unique_lock syncing(m_syncLock, std::try_to_lock);
    if (!syncing.owns_lock())
        return;
    std::unique_lock lock(m_lock, std::try_to_lock);
    if (!lock.owns_lock())
        return;
    if (m_failedPassPending.exchange(false))
        m_proof.PassEnded(false);
    if (good)
        m_proof.PassEnded(true);
}

int CQvStoredChannel::SyncFile(const int& handle, File file)
{
    // A failed sync marks its file again: a file not marked holds nothing that a failed sync covered.
    if (!m_proof.TakeUnsynced(file))
        return 0;
    int open = -1;
    std::int64_t upTo = 0;
    int error = 0;
    {
        Lock lock(m_lock);
        open = handle;
        if (open < 0)
            return 0;
        // What a failed sync covered is written again under the lock, so that no write lands in between.
        error = m_proof.BeginSync(file, *m_files, open, &upTo);
    }
    // Outside the lock: a sync takes as long as the disk does, and writes go on meanwhile. The handle stays
    // open as long as the caller holds the channel.
    if (error == 0)
        error = m_files->Sync(open);
    Lock lock(m_lock);
    return m_proof.EndSync(file, upTo, error);
}

std::int64_t CQvStoredChannel::DurableSampleCount() const
{
    Lock lock(m_lock);
    return m_proof.DurableSampleCount();
}

bool CQvStoredChannel::HoldsUnproven() const
{
    Lock lock(m_lock);
    return m_proof.Unproven(File::Samples) || m_proof.Unproven(File::Packets);
}

bool CQvStoredChannel::Lost(LostParts* lost) const
{
    std::unique_lock lock(m_lock, std::try_to_lock);
    if (!lock.owns_lock())
        return false;
    m_proof.Lost(lost);
    lost->rate = m_sampleRate;
    return true;
}

bool CQvStoredChannel::SyncedSampleCount(std::int64_t* count) const
{
    std::unique_lock lock(m_lock, std::try_to_lock);
    if (!lock.owns_lock())
        return false;
    *count = m_proof.SyncedSampleCount();
    return true;
}

HRESULT CQvStoredChannel::WritePacket(const Variant& packet)
{
    std::vector<double> values;
    if (const SafeArray* array = packet.ArrayOrArrayRef())
    {
        // A vector of values, or a 2 x N array of pairs (a user input's time and value) kept in memory order.
        const unsigned dimensions = array->DimensionCount();
        if (dimensions != 1 && (dimensions != 2 || array->Bounds()[0].count != 2))
            return E_INVALIDARG;
        const std::size_t count = array->ElementCount();
        const VARTYPE type = array->ElementType();
        if (type != VT_R8 && type != VT_R4 && type != VT_I4)
            return E_INVALIDARG;
        std::vector<long> indices(dimensions);
        for (std::size_t i = 0; i < count; ++i)
        {
            // Dimension 0 varies fastest.
            std::size_t rest = i;
            for (unsigned d = 0; d < dimensions; ++d)
            {
                const SafeArrayBound& bound = array->Bounds()[d];
                indices[d] = bound.lowerBound + static_cast<long>(rest % bound.count);
                rest /= bound.count;
            }
            double v = 0;
            if (type == VT_R8)
                array->GetElement(indices, &v);
            else if (type == VT_R4)
            {
                float f = 0;
                array->GetElement(indices, &f);
                v = f;
            }
            else
            {
                std::int32_t n = 0;
                array->GetElement(indices, &n);
                v = n;
            }
            values.push_back(v);
        }
    }
    else
    {
        Variant number;
        if (packet.IsEmpty() || packet.Type() == VT_BSTR || FAILED(packet.ChangeType(VT_R8, &number)))
            return E_INVALIDARG;
        values.push_back(number.R8());
    }
    if (values.empty())
        return E_INVALIDARG;
    std::vector<char> bytes(4 + values.size() * 8);
    const auto count = static_cast<std::uint32_t>(values.size());
    std::memcpy(bytes.data(), &count, 4);
    if (!values.empty())
        std::memcpy(bytes.data() + 4, values.data(), values.size() * 8);
    Lock lock(m_lock);
    const StudyWriteLock::Inside inside(*m_writeLock);
    if (TakesNoWrite())
        return E_UNEXPECTED;
    if (const HRESULT hr = BecomeWritable(false); FAILED(hr))
        return hr;
    if (const int error = m_files->Append(m_packets, bytes.data(), bytes.size()); error != 0)
    {
        m_files->Truncate(m_packets, m_proof.PacketBytes());
        return RefuseWrite(error, PacketFileName(m_number));
    }
    m_packetIndex.emplace_back(m_proof.PacketBytes() + 4, count);
    m_proof.PacketAppended(bytes.data(), bytes.size());
    return S_OK;
}

HRESULT CQvStoredChannel::GetSampleCount(std::int64_t* count)
{
    if (!count)
        return E_POINTER;
    Lock lock(m_lock);
    *count = m_proof.SampleCount();
    return S_OK;
}

HRESULT CQvStoredChannel::ReadSamples(std::int64_t first, std::int32_t count, SafeArray** samples)
{
    if (!samples)
        return E_POINTER;
    *samples = nullptr;
    Lock lock(m_lock);
    if (first < 0 || count < 0 || first + count > m_proof.SampleCount())
        return E_INVALIDARG;
    SafeArray* array = SafeArray::CreateVector(VT_R4, 0, static_cast<unsigned long>(count));
    if (!array)
        return E_OUTOFMEMORY;
    void* data = nullptr;
    array->AccessData(&data);
    const int error = ReadHeld(first, count, static_cast<float*>(data));
    array->UnaccessData();
    if (error != 0)
    {
        SafeArray::Destroy(array);
        return E_FAIL;
    }
    *samples = array;
    return S_OK;
}

HRESULT CQvStoredChannel::ReadSeconds(std::int32_t start, std::int32_t length, Variant* samples)
{
    if (!samples)
        return E_POINTER;
    samples->Clear();
    if (start < 0 || length < 0)
        return E_INVALIDARG;
    std::vector<float> values;
    bool stepped = false;
    {
        Lock lock(m_lock);
        stepped = m_type == 3;
        const std::int64_t first = std::int64_t{start} * m_sampleRate;
        const std::int64_t wanted = std::int64_t{length} * m_sampleRate;
        const std::int64_t count = std::clamp<std::int64_t>(m_proof.SampleCount() - first, 0, wanted);
        values.resize(static_cast<std::size_t>(count));
        if (ReadHeld(first, count, values.data()) != 0)
            return E_FAIL;
    }
    SafeArray* array =
        SafeArray::CreateVector(stepped ? VT_I2 : VT_R4, 0, static_cast<unsigned long>(values.size()));
    if (!array)
        return E_OUTOFMEMORY;
    void* data = nullptr;
    array->AccessData(&data);
    if (stepped)
    {
        auto* steps = static_cast<std::int16_t*>(data);
        for (std::size_t i = 0; i < values.size(); ++i)
            steps[i] = std::isfinite(values[i])
                           ? static_cast<std::int16_t>(
                                 std::clamp(std::lround(values[i]), long{INT16_MIN}, long{INT16_MAX}))
                           : std::int16_t{0};
    }
    else if (!values.empty())
        std::memcpy(data, values.data(), values.size() * sizeof(float));
    array->UnaccessData();
    *samples = Variant::Array(array);
    return S_OK;
}

HRESULT CQvStoredChannel::GetPacketCount(std::int32_t* count)
{
    if (!count)
        return E_POINTER;
    Lock lock(m_lock);
    *count = static_cast<std::int32_t>(m_packetIndex.size());
    return S_OK;
}

HRESULT CQvStoredChannel::ReadPacket(std::int32_t index, Variant* packet)
{
    if (!packet)
        return E_POINTER;
    Lock lock(m_lock);
    if (index < 0 || static_cast<std::size_t>(index) >= m_packetIndex.size())
        return E_INVALIDARG;
    const auto [offset, count] = m_packetIndex[static_cast<std::size_t>(index)];
    SafeArray* array = SafeArray::CreateVector(VT_R8, 0, count);
    if (!array)
        return E_OUTOFMEMORY;
    void* data = nullptr;
    array->AccessData(&data);
    const int error = count == 0 ? 0 : m_files->Read(m_packets, offset, data, count * 8u);
    array->UnaccessData();
    *packet = Variant::Array(array);
    return error == 0 ? S_OK : E_FAIL;
}

void CQvStoredChannel::Write(XmlDocument& document, XmlNode& element) const
{
    Lock lock(m_lock);
    element.SetAttribute("number", FormatInt(m_number));
    element.SetAttribute("kind", FormatInt(m_kind));
    element.SetAttribute("name", m_name);
    element.SetAttribute("type", FormatInt(m_type));
    element.SetAttribute("rate", FormatInt(m_sampleRate));
    element.SetAttribute("dataType", FormatInt(m_dataTypeIndex));
    element.SetAttribute("unit", m_unit);
    element.SetAttribute("range", FormatShortest(m_range));
    element.SetAttribute("upper", FormatShortest(m_upper));
    element.SetAttribute("lower", FormatShortest(m_lower));
    element.SetAttribute("userInput", FormatInt(m_userInput));
    std::string spans;
    for (const CStoredChannelProof::FailedSpan& span : m_proof.FailedSpans())
        spans += (spans.empty() ? "" : " ") + FormatInt(span.from) + "," + FormatInt(span.to) + "," +
                 SampleChecksum::Text(span.checksum);
    if (!spans.empty())
    {
        element.SetAttribute(kFailedSpans, spans);
        // The spans are in doubt until an open in another start of the computer checks them.
        if (const std::string boot = m_proof.FailedSinceStart() ? m_files->BootId() : m_failedSpansBoot;
            !boot.empty())
            element.SetAttribute(kFailedSpansBoot, boot);
    }
    for (const std::string& step : m_stepNames)
        element.AppendChild(document.CreateElement("STEP")).SetText(step);
}

std::string CQvStoredChannel::CheckFailedSpans()
{
    Lock lock(m_lock);
    std::string said;
    if (m_lost)
        return said;
    for (const CStoredChannelProof::FailedSpan& span : m_proof.FailedSpansNotHeld())
    {
        const auto time = [this](std::int64_t sample)
        { return m_sampleRate > 0 ? " (" + FormatDuration(sample / m_sampleRate) + ")" : std::string(); };
        said +=
            std::string(said.empty() ? "" : "\n") + "\"" + StudyFilePath(m_folder, SampleFileName(m_number)) +
            "\" does not hold samples " + FormatInt(span.from) + time(span.from) + " to " +
            FormatInt(span.to) + time(span.to) +
            " as they were recorded: syncs of them failed then, and the disk did not keep them although a "
            "later sync said it did, or more was written meanwhile than was kept for writing them again; "
            "they read as the disk holds them";
    }
    // Read within the start of the computer that wrote them, they may have come from its cache.
    m_proof.NoteFailedSpansChecked(said.empty() && !m_failedSpansBoot.empty() &&
                                   m_failedSpansBoot != m_files->BootId());
    return said;
}

bool CQvStoredChannel::Read(const XmlNode& element, std::string* error)
{
    long long type = 0, rate = 0, dataType = 0, userInput = 0;
    double range = 0, upper = 0, lower = 0;
    if (!ReadIntAttribute(element, "type", &type, error) ||
        !ReadIntAttribute(element, "rate", &rate, error) ||
        !ReadIntAttribute(element, "dataType", &dataType, error) ||
        !ReadIntAttribute(element, "userInput", &userInput, error) ||
        !ReadRealAttribute(element, "range", &range, error) ||
        !ReadRealAttribute(element, "upper", &upper, error) ||
        !ReadRealAttribute(element, "lower", &lower, error))
        return false;
    if (type < 0 || type > 3 || rate < 0 || rate > 1000000 || dataType < INT16_MIN || dataType > INT16_MAX)
    {
        *error = "channel " + FormatInt(m_number) + " has an impossible type, sample rate or data type";
        return false;
    }
    std::vector<std::string> steps;
    for (const XmlNode& child : element.ChildElements())
    {
        if (child.Name() != "STEP")
        {
            *error = "unexpected element <" + child.Name() + "> in channel " + FormatInt(m_number);
            return false;
        }
        steps.push_back(child.Text());
    }
    Lock lock(m_lock);
    m_name = element.Attribute("name");
    m_type = static_cast<std::int32_t>(type);
    m_sampleRate = static_cast<std::int32_t>(rate);
    m_dataTypeIndex = static_cast<std::int16_t>(dataType);
    m_unit = element.Attribute("unit");
    m_range = range;
    m_upper = upper;
    m_lower = lower;
    m_userInput = userInput ? VARIANT_TRUE : VARIANT_FALSE;
    m_stepNames = std::move(steps);
    // Spans that cannot be read check nothing.
    std::vector<CStoredChannelProof::FailedSpan> failedSpans;
    m_failedSpansBoot = element.Attribute(kFailedSpansBoot);
    const std::string spans = element.Attribute(kFailedSpans);
    for (std::size_t at = 0; at < spans.size();)
    {
        const std::size_t end = std::min(spans.find(' ', at), spans.size());
        const std::string text = spans.substr(at, end - at);
        const std::size_t first = text.find(','), second = text.find(',', first + 1);
        long long from = -1, to = -1;
        CStoredChannelProof::FailedSpan span;
        if (first != std::string::npos && second != std::string::npos &&
            ParseWholeInt(text.substr(0, first), &from) &&
            ParseWholeInt(text.substr(first + 1, second - first - 1), &to) &&
            SampleChecksum::ReadText(text.substr(second + 1), &span.checksum) && from >= 0 && to > from)
        {
            span.from = from;
            span.to = to;
            failedSpans.push_back(span);
        }
        at = end + 1;
    }
    m_proof.ReadFailedSpans(std::move(failedSpans));
    return true;
}

HRESULT CQvChannelList::Item(const Variant& index, IQvStoredChannel** channel)
{
    if (!channel)
        return E_POINTER;
    *channel = nullptr;
    Lock lock(m_lock);
    if (index.Type() == VT_BSTR)
    {
        for (const auto& stored : m_channels)
        {
            std::string name;
            stored->GetName(&name);
            if (name == index.Text())
                return HandOut(stored, channel);
        }
        return DISP_E_BADINDEX;
    }
    std::size_t position = 0;
    if (!ListPosition(index, m_channels.size(), &position))
        return DISP_E_BADINDEX;
    return HandOut(m_channels[position], channel);
}

HRESULT CQvChannelList::Count(std::int32_t* count)
{
    if (!count)
        return E_POINTER;
    Lock lock(m_lock);
    *count = static_cast<std::int32_t>(m_channels.size());
    return S_OK;
}

HRESULT CQvChannelList::CreateChannel(std::int32_t kind, IQvStoredChannel** channel)
{
    if (!channel)
        return E_POINTER;
    *channel = nullptr;
    if (kind != 0 && kind != 1)
        return E_INVALIDARG;
    std::string error;
    std::function<void(const std::string&)> sink;
    HRESULT hr = S_OK;
    {
        Lock lock(m_lock);
        if (m_folder.empty())
            return E_UNEXPECTED;
        if (m_channels.size() >= kMaxChannels)
            return E_FAIL;
        const auto number = static_cast<std::int32_t>(m_channels.size()) + 1;
        // The channel's files are made inside the study: a close meanwhile keeps the lock until they are.
        const StudyWriteLock::Inside inside(*m_writeLock);
        hr = m_writeLock->Take(&error);
        auto made = SUCCEEDED(hr) ? MakeComObject<CQvStoredChannel>(m_files, m_writeLock, m_keptBytes,
                                                                    m_folder, number, kind)
                                  : ComPtr<CQvStoredChannel>();
        if (made)
            made->UseCutNote(m_cutNote);
        if (made && !made->OpenFiles(true, &error))
            hr = WriteError(errno);
        if (SUCCEEDED(hr))
        {
            m_channels.push_back(made);
            *channel = made.Detach();
        }
        else
        {
            error = "Channel " + FormatInt(number) + " cannot be made: " + error + ".";
            sink = m_errorSink;
        }
    }
    // Told outside the list's lock: the study takes its own.
    if (FAILED(hr))
    {
        if (sink)
            sink(error);
        return hr;
    }
    Touch();
    return S_OK;
}

void CQvChannelList::SetErrorSink(std::function<void(const std::string&)> sink)
{
    Lock lock(m_lock);
    m_errorSink = std::move(sink);
}

void CQvChannelList::Clear()
{
    Lock lock(m_lock);
    m_channels.clear();
}

std::vector<ComPtr<CQvStoredChannel>> CQvChannelList::Channels() const
{
    Lock lock(m_lock);
    return m_channels;
}

std::uint64_t CQvChannelList::PartRevision() const
{
    Lock lock(m_lock);
    std::uint64_t revision = Revision();
    for (const auto& channel : m_channels)
        revision = std::max(revision, channel->Revision());
    return revision;
}

void CQvChannelList::SetFolder(const std::string& folder)
{
    Lock lock(m_lock);
    m_folder = folder;
}

void CQvChannelList::Write(XmlDocument& document, XmlNode& element) const
{
    Lock lock(m_lock);
    for (const auto& channel : m_channels)
    {
        if (channel->IsUnread())
        {
            channel->WriteUnread(element);
            continue;
        }
        XmlNode child = element.AppendChild(document.CreateElement("CHANNEL"));
        channel->Write(document, child);
    }
}

ComPtr<CQvStoredChannel> CQvChannelList::ReadChannel(const XmlNode& child, std::int32_t number,
                                                     std::string* error, bool mayBeLost) const
{
    long long stated = 0, kind = 0;
    if (child.Name() != "CHANNEL")
    {
        *error = "unexpected element <" + child.Name() + "> in <CHANNELS>";
        return {};
    }
    if (!ReadIntAttribute(child, "number", &stated, error) || !ReadIntAttribute(child, "kind", &kind, error))
        return {};
    if (stated != number || (kind != 0 && kind != 1))
    {
        *error = "channel " + FormatInt(stated) + " is out of order or of an unknown kind";
        return {};
    }
    auto channel = MakeComObject<CQvStoredChannel>(m_files, m_writeLock, m_keptBytes, m_folder, number,
                                                   static_cast<std::int32_t>(kind));
    channel->UseCutNote(m_cutNote);
    if (!channel->Read(child, error))
        return {};
    const std::string sampleName = CQvStoredChannel::SampleFileName(number);
    const std::string samplePath = StudyFilePath(m_folder, sampleName);
    if (!mayBeLost && !StudyFileMark::OfName(m_writeLock->Folder(), sampleName).exists)
    {
        *error = "the sample file \"" + samplePath + "\" is missing";
        return {};
    }
    if (!channel->OpenFiles(false, error, mayBeLost))
        return {};
    return channel;
}

bool CQvChannelList::Read(const XmlNode& element, std::string* error, std::vector<std::string>* skipped,
                          bool journal)
{
    const std::vector<XmlNode> children = element.ChildElements();
    if (children.size() > kMaxChannels)
    {
        *error = "<" + element.Name() + "> holds " + FormatInt(static_cast<long long>(children.size())) +
                 " channels, more than the " + FormatInt(static_cast<long long>(kMaxChannels)) +
                 " a study may have";
        return false;
    }
    const std::vector<ComPtr<CQvStoredChannel>> known = Channels();
    std::vector<ComPtr<CQvStoredChannel>> channels;
    for (const XmlNode& child : children)
    {
        // A channel is known by its place: its files are named by it, and a writer that takes the study up
        // again gives the n-th channel its n-th input. One that cannot be read keeps its place.
        const auto number = static_cast<std::int32_t>(channels.size()) + 1;
        const ComPtr<CQvStoredChannel> before = static_cast<std::size_t>(number) <= known.size()
                                                    ? known[static_cast<std::size_t>(number) - 1]
                                                    : ComPtr<CQvStoredChannel>();
        // A channel first described by the journal may have had its entry reach the disk before its files'
        // names did; one that a manifest describes had its files named for good before the manifest was
        // saved.
        ComPtr<CQvStoredChannel> channel =
            ReadChannel(child, number, error, journal && (!before || before->IsLost()));
        if (!channel && skipped && before && !before->IsUnread())
        {
            // A later description that cannot be read (a journal's) costs only itself.
            NoteSkipped(skipped,
                        "channel " + FormatInt(number) + " keeps the description it had (" + *error + ")");
            channel = before;
        }
        if (!channel)
        {
            if (!Skip(skipped, error,
                      "channel " + FormatInt(number) + " is not read (" + *error + "); its files " +
                          CQvStoredChannel::SampleFileName(number) + " and " +
                          CQvStoredChannel::PacketFileName(number) + " are kept as they are"))
                return false;
            channel = MakeComObject<CQvStoredChannel>(m_files, m_writeLock, m_keptBytes, m_folder, number, 0);
            channel->KeepUnread(child);
        }
        channels.push_back(channel);
    }
    Lock lock(m_lock);
    m_channels = std::move(channels);
    return true;
}
