// The small acquisition dialogs: bi-level entry, close options and patient details.
#include "acquisition/BipapDialog.h"
#include "acquisition/CloseOptionsDialog.h"
#include "acquisition/StudyInformationDialog.h"
#include "components/studycontrols/StudyControls.h"
#include "platform/ModalService.h"
#include "platform/com/ClassRegistry.h"
#include "tests/acquisition/RecordingUiTest.h"
#include "tests/testmain/UiInput.h"

#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <gtest/gtest.h>

// The simulated drivers' names, which name their controls.
constexpr char kPsg[] = "TolvanePSG";

namespace
{
// Run replaces the modal loop: the scripted handler calls the person's actions while the dialog is
// shown, and DoModal then returns what the handler answered. The study information tests build on
// the same fixture.
class AcquisitionDialogsTest : public ::testing::Test
{
protected:
    // Runs the dialog; the person acts while it is shown. Returns how it ended (0: still open).
    template <class D> int Run(D& dialog, const std::function<void(D&)>& person)
    {
        // The handler holds references to Run's own arguments, so it is good only until Run
        // returns. Each Run installs a new one before its DoModal.
        handler.dialogAnswer = [&](QDialog& shown)
        {
            // Flushing comes before the person acts, so that events queued while the dialog was
            // being shown are handled first.
            Flush();
            person(dialog);
            // Read after the person has acted: a button that ended the dialog has set the result
            // by then, and one that did nothing leaves it at 0.
            return shown.result();
        };
        return dialog.DoModal();
    }
    // The cast is unchecked, so the id must name an existing push button of the dialog. Qt ignores
    // a click on a disabled button.
    static void Press(CBCGPDialog& dialog, int id) { static_cast<QPushButton*>(dialog.GetDlgItem(id))->click(); }
    static void Screenshot(QWidget& dialog, const char* name)
    {
        // Saving a picture does not create its folder, so the folder is made first.
        QDir().mkpath(QStringLiteral(TOLVANE_SCREENSHOT_DIR));
        dialog.grab().save(QStringLiteral(TOLVANE_SCREENSHOT_DIR "/%1.png").arg(QString::fromLatin1(name)));
    }

    ScriptedModalHandler handler;
    // Declared after the handler because it is built on a reference to it; it is also destroyed
    // first, while the handler still exists.
    ScopedModalHandler seam{handler};
};

TEST_F(AcquisitionDialogsTest, BilevelBoxesTakeTheirTextsAndTheLimitsTakeDigitsOnly)
{
    CBipapDialog dialog(nullptr);
    // Texts set before DoModal are the initial texts of the boxes, and the same members are read
    // back after OK.
    dialog.m_strIpap = QStringLiteral("12");
    dialog.m_strO2 = QStringLiteral("2.5");
    const int result = Run<CBipapDialog>(dialog,
                                         [&](CBipapDialog& shown)
                                         {
                                             EXPECT_EQ(shown.Edit(CBipapDialog::IDC_IPAP)->text(), "12");
                                             EXPECT_EQ(shown.Edit(CBipapDialog::IDC_O2)->text(), "2.5");
                                             struct Box
                                             {
                                                 int id;
                                                 const char* typed;
                                                 const char* kept;
                                             };
                                             // The two limits and the pressure support drop
                                             // everything but digits, so "1a-2." leaves "12" and
                                             // "+20" leaves "20". The EPAP and other boxes take
                                             // free text, which is why "5.5 cm" keeps its point,
                                             // space and unit.
                                             for (const Box box : {Box{CBipapDialog::IDC_IPAP_MIN, "1a-2.", "12"},
                                                                   Box{CBipapDialog::IDC_EPAP_MAX, "+20", "20"},
                                                                   Box{CBipapDialog::IDC_PRESSURE_SUPPORT, "x4", "4"},
                                                                   Box{CBipapDialog::IDC_EPAP, "5.5 cm", "5.5 cm"},
                                                                   Box{CBipapDialog::IDC_OTHER, "mask leak", "mask leak"}})
                                             {
                                                 TypeText(shown.Edit(box.id), QString::fromLatin1(box.typed));
                                                 EXPECT_EQ(shown.Edit(box.id)->text(), QString::fromLatin1(box.kept));
                                             }
                                             Screenshot(shown, "bilevel-dialog");
                                             Press(shown, IDOK);
                                         });
    ASSERT_EQ(result, IDOK);
    EXPECT_EQ(dialog.m_strIpapMin, "12");
    EXPECT_EQ(dialog.m_strEpap, "5.5 cm");
    EXPECT_EQ(dialog.m_strOther, "mask leak");
    // Nobody typed into this box, so it must come back as it went in.
    EXPECT_EQ(dialog.m_strIpap, "12");
}

TEST_F(AcquisitionDialogsTest, CloseOptionsReturnTheCheckedChoice)
{
    struct Case
    {
        int initial;
        int clicked; // -1: none
        bool okEnabled;
        // 0 means that Return did not end the dialog.
        int result;
        int choice;
    };
    // A start value of 5 matches neither button: OK is disabled, Return leaves the dialog open and
    // the choice stays 5. A start value of -1 also checks nothing, but the click on button 0
    // enables OK and makes the choice 0.
    for (const Case c : {Case{0, -1, true, IDOK, 0}, Case{1, -1, true, IDOK, 1}, Case{0, 1, true, IDOK, 1},
                         Case{5, -1, false, 0, 5}, Case{-1, 0, true, IDOK, 0}})
    {
        SCOPED_TRACE(c.initial);
        CCloseOptionsDialog dialog(c.initial, nullptr);
        const int result = Run<CCloseOptionsDialog>(dialog,
                                                    [&](CCloseOptionsDialog& shown)
                                                    {
                                                        if (c.clicked >= 0)
                                                            shown.Button(c.clicked)->click();
                                                        // Both may be unchecked, as with a start value of 5,
                                                        // but never both checked.
                                                        EXPECT_NE(shown.Button(0)->isChecked() &&
                                                                      shown.Button(1)->isChecked(),
                                                                  true);
                                                        EXPECT_EQ(shown.GetDlgItem(IDOK)->isEnabled(), c.okEnabled);
                                                        // Two cases start with 0 and share the picture's
                                                        // name, so the picture that remains is the later
                                                        // one, with the second button checked.
                                                        if (c.initial == 0)
                                                            Screenshot(shown, "close-study-dialog");
                                                        PressKey(&shown, Qt::Key_Return);
                                                    });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(dialog.GetChoice(), c.choice);
    }
}

class StudyInformationDialogTest : public AcquisitionDialogsTest
{
protected:
    StudyInformationDialogTest()
    {
        // The classes must be registered before CreateInstance can make the records object by its
        // name.
        RegisterStudyControlClasses(&registry, "/s");
        // The records are cleared through a static call, not through an object, so they are
        // cleared before and after each test to keep record 3 of one test out of the next.
        CPatientRecords::ClearAll();
        registry.CreateInstance(std::string(kPsg) + kPatientRecordsSuffix, &records);
    }
    ~StudyInformationDialogTest() override { CPatientRecords::ClearAll(); }

