/*
 * Keeps one error record for each thread, which is replaced by setting and emptied by taking.
 */
#include "platform/com/ErrorInfo.h"

namespace
{
thread_local std::optional<ErrorInfo> t_errorInfo;
}

void SetThreadErrorInfo(std::optional<ErrorInfo> info)
{
    t_errorInfo = std::move(info);
}

std::optional<ErrorInfo> TakeThreadErrorInfo()
{
    std::optional<ErrorInfo> info = std::move(t_errorInfo);
    // A moved-from optional still counts as holding a value, so it must be emptied explicitly.
    t_errorInfo.reset();
    return info;
}
