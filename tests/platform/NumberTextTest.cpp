/*
 * Checks that numbers turn into text and back the same way whatever the C locale says about the
 * decimal separator. The parameterized fixture puts a locale in place before each body runs, and
 * the bodies then walk tables of inputs, comparing both the value and how many characters were
 * consumed. Two plain tests need no locale switch: they compare one route through the parsers with
 * another, against std::from_chars or between the pointer and view overloads. Doubles are compared
 * exactly throughout, so a result off by one unit in the last place fails.
 */
#include "platform/NumberText.h"
#include "tests/testmain/LocaleGuard.h"

#include <charconv>
#include <cmath>
#include <string_view>
#include <gtest/gtest.h>

#include <optional>

namespace
{
// `used` counts every character consumed, leading white space and sign included: " 12abc" gives 3.
// It is 0 when no number could be read, which tells "abc" from a real "0".
struct IntCase
{
    const char* text;
    std::int32_t value;
    std::size_t used;
};

struct UIntCase
{
    const char* text;
    std::uint32_t value;
    std::size_t used;
};

struct DoubleCase
{
    const char* text;
    double value;
    std::size_t used;
};

// Every parser case runs under "C" and under a decimal-comma locale: the results must not differ.
class NumberTextUnderLocale : public ::testing::TestWithParam<bool>
{
protected:
    // The guard is a member rather than a local so that it lives on through the test body. A skip
    // raised here keeps the body from running.
    void SetUp() override
    {
        if (GetParam())
        {
            m_guard = std::make_unique<LocaleGuard>(kCommaLocales);
            if (!m_guard->Active())
                GTEST_SKIP() << "no decimal-comma locale is installed";
        }
        else
            m_guard = std::make_unique<LocaleGuard>(kCLocale);
    }
    std::unique_ptr<LocaleGuard> m_guard;
};
} // namespace

TEST_P(NumberTextUnderLocale, ParseLeadingIntReadsLikeTheCLibrary)
{
    // Out-of-range digits are still consumed: "2147483648" stops at the maximum value but uses all
    // 10 characters. 4294967296 is 2^32, which would come out as 0 if the sum wrapped in 32 bits.
    // A sign without a digit right behind it ("- 5") uses nothing, not even the sign.
    const IntCase cases[] = {
        {"12", 12, 2},
        {" 12abc", 12, 3},
        {"\t\n+7", 7, 4},
        {"-5", -5, 2},
        {"abc", 0, 0},
        {"", 0, 0},
        {"-", 0, 0},
        {"- 5", 0, 0},
        {"3.9", 3, 1},
        {"2147483647", 2147483647, 10},
        {"2147483648", 2147483647, 10},
        {"99999999999999999999", 2147483647, 20},
        {"-2147483648", INT32_MIN, 11},
        {"-2147483649", INT32_MIN, 11},
        {"0x1F", 0, 1},
        {"007", 7, 3},
        {"999999999", 999999999, 9},
        {"4294967296", 2147483647, 10},
    };
    for (const IntCase& c : cases)
    {
        // No case expects 99, so a parser that leaves the count unwritten fails.
        std::size_t used = 99;
        EXPECT_EQ(ParseLeadingInt(c.text, &used), c.value) << '"' << c.text << '"';
        EXPECT_EQ(used, c.used) << '"' << c.text << '"';
    }
}

TEST_P(NumberTextUnderLocale, ParseLeadingUIntWrapsNegativesAndSaturates)
{
    // A minus wraps modulo 2^32, so "-1" becomes 4294967295, while a positive value that is too
    // large saturates instead of wrapping to 0.
    const UIntCase cases[] = {
        {"4294967295", 4294967295u, 10},
        {"4294967296", 4294967295u, 10},
        {"-1", 4294967295u, 2},
        {"-2", 4294967294u, 2},
        {" 42x", 42u, 3},
        {"x", 0u, 0},
    };
    for (const UIntCase& c : cases)
    {
        std::size_t used = 99;
        EXPECT_EQ(ParseLeadingUInt(c.text, &used), c.value) << '"' << c.text << '"';
        EXPECT_EQ(used, c.used) << '"' << c.text << '"';
    }
}

