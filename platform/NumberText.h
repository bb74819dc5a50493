#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Number text of files and protocols. None of these follow the process locale: "." is always the
// decimal point, whatever setlocale says. Texts shown to a person use FormatLocaleNumber instead.
//
// The parsers read as the C library reads: leading blanks are skipped, an optional sign is taken, then
// the longest numeric prefix; text without digits reads as 0. `used`, when given, receives the number of
// characters consumed (0 when nothing numeric was found).

namespace NumberTextDetail
{
std::int32_t ParseLeadingInt(std::string_view text, std::size_t* used);
double ParseLeadingDouble(std::string_view text, std::size_t* used);
// The exact powers of ten up to 1e15, by which the parsers scale up to 15 digits in one exact division.
inline constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                          1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
} // namespace NumberTextDetail

// Decimal int, saturating at INT32_MIN / INT32_MAX on overflow.
inline std::int32_t ParseLeadingInt(std::string_view text, std::size_t* used = nullptr)
{
    // A field of nine digits or fewer and nothing else, as files hold them, is read here, in the caller.
    if (!text.empty() && text.size() <= 9)
    {
        std::uint32_t value = 0;
        for (const char c : text)
        {
            const unsigned digit = static_cast<unsigned char>(c) - unsigned{'0'};
            if (digit > 9)
                return NumberTextDetail::ParseLeadingInt(text, used);
            value = value * 10 + digit;
        }
        if (used)
            *used = text.size();
        return static_cast<std::int32_t>(value);
    }
    return NumberTextDetail::ParseLeadingInt(text, used);
}
// Decimal unsigned int; a minus sign negates modulo 2^32 and overflow saturates at UINT32_MAX.
std::uint32_t ParseLeadingUInt(std::string_view text, std::size_t* used = nullptr);
// Decimal real with optional fraction and exponent; overflow gives +-HUGE_VAL, underflow 0.
inline double ParseLeadingDouble(std::string_view text, std::size_t* used = nullptr)
{
    // Digits with an optional point, 15 digits at most and nothing else, as files hold reals, are read here,
    // in the caller, in one pass, by the exact division the general path uses for them. Such a text is at
    // most 16 characters long.
    if (!text.empty() && text.size() <= 16)
    {
        std::uint64_t mantissa = 0;
        std::size_t point = text.size(); // none
        for (std::size_t i = 0; i < text.size(); ++i)
        {
            if (const unsigned digit = static_cast<unsigned char>(text[i]) - unsigned{'0'}; digit <= 9)
                mantissa = mantissa * 10 + digit;
            else if (text[i] == '.' && point == text.size())
                point = i;
            else
                return NumberTextDetail::ParseLeadingDouble(text, used);
        }
        const bool hasPoint = point != text.size();
        const std::size_t digits = text.size() - (hasPoint ? 1 : 0);
        if (digits > 0 && digits <= 15)
        {
            if (used)
                *used = text.size();
            return static_cast<double>(mantissa) /
                   NumberTextDetail::kPowersOfTen[hasPoint ? text.size() - 1 - point : 0];
        }
    }
    return NumberTextDetail::ParseLeadingDouble(text, used);
}

// The same two parsers for a NUL-terminated text, read where it lies: what they give for the text up to its
// NUL, without measuring it first. Fields of plain digits (with a point for reals), as files hold them, are
// read in one pass to the NUL; any other text takes the general path.
inline std::int32_t ParseLeadingInt(const char* text)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i <= 9; ++i)
    {
        const unsigned digit = static_cast<unsigned char>(text[i]) - unsigned{'0'};
        if (digit > 9)
        {
            if (text[i] == '\0' && i > 0)
                return static_cast<std::int32_t>(value);
            break;
        }
        value = value * 10 + digit;
    }
    return NumberTextDetail::ParseLeadingInt(text, nullptr);
}
inline double ParseLeadingDouble(const char* text)
{
    std::uint64_t mantissa = 0;
    std::size_t point = 17; // none
    std::size_t i = 0;
    for (; i <= 16; ++i)
    {
        if (const unsigned digit = static_cast<unsigned char>(text[i]) - unsigned{'0'}; digit <= 9)
            mantissa = mantissa * 10 + digit;
        else if (text[i] == '.' && point == 17)
            point = i;
        else
            break;
    }
    if (i <= 16 && text[i] == '\0')
    {
        const bool hasPoint = point != 17;
        const std::size_t digits = i - (hasPoint ? 1 : 0);
        if (digits > 0 && digits <= 15)
            return static_cast<double>(mantissa) /
                   NumberTextDetail::kPowersOfTen[hasPoint ? i - 1 - point : 0];
    }
    return NumberTextDetail::ParseLeadingDouble(text, nullptr);
}

// A real read from a file into a field of its program: true, with the number stored in `value`, when it is
// finite in the field's type; false, with `value` left as it was (the field keeps its old or default
// value), for a number that is not (an overflow such as 1e400, or 1e39 for a 4-byte field). -0 is stored
// as 0. Text without digits is 0, as the parsers read it.
bool StoreFiniteFloat(double number, float& value);
bool StoreFiniteDouble(double number, double& value);
inline bool StoreFiniteFloat(std::string_view text, float& value)
{
    return StoreFiniteFloat(ParseLeadingDouble(text), value);
}

// A whole text read as a 32-bit integer, as the platform's variant conversion reads one: blanks around it,
// an optional sign, digits with an optional "." fraction or exponent, rounded half to even. False, leaving
// `value` as it was, for any other text and for a number beyond 32 bits.
bool ParseVariantInt(std::string_view text, std::int32_t& value);

// "%d" and "%u".
std::string FormatInt(long long value);
std::string FormatUInt(unsigned long long value);
// A length of time as hours, minutes and seconds: "1:02:03", "0:00:07" (negative as 0).
std::string FormatDuration(long long seconds);
// "%.Nf": fixed notation with `decimals` digits after the point ("%f" is FormatFixed(v, 6)).
std::string FormatFixed(double value, int decimals);
// The shortest text that reads back to exactly the same double.
std::string FormatShortest(double value);
// The shortest text that reads back to exactly the same float: the reals of configuration files, which
// are held and compared as floats. Fixed notation from 0.0001 to below ten million ("300", "0.5",
// "0.0005"), the exponent form beyond ("1e+22", "5e-05"), as the other readers of the files write reals;
// 0 for either zero.
std::string FormatShortestFloat(float value);

// A printf-style formatter whose floating-point conversions (%f %e %g and their upper-case forms) always
// use "." whatever the process locale. Integer, character, string and pointer conversions behave as printf.
std::string FormatString(const char* format, ...) __attribute__((format(printf, 1, 2)));
