#pragma once

#include <string>
#include <string_view>

// The parts of a user's locale that number texts shown to a person follow.
struct NumberLocale
{
    std::string m_decimalSeparator = ".";
    // Kept with the locale for completeness; the formatter never groups thousands.
    std::string m_thousandSeparator = ",";
    // Where the minus goes: 0 "(1.1)", 1 "-1.1", 2 "- 1.1", 3 "1.1-", 4 "1.1 -". Others read as 1.
    int m_negativeMode = 1;
};

// The user's locale as the program shows numbers: Qt's default locale, which is the one the system reports
// unless the program (or a test pinning what it expects to see) set another.
NumberLocale SystemNumberLocale();

// Writes `value` with the locale's decimal separator and negative convention, rounded half away from zero to
// `digits` decimals (negative: chosen from the value, with trimming forced on), without thousands grouping.
// Trimming removes trailing zeros of the decimals and a separator left bare; a whole number is never touched.
void FormatLocaleNumber(double value, int digits, bool trim, std::string& out,
                        const NumberLocale& locale = SystemNumberLocale());

// Writes `value` as a mantissa with `digits` decimals and a power of ten ("3.40e+38"), with the locale's
// decimal separator and negative convention: for numbers too long to show whole. Not finite: as "%f" writes
// it.
void FormatLocaleScientific(double value, int digits, std::string& out,
                            const NumberLocale& locale = SystemNumberLocale());

// Reads a number a person typed: blanks around it, an optional sign, digits with the locale's decimal
// separator or ".", an optional exponent, and nothing else. Thousands separators are refused rather than
// guessed at. False, leaving `value` as it was, for any other text and for a value beyond a double.
bool ParseLocaleNumber(std::string_view text, double& value,
                       const NumberLocale& locale = SystemNumberLocale());

// A value and its unit as the configuration bars show ranges: "2.5 V", "500 uV", "12.5 mmHg". Volts are
// scaled to micro- or millivolts; the decimal point is always ".", whatever the locale.
std::string FormatValueWithUnit(float value, const std::string& unit);
