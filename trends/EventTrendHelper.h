#pragma once

#include "components/interfaces/StudyStore.h"
#include "trends/TrendHelper.h"

#include <string>
#include <vector>

// An event graph: where events of one scored event type, or of one group of three types (60 to 63), lie
// in time. Its source is a scoring of the study; events come as start and duration pairs of doubles, in
// seconds from the start of the study.
class CEventTrendHelper : public CTrendHelper
{
public:
    // The first arrays of events given and queued live, in doubles; full ones double.
    static constexpr std::size_t kFirstAddedCapacity = 300;
    static constexpr std::size_t kFirstPendingCapacity = 200;

    CEventTrendHelper(int eventType, ColourRef colour, float size, ComPtr<IQvScoring> events);

    int QueryEvents(int start, int length, const double** pairs) override;
    int TakePendingEvents(int ignored, const double** pairs) override;
    void AddEvent(double start, double duration) override;
    bool CopySettings(const CTrendHelper& other) override;
    bool AcceptsCode(int code) const override;
    bool IsEventGraph() const override { return true; }
    bool RequestData(int code, bool reset, int upTo, int cookie) override;

    // Hands the events given since the last call over to the caller; the number of pairs.
    int TakeAddedEvents(std::vector<double>* pairs);
    void QueueLiveEvent(double start, double duration);
    // Drops the queued live events that overlap the window (those that end after its start and begin
    // before its end).
    void RemovePendingEvents(double start, double length);
    // The name of the event type; "?" when it has none.
    std::string GetDisplayName() const;
    int GetEventType() const { return m_eventType; }
    std::size_t GetAddedCapacity() const { return m_added.capacity(); }

private:
    // The types a query of this graph asks for.
    std::vector<std::int32_t> QueriedTypes() const;

    int m_eventType;
    std::vector<double> m_pending;
    std::vector<double> m_handedOut;
    int m_lastRequestedEnd = 0;
    std::vector<double> m_added;
    ComPtr<IQvScoring> m_events;
};
