#include "platform/XmlDom.h"

#include <algorithm>

#include "platform/Files.h"
#include "platform/TextUtil.h"
#include "platform/XmlDomStrict.h"
#include "platform/com/ComError.h"


struct XmlNode::Tree
{
    // The loaded text, which pugixml parses in place: it lives as long as the document built on it.
    std::string source;
    pugi::xml_document doc;
    // Holds nodes that were created or removed and have no parent yet; it exists only while it holds
    // something and never shows in saves, child lists or XPath results.
    pugi::xml_node detached;
    bool preserve = false;
    // Loads keep an element's first text in the element itself (one node fewer per text field, which the
    // bulk readers take as it is). Before anything else reads or changes the tree, Expand() gives those
    // texts their own nodes, so that the DOM sees every text as a child.
    bool embedded = false;
    std::weak_ptr<XmlDocument::State> owner;

    void Expand()
    {
        if (embedded)
            ExpandTexts();
    }

private:
    void ExpandTexts();
};

struct XmlDocument::State
{
    std::shared_ptr<XmlNode::Tree> tree = std::make_shared<XmlNode::Tree>();
    bool preserve = false;
    mutable std::string error;
};

namespace
{
constexpr char kDetachedName[] = "#detached";

struct StringWriter : pugi::xml_writer
{
    std::string& out;
    explicit StringWriter(std::string& target) : out(target) {}
    void write(const void* data, size_t size) override { out.append(static_cast<const char*>(data), size); }
};

bool InDetached(const XmlNode::Tree& tree, pugi::xml_node node)
{
    if (!tree.detached)
        return false;
    for (pugi::xml_node n = node; n; n = n.parent())
        if (n == tree.detached)
            return true;
    return false;
}

void DropEmptyHolder(XmlNode::Tree& tree)
{
    if (tree.detached && !tree.detached.first_child())
    {
        tree.doc.remove_child(tree.detached);
        tree.detached = pugi::xml_node();
    }
}

// Just past `close` searched from `from`, or the end of the text when there is none.
std::size_t PastClose(std::string_view xml, std::string_view close, std::size_t from)
{
    const std::size_t at = xml.find(close, from);
    return at == std::string_view::npos ? xml.size() : at + close.size();
}

// The end of the document type declaration at xml[i] == '<' (just past it) where the parser ends it: "<!"
// opens a group and '>' closes one, quoted literals, comments and processing instructions are passed whole,
// and "<![" opens a section that runs to its "]]>" (nested ones counted). What the parser refuses, and a
// text cut short, runs to the end of the text.
std::size_t DoctypeEnd(std::string_view xml, std::size_t i)
{
    std::size_t depth = 0;
    for (std::size_t at = i + 2; at < xml.size();)
    {
        const char c = xml[at];
        if (xml.compare(at, 3, "<![") == 0)
        {
            std::size_t sections = 0;
            for (at += 3;; )
            {
                if (at >= xml.size())
                    return xml.size();
                if (xml.compare(at, 3, "<![") == 0)
                {
                    at += 3;
                    ++sections;
                }
                else if (xml.compare(at, 3, "]]>") == 0)
                {
                    at += 3;
                    if (sections-- == 0)
                        break;
                }
                else
                    ++at;
            }
        }
        else if (xml.compare(at, 2, "<!") == 0 && xml.compare(at, 3, "<!-") != 0)
        {
            at += 2;
            ++depth;
        }
        else if (c == '"' || c == '\'')
            at = PastClose(xml, std::string_view(&c, 1), at + 1);
        else if (xml.compare(at, 2, "<?") == 0)
            at = PastClose(xml, "?>", at + 2);
        else if (xml.compare(at, 4, "<!--") == 0)
            at = PastClose(xml, "-->", at + 4);
        else if (c == '<')
            return xml.size();
        else if (c == '>')
        {
            if (depth == 0)
                return at + 1;
            --depth;
            ++at;
        }
        else
            ++at;
    }
    return xml.size();
}

// The end of the markup at xml[i] == '<' as pugixml writes it and reads it back (just past it; the end of
// the text when it is cut short): comments, CDATA sections and processing instructions run to their closing
// sequence, the doctype as DoctypeEnd finds it, and tags to their '>' outside quoted attribute values.
std::size_t MarkupEnd(std::string_view xml, std::size_t i)
{
    if (xml.compare(i, 4, "<!--") == 0)
        return PastClose(xml, "-->", i + 4);
    if (xml.compare(i, 9, "<![CDATA[") == 0)
        return PastClose(xml, "]]>", i + 9);
    if (xml.compare(i, 2, "<?") == 0)
        return PastClose(xml, "?>", i + 2);
    if (xml.compare(i, 2, "<!") == 0)
        return DoctypeEnd(xml, i);
    for (std::size_t at = i + 1; at < xml.size(); ++at)
    {
        const char c = xml[at];
        if (c == '"' || c == '\'')
            at = std::min(xml.find(c, at + 1), xml.size() - 1);
        else if (c == '>')
            return at + 1;
    }
    return xml.size();
}

// pugixml writes a carriage return in a text as it is, and every reader takes it for a line end (a CR LF
// pair for one LF): the text would come back changed. Written as a character reference it comes back as it
// was, as it does in attributes, where pugixml writes the reference itself. In comments, CDATA sections and
// processing instructions XML has no way to keep one; they are left as they are.
void EscapeCarriageReturnsInText(std::string& xml)
{
    if (xml.find('\r') == std::string::npos)
        return;
    std::string out;
    out.reserve(xml.size() + 64);
    for (std::size_t i = 0; i < xml.size();)
    {
        if (xml[i] == '<')
        {
            const std::size_t end = MarkupEnd(xml, i);
            out.append(xml, i, end - i);
            i = end;
        }
        else
        {
            const std::size_t end = std::min(xml.find_first_of("<\r", i), xml.size());
            out.append(xml, i, end - i);
            i = end;
            if (i < xml.size() && xml[i] == '\r')
            {
                out += "&#13;";
                ++i;
            }
        }
    }
    xml.swap(out);
}

// Visits every node under `top` in document order, without recursion; `visit` tells whether to go into the
// node's children.
template <class Visit> void VisitDescendants(pugi::xml_node top, Visit&& visit)
{
    pugi::xml_node node = top.first_child();
    while (node)
    {
        if (visit(node) && node.first_child())
        {
            node = node.first_child();
            continue;
        }
        while (!node.next_sibling() && node.parent() != top)
            node = node.parent();
        node = node.next_sibling();
    }
}

// The text of every text and CDATA node under `top`, in document order. A text kept in its element (before
// the tree is expanded) comes before the element's children.
void AppendText(pugi::xml_node top, std::string& out)
{
    if (top.type() == pugi::node_element)
        out += top.value();
    VisitDescendants(top, [&out](pugi::xml_node node) {
        const pugi::xml_node_type type = node.type();
        if (type == pugi::node_pcdata || type == pugi::node_cdata || type == pugi::node_element)
            out += node.value();
        return type == pugi::node_element;
    });
}

std::string DeclarationData(pugi::xml_node node)
{
    std::string data;
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute())
    {
        if (!data.empty())
            data += ' ';
        data += std::string(a.name()) + "=\"" + a.value() + "\"";
    }
    return data;
}

