/*
 * Formats result codes as text and raises failed ones as exceptions.
 */
#include "platform/com/ComError.h"

#include <cstdio>

namespace
{
std::string Describe(HRESULT hr, const std::string& what)
{
    std::string text = "component call failed (" + HResultText(hr) + ")";
    if (!what.empty())
        text += ": " + what;
    return text;
}
} // namespace

ComError::ComError(HRESULT hr, const std::string& what) : std::runtime_error(Describe(hr, what)), m_hr(hr) {}

HRESULT ThrowIfFailed(HRESULT hr, const char* what)
{
    // A null `what` becomes empty text, since std::string cannot be built from null.
    if (FAILED(hr))
        throw ComError(hr, what ? what : "");
    return hr;
}

std::string HResultText(HRESULT hr)
{
    char buffer[16];
    // The cast makes negative codes print as eight hex digits; with "0x" and the terminator, 11
    // bytes are used.
    std::snprintf(buffer, sizeof buffer, "0x%08X", static_cast<unsigned>(hr));
    return buffer;
}
