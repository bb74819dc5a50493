/*
 * Turns text into numbers and numbers into text, with "." as the decimal point whatever the
 * locale, because floating-point work goes through from_chars and to_chars. The parsers skip
 * leading blanks and one sign, read as far as the number goes and report the length used; a used
 * length of 0 means that no number was found. ParseVariantInt builds on that length to insist that
 * the whole text is a number. FormatString walks a printf format itself, renders floating-point
 * conversions through FormatFloating and hands the others one at a time to vsnprintf, so its own
 * argument list must stay in step with what each conversion takes.
 */
#include "platform/NumberText.h"

#include "platform/TextUtil.h"

#include <cstdint>

#include <cerrno>
#include <cfloat>
#include <charconv>
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <limits>
#include <system_error>

namespace
{
bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Skips blanks and an optional sign; returns the index of the first character after them.
std::size_t SkipBlanksAndSign(std::string_view text, bool& negative)
{
    std::size_t i = 0;
    while (i < text.size() && IsBlankAscii(text[i]))
        ++i;
    negative = false;
    // One sign at most, with the digits directly after it: "--5" and "- 5" both leave the caller
    // at a character that is no digit, so they count as no number.
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
    {
        negative = text[i] == '-';
        ++i;
    }
    return i;
}

// Accumulates the digits at text[i...] into a 64-bit magnitude, saturating at `limit`.
std::uint64_t ReadDigits(std::string_view text, std::size_t& i, std::uint64_t limit)
{
    std::uint64_t magnitude = 0;
    while (i < text.size() && IsDigit(text[i]))
    {
        // Cutting back to the limit after each digit keeps the product far inside 64 bits, as the
        // callers' limits are at most 2^32. Once reached, the limit stays, however many digits
        // follow, and the index still moves past all of them.
        magnitude = magnitude * 10 + static_cast<std::uint64_t>(text[i] - '0');
        if (magnitude > limit)
            magnitude = limit;
        ++i;
    }
    return magnitude;
}

// Lets the callers of the parsers pass null when they don't need the length.
void SetUsed(std::size_t* used, std::size_t value)
{
    if (used)
        *used = value;
}
} // namespace

// Reads a signed number from the start of the text and ignores what follows: "  -12abc" gives -12
// with 5 used, blanks and sign included. Values out of range stop at the nearest end of the 32-bit
// range. Without a digit the result is 0 with 0 used, which only `used` tells from a real "0".
std::int32_t NumberTextDetail::ParseLeadingInt(std::string_view text, std::size_t* used)
{
    bool negative = false;
    std::size_t i = SkipBlanksAndSign(text, negative);
    const std::size_t digitsStart = i;
    // The negative side reaches one further, so "-2147483648" is read exactly.
    const std::uint64_t limit = negative ? 2147483648ull : 2147483647ull;
    const std::uint64_t magnitude = ReadDigits(text, i, limit);
    if (i == digitsStart)
    {
        SetUsed(used, 0);
        return 0;
    }
    SetUsed(used, i);
    // The negation is done in 64 bits because 2147483648 has no positive 32-bit form.
    return negative ? static_cast<std::int32_t>(-static_cast<std::int64_t>(magnitude))
                    : static_cast<std::int32_t>(magnitude);
}

// As the signed parser, but a minus wraps around modulo 2^32: "-1" gives 4294967295. A magnitude
// too large gives the maximum, with or without a minus.
std::uint32_t ParseLeadingUInt(std::string_view text, std::size_t* used)
{
    bool negative = false;
    std::size_t i = SkipBlanksAndSign(text, negative);
    const std::size_t digitsStart = i;
    // One more than the largest value, so that a saturated magnitude can be told from a genuine
    // 4294967295.
    constexpr std::uint64_t overflow = 0x100000000ull;
    const std::uint64_t magnitude = ReadDigits(text, i, overflow);
    if (i == digitsStart)
    {
        SetUsed(used, 0);
        return 0;
    }
    SetUsed(used, i);
    if (magnitude >= overflow)
        return std::numeric_limits<std::uint32_t>::max();
    const auto value = static_cast<std::uint32_t>(magnitude);
    return negative ? static_cast<std::uint32_t>(0u - value) : value;
}

