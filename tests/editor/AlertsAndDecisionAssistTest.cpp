// The alert record and the alerts bar, the decision-assist bar and its settings, and the split-night
// evaluator.
#include "editor/AlertConfigBar.h"
#include "editor/AlertInfo.h"
#include "editor/EditorSupport.h"
#include "editor/SplitNightConfig.h"
#include "platform/NumberText.h"
#include "platform/ui/ColourButton.h"
#include "recording/ChannelList.h"
#include "res/BroadcastCodes.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/shell/DocumentFixture.h"
#include "tests/shell/FrameTestSupport.h"
#include "tests/testmain/ThreadedSuites.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QTimeEdit>

namespace
{
// A linear input, a stepped one with its labels, and a channel the alerts do not offer.
CChannelList AlertChannels()
{
    // The order of the labels gives the step indices the tests rely on: Right is 0, Back 1 and
    // Left 2. Ids 22 and 23 are the ones written as INPUTID.
    CChannelList list;
    list.AddChannel(0, "Fp1", 200, 0, 0.0005f, 0, 0, "V", "EEG", 0, 0);
    list.AddChannel(22, "SpO2", 50, 1, 100, 100, 50, "%", "", 0, 0);
    SChannelListEntry* position = list.AddChannel(23, "Position", 10, 2, 0, 0, 0, "", "", 0, 0);
    for (const char* label : {"Right", "Back", "Left"})
        position->AddStep(label);
    return list;
}

// Joins the child elements with nothing between them, so that tests can look for neighbouring
// elements as one string and thereby check their order too.
std::string Children(const XmlNode& node)
{
    std::string text;
    for (const XmlNode& child : node.ChildElements())
        text += child.Xml();
    return text;
}

// The element needs a document to belong to, so one is made here and only the text of its children
// outlives the call.
std::string SaveAlert(const CAlertInfo& alert)
{
    XmlDocument document;
    XmlNode element = document.AppendChild(document.CreateElement("ALERT"));
    alert.SaveToXml(document, element);
    return Children(element);
}

// EXPECT is used because a fatal assertion cannot stand in a function that returns a value. The
// alert starts from its defaults, so a field that no element sets shows its default to the caller.
CAlertInfo LoadAlert(const std::string& children, const CChannelList* list)
{
    XmlDocument document;
    EXPECT_TRUE(document.LoadXml("<ALERT>" + children + "</ALERT>"));
    CAlertInfo alert;
    alert.LoadFromXml(document.DocumentElement(), list);
    return alert;
}
} // namespace

TEST(AlertTextTest, PercentSignsAreDoubledExceptTheFirstPlaceholder)
{
    // The stored text is a format string with at most one live "%s". In "%s and %s" the first
    // stays a placeholder and the second becomes "%%s", plain text. Each pair is checked in both
    // directions, so escaping must lose nothing.
    const struct
    {
        const char* entered;
        const char* stored;
    } cases[] = {
        {"SpO2 at 88% (%s)", "SpO2 at 88%% (%s)"},
        {"%s and %s", "%s and %%s"},
        {"50%", "50%%"},
        {"%%", "%%%%"},
        {"%d", "%%d"},
        {"Sättigung \"tief\" 90 %s", "Sättigung \"tief\" 90 %s"},
        {"", ""},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(EscapeAlertText(c.entered), c.stored) << c.entered;
        EXPECT_EQ(UnescapeAlertText(c.stored), c.entered) << c.stored;
    }
    // Texts from elsewhere: a lone sign before another character stays.
    EXPECT_EQ(UnescapeAlertText("%d"), "%d");
    // A sign at the very end has no character after it to pair with, and stays as well.
    EXPECT_EQ(UnescapeAlertText("50%"), "50%");
}

