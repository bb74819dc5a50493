/*
 * Checks the colour ramps, text, path and GUID helpers, the screen geometry and the arrow drawing
 * against worked values. Table-driven cases stream their input into the failure message, since one
 * assertion serves many rows. Results that depend on the machine are compared with what the system
 * itself reports, or by shape and distinctness. The arrow is tested twice, first as computed
 * points and then as pixels painted into an image.
 */
#include "foundation/SharedUtils.h"
#include "platform/com/Guid.h"
#include "tests/testmain/TempHome.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <set>
#include <unistd.h>

namespace
{
struct ColourCase
{
    int input;
    int red;
    int green;
    int blue;
};

// A failure is reported at these lines whichever row caused it, so the input is streamed to
// identify the row.
void ExpectColour(ColourRef colour, const ColourCase& c)
{
    EXPECT_EQ(ColourRefRed(colour), c.red) << c.input;
    EXPECT_EQ(ColourRefGreen(colour), c.green) << c.input;
    EXPECT_EQ(ColourRefBlue(colour), c.blue) << c.input;
}

TEST(SharedUtilsTest, PercentRampInterpolatesAndTruncatesBetweenRows)
{
    // Inputs below 5 or above 100 take the colour of the nearest end. Between rows the channels
    // move separately: from 50 to 62 red climbs from 193 to 224 while blue falls from 255 to 219.
    const ColourCase cases[] = {
        {-20, 119, 210, 255}, {4, 119, 210, 255},  {5, 119, 210, 255},  {6, 119, 210, 255},
        {50, 193, 255, 255},  {52, 198, 255, 255}, {62, 224, 255, 219}, {99, 255, 37, 0},
        {100, 255, 20, 0},    {250, 255, 20, 0},
    };
    for (const ColourCase& c : cases)
        ExpectColour(PercentToColour(c.input), c);
}

TEST(SharedUtilsTest, ImpedanceRampInterpolatesAndTruncatesBetweenRows)
{
    // This ramp runs the other way, from blue at high values to red at low ones. At 5250, halfway
    // between 5500 and 5000, red is halfway between 206 and 220, which is 213.
    const ColourCase cases[] = {
        {100000, 119, 210, 255}, {10500, 119, 210, 255}, {10499, 119, 210, 255}, {5250, 213, 255, 243},
        {5000, 220, 255, 231},   {1001, 255, 20, 0},     {1000, 255, 20, 0},     {-5, 255, 20, 0},
    };
    for (const ColourCase& c : cases)
        ExpectColour(ImpedanceToColour(c.input), c);
}

TEST(SharedUtilsTest, TextAndPathHelpers)
{
    EXPECT_TRUE(IsDigitsAndDots("3.0.12"));
    // Empty text passes because it holds no character that could be refused, so a caller that
    // needs a number must test for emptiness itself.
    EXPECT_TRUE(IsDigitsAndDots(""));
    EXPECT_FALSE(IsDigitsAndDots("3,0"));
    EXPECT_FALSE(IsDigitsAndDots("1.2a"));

    // Both slash kinds separate, even mixed in one path, and trailing separators are skipped
    // before the last part is taken. A path of separators alone therefore gives empty text.
    const std::pair<const char*, const char*> components[] = {
        {"C:\\Data\\Configs\\", "Configs"},
        {"/home/lab/Adult.pol.xml", "Adult.pol.xml"},
        {"Configs", "Configs"},
        {"C:\\Data/mixed\\last//", "last"},
        {"\\\\/", ""},
        {"", ""},
    };
    for (const auto& [path, last] : components)
        EXPECT_EQ(GetLastPathComponent(path), last) << path;
}

TEST(SharedUtilsTest, DirectoryTestLooksAtTheKindOnly)
{
    TempHome home;
    const std::string file = home.WriteFile("folder/file.txt", "x");
    const std::string folder = home.Path() + "folder";
    // A read-only folder is still a folder.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);
    EXPECT_TRUE(IsDirectoryPath(folder));
    // Write permission is put back because entries of a folder cannot be deleted without it.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
    EXPECT_FALSE(IsDirectoryPath(file));
    EXPECT_FALSE(IsDirectoryPath(home.Path() + "absent"));
    EXPECT_FALSE(IsDirectoryPath(""));
}

TEST(SharedUtilsTest, NewGuidsAreDistinctRegistryFormTexts)
{
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i)
    {
        const std::string text = NewGuidString();
        // 32 hex digits, four hyphens and two braces make 38. The assertion stops the test at
        // once, as the later checks assume this form.
        ASSERT_EQ(text.size(), 38u);
        EXPECT_TRUE(Guid::Parse(text).has_value()) << text;
        EXPECT_EQ(text.find_first_of("abcdef"), std::string::npos) << text;
        seen.insert(text);
    }
    EXPECT_EQ(seen.size(), 50u);
}

