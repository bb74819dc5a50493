#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

// The program's XML DOM. Every XML file and text of the program is read and written through it.
//
// Rules that callers rely on:
// - Unless the document preserves white space, whitespace-only text nodes are dropped on load and Text()
//   is trimmed at both ends.
// - Comments and processing instructions are kept as nodes; ChildElements() skips them.
// - Text() is the concatenated text of all descendants; SetText() replaces all children.
// - Save writes UTF-8 with the declaration node the document holds (none when it has none) and adds no
//   white space between elements.
// - A failed load leaves the document as it was. Other failing operations (a bad XPath, an operation
//   on a null node, inserting a node into itself) raise ComError.
// - Node handles keep their document alive; a node of a replaced document stays valid but detached.

class XmlDocument;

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

    bool HasAttribute(std::string_view name) const;
    std::string Attribute(std::string_view name) const;
    void SetAttribute(std::string_view name, std::string_view value);
    void RemoveAttribute(std::string_view name);
    std::vector<std::pair<std::string, std::string>> Attributes() const;

    XmlDocument OwnerDocument() const;

    // The pugixml node, for code that needs speed over safety (benchmarks, bulk readers).
    pugi::xml_node Raw() const { return m_node; }

    struct Tree;

private:
    friend class XmlDocument;
    XmlNode(std::shared_ptr<Tree> tree, pugi::xml_node node) : m_tree(std::move(tree)), m_node(node) {}

    void Require(const char* operation) const;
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
    bool Parse(const std::string& text);

    std::shared_ptr<State> m_state;
};
