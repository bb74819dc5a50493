#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "platform/NumberText.h"

// The program's XML DOM. Every XML file and text of the program is read and written through it.
//
// Rules that callers rely on:
// - Unless the document preserves white space, whitespace-only text nodes are dropped on load and Text()
//   is trimmed at both ends.
// - Comments and processing instructions are kept as nodes; ChildElements() skips them.
// - Text() is the concatenated text of all descendants; SetText() replaces all children.
// - Save writes UTF-8 with the declaration node the document holds (none when it has none) and adds no
//   white space between elements.
// - Loads refuse what XML 1.0 refuses (pugixml's structure checks plus one pass over the raw text for
//   the rest: characters, references, attributes, comments, one root element, nesting beyond
//   kXmlMaxDepth); saves refuse names and texts that XML cannot hold (control characters, invalid UTF-8)
//   and write only what loads again. A comment's text holding "--" or ending in "-" is written with a
//   space after each such "-" (the writer's rule), so that it loads, and reads back with those spaces.
// - Files over kXmlMaxFileBytes are refused before they are read (no file of the program comes near it),
//   and a load that runs out of memory fails with its reason: a load never throws.
// - A failed load leaves the document as it was. Other failing operations (a bad XPath, an operation
//   on a null node, inserting a node into itself) raise ComError.
// - Node handles keep their document alive; a node of a replaced document stays valid but detached.

class XmlDocument;
class XmlNodeView;

// The largest XML file the program reads: configurations, layouts, charts and settings are kilobytes.
constexpr std::size_t kXmlMaxFileBytes = 16 * 1024 * 1024;
// Reads an XML file's bytes as a load does (with its size limit), for callers that parse the text
// themselves or hand it on; false with the reason in `error`.
bool ReadXmlFileText(const std::string& path, std::string& text, std::string* error = nullptr);

enum class XmlNodeType
{
    Null,
    Document,
    Element,
    Text,
    CData,
    Comment,
    ProcessingInstruction,
    Declaration,
    Doctype
};

class XmlNode
{
public:
    XmlNode() = default;

    bool IsNull() const { return !m_node; }
    explicit operator bool() const { return static_cast<bool>(m_node); }
    bool operator==(const XmlNode& other) const { return m_node == other.m_node; }

    XmlNodeType Type() const;
    bool IsElement() const { return Type() == XmlNodeType::Element; }
    // The element or processing-instruction name; "#text", "#cdata-section", "#comment", "#document"
    // for the others; "xml" for the declaration.
    std::string Name() const;

    std::string Text() const;
    void SetText(std::string_view text);
    // The node serialised as XML, without added white space.
    std::string Xml() const;

    // XPath relative to this node. SelectSingleNode gives a null node when nothing matches.
    XmlNode SelectSingleNode(std::string_view xpath) const;
    std::vector<XmlNode> SelectNodes(std::string_view xpath) const;

    std::vector<XmlNode> ChildNodes() const;
    std::vector<XmlNode> ChildElements() const;
    // The first child element with exactly this name (null when none).
    XmlNode ChildElement(std::string_view name) const;
    XmlNode FirstChild() const;
    XmlNode NextSibling() const;
    XmlNode Parent() const;

    // Attach a node created by this node's document; a node already in the tree is moved.
    XmlNode AppendChild(const XmlNode& child);
    // Before `reference`, or at the end when `reference` is null.
    XmlNode InsertBefore(const XmlNode& child, const XmlNode& reference);
    XmlNode RemoveChild(const XmlNode& child);
    // A new element `name` appended here: what CreateElement and AppendChild do together, in one step for
    // writers that build a file element by element. AppendTextElement gives it `text` too (no text node
    // when it is empty), as SetText would.
    XmlNode AppendElement(std::string_view name);
    XmlNode AppendTextElement(std::string_view name, std::string_view text);

    bool HasAttribute(std::string_view name) const;
    std::string Attribute(std::string_view name) const;
    void SetAttribute(std::string_view name, std::string_view value);
    void RemoveAttribute(std::string_view name);
    std::vector<std::pair<std::string, std::string>> Attributes() const;

    XmlDocument OwnerDocument() const;

    // The pugixml node, for code that needs speed over safety (benchmarks, bulk readers).
    pugi::xml_node Raw() const;
    // A light handle on this node for bulk readers (null for a null node).
    XmlNodeView View() const;

    struct Tree;

private:
    friend class XmlDocument;
    XmlNode(std::shared_ptr<Tree> tree, pugi::xml_node node) : m_tree(std::move(tree)), m_node(node) {}

    // Raises for a null node. Require also gives every text its own node first; RequireNode is for reads
    // that answer the same either way, so a document that is only read is never expanded.
    void RequireNode(const char* operation) const;
    void Require(const char* operation) const;
    void RequireForXPath(const char* operation, std::string_view xpath) const;
    pugi::xml_node Adopt(const XmlNode& child, const char* operation) const;

