/*
 * Packs the answers of trend helpers into records and posts them to a window, and supplies the
 * behaviour of a graph without a source. MakeTrendResult fills in the common fields, a Post method
 * adds the data, and PostTrendResult gives the record to the message. Float arrays travel either
 * as a pointer to the helper's own memory or together with the record.
 */
#include "trends/TrendHelper.h"

#include "res/FrameMessages.h"

// The record moves into the message, so the caller can no longer use it, whether or not the post
// succeeds.
bool PostTrendResult(HWND target, std::unique_ptr<STrendDataResult> result)
{
    return PostMessage(target, WM_TREND_DATA_READY, 0, 0, std::move(result));
}

CTrendHelper::CTrendHelper(int kind, float size) : m_kind(kind), m_size(size)
{
}

int CTrendHelper::GetNewValues(int, const float**, int* firstIndex)
{
    // Only the index is written, and only if the caller asked for it; the values pointer stays as
    // it was.
    if (firstIndex)
        *firstIndex = -1;
    return 0;
}

int CTrendHelper::GetValues(int, int, const float**)
{
    return 0;
}

int CTrendHelper::TakePendingEvents(int, const double**)
{
    return 0;
}

int CTrendHelper::QueryEvents(int, int, const double**)
{
    return 0;
}

void CTrendHelper::AddEvent(double, double)
{
}

bool CTrendHelper::CopySettings(const CTrendHelper& other)
{
    // Only the height is taken over. Answering true tells the layout to keep this helper.
    m_size = other.m_size;
    return true;
}

bool CTrendHelper::AcceptsCode(int) const
{
    return false;
}

bool CTrendHelper::RequestData(int, bool, int, int)
{
    return true;
}

std::unique_ptr<STrendDataResult> MakeTrendResult(CTrendHelper* helper, int code, int count, int cookie,
                                                  bool eventData)
{
    auto result = std::make_unique<STrendDataResult>();
    result->helper = helper;
    result->code = code;
    result->cookie = cookie;
    result->count = count;
    result->eventData = eventData;
    return result;
}

bool PostOwnedTrendValues(HWND target, CTrendHelper* helper, int code, int count,
                          std::unique_ptr<float[]> data, int cookie)
{
    std::unique_ptr<STrendDataResult> result = MakeTrendResult(helper, code, count, cookie, false);
    result->receiverOwnsData = true;
    // The pointer is read before the move, which would leave `data` null. Moving a unique_ptr does
    // not relocate the array, so the pointer stays valid as long as ownedValues does.
    result->data = data.get();
    result->ownedValues = std::move(data);
    return PostTrendResult(target, std::move(result));
}

// The answer is true even if the window did not take the message.
bool CTrendHelper::PostResult(int code, int count, const float* data, int cookie)
{
    std::unique_ptr<STrendDataResult> result = MakeTrendResult(this, code, count, cookie, false);
    result->data = data;
    PostTrendResult(m_targetWindow, std::move(result));
    return true;
}

bool CTrendHelper::PostResult(int code, int count, std::unique_ptr<float[]> data, int cookie)
{
    PostOwnedTrendValues(m_targetWindow, this, code, count, std::move(data), cookie);
    return true;
}

bool CTrendHelper::PostEventResult(int code, int count, const double* data, int cookie)
{
    std::unique_ptr<STrendDataResult> result = MakeTrendResult(this, code, count, cookie, true);
    result->data = data;
    PostTrendResult(m_targetWindow, std::move(result));
    return true;
}
