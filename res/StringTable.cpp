#include "res/StringTable.h"

#include "res/StringIds.h"

#include <algorithm>
#include <string_view>

namespace
{
struct Entry
{
    unsigned id;
    std::string_view text;
};

// Kept sorted by id; a test checks the order so look-ups can bisect. Subsystems add their texts here as
// {IDS_..., "text"} rows.
constexpr Entry kStrings[] = {
    {IDS_EXIT, "Exit"},
    {IDS_MSGBOX_OK, "&Ok"},
    {IDS_MSGBOX_CANCEL, "&Cancel"},
    {IDS_MSGBOX_ABORT, "&Abort"},
    {IDS_MSGBOX_RETRY, "&Retry"},
    {IDS_MSGBOX_IGNORE, "&Ignore"},
    {IDS_MSGBOX_IGNOREALL, "Ignore &all"},
    {IDS_MSGBOX_YES, "&Yes"},
    {IDS_MSGBOX_YESTOALL, "Yes to &all"},
    {IDS_MSGBOX_NO, "&No"},
    {IDS_MSGBOX_NOTOALL, "No to a&ll"},
    {IDS_MSGBOX_CONTINUE, "&Continue"},
    {IDS_MSGBOX_SKIP, "&Skip"},
    {IDS_MSGBOX_SKIPALL, "Skip &all"},
    {IDS_MSGBOX_HELP, "&Help"},
    {IDS_MSGBOX_DONT_DISPLAY_AGAIN, "Don't display this &message again."},
    {IDS_MSGBOX_DONT_ASK_AGAIN, "Don't ask this &question again."},
    {IDS_HELP_TOPIC_ID, "Help topic id = %d"},
};

const Entry* Find(unsigned id)
{
    const auto end = std::end(kStrings);
    const auto it = std::lower_bound(std::begin(kStrings), end, id,
                                     [](const Entry& e, unsigned key) { return e.id < key; });
    return it != end && it->id == id ? &*it : nullptr;
}
} // namespace

std::string LoadString(unsigned id)
{
    const Entry* entry = Find(id);
    return entry ? std::string(entry->text) : std::string();
}

bool HasString(unsigned id)
{
    return Find(id) != nullptr;
}

// Exposed for the table's own consistency test.
bool StringTableIsSorted()
{
    return std::is_sorted(std::begin(kStrings), std::end(kStrings),
                          [](const Entry& a, const Entry& b) { return a.id < b.id; }) &&
           std::adjacent_find(std::begin(kStrings), std::end(kStrings),
                              [](const Entry& a, const Entry& b)
                              { return a.id == b.id; }) == std::end(kStrings);
}
