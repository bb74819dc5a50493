/*
 * Runs the prompt that saves up to four kinds of configuration, each with a check box and a name,
 * and compares what it asks and returns. Each row of the case table puts files into a temporary
 * folder and queues the answers to the message boxes. The dialog handler then notes what the
 * prompt shows, fills in the row's names and checks and clicks the save button. Files, answers and
 * handler must be in place before DoModal, which uses them all. A second test covers the two
 * buttons that save nothing.
 */
#include "acquisition/ConfigPromptSave.h"

#include "platform/ModalService.h"
#include "tests/testmain/TempHome.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLineEdit>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace
{
using Names = std::array<std::string, kConfigFileKindCount>;

// One press of a button of the prompt, after the person set the boxes and names.
struct PromptCase
{
    // Also becomes the test's name once its other characters are replaced, so it must stay
    // distinct from the other rows after that.
    const char* what;
    // One bit for each kind, in the order of the names: the first name belongs to bit 1, the last
    // to bit 8.
    int mask;                       // on entry
    Names typed;                    // the names in the boxes when the button is pressed
    int checked;                    // the boxes checked when the button is pressed
    std::vector<std::string> files; // files of the folder
    std::deque<int> answers;        // to the message boxes, in order
    int expectedResult;             // 0: the dialog stays open
    // Compared only when the result is IDOK; the rows that keep the prompt open carry an unused 0.
    int expectedMask;
    std::vector<std::string> expectedBoxes; // texts shown, in order
};

// GoogleTest finds this function by its name and argument type and prints the description instead
// of the raw bytes of the case.
void PrintTo(const PromptCase& c, std::ostream* out)
{
    *out << c.what;
}

// A checked kind whose name still equals the one here is saved without a question, even when its
// file exists.
const Names kCurrent = {"Adult", "Night", "Trend", "Sleep"};

class ConfigPromptSaveTest : public ::testing::TestWithParam<PromptCase>
{
protected:
    TempHome home;
    ScriptedModalHandler handler;
    ScopedModalHandler scope{handler};
};

// The question quotes the name as it was typed: "Child.xml" appears with its ending, "Day" without
// the ".pol.xml" of its file.
std::string Overwrite(const std::string& name)
{
    return "A file already exists with the name " + name + ".  Do you wish to overwrite this file?";
}
const std::string kNameMissing = "A name must be specified for every configuration to be saved.";

TEST_P(ConfigPromptSaveTest, SaveSelected)
{
    const PromptCase& c = GetParam();
    // The files go into the same folder that the prompt is given below.
    for (const std::string& file : c.files)
        home.WriteFile("config/" + file, "<X/>");
    handler.boxAnswers = c.answers;
    CConfigPromptSave prompt(c.mask, kCurrent[0], kCurrent[1], kCurrent[2], kCurrent[3],
                             home.Path() + "config/", false, nullptr);
    Names shownNames;
    int shownChecks = 0;
    handler.dialogAnswer = [&](QDialog& dialog)
    {
        for (int i = 0; i < kConfigFileKindCount; ++i)
        {
            // The check boxes have consecutive ids, as do the name boxes, so the kind's index is
            // added to the first id of each.
            auto* check = static_cast<QCheckBox*>(prompt.GetDlgItem(CConfigPromptSave::IDC_CHECK_FIRST + i));
            auto* name = static_cast<QLineEdit*>(prompt.GetDlgItem(CConfigPromptSave::IDC_NAME_FIRST + i));
            // What the prompt shows is noted before the next lines overwrite it with the person's
            // input.
            shownChecks |= check->isChecked() ? ConfigFileBit(i) : 0;
            shownNames[i] = name->text().toStdString();
            check->setChecked((c.checked & ConfigFileBit(i)) != 0);
            name->setText(QString::fromStdString(c.typed[i]));
        }
        // With the result reset to 0, a click that leaves the prompt open is reported as 0.
        dialog.setResult(0);
        static_cast<QAbstractButton*>(prompt.GetDlgItem(CConfigPromptSave::IDC_SAVE_SELECTED))->click();
        return dialog.result();
    };
    EXPECT_EQ(prompt.DoModal(), c.expectedResult);
    EXPECT_EQ(shownChecks, c.mask);
    EXPECT_EQ(shownNames, kCurrent) << "every kind shows its name, checked or not";
    std::vector<std::string> texts;
    for (const MessageBoxRequest& box : handler.boxes)
        texts.push_back(box.text);
    // Both the number and the order of the boxes must match, so an extra question fails the row
    // too.
    EXPECT_THAT(texts, ElementsAreArray(c.expectedBoxes));
    if (c.expectedResult == IDOK)
    {
        // A No removes the kind from the mask. With 6 checked, No for "Day" takes out bit 2 and
        // Yes for "Slow" keeps bit 4, which leaves 4.
        EXPECT_EQ(prompt.m_nFileMask, c.expectedMask);
        // The names follow the check boxes and not the final mask: "Day" comes back as typed
        // although its bit was removed. An unchecked kind keeps its current name.
        for (int i = 0; i < kConfigFileKindCount; ++i)
            EXPECT_EQ(prompt.m_strNames[i], (c.checked & ConfigFileBit(i)) ? c.typed[i] : kCurrent[i]) << i;
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Prompt, ConfigPromptSaveTest,
    ::testing::Values(
        PromptCase{"nothing checked", 3, kCurrent, 0, {}, {}, IDOK, 0, {}},
        PromptCase{"unchanged names are never questioned", 15, kCurrent, 15,
                   {"Adult.xml", "Night.pol.xml", "Trend.tnd.xml", "Sleep.obs.xml"}, {}, IDOK, 15, {}},
        PromptCase{"a new name of an existing file: yes", 2, {"Adult", "Day", "Trend", "Sleep"}, 2,
                   {"Day.pol.xml"}, {IDYES}, IDOK, 2, {Overwrite("Day")}},
        PromptCase{"two questions in bit order, no then yes", 6, {"Adult", "Day", "Slow", "Sleep"}, 6,
                   {"Day.pol.xml", "Slow.tnd.xml"}, {IDNO, IDYES}, IDOK, 4, {Overwrite("Day"), Overwrite("Slow")}},
        PromptCase{"cancel at the question keeps the prompt open", 3, {"Child", "Day", "Trend", "Sleep"}, 3,
                   {"Child.xml", "Day.pol.xml"}, {IDCANCEL}, 0, 0, {Overwrite("Child")}},
        PromptCase{"the .xml ending is not doubled", 1, {"Child.xml", "Night", "Trend", "Sleep"}, 1, {"Child.xml"},
                   {IDYES}, IDOK, 1, {Overwrite("Child.xml")}},
        PromptCase{"an infix is added to a name that has it", 4, {"Adult", "Night", "Slow.tnd.xml", "Sleep"}, 4,
                   {"Slow.tnd.xml"}, {}, IDOK, 4, {}},
        PromptCase{"a question first, then the missing name", 3, {"", "Day", "Trend", "Sleep"}, 3, {"Day.pol.xml"},
                   {IDYES}, 0, 0, {Overwrite("Day"), kNameMissing}},
        PromptCase{"a name that cannot name a file", 1, {"Lab/Adult", "Night", "Trend", "Sleep"}, 1, {}, {}, 0, 0,
                   {"The name \"Lab/Adult\" cannot be used for a file.  A name must not contain \\, / or control "
                    "characters, and must not be \".\" or \"..\"."}},
        // The length counts the whole file name: 240 bytes and ".pol.xml" are 248.
        PromptCase{"a name too long for a save", 2, {"Adult", std::string(240, 'n'), "Trend", "Sleep"}, 2, {}, {}, 0, 0,
                   {"The name \"" + std::string(240, 'n') + "\" is too long for a file: with its ending the file "
                    "name takes 248 bytes, and a file that is saved may have a name of at most 244 bytes.  Please "
                    "choose a shorter name."}},
        PromptCase{"a name that clashes with a file in another case", 2, {"Adult", "DAY", "Trend", "Sleep"}, 2,
                   {"Day.pol.xml"}, {}, 0, 0,
                   {"The file \"Day.pol.xml\" already exists; its name differs from \"DAY.pol.xml\" only in letter "
                    "case.  Please choose another name."}}),
    [](const ::testing::TestParamInfo<PromptCase>& info) {
        std::string name = info.param.what;
        // GoogleTest accepts only letters, digits and underscores in these names. The cast is
        // needed because isalnum is undefined for negative char values.
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });
// clang-format on

TEST(ConfigPromptSaveButtons, SaveNoneAndCancel)
{
    ScriptedModalHandler handler;
    ScopedModalHandler scope{handler};
    struct Case
    {
        const char* what;
        bool saveNoneDisabled;
        int button;
        int result;
        bool saveNoneEnabled;
    };
    const Case cases[] = {
        {"save none", false, CConfigPromptSave::IDC_SAVE_NONE, IDOK, true},
        {"cancel", false, IDCANCEL, IDCANCEL, true},
        {"cancel while save none is disabled", true, IDCANCEL, IDCANCEL, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // All four kinds are set on entry, so the 0 expected after "save none" shows that the
        // button clears the mask.
        CConfigPromptSave prompt(15, "A", "B", "C", "D", "/nonexistent/", c.saveNoneDisabled, nullptr);
        bool enabled = false;
        handler.dialogAnswer = [&](QDialog& dialog)
        {
            // The button's state is read while the prompt is shown and before the click ends it.
            enabled = prompt.GetDlgItem(CConfigPromptSave::IDC_SAVE_NONE)->isEnabled();
            static_cast<QAbstractButton*>(prompt.GetDlgItem(c.button))->click();
            return dialog.result();
        };
        EXPECT_EQ(prompt.DoModal(), c.result);
        EXPECT_EQ(enabled, c.saveNoneEnabled);
        if (c.result == IDOK)
        {
            EXPECT_EQ(prompt.m_nFileMask, 0);
        }
    }
}
} // namespace