TEST(AlertInfoTest, ElementsFollowTheKindAndReadBackUnchanged)
{
    const CChannelList list = AlertChannels();
    CAlertInfo below;
    below.m_id = 4;
    // The input is given by name and looked up in the list, which yields the id 22 written below.
    // The kind is set afterwards, because SetInput may change it to suit the input.
    below.SetInput("SpO2", &list);
    below.m_kind = CAlertInfo::kBelow;
    below.m_limit = 88.5f;
    below.m_colour = 0x0000FF;
    below.m_text = "Low 100% <%s>";
    // Beyond the largest size on purpose: saving writes 250 as it stands, and only loading brings
    // it down to 100.
    below.m_size = 250;
    below.m_persist = 12;
    const std::string written = SaveAlert(below);
    // The whole text is compared, so the order of the elements is fixed as well. The colour is
    // written in decimal, 0x0000FF as 255, and the percent sign is doubled before the angle
    // brackets are escaped for XML.
    EXPECT_EQ(written, "<ID>4</ID><INPUTID>22</INPUTID><COLOUR>255</COLOUR><TEXT>Low 100%% &lt;%s&gt;</TEXT>"
                       "<SIZE>250</SIZE><PERSIST>12</PERSIST><TYPE>1</TYPE><SOUND>None</SOUND>"
                       "<LIMIT>88.5</LIMIT>");
    const CAlertInfo read = LoadAlert(written, &list);
    EXPECT_EQ(read.m_inputName, "SpO2");
    // The position counts only the inputs that alerts offer: SpO2 is second in the channel list,
    // but Fp1 before it is not offered.
    EXPECT_EQ(read.m_inputPosition, 0);
    EXPECT_EQ(read.m_text, below.m_text);
    EXPECT_EQ(read.m_size, 100); // clamped at the next load
    EXPECT_EQ(read.m_limit, 88.5f);
    // The expected text is the first one with its SIZE element replaced: all before SIZE, the
    // clamped size, then all from PERSIST on.
    EXPECT_EQ(SaveAlert(read), written.substr(0, written.find("<SIZE>")) + "<SIZE>100</SIZE>" +
                                   written.substr(written.find("<PERSIST>")));

    CAlertInfo between = read;
    between.m_kind = CAlertInfo::kBetween;
    between.m_lowLimit = -1.5f;
    // A "between" alert keeps its upper limit in LIMIT, where the one-limit kinds have theirs, and
    // adds the lower one after it.
    EXPECT_NE(SaveAlert(between).find("<LIMIT>88.5</LIMIT><LOW_LIMIT>-1.5</LOW_LIMIT>"), std::string::npos);

    CAlertInfo step;
    step.SetInput("Position", &list);
    // Choosing a stepped input is enough to make this a step alert; the kind is not set by hand.
    EXPECT_EQ(step.m_kind, CAlertInfo::kStep);
    step.m_stepName = "Back";
    const std::string stepText = SaveAlert(step);
    // A step alert has no limit to write; the name of its step takes that place.
    EXPECT_EQ(stepText.find("<LIMIT>"), std::string::npos);
    EXPECT_NE(stepText.find("<TYPE>3</TYPE><SOUND>None</SOUND><STEP>Back</STEP>"), std::string::npos);
    // The file holds the step's name, and the index is found again from the channel's labels at
    // each load, here 1 for Back. A name the channel does not have gives -1, as "Upright" shows
    // below.
    EXPECT_EQ(LoadAlert(stepText, &list).m_stepIndex, 1);
    step.m_stepName = "Upright";
    EXPECT_EQ(LoadAlert(SaveAlert(step), &list).m_stepIndex, -1);

    // Choosing a linear input for a step alert makes it an "Above" alert.
    step.SetInput("SpO2", &list);
    EXPECT_EQ(step.m_kind, CAlertInfo::kAbove);
}

TEST(AlertInfoTest, BadElementsLeaveTheirFieldsAsTheyWere)
{
    const CChannelList list = AlertChannels();
    // Each element is bad in its own way: an input the list does not have, a size below zero, a
    // name in the wrong capitals, text where numbers belong, and one element given twice. One bad
    // element must not stop the others from being read.
    const CAlertInfo alert = LoadAlert("<INPUTID>99</INPUTID><SIZE>-5</SIZE><Text>ignored</Text><TYPE>x</TYPE>"
                                       "<LIMIT>abc</LIMIT><PERSIST>7</PERSIST><PERSIST>8</PERSIST>",
                                       &list);
    EXPECT_EQ(alert.m_id, -1);
    EXPECT_EQ(alert.m_inputId, 99);
    EXPECT_EQ(alert.m_inputName, ""); // no longer in the configuration, still written back
    // A readable number outside the range is not dropped but clamped, here from -5 up to 0.
    EXPECT_EQ(alert.m_size, 0);
    EXPECT_EQ(alert.m_text, "");
    EXPECT_EQ(alert.m_kind, 0);
    EXPECT_EQ(alert.m_limit, -1.0f);
    // Of two elements with the same name the later one wins.
    EXPECT_EQ(alert.m_persist, 8);
    // An alert without an id of its own, or with an input the list does not know, still counts as
    // valid and so is not lost at the next save.
    EXPECT_TRUE(alert.IsValid());
    EXPECT_FALSE(CAlertInfo{}.IsValid());
}

namespace
{
// A number as the person reads and types it: the user's decimal separator.
QString Typed(const char* whole, const char* fraction)
{
    // Typed("90", "5") gives "90.5" or "90,5", whichever the system's format asks for, so the
    // tests using it pass on either.
    return QString::fromLatin1(whole) + ToQString(SystemNumberLocale().m_decimalSeparator) +
           QString::fromLatin1(fraction);
}
} // namespace