    std::shared_ptr<Tree> m_tree;
    pugi::xml_node m_node;
};

// A handle on a document: copies share it, as component pointers do.
class XmlDocument
{
public:
    XmlDocument();

    // White space handling for the following loads (default false).
    void SetPreserveWhiteSpace(bool preserve);
    bool PreserveWhiteSpace() const;

    // False for a missing, unreadable or malformed file, with the reason in ParseError().
    bool Load(const std::string& path);
    bool LoadXml(std::string_view text);
    const std::string& ParseError() const;

    // Atomic: on failure the old file stays and ParseError() holds the reason.
    bool Save(const std::string& path) const;
    std::string Xml() const;

    XmlNode Node() const;
    XmlNode DocumentElement() const;
    XmlNode SelectSingleNode(std::string_view xpath) const { return Node().SelectSingleNode(xpath); }
    std::vector<XmlNode> SelectNodes(std::string_view xpath) const { return Node().SelectNodes(xpath); }
    XmlNode AppendChild(const XmlNode& child) { return Node().AppendChild(child); }

    // New nodes stand apart until a parent takes them.
    XmlNode CreateElement(std::string_view name);
    XmlNode CreateTextNode(std::string_view text);
    XmlNode CreateComment(std::string_view text);
    XmlNode CreateCDataSection(std::string_view text);
    // Target "xml" gives the declaration, whose data is read as its attributes
    // ("version=\"1.0\" encoding=\"UTF-8\"").
    XmlNode CreateProcessingInstruction(std::string_view target, std::string_view data);

    struct State;

private:
    friend class XmlNode;
    explicit XmlDocument(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    XmlNode Wrap(pugi::xml_node node) const;
    XmlNode CreateDetached(pugi::xml_node_type type, std::string_view nameOrValue);
    bool Parse(std::string text);

    std::shared_ptr<State> m_state;
};

// How views read pugixml's nodes. The library's accessors are calls into its shared library, a few
// nanoseconds each, and a bulk read makes five of them per child: ten times what reading the fields
// themselves costs, and most of what loading a large file costs after the parse. Views therefore read the
// five fields they need (type, name, value, first child, next sibling) from the node record itself, at the
// places pugixml's releases lay it out, once a check at start-up found the library in use to agree on
// every kind of node (see XmlDom.cpp); where it does not, they call the accessors.
namespace XmlNodeRecord
{
// Set once, while the platform library starts; false (the accessors) until then.
extern const bool kReadable;

// The record's fields, a pointer's size each, in the library's order.
enum Slot : std::size_t
{
    kHeader = 0, // the node type in its low four bits
    kName = 1,
    kValue = 2,
    kFirstChild = 4,
    kNextSibling = 6
};
constexpr std::uintptr_t kTypeMask = 15;

// The field at `slot` of a node that is not null, read as bytes (the record is the library's own type).
template <class T> T Field(pugi::xml_node node, Slot slot)
{
    static_assert(sizeof(pugi::xml_node) == sizeof(void*), "a node handle is one pointer");
    T value;
    std::memcpy(&value, static_cast<const char*>(std::bit_cast<const void*>(node)) + slot * sizeof(void*),
                sizeof value);
    return value;
}

// The accessors' results, for any node, the null node included.
inline bool IsNull(pugi::xml_node node) { return std::bit_cast<const void*>(node) == nullptr; }
inline pugi::xml_node_type Type(pugi::xml_node node)
{
    if (!kReadable || IsNull(node))
        return node.type();
    return static_cast<pugi::xml_node_type>(Field<std::uintptr_t>(node, kHeader) & kTypeMask);
}
inline const char* Text(pugi::xml_node node, Slot slot)
{
    if (!kReadable || IsNull(node))
        return slot == kName ? node.name() : node.value();
    const char* const text = Field<const char*>(node, slot);
    return text != nullptr ? text : "";
}
inline const char* Name(pugi::xml_node node) { return Text(node, kName); }
inline const char* Value(pugi::xml_node node) { return Text(node, kValue); }
inline pugi::xml_node Link(pugi::xml_node node, Slot slot)
{
    if (!kReadable || IsNull(node))
        return slot == kFirstChild ? node.first_child() : node.next_sibling();
    return std::bit_cast<pugi::xml_node>(Field<void*>(node, slot));
}
inline pugi::xml_node FirstChild(pugi::xml_node node) { return Link(node, kFirstChild); }
inline pugi::xml_node NextSibling(pugi::xml_node node) { return Link(node, kNextSibling); }
} // namespace XmlNodeRecord

// A read-only handle for bulk readers: it owns nothing (valid while its document lives and keeps the node),
// costs no allocation, and gives names and texts as views. Follows the DOM rules above.
class XmlNodeView
{
public:
    XmlNodeView() = default;

