/*
 * Converts the meter font between a 92-byte record, a QFont and the binary value in the settings
 * store. A stored font travels from ReadMeterFont through FromBytes to ToControlFont; a chosen one
 * goes through FromFont and then ToBytes inside WriteMeterFont. ToBytes and FromBytes spell out
 * the same offsets and must change together, or fonts already stored would be misread.
 */
#include "editor/MeterFont.h"

#include "foundation/AppRegistry.h"
#include "foundation/SettingsAccessors.h"

#include <cmath>
#include <vector>

namespace
{
constexpr char kMeterProductFolder[] = "Nyxar\\3.0";
constexpr std::size_t kFaceUnits = 32;

void PutInt(std::uint8_t* at, std::int32_t value)
{
    const auto bits = static_cast<std::uint32_t>(value);
    // Shifting puts the lowest byte first whatever the host's byte order: -11 is stored as F5 FF
    // FF FF.
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

std::int32_t GetInt(const std::uint8_t* at)
{
    std::uint32_t bits = 0;
    for (int i = 0; i < 4; ++i)
        bits |= static_cast<std::uint32_t>(at[i]) << (8 * i);
    return static_cast<std::int32_t>(bits);
}

CAppRegistry MeterStore()
{
    return CAppRegistry(true, kSettingsCompany, kMeterProductFolder);
}
} // namespace

std::array<std::uint8_t, SMeterFont::kBytes> SMeterFont::ToBytes() const
{
    // The zero fill supplies the name's terminator and the padding after it, as the loop below
    // never writes unit 31.
    std::array<std::uint8_t, kBytes> bytes{};
    const std::int32_t numbers[] = {height, width, escapement, orientation, weight};
    for (int i = 0; i < 5; ++i)
        PutInt(&bytes[4 * i], numbers[i]);
    const std::uint8_t flags[] = {italic, underline, strikeOut, charSet, outPrecision, clipPrecision, quality,
                                  pitchAndFamily};
    for (int i = 0; i < 8; ++i)
        bytes[20 + i] = flags[i];
    // The face name ends at its terminator; a longer one is cut to 31 units.
    for (std::size_t i = 0; i < kFaceUnits - 1 && i < faceName.size(); ++i)
    {
        bytes[28 + 2 * i] = static_cast<std::uint8_t>(faceName[i]);
        bytes[29 + 2 * i] = static_cast<std::uint8_t>(faceName[i] >> 8);
    }
    return bytes;
}

bool SMeterFont::FromBytes(const std::uint8_t* data, std::size_t count)
{
    if (!data || count != kBytes)
        return false;
    height = GetInt(data);
    width = GetInt(data + 4);
    escapement = GetInt(data + 8);
    orientation = GetInt(data + 12);
    weight = GetInt(data + 16);
    italic = data[20];
    underline = data[21];
    strikeOut = data[22];
    charSet = data[23];
    outPrecision = data[24];
    clipPrecision = data[25];
    quality = data[26];
    pitchAndFamily = data[27];
    faceName.clear();
    // A name without a terminator ends after 32 units, at the end of the record.
    for (std::size_t i = 0; i < kFaceUnits; ++i)
    {
        const auto unit = static_cast<char16_t>(data[28 + 2 * i] | data[29 + 2 * i] << 8);
        if (unit == 0)
            break;
        faceName += unit;
    }
    return true;
}

QFont SMeterFont::ToControlFont() const
{
    QFont font(QString::fromStdU16String(faceName));
    // The sign of the height is dropped: the default -11 gives 11 x 0.6912 = 7.6032 points. A
    // height of 0 leaves Qt's default size in place.
    const double points = std::abs(static_cast<double>(height)) * 0.6912;
    if (points > 0)
        font.setPointSizeF(points);
    font.setBold(weight == 700);
    font.setItalic(italic != 0);
    font.setUnderline(underline != 0);
    return font;
}

SMeterFont SMeterFont::FromFont(const QFont& font)
{
    SMeterFont record;
    record.faceName = font.family().left(static_cast<int>(kFaceUnits) - 1).toStdU16String();
    // Rounding to a whole height can shift the size slightly: 10 points becomes -14, which reads
    // back as 9.6768 points.
    record.height = -static_cast<std::int32_t>(std::lround(font.pointSizeF() / 0.6912));
    record.weight = font.bold() ? 700 : 400;
    record.italic = font.italic() ? 1 : 0;
    return record;
}

SMeterFont ReadMeterFont()
{
    SMeterFont font;
    std::vector<std::uint8_t> bytes;
    const CAppRegistry store = MeterStore();
    // The result of FromBytes can be ignored, because a record of the wrong length leaves the
    // defaults untouched.
    if (store.GetBinary("Settings", "MeterFont", bytes))
        font.FromBytes(bytes.data(), bytes.size());
    return font;
}

bool WriteMeterFont(const SMeterFont& font)
{
    const auto bytes = font.ToBytes();
    CAppRegistry store = MeterStore();
    return store.WriteBinary("Settings", "MeterFont", bytes.data(), bytes.size());
}
