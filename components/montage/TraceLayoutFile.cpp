/*
 * Turns a trace layout into XML text and back. Two tables pair each element name with a getter and
 * a setter of the COM interface, and the generic WriteProperties and ReadProperties walk them,
 * choosing the text conversion by value type. Writing goes from the root through WritePane to each
 * trace and throws when an object fails; reading goes the same way through ReadPane, builds new
 * objects and reports a bad value as false with a message. At each of the three levels, elements
 * with names not known there are set aside on reading and copied back behind the known ones on
 * writing.
 */
#include "components/montage/TraceLayoutFile.h"

#include "components/montage/QvCollection.h"
#include "components/montage/QvTrace.h"
#include "components/montage/QvTracePane.h"
#include "platform/NumberText.h"
#include "platform/TextUtil.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <variant>

namespace
{
// Elements of each level that this version reads.
constexpr const char* kRootElements[] = {"LABELWIDTH", "PANES", "METERS"};
// Elements that are read by code of their own rather than through a property table. A name missing
// here would count as unknown, so the trace list would be kept as an extra and written a second
// time after the fresh one.
constexpr const char* kPaneElements[] = {"TRACES"};

// One row of a property table: the element name and the accessors behind it. PutArg differs from T
// for BSTR alone, whose setter takes a const reference while its getter fills a plain BSTR.
template <class I, class T, class PutArg = T> struct Property
{
    using Value = T;
    const char* element;
    HRESULT (I::*get)(T*);
    HRESULT (I::*put)(PutArg);
};

// Lets rows of different value types share one array. A further type needs an alternative here, a
// Prop overload, and its own ValueText and ParseValue.
template <class I>
using AnyProperty = std::variant<Property<I, double>, Property<I, std::int32_t>, Property<I, VARIANT_BOOL>,
                                 Property<I, BSTR, const BSTR&>>;

// The overloads let a table row name just the two accessors: their signatures select the
// alternative, and a getter and setter of different types fail to compile.
template <class I>
AnyProperty<I> Prop(const char* element, HRESULT (I::*get)(double*), HRESULT (I::*put)(double))
{
    return Property<I, double>{element, get, put};
}
template <class I>
AnyProperty<I> Prop(const char* element, HRESULT (I::*get)(std::int32_t*), HRESULT (I::*put)(std::int32_t))
{
    return Property<I, std::int32_t>{element, get, put};
}
template <class I>
AnyProperty<I> Prop(const char* element, HRESULT (I::*get)(VARIANT_BOOL*), HRESULT (I::*put)(VARIANT_BOOL))
{
    return Property<I, VARIANT_BOOL>{element, get, put};
}
template <class I>
AnyProperty<I> Prop(const char* element, HRESULT (I::*get)(BSTR*), HRESULT (I::*put)(const BSTR&))
{
    return Property<I, BSTR, const BSTR&>{element, get, put};
}

// The order of the rows is the order of the elements in the written file; reading looks each one
// up by name and does not depend on it. The names also serve IsProperty, so a row that is removed
// turns its element into an unknown one that is carried along unread.
const AnyProperty<IQvTracePane> kPaneProperties[] = {
    Prop("TIMEBASE", &IQvTracePane::GetTimebase, &IQvTracePane::SetTimebase),
    Prop("BACKGROUNDCOLOUR", &IQvTracePane::GetBackgroundColour, &IQvTracePane::SetBackgroundColour),
    Prop("GRIDCOLOUR", &IQvTracePane::GetGridColour, &IQvTracePane::SetGridColour),
    Prop("EPOCHCOLOUR", &IQvTracePane::GetEpochColour, &IQvTracePane::SetEpochColour),
    Prop("CURSORCOLOUR", &IQvTracePane::GetCursorColour, &IQvTracePane::SetCursorColour),
    Prop("GRIDMARKERS", &IQvTracePane::GetGridMarkers, &IQvTracePane::SetGridMarkers),
    Prop("EPOCHMARKERS", &IQvTracePane::GetEpochMarkers, &IQvTracePane::SetEpochMarkers),
    Prop("HEIGHT", &IQvTracePane::GetHeight, &IQvTracePane::SetHeight),
};

const AnyProperty<IQvTrace> kTraceProperties[] = {
    Prop("INPUT", &IQvTrace::GetInputName, &IQvTrace::SetInputName),
    Prop("REFERENCE", &IQvTrace::GetReferenceName, &IQvTrace::SetReferenceName),
    Prop("LABEL", &IQvTrace::GetLabel, &IQvTrace::SetLabel),
    Prop("SIZE", &IQvTrace::GetSize, &IQvTrace::SetSize),
    Prop("COLOUR", &IQvTrace::GetColour, &IQvTrace::SetColour),
    Prop("ZOOM", &IQvTrace::GetZoom, &IQvTrace::SetZoom),
    Prop("CLIP", &IQvTrace::GetClip, &IQvTrace::SetClip),
    Prop("GRIDDIVISIONS", &IQvTrace::GetGridDivisions, &IQvTrace::SetGridDivisions),
    Prop("GRIDSPACING", &IQvTrace::GetGridSpacing, &IQvTrace::SetGridSpacing),
    Prop("UPPER", &IQvTrace::GetUpper, &IQvTrace::SetUpper),
    Prop("LOWER", &IQvTrace::GetLower, &IQvTrace::SetLower),
    Prop("LOWPASS", &IQvTrace::GetLowPass, &IQvTrace::SetLowPass),
    Prop("HIGHPASS", &IQvTrace::GetHighPass, &IQvTrace::SetHighPass),
    Prop("NOTCH", &IQvTrace::GetNotch, &IQvTrace::SetNotch),
    Prop("NUMERIC", &IQvTrace::GetNumeric, &IQvTrace::SetNumeric),
    Prop("SIGN", &IQvTrace::GetSign, &IQvTrace::SetSign),
    Prop("POLARITY", &IQvTrace::GetPolarity, &IQvTrace::SetPolarity),
    Prop("AUTOSCALE", &IQvTrace::GetAutoScale, &IQvTrace::SetAutoScale),
    Prop("OFFSET", &IQvTrace::GetOffset, &IQvTrace::SetOffset),
    Prop("DERIVED", &IQvTrace::GetIsDerived, &IQvTrace::SetIsDerived),
    Prop("FORMULA", &IQvTrace::GetFormula, &IQvTrace::SetFormula),
};

std::string ValueText(double value)
{
    return FormatShortest(value);
}
std::string ValueText(std::int32_t value)
{
    return FormatInt(value);
}
std::string ValueText(VARIANT_BOOL value)
{
    // Any nonzero value counts as true, not just VARIANT_TRUE.
    return value ? "TRUE" : "FALSE";
}
std::string ValueText(const BSTR& value)
{
    return value;
}

bool ParseValue(const std::string& text, double* value)
{
    const std::string trimmed = Trim(text);
    std::size_t used = 0;
    *value = ParseLeadingDouble(trimmed, &used);
    // The number must fill the whole trimmed text: "1.5x" fails because a character is left over,
    // and an empty text because nothing was used. The last test refuses a number too large for a
    // double.
    return used > 0 && used == trimmed.size() && std::isfinite(*value);
}
bool ParseValue(const std::string& text, std::int32_t* value)
{
    const std::string trimmed = Trim(text);
    std::size_t used = 0;
    *value = ParseLeadingInt(trimmed, &used);
    // The integer reader saturates; the real reader tells an out-of-range number from a true limit.
    const double exact = ParseLeadingDouble(trimmed);
    // For "2147483648" the integer reader gives 2147483647 with all ten characters used, so the
    // length test alone would pass; the real value lies above the limit and is refused. A double
    // holds each 32-bit integer exactly, so both true limits still pass. "1.5" fails earlier, as
    // the integer ends at the point.
    return used > 0 && used == trimmed.size() && exact >= std::numeric_limits<std::int32_t>::min() &&
           exact <= std::numeric_limits<std::int32_t>::max();
}
bool ParseValue(const std::string& text, VARIANT_BOOL* value)
{
    const std::string trimmed = Trim(text);
    // Besides the words that ValueText writes, the numeric forms are taken; "-1" is VARIANT_TRUE
    // as a number.
    if (EqualsNoCase(trimmed, "TRUE") || trimmed == "1" || trimmed == "-1")
        *value = VARIANT_TRUE;
    else if (EqualsNoCase(trimmed, "FALSE") || trimmed == "0")
        *value = VARIANT_FALSE;
    else
        return false;
    return true;
}
// Cannot fail and does not trim: TextOf has already decided whether the outer blanks belong to the
// text.
bool ParseValue(const std::string& text, BSTR* value)
{
    *value = text;
    return true;
}

// A text element; blanks at either end of the text are kept by the preserve marker.
XmlNode AppendText(XmlDocument& document, XmlNode parent, const char* name, const std::string& text)
{
    XmlNode element = parent.AppendChild(document.CreateElement(name));
    // A label of " A" gets the marker, without which TextOf would read it back as "A". A text of
    // blanks alone gets it too; an empty one has nothing to lose.
    if (!text.empty() && Trim(text) != text)
        element.SetAttribute("xml:space", "preserve");
    element.SetText(text);
    return element;
}

// The element's text, trimmed unless the element keeps its white space.
std::string TextOf(const XmlNode& element)
{
    const std::string text = element.Text();
    return element.Attribute("xml:space") == "preserve" ? text : Trim(text);
}

template <class I, std::size_t N>
void WriteProperties(XmlDocument& document, XmlNode parent, I* object, const AnyProperty<I> (&properties)[N])
{
    for (const AnyProperty<I>& any : properties)
    {
        std::visit(
            [&](const auto& property)
            {
                // The visitor receives a const reference to the row, so the qualifiers have to go
                // before the row's Value type can be named.
                typename std::remove_cvref_t<decltype(property)>::Value value{};
                // The element name goes along as context, so the error tells which property the
                // object refused to give.
                ThrowIfFailed((object->*property.get)(&value), property.element);
                AppendText(document, parent, property.element, ValueText(value));
            },
            any);
    }
}

template <class I, std::size_t N>
bool ReadProperties(const XmlNode& parent, I* object, const AnyProperty<I> (&properties)[N],
                    std::string* error)
{
    for (const AnyProperty<I>& any : properties)
    {
        const bool ok = std::visit(
            [&](const auto& property)
            {
                // An absent element is no error: the setter is not called and the object keeps its
                // initial value.
                const XmlNode element = parent.ChildElement(property.element);
                if (!element)
                    return true;
                typename std::remove_cvref_t<decltype(property)>::Value value{};
                const std::string text = TextOf(element);
                // The setter runs only after the text has parsed. A text that does not parse and a
                // value the object refuses end in the same message. Rows before the bad one are
                // already set by then, so the caller has to drop the object, as ReadPane does.
                if (!ParseValue(text, &value) || FAILED((object->*property.put)(value)))
                {
                    *error =
                        std::string("the value \"") + text + "\" of " + property.element + " is not valid";
                    return false;
                }
                return true;
            },
            any);
        if (!ok)
            return false;
    }
    return true;
}

// Whether `name` is one of the names.
template <std::size_t M> bool IsOneOf(const std::string& name, const char* const (&names)[M])
{
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

// Compares by exact, case-sensitive name. With IsOneOf it tells UnknownElements which names have a
// reader.
template <class I, std::size_t N>
bool IsProperty(const std::string& name, const AnyProperty<I> (&properties)[N])
{
    return std::any_of(
        std::begin(properties), std::end(properties),
        [&](const AnyProperty<I>& any)
        { return std::visit([&](const auto& property) { return name == property.element; }, any); });
}

// The child elements of `parent` that `known` does not name, in document order.
template <class Known> std::vector<XmlNode> UnknownElements(const XmlNode& parent, Known known)
{
    std::vector<XmlNode> unknown;
    for (const XmlNode& child : parent.ChildElements())
        if (!known(child.Name()))
            unknown.push_back(child);
    return unknown;
}

// append_copy duplicates each element with its whole subtree into the target document and leaves
// the kept nodes in place, so a layout can be saved repeatedly.
void AppendCopies(XmlNode parent, const std::vector<XmlNode>& elements)
{
    for (const XmlNode& element : elements)
        parent.Raw().append_copy(element.Raw());
}

template <class T> const std::vector<XmlNode>& ExtrasOf(T* object)
{
    // Static because the function returns a reference, which must outlive the call even when the
    // object has no extras.
    static const std::vector<XmlNode> none;
    // Objects of another server carry none.
    const auto* extras = dynamic_cast<const CLayoutExtras*>(object);
    return extras ? extras->UnknownElements() : none;
}

// Fetches an item and asks it for interface I; throws when the collection or the item refuses.
// Indexes start at 1, as the loops over CountOf show.
template <class I> ComPtr<I> ItemAs(IQvCollection* collection, std::int32_t index)
{
    ComPtr<IUnknown> item;
    ThrowIfFailed(collection->Item(index, item.Put()), "Item");
    ComPtr<I> typed;
    ThrowIfFailed(item.As(&typed), "Item");
    return typed;
}

std::int32_t CountOf(IQvCollection* collection)
{
    std::int32_t count = 0;
    ThrowIfFailed(collection->Count(&count), "Count");
    return count;
}

void WritePane(XmlDocument& document, XmlNode panes, IQvTracePane* pane)
{
    XmlNode paneNode = panes.AppendChild(document.CreateElement("PANE"));
    WriteProperties(document, paneNode, pane, kPaneProperties);
    ComPtr<IQvCollection> traces;
    ThrowIfFailed(pane->GetTraces(traces.Put()), "GetTraces");
    // Another server's pane can report success and still hand back no collection; this makes that
    // an error before CountOf uses the pointer.
    if (!traces)
        throw ComError(E_POINTER, "GetTraces");
    XmlNode tracesNode = paneNode.AppendChild(document.CreateElement("TRACES"));
    const std::int32_t count = CountOf(traces.Get());
    for (std::int32_t i = 1; i <= count; ++i)
    {
        const ComPtr<IQvTrace> trace = ItemAs<IQvTrace>(traces.Get(), i);
        XmlNode traceNode = tracesNode.AppendChild(document.CreateElement("TRACE"));
        WriteProperties(document, traceNode, trace.Get(), kTraceProperties);
        AppendCopies(traceNode, ExtrasOf(trace.Get()));
    }
    // Comes last so that the extras stand after TRACES, behind everything this code writes itself.
    AppendCopies(paneNode, ExtrasOf(pane));
}

// Reads one PANE with its traces into new objects and adds the pane to `panes`. Returns false with
// `error` set when a value is bad, and throws when a COM call fails.
bool ReadPane(const XmlNode& paneNode, IQvCollection* panes, std::string* error)
{
    const ComPtr<CQvTracePane> pane = MakeComObject<CQvTracePane>();
    // The cast makes the object's type match the table's interface; otherwise the template would
    // deduce two different types for I.
    if (!ReadProperties(paneNode, static_cast<IQvTracePane*>(pane.Get()), kPaneProperties, error))
        return false;
    pane->SetUnknownElements(
        UnknownElements(paneNode, [](const std::string& name)
                        { return IsProperty(name, kPaneProperties) || IsOneOf(name, kPaneElements); }));
    ComPtr<IQvCollection> traces;
    ThrowIfFailed(pane->GetTraces(traces.Put()), "GetTraces");
    if (const XmlNode tracesNode = paneNode.ChildElement("TRACES"))
    {
        for (const XmlNode& traceNode : tracesNode.ChildElements())
        {
            if (traceNode.Name() != "TRACE")
                continue;
            const ComPtr<CQvTrace> trace = MakeComObject<CQvTrace>();
            if (!ReadProperties(traceNode, static_cast<IQvTrace*>(trace.Get()), kTraceProperties, error))
                return false;
            trace->SetUnknownElements(UnknownElements(traceNode, [](const std::string& name)
                                                      { return IsProperty(name, kTraceProperties); }));
            ThrowIfFailed(traces->Add(static_cast<IQvTrace*>(trace.Get())), "Add");
        }
    }
    // Added after the traces have been read, so a pane with a bad trace never reaches the
    // collection.
    ThrowIfFailed(panes->Add(static_cast<IQvTracePane*>(pane.Get())), "Add");
    return true;
}
} // namespace

std::string WriteTraceLayoutText(const STraceLayout& layout)
{
    XmlDocument document;
    document.AppendChild(document.CreateProcessingInstruction("xml", "version=\"1.0\" encoding=\"UTF-8\""));
    XmlNode root = document.AppendChild(document.CreateElement(kTraceLayoutRoot));
    root.SetAttribute("version", layout.version);
    root.AppendChild(document.CreateElement("LABELWIDTH")).SetText(FormatInt(layout.labelWidth));
    XmlNode panes = root.AppendChild(document.CreateElement("PANES"));
    // A layout without a pane collection still gets an empty PANES element.
    if (layout.panes)
    {
        const std::int32_t count = CountOf(layout.panes.Get());
        for (std::int32_t i = 1; i <= count; ++i)
            WritePane(document, panes, ItemAs<IQvTracePane>(layout.panes.Get(), i).Get());
    }
    XmlNode meters = root.AppendChild(document.CreateElement("METERS"));
    for (const std::string& meter : layout.meters)
        AppendText(document, meters, "METER", meter);
    AppendCopies(root, layout.unknownElements);
    return document.Xml();
}

bool ReadTraceLayout(const XmlDocument& document, STraceLayout* layout, std::string* error)
{
    const XmlNode root = document.DocumentElement();
    if (!root || root.Name() != kTraceLayoutRoot)
    {
        *error = "not a trace layout: the root element is " + (root ? "<" + root.Name() + ">" : "missing");
        return false;
    }
    // Everything is read into this local, and the caller's layout is assigned at the very end, so
    // a false return leaves it as it was.
    STraceLayout read;
    read.panes = MakeComObject<CQvCollection>(IQvTracePane::kIid);
    // Without a LABELWIDTH element the width stays at 100. An element that is present but empty is
    // an error, since ParseValue finds no digits.
    if (const XmlNode width = root.ChildElement("LABELWIDTH");
        width && !ParseValue(TextOf(width), &read.labelWidth))
    {
        *error = "the value \"" + TextOf(width) + "\" of LABELWIDTH is not valid";
        return false;
    }
    if (const XmlNode panes = root.ChildElement("PANES"))
    {
        for (const XmlNode& pane : panes.ChildElements())
        {
            if (pane.Name() == "PANE" && !ReadPane(pane, read.panes.Get(), error))
                return false;
        }
    }
    if (const XmlNode meters = root.ChildElement("METERS"))
    {
        for (const XmlNode& meter : meters.ChildElements())
        {
            if (meter.Name() == "METER")
                read.meters.push_back(TextOf(meter));
        }
    }
    // PANES and METERS are in the list although they have been read above: it names what the
    // writer creates anew, so that none of it is written twice.
    read.unknownElements =
        UnknownElements(root, [](const std::string& name) { return IsOneOf(name, kRootElements); });
    // Only a greater number is kept: "3" stays "3" at the next save, while "1" leaves the default.
    // The leading integers are compared, but the attribute's whole text is stored.
    if (ParseLeadingInt(root.Attribute("version")) > ParseLeadingInt(kTraceLayoutVersion))
        read.version = root.Attribute("version");
    *layout = std::move(read);
    return true;
}