TEST(AlertInfoTest, PropertyRowsFollowTheCriterionAndShowLimitsInTheUsersFormat)
{
    const CChannelList list = AlertChannels();
    CAlertInfo alert;
    alert.m_id = 2;
    alert.m_limit = 90.5f;
    alert.SetInput("SpO2", &list);
    // An alert with a single limit has two rows, the criterion and that limit. "Between" adds a
    // third for the lower limit, and a step alert further down has only one.
    ASSERT_EQ(alert.GetPropertyCount(), 2);
    // CreateProperty hands its item over to the caller, so each one is held in a unique_ptr.
    std::unique_ptr<PropertyItem> criteria(alert.CreateProperty(0, &list));
    ASSERT_NE(criteria, nullptr);
    EXPECT_EQ(criteria->GetName(), "Alert Criteria");
    EXPECT_EQ(criteria->GetValue().toString(), "Above");
    // The low 16 bits of the data hold the row's index, 0 here and 2 for the lower limit, which
    // tells an edited row apart without going by its name.
    EXPECT_EQ(criteria->GetData() & 0xFFFF, 0u);
    std::unique_ptr<PropertyItem> upper(alert.CreateProperty(1, &list));
    EXPECT_EQ(upper->GetValue().toString(), Typed("90", "5"));
    criteria->SetValue(QStringLiteral("Between"));
    // SetValue changes only the item; ApplyProperty carries the value into the alert. True tells
    // the caller to build the rows again, as here, where the new criterion needs another row.
    EXPECT_TRUE(alert.ApplyProperty(*criteria, &list));
    ASSERT_EQ(alert.GetPropertyCount(), 3);
    std::unique_ptr<PropertyItem> lower(alert.CreateProperty(2, &list));
    EXPECT_EQ(lower->GetName(), "Lower Limit");
    EXPECT_EQ(lower->GetData() & 0xFFFF, 2u);
    // Text that is not a number keeps the limit, and the rows are built again to show it.
    lower->SetValue(QStringLiteral("not a number"));
    EXPECT_TRUE(alert.ApplyProperty(*lower, &list));
    // The lower limit has not been set yet, so the refused text leaves its default of -1.
    EXPECT_EQ(alert.m_lowLimit, -1.0f);
    lower->SetValue(Typed("85", "5"));
    // An accepted limit changes no other row, so nothing has to be rebuilt and the result is
    // false.
    EXPECT_FALSE(alert.ApplyProperty(*lower, &list));
    EXPECT_EQ(alert.m_lowLimit, 85.5f);
    // The file keeps its point whatever the user's format.
    EXPECT_NE(SaveAlert(alert).find("<LIMIT>90.5</LIMIT><LOW_LIMIT>85.5</LOW_LIMIT>"), std::string::npos);

    // Pinned to a decimal comma, whatever the test's own locale.
    NumberLocale comma;
    comma.m_decimalSeparator = ",";
    EXPECT_EQ(FormatTypedReal(90.5f, comma), "90,5");
    // A whole number is shown without a separator or decimals.
    EXPECT_EQ(FormatTypedReal(-1.0f, comma), "-1");
    float typed = 0;
    EXPECT_TRUE(ParseTypedReal("85,25", typed, comma));
    EXPECT_EQ(typed, 85.25f);
    // A second comma and a number too large for a float are both refused, and the output keeps the
    // 85.25 of the last good call.
    EXPECT_FALSE(ParseTypedReal("85,2,5", typed, comma));
    EXPECT_FALSE(ParseTypedReal("1e60", typed, comma));
    EXPECT_EQ(typed, 85.25f);

    CAlertInfo step;
    step.m_id = 3;
    step.SetInput("Position", &list);
    ASSERT_EQ(step.GetPropertyCount(), 1);
    std::unique_ptr<PropertyItem> stepRow(step.CreateProperty(0, &list));
    // The options are the channel's own labels in their order, so the place of the chosen one is
    // also its step index.
    EXPECT_EQ(stepRow->GetOptions(), QStringList({"Right", "Back", "Left"}));
    stepRow->SetValue(QStringLiteral("Left"));
    step.ApplyProperty(*stepRow, &list);
    EXPECT_EQ(step.m_stepIndex, 2);
}

TOLVANE_THREADED_SUITE(SplitNightSettingsTest);

TEST(SplitNightSettingsTest, YesInAnyCapitalsChecksAndAbsentEditsTakeTheirDefaults)
{
    QTemporaryDir dir;
    const std::string path = FromQString(dir.filePath("a.xml"));
    XmlDocument document;
    // Only "yes", in any capitals, checks a box: "TRUE" and "1" do not. The section also holds an
    // empty element and a number followed by a word, and leaves out the lights-out time and most
    // colours.
    ASSERT_TRUE(document.LoadXml("<TOLVANE><SPLITNIGHT_WIZARD><WIZARD_ENABLED>yEs</WIZARD_ENABLED>"
                                 "<ALL_ALERT_ENABLE>TRUE</ALL_ALERT_ENABLE><USE_RDI>YES</USE_RDI>"
                                 "<INCLUDE_RERAS>1</INCLUDE_RERAS><TIME_ASLEEP></TIME_ASLEEP>"
                                 "<MIN_CRITERIA>4 crit</MIN_CRITERIA><NO_CRIT_COLOUR>42</NO_CRIT_COLOUR>"
                                 "</SPLITNIGHT_WIZARD></TOLVANE>"));
    ASSERT_TRUE(document.Save(path));
    CSplitNightSettings settings;
    ASSERT_TRUE(settings.LoadFromXml(path));
    EXPECT_TRUE(settings.m_enabled);
    EXPECT_FALSE(settings.m_entries[kSnAllAlertEnable].checked);
    EXPECT_TRUE(settings.IsUseRdi());
    EXPECT_FALSE(settings.IsIncludeReras());
    // An element that is present but empty gives an empty text, while the missing lights-out time
    // takes its default of 120.
    EXPECT_EQ(settings.m_entries[kSnTimeAsleep].text, "");
    EXPECT_EQ(settings.m_entries[kSnLightsOutTime].text, "120");
    // The leading digits of "4 crit" are enough.
    EXPECT_EQ(settings.GetMinCriteria(), 4);
    EXPECT_EQ(settings.GetNoCriteriaColour(), 42u);
    EXPECT_EQ(settings.m_colours[0], 0x00FF00u);
    // The start values all differ from the expected results, so the checks below pass only if
    // GetIndicator really writes all three.
    bool on = true;
    std::uint32_t colour = 0;
    std::string text = "x";
    settings.GetIndicator(7, on, colour, text);
    EXPECT_FALSE(on);
    EXPECT_EQ(colour, 42u);
    EXPECT_EQ(text, "");

    // No section, or no file: false, and disabled.
    ASSERT_TRUE(document.LoadXml("<TOLVANE><ALERTS/></TOLVANE>"));
    ASSERT_TRUE(document.Save(path));
    // The object still holds the enabled settings loaded above, so this also shows that a failed
    // load resets it and does not merely leave it alone.
    EXPECT_FALSE(settings.LoadFromXml(path));
    EXPECT_FALSE(settings.m_enabled);
    EXPECT_FALSE(settings.LoadFromXml(FromQString(dir.filePath("missing.xml"))));
}