    explicit operator bool() const { return !XmlNodeRecord::IsNull(m_node); }
    // The element's name (a processing instruction's target; empty for texts and comments).
    std::string_view Name() const { return XmlNodeRecord::Name(m_node); }
    // The same, NUL-terminated, for readers that compare it in place without measuring it.
    const char* NameChars() const { return XmlNodeRecord::Name(m_node); }
    // Whether the name is exactly `name`, compared in place.
    bool HasName(std::string_view name) const { return SameName(name, XmlNodeRecord::Name(m_node)); }
    // Whether the NUL-terminated `actual` is `name`. Byte by byte, stopping at the first difference or at
    // the NUL, so nothing past it is read and no length is needed.
    static bool SameName(std::string_view name, const char* actual)
    {
        for (std::size_t i = 0; i < name.size(); ++i)
            if (actual[i] != name[i] || actual[i] == '\0')
                return false;
        return actual[name.size()] == '\0';
    }
    // As XmlNode::Text(): a view into the document when the node holds a single text, else into `scratch`,
    // which it overwrites. Valid until the document or `scratch` changes.
    std::string_view Text(std::string& scratch) const
    {
        const pugi::xml_node first = XmlNodeRecord::FirstChild(m_node);
        // An element's value is the text it keeps itself (see XmlNode::Tree); a declaration's is empty, its
        // data being its attributes.
        return XmlNodeRecord::IsNull(first) ? ValueView(XmlNodeRecord::Value(m_node), m_preserve)
                                            : ChildText(first, scratch);
    }

    // Text() read as ParseLeadingInt and ParseLeadingDouble read it, for fields that are only a number: an
    // element that keeps its text itself is read where the text lies, neither measured nor trimmed (the
    // parsers skip leading blanks and stop at trailing ones).
    std::int32_t TextInt(std::string& scratch) const
    {
        const pugi::xml_node first = XmlNodeRecord::FirstChild(m_node);
        return XmlNodeRecord::IsNull(first) ? ParseLeadingInt(XmlNodeRecord::Value(m_node))
                                            : ParseLeadingInt(ChildText(first, scratch));
    }
    double TextReal(std::string& scratch) const
    {
        const pugi::xml_node first = XmlNodeRecord::FirstChild(m_node);
        return XmlNodeRecord::IsNull(first) ? ParseLeadingDouble(XmlNodeRecord::Value(m_node))
                                            : ParseLeadingDouble(ChildText(first, scratch));
    }

    XmlNodeView FirstElement() const
    {
        return Element(XmlNodeRecord::FirstChild(m_node), XmlNodeRecord::Type(m_node) == pugi::node_document);
    }
    XmlNodeView NextElement() const { return Element(XmlNodeRecord::NextSibling(m_node), m_topLevel); }
    // The first child element with exactly this name (null when none).
    XmlNodeView ChildElement(std::string_view name) const;
    // How many child elements there are, for readers that reserve room for what they read.
    std::size_t ElementCount() const;

