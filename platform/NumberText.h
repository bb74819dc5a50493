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

// The digits at the start of `text`, up to one more than `maxDigits` (a count above it tells that there were
// too many), and their value.
struct Digits
{
    std::uint64_t value = 0;
    std::size_t count = 0;
};
inline Digits LeadingDigits(std::string_view text, std::size_t maxDigits)
{
    Digits digits;
    for (; digits.count < text.size() && digits.count <= maxDigits; ++digits.count)
    {
        const unsigned digit = static_cast<unsigned char>(text[digits.count]) - unsigned{'0'};
        if (digit > 9)
            break;
        digits.value = digits.value * 10 + digit;
    }
    return digits;
}
} // namespace NumberTextDetail

// Decimal int, saturating at INT32_MIN / INT32_MAX on overflow.
inline std::int32_t ParseLeadingInt(std::string_view text, std::size_t* used = nullptr)
{
    // A field of nine digits or fewer and nothing else, as files hold them, is read here, in the caller.
    if (const auto digits = NumberTextDetail::LeadingDigits(text, 9);
        digits.count == text.size() && digits.count > 0 && digits.count <= 9)
    {
        if (used)
            *used = digits.count;
        return static_cast<std::int32_t>(digits.value);
    }
    return NumberTextDetail::ParseLeadingInt(text, used);
}
// Decimal unsigned int; a minus sign negates modulo 2^32 and overflow saturates at UINT32_MAX.
std::uint32_t ParseLeadingUInt(std::string_view text, std::size_t* used = nullptr);
// Decimal real with optional fraction and exponent; overflow gives +-HUGE_VAL, underflow 0.
inline double ParseLeadingDouble(std::string_view text, std::size_t* used = nullptr)
{
    // Digits with an optional point, 15 digits at most and nothing else, as files hold reals, are read here,
    // in the caller, in one pass, by the exact division the general path uses for them.
    std::uint64_t mantissa = 0;
    std::size_t digits = 0;
    std::size_t decimals = 0;
    bool point = false;
    for (const char c : text)
    {
        if (const unsigned digit = static_cast<unsigned char>(c) - unsigned{'0'}; digit <= 9)
        {
            if (++digits > 15)
                return NumberTextDetail::ParseLeadingDouble(text, used);
            mantissa = mantissa * 10 + digit;
            decimals += point;
        }
        else if (c == '.' && !point)
            point = true;
        else
            return NumberTextDetail::ParseLeadingDouble(text, used);
    }
    if (digits == 0)
        return NumberTextDetail::ParseLeadingDouble(text, used);
    static constexpr double kPowers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    if (used)
        *used = text.size();
    return static_cast<double>(mantissa) / kPowers[decimals];
}

// "%d" and "%u".
std::string FormatInt(long long value);
std::string FormatUInt(unsigned long long value);
// "%.Nf": fixed notation with `decimals` digits after the point ("%f" is FormatFixed(v, 6)).
std::string FormatFixed(double value, int decimals);
// The shortest text that reads back to exactly the same double.
std::string FormatShortest(double value);
// The shortest fixed-notation text that reads back to exactly the same float ("300", "0.5", "0.0005"):
// the reals of configuration files, which are held and compared as floats.
std::string FormatShortestFloat(float value);

// A printf-style formatter whose floating-point conversions (%f %e %g and their upper-case forms) always
// use "." whatever the process locale. Integer, character, string and pointer conversions behave as printf.
std::string FormatString(const char* format, ...) __attribute__((format(printf, 1, 2)));