TEST(SplitNightSettingsTest, CriteriaCaptionAndEndTimes)
{
    // The count is held between 2 and 5, so "1" gives 2 and "9" gives 5. An empty text takes 3,
    // and a text that is not a number ends at the lower bound.
    const struct
    {
        const char* text;
        int count;
    } captions[] = {{"1", 2}, {"9", 5}, {"", 3}, {"abc", 2}, {"4", 4}};
    for (const auto& c : captions)
        EXPECT_EQ(CriteriaCaptionCount(c.text), c.count) << c.text;
    // The time is kept as a fraction of a day: 6 of 24 hours is 0.25, and 10.5 of 24 is 0.4375.
    EXPECT_EQ(FormatFixed(TimeToDateValue(QTime(6, 0)), 6), "0.250000");
    EXPECT_EQ(FormatFixed(TimeToDateValue(QTime(10, 30)), 6), "0.437500");
    EXPECT_EQ(DateValueToTime(0.4375), QTime(10, 30));
    // Whole days are dropped: 2.25 leaves 0.25, which is 6:00.
    EXPECT_EQ(DateValueToTime(2.25), QTime(6, 0));
}

TEST(SplitNightEvaluatorTest, CountsEventsPerEpochAndPerHourOfSleep)
{
    // Each event is a run of eight numbers in one flat array, with its kind at index 1, its time
    // in seconds at 2 and its value at 5.
    auto event = [](double kind, double time, double value = 0)
    { return std::vector<double>{0, kind, time, 0, 0, value, 0, 0}; };
    // The argument is the smallest value at which an event of kind 4 counts: the 3 below is taken
    // and the 2.9 is not.
    CSplitNightEvaluator evaluator(3.0f);
    // With no stages or events given yet there is nothing to evaluate, and the result is 1;
    // success is 0.
    EXPECT_EQ(evaluator.Evaluate(), 1);
    evaluator.m_epochCount = 240;
    // 240 epochs of 30 seconds make two hours of sleep, the divisor of both indices.
    evaluator.m_sleepEpochs = 240;
    evaluator.m_stages = std::vector<std::uint8_t>(240, 2);
    (*evaluator.m_stages)[10] = 0; // awake
    (*evaluator.m_stages)[11] = 6; // not a stage
    std::vector<double> events;
    // Fifteen events from 600 to 1020 seconds, one in each of the epochs 20 to 34, which are all
    // asleep.
    for (int i = 0; i < 15; ++i)
    {
        const std::vector<double> one = event(1, 30.0 * (20 + i));
        events.insert(events.end(), one.begin(), one.end());
    }
    // 305 seconds falls in epoch 10 and 335 in epoch 11, the two without a sleep stage, and 7200
    // in epoch 240, one past the last, so none of these three counts. The kind 32 event at 100
    // seconds lies in epoch 3 and does.
    for (const std::vector<double>& one : {event(32, 100), event(1, 305), event(1, 335), event(1, 7200),
                                           event(4, 7200, 3), event(4, 50, 2.9)})
        events.insert(events.end(), one.begin(), one.end());
    events.push_back(1); // a partial event is not read
    evaluator.m_events = events;
    ASSERT_EQ(evaluator.Evaluate(), 0);
    EXPECT_EQ(evaluator.m_eventCount, 15);
    EXPECT_EQ(evaluator.m_kind32Count, 1);
    // 15 events in two hours give 7.5 an hour; with the one of kind 32 it is 16 in two hours, 8.
    EXPECT_DOUBLE_EQ(evaluator.m_index, 7.5);
    EXPECT_DOUBLE_EQ(evaluator.m_indexWithKind32, 8.0);
    // The event of value 3 counts although its time lies past the last epoch: this kind is not
    // checked against the stages.
    EXPECT_EQ(evaluator.m_desatCount, 1);
    // Evaluated again, the desaturations are counted twice.
    evaluator.Evaluate();
    EXPECT_EQ(evaluator.m_desatCount, 2);

    // After a start time, every event after it counts, whatever its epoch.
    evaluator.m_startTime = 320;
    // Evaluate adds to this count, so it is put back to zero to show the effect of the start time
    // alone.
    evaluator.m_desatCount = 0;
    ASSERT_EQ(evaluator.Evaluate(), 0);
    // The two more are those at 335 and 7200 seconds, left out before because of their epochs. The
    // one at 305 lies before the start, as does the kind 32 event at 100.
    EXPECT_EQ(evaluator.m_eventCount, 15 + 2);
    EXPECT_EQ(evaluator.m_kind32Count, 0);
    EXPECT_EQ(evaluator.m_desatCount, 1);
    EXPECT_EQ(evaluator.GetSleepMinutes(), 120);
    // Two epochs make a minute; a lone half minute is dropped.
    evaluator.m_lightsOutEpochs = 241;
    evaluator.m_remEpochs = 45;
    EXPECT_EQ(evaluator.GetLightsOutMinutes(), 120);
    EXPECT_EQ(evaluator.GetRemMinutes(), 22);

    // Epochs beyond the stage array are not read, whatever the epoch count says.
    evaluator.m_startTime = -1;
    // A start time of -1 turns counting by epoch on again. The event at 15000 seconds is in epoch
    // 500, within the stated count of 1000 but past the 240 stages that exist.
    evaluator.m_epochCount = 1000;
    evaluator.m_events = event(1, 30.0 * 500);
    ASSERT_EQ(evaluator.Evaluate(), 0);
    EXPECT_EQ(evaluator.m_eventCount, 0);
    evaluator.ReleaseArrays();
    // Releasing the arrays brings back the state of a new evaluator, with nothing to evaluate.
    EXPECT_EQ(evaluator.Evaluate(), 1);
}

