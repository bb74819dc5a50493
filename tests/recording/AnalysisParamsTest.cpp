/*
 * Checks the set of analysis parameters: the table that describes them, their defaults, the XML
 * they are written to and read from, and the getters built on them. A parameter is addressed by
 * its numeric id through FindEntry. Write saves a set into a new document and SectionLines
 * flattens the section to one line per group, which FreshLines supplies for a set at its built-in
 * defaults. A new set takes defaults from the settings store, so tests that depend on them hold a
 * TempHome before they build one.
 */
#include "recording/AnalysisParams.h"

#include "foundation/AppRegistry.h"
#include "foundation/SettingsAccessors.h"
#include "recording/ChannelList.h"
#include "res/StringIds.h"
#include "res/StringTable.h"
#include "tests/recording/BarFiller.h"
#include "tests/testmain/LocaleGuard.h"
#include "tests/testmain/TempHome.h"
#include "tests/testmain/ThreadedSuites.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

namespace
{
// One line per group of a written section: "GROUP: PARAM=text PARAM=text".
std::vector<std::string> SectionLines(const XmlNode& section)
{
    std::vector<std::string> lines;
    for (const XmlNode& group : section.ChildElements())
    {
        std::string line = group.Name() + ":";
        for (const XmlNode& param : group.ChildElements())
        {
            // A parameter holds text only; nested elements would otherwise vanish unnoticed from
            // the flattened line.
            EXPECT_TRUE(param.ChildElements().empty()) << param.Name();
            // An empty parameter keeps its name and the equals sign, as in "SPO2_CHANNEL=", so a
            // missing element and an empty one look different.
            line += " " + param.Name() + "=" + param.Text();
        }
        lines.push_back(line);
    }
    return lines;
}

// Keeps the document together with its section, since tests both walk the section and load the
// whole document's text again.
struct Written
{
    XmlDocument document;
    XmlNode section;
};

Written Write(const CAnalysisParams& params, int scoringMode)
{
    Written written;
    XmlNode root = written.document.AppendChild(written.document.CreateElement("TOLVANE"));
    // SaveToXml fills a section its caller has made. LoadFromXml looks for the section under these
    // names, so a set saved under another root would not be read back.
    written.section = root.AppendChild(written.document.CreateElement("ANALYSIS_PARAMS"));
    EXPECT_EQ(params.SaveToXml(written.document, written.section, scoringMode), S_OK);
    return written;
}

// A fresh set as written, group by group; the number says which scoring mode writes the group
// (0 both, 1 RANDK only, 2 AASM only).
const std::pair<int, const char*> kFreshSection[] = {
    {1, "EEG: EEG_CHANNEL1= EEG_CHANNEL2= EEG_HP=0.00 EEG_LP=0.00 EEG_NOTCH=1"},
    {2, "EEG_SPINDLE: EEG_CHANNEL1= EEG_CHANNEL2= EEG_HP=0.00 EEG_LP=0.00 EEG_NOTCH=1"},
    {2, "EEG_ALPHA: OCCIPITALEEG_CHANNEL1= OCCIPITALEEG_CHANNEL2= OCCIPITALEEG_HP=0.00 OCCIPITALEEG_LP=0.00 "
        "OCCIPITALEEG_NOTCH=1"},
    {2, "EEG_SLOW: FRONTALEEG_CHANNEL1= FRONTALEEG_CHANNEL2= FRONTALEEG_HP=0.00 FRONTALEEG_LP=0.00 "
        "FRONTALEEG_NOTCH=1"},
    {0, "EMG: EMG_CHANNEL1= EMG_CHANNEL2= EMG_HP=0.00 EMG_LP=0.00 EMG_NOTCH=1"},
    {0, "EOG_LEFT: LEFT_EOG_CHANNEL1= LEFT_EOG_CHANNEL2= LEFT_EOG_HP=0.00 LEFT_EOG_LP=0.00 LEFT_EOG_NOTCH=1"},
    {0, "EOG_RIGHT: RIGHT_EOG_CHANNEL1= RIGHT_EOG_CHANNEL2= RIGHT_EOG_HP=0.00 RIGHT_EOG_LP=0.00 "
        "RIGHT_EOG_NOTCH=1"},
    {0, "LIGHT: LIGHT_CHANNEL="},
    {1, "AIRFLOW: AIRFLOW_CHANNEL= AIRFLOW_HP=0.00 AIRFLOW_LP=0.00 AIRFLOW_NOTCH=1"},
    {2, "HYPOP_DETECT: AIRFLOW_CHANNEL= AIRFLOW_HP=0.00 AIRFLOW_LP=0.00 AIRFLOW_NOTCH=1"},
    {2, "APNEA_DETECT: THERMISTOR_CHANNEL= THERMISTOR_HP=0.00 THERMISTOR_LP=0.00 THERMISTOR_NOTCH=1"},
    {0, "EFFORT1: EFFORT1_CHANNEL= EFFORT1_HP=0.00 EFFORT1_LP=0.00 EFFORT1_NOTCH=1"},
    {0, "EFFORT2: EFFORT2_CHANNEL= EFFORT2_HP=0.00 EFFORT2_LP=0.00 EFFORT2_NOTCH=1"},
    {0, "SOUND: SOUND_CHANNEL= SOUND_HP=0.00 SOUND_LP=0.00 SOUND_NOTCH=1"},
    {0, "SPO2: SPO2_CHANNEL= SPO2LAGTIME=30"},
    {0, "CPAP: CPAP_CHANNEL="},
    {0, "POSITION: BODY_POSITION_CHANNEL="},
    {0, "TCCO2: TCCO2_CHANNEL="},
    {0, "ETCO2: ETCO2_CHANNEL="},
    {0, "USER_DEFINED_1: USER_RESP1_LABEL="},
    {0, "USER_DEFINED_2: USER_RESP2_LABEL="},
    {0, "USER_DEFINED_3: USER_RESP3_LABEL="},
    {0, "USER_DEFINED_4: USER_RESP4_LABEL="},
    {0, "USER_DEFINED_5: USER_RESP5_LABEL="},
    {0, "AROUSAL_1: AROUSAL1_TYPE=-1 AROUSAL1_CHANNEL= AROUSAL1_LABEL="},
    {0, "AROUSAL_2: AROUSAL2_TYPE=-1 AROUSAL2_CHANNEL= AROUSAL2_LABEL="},
    {0, "AROUSAL_3: AROUSAL3_TYPE=-1 AROUSAL3_CHANNEL= AROUSAL3_LABEL="},
    {0, "AROUSAL_4: AROUSAL4_TYPE=-1 AROUSAL4_CHANNEL= AROUSAL4_LABEL="},
    {0, "AROUSAL_5: AROUSAL5_TYPE=-1 AROUSAL5_CHANNEL= AROUSAL5_LABEL="},
    {0, "PLETH: PLETH_CHANNEL="},
    {0, "HR_ASSIGN: HR_CHANNEL="},
    {0, "ECG: ECG_CHANNEL1= ECG_CHANNEL2= ECG_HP=0.00 ECG_LP=0.00 ECG_NOTCH=1"},
    {0, "LEG_LEFT: LEFT_LIMB_CHANNEL1= LEFT_LIMB_CHANNEL2= LEFT_LIMB_HP=0.00 LEFT_LIMB_LP=0.00 "
        "LEFT_LIMB_NOTCH=1"},
    {0, "LEG_RIGHT: RIGHT_LIMB_CHANNEL1= RIGHT_LIMB_CHANNEL2= RIGHT_LIMB_HP=0.00 RIGHT_LIMB_LP=0.00 "
        "RIGHT_LIMB_NOTCH=1"},
    {0, "PH_DISTAL: DISTAL_PH_CHANNEL="},
    {0, "PH_PROXIMAL: PROXIMAL_PH_CHANNEL="},
    {0, "BLOOD_PRESSURE: BP_CHANNEL="},
    {0, "BODY_TEMPERATURE: BODY_TEMPERATURE_CHANNEL="},
    {0, "PRIMARY_INPUT: AP_HYP_DURATION=10 AP_AMPLITUDE=20 AP_DURATION_REL=50 HYP_AMPLITUDE=50 "
        "HYP_DURATION_REL=50"},
    {0, "EFFORT_INPUT: EFFORT_AMPLITUDE=15 EFFORT_OBSTRUCT_DURATION=66 EFFORT_MIXED_DURATION=33"},
    {0, "DESATURATION: MIN_DESAT=2 USE_DESAT=1 DESAT_APNEA=3 DESAT_HYPOPNEA=3"},
    {0, "DESATURATION_ARTIFACT: DESAT_ARTIFACT=50 SPO2_LEVEL_ARTIFACT=25 SPO2_SLOPE_ARTIFACT=5"},
    {0, "RESPIRATORY_RATE: RESP_RATE_LABEL="},
    {0, "SNORE: SNORE_THRESHOLD=4.00 SNORE_TIMEOUT=0.80 SNORE_MIN_DURATION=0.40"},
    {0, "SUM_CHANNEL: SUM_CHANNEL_LABEL="},
    {1, "LIMB_MOVEMENT: LIMB_MIN_DURATION=0.50 LIMB_MAX_DURATION=11.00 APPLY_AMPLITUDE=0 "
        "LIMB_MIN_AMPLITUDE=1000.00"},
    {2, "LIMB_MOVEMENT: LIMB_MIN_DURATION=0.50 LIMB_MAX_DURATION=11.00 APPLY_MIN_AMPLITUDE_INCREASE=0 "
        "MIN_AMPLITUDE_INCREASE=8.00"},
    {0, "PLM: PLM_MIN_DURATION=6.00 PLM_MAX_DURATION=50.00 APPLY_CONTEXT=1"},
    {0, "AROUSAL_EEG: AUTOMATIC_AROUSAL_EEG_CHANNEL1= AUTOMATIC_AROUSAL_EEG_CHANNEL2= "
        "AUTOMATIC_AROUSAL_EEG_HP=0.00 AUTOMATIC_AROUSAL_EEG_LP=0.00 AUTOMATIC_AROUSAL_EEG_NOTCH=1"},
    {0, "AROUSAL_EMG: AUTOMATIC_AROUSAL_EMG_CHANNEL1= AUTOMATIC_AROUSAL_EMG_CHANNEL2= "
        "AUTOMATIC_AROUSAL_EMG_HP=0.00 AUTOMATIC_AROUSAL_EMG_LP=0.00 AUTOMATIC_AROUSAL_EMG_NOTCH=1"},
    {0, "AROUSAL_EVENT_LINKING: AROUSALRESPLIMIT=3.00 AROUSALPLMLIMIT=3.00"},
    {0, "PTT: THRESHOLD=50.00 LABEL="},
    {0, "ETCO2_PARAMS: LAG_TIME=0.00 MINIMUM_THRESHOLD=0.50"},
    {0, "HEART_RATE: LABEL=Derived HR"},
    {0, "ONLINE: RESPIRATORY=0 PTT_ANALYSIS=0 PH_DETECTION=0 LIMB_MOVEMENT=0 SLEEP_STAGING=0 SUMMARY=0"},
};

// The group number is not the scoring mode: groups marked 2 are written in mode 0, those marked 1
// in mode 1. LIMB_MOVEMENT stands in the table twice, once for each, so exactly one of its lines
// is picked per mode.
std::vector<std::string> FreshLines(int scoringMode)
{
    std::vector<std::string> lines;
    for (const auto& [variant, line] : kFreshSection)
        if (variant == 0 || (variant == 1 && scoringMode == 1) || (variant == 2 && scoringMode == 0))
            lines.emplace_back(line);
    return lines;
}

// Ids run from 0 to 218 without 169, 170 and 172 to 179, which leaves 209, and the seven from 1000
// to 1006 make 216. Id 171 is in use although its neighbours are not. A parameter added to or
// removed from the table has to be matched here.
std::set<int> ExpectedIds()
{
    std::set<int> ids;
    for (int id = 0; id <= 218; ++id)
        if (id != 169 && id != 170 && (id < 172 || id > 179))
            ids.insert(id);
    for (int id = 1000; id <= 1006; ++id)
        ids.insert(id);
    return ids;
}

void WriteStoreEntry(const char* section, const char* entry, const char* text)
{
    CAppRegistry(true, kSettingsCompany, kEditorProductFolder).WriteString(section, entry, text);
}
} // namespace