[[noreturn]] void Fail(HRESULT hr, const std::string& what) { throw ComError(hr, what); }
} // namespace

void XmlNode::Tree::ExpandTexts()
{
    embedded = false;
    std::string text;
    VisitDescendants(doc, [&text](pugi::xml_node node) {
        if (node.type() != pugi::node_element)
            return false;
        if (const char* value = node.value(); *value != '\0')
        {
            // The text moves into a node of its own: the element's value is cleared through its text
            // handle, which addresses the element itself while the element holds the text.
            text = value;
            node.text().set("");
            node.prepend_child(pugi::node_pcdata).set_value(text.c_str());
        }
        return true;
    });
}

// ---- XmlNode -------------------------------------------------------------------------------------------

void XmlNode::RequireNode(const char* operation) const
{
    if (!m_node)
        Fail(E_POINTER, std::string(operation) + " on a null XML node");
}

void XmlNode::Require(const char* operation) const
{
    RequireNode(operation);
    m_tree->Expand();
}

void XmlNode::RequireForXPath(const char* operation, std::string_view xpath) const
{
    // A path of plain element steps finds the same elements whether an element's first text is still kept
    // in the element or has its own node; predicates, functions and axes may look at text nodes.
    if (xpath.find_first_of("[(:") == std::string_view::npos)
        RequireNode(operation);
    else
        Require(operation);
}

