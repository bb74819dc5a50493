/*
 * Converts XML text to UTF-8, refuses text or trees that break the XML rules, and replaces
 * characters that XML cannot hold. FindXmlViolation reads its bytes as UTF-8, so a text in another
 * encoding has to pass XmlTextToUtf8 first; it then runs the character check before the markup
 * scan, because the scan relies on the only NUL being the terminator. Scanner walks the text once,
 * its members passing one position along by reference and sharing the first error and the root
 * flags. Checks that return a string give an empty one for no violation and the reason otherwise.
 * Utf8CharLength and IsXmlChar hold the one character rule that loading, the save check and the
 * repairs share.
 */
#include "platform/XmlDomStrict.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif


namespace
{
// ---- characters ----------------------------------------------------------------------------------------

bool IsXmlChar(std::uint32_t c)
{
    // The gaps are deliberate rules: the other controls below 0x20, the surrogates 0xD800 to
    // 0xDFFF, 0xFFFE and 0xFFFF are refused. 0x7F is allowed, so byte tests elsewhere need not
    // single it out.
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// Just these four count as white space in markup. The vertical tab and form feed that the DOM also
// trims cannot occur in scanned text, as the character check refuses them.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

template <char... Cs> constexpr std::array<bool, 256> kStops = [] {
    std::array<bool, 256> stops{};
    // The terminator is a stop in each table, whatever the other bytes are; without it FindAny
    // would run past the end of the text.
    stops[0] = true;
    ((stops[static_cast<unsigned char>(Cs)] = true), ...);
    return stops;
}();

// The position of the first of the bytes `Cs` in p[i, n), or n. The text is followed by a NUL (std::string
// guarantees it, and the character check refuses any other), which ends the loop without a bounds check.
// Inline at every use: it runs for every name and text, mostly over a few bytes.
template <char... Cs>
[[gnu::always_inline]] inline std::size_t FindAny(const char* p, std::size_t i, std::size_t n)
{
    constexpr const std::array<bool, 256>& stops = kStops<Cs...>;
    const auto stop = [&](std::size_t at) { return stops[static_cast<unsigned char>(p[at])]; };
    // Four bytes a round, each read only after the one before it was no stop.
    for (;; i += 4)
    {
        // The order of the four tests matters: the byte at i + 1 may be read because the one at i
        // was not the terminator, and so on. Testing them together could read past the string's
        // end.
        if (stop(i))
            break;
        if (stop(i + 1))
        {
            i += 1;
            break;
        }
        if (stop(i + 2))
        {
            i += 2;
            break;
        }
        if (stop(i + 3))
        {
            i += 3;
            break;
        }
    }
    // A loop ended by the terminator has i equal to n, so "not found" comes back as n, which
    // callers test with i < n.
    return std::min(i, n);
}

// The length of the valid UTF-8 sequence of an allowed character at `at`, 0 when there is none.
std::size_t Utf8CharLength(std::string_view text, std::size_t at)
{
    // The caller guarantees that `at` lies inside the text; the lead byte is read without a check.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length;
    std::uint32_t c;
    if (lead < 0x80)
        return IsXmlChar(lead) ? 1 : 0;
    // 0xC0 and 0xC1 could only begin overlong forms, and 0xF5 upwards only values beyond 0x10FFFF,
    // so they are no lead bytes. The mask keeps the lead's payload bits: five, four or three.
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2, c = lead & 0x1F;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3, c = lead & 0x0F;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4, c = lead & 0x07;
    else
        return 0;
    // A sequence cut off by the end of the view counts as invalid; the continuation bytes below
    // may then be read unchecked.
    if (at + length > text.size())
        return 0;
    for (std::size_t i = 1; i < length; ++i)
    {
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: E2 82 AC starts with 0x2, becomes 0x82 and then
        // 0x20AC.
        c = (c << 6) | (byte(at + i) & 0x3F);
    }
    // Refuses overlong forms, such as E0 80 80 for zero. The surrogates (ED A0 80 is 0xD800) and
    // values above 0x10FFFF (F4 90 80 80) fall to IsXmlChar.
    const std::uint32_t smallest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    return c >= smallest && IsXmlChar(c) ? length : 0;
}

// Encodes without checking: the caller must pass at most 0x10FFFF and no surrogate. For example
// 0xE9 takes the two-byte branch and gives C3 A9.
void AppendUtf8(std::string& out, std::uint32_t c)
{
    if (c < 0x80)
        out += static_cast<char>(c);
    else if (c < 0x800)
    {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    else if (c < 0x10000)
    {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    else
    {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Offsets are counted in bytes from the start of the text as it was handed in, a byte order mark
// included.
std::string At(std::string what, std::size_t offset) { return what + " at offset " + std::to_string(offset); }

// ---- encodings -----------------------------------------------------------------------------------------

enum class Encoding
{
    // Also the answer when nothing else is recognised; wrong bytes are then caught by the
    // character check rather than here.
    Utf8,
    Utf16Le,
    Utf16Be,
    Utf32Le,
    Utf32Be,
    // The one encoding chosen by the XML declaration; the UTF-16 and UTF-32 kinds are told by the
    // first bytes alone.
    Latin1
};

// The bytes come as unsigned char so that values from 0x80 on compare correctly where plain char
// is signed. A text shorter than the list does not match.
bool StartsWith(std::string_view text, std::initializer_list<unsigned char> bytes)
{
    if (text.size() < bytes.size())
        return false;
    std::size_t i = 0;
    for (const unsigned char b : bytes)
        if (static_cast<unsigned char>(text[i++]) != b)
            return false;
    return true;
}

// Reads the declaration by hand, before anything has been validated, so each step tolerates
// missing pieces by answering false. A text that begins with a UTF-8 mark does not begin with
// "<?xml" and is therefore not taken for Latin-1.
bool DeclaresLatin1(std::string_view text)
{
    if (text.substr(0, 5) != "<?xml")
        return false;
    // Keeps the search within the declaration, so that the word "encoding" further down the
    // document has no effect. Without a "?>" the whole text is searched.
    const std::string_view declaration = text.substr(0, text.find("?>"));
    const std::size_t at = declaration.find("encoding");
    if (at == std::string_view::npos)
        return false;
    // Eight is the length of "encoding"; the equals sign may follow after blanks.
    std::size_t i = at + 8;
    const auto skipBlanks = [&] {
        while (i < declaration.size() && (declaration[i] == ' ' || declaration[i] == '\t' ||
                                          declaration[i] == '\r' || declaration[i] == '\n'))
            ++i;
    };
    skipBlanks();
    if (i >= declaration.size() || declaration[i] != '=')
        return false;
    ++i;
    skipBlanks();
    if (i >= declaration.size() || (declaration[i] != '"' && declaration[i] != '\''))
        return false;
    // The value ends at the same kind of quote that opened it.
    const std::size_t end = declaration.find(declaration[i], i + 1);
    if (end == std::string_view::npos)
        return false;
    std::string name(declaration.substr(i + 1, end - i - 1));
    // Upper-cases ASCII letters by hand, independent of the locale, so that "latin1" and
    // "iso-8859-1" match the names below.
    std::transform(name.begin(), name.end(), name.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
    return name == "ISO-8859-1" || name == "LATIN1";
}

// Looks for a byte order mark or, without one, for how the first '<' is stored: 3C 00 is UTF-16
// little-endian, 00 3C big-endian. Texts that begin otherwise are UTF-8 unless they declare
// Latin-1.
Encoding DetectEncoding(std::string_view text)
{
    if (StartsWith(text, {0x00, 0x00, 0xFE, 0xFF}) || StartsWith(text, {0x00, 0x00, 0x00, 0x3C}))
        return Encoding::Utf32Be;
    // Has to come before the UTF-16 tests: FF FE 00 00 also starts with FF FE, and 3C 00 00 00
    // with 3C 00, so the shorter patterns would claim these texts.
    if (StartsWith(text, {0xFF, 0xFE, 0x00, 0x00}) || StartsWith(text, {0x3C, 0x00, 0x00, 0x00}))
        return Encoding::Utf32Le;
    if (StartsWith(text, {0xFE, 0xFF}) || StartsWith(text, {0x00, 0x3C}))
        return Encoding::Utf16Be;
    if (StartsWith(text, {0xFF, 0xFE}) || StartsWith(text, {0x3C, 0x00}))
        return Encoding::Utf16Le;
    return DeclaresLatin1(text) ? Encoding::Latin1 : Encoding::Utf8;
}

// ---- the raw-text scan ---------------------------------------------------------------------------------

#ifdef __SSE2__
// The bytes of sixteen that need a look: below 0x20 other than tab, line feed and carriage return, and from
// 0x80 on (a signed compare flags both ranges).
inline __m128i FlaggedBytes(const char* at)
{
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i allowed = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\t')),
                                                      _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'))),
                                         _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r')));
    // A flagged byte becomes 0xFF and any other 0, so a movemask of zero means that the sixteen
    // bytes are all plain. The and-not takes tab, line feed and carriage return back out.
    return _mm_andnot_si128(allowed, _mm_cmplt_epi8(bytes, _mm_set1_epi8(0x20)));
}
#endif

// Every character of the text: valid UTF-8 of characters XML allows. Sixty-four bytes a round where none
// needs a look.
std::string FindBadCharacter(std::string_view text)
{
    const char* const p = text.data();
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n)
    {
#ifdef __SSE2__
        // The bounds keep each load inside the text. A block with a flagged byte is left to the
        // steps below, which handle one character and then let the fast loops try again from
        // there.
        while (i + 64 <= n &&
               _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(FlaggedBytes(p + i), FlaggedBytes(p + i + 16)),
                                              _mm_or_si128(FlaggedBytes(p + i + 32), FlaggedBytes(p + i + 48)))) == 0)
            i += 64;
        while (i + 16 <= n && _mm_movemask_epi8(FlaggedBytes(p + i)) == 0)
            i += 16;
        // The fast loops can end exactly at n, as with 80 plain bytes (one round of 64, one of
        // 16). Going on would read the terminator and report it as a control character.
        if (i >= n)
            break;
#endif
        const auto byte = static_cast<unsigned char>(p[i]);
        if ((byte >= 0x20 && byte < 0x80) || byte == '\t' || byte == '\n' || byte == '\r')
        {
            ++i;
            continue;
        }
        const std::size_t length = Utf8CharLength(text, i);
        // Utf8CharLength gives 0 for a forbidden character as well as for broken bytes; the lead
        // byte decides which message is given.
        if (length == 0)
            return At(byte < 0x80 ? "control character" : "invalid UTF-8", i);
        i += length;
    }
    return {};
}

// The markup rules, over a text whose characters passed FindBadCharacter. Its hot paths (text, end tags,
// start tags without attributes) stay in Run with the position and depth in locals; the rarer constructs
// have their own members. Where the text does not form markup, the scan moves on and leaves the refusal
// to the parser.
class Scanner
{
public:
    // Keeps a view and a pointer into `text` and copies nothing, so the string must outlive the
    // scanner and stay unchanged.
    Scanner(const std::string& text, std::size_t maxDepth)
        : m_text(text), m_p(text.c_str()), m_n(text.size()), m_maxDepth(maxDepth)
    {
    }

    // Each round takes the text up to the next '<' and then one piece of markup. The flags and the
    // error are not reset, so an object serves for a single run.
    std::string Run()
    {
        const char* const p = m_p;
        const std::size_t n = m_n;
        // A UTF-8 byte order mark is stepped over, as it would otherwise count as text outside the
        // root element.
        std::size_t i = StartsWith(m_text, {0xEF, 0xBB, 0xBF}) ? 3 : 0;
        std::size_t depth = 0;
        while (i < n)
        {
            if (depth == 0)
            {
                // Needs no bounds check: the terminator is not white space.
                while (IsSpace(p[i]))
                    ++i;
                if (i >= n)
                    break;
                if (p[i] != '<')
                    return Fail("text outside the root element", i), m_error;
            }
            else
            {
                // Marks where this stretch of text begins, so that the look back for "]]" cannot
                // take in characters of the markup before it.
                const std::size_t start = i;
                // The text is walked from one byte of interest to the next: '<' ends it, '&' must
                // begin a valid reference, and '>' matters only after "]]".
                while ((i = FindAny<'<', '&', '>'>(p, i, n)) < n && p[i] != '<')
                {
                    if (p[i] == '&')
                    {
                        if (!Reference(i))
                            return m_error;
                    }
                    else if (i >= start + 2 && p[i - 1] == ']' && p[i - 2] == ']')
                        return Fail("\"]]>\" in text", i - 2), m_error;
                    else
                        ++i;
                }
                if (i >= n)
                    break;
            }
            // Markup at p[i] == '<'.
            const char next = p[i + 1];
            if (next == '/')
            {
                // The parser matches end tags with start tags; the scan needs only their end, found by
                // the open element's name length where the tag is as expected.
                const std::size_t expected = depth > 0 && depth <= kOpenNames ? i + 2 + m_openNames[depth - 1] : n;
                // For an open "row" the recorded length is 3, so the '>' of its end tag is
                // expected at i + 5 and the scan resumes at i + 6. Otherwise the '>' is searched;
                // if there is none, i becomes n + 1, which is why the loops test i < n and not
                // equality.
                i = expected < n && p[expected] == '>' ? expected + 1 : FindAny<'>'>(p, i + 2, n) + 1;
                // A stray end tag at depth 0 must not wrap the unsigned depth; it is passed over
                // and left to the parser. Returning to depth 0 closes the root.
                if (depth > 0 && --depth == 0)
                    m_rootClosed = true;
                continue;
            }
            if (next == '!' || next == '?')
            {
                if (!Special(i, depth))
                    return m_error;
                continue;
            }
            if (m_rootClosed)
                return Fail("more than one root element", i), m_error;
            const std::size_t tag = i;
            i = FindAny<'>', '/', ' ', '\t', '\r', '\n', '=', '<'>(p, i + 1, n);
            // Stored under the depth before it is raised, so the matching end tag finds it at
            // depth - 1. Deeper elements are not recorded, and their end tags are searched for
            // instead.
            if (depth < kOpenNames)
                m_openNames[depth] = static_cast<std::uint32_t>(i - tag - 1);
            bool empty = false;
            if (p[i] == '>')
                ++i;
            else if (!Attributes(i, tag, empty))
            {
                // False without a reason means that the text forms no tag. The scan goes on from
                // where it stopped, and the depth stays as it was.
                if (!m_error.empty())
                    return m_error;
                continue;
            }
            // Set at the first complete start tag, from which point Special refuses a doctype.
            m_rootSeen = true;
            // An empty-element tag opens nothing, so it leaves the depth alone, but as the root it
            // also closes the document. With a limit of 2, the third tag of "<a><b><c>" is
            // refused, at the offset of its '<'.
            if (empty)
            {
                if (depth == 0)
                    m_rootClosed = true;
            }
            else if (++depth > m_maxDepth)
                return Fail("elements nested deeper than " + std::to_string(m_maxDepth) + " levels", tag), m_error;
        }
        return m_error;
    }

private:
    // Keeps the first reason and returns false, so that members can refuse in one expression; Run
    // adds ", m_error" to return the reason itself.
    bool Fail(std::string what, std::size_t offset)
    {
        if (m_error.empty())
            m_error = At(std::move(what), offset);
        return false;
    }

    // A reference at m_p[i] == '&'; moves past it.
    bool Reference(std::size_t& i)
    {
        const std::size_t start = i;
        const std::size_t end = m_text.find(';', i + 1);
        // The limit stops a lone '&' from pairing with a distant ';'. It leaves room for the
        // longest plain form, "&#x10FFFF;", whose ';' is 9 bytes after the '&', and for a few
        // leading zeros.
        if (end == std::string_view::npos || end - start > 12)
            return Fail("unterminated reference", start);
        const std::string_view name = m_text.substr(start + 1, end - start - 1);
        i = end + 1;
        if (name == "amp" || name == "lt" || name == "gt" || name == "quot" || name == "apos")
            return true;
        // Only the five predefined names pass, so an entity declared in the document's own doctype
        // is refused as unknown when it is used.
        if (name.size() < 2 || name[0] != '#')
            return Fail("unknown entity \"&" + std::string(name) + ";\"", start);
        const bool hex = name[1] == 'x';
        const std::string_view digits = name.substr(hex ? 2 : 1);
        std::uint32_t value = 0;
        for (const char d : digits)
        {
            int digit;
            if (d >= '0' && d <= '9')
                digit = d - '0';
            else if (hex && d >= 'a' && d <= 'f')
                digit = d - 'a' + 10;
            else if (hex && d >= 'A' && d <= 'F')
                digit = d - 'A' + 10;
            else
                return Fail("malformed character reference", start);
            value = value * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
            // Stops before further digits could overflow 32 bits and bring the value back into the
            // allowed range; the test after the loop then refuses it.
            if (value > 0x10FFFF)
                break;
        }
        // A reference must meet the same rule as a literal character: "&#65;" gives 65 and passes,
        // "&#x1F;" gives 31 and is refused. "&#x;" has no digits and is refused too.
        if (digits.empty() || !IsXmlChar(value))
            return Fail("character reference to a character XML does not allow", start);
        return true;
    }

    // Moves past `terminator` searched from `from`, or to the end of the text when there is none.
    void Through(std::size_t& i, std::size_t from, std::string_view terminator)
    {
        const std::size_t end = m_text.find(terminator, from);
        // Stopping at the end for a missing terminator ends the scan without a reason, which
        // leaves the unfinished construct to the parser.
        i = end == std::string_view::npos ? m_n : end + terminator.size();
    }

    // A comment at m_p[i] == '<', in the document or in the internal subset: the first "--" after its start
    // must be the one of its end, so that it neither holds "--" nor ends in "--->".
    bool Comment(std::size_t& i)
    {
        // Begins after the four characters of the opening, whose own dashes must not count. In
        // "a--b" the first "--" is followed by 'b' and refused.
        const std::size_t dashes = m_text.find("--", i + 4);
        if (dashes != std::string_view::npos && dashes + 2 < m_n && m_p[dashes + 2] != '>')
            return Fail("\"--\" in a comment", dashes);
        Through(i, i + 4, "-->");
        return true;
    }

    // A processing instruction at m_p[i] == '<'; the target "xml" is the XML declaration, allowed only at
    // the very start and with its own grammar.
    bool ProcessingInstruction(std::size_t& i)
    {
        const std::size_t start = i;
        std::size_t end = i + 2;
        while (end < m_n && !IsSpace(m_p[end]) && m_p[end] != '?')
            ++end;
        const std::string_view target = m_text.substr(i + 2, end - i - 2);
        if (target.empty())
            return Fail("processing instruction without a target", start);
        Through(i, end, "?>");
        // Setting bit 0x20 lower-cases a letter, so "XML" and "Xml" are recognised as reserved
        // here and then refused by the exact comparison below.
        const bool xml = target.size() == 3 && (target[0] | 0x20) == 'x' && (target[1] | 0x20) == 'm' &&
                         (target[2] | 0x20) == 'l';
        if (!xml)
            return true;
        const std::size_t first = StartsWith(m_text, {0xEF, 0xBB, 0xBF}) ? 3 : 0;
        // Just the position after an optional byte order mark will do, so a declaration after a
        // blank, a comment or inside the internal subset is refused.
        if (start != first || target != "xml")
            return Fail("\"" + std::string(target) + "\" is reserved for the XML declaration at the start", start);
        if (i > m_n || !IsDeclaration(m_text.substr(end, i - 2 - end)))
            return Fail("malformed XML declaration", start);
        return true;
    }

    // The pseudo-attributes of the XML declaration: version, then optional encoding and standalone.
    static bool IsDeclaration(std::string_view body)
    {
        // One position runs through the three attempts in their fixed order. An attempt that fails
        // puts it back, so a skipped or misplaced attribute leaves text over and fails the last
        // comparison.
        std::size_t at = 0;
        const auto spaces = [&] {
            const std::size_t from = at;
            while (at < body.size() && IsSpace(body[at]))
                ++at;
            return at > from;
        };
        // ` name = "value"` with at least one blank before the name; the value's view in `value`.
        const auto attribute = [&](std::string_view name, std::string_view& value) {
            const std::size_t before = at;
            if (!spaces() || body.compare(at, name.size(), name) != 0)
                return at = before, false;
            at += name.size();
            spaces();
            if (at >= body.size() || body[at] != '=')
                return at = before, false;
            ++at;
            spaces();
            if (at >= body.size() || (body[at] != '"' && body[at] != '\''))
                return at = before, false;
            const std::size_t close = body.find(body[at], at + 1);
            if (close == std::string_view::npos)
                return at = before, false;
            value = body.substr(at + 1, close - at - 1);
            at = close + 1;
            return true;
        };
        const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
        std::string_view value;
        // At least one digit must follow "1.", hence the size of 3: "1.0" passes, "1." and "2.0"
        // do not.
        if (!attribute("version", value) || value.size() < 3 || value.substr(0, 2) != "1." ||
            !std::all_of(value.begin() + 2, value.end(), isDigit))
            return false;
        // The encodings this layer reads (XmlTextToUtf8); a processor must not read others as if they were.
        static constexpr std::string_view kEncodings[] = {"UTF-8", "UTF8", "UTF-16",     "UTF-16LE", "UTF-16BE", "UTF-32",
                                                          "ISO-8859-1", "LATIN1", "US-ASCII", "ASCII"};
        // The value is upper-cased letter by letter against the capitals of the list, so "utf-8"
        // passes. A missing encoding is no error, as the attempt then answers false.
        if (attribute("encoding", value) && std::none_of(std::begin(kEncodings), std::end(kEncodings), [&](auto name) {
                return name.size() == value.size() && std::equal(name.begin(), name.end(), value.begin(), [](char a, char b) {
                           return a == (b >= 'a' && b <= 'z' ? static_cast<char>(b - 'a' + 'A') : b);
                       });
            }))
            return false;
        if (attribute("standalone", value) && value != "yes" && value != "no")
            return false;
        spaces();
        // Anything left over, such as an unknown attribute or encoding after standalone, makes the
        // declaration malformed.
        return at == body.size();
    }

    // Comments, processing instructions, CDATA sections and the doctype, at m_p[i] == '<'.
    bool Special(std::size_t& i, std::size_t depth)
    {
        if (m_p[i + 1] == '?')
            return ProcessingInstruction(i);
        if (m_text.compare(i, 4, "<!--") == 0)
            return Comment(i);
        // A section's content is skipped without checks, as neither '&' nor '<' means anything in
        // it. The comma expression moves the position and then yields true.
        if (m_text.compare(i, 9, "<![CDATA[") == 0)
            return depth == 0 ? Fail("CDATA section outside the root element", i) : (Through(i, i + 9, "]]>"), true);
        if (m_rootSeen)
            return Fail("declaration inside or after the root element", i);
        // <!DOCTYPE name ExternalID? [internal subset]? >: quoted literals, and in the subset only markup
        // declarations (ELEMENT, ATTLIST, ENTITY, NOTATION), processing instructions, comments,
        // parameter-entity references and white space.
        const std::size_t start = i;
        const auto malformed = [&] { return Fail("malformed document type declaration", start); };
        const auto keyword = [&](std::size_t at, std::string_view word) {
            // The blank after the word is part of the match, so "<!DOCTYPEx" and "<!ELEMENTS" are
            // not taken for keywords.
            return m_text.compare(at, word.size(), word) == 0 && at + word.size() < m_n &&
                   IsSpace(m_p[at + word.size()]);
        };
        // A name: what a name may begin with, then no white space or delimiter.
        const auto name = [&](std::size_t& at) {
            const auto delimiter = [](char c) {
                return IsSpace(c) || c == '>' || c == '[' || c == ']' || c == '"' || c == '\'' || c == '<' ||
                       c == '%' || c == ';';
            };
            if (at >= m_n)
                return false;
            const char c = m_p[at];
            if (delimiter(c) || (c >= '0' && c <= '9') || c == '-' || c == '.')
                return false;
            while (at < m_n && !delimiter(m_p[at]))
                ++at;
            return true;
        };
        // Moves to the '>' that ends a markup declaration, past quoted literals; false at a '<', which no
        // declaration holds.
        const auto declarationEnd = [&](std::size_t& at) {
            while (at < m_n && m_p[at] != '>')
            {
                if (m_p[at] == '<')
                    return false;
                if (m_p[at] == '"' || m_p[at] == '\'')
                {
                    const std::size_t end = m_text.find(m_p[at], at + 1);
                    // A '>' or '<' inside quotes is content, so the whole literal is jumped over.
                    // An unclosed one runs to the end and makes the declaration malformed.
                    at = end == std::string_view::npos ? m_n : end + 1;
                }
                else
                    ++at;
            }
            return at < m_n;
        };
        const auto spaces = [&](std::size_t& at) {
            const std::size_t from = at;
            while (at < m_n && IsSpace(m_p[at]))
                ++at;
            return at > from;
        };
        const auto literal = [&](std::size_t& at) {
            if (at >= m_n || (m_p[at] != '"' && m_p[at] != '\''))
                return false;
            const std::size_t end = m_text.find(m_p[at], at + 1);
            if (end == std::string_view::npos)
                return false;
            at = end + 1;
            return true;
        };
        if (!keyword(i, "<!DOCTYPE"))
            return malformed();
        i += 9;
        spaces(i);
        if (!name(i))
            return malformed();
        // A separate position for the attempt: `i` moves only once a complete external identifier
        // has been read, so a name followed directly by '[' or '>' goes on from the name.
        std::size_t at = i;
        if (spaces(at) && (keyword(at, "SYSTEM") || keyword(at, "PUBLIC")))
        {
            const bool isPublic = m_p[at] == 'P';
            // SYSTEM and PUBLIC are both six letters long.
            at += 6;
            spaces(at);
            // SYSTEM takes one literal; PUBLIC takes two, with white space required between them.
            if (!literal(at) || (isPublic && (!spaces(at) || !literal(at))))
                return malformed();
            i = at;
        }
        spaces(i);
        if (i < m_n && m_p[i] == '[')
        {
            for (++i; i < m_n && m_p[i] != ']';)
            {
                if (IsSpace(m_p[i]))
                    ++i;
                else if (m_text.compare(i, 4, "<!--") == 0)
                {
                    if (!Comment(i))
                        return false;
                }
                else if (m_text.compare(i, 2, "<?") == 0)
                {
                    if (!ProcessingInstruction(i))
                        return false;
                }
                else if (keyword(i, "<!ELEMENT") || keyword(i, "<!ATTLIST") || keyword(i, "<!ENTITY") ||
                         keyword(i, "<!NOTATION"))
                {
                    // Steps over "<!", because declarationEnd refuses any '<' it meets outside
                    // quotes, the declaration's own included.
                    i += 2;
                    if (!declarationEnd(i))
                        return malformed();
                    ++i;
                }
                else if (m_p[i] == '%')
                {
                    ++i;
                    if (!name(i) || i >= m_n || m_p[i] != ';')
                        return malformed();
                    ++i;
                }
                else
                    return malformed();
            }
            // The loop ended at the end of the text and not at the closing bracket.
            if (i >= m_n)
                return malformed();
            ++i;
            spaces(i);
        }
        if (i >= m_n || m_p[i] != '>')
            return malformed();
        ++i;
        return true;
    }

    // The attributes of the start tag at `tag`, from just after its name to just past its end; `empty` for
    // an empty-element tag. False on a refusal (with the reason) and where the text does not form a tag
    // (without one: the parser refuses it).
    bool Attributes(std::size_t& i, std::size_t tag, bool& empty)
    {
        const char* const p = m_p;
        // Clearing keeps the vector's capacity, so later tags seldom allocate.
        m_names.clear();
        for (;;)
        {
            while (IsSpace(p[i]))
                ++i;
            // Looking one byte ahead is allowed here: a '/' is not the terminator, so the byte
            // after it is at most the terminator.
            if (p[i] == '>' || (p[i] == '/' && p[i + 1] == '>'))
            {
                empty = p[i] == '/';
                i += empty ? 2 : 1;
                return DistinctNames(tag);
            }
            const std::size_t nameStart = i;
            i = FindAny<'>', '/', ' ', '\t', '\r', '\n', '=', '<'>(p, i, m_n);
            const std::string_view name = m_text.substr(nameStart, i - nameStart);
            while (IsSpace(p[i]))
                ++i;
            // An attribute without a name or an equals sign is no tag as XML has it; no reason is
            // set, and Run goes on from this position.
            if (name.empty() || p[i] != '=')
                return false;
            ++i;
            while (IsSpace(p[i]))
                ++i;
            const char quote = p[i];
            if (quote != '"' && quote != '\'')
                return false;
            m_names.push_back(name);
            for (++i; p[i] != quote;)
            {
                // The terminator equals neither quote, so an unclosed value would run on without
                // this test.
                if (i >= m_n)
                    return false;
                if (p[i] == '<')
                    return Fail("\"<\" in an attribute value", i);
                if (p[i] != '&')
                    ++i;
                else if (!Reference(i))
                    return false;
            }
            ++i;
        }
    }

    bool DistinctNames(std::size_t tag)
    {
        if (m_names.size() < 2)
            return true;
        // Up to sixteen names take at most 120 comparisons and no sorting. Beyond that the pairs
        // would grow with the square of the count, so long tags are sorted to bring equal names
        // together.
        if (m_names.size() <= 16)
        {
            for (std::size_t a = 1; a < m_names.size(); ++a)
                for (std::size_t b = 0; b < a; ++b)
                    if (m_names[a] == m_names[b])
                        return Fail("duplicate attribute \"" + std::string(m_names[a]) + "\"", tag);
            return true;
        }
        std::sort(m_names.begin(), m_names.end());
        const auto twice = std::adjacent_find(m_names.begin(), m_names.end());
        return twice == m_names.end() || Fail("duplicate attribute \"" + std::string(*twice) + "\"", tag);
    }

    // The names collected per tag are views into this text as well, so a tag costs no string
    // copies.
    std::string_view m_text;
    // The same text as a NUL-terminated pointer, for the loops that read up to and including the
    // byte at m_n.
    const char* m_p;
    std::size_t m_n;
    std::size_t m_maxDepth;
    // A start tag has been completed, whether or not its element is still open.
    bool m_rootSeen = false;
    // The root has ended, so another start tag is a second root; comments and processing
    // instructions may still follow.
    bool m_rootClosed = false;
    std::vector<std::string_view> m_names;
    static constexpr std::size_t kOpenNames = 64;
    std::array<std::uint32_t, kOpenNames> m_openNames{}; // name lengths of the open elements
    std::string m_error;
};

// ---- the tree check for saves --------------------------------------------------------------------------

bool IsStorable(const char* text)
{
    // Plain ASCII, nearly all of any file, needs neither decoding nor the text's length.
    std::size_t ascii = 0;
    for (unsigned char c; (c = static_cast<unsigned char>(text[ascii])) < 0x80; ++ascii)
    {
        if (c == 0)
            return true;
        // The comparison with 0x20 comes first so that ordinary characters skip the fuller test.
        if (c < 0x20 && !IsXmlChar(c))
            return false;
    }
    // Only the part from the first non-ASCII byte on is measured and decoded; the ASCII before it
    // has been accepted.
    const std::string_view view(text + ascii);
    for (std::size_t i = 0; i < view.size();)
    {
        const std::size_t length = Utf8CharLength(view, i);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}
} // namespace

// Replaces `text` only on success, since the result is built apart; on failure `text` is unchanged
// and `error` holds the reason. Text taken for UTF-8 is returned as it is, with its mark if it has
// one and without validation.
bool XmlTextToUtf8(std::string& text, std::string& error)
{
    const Encoding encoding = DetectEncoding(text);
    if (encoding == Encoding::Utf8)
        return true;
    std::string out;
    out.reserve(text.size());
    const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(text[i])); };
    if (encoding == Encoding::Latin1)
    {
        // Latin-1 byte values are the code points themselves, so no table is needed and the
        // conversion cannot fail.
        for (std::size_t i = 0; i < text.size(); ++i)
            AppendUtf8(out, byte(i));
        text = std::move(out);
        return true;
    }
    const bool wide = encoding == Encoding::Utf32Le || encoding == Encoding::Utf32Be;
    const bool little = encoding == Encoding::Utf16Le || encoding == Encoding::Utf32Le;
    const std::size_t unit = wide ? 4 : 2;
    const auto read = [&](std::size_t i) {
        std::uint32_t value = 0;
        // Byte k of a little-endian unit weighs 8 * k bits, while a big-endian one counts from the
        // other end: 3C 00 and 00 3C both give 0x3C.
        for (std::size_t k = 0; k < unit; ++k)
            value |= byte(i + k) << (8 * (little ? k : unit - 1 - k));
        return value;
    };
    // After this check `read` stays inside the text for each whole unit, which the loop below
    // depends on.
    if (text.size() % unit != 0)
    {
        error = "the text ends inside a character";
        return false;
    }
    for (std::size_t i = 0; i < text.size(); i += unit)
    {
        std::uint32_t c = read(i);
        if (!wide && c >= 0xD800 && c <= 0xDBFF && i + unit < text.size())
        {
            const std::uint32_t low = read(i + unit);
            if (low >= 0xDC00 && low <= 0xDFFF)
            {
                // Joins a surrogate pair: 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200, which
                // is 0x1F600. The extra step takes the second unit out of the loop.
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                i += unit;
            }
        }
        // A surrogate still present here had no partner, or came from UTF-32, where none may
        // appear. AppendUtf8 relies on this refusal.
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        {
            error = At("invalid character", i);
            return false;
        }
        // Read in the detected byte order, the mark is 0xFEFF. It is dropped at the start only;
        // anywhere else it is an ordinary character.
        if (i == 0 && c == 0xFEFF)
            continue;
        AppendUtf8(out, c);
    }
    text = std::move(out);
    return true;
}

std::string FindXmlViolation(const std::string& text, std::size_t maxDepth)
{
    // Must come first: it rules out a NUL inside the text, and the scanner's loops take a NUL for
    // the end.
    if (std::string bad = FindBadCharacter(text); !bad.empty())
        return bad;
    return Scanner(text, maxDepth).Run();
}

std::string FindUnstorableText(pugi::xml_node top, std::size_t maxDepth)
{
    // Walks the tree in document order without recursion, so a very deep tree cannot exhaust the
    // stack before the depth limit refuses it. `depth` counts `top` as 1.
    pugi::xml_node node = top;
    std::size_t depth = 1;
    for (;;)
    {
        if (!IsStorable(node.name()) || !IsStorable(node.value()))
            return node.type() == pugi::node_element || node.type() == pugi::node_pi
                       ? "text that XML cannot hold in the name of a node"
                       : "text that XML cannot hold in a node under \"" + std::string(node.parent().name()) + "\"";
        for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute())
            if (!IsStorable(a.name()) || !IsStorable(a.value()))
                return "text that XML cannot hold in an attribute of \"" + std::string(node.name()) + "\"";
        if (node.type() == pugi::node_element && depth > maxDepth)
            return "elements nested deeper than " + std::to_string(maxDepth) + " levels";
        if (const pugi::xml_node child = node.first_child())
        {
            node = child;
            ++depth;
            continue;
        }
        // Climbs until a node has a next sibling, lowering the depth with each step, but not above
        // `top`.
        while (node != top && !node.next_sibling())
        {
            node = node.parent();
            --depth;
        }
        // Tested before moving sideways, as siblings of `top` are not part of the check.
        if (node == top)
            return {};
        node = node.next_sibling();
    }
}

unsigned XmlParseFlagsFor(std::string_view text, unsigned flags)
{
    // Without an '&' there is nothing to expand, and without a '\r' no line end to normalise, so
    // the parser gives the same tree with the flag cleared and less work. Flags are only ever
    // removed.
    if (text.find('&') == std::string_view::npos)
        flags &= ~pugi::parse_escapes;
    if (text.find('\r') == std::string_view::npos)
        flags &= ~pugi::parse_eol;
    return flags;
}

namespace
{
constexpr std::string_view kReplacement = "\xEF\xBF\xBD"; // U+FFFD

bool IsControlPicturable(std::uint32_t c)
{
    return c < 0x20 && c != 0x9 && c != 0xA && c != 0xD;
}

// Hands text[at...] as the storable rule has it to `put`, as a piece of text; the bytes taken.
template <class Put> std::size_t PutStorableChar(Put& put, std::string_view text, std::size_t at)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    if (IsControlPicturable(lead))
    {
        std::string picture;
        AppendUtf8(picture, 0x2400 + lead);
        // The piece is a view of a local string, so `put` has to use it before it returns.
        put(std::string_view(picture));
        return 1;
    }
    const std::size_t length = Utf8CharLength(text, at);
    if (length == 0)
    {
        put(kReplacement);
        // Taking a single byte has the next one examined afresh, so a valid character after broken
        // bytes survives. A truncated E2 82 yields two replacement characters.
        return 1;
    }
    put(text.substr(at, length));
    return length;
}

// Hands the text of a document with the storable rule applied (RepairXmlCharacters) to `put`, piece by piece.
template <class Put> void PutRepairedXml(std::string_view xml, Put&& put)
{
    for (std::size_t i = 0; i < xml.size();)
    {
        if (xml.compare(i, 2, "&#") == 0)
        {
            // A character reference to what XML does not allow: its replacement, written as a character.
            const bool hex = i + 2 < xml.size() && xml[i + 2] == 'x';
            const std::size_t digits = i + (hex ? 3 : 2);
            const std::size_t end = xml.find(';', digits);
            std::uint32_t c = 0;
            // Eight digits, hexadecimal or decimal, fit in 32 bits, so `c` cannot overflow. Longer
            // ones do not count as numbers here and are copied as they stand.
            bool number = end != std::string_view::npos && end > digits && end - digits <= 8;
            for (std::size_t d = digits; number && d < end; ++d)
            {
                const char ch = xml[d];
                const int value = ch >= '0' && ch <= '9'          ? ch - '0'
                                  : hex && ch >= 'a' && ch <= 'f' ? ch - 'a' + 10
                                  : hex && ch >= 'A' && ch <= 'F' ? ch - 'A' + 10
                                                                  : -1;
                number = value >= 0;
                // The max keeps the -1 of a non-digit out of the sum; the loop ends there and `c`
                // is not used.
                c = c * (hex ? 16 : 10) + static_cast<std::uint32_t>(std::max(value, 0));
            }
            // "&#x1;" becomes U+2401 and "&#xFFFE;" becomes U+FFFD. Allowed references such as
            // "&#65;", and text that is no number, fall through and are copied one character at a
            // time.
            if (number && !IsXmlChar(c))
            {
                std::string replacement;
                if (IsControlPicturable(c))
                    AppendUtf8(replacement, 0x2400 + c);
                else
                    replacement = kReplacement;
                put(std::string_view(replacement));
                i = end + 1;
                continue;
            }
        }
        i += PutStorableChar(put, xml, i);
    }
}
} // namespace

