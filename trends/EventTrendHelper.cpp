/*
 * Answers where scored events lie in time, as start and duration pairs laid flat in arrays of
 * doubles. A query reads the scoring into m_handedOut, the buffer that taking the live queue also
 * fills, so either call invalidates the pointer the other gave. Events given through AddEvent
 * collect in a separate list that is handed over whole. A graph type from 60 to 63 stands for
 * three scored types, and both the query filter and the code check expand it through the same
 * table.
 */
#include "trends/EventTrendHelper.h"

#include "trends/TrendStudyReads.h"

#include <algorithm>
#include <array>

namespace
{
struct SEventGroup
{
    int type;
    std::array<std::int32_t, 3> members;
};

constexpr SEventGroup kEventGroups[] = {
    {60, {1, 2, 3}},    // general apnea
    {61, {29, 30, 31}}, // general hypopnea
    {62, {46, 47, 48}}, // left eye movement
    {63, {49, 50, 51}}, // right eye movement
};

const SEventGroup* FindGroup(int type)
{
    for (const SEventGroup& group : kEventGroups)
        if (group.type == type)
            return &group;
    return nullptr;
}

// Appends a pair, growing the array to `first` doubles at its start and to twice its room when full.
void AppendPair(std::vector<double>& pairs, std::size_t first, double start, double duration)
{
    // Growth is set here, not left to the vector: 300 doubles hold 150 pairs, and the next pair
    // raises the room to 600. The test adds 2 because a pair goes in whole.
    if (pairs.capacity() == 0)
        pairs.reserve(first);
    else if (pairs.size() + 2 > pairs.capacity())
        pairs.reserve(pairs.capacity() * 2);
    pairs.push_back(start);
    pairs.push_back(duration);
}
} // namespace

CEventTrendHelper::CEventTrendHelper(int eventType, ColourRef colour, float size, ComPtr<IQvScoring> events)
    : CTrendHelper(TREND_KIND_EVENT, size), m_eventType(eventType), m_events(std::move(events))
{
    m_colour = colour;
}

std::vector<std::int32_t> CEventTrendHelper::QueriedTypes() const
{
    if (const SEventGroup* group = FindGroup(m_eventType))
        return {group->members.begin(), group->members.end()};
    return {m_eventType};
}

int CEventTrendHelper::QueryEvents(int start, int length, const double** pairs)
{
    *pairs = nullptr;
    if (!m_events)
        return 0;
    const std::vector<std::int32_t> types = QueriedTypes();
    SafeArray* filter = SafeArray::CreateVector(VT_I4, 0, static_cast<unsigned long>(types.size()));
    for (std::size_t i = 0; i < types.size(); ++i)
        filter->PutElement({static_cast<long>(i)}, &types[i]);
    SafeArray* found = nullptr;
    // The end of the window is added as a double, so a large start plus length cannot overflow an
    // int.
    const HRESULT hr =
        m_events->QueryEvents(start, static_cast<double>(start) + length, Variant::Array(filter), &found);
    std::vector<double> records;
    // The values are copied out before the array is destroyed, which happens whether or not the
    // read succeeded.
    const bool read = SUCCEEDED(hr) && ReadEventRecords(found, &records);
    SafeArray::Destroy(found);
    if (!read)
        return 0;
    const std::size_t events = records.size() / IQvScoring::kEventValues;
    if (events > 0)
    {
        m_handedOut.assign(2 * events, 0.0);
        for (std::size_t e = 0; e < events; ++e)
        {
            // Values 2 and 3 of a record, counted from 0, are the start and the duration; the
            // others are dropped.
            m_handedOut[2 * e] = records[e * IQvScoring::kEventValues + 2];
            m_handedOut[2 * e + 1] = records[e * IQvScoring::kEventValues + 3];
        }
        *pairs = m_handedOut.data();
    }
    // Counts doubles, not events: three events return 6. TakeAddedEvents counts pairs instead.
    return static_cast<int>(2 * events);
}

int CEventTrendHelper::TakePendingEvents(int, const double** pairs)
{
    if (m_pending.empty())
    {
        *pairs = nullptr;
        return 0;
    }
    m_handedOut = std::move(m_pending);
    m_pending = {};
    *pairs = m_handedOut.data();
    return static_cast<int>(m_handedOut.size());
}

void CEventTrendHelper::AddEvent(double start, double duration)
{
    AppendPair(m_added, kFirstAddedCapacity, start, duration);
}

void CEventTrendHelper::QueueLiveEvent(double start, double duration)
{
    AppendPair(m_pending, kFirstPendingCapacity, start, duration);
}

void CEventTrendHelper::RemovePendingEvents(double start, double length)
{
    std::vector<double> kept;
    // Keeps the room of the old queue, so that AppendPair goes on doubling from there.
    kept.reserve(m_pending.capacity());
    for (std::size_t i = 0; i + 1 < m_pending.size(); i += 2)
    {
        const double begins = m_pending[i];
        const double ends = begins + m_pending[i + 1];
        // Touching is not overlapping: for a window from 100 to 130, an event from 95 to 100 stays
        // and one from 95 to 101 goes.
        if (!(ends > start && begins < start + length))
            kept.insert(kept.end(), {begins, m_pending[i + 1]});
    }
    m_pending = std::move(kept);
}

int CEventTrendHelper::TakeAddedEvents(std::vector<double>* pairs)
{
    // With nothing to hand over, the caller's vector is left as it was.
    if (m_added.size() < 2)
        return 0;
    *pairs = std::move(m_added);
    m_added = {};
    return static_cast<int>(pairs->size() / 2);
}

bool CEventTrendHelper::CopySettings(const CTrendHelper& other)
{
    const auto* event = dynamic_cast<const CEventTrendHelper*>(&other);
    if (!event || event->m_eventType != m_eventType)
        return false;
    // Only the look is copied; the events, the queues and the last requested end stay this graph's
    // own.
    m_colour = event->m_colour;
    m_size = event->m_size;
    return true;
}

bool CEventTrendHelper::AcceptsCode(int code) const
{
    if (const SEventGroup* group = FindGroup(m_eventType))
        return std::find(group->members.begin(), group->members.end(), code) != group->members.end();
    return code == m_eventType;
}

bool CEventTrendHelper::RequestData(int code, bool reset, int upTo, int cookie)
{
    const double* pairs = nullptr;
    // Without a reset the query continues where the previous request ended.
    const int start = reset ? 0 : m_lastRequestedEnd;
    const int count = QueryEvents(start, upTo - start, &pairs);
    m_lastRequestedEnd = upTo;
    return PostEventResult(code, count, pairs, cookie);
}

std::string CEventTrendHelper::GetDisplayName() const
{
    const std::string name = TrendEventName(m_eventType);
    return name.empty() ? "?" : name;
}