// Scans the number by hand to fix its extent, then converts just that part. Digits may stand on
// either side of the point, so ".5" and "5." are numbers and "." is not. Words such as "inf" or
// "nan" are not numbers here, since no digit starts them.
double NumberTextDetail::ParseLeadingDouble(std::string_view text, std::size_t* used)
{
    bool negative = false;
    const std::size_t numberStart = SkipBlanksAndSign(text, negative);
    std::size_t i = numberStart;
    std::size_t digits = 0;
    // The digits as an integer and the count of those after the point, for the exact path below (the
    // integer wraps beyond 19 digits, where that path is not taken).
    std::uint64_t mantissa = 0;
    int decimals = 0;
    while (i < text.size() && IsDigit(text[i]))
    {
        mantissa = mantissa * 10 + static_cast<std::uint64_t>(text[i] - '0');
        ++i, ++digits;
    }
    if (i < text.size() && text[i] == '.')
    {
        ++i;
        while (i < text.size() && IsDigit(text[i]))
        {
            mantissa = mantissa * 10 + static_cast<std::uint64_t>(text[i] - '0');
            ++i, ++digits, ++decimals;
        }
    }
    if (digits == 0)
    {
        SetUsed(used, 0);
        return 0.0;
    }
    // An exponent counts only when at least one digit follows it.
    bool exponent = false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E'))
    {
        // A second index looks ahead, so that a failed exponent leaves the first one in place:
        // "1e+" is read as 1 with 1 used.
        std::size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-'))
            ++j;
        if (j < text.size() && IsDigit(text[j]))
        {
            while (j < text.size() && IsDigit(text[j]))
                ++j;
            i = j;
            exponent = true;
        }
    }
    SetUsed(used, i);

    // Up to 15 digits without an exponent: the digits as an integer, divided by a power of ten. Both are
    // exact doubles, so the one division rounds correctly, as the general conversion below would.
    if (digits <= 15 && !exponent)
    {
        // For example "1.50" has mantissa 150 and two decimals, so 150 / 100 = 1.5. The decimals
        // are among the digits counted, so the table index is at most 15 here.
        const double value = static_cast<double>(mantissa) / NumberTextDetail::kPowersOfTen[decimals];
        return negative ? -value : value;
    }

    double value = 0.0;
    // The conversion starts after the sign, because from_chars refuses a leading "+"; the minus is
    // applied at the end.
    const char* first = text.data() + numberStart;
    const char* last = text.data() + i;
    const auto result = std::from_chars(first, last, value, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range)
    {
        // from_chars leaves the value alone here; tell overflow from underflow by the exponent's sign.
        const std::string_view number(first, static_cast<std::size_t>(last - first));
        const std::size_t e = number.find_first_of("eE");
        const bool tiny = e != std::string_view::npos && e + 1 < number.size() && number[e + 1] == '-';
        value = tiny ? 0.0 : HUGE_VAL;
    }
    return negative ? -value : value;
}

// Takes a text that is one number and nothing else apart from blanks around it, and rounds it to
// an integer: "2.5" gives 2, "3.5" gives 4. On failure `value` is left as it was.
bool ParseVariantInt(std::string_view text, std::int32_t& value)
{
    const auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    std::size_t used = 0;
    const double number = ParseLeadingDouble(text, &used);
    // An empty text has a used length equal to its size, both 0, so the test for 0 is needed as
    // well. The last test refuses a number that overflowed to infinity.
    if (used == 0 || used != text.size() || !std::isfinite(number))
        return false;
    // The default rounding mode takes a half to the even neighbour.
    const double rounded = std::nearbyint(number);
    // The range is checked after rounding and before the cast, since casting a double outside the
    // integer's range is undefined. So "2147483647.5", which rounds up to 2147483648, is refused.
    if (rounded < static_cast<double>(INT32_MIN) || rounded > static_cast<double>(INT32_MAX))
        return false;
    value = static_cast<std::int32_t>(rounded);
    return true;
}

