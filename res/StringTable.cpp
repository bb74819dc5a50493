/*
 * Looks up program texts by number in a table that is gathered, sorted and checked for duplicate
 * ids at compile time. LoadString and HasString both go through the binary search in Find, so they
 * agree on which ids exist.
 */
#include "res/StringTable.h"

#include "res/StringIds.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <string_view>

namespace
{
struct Entry
{
    unsigned id;
    std::string_view text;
};

// One file of rows per area; the table is sorted by id when the program is built, so look-ups bisect.
constexpr Entry kRows[] = {
#include "res/strings/AlertStrings.inc"
#include "res/strings/AnalysisStrings.inc"
#include "res/strings/DialogStrings.inc"
#include "res/strings/DocumentStrings.inc"
#include "res/strings/EditorStrings.inc"
#include "res/strings/GridStrings.inc"
#include "res/strings/LayoutStrings.inc"
#include "res/strings/OptionsStrings.inc"
#include "res/strings/RecordingDialogStrings.inc"
#include "res/strings/RecordingStrings.inc"
#include "res/strings/SavingStrings.inc"
#include "res/strings/SettingsBarStrings.inc"
#include "res/strings/ShellStrings.inc"
#include "res/strings/TraceStrings.inc"
#include "res/strings/TrendStrings.inc"
};

// Rows may be listed in any order, since they are sorted here; the size follows kRows, so a new
// row needs no count changed.
constexpr auto kStrings = [] {
    std::array<Entry, std::size(kRows)> rows{};
    std::copy(std::begin(kRows), std::end(kRows), rows.begin());
    std::sort(rows.begin(), rows.end(), [](const Entry& a, const Entry& b) { return a.id < b.id; });
    return rows;
}();
// Comparing neighbours is enough only because sorting has put equal ids side by side.
static_assert(std::adjacent_find(kStrings.begin(), kStrings.end(),
                                 [](const Entry& a, const Entry& b) { return a.id == b.id; }) == kStrings.end(),
              "two rows of the string table share an id");

const Entry* Find(unsigned id)
{
    const auto end = std::end(kStrings);
    // This finds the first id not below the key, so a missing id lands on a later row or the end.
    // With rows 48 and 140 alone, key 100 stops at 140 and the equality test gives null.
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

// Tells a missing id from a row with an empty text, which LoadString cannot.
bool HasString(unsigned id)
{
    return Find(id) != nullptr;
}

// Exposed for the table's own consistency test.
bool StringTableIsSorted()
{
    // is_sorted accepts equal neighbours, so uniqueness needs the second test.
    return std::is_sorted(std::begin(kStrings), std::end(kStrings),
                          [](const Entry& a, const Entry& b) { return a.id < b.id; }) &&
           std::adjacent_find(std::begin(kStrings), std::end(kStrings),
                              [](const Entry& a, const Entry& b)
                              { return a.id == b.id; }) == std::end(kStrings);
}
