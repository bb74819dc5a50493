/*
 * Stateless helpers whose parts build on each other. NewGuidString gathers random bytes and hands
 * them to GuidFromRandomBytes. DrawArrowLine takes its shape from ArrowGeometry, which places tip
 * and base with PointAlongLine and the barbs with LineAngle and PointAtAngle; computed points
 * become pixels through ToCoordinate. Both colour functions pick two neighbouring rows of one
 * constant table and blend them in BlendRows, after handling the ends of the ramp themselves.
 */
#include "foundation/SharedUtils.h"

#include "platform/SystemInfo.h"
#include "platform/com/Guid.h"

#include <QPainter>
#include <QPolygon>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <numbers>
#include <random>
#include <sys/random.h>
#include <cerrno>

namespace
{
// Device coordinates from reals: add 0.5 and truncate toward zero, kept inside the int range.
int ToCoordinate(double value)
{
    // NaN passes through std::clamp unchanged, and casting it to int is undefined, so it is caught
    // first.
    if (std::isnan(value))
        return 0;
    const double shifted = value + 0.5;
    constexpr double kLow = std::numeric_limits<int>::min();
    constexpr double kHigh = std::numeric_limits<int>::max();
    return static_cast<int>(std::clamp(shifted, kLow, kHigh));
}

// One step of the colour ramp. Rows must stay evenly spaced, 5 percent and 500 ohms apart, because
// the colour functions compute the row index by division instead of searching.
struct SImpedanceRow
{
    int percent;
    int ohms;
    int red;
    int green;
    int blue;
};

constexpr SImpedanceRow kImpedanceRows[] = {
    {5, 10500, 119, 210, 255}, {10, 10000, 123, 214, 255}, {15, 9500, 126, 217, 255},
    {20, 9000, 132, 222, 255}, {25, 8500, 136, 227, 255},  {30, 8000, 144, 235, 255},
    {35, 7500, 152, 243, 255}, {40, 7000, 164, 255, 255},  {45, 6500, 177, 255, 255},
    {50, 6000, 193, 255, 255}, {55, 5500, 206, 255, 255},  {60, 5000, 220, 255, 231},
    {65, 4500, 231, 255, 202}, {70, 4000, 242, 255, 173},  {75, 3500, 255, 255, 125},
    {80, 3000, 255, 234, 85},  {85, 2500, 255, 206, 41},   {90, 2000, 255, 166, 0},
    {95, 1500, 255, 107, 0},   {100, 1000, 255, 20, 0},
};

// These two equal the first and last table rows; change them together, or the colour jumps where
// the ramp begins or ends.
constexpr ColourRef kLowestColour = MakeColourRef(119, 210, 255);
constexpr ColourRef kHighestColour = MakeColourRef(255, 20, 0);
constexpr double kBarbAngle = 1.88495559; // 108 degrees

// Each channel interpolated between rows k and k + 1 at x, where `key` picks the row's x.
template <class Key> ColourRef BlendRows(std::size_t k, double x, Key key)
{
    // Reads row k + 1, so k may be at most 18 in this table of 20 rows. The callers return early
    // at the top of the ramp to keep that bound.
    const SImpedanceRow& a = kImpedanceRows[k];
    const SImpedanceRow& b = kImpedanceRows[k + 1];
    // The cast drops the fraction of each blended channel, so 224.4 becomes 224.
    const auto channel = [&](int SImpedanceRow::*value)
    { return static_cast<int>(Interpolate(key(a), key(b), a.*value, b.*value, x)); };
    return MakeColourRef(channel(&SImpedanceRow::red), channel(&SImpedanceRow::green),
                         channel(&SImpedanceRow::blue));
}
} // namespace

