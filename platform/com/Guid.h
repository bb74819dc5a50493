#pragma once

#include "platform/TextUtil.h"

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A 128-bit identifier of an interface, class or category, with its registry text form
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
struct Guid
{
    std::uint32_t data1 = 0;
    std::uint16_t data2 = 0;
    std::uint16_t data3 = 0;
    std::array<std::uint8_t, 8> data4{};

    // Reads the registry form, braces required, hex digits of either case; nothing else is accepted.
    static constexpr std::optional<Guid> Parse(std::string_view text);
    // Upper-case registry form.
    std::string ToString() const;
    bool IsNull() const { return *this == Guid{}; }

    friend constexpr bool operator==(const Guid&, const Guid&) = default;
    friend constexpr auto operator<=>(const Guid&, const Guid&) = default;
};

using IID = Guid;
using CLSID = Guid;
using CATID = Guid;

constexpr Guid GUID_NULL{};

namespace guid_detail
{

// Reads `digits` hex digits at `pos`; -1 when one is not a hex digit.
constexpr long long HexField(std::string_view text, std::size_t pos, std::size_t digits)
{
    long long value = 0;
    for (std::size_t i = 0; i < digits; ++i)
    {
        const int digit = HexDigitValue(text[pos + i]);
        if (digit < 0)
            return -1;
        value = value * 16 + digit;
    }
    return value;
}
} // namespace guid_detail

constexpr std::optional<Guid> Guid::Parse(std::string_view text)
{
    using guid_detail::HexField;
    constexpr std::size_t kLength = 38;
    if (text.size() != kLength || text[0] != '{' || text[37] != '}' || text[9] != '-' || text[14] != '-' ||
        text[19] != '-' || text[24] != '-')
        return std::nullopt;
    Guid guid;
    const long long d1 = HexField(text, 1, 8);
    const long long d2 = HexField(text, 10, 4);
    const long long d3 = HexField(text, 15, 4);
    if (d1 < 0 || d2 < 0 || d3 < 0)
        return std::nullopt;
    guid.data1 = static_cast<std::uint32_t>(d1);
    guid.data2 = static_cast<std::uint16_t>(d2);
    guid.data3 = static_cast<std::uint16_t>(d3);
    constexpr std::size_t kBytePositions[8] = {20, 22, 25, 27, 29, 31, 33, 35};
    for (std::size_t i = 0; i < 8; ++i)
    {
        const long long byte = HexField(text, kBytePositions[i], 2);
        if (byte < 0)
            return std::nullopt;
        guid.data4[i] = static_cast<std::uint8_t>(byte);
    }
    return guid;
}

// A compile-time identifier from its registry form; bad text does not compile.
consteval Guid MakeGuid(std::string_view text)
{
    const std::optional<Guid> guid = Guid::Parse(text);
    if (!guid)
        throw "not a registry-form identifier";
    return *guid;
}

struct GuidHash
{
    std::size_t operator()(const Guid& guid) const;
};
