/*
 * Compares, folds, trims, splits and replaces text held in string views. The case-blind tests all
 * end in CompareNoCase, which folds byte by byte, while ToUpperUnicode alone goes through Qt to
 * handle letters beyond ASCII. Nothing is shared between calls, and results are new strings except
 * for TrimView, whose view is valid only as long as the caller's text.
 */
#include "platform/TextUtil.h"

#include <QString>
#include <QStringDecoder>

char ToUpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string ToUpper(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = ToUpperAscii(c);
    return out;
}

std::string ToUpperUnicode(std::string_view text)
{
    // Stateless makes a sequence cut off at the end count as an error; otherwise the decoder would
    // hold it back for a next chunk.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder.decode(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
    if (decoder.hasError())
        return std::string(text);
    const QByteArray upper = decoded.toUpper().toUtf8();
    return std::string(upper.constData(), static_cast<std::size_t>(upper.size()));
}

std::string ToLower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = ToLowerAscii(c);
    return out;
}

int CompareNoCase(std::string_view a, std::string_view b)
{
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i)
    {
        // Unsigned, so bytes from 0x80 up sort after ASCII whether or not plain char is signed.
        const auto x = static_cast<unsigned char>(ToLowerAscii(a[i]));
        const auto y = static_cast<unsigned char>(ToLowerAscii(b[i]));
        if (x != y)
            return x < y ? -1 : 1;
    }
    // The common part is equal, so the shorter text sorts first: "ab" before "ABC".
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

bool EqualsNoCase(std::string_view a, std::string_view b) { return a.size() == b.size() && CompareNoCase(a, b) == 0; }

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

bool EndsWithNoCase(std::string_view text, std::string_view suffix)
{
    // The size test must come first: with a longer suffix the subtraction would wrap and substr
    // would throw.
    return text.size() >= suffix.size() && EqualsNoCase(text.substr(text.size() - suffix.size()), suffix);
}

std::string WithoutSuffixNoCase(std::string_view text, std::string_view suffix)
{
    return std::string(EndsWithNoCase(text, suffix) ? text.substr(0, text.size() - suffix.size()) : text);
}

std::string TrimLeft(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && IsBlankAscii(text[i]))
        ++i;
    return std::string(text.substr(i));
}

std::string TrimRight(std::string_view text)
{
    std::size_t n = text.size();
    while (n > 0 && IsBlankAscii(text[n - 1]))
        --n;
    return std::string(text.substr(0, n));
}

std::string_view TrimView(std::string_view text)
{
    std::size_t start = 0;
    std::size_t end = text.size();
    while (start < end && IsBlankAscii(text[start]))
        ++start;
    // Stopping at start keeps an all-blank text from underflowing; it gives an empty view.
    while (end > start && IsBlankAscii(text[end - 1]))
        --end;
    return text.substr(start, end - start);
}

std::string Trim(std::string_view text) { return std::string(TrimView(text)); }

std::vector<std::string> Split(std::string_view text, char separator)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;)
    {
        const std::size_t at = text.find(separator, start);
        if (at == std::string_view::npos)
        {
            fields.emplace_back(text.substr(start));
            return fields;
        }
        fields.emplace_back(text.substr(start, at - start));
        // After a final separator start equals the size, which find and substr accept, so "a,"
        // gives "a" and "".
        start = at + 1;
    }
}

std::string AsSentence(std::string text)
{
    if (text.empty() || (text.back() != '.' && text.back() != '!' && text.back() != '?'))
        text += '.';
    return text;
}

std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to)
{
    // An empty `from` would match at start forever without advancing.
    if (from.empty())
        return std::string(text);
    std::string out;
    std::size_t start = 0;
    for (;;)
    {
        const std::size_t at = text.find(from, start);
        if (at == std::string_view::npos)
        {
            out.append(text.substr(start));
            return out;
        }
        out.append(text.substr(start, at - start));
        out.append(to);
        // Goes on behind the match in the source, so inserted text is not searched again: "aaa"
        // with "aa" to "b" gives "ba".
        start = at + from.size();
    }
}
