/*
 * Supplies two tables that describe stored settings: the preference keys bound to members of
 * CPreferenceValues, and further entries given by section, name and default. The first is expanded
 * from one macro list; the second is assembled on the first call of MigratedEntries. Both are
 * handed out as spans over static storage, so callers neither copy nor free them.
 */
#include "shell/PreferenceValues.h"

#include "foundation/SettingsAccessors.h"

#include <array>
#include <deque>
#include <string>
#include <vector>

namespace
{

// The key's text is the member's own name, so renaming a member also renames its key. An integer
// key sets the first member pointer and leaves the second null; a real key does the reverse. The
// trailing comma lets the expansions follow one another as array elements.
#define TOLVANE_PREFERENCE_INT(key, store, defaultValue)                                                     \
    PreferenceKey{#key, PreferenceStore::store, defaultValue, {}, &CPreferenceValues::key, nullptr},
// The default of a real stays text, and the integer default is a plain 0.
#define TOLVANE_PREFERENCE_REAL(key, store, defaultText)                                                     \
    PreferenceKey{#key, PreferenceStore::store, 0, defaultText, nullptr, &CPreferenceValues::key},
const PreferenceKey kPreferenceKeys[] = {TOLVANE_PREFERENCES(TOLVANE_PREFERENCE_INT, TOLVANE_PREFERENCE_REAL)};
#undef TOLVANE_PREFERENCE_INT
#undef TOLVANE_PREFERENCE_REAL

// The views are passed on without a copy of the characters, so names must come from literals or
// other lasting storage.
MigratedEntry Int(std::string_view section, std::string_view entry, int value, bool product = false)
{
    return {product, section, entry, false, value, {}};
}

// The fourth field tells the kinds apart: true here, with the number left at 0, and false in Int.
MigratedEntry Text(std::string_view section, std::string_view entry, std::string_view value, bool product = false)
{
    return {product, section, entry, true, 0, value};
}

std::vector<MigratedEntry> MakeMigratedEntries()
{
    // The timebase entry names must outlive the table.
    static std::deque<std::string> timebaseNames;
    std::vector<MigratedEntry> entries = {
        Int("Settings", "NotchValue", 50),
        Int("Settings", "AutoScalePercentage", 100),
        Text("Settings", "StudyManager", ""),
    };
    for (const int seconds : kDisplayTimebases)
    {
        for (const char* kind : {"MINOR", "MAJOR"})
        {
            // For 30 seconds this would give "TIMEBASE_MINOR_30" and "TIMEBASE_MAJOR_30".
            // Appending to a deque leaves its earlier strings where they are, so views already in
            // the table stay valid; a growing vector could move them.
            timebaseNames.push_back("TIMEBASE_" + std::string(kind) + "_" + std::to_string(seconds));
            entries.push_back(Int("TIMEBASE_OPTIONS", timebaseNames.back(), -1));
        }
    }
    // Numbers passed through Text keep their exact spelling, such as "3.0". Entries ending in true
    // set the product flag, which is needed because the section "Settings" occurs both with and
    // without it.
    const std::initializer_list<MigratedEntry> rest = {
        Text("CHANNELS", "ArousalRespLimit", "3.0"),
        Text("CHANNELS", "ArousalPLMLimit", "3.0"),
        Text("EtCO2 Peak Detection", "Lag Time", "0"),
        Text("EtCO2 Peak Detection", "Threshold", "0.5"),
        Text("PLM", "LIMB_MIN_DURATION", "0.5"),
        Text("PLM", "LIMB_MAX_DURATION", "5"),
        Text("PLM", "PLM_MIN_DURATION", "5"),
        Text("PLM", "PLM_MAX_DURATION", "90"),
        Text("PLM", "APPLY_AMPLITUDE", "0"),
        Text("PLM", "APPLY_CONTEXT", "1"),
        Text("PLM", "LIMB_MIN_AMPLITUDE", "1000"),
        Text("PLM", "APPLY_MIN_AMPLITUDE_INCREASE", "1"),
        Text("PLM", "MIN_AMPLITUDE_INCREASE", "8"),
        Text("PTT", "Threshold", "50"),
        Text("PTT", "Label", "PTT"),
        Text("PTT", "MINIMUM_THRESHOLD", "15"),
        Text("PTT", "MINIMUM_DURATION", "5"),
        Text("PTT", "MAXIMUM_DURATION", "60"),
        Text("HEART_RATE", "Label", "DHR"),
        Text("PH", "RATEOFCHANGE", "1.25"),
        Text("PH", "MINIMUM_THRESHOLD", "4"),
        Text("PH", "MINIMUM_DURATION", "5"),
        Text("PH", "MAXIMUM_DURATION", "7200"),
        Text("PH", "USE_DISTAL", "1"),
        Text("NEW_RESPIRATORY", "AP_HYP_DURATION", "10"),
        Text("NEW_RESPIRATORY", "AP_AMPLITUDE", "20"),
        Text("NEW_RESPIRATORY", "AP_DURATION_REL", "50"),
        Text("NEW_RESPIRATORY", "HYP_AMPLITUDE", "50"),
        Text("NEW_RESPIRATORY", "HYP_DURATION_REL", "50"),
        Text("NEW_RESPIRATORY", "EFFORT_AMPLITUDE", "15"),
        Text("NEW_RESPIRATORY", "EFFORT_OBSTRUCT_DURATION", "66"),
        Text("NEW_RESPIRATORY", "EFFORT_MIXED_DURATION", "33"),
        Text("NEW_RESPIRATORY", "MIN_DESAT", "2"),
        Text("NEW_RESPIRATORY", "USE_DESAT", "1"),
        Text("NEW_RESPIRATORY", "DESAT_APNEA", "3"),
        Text("NEW_RESPIRATORY", "DESAT_HYPOPNEA", "3"),
        Text("NEW_RESPIRATORY", "DESAT_ARTIFACT", "50"),
        Text("NEW_RESPIRATORY", "SPO2_LEVEL_ARTIFACT", "25"),
        Text("NEW_RESPIRATORY", "SPO2_SLOPE_ARTIFACT", "5"),
        Text("NEW_RESPIRATORY", "RESP_RATE_LABEL", ""),
        Text("SNORE", "SNORE_THRESHOLD", "4.0"),
        Text("SNORE", "SNORE_TIMEOUT", "0.8"),
        Text("SNORE", "SNORE_MIN_DURATION", "0.4"),
        Text("SNORE", "NC_THRESHOLD", "40"),
        Text("SNORE", "NC_TIMEOUT", "1"),
        Text("Sleep", "IncludeArousals", "1"),
        Text("Sleep", "DeleteArousalInAwake", "1"),
        Int("Settings", "UseCompatiblePolygraphs", 0, true),
        Int("Settings", "DiskLowThreshold", 800, true),
        Int("Settings", "DiskFullThreshold", 300, true),
        Text("Settings", "ConfigurationPath", "", true),
        Text("Settings", "AlertSounds", "", true),
        Int("Settings", "RadioDisableOnClose", 0, true),
        Int("Settings", "LostPktNotify", 0, true),
    };
    entries.insert(entries.end(), rest.begin(), rest.end());
    return entries;
}

} // namespace

std::span<const PreferenceKey> PreferenceKeys()
{
    return kPreferenceKeys;
}

std::span<const MigratedEntry> MigratedEntries()
{
    // Built once and then kept. A second run of the builder would append every timebase name again
    // to its static deque.
    static const std::vector<MigratedEntry> entries = MakeMigratedEntries();
    return entries;
}