pugi::xml_node XmlNode::Raw() const
{
    if (m_tree)
        m_tree->Expand();
    return m_node;
}

XmlNodeType XmlNode::Type() const
{
    switch (m_node.type())
    {
    case pugi::node_document: return XmlNodeType::Document;
    case pugi::node_element: return XmlNodeType::Element;
    case pugi::node_pcdata: return XmlNodeType::Text;
    case pugi::node_cdata: return XmlNodeType::CData;
    case pugi::node_comment: return XmlNodeType::Comment;
    case pugi::node_pi:
    case pugi::node_declaration: return XmlNodeType::ProcessingInstruction;
    case pugi::node_doctype: return XmlNodeType::Doctype;
    case pugi::node_null: break;
    }
    return XmlNodeType::Null;
}

std::string XmlNode::Name() const
{
    switch (m_node.type())
    {
    case pugi::node_document: return "#document";
    case pugi::node_pcdata: return "#text";
    case pugi::node_cdata: return "#cdata-section";
    case pugi::node_comment: return "#comment";
    case pugi::node_doctype: return "#doctype";
    case pugi::node_declaration: return "xml";
    case pugi::node_element:
    case pugi::node_pi: return m_node.name();
    case pugi::node_null: break;
    }
    return {};
}

std::string XmlNode::Text() const
{
    RequireNode("Text");
    std::string text;
    switch (m_node.type())
    {
    case pugi::node_element:
    case pugi::node_document: AppendText(m_node, text); break;
    case pugi::node_declaration: return DeclarationData(m_node);
    default: text = m_node.value(); break;
    }
    return m_tree->preserve ? text : Trim(text);
}

void XmlNode::SetText(std::string_view text)
{
    Require("SetText");
    const std::string value(text);
    if (m_node.type() == pugi::node_element)
    {
        while (pugi::xml_node child = m_node.first_child())
            m_node.remove_child(child);
        if (!value.empty())
            m_node.append_child(pugi::node_pcdata).set_value(value.c_str());
        return;
    }
    if (m_node.type() == pugi::node_document || m_node.type() == pugi::node_declaration ||
        !m_node.set_value(value.c_str()))
        Fail(E_FAIL, "this XML node takes no text");
}

std::string XmlNode::Xml() const
{
    Require("Xml");
    std::string out;
    StringWriter writer(out);
    if (m_node.type() == pugi::node_document)
    {
        for (pugi::xml_node child = m_node.first_child(); child; child = child.next_sibling())
            if (child != m_tree->detached)
                child.print(writer, "", pugi::format_raw, pugi::encoding_utf8);
    }
    else
        m_node.print(writer, "", pugi::format_raw, pugi::encoding_utf8);
    EscapeCarriageReturnsInText(out);
    return out;
}

XmlNode XmlNode::SelectSingleNode(std::string_view xpath) const
{
    RequireForXPath("SelectSingleNode", xpath);
    try
    {
        const std::string query(xpath);
        if (!m_tree->detached)
            return XmlNode(m_tree, m_node.select_node(query.c_str()).node());
        for (const pugi::xpath_node& hit : m_node.select_nodes(query.c_str()))
            if (hit.node() && !InDetached(*m_tree, hit.node()))
                return XmlNode(m_tree, hit.node());
        return {};
    }
    catch (const pugi::xpath_exception& e)
    {
        Fail(E_FAIL, std::string("bad XPath \"") + std::string(xpath) + "\": " + e.what());
    }
}

std::vector<XmlNode> XmlNode::SelectNodes(std::string_view xpath) const
{
    RequireForXPath("SelectNodes", xpath);
    std::vector<XmlNode> nodes;
    try
    {
        const std::string query(xpath);
        const pugi::xpath_node_set hits = m_node.select_nodes(query.c_str());
        nodes.reserve(hits.size());
        for (const pugi::xpath_node& hit : hits)
            if (hit.node() && !InDetached(*m_tree, hit.node()))
                nodes.push_back(XmlNode(m_tree, hit.node()));
    }
    catch (const pugi::xpath_exception& e)
    {
        Fail(E_FAIL, std::string("bad XPath \"") + std::string(xpath) + "\": " + e.what());
    }
    return nodes;
}