namespace
{
// Puts both bars into one main window over the fixture's document. Tests load a configuration with
// Load, work the controls as a person would, and read the outcome back with Section.
class AlertsAndDecisionAssistBarTest : public DocumentTest
{
protected:
    AlertsAndDecisionAssistBarTest()
    {
        EXPECT_TRUE(splitNight.Create(&window));
        EXPECT_TRUE(alerts.Create(&window));
        window.addDockWidget(Qt::LeftDockWidgetArea, &splitNight);
        window.addDockWidget(Qt::RightDockWidgetArea, &alerts);
        window.resize(1100, 600);
        window.show();
    }
    ~AlertsAndDecisionAssistBarTest() override
    {
        // The bars are members of the fixture, while a Qt parent deletes the children it still
        // has. They are therefore taken out of the window and left without a parent before the
        // members are destroyed.
        window.removeDockWidget(&splitNight);
        window.removeDockWidget(&alerts);
        splitNight.setParent(nullptr);
        alerts.setParent(nullptr);
    }

    // Saves one bar's section into a document of its own and returns only its children, so the
    // result can be compared with, or pasted into, a configuration text.
    std::string Section(IConfigSectionWriter& writer, ConfigSection section, const char* name)
    {
        XmlDocument document;
        XmlNode element = document.AppendChild(document.CreateElement(name));
        EXPECT_EQ(writer.SaveSection(section, document, element), S_SECTION_WRITTEN);
        return Children(element);
    }

    // The sections go into the file unchecked, so a test can pass a broken one, and opening the
    // document is expected to succeed even then. The bars are told by hand, after the document has
    // settled, that the configuration is loaded.
    void Load(const std::string& sections)
    {
        ASSERT_TRUE(doc.OnOpenDocument(Write("Night.xml", "<?xml version=\"1.0\" encoding=\"utf-8\"?><TOLVANE>"
                                                          "<DEVICE><ID>TolvanePSG</ID></DEVICE>" +
                                                          sections + "</TOLVANE>")));
        SettleDocument();
        splitNight.Notify(&doc, DN_CONFIG_LOADED, 0);
        alerts.Notify(&doc, DN_CONFIG_LOADED, 0);
        QCoreApplication::processEvents();
    }

    // Declared before the bars, so it is built first and destroyed last.
    QMainWindow window;
    CSplitNightConfig splitNight{384, "Decision Assist", {}};
    CAlertConfigBar alerts{419, "Alerts", {400, 200}};
};
} // namespace

TOLVANE_THREADED_SUITE(AlertsAndDecisionAssistBarTest);

