/*
 * Converts numbers to and from text using a locale's decimal separator and negative style, and
 * formats measured values with their unit. Fixed-point output is written with six decimals first
 * and then rounded, trimmed and signed as text, so the sign can be judged from the digits finally
 * shown. Scientific output and parsing swap the decimal point for the locale's separator or back.
 * Output does not group thousands.
 */
#include "foundation/NumberFormat.h"

#include "platform/NumberText.h"
#include "platform/StringConv.h"
#include "platform/TextUtil.h"

#include <QLocale>
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace
{
// The text of "%lf" (six decimals) split into its sign, whole digits and decimals.
struct DecimalText
{
    bool m_negative = false;
    std::string m_whole;
    std::string m_fraction;
};

// "-12.500000" gives the negative flag, "12" and "500000". Text without a point leaves the
// decimals empty.
DecimalText SplitDecimalText(const std::string& text)
{
    DecimalText result;
    std::size_t start = 0;
    if (!text.empty() && text[0] == '-')
    {
        result.m_negative = true;
        start = 1;
    }
    const std::size_t point = text.find('.', start);
    result.m_whole = text.substr(start, point == std::string::npos ? std::string::npos : point - start);
    if (point != std::string::npos)
        result.m_fraction = text.substr(point + 1);
    return result;
}

// Shortens (or pads) the decimals to `digits`, rounding half away from zero on the written digits.
void RoundDecimals(DecimalText& number, std::size_t digits)
{
    if (number.m_fraction.size() <= digits)
    {
        number.m_fraction.append(digits - number.m_fraction.size(), '0');
        return;
    }
    const bool up = number.m_fraction[digits] >= '5';
    number.m_fraction.resize(digits);
    if (!up)
        return;
    // Whole digits and decimals are joined so that a carry can cross the point. Rounding 9.996 to
    // two places turns "999" into "000", puts a 1 in front and splits "1000" into "10" and "00".
    std::string digitsText = number.m_whole + number.m_fraction;
    std::size_t i = digitsText.size();
    while (i > 0)
    {
        --i;
        if (digitsText[i] != '9')
        {
            ++digitsText[i];
            break;
        }
        digitsText[i] = '0';
        if (i == 0)
            digitsText.insert(digitsText.begin(), '1');
    }
    number.m_whole = digitsText.substr(0, digitsText.size() - digits);
    number.m_fraction = digitsText.substr(digitsText.size() - digits);
}

// Empty text counts as zeros, which FormatLocaleNumber needs when no decimals are left.
bool IsAllZeros(const std::string& digits)
{
    return digits.find_first_not_of('0') == std::string::npos;
}

// Small positive values get more places so that a digit other than zero stays visible: 0.05 gets 2
// places, 0.005 gets 3 and 0.00005 gets 5.
int AutomaticDigits(double value)
{
    if (value < 0.0001)
        return 5;
    if (value < 0.001)
        return 4;
    if (value < 0.01)
        return 3;
    return 2;
}

// Works on text without a sign. For "1.5" modes 0, 2, 3 and 4 give "(1.5)", "- 1.5", "1.5-" and
// "1.5 -"; any other mode gives "-1.5".
std::string ApplyNegativeMode(const std::string& magnitude, int mode)
{
    switch (mode)
    {
    case 0:
        return "(" + magnitude + ")";
    case 2:
        return "- " + magnitude;
    case 3:
        return magnitude + "-";
    case 4:
        return magnitude + " -";
    default:
        return "-" + magnitude;
    }
}

// Keeps about three significant digits for positive values from 1 up to 1000: 1.234 gives "1.23",
// 12.34 gives "12.3" and 123.4 gives "123".
std::string TrimDecimals(double value)
{
    // Text without a point returns early because its zeros are part of the number: trimming would
    // turn "100" into "1".
    std::string text = FormatFixed(value, value < 10 ? 2 : value < 100 ? 1 : 0);
    if (text.find('.') == std::string::npos)
        return text;
    text.erase(text.find_last_not_of('0') + 1);
    if (!text.empty() && text.back() == '.')
        text.pop_back();
    return text;
}
} // namespace