    // Child elements in document order: for (XmlNodeView child : node.Elements()).
    struct Iterator;
    struct Range;
    Range Elements() const;

private:
    friend class XmlNode;
    XmlNodeView(pugi::xml_node node, bool preserve, bool topLevel)
        : m_node(node), m_preserve(preserve), m_topLevel(topLevel)
    {
    }
    // `node` or the next element sibling from it (the null view when none); the holder of detached nodes
    // (a child of the document) never shows; its name is read only at the top level. Inline, as it runs once
    // per child of every bulk read.
    XmlNodeView Element(pugi::xml_node node, bool topLevel) const
    {
        return XmlNodeView(ElementFrom(node, topLevel), m_preserve, topLevel);
    }
    static pugi::xml_node ElementFrom(pugi::xml_node node, bool topLevel)
    {
        while (!XmlNodeRecord::IsNull(node) &&
               (XmlNodeRecord::Type(node) != pugi::node_element || (topLevel && IsDetachedHolder(node))))
            node = XmlNodeRecord::NextSibling(node);
        return node;
    }
    static bool IsDetachedHolder(pugi::xml_node node);
    // Text() of a node with children, from its first child.
    std::string_view ChildText(pugi::xml_node first, std::string& scratch) const;
    // A node's value as a view, trimmed as Trim does unless white space is kept. Inline, as every text
    // field of a bulk read passes here.
    static std::string_view ValueView(const char* value, bool preserve)
    {
        std::string_view view(value);
        if (preserve)
            return view;
        while (!view.empty() && IsBlank(view.front()))
            view.remove_prefix(1);
        while (!view.empty() && IsBlank(view.back()))
            view.remove_suffix(1);
        return view;
    }
    // Blanks are the few bytes up to the space, so one comparison passes every other byte.
    static bool IsBlank(char c)
    {
        return static_cast<unsigned char>(c) <= ' ' &&
               (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f');
    }

    // The null node, without a call into pugixml: a handle is a single pointer.
    static pugi::xml_node NullNode() { return std::bit_cast<pugi::xml_node>(static_cast<void*>(nullptr)); }

    pugi::xml_node m_node = NullNode();
    bool m_preserve = false;
    bool m_topLevel = false; // a child of the document node
};

struct XmlNodeView::Iterator
{
    XmlNodeView operator*() const { return XmlNodeView(node, preserve, topLevel); }
    Iterator& operator++()
    {
        node = ElementFrom(XmlNodeRecord::NextSibling(node), topLevel);
        return *this;
    }
    // Iteration only moves forward to its end, the null node.
    bool operator!=(const Iterator& other) const
    {
        return XmlNodeRecord::IsNull(node) != XmlNodeRecord::IsNull(other.node);
    }
    pugi::xml_node node = NullNode();
    bool preserve = false;
    bool topLevel = false;
};

struct XmlNodeView::Range
{
    Iterator first;
    Iterator begin() const { return first; }
    Iterator end() const { return {}; }
};

inline XmlNodeView::Range XmlNodeView::Elements() const
{
    const bool topLevel = XmlNodeRecord::Type(m_node) == pugi::node_document;
    return {{ElementFrom(XmlNodeRecord::FirstChild(m_node), topLevel), m_preserve, topLevel}};
}

// Element names to small numbers with one hash and one comparison, for readers that switch on a child's
// name once instead of comparing it with every name they know:
//     constexpr XmlNameTable<2> kNames({"NAME", "ID"});
//     switch (kNames.Find(child)) { case 0: ...; case 1: ...; default: ... }
template <std::size_t N> class XmlNameTable
{
public:
    static constexpr int kUnknown = -1;

    constexpr explicit XmlNameTable(const std::array<std::string_view, N>& names) : m_names(names)
    {
        for (std::size_t i = 0; i < N; ++i)
        {
            if (names[i].find('\0') != std::string_view::npos)
                throw "a name holds a NUL"; // a compile-time error in a constexpr table
            std::size_t slot = Hash(names[i]);
            while (m_slots[slot] != 0)
                slot = (slot + 1) & (kSlots - 1);
            m_slots[slot] = static_cast<std::uint8_t>(i + 1);
        }
    }

    constexpr int Find(std::string_view name) const
    {
        for (std::size_t slot = Hash(name); m_slots[slot] != 0; slot = (slot + 1) & (kSlots - 1))
            if (m_names[m_slots[slot] - 1u] == name)
                return m_slots[slot] - 1;
        return kUnknown;
    }
    // The same for an element's name, read in place: hashed by its first two bytes and compared up to the
    // NUL, so it is never measured. Always inline: readers call it once per child, inside their switch.
    [[gnu::always_inline]] int Find(const XmlNodeView& element) const
    {
        const char* const name = element.NameChars();
        const char second = name[0] == '\0' ? '\0' : name[1];
        for (std::size_t slot = Hash(name[0], second); m_slots[slot] != 0; slot = (slot + 1) & (kSlots - 1))
            if (Same(m_names[m_slots[slot] - 1u], name))
                return m_slots[slot] - 1;
        return kUnknown;
    }

private:
    static_assert(N > 0 && N < 64, "a table of up to 63 names");
    static constexpr std::size_t kSlots = N <= 4 ? 16 : N <= 8 ? 32 : N <= 16 ? 64 : 256;
    // By the first two bytes (NUL for a name shorter than that), which tell the names of one table apart
    // well and are read anyway by the comparison.
    static constexpr std::size_t Hash(char first, char second)
    {
        return (static_cast<unsigned char>(first) * 5u + static_cast<unsigned char>(second) * 3u) &
               (kSlots - 1);
    }
    static constexpr std::size_t Hash(std::string_view name)
    {
        return Hash(name.empty() ? '\0' : name[0], name.size() < 2 ? '\0' : name[1]);
    }
    // XmlNodeView::SameName without its test for the NUL inside the loop: the table's names hold none (the
    // constructor sees to it), so a shorter name differs at its NUL and nothing past that is read.
    static bool Same(std::string_view known, const char* name)
    {
        for (std::size_t i = 0; i < known.size(); ++i)
            if (name[i] != known[i])
                return false;
        return name[known.size()] == '\0';
    }

    std::array<std::string_view, N> m_names;
    std::array<std::uint8_t, kSlots> m_slots{};
};
