/*
 * Writes an identifier in its registry text form and hashes it for use as a key in unordered
 * containers.
 */
#include "platform/com/Guid.h"

#include "platform/NumberText.h"

#include <functional>

std::string Guid::ToString() const
{
    return FormatString("{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", static_cast<unsigned>(data1),
                        static_cast<unsigned>(data2), static_cast<unsigned>(data3), data4[0], data4[1],
                        data4[2], data4[3], data4[4], data4[5], data4[6], data4[7]);
}

std::size_t GuidHash::operator()(const Guid& guid) const
{
    std::size_t hash = std::hash<std::uint32_t>()(guid.data1);
    const auto mix = [&hash](std::size_t value)
    { hash ^= value + 0x9E3779B97F4A7C15ull + (hash << 6) + (hash >> 2); };
    // Both 16-bit fields go in as one number: 0x4467 and 0x8BCE give 0x44678BCE.
    mix((static_cast<std::size_t>(guid.data2) << 16) | guid.data3);
    for (const std::uint8_t byte : guid.data4)
        mix(byte);
    return hash;
}
