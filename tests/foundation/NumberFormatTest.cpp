/*
 * Checks turning doubles into text and back under separators and negative modes passed in by the
 * caller, and the scaling of a value with its unit. The main table runs each row through a point
 * and a comma locale, so a separator from elsewhere shows up as a mismatch. Other tables cover
 * sign placement, scientific form, units and parsing. Two tests switch the process locale through
 * a guard to show that it has no influence.
 */
#include "foundation/NumberFormat.h"

#include "tests/testmain/LocaleGuard.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
// The last member is the negative mode. Mode 1 puts a bare minus in front, so these two differ
// only in their separators.
const NumberLocale kPoint{".", ",", 1};
const NumberLocale kComma{",", ".", 1};

std::string Format(double value, int digits, bool trim, const NumberLocale& locale)
{
    // The junk makes a test fail if the formatter appends to the string or returns without writing
    // it.
    std::string out = "left over";
    FormatLocaleNumber(value, digits, trim, out, locale);
    return out;
}

struct LocaleCase
{
    double value;
    int digits;
    bool trim;
    const char* point;
    const char* comma;
};

// The row 0.0049996 pins down rounding in two steps: six decimals give 0.005000, whose half then
// goes away from zero to 0.01. Rounding the double directly would give 0.00.
const LocaleCase kLocaleCases[] = {
    {0.5, -1, false, "0.5", "0,5"},           // automatic: 2 digits, trimming forced
    {0.00042, -1, false, "0.0004", "0,0004"}, // 4 digits from "0.000420"
    {0.0, -1, false, "0", "0"},               // 5 digits, all trimmed
    {-0.25, -1, false, "-0.25", "-0,25"},     // negatives take 5 digits, then trim
    {3.0, 2, true, "3", "3"},
    {3.0, 2, false, "3.00", "3,00"},
    {1234567.891, 2, false, "1234567.89", "1234567,89"}, // never grouped
    {100.0, 0, true, "100", "100"},                      // a whole number keeps its zeros
    {2.5, 0, false, "3", "3"},                           // half away from zero
    {-2.5, 0, false, "-3", "-3"},
    {9.996, 2, false, "10.00", "10,00"},         // carry into the whole part
    {0.0049996, 2, false, "0.01", "0,01"},       // rounded from the six-decimal text "0.005000"
    {1.5, 8, false, "1.50000000", "1,50000000"}, // more decimals than "%lf" writes
    {-0.001, 2, false, "0.00", "0,00"},          // rounds to zero: no sign
    {1e22, 1, false, "10000000000000000000000.0", "10000000000000000000000,0"},
};

TEST(NumberFormat, FormatLocaleNumberUnderPointAndCommaLocales)
{
    for (const LocaleCase& c : kLocaleCases)
    {
        EXPECT_EQ(Format(c.value, c.digits, c.trim, kPoint), c.point) << c.value << " digits " << c.digits;
        EXPECT_EQ(Format(c.value, c.digits, c.trim, kComma), c.comma) << c.value << " digits " << c.digits;
    }
}

TEST(NumberFormat, NegativeModesPlaceTheSignAndTrimTheDigitsInside)
{
    // The index is the negative mode. 5 lies past the last defined mode and gives the same form as
    // mode 1.
    const char* const expected[] = {"(2.5)", "-2.5", "- 2.5", "2.5-", "2.5 -", "-2.5"};
    for (int mode = 0; mode <= 5; ++mode)
        EXPECT_EQ(Format(-2.5, 1, false, {".", ",", mode}), expected[mode]) << "mode " << mode;
    // Negatives start as 0.50000. The zeros sit inside the brackets or before the trailing minus,
    // where trimming the end of the finished text would not reach them.
    EXPECT_EQ(Format(-0.5, -1, false, {",", ".", 0}), "(0,5)");
    EXPECT_EQ(Format(-0.5, -1, false, {".", ",", 4}), "0.5 -");
}

