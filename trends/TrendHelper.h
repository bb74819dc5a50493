#pragma once

#include "platform/Window.h"
#include "platform/ui/ColourRef.h"
#include "trends/PolyTrendInfo.h"

#include <cstdint>
#include <memory>

class CTrendHelper;

// Seconds per epoch of every epoch-based graph.
inline constexpr int kTrendEpochSeconds = 30;

// What WM_TREND_DATA_READY carries: one answer to CTrendHelper::RequestData. The receiver owns the record;
// an array the record owns (receiverOwnsData) goes with it, any other stays the helper's until its next read
// of the same kind. A count of 0 or less carries no values.
struct STrendDataResult : MessagePayload
{
    CTrendHelper* helper = nullptr;
    int code = 0;
    int cookie = 0;
    int count = 0;
    bool receiverOwnsData = false;
    // Start and duration pairs of doubles (an event graph); floats otherwise.
    bool eventData = true;
    const void* data = nullptr;
    // The array when the record owns it.
    std::unique_ptr<float[]> ownedValues;
};

// One epoch's values as the live data path hands them to the trend view.
struct SEpochValues
{
    std::int32_t m_epoch = 0;
    std::uint32_t m_unread[9] = {};
    float m_avgEmg = 0;
    float m_rem = 0;
    std::uint32_t m_unread2 = 0;
    float m_alpha = 0;
    float m_delta = 0;
    float m_cpap = 0;
};

// Posts a result to a window; the record is freed when the window is gone. True when it was posted.
bool PostTrendResult(HWND target, std::unique_ptr<STrendDataResult> result);
// A record of a helper's answer to a request with its code and cookie, without data.
std::unique_ptr<STrendDataResult> MakeTrendResult(CTrendHelper* helper, int code, int count, int cookie,
                                                  bool eventData);
// Posts floats that the receiver takes with the record; any thread may call it.
bool PostOwnedTrendValues(HWND target, CTrendHelper* helper, int code, int count,
                          std::unique_ptr<float[]> data, int cookie);

// The source of one graph of the trend view: its kind, relative height, colour and the handle the trend
// control gave it, and where its values come from in a study. This base is the blank graph, which has no
// source. Reads hand out arrays the helper keeps until its next read of the same kind; reads without a
// source answer 0 and leave the caller's pointers as they were.
class CTrendHelper
{
public:
    CTrendHelper(int kind, float size);
    virtual ~CTrendHelper() = default;
    CTrendHelper(const CTrendHelper&) = delete;
    CTrendHelper& operator=(const CTrendHelper&) = delete;

    // The values from the next unread position up to `upTo` seconds. `firstIndex` receives -1 when they
    // continue the graph, or the epoch they start at when the helper was moved back. 0: nothing new.
    virtual int GetNewValues(int upTo, const float** values, int* firstIndex);
    // The values of a window; helpers that read incrementally continue after it.
    virtual int GetValues(int start, int length, const float** values);
    // Events as start and duration pairs; the counts are of doubles.
    virtual int TakePendingEvents(int ignored, const double** pairs);
    virtual int QueryEvents(int start, int length, const double** pairs);
    virtual void AddEvent(double start, double duration);
    // Takes over the display settings of a helper of the same kind built from an edited graph; false when
    // that one shows other data (the layout then replaces this helper).
    virtual bool CopySettings(const CTrendHelper& other);
    virtual bool AcceptsCode(int code) const;
    virtual bool IsEventGraph() const { return false; }
    virtual int QueryValue() const { return -1; }
    // Posts one STrendDataResult to the target window: everything up to `upTo` seconds (reset) or what
    // followed the previous request. The blank graph posts nothing.
    virtual bool RequestData(int code, bool reset, int upTo, int cookie);
    virtual float GetSize() const { return m_size; }
    virtual ColourRef GetColour() const { return m_colour; }

    // A result of floats the helper keeps, or one the receiver takes with the record.
    bool PostResult(int code, int count, const float* data, int cookie);
    bool PostResult(int code, int count, std::unique_ptr<float[]> data, int cookie);
    bool PostEventResult(int code, int count, const double* data, int cookie);

    int GetKind() const { return m_kind; }
    int GetGraphHandle() const { return m_graphHandle; }
    void SetGraphHandle(int handle) { m_graphHandle = handle; }
    HWND GetTargetWindow() const { return m_targetWindow; }
    void SetTargetWindow(HWND window) { m_targetWindow = window; }

protected:
    HWND m_targetWindow;
    int m_graphHandle = -1;
    int m_kind;
    float m_size;
    ColourRef m_colour = 0;
};

// The epoch of a time in whole seconds, and the whole epochs of a length.
inline int EpochOf(int seconds, int epochLength)
{
    return epochLength > 0 ? seconds / epochLength : 0;
}