    ClassRegistry registry;
    ComPtr<IPatientRecords> records;
};

TEST_F(StudyInformationDialogTest, OkCommitsTheRecordAndReadsBothNames)
{
    records->SetRecordField(3, "Surname", Variant("Ode"));
    // The record number is the 3 that was just filled in, and the prefix is the one the records
    // object was created with.
    CStudyInformationDialog dialog(3, kPsg, records.Get(), nullptr, &registry);
    const int result = Run<CStudyInformationDialog>(
        dialog,
        [&](CStudyInformationDialog& shown)
        {
            // The typing goes into the patient's first field.
            EXPECT_EQ(shown.focusWidget(),
                      shown.Control().GetControlWindow()->findChild<QLineEdit*>(QStringLiteral("Surname")));
            auto* given = shown.Control().GetControlWindow()->findChild<QLineEdit*>(QStringLiteral("GivenName"));
            // A failed assertion leaves only this lambda. OK is then never pressed, and the
            // assertion on the result ends the test.
            ASSERT_NE(given, nullptr);
            TypeText(given, QStringLiteral("Ann"));
            Screenshot(shown, "patient-details-dialog");
            Press(shown, IDOK);
        });
    ASSERT_EQ(result, IDOK);
    // Typing the given name alone marks the record as changed; the surname comes back from the
    // stored record.
    EXPECT_TRUE(dialog.IsChanged());
    EXPECT_EQ(dialog.GetSurname(), "Ode");
    EXPECT_EQ(dialog.GetGivenName(), "Ann");
}

TEST_F(StudyInformationDialogTest, NamesStayEmptyUnlessBothAreTexts)
{
    struct Case
    {
        const char* name;
        const char* prefix;
        bool withStudy;
    };
    // A record with a surname only; a dialog without its control; one without a study object.
    for (const Case c : {Case{"given name missing", kPsg, true}, Case{"no control", "Nobody", true},
                         Case{"no study object", kPsg, false}})
    {
        SCOPED_TRACE(c.name);
        // Clearing each time gives every case the same record: a surname and no given name.
        CPatientRecords::ClearAll();
        records->SetRecordField(3, "Surname", Variant("Ode"));
        CStudyInformationDialog dialog(3, c.prefix, c.withStudy ? records.Get() : nullptr, nullptr, &registry);
        EXPECT_EQ(Run<CStudyInformationDialog>(dialog, [&](CStudyInformationDialog& shown) { Press(shown, IDOK); }),
                  IDOK);
        // OK ends the dialog in all three cases, but nothing was typed, so nothing counts as
        // changed. The surname reads as empty although "Ode" is stored, because the names are
        // given out as a pair or not at all.
        EXPECT_FALSE(dialog.IsChanged());
        EXPECT_EQ(dialog.GetSurname(), "");
        EXPECT_EQ(dialog.GetGivenName(), "");
    }
}
} // namespace
