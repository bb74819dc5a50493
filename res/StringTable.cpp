#include "res/StringTable.h"

#include "res/StringIds.h"

#include <algorithm>
#include <array>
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
    {IDS_GRID_OTHER_COLOUR, "Other..."},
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