TEST_F(AlertsAndDecisionAssistBarTest, DecisionAssistEnablesItsInputsAndWritesBackWhatItRead)
{
    Load("");
    EXPECT_FALSE(splitNight.IsModified());
    // With no section the assistant is off, and its inputs cannot be used until the enable box is
    // checked.
    EXPECT_FALSE(splitNight.Edit(1151)->isEnabled());
    EXPECT_FALSE(splitNight.Colour(0)->isEnabled());
    EXPECT_EQ(splitNight.CriteriaCaption()->text(), "Less than 3 criteria met");
    // Kept for the end of the test, where a broken section has to give the same text again.
    const std::string defaults = Section(splitNight, ConfigSection::SplitNight, "SPLITNIGHT_WIZARD");
    // Searching backwards from position 0 can match only at the very start, so this checks a
    // prefix.
    EXPECT_EQ(defaults.rfind("<WIZARD_ENABLED>No</WIZARD_ENABLED><LIGHTS_OUT_TIME>120</LIGHTS_OUT_TIME>", 0), 0u);
    EXPECT_NE(defaults.find("<ALL_CRIT_COLOUR>65280</ALL_CRIT_COLOUR><WITHIN_CRIT_COLOUR>65535</WITHIN_CRIT_"
                            "COLOUR><ANY_CRIT_COLOUR>65535</ANY_CRIT_COLOUR><NO_CRIT_COLOUR>255</NO_CRIT_COLOUR>"
                            "<STUDY_END_TIME>0.250000</STUDY_END_TIME>"),
              std::string::npos);

    // click() sends the signals of a real click, so the bar's own handling runs, including the
    // mark that it is modified.
    splitNight.Check(CSplitNightConfig::IDC_ENABLE)->click();
    EXPECT_TRUE(splitNight.IsModified());
    EXPECT_TRUE(splitNight.Edit(1151)->isEnabled());
    // This edit depends on two boxes: enabling the assistant is not enough, its own box 1169 must
    // be checked too.
    EXPECT_FALSE(splitNight.Edit(1172)->isEnabled());
    splitNight.Check(1169)->click();
    EXPECT_TRUE(splitNight.Edit(1172)->isEnabled());
    // The two "Use RDI instead" boxes follow each other, whichever is clicked.
    splitNight.Check(1225)->click();
    EXPECT_TRUE(splitNight.Check(1226)->isChecked());
    splitNight.Check(1226)->click();
    EXPECT_FALSE(splitNight.Check(1225)->isChecked());
    splitNight.Check(1226)->click();
    EXPECT_TRUE(splitNight.Check(1225)->isChecked());
    splitNight.Edit(1163)->setText("9");
    // The caption follows the text while it is typed, held to the same upper bound of 5 as in the
    // settings test.
    EXPECT_EQ(splitNight.CriteriaCaption()->text(), "Less than 5 criteria met");
    // Percent sign, quotes, dash and umlaut have to come through the XML escaping and the file's
    // UTF-8 unchanged when the section is loaded again below.
    splitNight.Edit(1172)->setText("Start titration at 100% \"now\" — ü");
    splitNight.EndTime()->setTime(QTime(10, 30));
    const std::string edited = Section(splitNight, ConfigSection::SplitNight, "SPLITNIGHT_WIZARD");
    EXPECT_NE(edited.find("<STUDY_END_TIME>0.437500</STUDY_END_TIME>"), std::string::npos);

    Load("<SPLITNIGHT_WIZARD>" + edited + "</SPLITNIGHT_WIZARD>");
    // What was written, loaded from a file and written again must be the same to the letter, and
    // the load itself must not count as an edit.
    EXPECT_EQ(Section(splitNight, ConfigSection::SplitNight, "SPLITNIGHT_WIZARD"), edited);
    EXPECT_TRUE(splitNight.Check(1225)->isChecked());
    EXPECT_FALSE(splitNight.IsModified());
    SaveScreenshot(window, "decision-assist-and-alerts");

    // A broken section: the defaults, disabled.
    Load("<SPLITNIGHT_WIZARD><WIZARD_ENABLED>Yes</WIZARD_ENABLED>");
    // The element is never closed, so the section cannot be read. The bar held the enabled, edited
    // settings until now, so getting the defaults shows that it was reset.
    EXPECT_EQ(Section(splitNight, ConfigSection::SplitNight, "SPLITNIGHT_WIZARD"), defaults);
    EXPECT_FALSE(splitNight.Edit(1151)->isEnabled());
}

TEST_F(AlertsAndDecisionAssistBarTest, AlertsLoadInFileOrderAndOnlyValidOnesAreWritten)
{
    // The first alert has a size above the limit and a sound that is not installed, the second has
    // its element name in small letters, and the third names no input.
    const std::string alertsSection =
        "<ALERTS><ALERT><ID>5</ID><INPUTID>22</INPUTID><COLOUR>255</COLOUR><TEXT>50%% low %s</TEXT><SIZE>250</SIZE>"
        "<PERSIST>10</PERSIST><TYPE>0</TYPE><SOUND>Bell</SOUND><LIMIT>90</LIMIT></ALERT>"
        "<alert><ID>0</ID><INPUTID>23</INPUTID><COLOUR>0</COLOUR><TEXT/><SIZE>5</SIZE><PERSIST>0</PERSIST>"
        "<TYPE>3</TYPE><SOUND>Speech</SOUND><STEP>Back</STEP></alert>"
        "<ALERT><ID>7</ID><TYPE>1</TYPE></ALERT></ALERTS>";
    Load(alertsSection);
    CAlertGridCtrl& grid = alerts.Grid();
    // The incomplete third alert is loaded and shown like the others; it is held back only when
    // the section is saved.
    ASSERT_EQ(grid.GetAlertCount(), 3);
    EXPECT_FALSE(alerts.IsModified());
    // The grid shows the text as a person would type it, with the doubled percent sign made single
    // again.
    EXPECT_EQ(CellText(grid, 2, 0), "50% low %s");
    EXPECT_EQ(CellText(grid, 3, 0), "100");
    EXPECT_EQ(CellText(grid, 4, 0), "10 s");
    EXPECT_EQ(CellText(grid, 5, 0), "Bell"); // not in the sound folder: shown, nothing selected
    SGridCellText sound;
    grid.GetCellText(&sound, 5, 1);
    EXPECT_EQ(sound.m_value, 1);

    // The selected step alert shows its step row (its input is not in this document's channel list: none).
    ASSERT_TRUE(grid.SetCurrentDataCell(2, 0));
    QCoreApplication::processEvents();
    EXPECT_EQ(grid.GetLastSelectedRow(), 0);
    SaveScreenshot(window, "alerts-loaded");

    TypeIntoCell(grid, 3, 1, "250");
    // The unit may be typed along with the number, and only the 12 is stored.
    TypeIntoCell(grid, 4, 1, "12 s");
    EXPECT_TRUE(alerts.IsModified());
    const std::string written = Section(alerts, ConfigSection::Alerts, "ALERTS");
    // This size was clamped when the file was loaded. The 250 typed into the second alert is
    // written as typed, as the next check shows.
    EXPECT_NE(written.find("<TEXT>50%% low %s</TEXT><SIZE>100</SIZE>"), std::string::npos);
    EXPECT_NE(written.find("<SIZE>250</SIZE><PERSIST>12</PERSIST><TYPE>3</TYPE>"), std::string::npos);
    EXPECT_EQ(written.find("<ID>7</ID>"), std::string::npos); // no input: not written, and the person is told
    ASSERT_EQ(boxes.boxes.size(), 1u);
    // The message counts the rows from one, so the alert in row 2 is called Alert 3.
    EXPECT_EQ(boxes.boxes[0].text, "These entries are not complete and will not be saved:\nAlert 3");
    // The alerts are written in the order of the rows and not sorted by id.
    EXPECT_LT(written.find("<ID>5</ID>"), written.find("<ID>0</ID>"));
    // Saving the section also clears the bar's modified mark.
    EXPECT_FALSE(alerts.IsModified());

    // With three alerts the rows are 0 to 2, so row 3 is the empty space below them and has
    // nothing to delete.
    grid.SetContextRow(3);
    EXPECT_FALSE(grid.IsDeleteEnabled());
    grid.SetContextRow(0);
    grid.OnCommand(CAlertGridCtrl::ID_DELETE_ALERT);
    EXPECT_EQ(grid.GetAlertCount(), 2);
    EXPECT_TRUE(alerts.IsModified());

    // Closing empties the grid and clears the mark the deletion has just set, since no
    // configuration is left to save into.
    alerts.Notify(&doc, DN_CONFIG_CLOSED, 0);
    EXPECT_EQ(grid.GetAlertCount(), 0);
    EXPECT_FALSE(alerts.IsModified());
}