std::vector<XmlNode> XmlNode::ChildNodes() const
{
    Require("ChildNodes");
    std::vector<XmlNode> nodes;
    for (pugi::xml_node child = m_node.first_child(); child; child = child.next_sibling())
        if (child != m_tree->detached)
            nodes.push_back(XmlNode(m_tree, child));
    return nodes;
}

std::vector<XmlNode> XmlNode::ChildElements() const
{
    RequireNode("ChildElements");
    std::vector<XmlNode> nodes;
    for (pugi::xml_node child = m_node.first_child(); child; child = child.next_sibling())
        if (child.type() == pugi::node_element && child != m_tree->detached)
            nodes.push_back(XmlNode(m_tree, child));
    return nodes;
}

XmlNode XmlNode::ChildElement(std::string_view name) const
{
    RequireNode("ChildElement");
    for (pugi::xml_node child = m_node.first_child(); child; child = child.next_sibling())
        if (child.type() == pugi::node_element && name == child.name() && child != m_tree->detached)
            return XmlNode(m_tree, child);
    return {};
}

XmlNode XmlNode::FirstChild() const
{
    Require("FirstChild");
    pugi::xml_node child = m_node.first_child();
    if (child && child == m_tree->detached)
        child = child.next_sibling();
    return child ? XmlNode(m_tree, child) : XmlNode();
}

XmlNode XmlNode::NextSibling() const
{
    Require("NextSibling");
    pugi::xml_node next = m_node.next_sibling();
    if (next && next == m_tree->detached)
        next = next.next_sibling();
    return next ? XmlNode(m_tree, next) : XmlNode();
}

XmlNode XmlNode::Parent() const
{
    RequireNode("Parent");
    const pugi::xml_node parent = m_node.parent();
    if (!parent || parent == m_tree->detached)
        return {};
    return XmlNode(m_tree, parent);
}

pugi::xml_node XmlNode::Adopt(const XmlNode& child, const char* operation) const
{
    Require(operation);
    if (!child)
        Fail(E_INVALIDARG, std::string(operation) + " of a null XML node");
    if (child.m_tree == m_tree)
        for (pugi::xml_node n = m_node; n; n = n.parent())
            if (n == child.m_node)
                Fail(E_INVALIDARG, std::string(operation) + ": a node cannot contain itself");
    return child.m_node;
}

XmlNode XmlNode::AppendChild(const XmlNode& child)
{
    return InsertBefore(child, XmlNode());
}

XmlNode XmlNode::InsertBefore(const XmlNode& child, const XmlNode& reference)
{
    const pugi::xml_node node = Adopt(child, "InsertBefore");
    if (reference && (reference.m_tree != m_tree || reference.m_node.parent() != m_node))
        Fail(E_INVALIDARG, "InsertBefore: the reference node is not a child of this node");
    pugi::xml_node placed;
    if (child.m_tree != m_tree)
        placed = reference ? m_node.insert_copy_before(node, reference.m_node) : m_node.append_copy(node);
    else
        placed = reference ? m_node.insert_move_before(node, reference.m_node) : m_node.append_move(node);
    if (!placed)
        Fail(E_FAIL, "a " + child.Name() + " node cannot be placed under " + Name());
    DropEmptyHolder(*m_tree);
    // A node placed in the document itself goes before the holder, so the holder stays last.
    if (m_tree->detached && m_node == m_tree->doc && !reference)
        m_tree->doc.insert_move_before(placed, m_tree->detached);
    return XmlNode(m_tree, placed);
}

XmlNode XmlNode::AppendElement(std::string_view name)
{
    Require("AppendElement");
    if (name.empty())
        Fail(E_INVALIDARG, "an element needs a name");
    // A node placed in the document itself goes before the holder, so the holder stays last.
    pugi::xml_node element = m_tree->detached && m_node == m_tree->doc
                                 ? m_node.insert_child_before(pugi::node_element, m_tree->detached)
                                 : m_node.append_child(pugi::node_element);
    if (!element)
        Fail(E_FAIL, "a " + std::string(name) + " node cannot be placed under " + Name());
    element.set_name(std::string(name).c_str());
    return XmlNode(m_tree, element);
}