TOLVANE_THREADED_SUITE(AnalysisParams);

TEST(AnalysisParams, TableHoldsEveryParameterOnceUnderItsGroup)
{
    const auto table = AnalysisParamTable();
    std::set<int> ids;
    std::set<int> leafKeys;
    for (const SAnalysisTreeItem& item : AnalysisTree())
    {
        EXPECT_TRUE(HasString(item.m_caption)) << item.m_key;
        // Groups hang under keys that have a parent, and under 10, which stands at the top level
        // and still takes groups itself.
        if (item.m_parentKey != -1 || item.m_key == 10)
            leafKeys.insert(item.m_key);
    }
    EXPECT_EQ(leafKeys, (std::set<int>{1, 2, 3, 4, 6, 7, 8, 9, 10}));

    ASSERT_EQ(table[0].m_type, kParamGroup) << "every parameter follows its heading";
    int headings = 0;
    int lastKey = 0;
    for (const SAnalysisParamDesc& row : table)
    {
        // insert reports false for an id already in the set. A duplicate would leave FindEntry
        // with two rows for one id.
        EXPECT_TRUE(ids.insert(row.m_id).second) << "duplicate id " << row.m_id;
        EXPECT_TRUE(HasString(row.m_caption)) << row.m_id;
        EXPECT_NE(std::string(row.m_name), "") << row.m_id;
        if (row.m_type == kParamGroup)
        {
            ++headings;
            EXPECT_TRUE(leafKeys.count(row.m_groupKey)) << row.m_name;
            // Equal keys may follow each other, since several groups share a tree item, but a key
            // must never drop below the one before it.
            EXPECT_GE(row.m_groupKey, lastKey) << "groups stand in tree order: " << row.m_name;
            lastKey = row.m_groupKey;
            EXPECT_TRUE(row.m_variant >= kVariantBoth && row.m_variant <= kVariantAasm) << row.m_name;
            EXPECT_EQ(row.m_default, nullptr) << row.m_name;
        }
        else
        {
            // A parameter row names no group, variant or section: it belongs to the nearest
            // heading above it. Moving a row past a heading therefore moves the parameter to
            // another group.
            EXPECT_EQ(row.m_groupKey, -1) << row.m_name;
            EXPECT_TRUE(row.m_type >= kParamInput && row.m_type <= kParamArousalType) << row.m_name;
            EXPECT_EQ(row.m_variant, 0) << row.m_name;
            EXPECT_EQ(row.m_section, nullptr) << row.m_name;
        }
    }
    EXPECT_EQ(headings, 55);
    EXPECT_EQ(ids, ExpectedIds());

    const std::pair<int, const char*> groupSections[] = {{165, "SNORE"}, {154, "CHANNELS"},   {157, "PTT"},
                                                         {160, "ETCO2"}, {163, "HEART_RATE"}, {1000, ""}};
    int sections = 0;
    for (const SAnalysisParamDesc& row : table)
        if (row.m_section)
            ++sections;
    // With the total fixed at six, the list above is complete: a seventh group with a section
    // would fail here.
    EXPECT_EQ(sections, 6);
    CAnalysisParams params;
    for (const auto& [id, section] : groupSections)
    {
        ASSERT_NE(params.FindEntry(id)->m_pDesc->m_section, nullptr) << id;
        EXPECT_STREQ(params.FindEntry(id)->m_pDesc->m_section, section);
    }

    // Sections are looked up by tree key here, not by parameter id: of the keys tried, 6 and 7
    // have one, while 1 and 11 give null.
    EXPECT_STREQ(CAnalysisParams::FindSectionName(6), "NEW_RESPIRATORY");
    EXPECT_STREQ(CAnalysisParams::FindSectionName(7), "PLM");
    EXPECT_EQ(CAnalysisParams::FindSectionName(1), nullptr);
    EXPECT_EQ(CAnalysisParams::FindSectionName(11), nullptr);
    // An id in a gap of the numbering gives null, so a caller with an uncertain id has to test the
    // result.
    EXPECT_EQ(params.FindEntry(169), nullptr);
    // Table names hold spaces, which XML element names cannot, so they become underscores.
    EXPECT_EQ(CAnalysisParams::MakeElementName("LEFT EOG CHANNEL1"), "LEFT_EOG_CHANNEL1");
}