bool IsDigitsAndDots(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

std::string GetLastPathComponent(std::string_view path)
{
    const auto isSeparator = [](char c) { return c == '\\' || c == '/'; };
    while (!path.empty() && isSeparator(path.front()))
        path.remove_prefix(1);
    while (!path.empty() && isSeparator(path.back()))
        path.remove_suffix(1);
    // With the outer separators gone, any separator left stands before the last component. A path
    // without one is returned whole, and a path of separators alone gives an empty string.
    const std::size_t last = path.find_last_of("\\/");
    return std::string(last == std::string_view::npos ? path : path.substr(last + 1));
}

bool IsDirectoryPath(const std::string& path)
{
    // The error_code overload reports a missing or unreachable path as false instead of throwing.
    std::error_code error;
    return !path.empty() && std::filesystem::is_directory(path, error);
}

Guid GuidFromRandomBytes(const std::array<std::uint8_t, 16>& bytes)
{
    Guid guid;
    // Multi-byte fields take their bytes most significant first. Bytes 6 and 7 holding AB CD give
    // data3 = 4BCD, the top four bits being replaced by the version.
    guid.data1 = static_cast<std::uint32_t>(bytes[0] << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3]);
    guid.data2 = static_cast<std::uint16_t>(bytes[4] << 8 | bytes[5]);
    // Version 4 (random) and the standard variant, as freshly made identifiers carry.
    guid.data3 = static_cast<std::uint16_t>(((bytes[6] << 8 | bytes[7]) & 0x0FFF) | 0x4000);
    for (std::size_t i = 0; i < 8; ++i)
        guid.data4[i] = bytes[8 + i];
    // Keeps the low six bits and sets the top two to binary 10, so FF becomes BF.
    guid.data4[0] = static_cast<std::uint8_t>((guid.data4[0] & 0x3F) | 0x80);
    return guid;
}

std::string NewGuidString()
{
    // Every GUID draws all its bits from the system's entropy source.
    std::array<std::uint8_t, 16> bytes{};
    std::size_t filled = 0;
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
    // continues from what is already filled and gives up only on another error.
    while (filled < bytes.size())
    {
        const ssize_t n = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (n > 0)
            filled += static_cast<std::size_t>(n);
        else if (errno != EINTR)
            break;
    }
    if (filled < bytes.size())
    {
        // The fallback rewrites the whole buffer, including bytes already obtained, splitting each
        // draw into four bytes, lowest first.
        std::random_device device;
        for (std::size_t i = 0; i < bytes.size(); i += 4)
        {
            const unsigned word = device();
            for (std::size_t k = 0; k < 4; ++k)
                bytes[i + k] = static_cast<std::uint8_t>(word >> (8 * k));
        }
    }
    return GuidFromRandomBytes(bytes).ToString();
}

std::string GetComputerNetName()
{
    return HostName();
}

float IntPower(float x, int n)
{
    float result = 1.0f;
    for (int i = 0; i < n; ++i)
        result *= x;
    return result;
}

double PointDistance(QPoint a, QPoint b)
{
    // Converting to double before subtracting keeps far-apart coordinates from overflowing int.
    const double dx = static_cast<double>(a.x()) - b.x();
    const double dy = static_cast<double>(a.y()) - b.y();
    return std::sqrt(dx * dx + dy * dy);
}

QPoint PointAlongLine(QPoint from, QPoint to, int distance)
{
    const double length = PointDistance(from, to);
    if (length == 0.0)
        return from;
    // The fraction of the line to travel: from (0,0) to (30,40) the length is 50, so a distance of
    // 25 gives t = 0.5 and the point (15,20). A distance beyond the length runs past the end, and
    // a negative one goes backwards.
    const double t = distance / length;
    return {ToCoordinate(from.x() + t * (to.x() - from.x())),
            ToCoordinate(from.y() + t * (to.y() - from.y()))};
}

QPoint PointAtAngle(QPoint origin, double angle, int distance)
{
    // Screen y grows downwards, hence the minus: 10 pixels at pi/2 from (100,100) is (100,90).
    return {ToCoordinate(origin.x() + std::cos(angle) * distance),
            ToCoordinate(origin.y() - std::sin(angle) * distance)};
}