std::string FormatInt(long long value)
{
    // The longest value, -9223372036854775808, takes 20 characters. to_chars writes no terminator,
    // so the string is built from the end pointer.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string FormatUInt(unsigned long long value)
{
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

namespace
{
// The sign is taken from the sign bit, so a NaN with that bit set gives "-nan". FormatFloating
// passes the absolute value and adds its own sign.
std::string NonFinite(double value, bool upper)
{
    std::string text = std::isnan(value) ? "nan" : "inf";
    if (upper)
        for (char& c : text)
            c = static_cast<char>(c - 'a' + 'A');
    return (std::signbit(value) ? "-" : "") + text;
}

std::string ToChars(double value, std::chars_format format, int precision)
{
    // Large enough for any fixed rendering of a double with up to 350 decimals.
    char buffer[720];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, format, precision);
    // A precision too large for the buffer gives an empty string rather than a truncated number.
    if (result.ec != std::errc())
        return {};
    return std::string(buffer, result.ptr);
}
} // namespace

// Negative `decimals` means 6, as a missing precision does in printf. The cap of 350 keeps the
// result inside the buffer of ToChars: at most a sign, 309 digits, the point and 350 decimals, 661
// characters.
std::string FormatFixed(double value, int decimals)
{
    if (!std::isfinite(value))
        return NonFinite(value, false);
    if (decimals < 0)
        decimals = 6;
    if (decimals > 350)
        decimals = 350;
    return ToChars(value, std::chars_format::fixed, decimals);
}

// Gives the shortest text that reads back as the same double, fixed or scientific, whichever is
// shorter: 100000 becomes "1e+05".
std::string FormatShortest(double value)
{
    if (!std::isfinite(value))
        return NonFinite(value, false);
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string FormatShortestFloat(float value)
{
    if (!std::isfinite(value))
        return NonFinite(value, false);
    // Catches negative zero too, which would otherwise come out as "-0".
    if (value == 0.0f)
        return "0";
    const float magnitude = std::fabs(value);
    // The form is chosen by size, not by length as in FormatShortest: 100000 stays "100000", while
    // 10000000 becomes "1e+07".
    const bool fixed = magnitude >= 1e-4f && magnitude < 1e7f;
    // Either form of any float fits.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                      fixed ? std::chars_format::fixed : std::chars_format::scientific);
    return std::string(buffer, result.ptr);
}

// Narrows a double to a float only when the result is finite; otherwise `value` is left untouched.
bool StoreFiniteFloat(double number, float& value)
{
    // What rounds to a finite float: up to half a step above the largest one.
    constexpr double kFloatLimit = static_cast<double>(FLT_MAX) + 0x1p103;
    // Exactly at the limit the tie would round to the even neighbour, which is infinity, hence >=
    // and not >.
    if (!std::isfinite(number) || std::fabs(number) >= kFloatLimit)
        return false;
    // Negative zero compares equal to 0.0, so it is stored as plain zero.
    value = number == 0.0 ? 0.0f : static_cast<float>(number);
    return true;
}

bool StoreFiniteDouble(double number, double& value)
{
    if (!std::isfinite(number))
        return false;
    value = number == 0.0 ? 0.0 : number;
    return true;
}

namespace
{
// One parsed conversion of a format. A width or precision of -1 means that none was given, which
// differs from an explicit 0.
struct Spec
{
    std::string flags;
    int width = -1;
    int precision = -1;
    char conversion = 0;
};

// Renders one floating-point conversion with "." as decimal point, honouring flags and width.
std::string FormatFloating(const Spec& spec, double value)
{
    const bool upper = spec.conversion >= 'A' && spec.conversion <= 'Z';
    const char lower = static_cast<char>(upper ? spec.conversion - 'A' + 'a' : spec.conversion);
    const int precision = spec.precision < 0 ? 6 : spec.precision;
    const bool alternate = spec.flags.find('#') != std::string::npos;
    std::string body;
    // The body is built from the absolute value; the sign is kept apart until the end so that zero
    // padding can go between the two.
    if (!std::isfinite(value))
        body = NonFinite(std::fabs(value), upper);
    else if (lower == 'f')
        body = ToChars(std::fabs(value), std::chars_format::fixed, precision);
    else if (lower == 'e')
        body = ToChars(std::fabs(value), std::chars_format::scientific, precision);
    else if (lower == 'a')
        body = ToChars(std::fabs(value), std::chars_format::hex, precision);
    else
    {
        // %g: precision P (0 means 1); scientific when exponent < -4 or >= P; trailing zeros removed.
        const int p = precision == 0 ? 1 : precision;
        // The exponent is read from the rounded scientific text, since rounding can raise it:
        // 999999.5 with P = 6 becomes 1.00000e+06, so its exponent is 6 and the scientific form is
        // chosen.
        std::string sci = ToChars(std::fabs(value), std::chars_format::scientific, p - 1);
        const std::size_t e = sci.find('e');
        const int exponent = e == std::string::npos ? 0 : std::atoi(sci.c_str() + e + 1);
        if (exponent < -4 || exponent >= p)
            body = sci;
        else
            body = ToChars(std::fabs(value), std::chars_format::fixed, p - 1 - exponent);
        if (!alternate)
        {
            const std::size_t exp = body.find('e');
            std::string mantissa = body.substr(0, exp);
            const std::string tail = exp == std::string::npos ? "" : body.substr(exp);
            // Zeros are removed only behind a decimal point, or 100 would shrink to 1. With 1234.5
            // and P = 6 the exponent is 3, so two decimals give "1234.50", which becomes "1234.5".
            if (mantissa.find('.') != std::string::npos)
            {
                while (!mantissa.empty() && mantissa.back() == '0')
                    mantissa.pop_back();
                if (!mantissa.empty() && mantissa.back() == '.')
                    mantissa.pop_back();
            }
            body = mantissa + tail;
        }
    }
    if (lower == 'e' || lower == 'g')
    {
        // printf writes at least two exponent digits: 1e+05, 1e-07.
        const std::size_t e = body.find('e');
        if (e != std::string::npos && e + 2 < body.size() + 1)
        {
            std::string digits = body.substr(e + 2);
            if (digits.size() < 2)
                digits.insert(0, 2 - digits.size(), '0');
            body = body.substr(0, e + 2) + digits;
        }
    }
    if (alternate && body.find('.') == std::string::npos && std::isfinite(value) && lower == 'f')
        body += '.';
    if (upper)
        for (char& c : body)
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');

    std::string sign;
    // The sign bit is tested rather than value < 0, so negative zero keeps its minus. A NaN never
    // gets one.
    if (std::signbit(value) && !(std::isnan(value)))
        sign = "-";
    else if (spec.flags.find('+') != std::string::npos)
        sign = "+";
    else if (spec.flags.find(' ') != std::string::npos)
        sign = " ";

    const std::size_t width = spec.width < 0 ? 0 : static_cast<std::size_t>(spec.width);
    const std::size_t length = sign.size() + body.size();
    if (length >= width)
        return sign + body;
    const std::size_t pad = width - length;
    // Left alignment is tested first and so overrides the "0" flag.
    if (spec.flags.find('-') != std::string::npos)
        return sign + body + std::string(pad, ' ');
    // Zeros go after the sign: -3.14 with "%08.2f" gives "-0003.14". Infinity and NaN are padded
    // with blanks instead.
    if (spec.flags.find('0') != std::string::npos && std::isfinite(value))
        return sign + std::string(pad, '0') + body;
    return std::string(pad, ' ') + sign + body;
}

// Formats in two passes, the first only to measure. That pass needs a copy, as a va_list can't be
// read twice. The extra byte is for the terminator vsnprintf writes and is cut off again. A failed
// or empty conversion appends nothing.
void AppendPrintf(std::string& out, const std::string& spec, va_list args)
{
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, spec.c_str(), copy);
    va_end(copy);
    if (length <= 0)
        return;
    std::string piece(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(piece.data(), piece.size(), spec.c_str(), args);
    piece.resize(static_cast<std::size_t>(length));
    out += piece;
}
} // namespace

// Hours are neither padded nor limited: 3725 gives "1:02:05". Negative durations show as
// "0:00:00".
std::string FormatDuration(long long seconds)
{
    const long long whole = std::max(0LL, seconds);
    return FormatString("%lld:%02lld:%02lld", whole / 3600, whole % 3600 / 60, whole % 60);
}

std::string FormatString(const char* format, ...)
{
    std::string out;
    va_list args;
    va_start(args, format);
    for (const char* p = format; *p;)
    {
        if (*p != '%')
        {
            out += *p++;
            continue;
        }
        if (p[1] == '%')
        {
            out += '%';
            p += 2;
            continue;
        }
        ++p;
        Spec spec;
        while (*p && std::string_view("-+ #0'").find(*p) != std::string_view::npos)
            spec.flags += *p++;
        if (*p == '*')
        {
            spec.width = va_arg(args, int);
            // A negative width from the argument list means left alignment in that width.
            if (spec.width < 0)
            {
                spec.flags += '-';
                spec.width = -spec.width;
            }
            ++p;
        }
        else if (IsDigit(*p))
        {
            spec.width = 0;
            while (IsDigit(*p))
                spec.width = spec.width * 10 + (*p++ - '0');
        }
        if (*p == '.')
        {
            ++p;
            // A point without digits means precision 0, not the default.
            spec.precision = 0;
            if (*p == '*')
            {
                // A negative value here counts as no precision: FormatFloating falls back to 6,
                // and the literal format built below leaves it out.
                spec.precision = va_arg(args, int);
                ++p;
            }
            else
                while (IsDigit(*p))
                    spec.precision = spec.precision * 10 + (*p++ - '0');
        }
        std::string length;
        while (*p && std::string_view("hlLqjzt").find(*p) != std::string_view::npos)
            length += *p++;
        spec.conversion = *p;
        // A format that ends inside a conversion, or a %n, ends the result here: the rest of the
        // format is dropped, and nothing is stored through a %n argument.
        if (!*p || *p == 'n')
            break;
        ++p;
        switch (spec.conversion)
        {
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            // A long double must be fetched as its own type to keep the list in step, and is then
            // narrowed to double.
            out += FormatFloating(spec, length == "L" ? static_cast<double>(va_arg(args, long double))
                                                      : va_arg(args, double));
            break;
        default:
        {
            // Widths and precisions given as '*' were consumed above; hand printf literal numbers.
            // The grouping flag would follow the locale, so it is dropped.
            std::string single = "%";
            for (char flag : spec.flags)
                if (flag != '\'')
                    single += flag;
            if (spec.width >= 0)
                single += FormatInt(spec.width);
            if (spec.precision >= 0)
                single += "." + FormatInt(spec.precision);
            single += length;
            single += spec.conversion;
            // The list that vsnprintf reads can't be used afterwards, so it gets a copy and the
            // real one is moved on by hand. The type fetched must match the argument, or the
            // conversions after it would read the wrong ones. Arguments for "h" and "hh" arrive
            // promoted to int and take the last branch.
            va_list one;
            va_copy(one, args);
            AppendPrintf(out, single, one);
            va_end(one);
            // Advance the real list past the argument printf consumed.
            if (spec.conversion == 's')
                (void)va_arg(args, const char*);
            else if (spec.conversion == 'p')
                (void)va_arg(args, void*);
            else if (spec.conversion == 'c')
                (void)va_arg(args, int);
            else if (length == "ll" || length == "q" || length == "j")
                (void)va_arg(args, long long);
            else if (length == "l" || length == "z" || length == "t")
                (void)va_arg(args, long);
            else
                (void)va_arg(args, int);
            break;
        }
        }
    }
    va_end(args);
    return out;
}
