#include "components/studystore/SyncProof.h"

#include <algorithm>
#include <cerrno>
#include <utility>

bool CSyncProof::Budget::Take(std::int64_t bytes)
{
    std::int64_t left = m_left.load(std::memory_order_relaxed);
    do
    {
        if (left < bytes)
            return false;
    } while (!m_left.compare_exchange_weak(left, left - bytes, std::memory_order_relaxed));
    return true;
}

void CSyncProof::Budget::GiveBack(std::int64_t bytes)
{
    m_left.fetch_add(bytes, std::memory_order_relaxed);
}

CSyncProof::CSyncProof(std::shared_ptr<Budget> budget) : m_budget(std::move(budget))
{
}

CSyncProof::~CSyncProof()
{
    Forget();
}

void CSyncProof::Start(std::int64_t size)
{
    Forget();
    m_proven = m_end = m_keptFrom = m_syncedTo = m_goodProven = size;
    m_rereadFrom = m_rereadTo = size;
    m_failed = false;
    m_lost.clear();
    m_error = 0;
    m_failedFrom = m_failedTo = 0;
}

void CSyncProof::StartUnproven(std::int64_t proven, std::int64_t size)
{
    Start(size);
    proven = std::clamp<std::int64_t>(proven, 0, size);
    m_proven = m_rereadFrom = m_goodProven = proven;
    m_failed = proven < size;
}

void CSyncProof::Appended(const void* data, std::size_t size)
{
    const auto bytes = static_cast<std::int64_t>(size);
    const std::int64_t at = m_end;
    m_end += bytes;
    if (size == 0)
        return;
    if (!m_budget->Take(bytes))
    {
        // What a failed sync covered can no longer be written again: it may be lost, and what is written
        // from here on is proven after it. Bytes no sync covered yet are still the file's to hand over: a
        // sync that fails later costs them.
        Forget();
        m_keptFrom = at;
        if (m_failed)
            LoseUnkept();
        m_keptFrom = m_end;
        return;
    }
    // Appends between two syncs grow one piece (a packet is a few bytes), so that the pieces a sync proves
    // are let go whole; a piece holds at most kPieceRoom, so that bytes that come fast are copied once, not
    // again each time their piece outgrows its room.
    const bool grows = !m_kept.empty() && m_kept.back().at >= m_syncedTo &&
                       m_kept.back().at + static_cast<std::int64_t>(m_kept.back().bytes.size()) == at;
    if (grows && m_kept.back().bytes.size() + size <= kPieceRoom)
        m_kept.back().bytes.append(static_cast<const char*>(data), size);
    else
    {
        std::string piece = std::exchange(m_spare, std::string());
        // The piece before is full: the next takes its whole room at once.
        if (grows)
            piece.reserve(kPieceRoom);
        piece.assign(static_cast<const char*>(data), size);
        m_kept.push_back({at, std::move(piece)});
    }
    m_keptBytes += bytes;
}

void CSyncProof::Cut(std::int64_t size)
{
    size = std::max<std::int64_t>(0, std::min(size, m_end));
    while (!m_kept.empty() && m_kept.back().at >= size)
    {
        m_keptBytes -= static_cast<std::int64_t>(m_kept.back().bytes.size());
        m_budget->GiveBack(static_cast<std::int64_t>(m_kept.back().bytes.size()));
        LetGo(std::move(m_kept.back().bytes));
        m_kept.pop_back();
    }
    if (!m_kept.empty())
    {
        Piece& last = m_kept.back();
        const auto keep = static_cast<std::size_t>(size - last.at);
        if (keep < last.bytes.size())
        {
            m_keptBytes -= static_cast<std::int64_t>(last.bytes.size() - keep);
            m_budget->GiveBack(static_cast<std::int64_t>(last.bytes.size() - keep));
            last.bytes.resize(keep);
        }
    }
    // What a failed sync covered is gone with the cut once nothing beyond the proven bytes is left: what is
    // written from here on is kept afresh.
    if (size <= m_proven)
        m_failed = false;
    std::erase_if(m_lost, [size](const auto& range) { return range.first >= size; });
    if (!m_lost.empty())
        m_lost.back().second = std::min(m_lost.back().second, size);
    m_end = size;
    m_proven = std::min(m_proven, size);
    m_keptFrom = std::min(m_keptFrom, size);
    m_rereadFrom = std::min(m_rereadFrom, size);
    m_rereadTo = std::min(m_rereadTo, size);
    m_cutSinceSync = std::min(m_cutSinceSync, size);
    m_failedTo = std::min(m_failedTo, size);
    m_failedFrom = std::min(m_failedFrom, m_failedTo);
    m_goodProven = std::min(m_goodProven, size);
}