TEST(NumberFormat, ScientificFormKeepsTheLocalesSeparatorAndSign)
{
    // With 0 digits the separator goes too, as in 4e-07, and the brackets of mode 0 enclose the
    // exponent.
    const struct
    {
        double value;
        int digits;
        NumberLocale locale;
        const char* expected;
    } cases[] = {
        {3.4028234663852886e38, 2, kPoint, "3.40e+38"},
        {3.4028234663852886e38, 2, kComma, "3,40e+38"},
        {1e9, 2, kPoint, "1.00e+09"},
        {-2.5e12, 1, kPoint, "-2.5e+12"},
        {-2.5e12, 2, {",", ".", 0}, "(2,50e+12)"},
        {4.0e-7, 0, kPoint, "4e-07"},
        {std::numeric_limits<double>::infinity(), 2, kPoint, "inf"},
    };
    for (const auto& c : cases)
    {
        std::string out = "left over";
        FormatLocaleScientific(c.value, c.digits, out, c.locale);
        EXPECT_EQ(out, c.expected) << c.value;
    }
}

TEST(NumberFormat, MultiCharacterSeparatorIsWrittenWhole)
{
    EXPECT_EQ(Format(1.25, 2, false, {"<>", "", 1}), "1<>25");
    // Trimming all decimals must remove the whole separator; dropping one character would leave
    // "1<".
    EXPECT_EQ(Format(1.0, 2, true, {"<>", "", 1}), "1");
}

TEST(NumberFormat, IgnoresTheProcessLocale)
{
    LocaleGuard guard(kCommaLocales);
    EXPECT_EQ(Format(0.5, 2, false, kPoint), "0.50");
    EXPECT_EQ(FormatValueWithUnit(2.5f, "V"), "2.5 V");
}

TEST(NumberFormat, SystemLocaleGivesUsableSeparators)
{
    const NumberLocale system = SystemNumberLocale();
    EXPECT_FALSE(system.m_decimalSeparator.empty());
    EXPECT_GE(system.m_negativeMode, 0);
    EXPECT_LE(system.m_negativeMode, 4);
}

TEST(NumberFormat, FormatValueWithUnit)
{
    struct Case
    {
        float value;
        const char* unit;
        const char* expected;
    };
    // The sign takes part in choosing the volt prefix, so -0.5 V is written in uV. The Hz and s
    // rows keep one decimal, so 99.96 becomes 100.0 and is trimmed to 100. Without a unit there
    // are two decimals, so 0.004 becomes 0.
    const Case cases[] = {
        {0.0005f, "V", "500 uV"},   {0.05f, "V", "50 mV"},
        {2.5f, "V", "2.5 V"},       {150.0f, "V", "150 V"},
        {0.0025f, "v", "2.5 mV"},   {-0.5f, "V", "-500000 uV"},
        {0.001f, "V", "1 mV"},      {12.5f, "mmHg", "12.5 mmHg"},
        {100.0f, "%", "100 %"},     {7.0f, "Hz", "7 Hz"},
        {3.25f, "", "3.25"},        {99.96f, "s", "100 s"},
        {1000.0f, "uV", "1000 uV"}, {0.004f, "", "0"},
        {45.25f, "Hz", "45.2 Hz"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatValueWithUnit(c.value, c.unit), c.expected) << c.value << " " << c.unit;
}
} // namespace

TEST(NumberFormat, ParseLocaleNumberTakesWholeNumbersOnly)
{
    struct Case
    {
        const char* text;
        const NumberLocale& locale;
        bool ok;
        double value;
    };
    const Case cases[] = {
        {"2.5", kPoint, true, 2.5},      {" -2.5 ", kPoint, true, -2.5},  {"2,5", kComma, true, 2.5},
        {"2.5", kComma, true, 2.5},      {"1e3", kPoint, true, 1000},     {"+7", kComma, true, 7},
        {"2,5", kPoint, false, 0},       {"1.000,5", kComma, false, 0},   {"2x", kPoint, false, 0},
        {"", kPoint, false, 0},          {"-", kPoint, false, 0},         {"1e999", kPoint, false, 0},
    };
    for (const Case& c : cases)
    {
        // A failed parse must leave the caller's value alone, so -99 has to survive it.
        double value = -99;
        EXPECT_EQ(ParseLocaleNumber(c.text, value, c.locale), c.ok) << c.text;
        EXPECT_EQ(value, c.ok ? c.value : -99) << c.text;
    }
    // The process locale plays no part.
    LocaleGuard guard(kCommaLocales);
    double value = 0;
    EXPECT_TRUE(ParseLocaleNumber("0.25", value, kPoint));
    EXPECT_EQ(value, 0.25);
}
