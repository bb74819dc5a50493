#pragma once

// Update hints of CDocument::UpdateAllViews, as CNyxarView::OnUpdate reads them: only the low 16 bits
// count (ViewHintCode). The object argument carries an int (an index, a channel number or a flag), never
// an object. 7 and 12 are unused; 0 is the framework's first update.

#include <cstdint>

enum : int
{
    HINT_NEW_FRAME = 1,         // not sent here; feed the current data frame
    HINT_DEVICE_CONNECTED = 2,
    HINT_MONTAGE_CHANGED = 3,   // rebuild panes and traces from the montage
    HINT_CONFIG_RELOADED = 4,
    HINT_ASYNC_DATA = 5,        // not sent here; argument: channel number
    HINT_CLEAR_PANES = 6,       // not sent here
    HINT_TRACE_CHANGED = 8,
    HINT_TRACE_INSERTED = 9,
    HINT_TRACE_DELETED = 10,
    HINT_PANE_CHANGED = 11,
    HINT_DISCRETE_DATA = 13,    // not sent here; argument: channel number
    HINT_STUDY_STATUS = 14,
    HINT_PANE_ADDED = 15,       // argument: the new pane's index
    HINT_PANE_REMOVED = 16,     // argument: the pane's index
    HINT_STATUS_TEXT = 17,
    HINT_AUTOSCALE = 18,        // not sent here
    HINT_TIMEBASES_SAVED = 19,
    HINT_TRACE_MOVED = 20,
    HINT_VIEW_FLAG = 21,        // argument: 1 locks drawing of the trace display, 0 unlocks it
    HINT_MONTAGE_CLEARED = 22,
    HINT_LAST = HINT_MONTAGE_CLEARED,
};

// The hint the view acts on: the low 16 bits of what UpdateAllViews was given.
constexpr int ViewHintCode(std::intptr_t hint)
{
    return static_cast<int>(hint & 0xFFFF);
}