void CSyncProof::FailedBefore(std::int64_t from, std::int64_t to)
{
    to = std::min(to, m_end);
    if (to <= from)
        return;
    m_failedFrom = m_failedTo > m_failedFrom ? std::min(m_failedFrom, from) : from;
    m_failedTo = std::max(m_failedTo, to);
}

bool CSyncProof::PassEnded(bool good)
{
    if (good)
    {
        m_goodProven = m_proven;
        return false;
    }
    const std::int64_t from = std::min(m_goodProven, m_end);
    if (from >= m_proven)
        return false;
    // What is no longer kept is read back from the file; what is kept is written again from the pieces.
    const bool rereading = m_rereadTo > std::max(m_rereadFrom, m_proven);
    m_rereadFrom = rereading ? std::min(m_rereadFrom, from) : from;
    m_rereadTo = std::max(rereading ? m_rereadTo : from, std::min(m_keptFrom, m_end));
    m_failedFrom = m_failedTo > m_failedFrom ? std::min(m_failedFrom, from) : from;
    m_failedTo = std::max(m_failedTo, m_proven);
    m_proven = from;
    m_failed = true;
    // What was no longer kept is read back from the file with the rest: it is not lost for want of room.
    std::erase_if(m_lost, [from](const auto& range) { return range.first >= from; });
    return true;
}

int CSyncProof::BeginSync(StudyFiles& files, int handle, std::int64_t* upTo)
{
    *upTo = m_syncedTo = m_end;
    m_cutSinceSync = std::numeric_limits<std::int64_t>::max();
    if (!m_failed)
        return 0;
    if (const int error = WriteAgainFromFile(files, handle); error != 0)
        return error;
    // The pages the failed sync could not write were dropped: they reach the disk only as written again.
    for (const Piece& piece : m_kept)
        if (const int error = files.WriteAt(handle, piece.at, piece.bytes.data(), piece.bytes.size());
            error != 0)
            return error;
    return 0;
}

int CSyncProof::EndSync(std::int64_t upTo, int error)
{
    if (error == 0)
    {
        m_failed = false;
        m_proven = std::max(m_proven, std::min(upTo, m_cutSinceSync));
        ForgetProven();
        if (m_proven >= m_rereadTo)
            m_rereadFrom = m_rereadTo = m_proven;
        return 0;
    }
    if (m_end <= m_proven)
        return 0;
    m_failed = true;
    m_error = error;
    m_failedFrom = m_failedTo > m_failedFrom ? std::min(m_failedFrom, m_proven) : m_proven;
    m_failedTo = std::max(m_failedTo, upTo);
    // Bytes that were not kept cannot be written again.
    LoseUnkept();
    return error;
}

void CSyncProof::LoseUnkept()
{
    // What is read back from the file is written again from there.
    const std::int64_t from = std::max(m_proven, m_rereadTo);
    if (m_keptFrom <= from)
        return;
    if (!m_lost.empty() && m_lost.back().second >= from)
        m_lost.back().second = m_keptFrom;
    else
        m_lost.emplace_back(from, m_keptFrom);
    // Proven beside what is lost, unless bytes before it are still to be read back and written again.
    if (m_rereadTo <= m_proven)
        m_proven = m_keptFrom;
}

int CSyncProof::WriteAgainFromFile(StudyFiles& files, int handle) const
{
    constexpr std::int64_t kPiece = std::int64_t{1} << 18;
    std::string piece;
    for (std::int64_t at = std::max(m_rereadFrom, m_proven); at < m_rereadTo; at += kPiece)
    {
        piece.resize(static_cast<std::size_t>(std::min(kPiece, m_rereadTo - at)));
        if (const int error = files.Read(handle, at, piece.data(), piece.size()); error != 0)
            return error;
        if (const int error = files.WriteAt(handle, at, piece.data(), piece.size()); error != 0)
            return error;
    }
    return 0;
}

void CSyncProof::Forget()
{
    if (m_keptBytes > 0)
        m_budget->GiveBack(m_keptBytes);
    m_kept.clear();
    m_keptBytes = 0;
    m_keptFrom = m_end;
}

void CSyncProof::ForgetProven()
{
    while (!m_kept.empty() &&
           m_kept.front().at + static_cast<std::int64_t>(m_kept.front().bytes.size()) <= m_proven)
    {
        m_keptBytes -= static_cast<std::int64_t>(m_kept.front().bytes.size());
        m_budget->GiveBack(static_cast<std::int64_t>(m_kept.front().bytes.size()));
        LetGo(std::move(m_kept.front().bytes));
        m_kept.pop_front();
    }
    m_keptFrom = std::max(m_keptFrom, m_proven);
}

void CSyncProof::LetGo(std::string&& bytes)
{
    if (bytes.capacity() > m_spare.capacity() && bytes.capacity() <= kPieceRoom)
    {
        m_spare = std::move(bytes);
        m_spare.clear();
    }
}