XmlNode XmlNode::AppendTextElement(std::string_view name, std::string_view text)
{
    XmlNode element = AppendElement(name);
    // A value ends at its first NUL, as SetText's does.
    text = text.substr(0, text.find('\0'));
    if (!text.empty())
        element.m_node.append_child(pugi::node_pcdata).set_value(text.data(), text.size());
    return element;
}

XmlNode XmlNode::RemoveChild(const XmlNode& child)
{
    Require("RemoveChild");
    if (!child || child.m_tree != m_tree || child.m_node.parent() != m_node)
        Fail(E_INVALIDARG, "RemoveChild: the node is not a child of this node");
    Tree& tree = *m_tree;
    if (child.m_node.type() == pugi::node_declaration || child.m_node.type() == pugi::node_doctype)
    {
        // These may stand only at document level; they leave the tree for good.
        m_node.remove_child(child.m_node);
        return {};
    }
    if (!tree.detached)
        tree.detached = tree.doc.append_child(kDetachedName);
    tree.detached.append_move(child.m_node);
    return child;
}

bool XmlNode::HasAttribute(std::string_view name) const
{
    RequireNode("HasAttribute");
    return static_cast<bool>(m_node.attribute(std::string(name).c_str()));
}

std::string XmlNode::Attribute(std::string_view name) const
{
    RequireNode("Attribute");
    return m_node.attribute(std::string(name).c_str()).value();
}

void XmlNode::SetAttribute(std::string_view name, std::string_view value)
{
    Require("SetAttribute");
    if (m_node.type() != pugi::node_element && m_node.type() != pugi::node_declaration)
        Fail(E_FAIL, "only elements have attributes");
    const std::string key(name);
    pugi::xml_attribute attribute = m_node.attribute(key.c_str());
    if (!attribute)
        attribute = m_node.append_attribute(key.c_str());
    attribute.set_value(std::string(value).c_str());
}

void XmlNode::RemoveAttribute(std::string_view name)
{
    Require("RemoveAttribute");
    m_node.remove_attribute(std::string(name).c_str());
}

std::vector<std::pair<std::string, std::string>> XmlNode::Attributes() const
{
    RequireNode("Attributes");
    std::vector<std::pair<std::string, std::string>> list;
    for (pugi::xml_attribute a = m_node.first_attribute(); a; a = a.next_attribute())
        list.emplace_back(a.name(), a.value());
    return list;
}

XmlDocument XmlNode::OwnerDocument() const
{
    RequireNode("OwnerDocument");
    if (auto state = m_tree->owner.lock(); state && state->tree == m_tree)
        return XmlDocument(state);
    // The document was reloaded or dropped: hand out a document over the tree this node lives in.
    auto state = std::make_shared<XmlDocument::State>();
    state->tree = m_tree;
    state->preserve = m_tree->preserve;
    return XmlDocument(state);
}

// ---- XmlDocument ---------------------------------------------------------------------------------------

XmlDocument::XmlDocument() : m_state(std::make_shared<State>())
{
    m_state->tree->owner = m_state;
}

void XmlDocument::SetPreserveWhiteSpace(bool preserve)
{
    m_state->preserve = preserve;
    m_state->tree->preserve = preserve;
}

bool XmlDocument::PreserveWhiteSpace() const { return m_state->preserve; }

const std::string& XmlDocument::ParseError() const { return m_state->error; }

XmlNode XmlDocument::Wrap(pugi::xml_node node) const { return XmlNode(m_state->tree, node); }