TEST(AnalysisParams, FreshSetWritesItsDefaultsForEachScoringModeInAnyLocale)
{
    TempHome home;
    for (std::span<const char* const> locale :
         {std::span<const char* const>(kCLocale), std::span<const char* const>(kCommaLocales)})
    {
        LocaleGuard guard(locale);
        // A missing comma locale fails this test rather than skipping it.
        ASSERT_TRUE(guard.Active());
        // Built while the locale is active, so that taking the defaults is tested under a decimal
        // comma too, not only the writing.
        const CAnalysisParams params;
        for (int mode : {0, 1})
            EXPECT_EQ(SectionLines(Write(params, mode).section), FreshLines(mode))
                << "scoring mode " << mode << " in " << guard.Name();
    }

    const Written written = Write(CAnalysisParams(), 0);
    // The raw text shows what SectionLines cannot: an unset channel is written as an empty
    // element, not left out.
    EXPECT_EQ(written.section.ChildElement("EEG_SPINDLE").Xml(),
              "<EEG_SPINDLE><EEG_CHANNEL1/><EEG_CHANNEL2/><EEG_HP>0.00</EEG_HP><EEG_LP>0.00</EEG_LP>"
              "<EEG_NOTCH>1</EEG_NOTCH></EEG_SPINDLE>");
}

