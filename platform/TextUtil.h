#pragma once

#include <string>
#include <string_view>
#include <vector>

// Text helpers for names and keys read from files. Case folding is ASCII-only: the names these compare
// (element names, suffixes, section and value names) are ASCII, and other bytes of UTF-8 compare exactly.

// The value of a hexadecimal digit of either case, or -1.
constexpr int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The blanks of the C locale: space, tab, line feed, vertical tab, form feed, carriage return.
constexpr bool IsBlankAscii(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

char ToUpperAscii(char c);
// Inline: the case-blind comparisons call it for every byte.
inline char ToLowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
std::string ToUpper(std::string_view text);
// Upper case by the Unicode rules, the same in every locale ("Größe" gives "GRÖSSE"); for names that
// may hold any letter. Text that is not valid UTF-8 comes back unchanged.
std::string ToUpperUnicode(std::string_view text);
std::string ToLower(std::string_view text);

// <0, 0, >0 like strcmp, ignoring ASCII case.
int CompareNoCase(std::string_view a, std::string_view b);
bool EqualsNoCase(std::string_view a, std::string_view b);
bool StartsWithNoCase(std::string_view text, std::string_view prefix);
bool EndsWithNoCase(std::string_view text, std::string_view suffix);
// The text without a final `suffix` (in any case); the whole text when it does not end so.
std::string WithoutSuffixNoCase(std::string_view text, std::string_view suffix);

// Removes blanks (space, tab, CR, LF, VT, FF) at either end.
std::string Trim(std::string_view text);
// The text without blanks at either end, as a view of it.
std::string_view TrimView(std::string_view text);
std::string TrimLeft(std::string_view text);
std::string TrimRight(std::string_view text);

// Splits at every occurrence of `separator`; an empty text gives one empty field.
std::vector<std::string> Split(std::string_view text, char separator);

// The text ending as a sentence does: a full stop is added unless it ends with one, '!' or '?'.
std::string AsSentence(std::string text);

// Replaces every occurrence of `from` (not empty) by `to`.
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to);