double LineAngle(QPoint from, QPoint to)
{
    const double dx = static_cast<double>(to.x()) - from.x();
    // Taken from minus to, so that upwards on the screen counts as positive.
    const double dy = static_cast<double>(from.y()) - to.y();
    if (dx == 0.0 && dy == 0.0)
        return 0.0;
    if (dx == 0.0)
        return dy > 0 ? std::numbers::pi / 2 : -std::numbers::pi / 2;
    // atan covers only the right half-plane, so leftward lines are turned by pi. From (0,0) to
    // (-10,10), down and left, dy / dx is 1 and the result is pi/4 + pi = 5pi/4.
    const double angle = std::atan(dy / dx);
    return dx < 0 ? angle + std::numbers::pi : angle;
}

double Interpolate(double x0, double x1, double y0, double y1, double x)
{
    // x0 and x1 must differ. An x outside them is extrapolated, not clamped.
    return y0 + (y1 - y0) / (x1 - x0) * (x - x0);
}

bool UnionIfIntersecting(const SPixelRect& a, const SPixelRect& b, SPixelRect* out)
{
    // The intersection is empty when its left edge reaches its right edge, or its top its bottom.
    // Spans 0..10 and 10..20 give 10 >= 10, so they only touch.
    const bool empty = std::max(a.left, b.left) >= std::min(a.right, b.right) ||
                       std::max(a.top, b.top) >= std::min(a.bottom, b.bottom);
    // A null `out` turns the call into a plain overlap test.
    if (empty || !out)
        return !empty;
    *out = {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
    return true;
}

SArrowGeometry ArrowGeometry(QPoint from, QPoint to, int headLength, int headHalfWidth)
{
    SArrowGeometry arrow;
    const double length = PointDistance(from, to);
    if (1.1 * headLength > length)
        return arrow;
    arrow.plain = false;
    // Tip and base lie half a head length either side of the 62 % point. A line of 100 with a head
    // of 10 puts the tip at 67 and the base at 57, after adding 0.5 and truncating.
    arrow.tip = PointAlongLine(from, to, static_cast<int>(0.62 * length + headLength / 2.0 + 0.5));
    arrow.base = PointAlongLine(from, to, static_cast<int>(0.62 * length - headLength / 2.0 + 0.5));
    const double angle = LineAngle(from, to);
    // At 108 degrees the barbs sweep back behind the base, which makes it a notch. A headHalfWidth
    // of 10 puts each barb about 9.5 pixels to the side and 3 back.
    arrow.barb1 = PointAtAngle(arrow.base, angle + kBarbAngle, headHalfWidth);
    arrow.barb2 = PointAtAngle(arrow.base, angle - kBarbAngle, headHalfWidth);
    return arrow;
}

void DrawArrowLine(QPainter& painter, QPoint from, QPoint to, int headLength, int headHalfWidth)
{
    const SArrowGeometry arrow = ArrowGeometry(from, to, headLength, headHalfWidth);
    if (arrow.plain)
    {
        painter.drawLine(from, to);
        return;
    }
    // This corner order walks round the outline without crossing itself. The line is then drawn in
    // two pieces so that it does not run through the head.
    const QPolygon head({arrow.base, arrow.barb1, arrow.tip, arrow.barb2});
    painter.drawPolygon(head, Qt::OddEvenFill);
    painter.drawLine(from, arrow.base);
    painter.drawLine(arrow.tip, to);
}

ColourRef ImpedanceToColour(int ohms)
{
    if (ohms > 10499)
        return kLowestColour;
    if (ohms <= 1000)
        return kHighestColour;
    // 5250 ohms gives k = 10, the rows for 5500 and 5000, and halfway between them the colour
    // (213, 255, 243). At 1000 ohms k would be 19 and the blend would read past the table, so that
    // value returns above.
    const auto k = static_cast<std::size_t>((10500 - ohms) / 500);
    return BlendRows(k, ohms, [](const SImpedanceRow& row) { return row.ohms; });
}

ColourRef PercentToColour(int percent)
{
    if (percent >= 100)
        return kHighestColour;
    if (percent <= 5)
        return kLowestColour;
    // 62 percent gives k = 11, the rows for 60 and 65, and the colour (224, 255, 219).
    const auto k = static_cast<std::size_t>((percent - 5) / 5);
    return BlendRows(k, percent, [](const SImpedanceRow& row) { return row.percent; });
}