TEST_P(NumberTextUnderLocale, ParseLeadingDoubleTakesTheLongestNumericPrefix)
{
    // An exponent counts only when it has digits: "1e+" reads as 1 and uses one character. "0,80"
    // ends at the comma under both locales, giving 0 with one character used. Overflow gives an
    // infinity and underflow 0, each with the whole text consumed.
    const DoubleCase cases[] = {
        {"0.80", 0.8, 4},
        {"0,80", 0.0, 1},
        {" -12.5mV", -12.5, 6},
        {".5", 0.5, 2},
        {"5.", 5.0, 2},
        {".", 0.0, 0},
        {"1e3", 1000.0, 3},
        {"1e", 1.0, 1},
        {"1e+", 1.0, 1},
        {"2.5E-2x", 0.025, 6},
        {"abc", 0.0, 0},
        {"+3", 3.0, 2},
        {"1e999", HUGE_VAL, 5},
        {"-1e999", -HUGE_VAL, 6},
        {"1e-999", 0.0, 6},
        {"inf", 0.0, 0},
    };
    for (const DoubleCase& c : cases)
    {
        std::size_t used = 99;
        EXPECT_EQ(ParseLeadingDouble(c.text, &used), c.value) << '"' << c.text << '"';
        EXPECT_EQ(used, c.used) << '"' << c.text << '"';
    }
}

TEST(NumberText, ShortDecimalsReadExactlyAsTheGeneralConversion)
{
    // Short decimals take a quicker path; it must round as the general conversion does.
    const char* texts[] = {"0.1",   "0.3",     "2.675", "0.37", "94.35",  "123456789012345", "12345678.9012345",
                           "9.999999999999999", "0.000000000000001", "-0.0", "1.00000000000001", "4.35",
                           "7", "1234567890123456", "0000000000000001.5", "98765.4321098765"};
    for (const char* text : texts)
    {
        double expected = 0.0;
        const std::string_view view(text);
        const bool negative = view[0] == '-';
        std::from_chars(view.data() + (negative ? 1 : 0), view.data() + view.size(), expected);
        EXPECT_EQ(ParseLeadingDouble(text), negative ? -expected : expected) << text;
        // -0.0 equals 0.0 in the comparison above, so only the sign bit shows whether "-0.0" kept
        // its minus.
        EXPECT_EQ(std::signbit(ParseLeadingDouble(text)), negative) << text;
    }
}

TEST_P(NumberTextUnderLocale, FormattersAlwaysWriteAPoint)
{
    EXPECT_EQ(FormatFixed(0.8, 2), "0.80");
    EXPECT_EQ(FormatFixed(-1.005, 2), "-1.00"); // 1.005 is stored just below 1.005
    // 2.5 is stored exactly, so this is a true tie and goes to the even digit.
    EXPECT_EQ(FormatFixed(2.5, 0), "2");
    // 0.05 is stored slightly above 0.05, so it rounds up.
    EXPECT_EQ(FormatFixed(0.05, 1), "0.1");
    EXPECT_EQ(FormatFixed(1.0 / 3, 6), "0.333333");
    EXPECT_EQ(FormatInt(-2147483648LL), "-2147483648");
    EXPECT_EQ(FormatUInt(4294967295ULL), "4294967295");
    EXPECT_EQ(FormatShortest(0.1), "0.1");
    EXPECT_EQ(FormatShortest(1e21), "1e+21");
    EXPECT_EQ(FormatShortest(-0.0), "-0");
    EXPECT_EQ(FormatShortest(256.0), "256");
}

TEST_P(NumberTextUnderLocale, ShortestTextReadsBackExactly)
{
    // Includes both ends of the range: the smallest subnormal and the largest finite double.
    const double values[] = {0.1, 1.0 / 3, 123456.789, 5e-324, 1.7976931348623157e308, -2.5e-7, 100.0};
    for (double v : values)
        EXPECT_EQ(ParseLeadingDouble(FormatShortest(v)), v) << FormatShortest(v);
}