TEST(AnalysisParams, ReadsBackWhatItWrote)
{
    TempHome home;
    // Values go into groups of both scoring modes. Ids 1 and 181 share the element name
    // EEG_CHANNEL1 in different groups, so a mix-up between the groups would show.
    CAnalysisParams written;
    written.FindEntry(1)->SetText("12");        // EEG CHANNEL1 (RANDK group)
    written.FindEntry(181)->SetText("3");       // EEG CHANNEL1 (AASM group)
    written.FindEntry(5)->SetText("0");         // EEG NOTCH
    written.FindEntry(3)->SetText("0.3");       // EEG HP
    written.FindEntry(134)->SetText("0.8");     // LIMB_MIN_DURATION (RANDK group)
    written.FindEntry(212)->SetText("20");      // MIN_AMPLITUDE_INCREASE (AASM group)
    written.FindEntry(65)->SetText("2");        // AROUSAL1 TYPE
    // The angle brackets have to survive being escaped on writing and restored on reading.
    written.FindEntry(159)->SetText("PTT <1>"); // PTT LABEL
    written.FindEntry(1005)->SetText("1");      // SLEEP_STAGING

    for (int mode : {0, 1})
    {
        const Written first = Write(written, mode);
        CAnalysisParams read;
        read.LoadFromXml(first.document.Xml(), false);
        // Compares the text written from the loaded set with the first text. Groups of the other
        // scoring mode are in neither, so their lost values do not matter here.
        EXPECT_EQ(SectionLines(Write(read, mode).section), SectionLines(first.section)) << "mode " << mode;
        EXPECT_EQ(read.FindEntry(65)->m_nValue, 2);
        EXPECT_EQ(read.FindEntry(159)->m_strValue, "PTT <1>");
        EXPECT_EQ(read.IsSleepStagingEnabled(), 1);
    }

    // A RANDK section gives both limb-movement groups the durations of the written group; the AASM-only
    // parameters keep their defaults.
    CAnalysisParams read;
    read.LoadFromXml(Write(written, 1).document.Xml(), false);
    EXPECT_EQ(read.FindEntry(1)->m_nValue, 12);
    // The RANDK section holds no EEG_SPINDLE group, so the channel 3 set above is not carried over
    // and the entry is at its unset value.
    EXPECT_EQ(read.FindEntry(181)->m_nValue, -1);
    EXPECT_EQ(read.FindEntry(5)->m_nValue, 0);
    EXPECT_FLOAT_EQ(read.FindEntry(3)->m_fValue, 0.3f);
    EXPECT_FLOAT_EQ(read.FindEntry(134)->m_fValue, 0.8f);
    // Both limb groups are written as LIMB_MOVEMENT with a LIMB_MIN_DURATION, so the single 0.80
    // in the file reaches 134 and 209 alike.
    EXPECT_FLOAT_EQ(read.FindEntry(209)->m_fValue, 0.8f);
    // MIN_AMPLITUDE_INCREASE is not part of a RANDK section, so the default of 8 comes back
    // instead of the 20 set above.
    EXPECT_FLOAT_EQ(read.FindEntry(212)->m_fValue, 8.0f);
    EXPECT_EQ(read.FindEntry(211)->m_nValue, 0);

    // A reload starts from the defaults: nothing of the previous configuration stays.
    read.LoadFromXml(
        "<TOLVANE><ANALYSIS_PARAMS><EEG><EEG_CHANNEL2>4</EEG_CHANNEL2></EEG></ANALYSIS_PARAMS></TOLVANE>",
        false);
    // Channel 1 was 12 after the load before. The new text does not mention it, so it has to go
    // back to unset rather than stay.
    EXPECT_EQ(read.FindEntry(1)->m_nValue, -1);
    EXPECT_EQ(read.FindEntry(2)->m_nValue, 4);
    EXPECT_FLOAT_EQ(read.FindEntry(134)->m_fValue, 0.5f);
    EXPECT_EQ(read.IsSleepStagingEnabled(), 0);

    // With true as second argument the first is the path of a file; with false it is the XML text
    // itself.
    const std::string path = home.WriteFile("config.xml", Write(written, 0).document.Xml());
    read.LoadFromXml(path, true);
    EXPECT_EQ(read.FindEntry(181)->m_nValue, 3);
}

