#pragma once

#include <QFont>
#include <array>
#include <cstdint>
#include <string>

// The meter font as the settings store keeps it: a logical font record of exactly 92 bytes (five 32-bit
// numbers, eight bytes, a face name of 32 UTF-16 units), little-endian.
struct SMeterFont
{
    static constexpr std::size_t kBytes = 92;

    std::int32_t height = -11;
    std::int32_t width = 0;
    std::int32_t escapement = 0;
    std::int32_t orientation = 0;
    std::int32_t weight = 0;
    std::uint8_t italic = 0;
    std::uint8_t underline = 0;
    std::uint8_t strikeOut = 0;
    std::uint8_t charSet = 0;
    std::uint8_t outPrecision = 0;
    std::uint8_t clipPrecision = 0;
    std::uint8_t quality = 0;
    std::uint8_t pitchAndFamily = 0;
    std::u16string faceName = u"MS Sans Serif";

    std::array<std::uint8_t, kBytes> ToBytes() const;
    // False (and the record unchanged) for any length but 92.
    bool FromBytes(const std::uint8_t* data, std::size_t count);

    // The control's font: the face, |height| x 0.6912 points, bold exactly at weight 700.
    QFont ToControlFont() const;
    // The record of a font chosen in the font dialog.
    static SMeterFont FromFont(const QFont& font);
};

// "Settings"/"MeterFont" of the per-installation store; the default when missing or not 92 bytes.
SMeterFont ReadMeterFont();
bool WriteMeterFont(const SMeterFont& font);