NumberLocale SystemNumberLocale()
{
    const QLocale system; // the default locale: the system's, unless one was set for the whole program
    NumberLocale locale;
    locale.m_decimalSeparator = FromQString(system.decimalPoint());
    locale.m_thousandSeparator = FromQString(system.groupSeparator());
    // The negative style is read off a formatted sample. If no pattern matches, the mode keeps the
    // default of NumberLocale.
    const QString negative = system.toString(-1.5, 'f', 1);
    const QString sign = system.negativeSign();
    if (negative.startsWith(QLatin1Char('(')))
        locale.m_negativeMode = 0;
    else if (negative.endsWith(QLatin1Char(' ') + sign))
        locale.m_negativeMode = 4;
    else if (negative.endsWith(sign))
        locale.m_negativeMode = 3;
    else if (negative.startsWith(sign + QLatin1Char(' ')))
        locale.m_negativeMode = 2;
    return locale;
}

void FormatLocaleNumber(double value, int digits, bool trim, std::string& out, const NumberLocale& locale)
{
    // A negative digit count asks for automatic places and forces trimming.
    if (digits < 0)
    {
        digits = AutomaticDigits(value);
        trim = true;
    }
    const std::string text = FormatFixed(value, 6);
    if (!std::isfinite(value))
    {
        out = text;
        return;
    }
    DecimalText number = SplitDecimalText(text);
    // Only six decimals were written, so places beyond the sixth are filled with zeros.
    RoundDecimals(number, static_cast<std::size_t>(digits));
    // When all decimals are zeros the search returns npos, and npos + 1 wraps to 0, so everything
    // is erased and the separator is left out too: "2.50" becomes "2.5" and "2.00" becomes "2".
    if (trim)
        number.m_fraction.erase(number.m_fraction.find_last_not_of('0') + 1);

    std::string magnitude = number.m_whole;
    if (!number.m_fraction.empty())
        magnitude += locale.m_decimalSeparator + number.m_fraction;
    // A value that rounds to zero is shown without a sign: "-0.00" or "(0)" would read as a different number.
    const bool negative = number.m_negative && !(IsAllZeros(number.m_whole) && IsAllZeros(number.m_fraction));
    out = negative ? ApplyNegativeMode(magnitude, locale.m_negativeMode) : magnitude;
}

void FormatLocaleScientific(double value, int digits, std::string& out, const NumberLocale& locale)
{
    if (!std::isfinite(value))
    {
        out = FormatFixed(value, 6);
        return;
    }
    // At most 17 decimals with the leading digit, point and exponent need far fewer than 64
    // characters, so the conversion always fits. The sign is left to ApplyNegativeMode.
    std::array<char, 64> buffer{};
    const auto written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), std::fabs(value),
                                       std::chars_format::scientific, std::clamp(digits, 0, 17));
    std::string magnitude(buffer.data(), written.ptr);
    if (const std::size_t point = magnitude.find('.'); point != std::string::npos)
        magnitude.replace(point, 1, locale.m_decimalSeparator);
    out = value < 0 ? ApplyNegativeMode(magnitude, locale.m_negativeMode) : magnitude;
}

bool ParseLocaleNumber(std::string_view text, double& value, const NumberLocale& locale)
{
    std::string number = Trim(text);
    const std::string& separator = locale.m_decimalSeparator;
    if (!separator.empty() && separator != ".")
    {
        const std::size_t at = number.find(separator);
        if (at != std::string::npos)
        {
            // With a comma as separator "3,5" is read as 3.5, but "1.234,5" is rejected because
            // the point would be ambiguous. A point alone is still accepted.
            if (number.find('.') != std::string::npos)
                return false;
            number = number.substr(0, at) + "." + number.substr(at + separator.size());
        }
    }
    std::size_t used = 0;
    const double parsed = ParseLeadingDouble(number, &used);
    // The whole trimmed text must be a finite number; otherwise value is left untouched.
    if (used == 0 || used != number.size() || !std::isfinite(parsed))
        return false;
    value = parsed;
    return true;
}

// Only volts are rescaled: 0.25 gives "250 mV" and 0.0005 gives "500 uV". Other units follow the
// number as given, and an empty unit adds no space.
std::string FormatValueWithUnit(float value, const std::string& unit)
{
    if (!EqualsNoCase(unit, "v"))
    {
        std::string text = TrimDecimals(value);
        if (!unit.empty())
            text += " " + unit;
        return text;
    }
    float scaled = value;
    const char* suffix = " V";
    if (value < 0.001)
    {
        scaled = value * 1000000.0f;
        suffix = " uV";
    }
    else if (value < 1)
    {
        scaled = value * 1000.0f;
        suffix = " mV";
    }
    return TrimDecimals(scaled) + suffix;
}