TEST(AnalysisParams, ReadsTextsByTypeAndKeepsValuesOfTextsThatAreNoNumbers)
{
    TempHome home;
    // The comma locale is the harder case: configuration texts use a decimal point whatever the
    // locale, so a reader that followed the locale would fail on "0.80".
    LocaleGuard guard(kCommaLocales);
    ASSERT_TRUE(guard.Active());

    struct Case
    {
        int id;
        const char* text;
        int integer; // expected integer, or the real times 100 for reals
    };
    // Empty and unreadable texts differ: for the integer 113 an empty text clears the value to -1,
    // while "x" leaves the default of 10. For the real 166 an empty text gives 0 and "abc" leaves
    // 4.0.
    const Case cases[] = {
        {166, "0.80", 80},                   // real
        {166, "0,80", 400},                  // a decimal comma is no number: the default 4.0 stays
        {166, "", 0},                        // empty real reads as 0
        {166, "abc", 400},  {113, "25", 25}, // integer
        {113, "", -1},      {113, "x", 10},  {1, " 7 ", 7}, // channel
        {124, "5", 1},                                      // yes/no: anything but 0 is 1
        {124, "0", 0},      {124, "", 1},    {5, "-1", 1},  // notch
        {65, "3", 3},                                       // arousal type
        {65, "", -1},
    };
    for (const Case& c : cases)
    {
        CAnalysisParams params;
        SAnalysisParamValue& entry = *params.FindEntry(c.id);
        entry.SetText(c.text);
        // Adding 0.5 before the cast rounds to the nearest whole number, so a product of 79.99
        // would still count as 80. This works because no real expected here is negative.
        const int value = entry.m_pDesc->m_type == kParamReal ? static_cast<int>(entry.m_fValue * 100 + 0.5f)
                                                              : entry.m_nValue;
        EXPECT_EQ(value, c.integer) << "id " << c.id << " text «" << c.text << "»";
    }

    // An entry tied to no table row has no type to read the text by, so it ignores the text and
    // keeps -1.
    SAnalysisParamValue unbound;
    unbound.SetText("12");
    EXPECT_EQ(unbound.m_nValue, -1);
    EXPECT_EQ(unbound.GetText(), "");
}

