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
    {IDS_AP_INPUT_ASSIGNMENTS, "Input Assignments"},
    {IDS_AP_SLEEP, "Sleep"},
    {IDS_AP_RESPIRATORY, "Respiratory"},
    {IDS_AP_AROUSAL, "Arousal"},
    {IDS_AP_OTHER, "Other"},
    {IDS_AP_AUTOMATIC_ANALYSIS, "Automatic Analysis"},
    {IDS_AP_LIMB, "Limb"},
    {IDS_AP_ONLINE, "Online"},
    {IDS_AP_EEG, "EEG"},
    {IDS_AP_INPUT, "Input"},
    {IDS_AP_REFERENCE, "Reference"},
    {IDS_AP_HIGH_PASS_HZ, "High Pass (Hz)"},
    {IDS_AP_LOW_PASS_HZ, "Low Pass (Hz)"},
    {IDS_AP_NOTCH, "Notch"},
    {IDS_AP_EEG_FOR_SPINDLE_DETECTION, "EEG for Spindle detection"},
    {IDS_AP_EEG_FOR_ALPHA_DETECTION, "EEG for Alpha detection"},
    {IDS_AP_EEG_FOR_SLOW_WAVE_AND_K_COMPLEX_DETECTION, "EEG for Slow wave and K-complex detection"},
    {IDS_AP_EMG, "EMG"},
    {IDS_AP_EOG_LEFT, "EOG (Left)"},
    {IDS_AP_EOG_RIGHT, "EOG (Right)"},
    {IDS_AP_LIGHT, "Light"},
    {IDS_AP_AIRFLOW, "Airflow"},
    {IDS_AP_HYPOPNEA_DETECTION, "Hypopnea Detection"},
    {IDS_AP_APNEA_DETECTION, "Apnea detection"},
    {IDS_AP_EFFORT_1, "Effort 1"},
    {IDS_AP_EFFORT_2, "Effort 2"},
    {IDS_AP_SOUND, "SOUND"},
    {IDS_AP_SPO2, "SpO2"},
    {IDS_AP_LAG_TIME_S, "Lag Time (s)"},
    {IDS_AP_CPAP, "CPAP"},
    {IDS_AP_POSITION, "Position"},
    {IDS_AP_TCCO2, "TcCO2"},
    {IDS_AP_ETCO2, "EtCO2"},
    {IDS_AP_USER_DEFINED_1, "User Defined 1"},
    {IDS_AP_LABEL, "Label"},
    {IDS_AP_USER_DEFINED_2, "User Defined 2"},
    {IDS_AP_USER_DEFINED_3, "User Defined 3"},
    {IDS_AP_USER_DEFINED_4, "User Defined 4"},
    {IDS_AP_USER_DEFINED_5, "User Defined 5"},
    {IDS_AP_AROUSAL_1, "Arousal 1"},
    {IDS_AP_TYPE, "Type"},
    {IDS_AP_AROUSAL_2, "Arousal 2"},
    {IDS_AP_AROUSAL_3, "Arousal 3"},
    {IDS_AP_AROUSAL_4, "Arousal 4"},
    {IDS_AP_AROUSAL_5, "Arousal 5"},
    {IDS_AP_PLETH, "Pleth"},
    {IDS_AP_HEART_RATE, "Heart Rate"},
    {IDS_AP_ECG, "ECG"},
    {IDS_AP_LEG_LEFT, "Leg (Left)"},
    {IDS_AP_LEG_RIGHT, "Leg (Right)"},
    {IDS_AP_PH_DISTAL, "pH (Distal)"},
    {IDS_AP_PH_PROXIMAL, "pH (Proximal)"},
    {IDS_AP_BLOOD_PRESSURE, "Blood Pressure"},
    {IDS_AP_BODY_TEMPERATURE, "Body Temperature"},
    {IDS_AP_APNEA_HYPOPNEA_DETECTION, "Apnea/Hypopnea Detection"},
    {IDS_AP_MINIMUM_APNEA_HYPOPNEA_DURATION_S, "Minimum Apnea/Hypopnea duration (s)"},
    {IDS_AP_MAX_APNEA_RELATIVE_AMPLITUDE, "Max Apnea relative amplitude (%)"},
    {IDS_AP_MIN_APNEA_RELATIVE_DURATION_BELOW_THRESHOLD, "Min Apnea relative duration below threshold"},
    {IDS_AP_MAX_HYP_RELATIVE_AMPLITUDE, "Max Hyp relative amplitude (%)"},
    {IDS_AP_MIN_HYP_RELATIVE_DURATION_BELOW_THRESHOLD, "Min Hyp relative duration below threshold (%)"},
    {IDS_AP_APNEA_CLASSIFICATION, "Apnea Classification"},
    {IDS_AP_MINIMUM_RELATIVE_AMPLITUDE, "Minimum relative amplitude (%)"},
    {IDS_AP_MIN_RELATIVE_DURATION_OB_APNEA, "Min relative duration - Ob Apnea"},
    {IDS_AP_MIN_RELATIVE_DURATION_MIXED_APNEA, "Min relative duration - Mixed Apnea"},
    {IDS_AP_DESATURATION, "Desaturation"},
    {IDS_AP_MIN_SPO2_REDUCTION, "Min SpO2 reduction (%)"},
    {IDS_AP_APPLY_DESAT_CRITERIA_DURING_EVENT_DETECTION, "Apply desat criteria during event detection"},
    {IDS_AP_MIN_DESAT_APNEA, "Min desat - Apnea (%)"},
    {IDS_AP_MIN_DESAT_HYPOPNEA, "Min desat - Hypopnea (%)"},
    {IDS_AP_DESATURATION_ARTIFACT, "Desaturation Artifact"},
    {IDS_AP_MINIMUM_DESATURATION, "Minimum desaturation (%)"},
    {IDS_AP_MAX_SPO2_LEVEL, "Max SpO2 level (%)"},
    {IDS_AP_MIN_SPO2_REDUCTION_SLOPE_S, "Min SpO2 reduction slope (%/s)"},
    {IDS_AP_RESPIRATORY_RATE, "Respiratory Rate"},
    {IDS_AP_THRESHOLD, "Threshold"},
    {IDS_AP_MINIMUM_TIME_BETWEEN_SNORES_S, "Minimum time between snores (s)"},
    {IDS_AP_MINIMUM_DURATION_S, "Minimum Duration (s)"},
    {IDS_AP_EFFORT_INPUT_SUM, "Effort Input Sum"},
    {IDS_AP_LIMB_MOVEMENT, "Limb Movement"},
    {IDS_AP_MAXIMUM_DURATION_S, "Maximum Duration (s)"},
    {IDS_AP_APPLY_MINIMUM_AMPLITUDE_THRESHOLD, "Apply minimum amplitude threshold"},
    {IDS_AP_MIN_AMPLITUDE_THRESHOLD_UV, "Min amplitude threshold (uV)"},
    {IDS_AP_APPLY_MINIMUM_AMPLITUDE_INCREASE_THRESHOLD, "Apply minimum amplitude increase threshold"},
    {IDS_AP_MIN_AMPLITUDE_INCREASE_THRESHOLD_UV, "Min amplitude increase threshold (uV)"},
    {IDS_AP_PLM, "PLM"},
    {IDS_AP_APPLY_CRITERIA_OF_LIMB_MOVEMENT_SIMILARITY, "Apply criteria of limb movement similarity"},
    {IDS_AP_EVENT_LINKING, "Event Linking"},
    {IDS_AP_RESPIRATORY_EVENT_ASSOCIATION_TIME_S, "Respiratory event association time (s)"},
    {IDS_AP_LIMB_MOVEMENT_ASSOCIATION_TIME_S, "Limb movement association time (s)"},
    {IDS_AP_PTT, "PTT"},
    {IDS_AP_PLETH_THRESHOLD_S, "Pleth threshold (s)"},
    {IDS_AP_PTT_LABEL, "PTT label"},
    {IDS_AP_MINIMUM_THRESHOLD, "Minimum Threshold"},
    {IDS_AP_RESPIRATORY_ANALYSIS, "Respiratory Analysis"},
    {IDS_AP_PH_EVENT_DETECTION, "pH Event Detection"},
    {IDS_AP_STAGING_AROUSALS, "Staging / Arousals"},
    {IDS_AP_SUMMARY, "Summary"},
    {IDS_AP_USER_DEFINED, "User Defined"},
    {IDS_AP_LIMB_MOVEMENTS, "Limb Movements"},
    {IDS_AP_SPONTANEOUS, "Spontaneous"},
    {IDS_AP_OFF, "Off"},
    {IDS_AP_NO, "No"},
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
