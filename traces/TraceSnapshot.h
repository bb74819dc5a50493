#pragma once

#include "components/interfaces/Montage.h"

#include <cstdint>
#include <string>

// Every property of a montage Trace, copied out so that a Trace the rows do not show (a derived-channel
// definition, or one stored after it) can be written back unchanged.
struct STraceSnapshot
{
    std::string m_inputName;
    std::string m_referenceName;
    std::string m_label;
    std::string m_formula;
    double m_size = 0;
    double m_zoom = 0;
    double m_upper = 0;
    double m_lower = 0;
    double m_lowPass = 0;
    double m_highPass = 0;
    double m_gridSpacing = 0;
    std::int32_t m_colour = 0;
    std::int32_t m_gridDivisions = 0;
    std::int32_t m_notch = 0;
    std::int32_t m_sign = 0;
    std::int32_t m_polarity = 0;
    std::int32_t m_offset = 0;
    VARIANT_BOOL m_clip = 0;
    VARIANT_BOOL m_numeric = 0;
    VARIANT_BOOL m_autoScale = 0;
    VARIANT_BOOL m_isDerived = 0;
};

// A failed call raises ComError.
STraceSnapshot ReadTraceSnapshot(IQvTrace* trace);
void WriteTraceSnapshot(const STraceSnapshot& snapshot, IQvTrace* trace);