TEST(AnalysisParams, DefaultsOfTheRespiratoryAndLimbAnalysesComeFromTheSettingsStore)
{
    TempHome home;
    WriteStoreEntry("NEW_RESPIRATORY", "AP_HYP_DURATION", "25");
    WriteStoreEntry("NEW_RESPIRATORY", "SNORE_TIMEOUT", "1.5");
    // The lag time is put under two likely sections, and neither may change its default of 30.
    WriteStoreEntry("NEW_RESPIRATORY", "SPO2LAGTIME", "99");
    WriteStoreEntry("SPO2", "SPO2LAGTIME", "99");
    WriteStoreEntry("PLM", "LIMB_MIN_DURATION", "0.75");
    WriteStoreEntry("HEART_RATE", "LABEL", "Other");

    CAnalysisParams params;
    EXPECT_EQ(params.FindEntry(113)->m_nValue, 25);
    // The snore group names the section SNORE in the table, yet its default is taken from
    // NEW_RESPIRATORY, the section of tree key 6. The heading's own section does not steer where
    // defaults come from.
    EXPECT_FLOAT_EQ(params.FindEntry(167)->m_fValue, 1.5f);
    EXPECT_EQ(params.FindEntry(171)->m_nValue, 30) << "SPO2LAGTIME has no settings section";
    EXPECT_FLOAT_EQ(params.FindEntry(134)->m_fValue, 0.75f);
    // The AASM limb group has a parameter of the same name, so the one store entry sets both.
    EXPECT_FLOAT_EQ(params.FindEntry(209)->m_fValue, 0.75f);
    // HEART_RATE is the section named by the group's heading, but the label written there is not
    // taken as a default.
    EXPECT_EQ(params.FindEntry(164)->m_strValue, "Derived HR");
    // Nothing was stored for this parameter, so the built-in value stays although its neighbour
    // 113 was overridden.
    EXPECT_EQ(params.FindEntry(114)->m_nValue, 20);
}

// The defaults are kept between sets only while the settings file holds the same bytes.
TEST(AnalysisParams, ANewSetTakesTheDefaultsTheSettingsFileHoldsNow)
{
    TempHome home;
    // Read while the temporary store has no entry, to compare with at the end.
    const int builtIn = CAnalysisParams().FindEntry(113)->m_nValue;
    WriteStoreEntry("NEW_RESPIRATORY", "AP_HYP_DURATION", "25");
    EXPECT_EQ(CAnalysisParams().FindEntry(113)->m_nValue, 25);
    // The second set is made with the file unchanged, so defaults kept from the first must give
    // the same answer.
    EXPECT_EQ(CAnalysisParams().FindEntry(113)->m_nValue, 25);

    WriteStoreEntry("NEW_RESPIRATORY", "AP_HYP_DURATION", "26");
    EXPECT_EQ(CAnalysisParams().FindEntry(113)->m_nValue, 26);

    // Rewritten in place by another program, to the same size.
    const std::string path = CAppRegistry(true, kSettingsCompany, kEditorProductFolder).Path();
    // Both texts are four characters long, so the file's size does not change; a check by size
    // alone would go on answering 26.
    ASSERT_TRUE(ReplaceInFile(path, ">26<", ">27<"));
    EXPECT_EQ(CAnalysisParams().FindEntry(113)->m_nValue, 27);

    std::filesystem::remove(path);
    // A deleted file must not leave its last values behind: the answer goes back to the built-in
    // one, not to 27.
    EXPECT_EQ(CAnalysisParams().FindEntry(113)->m_nValue, builtIn);
}

TEST(AnalysisParams, TakesPropertyGridValuesByType)
{
    TempHome home;
    CChannelList channels;
    // The first argument is the number a channel entry stores, so "C3" is expected to give 7 and
    // "C4" 8.
    channels.AddChannel(7, "C3", 256, 0, 0.5f, 0, 0, "V", "", 0, 0);
    channels.AddChannel(8, "C4", 256, 0, 0.5f, 0, 0, "V", "", 0, 0);

    struct Case
    {
        int id;
        Variant value;
        int integer;
        float real;
        const char* text;
    };
    // Each type takes only its own kind of value. A channel name is matched by case: "C4" gives 8,
    // "c4" gives -1 but keeps its text. A real takes a float, not a double, and an integer refuses
    // the text "12" and stays at 10. A notch or a module switch turns 0 only for the exact Off
    // string, a yes/no only for No; other text there gives 1, so "off" switches 1001 on. An
    // arousal type that is not recognised stays at -1 with its text kept.
    const Case cases[] = {
        {1, Variant("C4"), 8, 0, "C4"},
        {1, Variant("c4"), -1, 0, "c4"},
        {1, Variant(5), -1, 0, ""},
        {2, Variant("C3"), 7, 0, "C3"},
        {3, Variant(0.25f), -1, 0.25f, ""},
        {3, Variant(0.25), -1, 0, ""},
        {113, Variant(12), 12, 0, ""},
        {113, Variant("12"), 10, 0, ""},
        {5, Variant(LoadString(IDS_AP_OFF)), 0, 0, ""},
        {5, Variant("On"), 1, 0, ""},
        {1001, Variant(LoadString(IDS_AP_OFF)), 0, 0, ""},
        {1001, Variant("off"), 1, 0, ""},
        {124, Variant(LoadString(IDS_AP_NO)), 0, 0, ""},
        {124, Variant(LoadString(IDS_AP_OFF)), 1, 0, ""},
        {65, Variant(LoadString(IDS_AP_USER_DEFINED)), -1, 0, "User Defined"},
        {65, Variant(LoadString(IDS_AP_SPONTANEOUS)), 2, 0, "Spontaneous"},
        {65, Variant(LoadString(IDS_AP_PLM)), 3, 0, "PLM"},
        {65, Variant("spontaneous"), -1, 0, "spontaneous"},
        {57, Variant("Nasal"), -1, 0, "Nasal"},
        {0, Variant("C3"), -1, 0, ""},
    };
    for (const Case& c : cases)
    {
        CAnalysisParams params;
        SAnalysisParamValue& entry = *params.FindEntry(c.id);
        entry.SetFromVariant(c.value, &channels);
        // All three stored values are checked for each case, so a value that lands in the wrong
        // one shows up.
        EXPECT_EQ(entry.m_nValue, c.integer) << "id " << c.id << " " << ::testing::PrintToString(c.value);
        EXPECT_FLOAT_EQ(entry.m_fValue, c.real) << "id " << c.id;
        EXPECT_EQ(entry.m_strValue, c.text) << "id " << c.id;
    }
}