TEST(SharedUtilsTest, EveryRandomByteReachesTheGuid)
{
    std::array<std::uint8_t, 16> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(0x11 * i);
    // Bytes appear in array order. The seventh, 0x66, becomes 0x46 because its high half holds
    // version 4; the ninth, 0x88, already starts with the variant bits 10 and stays as it is.
    EXPECT_EQ(GuidFromRandomBytes(bytes).ToString(), "{00112233-4455-4677-8899-AABBCCDDEEFF}");
    // A change in any byte (outside the version and variant bits) gives another GUID.
    std::set<std::string> seen{GuidFromRandomBytes(bytes).ToString()};
    for (std::size_t i = 0; i < bytes.size(); ++i)
    {
        std::array<std::uint8_t, 16> changed = bytes;
        // The lowest bit lies outside the version and variant bits in all 16 positions, so each
        // flip must survive: 16 changed texts and the original make 17.
        changed[i] ^= 0x01;
        seen.insert(GuidFromRandomBytes(changed).ToString());
    }
    EXPECT_EQ(seen.size(), 17u);
}

TEST(SharedUtilsTest, TheComputersNetNameIsItsHostName)
{
    char name[256] = {};
    // One byte is held back so that the zero-filled buffer stays terminated even if the name is
    // cut off.
    ASSERT_EQ(gethostname(name, sizeof name - 1), 0);
    EXPECT_FALSE(GetComputerNetName().empty());
    EXPECT_EQ(GetComputerNetName(), std::string(name));
}

TEST(SharedUtilsTest, IntPowerMultipliesInFloats)
{
    EXPECT_EQ(IntPower(2.5f, 0), 1.0f);
    EXPECT_EQ(IntPower(-2.0f, 3), -8.0f);
    // The comparison is exact, so the result must carry the same rounding as a float product.
    EXPECT_EQ(IntPower(0.1f, 2), 0.1f * 0.1f);
}

TEST(SharedUtilsTest, LineGeometry)
{
    // Screen y grows downwards, so the angle negates it to make upwards positive. Straight left
    // gives plus pi, and two equal points give 0 instead of an undefined direction.
    EXPECT_DOUBLE_EQ(LineAngle({0, 0}, {10, 0}), 0.0);
    EXPECT_DOUBLE_EQ(LineAngle({0, 0}, {0, -10}), std::numbers::pi / 2); // upwards on the screen
    EXPECT_DOUBLE_EQ(LineAngle({0, 0}, {0, 10}), -std::numbers::pi / 2);
    EXPECT_DOUBLE_EQ(LineAngle({0, 0}, {-10, 0}), std::numbers::pi);
    EXPECT_DOUBLE_EQ(LineAngle({5, 5}, {5, 5}), 0.0);
    // The line is 50 long, so 10 along it is a fifth of the way: (6, 8). Equal points have no
    // direction, and the start comes back unchanged.
    EXPECT_EQ(PointAlongLine({0, 0}, {30, 40}, 10), QPoint(6, 8));
    EXPECT_EQ(PointAlongLine({7, 7}, {7, 7}, 5), QPoint(7, 7));
    EXPECT_EQ(PointAtAngle({10, 10}, std::numbers::pi / 2, 5), QPoint(10, 5));
    EXPECT_DOUBLE_EQ(Interpolate(5500, 5000, 206, 220, 5250), 213.0);
}

TEST(SharedUtilsTest, UnionOnlyOfOverlappingRectangles)
{
    // The marker value shows that a refused union leaves the output as it was.
    const SPixelRect untouched{-1, -1, -1, -1};
    SPixelRect out = untouched;
    EXPECT_FALSE(UnionIfIntersecting({0, 0, 10, 10}, {10, 0, 20, 10}, &out)); // touching edges
    EXPECT_EQ(out, untouched);
    EXPECT_FALSE(UnionIfIntersecting({0, 0, 10, 10}, {2, 2, 2, 8}, &out)); // an empty rectangle
    EXPECT_TRUE(UnionIfIntersecting({0, 0, 10, 10}, {9, -5, 20, 3}, &out));
    // The union is the bounding box of both: the smaller left and top, 0 and -5, and the larger
    // right and bottom, 20 and 10.
    EXPECT_EQ(out, (SPixelRect{0, -5, 20, 10}));
}

TEST(SharedUtilsTest, ArrowHeadSitsAtSixtyTwoPercentAndShortLinesStayPlain)
{
    // The head is 20 long and centred on 62 percent of the line, so it runs from 52 to 72. The
    // barbs stand 6 to either side.
    const SArrowGeometry arrow = ArrowGeometry({0, 50}, {100, 50}, 20, 6);
    ASSERT_FALSE(arrow.plain);
    EXPECT_EQ(arrow.tip, QPoint(72, 50));
    EXPECT_EQ(arrow.base, QPoint(52, 50));
    // Barbs lie behind the base, one above and one below the line.
    EXPECT_EQ(arrow.barb1, QPoint(50, 44));
    EXPECT_EQ(arrow.barb2, QPoint(50, 56));
    // A line slightly longer than the head is still drawn plain.
    EXPECT_TRUE(ArrowGeometry({0, 0}, {21, 0}, 20, 6).plain);

    QImage image(120, 100, QImage::Format_RGB32);
    for (const bool longLine : {true, false})
    {
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setPen(Qt::black);
        painter.setBrush(Qt::red);
        // At x = 62 the head reaches a little under 3 pixels from the line, so a point 2 above it
        // is inside the fill and clear of the shaft.
        DrawArrowLine(painter, {0, 50}, {longLine ? 100 : 21, 50}, 20, 6);
        painter.end();
        // Inside the head, beside the line: filled only when there is a head.
        EXPECT_EQ(image.pixelColor(62, 48) == QColor(Qt::red), longLine);
        EXPECT_EQ(image.pixelColor(10, 50), QColor(Qt::black));
    }
}
} // namespace
