#pragma once

#include "traces/PolyTraceRecord.h"

class IQvTrace;

// The earlier, compact form of the trace-row record: the shared row settings without label, range
// limits, offset and numeric switches, knowing channel types 0, 1 and 2 only, with number texts in C
// conventions and the grid always a spacing.
class CPolyTraceInfo : public CPolyTraceRecord
{
public:
    explicit CPolyTraceInfo(CChannelList* channelList);
    // Reads a row; a failed call other than the sign read raises ComError.
    CPolyTraceInfo(IQvTrace* trace, CChannelList* channelList);
    CPolyTraceInfo(const CPolyTraceInfo&) = default;
    CPolyTraceInfo& operator=(const CPolyTraceInfo&) = default;

    std::string GetDisplayName() const { return GetChannelsText(); }

    // Every call is tested.
    void SaveToTrace(IQvTrace* trace) const;
};