bool XmlDocument::Parse(std::string text)
{
    if (!XmlTextToUtf8(text, m_state->error))
        return false;
    if (std::string violation = FindXmlViolation(text); !violation.empty())
    {
        m_state->error = std::move(violation);
        return false;
    }
    auto tree = std::make_shared<XmlNode::Tree>();
    tree->preserve = m_state->preserve;
    tree->source = std::move(text);
    unsigned flags = pugi::parse_default | pugi::parse_declaration | pugi::parse_comments | pugi::parse_pi |
                     pugi::parse_doctype | pugi::parse_embed_pcdata;
    if (m_state->preserve)
        flags |= pugi::parse_ws_pcdata;
    const pugi::xml_parse_result result = tree->doc.load_buffer_inplace(
        tree->source.data(), tree->source.size(), XmlParseFlagsFor(tree->source, flags), pugi::encoding_utf8);
    if (!result)
    {
        m_state->error = std::string(result.description()) + " at offset " + std::to_string(result.offset);
        return false;
    }
    tree->embedded = true;
    tree->owner = m_state;
    m_state->tree = std::move(tree);
    m_state->error.clear();
    return true;
}

bool ReadXmlFileText(const std::string& path, std::string& text, std::string* error)
{
    return ReadFileText(path, text, error, kXmlMaxFileBytes);
}

bool XmlDocument::Load(const std::string& path)
{
    try
    {
        std::string text;
        if (!ReadXmlFileText(path, text, &m_state->error))
            return false;
        if (!Parse(std::move(text)))
        {
            m_state->error = path + ": " + m_state->error;
            return false;
        }
        return true;
    }
    catch (const std::bad_alloc&)
    {
        m_state->error = path + ": not enough memory to load the file";
        return false;
    }
}

bool XmlDocument::LoadXml(std::string_view text)
{
    try
    {
        return Parse(std::string(text));
    }
    catch (const std::bad_alloc&)
    {
        m_state->error = "not enough memory to load the text";
        return false;
    }
}

bool XmlDocument::Save(const std::string& path) const
{
    const std::string text = Xml();
    // Every name and text of the tree is in the text to be written, as it is or as the writer's character
    // reference, so a text the reader takes holds nothing that XML cannot hold, and no deeper nesting than
    // a file may have: one pass over it clears the tree. Only a text the reader refuses has the tree walked
    // node by node to name the problem; it is refused whether or not the walk names one.
    if (std::string violation = FindXmlViolation(text); !violation.empty())
    {
        const XmlNode::Tree& tree = *m_state->tree;
        for (pugi::xml_node top = tree.doc.first_child(); top; top = top.next_sibling())
        {
            if (top == tree.detached)
                continue;
            if (std::string problem = FindUnstorableText(top); !problem.empty())
            {
                m_state->error = path + ": not saved: " + problem;
                return false;
            }
        }
        // What the walk does not name is still not written: a file this layer would not read again.
        m_state->error = path + ": not saved: " + violation;
        return false;
    }
    return WriteFileAtomic(path, text, &m_state->error);
}

std::string XmlDocument::Xml() const { return Node().Xml(); }

XmlNode XmlDocument::Node() const { return Wrap(m_state->tree->doc); }

XmlNode XmlDocument::DocumentElement() const
{
    for (pugi::xml_node child = m_state->tree->doc.first_child(); child; child = child.next_sibling())
        if (child.type() == pugi::node_element && child != m_state->tree->detached)
            return Wrap(child);
    return {};
}

XmlNode XmlDocument::CreateDetached(pugi::xml_node_type type, std::string_view nameOrValue)
{
    XmlNode::Tree& tree = *m_state->tree;
    tree.Expand();
    if (!tree.detached)
        tree.detached = tree.doc.append_child(kDetachedName);
    pugi::xml_node node = tree.detached.append_child(type);
    const std::string text(nameOrValue);
    if (type == pugi::node_element || type == pugi::node_pi)
        node.set_name(text.c_str());
    else
        node.set_value(text.c_str());
    return Wrap(node);
}

XmlNode XmlDocument::CreateElement(std::string_view name)
{
    if (name.empty())
        Fail(E_INVALIDARG, "an element needs a name");
    return CreateDetached(pugi::node_element, name);
}

XmlNode XmlDocument::CreateTextNode(std::string_view text) { return CreateDetached(pugi::node_pcdata, text); }
XmlNode XmlDocument::CreateComment(std::string_view text) { return CreateDetached(pugi::node_comment, text); }
XmlNode XmlDocument::CreateCDataSection(std::string_view text) { return CreateDetached(pugi::node_cdata, text); }

