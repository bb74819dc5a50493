/*
 * Declares one pane: its display values and the collection of its traces, reached through
 * IQvTracePane. The CLayoutExtras base holds the child elements of a PANE that the reader did not
 * know, for the writer to put back.
 */
#pragma once

#include "components/interfaces/Montage.h"
#include "components/montage/TraceLayoutFile.h"
#include "platform/com/ComObject.h"

// One pane of a trace layout with its own trace collection. A new pane carries the pane editor's
// defaults: 30 s, its four colours, no markers, height weight 1.
class CQvTracePane final : public ComObject<IQvTracePane>, public CLayoutExtras
{
public:
    CQvTracePane();

    HRESULT GetTimebase(std::int32_t* seconds) override;
    HRESULT SetTimebase(std::int32_t seconds) override;
    HRESULT GetBackgroundColour(std::int32_t* colour) override;
    HRESULT SetBackgroundColour(std::int32_t colour) override;
    HRESULT GetGridMarkers(VARIANT_BOOL* shown) override;
    HRESULT SetGridMarkers(VARIANT_BOOL shown) override;
    HRESULT GetEpochMarkers(VARIANT_BOOL* shown) override;
    HRESULT SetEpochMarkers(VARIANT_BOOL shown) override;
    // Has no matching setter: callers change the collection in place through the returned pointer.
    HRESULT GetTraces(IQvCollection** traces) override;
    HRESULT GetGridColour(std::int32_t* colour) override;
    HRESULT SetGridColour(std::int32_t colour) override;
    HRESULT GetEpochColour(std::int32_t* colour) override;
    HRESULT SetEpochColour(std::int32_t colour) override;
    HRESULT GetCursorColour(std::int32_t* colour) override;
    HRESULT SetCursorColour(std::int32_t colour) override;
    HRESULT GetHeight(double* weight) override;
    HRESULT SetHeight(double weight) override;

private:
    ComPtr<IQvCollection> m_traces;
    // A PANE element without TIMEBASE keeps this 30, and the same goes for the other initialisers
    // and their elements.
    std::int32_t m_timebase = 30;
    // A colour is one integer, saved in decimal: 0xDDF7F7 goes to the file as 14546935.
    std::int32_t m_backgroundColour = 0xDDF7F7;
    std::int32_t m_gridColour = 0x96DCAA;
    std::int32_t m_epochColour = 0x96C882;
    std::int32_t m_cursorColour = 0x000080;
    VARIANT_BOOL m_gridMarkers = VARIANT_FALSE;
    VARIANT_BOOL m_epochMarkers = VARIANT_FALSE;
    double m_height = 1.0;
};