TEST_P(NumberTextUnderLocale, FormatStringMatchesPrintfButWithAPoint)
{
    EXPECT_EQ(FormatString("%.2f", 0.8), "0.80");
    EXPECT_EQ(FormatString("%f", 1.5), "1.500000");
    EXPECT_EQ(FormatString("%.1f Hz", 0.3), "0.3 Hz");
    EXPECT_EQ(FormatString("%8.3f|%-8.1f|%+.0f", 3.14159, 2.0, 7.0), "   3.142|2.0     |+7");
    // The zeros go between the sign and the digits, and the sign counts towards the width of 8.
    EXPECT_EQ(FormatString("%08.2f", -1.5), "-0001.50");
    EXPECT_EQ(FormatString("%g %g %g %g", 100000.0, 1e6, 0.0001, 1e-5), "100000 1e+06 0.0001 1e-05");
    EXPECT_EQ(FormatString("%e", 12345.678), "1.234568e+04");
    EXPECT_EQ(FormatString("%G", 1.5e-10), "1.5E-10");
    EXPECT_EQ(FormatString("Help topic id = %d", 1234), "Help topic id = 1234");
    EXPECT_EQ(FormatString("%s=%5d|%-3u|%x|%%|%c", "n", -42, 7u, 255u, 'Z'), "n=  -42|7  |ff|%|Z");
    // Each star takes an int argument ahead of its value: width 6, precision 1. 2.25 is an exact
    // tie and rounds to 2.2.
    EXPECT_EQ(FormatString("%*.*f|%lld|%ld", 6, 1, 2.25, 1LL << 40, -3L), "   2.2|1099511627776|-3");
    // The grouping flag is accepted but adds no separator under either locale.
    EXPECT_EQ(FormatString("%'d", 1234567), "1234567");
}

// Applies to every TEST_P of the fixture, including those defined further down. The parameter true
// selects the decimal-comma locale.
INSTANTIATE_TEST_SUITE_P(Locales, NumberTextUnderLocale, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "DecimalComma" : "C"; });

TEST_P(NumberTextUnderLocale, ParseVariantIntTakesAWholeNumberRoundedHalfToEven)
{
    // An empty optional marks a text that must be refused. White space may surround the number,
    // but other trailing text refuses the whole, where ParseLeadingInt would read the 12 of
    // "12px". Values out of range are refused, not saturated.
    const std::pair<const char*, std::optional<std::int32_t>> cases[] = {
        {"120", 120},   {" 85 \n", 85}, {"-3", -3},        {"+7", 7},          {"2.5", 2},
        {"3.5", 4},     {"-2.5", -2},    {"1e2", 100},      {"2147483647", INT32_MAX},
        {"", {}},       {"  ", {}},      {"12px", {}},      {"1,5", {}},        {"2147483648", {}},
        {"-2147483649", {}}, {"0x1A", {}}, {"1e400", {}}};
    for (const auto& [text, expected] : cases)
    {
        // A refused text must leave the output as it was, so -99 has to survive the call.
        std::int32_t value = -99;
        EXPECT_EQ(ParseVariantInt(text, value), expected.has_value()) << '"' << text << '"';
        EXPECT_EQ(value, expected.value_or(-99)) << '"' << text << '"';
    }
}

TEST(NumberText, NulTerminatedTextsReadAsTheirViews)
{
    // The pointer forms read plain fields to the NUL themselves and hand the rest on: around each of their
    // limits (digit counts, one point, what may end a field) they must give what the view forms give.
    const char* texts[] = {"", "0", "7", "123456789", "999999999", "1234567890", "4294967296", "99999999999",
                           "2147483648", "-2147483649", " 12", "12 ", "\t-3\n", "+4", "-", "+", "5x", "x5", "1e3",
                           "1E-2", "1e", "1e+", ".", ".5", "5.", "1.2.3", "..1", "0.30", "123456789012345",
                           "1234567890123456", "12345678901234.5", "1234567890123.45", "123456789012345.6",
                           "0000000000000001.5", "-0.0", "-0", " \v\f 2.5 \r\n", "1,5", "\u0661\u0662",
                           "9.999999999999999", "1e400", "-1e400", "1e-400", "0x1A", "inf", "nan"};
    for (const char* text : texts)
    {
        SCOPED_TRACE('"' + std::string(text) + '"');
        const std::string_view view(text);
        // The argument's type picks the overload: `text` goes to the pointer form, `view` to the
        // string_view form.
        EXPECT_EQ(ParseLeadingInt(text), ParseLeadingInt(view));
        const double fromPointer = ParseLeadingDouble(text);
        const double fromView = ParseLeadingDouble(view);
        // NaN never equals itself, so this also demands that "nan" is not read as a NaN.
        EXPECT_EQ(fromPointer, fromView);
        EXPECT_EQ(std::signbit(fromPointer), std::signbit(fromView));
    }
}