// Files written elsewhere may hold two alerts of one id, or one without an id: each row of the property
// list belongs to the alert it was built for, and a load or a close leaves nothing to save.
TEST_F(AlertsAndDecisionAssistBarTest, PropertyEditsReachTheAlertTheirRowsWereBuiltFor)
{
    // The id is passed as a whole element, so an empty string leaves it out altogether.
    const auto alert = [](const std::string& id, const std::string& limit)
    { return "<ALERT>" + id + "<INPUTID>22</INPUTID><TYPE>0</TYPE><LIMIT>" + limit + "</LIMIT></ALERT>"; };
    const std::string section =
        "<ALERTS>" + alert("<ID>5</ID>", "90") + alert("<ID>5</ID>", "80.5") + alert("", "70") + "</ALERTS>";
    Load(section);
    CAlertGridCtrl& grid = alerts.Grid();
    ASSERT_EQ(grid.GetAlertCount(), 3);
    PropertyGrid& properties = alerts.Properties();
    // Selects a row, lets the property list catch up, checks that it shows that very alert, then
    // reports a changed limit as the list would. The item is fetched only after the events are
    // processed, because the selection builds the rows anew.
    const auto edit = [&](int row, const QString& upperLimit)
    {
        ASSERT_TRUE(grid.SetCurrentDataCell(2, row));
        QCoreApplication::processEvents();
        // Compares the alerts' addresses, since two of them have the same id and the id could not
        // tell them apart.
        ASSERT_EQ(grid.GetShownAlert(), grid.GetAlert(row));
        ASSERT_EQ(properties.GetPropertyCount(), 2);
        PropertyItem* limit = properties.GetProperty(1);
        ASSERT_EQ(limit->GetName(), "Upper Limit");
        limit->SetValue(upperLimit);
        alerts.OnPropertyChanged(properties, *limit);
    };
    ASSERT_TRUE(grid.SetCurrentDataCell(2, 1));
    QCoreApplication::processEvents();
    EXPECT_EQ(properties.GetProperty(1)->GetValue().toString(), Typed("80", "5"));
    edit(1, Typed("85", "5"));
    edit(2, QStringLiteral("75"));
    // The first alert shares id 5 with the second, so its untouched 90 shows that the edit was not
    // directed by id.
    EXPECT_EQ(grid.GetAlert(0)->m_limit, 90.0f);
    EXPECT_EQ(grid.GetAlert(1)->m_limit, 85.5f);
    EXPECT_EQ(grid.GetAlert(2)->m_limit, 75.0f);
    EXPECT_TRUE(alerts.IsModified());
    SaveScreenshot(window, "alerts-edited-limits");

    // Deleting the alert shown gives its rows up to the alert now current.
    grid.SetContextRow(2);
    grid.OnCommand(CAlertGridCtrl::ID_DELETE_ALERT);
    QCoreApplication::processEvents();
    ASSERT_EQ(grid.GetAlertCount(), 2);
    EXPECT_EQ(grid.GetShownAlert(), grid.GetAlert(grid.GetCurrentDataRow()));
    EXPECT_TRUE(properties.isVisible());

    // Loaded again, the section is as saved; closed, it is empty and asks for nothing either.
    Load(section);
    EXPECT_FALSE(alerts.IsModified());
    // The value is the file's 80.5 and not the 85.5 edited before, so nothing of the old alerts
    // survives a load.
    EXPECT_EQ(grid.GetAlert(1)->m_limit, 80.5f);
    // An edit just before closing, so that the checks after it show the close clearing a mark that
    // was really set.
    edit(0, QStringLiteral("91"));
    EXPECT_TRUE(alerts.IsModified());
    alerts.Notify(&doc, DN_CONFIG_CLOSED, 0);
    EXPECT_FALSE(alerts.IsModified());
    EXPECT_EQ(grid.GetShownAlert(), nullptr);
    EXPECT_FALSE(properties.isVisible());
}

