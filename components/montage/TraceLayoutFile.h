#pragma once

#include "components/interfaces/Montage.h"
#include "platform/XmlDom.h"

#include <string>
#include <vector>

// The trace-layout file: UTF-8 XML under the root QVMONTAGE, every value in element text. Reals are
// written shortest and read back exactly, switches as "TRUE"/"FALSE", 32-bit values as decimal integers.
// An element that is absent keeps the value of a new object; elements that are not known are skipped.

inline constexpr char kTraceLayoutRoot[] = "QVMONTAGE";

struct STraceLayout
{
    std::int32_t labelWidth = 100;
    ComPtr<IQvCollection> panes;
    std::vector<std::string> meters;
};

// The layout's text, read through the objects' interfaces. Raises ComError when an object refuses a read.
std::string WriteTraceLayoutText(const STraceLayout& layout);

// A layout in new objects; false with the reason when the root is not a trace layout or a value does not
// read as its kind.
bool ReadTraceLayout(const XmlDocument& document, STraceLayout* layout, std::string* error);