TEST(AnalysisParams, AnswersChannelGettersAndModuleSwitches)
{
    TempHome home;
    CAnalysisParams params;
    EXPECT_EQ(params.GetAirflowChannel(), -1);
    EXPECT_EQ(params.GetAirflowNotch(), 0);
    // An untouched notch answers -1 here, although a fresh section writes EFFORT1_NOTCH=1; the
    // airflow getter above answers 0 in the same state. Callers cannot treat the getters' unset
    // values alike.
    EXPECT_EQ(params.GetEffort1Notch(), -1);
    EXPECT_EQ(params.GetLightChannel(), -1);

    // The AASM airflow group stands in when the RANDK one is unset.
    params.FindEntry(199)->SetText("6");  // HYPOP_DETECT AIRFLOW CHANNEL
    params.FindEntry(201)->SetText("30"); // HYPOP_DETECT AIRFLOW LP
    params.FindEntry(202)->SetText("0");  // HYPOP_DETECT AIRFLOW NOTCH
    EXPECT_EQ(params.GetAirflowChannel(), 6);
    EXPECT_FLOAT_EQ(params.GetAirflowLowPass(), 30.0f);
    EXPECT_EQ(params.GetAirflowNotch(), 0);
    // Both airflow groups are set from here on, and the RANDK one wins: channel 5 over 6 and low
    // pass 15 over 30.
    params.FindEntry(27)->SetText("5");
    params.FindEntry(29)->SetText("15");
    EXPECT_EQ(params.GetAirflowChannel(), 5);
    EXPECT_FLOAT_EQ(params.GetAirflowLowPass(), 15.0f);
    EXPECT_FLOAT_EQ(params.GetAirflowHighPass(), 0.0f);

    // Each entry gets a different number, so a getter that reads its neighbour's entry is caught.
    params.FindEntry(25)->SetText("11");
    params.FindEntry(51)->SetText("12");
    params.FindEntry(32)->SetText("13");
    params.FindEntry(34)->SetText("0.7");
    params.FindEntry(40)->SetText("1");
    params.FindEntry(42)->SetText("14");
    EXPECT_EQ(params.GetLightChannel(), 11);
    EXPECT_EQ(params.GetBodyPositionChannel(), 12);
    EXPECT_EQ(params.GetEffort1Channel(), 13);
    EXPECT_FLOAT_EQ(params.GetEffort1LowPass(), 0.7f);
    EXPECT_EQ(params.GetEffort2Notch(), 1);
    EXPECT_EQ(params.GetSoundChannel(), 14);

    EXPECT_EQ(params.IsSummaryEnabled(), 0);
    // No channel list is needed for a switch; only channel entries look names up in it.
    params.FindEntry(1005)->SetFromVariant(Variant("On"), nullptr); // SLEEP_STAGING
    EXPECT_EQ(params.IsSleepStagingEnabled(), 1);
    // The summary's own switch was never set; the answer follows from sleep staging being on.
    EXPECT_EQ(params.IsSummaryEnabled(), 1) << "staging needs the summary";
    EXPECT_EQ(params.IsRespiratoryEnabled(), 0);
    params.FindEntry(1005)->SetFromVariant(Variant(LoadString(IDS_AP_OFF)), nullptr);
    // A module other than staging is switched on, to show that it does not bring the summary with
    // it.
    params.FindEntry(1003)->SetText("1"); // PH_DETECTION
    EXPECT_EQ(params.IsSummaryEnabled(), 0) << "a later change of the switches is seen";
    EXPECT_EQ(params.IsPhDetectionEnabled(), 1);
    // Each switch answers for its own module alone.
    EXPECT_EQ(params.IsPttAnalysisEnabled(), 0);
    EXPECT_EQ(params.IsLimbMovementEnabled(), 0);
    params.FindEntry(1002)->SetText("1"); // PTT_ANALYSIS
    EXPECT_EQ(params.IsPttAnalysisEnabled(), 1);
    EXPECT_EQ(params.IsLimbMovementEnabled(), 0);
    params.FindEntry(1002)->SetText("0");
    params.FindEntry(1004)->SetText("1"); // LIMB_MOVEMENT
    EXPECT_EQ(params.IsLimbMovementEnabled(), 1);
    EXPECT_EQ(params.IsPttAnalysisEnabled(), 0);
    EXPECT_EQ(params.IsPhDetectionEnabled(), 1);

    // Starting values of 0 differ from all three defaults, so the checks fail if the call leaves
    // one of them unfilled.
    float threshold = 0, timeout = 0, duration = 0;
    params.GetSnoreSettings(threshold, timeout, duration);
    EXPECT_FLOAT_EQ(threshold, 4.0f);
    EXPECT_FLOAT_EQ(timeout, 0.8f);
    EXPECT_FLOAT_EQ(duration, 0.4f);
    params.FindEntry(166)->SetText("9");
    params.FindEntry(167)->SetText("-1");
    params.FindEntry(168)->SetText("0.01");
    // Out-of-range settings are limited on the way out: a threshold of 9 becomes 6, a timeout of
    // -1 becomes 0, and a duration of 0.01 becomes 0.05.
    params.GetSnoreSettings(threshold, timeout, duration);
    EXPECT_FLOAT_EQ(threshold, 6.0f);
    EXPECT_FLOAT_EQ(timeout, 0.0f);
    EXPECT_FLOAT_EQ(duration, 0.05f);
}

