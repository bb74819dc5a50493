#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <pugixml.hpp>

// The XML 1.0 rules that pugixml does not enforce, checked for the DOM layer on the raw text before pugixml
// parses it in place: a vectorised pass over the characters (valid UTF-8, no control characters, no
// U+FFFE/U+FFFF), then one scan of the markup: references (only the five predefined entities and character
// references to allowed characters), "<" in attribute values, duplicate attributes, "--" in comments,
// "]]>" in text, one root element with nothing but markup and white space around it, the XML declaration
// (grammar, place, an encoding this layer reads), reserved processing-instruction targets, what an
// internal DTD subset may hold, and a nesting limit. Structure errors (unclosed or mismatched tags, bad
// names) are left to pugixml, which reports them.

// Elements nested deeper than this are refused on load and on save, so that no reader needs deep recursion.
constexpr std::size_t kXmlMaxDepth = 256;

// Brings a text in UTF-16, UTF-32 or a declared Latin-1 encoding (pugixml's own detection rules) to
// UTF-8 in place; false with the reason when its code units are not valid.
bool XmlTextToUtf8(std::string& text, std::string& error);

// Empty when `text` (UTF-8) breaks none of the rules above, else the reason with its offset.
std::string FindXmlViolation(const std::string& text, std::size_t maxDepth = kXmlMaxDepth);

// Empty when every name, value and text under the top-level node `top` (itself included) is valid UTF-8
// of allowed characters and elements nest no deeper than the limit; else the reason. Saves check this, so
// that nothing is written that a conforming reader (or this layer) refuses.
std::string FindUnstorableText(pugi::xml_node top, std::size_t maxDepth = kXmlMaxDepth);

// The pugixml flags `flags` without the conversions that cannot apply to `text` (references without an
// "&", line ends without a carriage return): the same tree, parsed faster.
unsigned XmlParseFlagsFor(std::string_view text, unsigned flags);

// How a text that XML 1.0 cannot hold is stored, so that the file it goes into always reads back, with
// every other character as it was: a control character other than tab, line feed and carriage return
// (U+0000 to U+001F) becomes its picture, U+2400 plus its code (ESC becomes U+241B, U+0001 becomes U+2401);
// U+FFFE, U+FFFF and every byte that does not belong to a valid UTF-8 sequence become U+FFFD. A text
// without such characters is returned as it is.
std::string XmlStorableText(std::string_view text);

// Applies XmlStorableText to every value and attribute value under the top-level node `top` (itself
// included), for writers that build a tree of texts a person typed and must write it whatever they hold.
void MakeXmlTextsStorable(pugi::xml_node top);

// The raw text of a document with the same rule applied to the characters it holds, and to character
// references to characters XML does not allow ("&#1;"): what a writer that let them through wrote becomes
// readable, with nothing else changed. For text content and attribute values; comments, CDATA sections
// and processing instructions are not told apart.
std::string RepairXmlCharacters(std::string_view xml);
// The size of RepairXmlCharacters(xml), found without making it: a byte can become three, so a reader that
// bounds its files checks this before it repairs one.
std::size_t RepairedXmlSize(std::string_view xml);