std::string XmlStorableText(std::string_view text)
{
    // Finds the valid prefix first, so a text with nothing to repair is simply copied.
    std::size_t i = 0;
    while (i < text.size())
    {
        const std::size_t length = Utf8CharLength(text, i);
        if (length == 0)
            break;
        i += length;
    }
    if (i == text.size())
        return std::string(text);
    std::string out(text.substr(0, i));
    // Pieces can outgrow what they replace, one bad byte becoming three, so this is a starting
    // size and not a limit.
    out.reserve(text.size() + 8);
    const auto append = [&out](std::string_view piece) { out.append(piece); };
    while (i < text.size())
        i += PutStorableChar(append, text, i);
    return out;
}

void MakeXmlTextsStorable(pugi::xml_node top)
{
    const auto fix = [](const char* value, auto&& set)
    {
        // Sets a value only when it needs repair, leaving the others untouched. The repaired
        // string is a temporary that lives until `set` returns, and it holds no NUL that could cut
        // it short, since a NUL has become U+2400.
        if (!IsStorable(value))
            set(XmlStorableText(value).c_str());
    };
    pugi::xml_node node = top;
    for (;;)
    {
        // Values of nodes and attributes are repaired, but names are left alone, so a bad name
        // still makes FindUnstorableText refuse the tree.
        fix(node.value(), [&](const char* text) { node.set_value(text); });
        for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute())
            fix(a.value(), [&](const char* text) { a.set_value(text); });
        if (const pugi::xml_node child = node.first_child())
        {
            node = child;
            continue;
        }
        // The same walk as in FindUnstorableText, without the depth: up to the next sibling, and
        // finished on coming back to `top`.
        while (node != top && !node.next_sibling())
            node = node.parent();
        if (node == top)
            return;
        node = node.next_sibling();
    }
}

std::string RepairXmlCharacters(std::string_view xml)
{
    std::string out;
    out.reserve(xml.size() + 64);
    PutRepairedXml(xml, [&out](std::string_view piece) { out.append(piece); });
    return out;
}

std::size_t RepairedXmlSize(std::string_view xml)
{
    // Runs the same walk as RepairXmlCharacters but adds up the lengths of the pieces, so the two
    // agree on the size without the repaired text being built.
    std::size_t size = 0;
    PutRepairedXml(xml, [&size](std::string_view piece) { size += piece.size(); });
    return size;
}