TEST(AnalysisParams, KeepsDefaultsWhenTheSectionCannotBeRead)
{
    TempHome home;
    // Empty text, broken XML, a document without the section, and the right section under the
    // wrong root. The last is well formed and holds a lag time of 5, which must not be picked up.
    const char* texts[] = {
        "", "<TOLVANE><ANALYSIS", "<TOLVANE><DEVICE/></TOLVANE>",
        "<OTHER><ANALYSIS_PARAMS><SPO2><SPO2LAGTIME>5</SPO2LAGTIME></SPO2></ANALYSIS_PARAMS></OTHER>"};
    for (const char* text : texts)
    {
        CAnalysisParams params;
        // A value other than the default is set first, so the test also shows that a failed load
        // resets the set instead of leaving it as it was.
        params.FindEntry(171)->SetText("7");
        params.LoadFromXml(text, false);
        EXPECT_EQ(SectionLines(Write(params, 0).section), FreshLines(0)) << text;
    }
    CAnalysisParams params;
    // A file that does not exist ends the same way as unreadable text: defaults, and no exception.
    params.LoadFromXml(home.Path() + "missing.xml", true);
    EXPECT_EQ(params.FindEntry(171)->m_nValue, 30);
}

TEST(AnalysisParams, EditsAndWritesAgainstTheChannelListTheBarsBuilt)
{
    TempHome home;
    // Mode 7 is neither of the two known ones; the checks at the end of the loop expect it to be
    // written like mode 0.
    for (int mode : {0, 1, 7})
    {
        FakeBars bars = SampleBars();
        bars.scoringMode = mode;
        CChannelList channels;
        // Fill also hands the scoring mode over to the list, from which the save below takes it.
        bars.Fill(channels);

        CAnalysisParams params;
        params.FindEntry(47)->SetFromVariant(Variant("SpO2"), &channels);
        params.FindEntry(49)->SetFromVariant(Variant("CPAP"), &channels);
        params.FindEntry(1)->SetFromVariant(Variant("C3"), &channels);
        params.FindEntry(85)->SetFromVariant(Variant("AHI (Total)"), &channels);
        EXPECT_EQ(params.FindEntry(47)->m_nValue, 2);
        EXPECT_EQ(params.FindEntry(49)->m_nValue, 7) << "user inputs are channels too";
        EXPECT_EQ(params.FindEntry(1)->m_nValue, 0) << "the physical input, not the derived channel";
        // The entry stays unset because the name belongs to a value worked out per epoch, which
        // has no channel number to store.
        EXPECT_EQ(params.FindEntry(85)->m_nValue, -1) << "epoch values are no channels";

        const Written written = Write(params, channels.m_scoringMode);
        EXPECT_EQ(written.section.SelectSingleNode("SPO2/SPO2_CHANNEL").Text(), "2");
        // Only mode 1 writes the EEG group; the other modes write EEG_SPINDLE in its place, never
        // both.
        const bool randk = mode == 1;
        EXPECT_EQ(!written.section.ChildElement("EEG").IsNull(), randk) << mode;
        EXPECT_EQ(!written.section.ChildElement("EEG_SPINDLE").IsNull(), !randk) << mode;
    }

    CAnalysisParams params;
    XmlDocument document;
    // An empty node cannot take children. The error arrives as an exception and not as a failed
    // return code, so a caller that only tests for S_OK would miss it.
    EXPECT_THROW(params.SaveToXml(document, XmlNode(), 0), ComError)
        << "a failing DOM call reaches the caller";
}
