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

// Decimal int, saturating at INT32_MIN / INT32_MAX on overflow.
std::int32_t ParseLeadingInt(std::string_view text, std::size_t* used = nullptr);
// Decimal unsigned int; a minus sign negates modulo 2^32 and overflow saturates at UINT32_MAX.
std::uint32_t ParseLeadingUInt(std::string_view text, std::size_t* used = nullptr);
// Decimal real with optional fraction and exponent; overflow gives +-HUGE_VAL, underflow 0.
double ParseLeadingDouble(std::string_view text, std::size_t* used = nullptr);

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
