#pragma once

#include "components/interfaces/Montage.h"
#include "platform/XmlDom.h"

#include <string>
#include <vector>

// The trace-layout file: UTF-8 XML under the root QVMONTAGE, every value in element text. Reals are
// written shortest and read back exactly, switches as "TRUE"/"FALSE", 32-bit values as decimal integers.
// Texts are trimmed when read, so a hand-indented file means what it shows; a text whose blanks at either
// end belong to it is written with xml:space="preserve" and read as it stands. An element that is absent
// keeps the value of a new object. Elements this version does not know (a newer version's settings) are
// kept by the object they were read into (montage, pane or trace) and written back after the known ones,
// and a file of a newer version is written back with that version.

inline constexpr char kTraceLayoutRoot[] = "QVMONTAGE";
inline constexpr char kTraceLayoutVersion[] = "1";

// Child elements of a montage, pane or trace element that the reader did not know.
class CLayoutExtras
{
public:
    const std::vector<XmlNode>& UnknownElements() const { return m_unknownElements; }
    void SetUnknownElements(std::vector<XmlNode> elements) { m_unknownElements = std::move(elements); }

protected:
    ~CLayoutExtras() = default;

private:
    std::vector<XmlNode> m_unknownElements;
};

struct STraceLayout
{
    std::int32_t labelWidth = 100;
    ComPtr<IQvCollection> panes;
    std::vector<std::string> meters;
    std::string version = kTraceLayoutVersion; // the file's, when newer than this program's
    std::vector<XmlNode> unknownElements;      // of the root
};

// The layout's text, read through the objects' interfaces. Raises ComError when an object refuses a read.
std::string WriteTraceLayoutText(const STraceLayout& layout);

// A layout in new objects; false with the reason when the root is not a trace layout or a value does not
// read as its kind.
bool ReadTraceLayout(const XmlDocument& document, STraceLayout* layout, std::string* error);