XmlNode XmlDocument::CreateProcessingInstruction(std::string_view target, std::string_view data)
{
    if (target.empty())
        Fail(E_INVALIDARG, "a processing instruction needs a target");
    XmlNode node = CreateDetached(pugi::node_pi, target);
    node.m_node.set_value(std::string(data).c_str());
    return node;
}

// ---- XmlNodeView ---------------------------------------------------------------------------------------

namespace
{
// Whether reading the node record directly gives what the accessors give, for a tree with every kind of
// node pugixml makes: parsed with and without texts kept in their elements, with names and values both
// parsed in place and set through the library (which allocates them), and with nodes that have neither.
bool NodeRecordsAgree()
{
    using namespace XmlNodeRecord;
    pugi::xml_document document;
    const char probe[] = "<?xml version=\"1.0\"?><!DOCTYPE r><?pi data?><r a=\"1\">t<e>v</e><![CDATA[c]]>"
                         "<!--m--><?q d?><f/><g>u<h/>w</g></r>";
    for (const unsigned flags : {pugi::parse_full, pugi::parse_full | pugi::parse_embed_pcdata})
    {
        if (!document.load_string(probe, flags))
            return false;
        pugi::xml_node root = document.document_element();
        root.append_child(pugi::node_element).set_name("allocated-name");
        root.append_child(pugi::node_pcdata).set_value("allocated-value");
        root.append_child(pugi::node_element);
        std::vector<pugi::xml_node> pending{document};
        std::size_t seen = 0;
        while (!pending.empty())
        {
            const pugi::xml_node node = pending.back();
            pending.pop_back();
            ++seen;
            // The fields as read here, with the library's accessors reading the same node.
            const auto field = [&](Slot slot) { return Field<const void*>(node, slot); };
            const auto text = [&](Slot slot) {
                const char* const direct = Field<const char*>(node, slot);
                return direct != nullptr ? direct : "";
            };
            const auto link = [&](Slot slot) { return std::bit_cast<pugi::xml_node>(field(slot)); };
            const auto type = static_cast<pugi::xml_node_type>(Field<std::uintptr_t>(node, kHeader) & kTypeMask);
            if (type != node.type() || std::string_view(text(kName)) != node.name() ||
                std::string_view(text(kValue)) != node.value() ||
                (*node.name() != '\0' && text(kName) != node.name()) ||
                (*node.value() != '\0' && text(kValue) != node.value()) ||
                link(kFirstChild) != node.first_child() || link(kNextSibling) != node.next_sibling())
                return false;
            for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling())
                pending.push_back(child);
        }
        // The probe has at least 16 nodes either way; a walk that saw fewer went wrong.
        if (seen < 16)
            return false;
    }
    return true;
}
} // namespace

const bool XmlNodeRecord::kReadable = NodeRecordsAgree();

XmlNodeView XmlNode::View() const
{
    return m_node ? XmlNodeView(m_node, m_tree->preserve, m_node.parent().type() == pugi::node_document)
                  : XmlNodeView();
}

bool XmlNodeView::IsDetachedHolder(pugi::xml_node node)
{
    return XmlNodeRecord::Name(node) == std::string_view(kDetachedName);
}

XmlNodeView XmlNodeView::ChildElement(std::string_view name) const
{
    for (XmlNodeView child = FirstElement(); child; child = child.NextElement())
        if (child.HasName(name))
            return child;
    return {};
}

std::size_t XmlNodeView::ElementCount() const
{
    std::size_t count = 0;
    for (XmlNodeView child = FirstElement(); child; child = child.NextElement())
        ++count;
    return count;
}

std::string_view XmlNodeView::ChildText(pugi::xml_node first, std::string& scratch) const
{
    if (const pugi::xml_node_type type = XmlNodeRecord::Type(first);
        (type == pugi::node_pcdata || type == pugi::node_cdata) &&
        XmlNodeRecord::IsNull(XmlNodeRecord::NextSibling(first)) && *XmlNodeRecord::Value(m_node) == '\0')
        return ValueView(XmlNodeRecord::Value(first), m_preserve);
    scratch.clear();
    AppendText(m_node, scratch);
    return m_preserve ? std::string_view(scratch) : TrimView(scratch);
}
