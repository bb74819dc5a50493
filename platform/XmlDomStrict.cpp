#include "platform/XmlDomStrict.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace
{
// ---- characters ----------------------------------------------------------------------------------------

bool IsXmlChar(std::uint32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// Byte classes of the scanner's fast path: 0 for a byte that needs no look in any context.
enum : std::uint8_t
{
    kPlain = 0,
    kSpecial = 1, // < & > ] - ? " ' /, looked at by the context
    kControl = 2, // below 0x20 other than tab, line feed, carriage return
    kWide = 3,    // first or later byte of a multi-byte sequence
};

constexpr std::array<std::uint8_t, 256> MakeClasses()
{
    std::array<std::uint8_t, 256> classes{};
    for (int c = 0; c < 0x20; ++c)
        classes[c] = kControl;
    classes['\t'] = classes['\n'] = classes['\r'] = kPlain;
    for (const char c : std::string_view("<&>]-?\"'/"))
        classes[static_cast<unsigned char>(c)] = kSpecial;
    for (int c = 0x80; c < 0x100; ++c)
        classes[c] = kWide;
    return classes;
}
constexpr std::array<std::uint8_t, 256> kClasses = MakeClasses();

std::uint8_t ClassOf(char c) { return kClasses[static_cast<unsigned char>(c)]; }

// The length of the valid UTF-8 sequence of an allowed character at `at`, 0 when there is none.
std::size_t Utf8CharLength(std::string_view text, std::size_t at)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length;
    std::uint32_t c;
    if (lead < 0x80)
        return IsXmlChar(lead) ? 1 : 0;
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2, c = lead & 0x1F;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3, c = lead & 0x0F;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4, c = lead & 0x07;
    else
        return 0;
    if (at + length > text.size())
        return 0;
    for (std::size_t i = 1; i < length; ++i)
    {
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
        c = (c << 6) | (byte(at + i) & 0x3F);
    }
    const std::uint32_t smallest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    return c >= smallest && IsXmlChar(c) ? length : 0;
}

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

std::string At(std::string what, std::size_t offset) { return what + " at offset " + std::to_string(offset); }

// ---- encodings -----------------------------------------------------------------------------------------

enum class Encoding
{
    Utf8,
    Utf16Le,
    Utf16Be,
    Utf32Le,
    Utf32Be,
    Latin1
};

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

bool DeclaresLatin1(std::string_view text)
{
    if (text.substr(0, 5) != "<?xml")
        return false;
    const std::string_view declaration = text.substr(0, text.find("?>"));
    const std::size_t at = declaration.find("encoding");
    if (at == std::string_view::npos)
        return false;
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
    const std::size_t end = declaration.find(declaration[i], i + 1);
    if (end == std::string_view::npos)
        return false;
    std::string name(declaration.substr(i + 1, end - i - 1));
    std::transform(name.begin(), name.end(), name.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
    return name == "ISO-8859-1" || name == "LATIN1";
}

Encoding DetectEncoding(std::string_view text)
{
    if (StartsWith(text, {0x00, 0x00, 0xFE, 0xFF}) || StartsWith(text, {0x00, 0x00, 0x00, 0x3C}))
        return Encoding::Utf32Be;
    if (StartsWith(text, {0xFF, 0xFE, 0x00, 0x00}) || StartsWith(text, {0x3C, 0x00, 0x00, 0x00}))
        return Encoding::Utf32Le;
    if (StartsWith(text, {0xFE, 0xFF}) || StartsWith(text, {0x00, 0x3C}))
        return Encoding::Utf16Be;
    if (StartsWith(text, {0xFF, 0xFE}) || StartsWith(text, {0x3C, 0x00}))
        return Encoding::Utf16Le;
    return DeclaresLatin1(text) ? Encoding::Latin1 : Encoding::Utf8;
}

// ---- the raw-text scan ---------------------------------------------------------------------------------

class Scanner
{
public:
    Scanner(std::string_view text, std::size_t maxDepth) : m_text(text), m_maxDepth(maxDepth) {}

    std::string Run()
    {
        if (StartsWith(m_text, {0xEF, 0xBB, 0xBF}))
            m_at = 3;
        while (m_at < m_text.size() && m_error.empty())
        {
            if (m_text[m_at] == '<')
                Markup();
            else
                CharData();
        }
        return m_error;
    }

private:
    bool Fail(std::string what, std::size_t offset)
    {
        if (m_error.empty())
            m_error = At(std::move(what), offset);
        return false;
    }

    // One character that is not a plain byte: false (with the reason) when it is not allowed.
    bool Char(std::size_t& i)
    {
        const std::size_t length = Utf8CharLength(m_text, i);
        if (length == 0)
            return Fail(static_cast<unsigned char>(m_text[i]) < 0x80 ? "control character" : "invalid UTF-8", i);
        i += length;
        return true;
    }

    // Checks the characters of [from, to), which holds no markup (comment, processing instruction,
    // CDATA section, doctype).
    bool Chars(std::size_t from, std::size_t to)
    {
        for (std::size_t i = from; i < to;)
        {
            const std::uint8_t c = ClassOf(m_text[i]);
            if (c == kPlain || c == kSpecial)
                ++i;
            else if (!Char(i))
                return false;
        }
        return true;
    }

    // A reference at m_text[i] == '&'; moves past it.
    bool Reference(std::size_t& i)
    {
        const std::size_t start = i;
        const std::size_t end = m_text.find(';', i + 1);
        if (end == std::string_view::npos || end - start > 12)
            return Fail("unterminated reference", start);
        const std::string_view name = m_text.substr(start + 1, end - start - 1);
        i = end + 1;
        if (name == "amp" || name == "lt" || name == "gt" || name == "quot" || name == "apos")
            return true;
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
            if (value > 0x10FFFF)
                break;
        }
        if (digits.empty() || !IsXmlChar(value))
            return Fail("character reference to a character XML does not allow", start);
        return true;
    }

    void CharData()
    {
        std::size_t i = m_at;
        const std::size_t n = m_text.size();
        while (i < n)
        {
            const char c = m_text[i];
            const std::uint8_t cls = ClassOf(c);
            if (cls == kPlain)
            {
                if (m_depth == 0 && c != ' ' && c != '\t' && c != '\r' && c != '\n')
                {
                    Fail("text outside the root element", i);
                    return;
                }
                ++i;
                continue;
            }
            if (c == '<')
                break;
            if (m_depth == 0)
            {
                Fail("text outside the root element", i);
                return;
            }
            if (cls == kSpecial)
            {
                if (c == '&')
                {
                    if (!Reference(i))
                        return;
                    continue;
                }
                if (c == '>' && i >= m_at + 2 && m_text[i - 1] == ']' && m_text[i - 2] == ']')
                {
                    Fail("\"]]>\" in text", i - 2);
                    return;
                }
                ++i;
                continue;
            }
            if (!Char(i))
                return;
        }
        m_at = i;
    }

    // Skips to just past `terminator` after checking the characters on the way; false at the end of the
    // text, which is left for the parser to report.
    bool Through(std::size_t from, std::string_view terminator)
    {
        const std::size_t end = m_text.find(terminator, from);
        if (end == std::string_view::npos)
        {
            m_at = m_text.size();
            return false;
        }
        if (!Chars(from, end))
            return false;
        m_at = end + terminator.size();
        return true;
    }

    void Markup()
    {
        const std::string_view rest = m_text.substr(m_at);
        if (rest.substr(0, 4) == "<!--")
        {
            const std::size_t dashes = m_text.find("--", m_at + 4);
            if (dashes != std::string_view::npos && dashes + 2 < m_text.size() && m_text[dashes + 2] != '>')
            {
                Fail("\"--\" in a comment", dashes);
                return;
            }
            Through(m_at + 4, "-->");
        }
        else if (rest.substr(0, 9) == "<![CDATA[")
        {
            if (m_depth == 0)
                Fail("CDATA section outside the root element", m_at);
            else
                Through(m_at + 9, "]]>");
        }
        else if (rest.substr(0, 2) == "<?")
            Through(m_at + 2, "?>");
        else if (rest.substr(0, 2) == "<!")
            Declaration();
        else if (rest.substr(0, 2) == "</")
        {
            if (Through(m_at + 2, ">") && m_depth > 0 && --m_depth == 0)
                m_rootClosed = true;
        }
        else
            StartTag();
    }

    // <!DOCTYPE ...> with an internal subset in brackets, quoted literals and comments.
    void Declaration()
    {
        if (m_rootSeen)
        {
            Fail("declaration inside or after the root element", m_at);
            return;
        }
        int brackets = 0;
        std::size_t i = m_at + 2;
        while (i < m_text.size())
        {
            const char c = m_text[i];
            if (c == '"' || c == '\'')
            {
                const std::size_t end = m_text.find(c, i + 1);
                if (end == std::string_view::npos || !Chars(i + 1, end))
                    break;
                i = end + 1;
            }
            else if (m_text.substr(i, 4) == "<!--")
            {
                const std::size_t end = m_text.find("-->", i + 4);
                if (end == std::string_view::npos || !Chars(i + 4, end))
                    break;
                i = end + 3;
            }
            else if (c == '[')
                ++brackets, ++i;
            else if (c == ']')
                --brackets, ++i;
            else if (c == '>' && brackets <= 0)
            {
                m_at = i + 1;
                return;
            }
            else if (ClassOf(c) == kPlain || ClassOf(c) == kSpecial)
                ++i;
            else if (!Char(i))
                return;
        }
        m_at = m_text.size();
    }

    static bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
    static bool EndsName(char c) { return IsSpace(c) || c == '/' || c == '>' || c == '=' || c == '<'; }

    void StartTag()
    {
        const std::size_t start = m_at;
        if (m_rootClosed)
        {
            Fail("more than one root element", start);
            return;
        }
        std::size_t i = start + 1;
        const std::size_t n = m_text.size();
        while (i < n && !EndsName(m_text[i]))
            if (ClassOf(m_text[i]) >= kControl ? !Char(i) : (++i, false))
                return;
        m_names.clear();
        for (;;)
        {
            while (i < n && IsSpace(m_text[i]))
                ++i;
            if (i >= n)
                break; // unterminated: the parser reports it
            if (m_text[i] == '>' || m_text.substr(i, 2) == "/>")
            {
                if (!DistinctNames(start))
                    return;
                m_rootSeen = true;
                if (m_text[i] == '/')
                {
                    if (m_depth == 0)
                        m_rootClosed = true;
                    m_at = i + 2;
                    return;
                }
                if (++m_depth > m_maxDepth)
                {
                    Fail("elements nested deeper than " + std::to_string(m_maxDepth) + " levels", start);
                    return;
                }
                m_at = i + 1;
                return;
            }
            const std::size_t nameStart = i;
            while (i < n && !EndsName(m_text[i]))
                if (ClassOf(m_text[i]) >= kControl ? !Char(i) : (++i, false))
                    return;
            const std::string_view name = m_text.substr(nameStart, i - nameStart);
            while (i < n && IsSpace(m_text[i]))
                ++i;
            if (name.empty() || i >= n || m_text[i] != '=')
                break; // malformed attribute: the parser reports it
            ++i;
            while (i < n && IsSpace(m_text[i]))
                ++i;
            if (i >= n || (m_text[i] != '"' && m_text[i] != '\''))
                break;
            m_names.push_back(name);
            if (!AttributeValue(i))
                return;
        }
        // Left to the parser, which refuses what does not form a tag.
        m_at = std::min(i + 1, n);
    }

    // The quoted value at m_text[i]; moves past the closing quote.
    bool AttributeValue(std::size_t& i)
    {
        const char quote = m_text[i++];
        while (i < m_text.size())
        {
            const char c = m_text[i];
            const std::uint8_t cls = ClassOf(c);
            if (cls == kPlain)
                ++i;
            else if (c == quote)
            {
                ++i;
                return true;
            }
            else if (c == '<')
                return Fail("\"<\" in an attribute value", i);
            else if (c == '&')
            {
                if (!Reference(i))
                    return false;
            }
            else if (cls == kSpecial)
                ++i;
            else if (!Char(i))
                return false;
        }
        return true; // unterminated: the parser reports it
    }

    bool DistinctNames(std::size_t tag)
    {
        if (m_names.size() < 2)
            return true;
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

    std::string_view m_text;
    std::size_t m_maxDepth;
    std::size_t m_at = 0;
    std::size_t m_depth = 0;
    bool m_rootSeen = false;
    bool m_rootClosed = false;
    std::vector<std::string_view> m_names;
    std::string m_error;
};

// ---- the tree check for saves --------------------------------------------------------------------------

bool IsStorable(const char* text)
{
    const std::string_view view(text);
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
        for (std::size_t k = 0; k < unit; ++k)
            value |= byte(i + k) << (8 * (little ? k : unit - 1 - k));
        return value;
    };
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
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                i += unit;
            }
        }
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        {
            error = At("invalid character", i);
            return false;
        }
        if (i == 0 && c == 0xFEFF)
            continue;
        AppendUtf8(out, c);
    }
    text = std::move(out);
    return true;
}

std::string FindXmlViolation(std::string_view text, std::size_t maxDepth)
{
    return Scanner(text, maxDepth).Run();
}

std::string FindUnstorableText(pugi::xml_node top, std::size_t maxDepth)
{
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
        while (node != top && !node.next_sibling())
        {
            node = node.parent();
            --depth;
        }
        if (node == top)
            return {};
        node = node.next_sibling();
    }
}