// A colour or an end time chosen is an edit like any other: the bar is modified, so that closing asks to
// save it; a load sets both without being taken for an edit.
TEST_F(AlertsAndDecisionAssistBarTest, DecisionAssistColoursAndEndTimeMarkTheBarModified)
{
    Load("<SPLITNIGHT_WIZARD><WIZARD_ENABLED>Yes</WIZARD_ENABLED><NO_CRIT_COLOUR>128</NO_CRIT_COLOUR>"
         "<STUDY_END_TIME>0.3125</STUDY_END_TIME></SPLITNIGHT_WIZARD>");
    ASSERT_FALSE(splitNight.IsModified());
    // Button 3 stands for NO_CRIT_COLOUR, the last of the four colours in the section.
    EXPECT_EQ(splitNight.Colour(3)->GetColour(), 128u);
    // 0.3125 of 24 hours is 7.5 hours.
    EXPECT_EQ(splitNight.EndTime()->time(), QTime(7, 30));

    splitNight.Colour(3)->ShowPopup();
    ASSERT_NE(splitNight.Colour(3)->Popup(), nullptr);
    splitNight.Colour(3)->Popup()->Swatches().at(5)->click();
    EXPECT_TRUE(splitNight.IsModified());
    // The colour is read back from the button after the click, so the test does not depend on what
    // the palette holds at that place.
    const std::string picked = FormatInt(splitNight.Colour(3)->GetColour());
    EXPECT_NE(Section(splitNight, ConfigSection::SplitNight, "SPLITNIGHT_WIZARD")
                  .find("<NO_CRIT_COLOUR>" + picked + "</NO_CRIT_COLOUR>"),
              std::string::npos);

    // The mark is cleared by hand, so that the end time has to set it again without help from the
    // colour.
    splitNight.SetSectionModified(false);
    splitNight.EndTime()->setTime(QTime(5, 15));
    EXPECT_TRUE(splitNight.IsModified());
    // 5:15 is 5.25 of 24 hours, or 0.21875, written with six decimals.
    EXPECT_NE(Section(splitNight, ConfigSection::SplitNight, "SPLITNIGHT_WIZARD")
                  .find("<STUDY_END_TIME>0.218750</STUDY_END_TIME>"),
              std::string::npos);
}

TEST_F(AlertsAndDecisionAssistBarTest, ANewAlertTakesTheIdAboveTheHighest)
{
    // The new id is one above the highest present: 0, 5 and -1 give 6. With no alerts, or only one
    // that has no id, the numbering starts at 0.
    const struct
    {
        std::string section;
        std::int32_t id;
    } cases[] = {
        {"", 0},
        {"<ALERTS><ALERT><TYPE>0</TYPE></ALERT></ALERTS>", 0}, // read without an id: -1
        {"<ALERTS><ALERT><ID>0</ID></ALERT><ALERT><ID>5</ID></ALERT><ALERT><ID>-1</ID></ALERT></ALERTS>", 6},
    };
    CAlertGridCtrl& grid = alerts.Grid();
    for (const auto& c : cases)
    {
        Load(c.section);
        const int count = grid.GetAlertCount();
        grid.SetContextRow(count + 3); // below the last row: appended
        grid.OnCommand(CAlertGridCtrl::ID_INSERT_ALERT);
        // Fatal, because the lines below read the alert at index count, which exists only if one
        // was really appended.
        ASSERT_EQ(grid.GetAlertCount(), count + 1) << c.section;
        EXPECT_EQ(grid.GetAlert(count)->m_id, c.id) << c.section;
        EXPECT_EQ(grid.GetAlert(count)->m_sound, "None");
    }
}

// The end time follows the wheel only while the person works in it; otherwise the form scrolls.
TEST_F(AlertsAndDecisionAssistBarTest, TheEndTimeTakesTheWheelOnlyWhileItHasTheKeyboard)
{
    Load("<SPLITNIGHT_WIZARD><WIZARD_ENABLED>Yes</WIZARD_ENABLED></SPLITNIGHT_WIZARD>");
    // Qt gives the keyboard focus only within the active window, so without this the setFocus
    // calls below might have no effect.
    QApplication::setActiveWindow(&window);
    QTimeEdit* endTime = splitNight.EndTime();
    // The section above enables the assistant for this reason: a disabled edit would refuse the
    // wheel whether it had the keyboard or not.
    ASSERT_TRUE(endTime->isEnabled());
    window.setFocus();
    // False means that the edit did not take the turn, which leaves it for the form around it to
    // scroll.
    EXPECT_FALSE(TurnWheel(endTime));
    EXPECT_EQ(endTime->time(), QTime(6, 0));
    EXPECT_FALSE(splitNight.IsModified());
    endTime->setFocus();
    EXPECT_TRUE(TurnWheel(endTime));
    // The file gives no end time, so the edit starts at its default of 6:00. Only the change is
    // checked, not the size of a wheel step.
    EXPECT_NE(endTime->time(), QTime(6, 0));
    EXPECT_TRUE(splitNight.IsModified());
}
