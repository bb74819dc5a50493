#pragma once

#include "platform/com/Dispatch.h"
#include "platform/com/ErrorInfo.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What a component client and a local server say to each other: frames of a 32-bit body length (in the
// machine's byte order: both ends run on one machine) followed by the body. A body longer than
// kMaxRemoteFrame, or one that does not read as a message whole and exactly, is refused.
constexpr std::size_t kMaxRemoteFrame = 256 * 1024;
constexpr std::size_t kMaxRemoteValues = 64;

enum class RemoteKind : std::uint8_t
{
    Create = 1, // guid: the class, guid2: the interface; the reply's value is the new object's number
    Invoke,     // objectId, dispid, flags (the dispatch kind), values: the arguments
    Query,      // objectId, guid: the interface
    Advise,     // objectId, guid: the outgoing interface, number: the sender's number for its sink
    Unadvise,   // objectId, guid, number: the cookie
    Release,    // objectId: the sender drops its reference; no reply
    Reply,      // callId, hr, values: the result then the final values of by-reference arguments
    Error       // hr and error: why the sender closes the connection
};

struct RemoteMessage
{
    RemoteKind kind = RemoteKind::Error;
    std::uint32_t callId = 0;
    std::uint32_t objectId = 0;
    Guid guid;
    Guid guid2;
    DISPID dispid = 0;
    std::uint16_t flags = 0;
    std::uint32_t number = 0;
    HRESULT hr = S_OK;
    // By-reference values travel as their values; byRef marks them (same length as values).
    std::vector<Variant> values;
    std::vector<bool> byRef;
    std::optional<ErrorInfo> error;
};

// The body of a message. Values travel when they are empty, null, I2, I4, R4, R8, BSTR or BOOL, and by
// reference when BOOL, I4, R8 or BSTR; DISP_E_BADVARTYPE for any other (objects, arrays), E_INVALIDARG when
// there are more than kMaxRemoteValues or the body would be too long.
HRESULT EncodeRemoteMessage(const RemoteMessage& message, std::string* body);
// False, with the reason, for a body that is not one whole message.
bool DecodeRemoteMessage(std::string_view body, RemoteMessage* message, std::string* problem);
// The frame of a body: its length, then the body.
std::string RemoteFrame(std::string_view body);
