// "New Study" over a temporary configuration folder, with the simulated drivers' controls.
#include "acquisition/NewStudyDialog.h"
#include "components/interfaces/Montage.h"
#include "components/interfaces/StudyStore.h"
#include "components/montage/MontageClasses.h"
#include "components/simdevice/SimDeviceClasses.h"
#include "components/simdevice/SimInputs.h"
#include "components/studycontrols/StudyControls.h"
#include "components/studystore/StudyStoreClasses.h"
#include "foundation/AppRegistry.h"
#include "foundation/SettingsAccessors.h"
#include "platform/Files.h"
#include "platform/ModalService.h"
#include "platform/StringConv.h"
#include "platform/XmlDom.h"
#include "platform/com/ClassRegistry.h"
#include "recording/Study.h"
#include "tests/acquisition/RecordingUiTest.h"
#include "tests/testmain/TempHome.h"
#include "tests/testmain/ThreadedSuites.h"
#include "tests/testmain/UiInput.h"

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

// The simulated drivers' names, which name their controls.
constexpr char kPsg[] = "TolvanePSG";
// Also serves as the prefix the dialog uses to find a driver's New Study control; a prefix without
// such a control leaves the dialog unusable.
constexpr char kHst[] = "TolvaneHST";

namespace
{
// Keeps the list's own order, so comparing with the result checks the sorting as well as the
// entries.
std::vector<std::string> Items(const QComboBox& list)
{
    std::vector<std::string> items;
    for (int i = 0; i < list.count(); ++i)
        items.push_back(FromQString(list.itemText(i)));
    return items;
}

// The device ID ties a configuration to one driver, which is how the dialog filters its list. The
// defaults are inserted as they are, so they must be well-formed markup themselves.
std::string Configuration(const std::string& device, const std::string& defaults = {})
{
    return "<?xml version=\"1.0\"?><TOLVANE><DEVICE><ID>" + device + "</ID></DEVICE>" + defaults + "</TOLVANE>";
}

class NewStudyDialogTest : public ::testing::Test
{
protected:
    NewStudyDialogTest()
    {
        // Accepting the dialog stores its choices in the settings. Clearing the caches here and in
        // the destructor keeps one test's choices from showing up in the next.
        ResetAllSettingsCachesForTest();
        RegisterSimDeviceClasses(&registry);
        RegisterMontageClasses(&registry);
        RegisterStudyStoreClasses(&registry);
        RegisterStudyControlClasses(&registry, home.Path() + "studies");
        folder = home.Path() + "configs/";
        QDir().mkpath(ToQString(folder));
        // Two configurations belong to the amplifier and one to the HST, so a list that ignored
        // the device would show three.
        home.WriteFile("configs/Adult PSG.xml", Configuration(kSimulatedPsgProgId));
        home.WriteFile("configs/another.xml", Configuration(kSimulatedPsgProgId));
        home.WriteFile("configs/Home test.xml", Configuration(kSimulatedHstProgId));
        // An element cut short, which does not load as a montage. It carries the layouts' ending,
        // so the listing has to try it and leave it out.
        home.WriteFile("configs/broken.pol.xml", "<MONTAGE");
        ComPtr<IQvMontage> montage;
        registry.CreateInstance(kMontageProgId, &montage);
        // Layouts are written by the montage class itself, so they are sure to be in the form it
        // loads. The names differ in the case of their first letter to test the sorting.
        montage->Save(folder + "Night.pol.xml");
        montage->Save(folder + "arousal.pol.xml");
    }
    ~NewStudyDialogTest() override { ResetAllSettingsCachesForTest(); }

    // The registry is passed by address and the lambda captures the fixture, so the services must
    // not outlive the test.
    SNewStudyServices Services()
    {
        SNewStudyServices services;
        services.registry = &registry;
        services.configurationFolder = folder;
        services.freeSpaceMB = [this](const std::string& measured)
        {
            // Remembers which folder was asked about, so tests can check how the dialog gets from
            // a study path to the folder it measures.
            measuredFolder = measured;
            // Read at the time of the call, so a test can change freeMB between runs without
            // building new services by hand.
            return freeMB;
        };
        return services;
    }
    // Runs the dialog; the person acts on it while it is shown. Returns how it ended (0: still open).
    int Run(CNewStudyDialog& dialog, const std::function<void(CNewStudyDialog&)>& person)
    {
        // The callback serves every dialog shown during the run. Pressing OK inside `person` can
        // open the serial warning, which comes back into this same callback while the outer call
        // is still running.
        handler.dialogAnswer = [&](QDialog& shown)
        {
            // Told apart by address: the dialog under test is handed to the person, while another
            // one has its title noted and gets the prepared answer.
            if (&shown == &dialog)
            {
                Flush();
                person(dialog);
                // Stays 0 when the dialog refused OK, which is how the tests recognise one that
                // was not accepted.
                return shown.result();
            }
            otherDialogs.push_back(FromQString(shown.windowTitle()));
            return serialAnswer;
        };
        return dialog.DoModal();
    }
    // Fields are found by their Qt object names, and findChild gives null for an unknown one.
    // Callers use the result unchecked, so the control must exist before this is called.
    static QLineEdit* Entry(CNewStudyDialog& dialog, const char* name)
    {
        return dialog.Control().GetControlWindow()->findChild<QLineEdit*>(QString::fromLatin1(name));
    }
    static void EnterPatient(CNewStudyDialog& dialog, const QString& root = QStringLiteral("/nowhere/p1"))
    {
        TypeText(Entry(dialog, "SURNAME"), QStringLiteral("Ode"));
        TypeText(Entry(dialog, "ID"), QStringLiteral("p1"));
        // Cleared first so that the path typed is the whole content of the field, whatever it held
        // before.
        Entry(dialog, "ROOTPATH")->clear();
        TypeText(Entry(dialog, "ROOTPATH"), root);
    }
    static void Choose(QComboBox* list, const char* text)
    {
        const int index = list->findText(QString::fromLatin1(text));
        // findText returns -1 for a text that is not listed. The ASSERT stops this helper but not
        // the test that called it.
        ASSERT_GE(index, 0) << text;
        list->setCurrentIndex(index);
        // Setting the index from code does not raise activated, so the signal a person's choice
        // would send is sent here.
        emit list->activated(index);
    }
    // Runs the dialog for a study in `root` of "Adult PSG" with the layout "Night", pressing OK; returns how
    // it ended (0: still open).
    int RunToOk(const std::string& root)
    {
        // The `false` says there is no serial link, so no link warning mixes with the message
        // boxes the callers count.
        CNewStudyDialog dialog(kSimulatedPsgProgId, kPsg, false, {}, {}, nullptr, Services());
        return Run(dialog,
                   [&](CNewStudyDialog& shown)
                   {
                       Choose(shown.Configurations(), "Adult PSG");
                       Choose(shown.TraceLayouts(), "Night");
                       EnterPatient(shown, ToQString(root));
                       PressOk(shown);
                   });
    }
    static bool OkEnabled(CNewStudyDialog& dialog) { return dialog.GetDlgItem(IDOK)->isEnabled(); }
    // Has no check of its own: click() on a disabled button does nothing, and Run then returns 0
    // just as for a refusal.
    static void PressOk(CNewStudyDialog& dialog) { static_cast<QPushButton*>(dialog.GetDlgItem(IDOK))->click(); }

    TempHome home;
    ClassRegistry registry;
    std::string folder;
    // Well above the 800 MB from which the dialog stays quiet, so tests on other subjects get no
    // disk message.
    int freeMB = 5000;
    std::string measuredFolder;
    // Cancel by default, so a warning a test did not expect keeps its dialog open and makes the
    // test fail.
    int serialAnswer = IDCANCEL;
    std::vector<std::string> otherDialogs;
    ScriptedModalHandler handler;
    // Built from `handler`, so it comes after it; destruction in reverse order ends it while the
    // handler still exists.
    ScopedModalHandler seam{handler};
};

// The dialog opens centred on the window it belongs to, wherever that is, with the typing in the patient's
// first field.
TEST_F(NewStudyDialogTest, OpensCentredOnItsWindowWithTheFocusInTheFirstField)
{
    QWidget window;
    // Two places of different size, so a dialog that opened at a fixed spot could not pass both
    // times.
    for (const QRect place : {QRect(40, 30, 1000, 720), QRect(300, 200, 900, 800)})
    {
        SCOPED_TRACE(place.x());
        window.setGeometry(place);
        window.show();
        CNewStudyDialog dialog(kSimulatedPsgProgId, kPsg, false, "", "", &window, Services());
        QPoint centre;
        QWidget* focus = nullptr;
        Run(dialog,
            [&](CNewStudyDialog& shown)
            {
                // Taken while the dialog is up; the values are compared after it has closed.
                centre = shown.frameGeometry().center();
                focus = shown.focusWidget();
            });
        const QPoint off = centre - window.frameGeometry().center();
        // Two pixels are allowed, since the centre of a rectangle with an even side falls between
        // pixels and is rounded.
        EXPECT_LE(std::abs(off.x()), 2) << off.x();
        EXPECT_LE(std::abs(off.y()), 2) << off.y();
        EXPECT_EQ(focus, Entry(dialog, "SURNAME"));
    }
}
TOLVANE_THREADED_SUITE(NewStudyDialogTest);

TEST_F(NewStudyDialogTest, ListsTheDevicesConfigurationsAndTheLayoutsTheMontageLoads)
{
    CNewStudyDialog dialog(kSimulatedPsgProgId, kPsg, false, {}, {}, nullptr, Services());
    Run(dialog,
        [&](CNewStudyDialog& shown)
        {
            // The HST's configuration and the layouts (also *.xml) are not the amplifier's.
            EXPECT_EQ(Items(*shown.Configurations()), (std::vector<std::string>{"Adult PSG", "another"}));
            // Sorted without regard to case: by character code "Night" would come before
            // "arousal". The broken layout is left out because it does not load.
            EXPECT_EQ(Items(*shown.TraceLayouts()), (std::vector<std::string>{"arousal", "Night"}));
            EXPECT_FALSE(shown.AmbulatoryModes()->isEnabled());
            // The modes are filled in even for a device that cannot use them; the list is just
            // disabled.
            EXPECT_EQ(shown.AmbulatoryModes()->count(), 3);
            // QPixmap::save does not create folders, so the folder has to exist first.
            QDir().mkpath(QStringLiteral(TOLVANE_SCREENSHOT_DIR));
            shown.grab().save(QStringLiteral(TOLVANE_SCREENSHOT_DIR "/new-study-dialog.png"));
        });
    EXPECT_FALSE(dialog.IsAmbulatoryCapable());
    EXPECT_TRUE(CNewStudyDialog::DeviceSupportsAmbulatory(registry, kSimulatedHstProgId));
    EXPECT_TRUE(CNewStudyDialog::DeviceSupportsAmbulatory(registry, kHst)); // by the driver's name
    EXPECT_FALSE(CNewStudyDialog::DeviceSupportsAmbulatory(registry, "No.Such.Driver"));
}

// OK follows the state of three things, patient, configuration and layout, and is recomputed as
// they change: it comes on with the last one and goes off again when the surname is emptied.
TEST_F(NewStudyDialogTest, OkNeedsAValidPatientAConfigurationAndALayout)
{
    CNewStudyDialog dialog(kSimulatedPsgProgId, kPsg, false, {}, {}, nullptr, Services());
    const int result = Run(dialog,
                           [&](CNewStudyDialog& shown)
                           {
                               EXPECT_FALSE(OkEnabled(shown));
                               Choose(shown.Configurations(), "Adult PSG");
                               Choose(shown.TraceLayouts(), "Night");
                               EXPECT_FALSE(OkEnabled(shown)); // no patient yet
                               EnterPatient(shown);
                               EXPECT_TRUE(OkEnabled(shown));
                               // A patient with an ID but no surname is not valid, so OK has to go
                               // off again.
                               Entry(shown, "SURNAME")->clear();
                               TypeText(Entry(shown, "ID"), QStringLiteral("x"));
                               EXPECT_FALSE(OkEnabled(shown));
                               TypeText(Entry(shown, "SURNAME"), QStringLiteral("Ode"));
                               PressOk(shown);
                           });
    ASSERT_EQ(result, IDOK);
    EXPECT_EQ(dialog.GetConfigurationPath(), folder + "Adult PSG.xml");
    // The list shows "Night", while the path returned carries the folder and the full double
    // ending.
    EXPECT_EQ(dialog.GetTraceLayoutPath(), folder + "Night.pol.xml");
    EXPECT_EQ(dialog.GetPatientDisplayName(), "Ode");
    XmlDocument patient;
    ASSERT_TRUE(patient.LoadXml(dialog.GetPatientText()));
    // The study folder has no getter of its own in this test; it is read from the patient's XML.
    EXPECT_EQ(patient.Node().SelectSingleNode("./PATIENT/ROOTPATH").Text(), "/nowhere/p1");
    // The nearest folder that exists is measured for a study folder still to be made.
    EXPECT_EQ(measuredFolder, "/");

    // The next New Study starts from the same choices.
    CNewStudyDialog again(kSimulatedPsgProgId, kPsg, false, {}, {}, nullptr, Services());
    // Nobody acts in this run, so the selection comes from the settings the first dialog stored
    // when it was accepted.
    Run(again, [&](CNewStudyDialog& shown) { EXPECT_EQ(shown.Configurations()->currentText(), "Adult PSG"); });
    const CAppRegistry settings(true, kSettingsCompany, kAcquisitionProductFolder);
    // The layout is remembered by the name shown in the list, not by its path.
    EXPECT_EQ(settings.GetString("Settings", "LastPolygraph"), "Night");
}

TEST_F(NewStudyDialogTest, AConfigurationsDefaultLayoutIsSelectedWhateverItsEnding)
{
    // The first three spellings lead to the same list entry. "None" matches no layout and must
    // leave the selection empty instead of falling back to another one.
    for (const char* polygraph : {"Night", "Night.pol", "Night.pol.xml", "None"})
    {
        SCOPED_TRACE(polygraph);
        // Replaces the fixture's file before the dialog is made, so the defaults are there when
        // the configuration is chosen.
        home.WriteFile("configs/Adult PSG.xml",
                       Configuration(kSimulatedPsgProgId, std::string("<DEFAULTCONFIG><POLYGRAPH>") + polygraph +
                                                              "</POLYGRAPH><SCORETYPE>PEDIATRIC</SCORETYPE>"
                                                              "</DEFAULTCONFIG>"));
        CNewStudyDialog dialog(kSimulatedPsgProgId, kPsg, false, {}, {}, nullptr, Services());
        Run(dialog,
            [&](CNewStudyDialog& shown)
            {
                Choose(shown.Configurations(), "Adult PSG");
                EXPECT_EQ(shown.TraceLayouts()->currentText(),
                          std::string(polygraph) == "None" ? QString() : QStringLiteral("Night"));
                XmlDocument patient;
                ASSERT_TRUE(patient.LoadXml(shown.Control().GetText("")));
                // The score type passes from the configuration into the patient's data, and it
                // does so even when the default layout is not found.
                EXPECT_EQ(patient.Node().SelectSingleNode("./PATIENT/SCORETYPE").Text(), "PEDIATRIC");
            });
    }
}

TEST_F(NewStudyDialogTest, WithoutItsControlOrMontageServerTheDialogCannotBeAccepted)
{
    // No New Study control for the prefix: OK stays off, and OK by keyboard does nothing.
    CNewStudyDialog noControl(kSimulatedPsgProgId, "Nobody", false, {}, {}, nullptr, Services());
    EXPECT_EQ(Run(noControl,
                  [&](CNewStudyDialog& shown)
                  {
                      EXPECT_FALSE(OkEnabled(shown));
                      EXPECT_EQ(shown.Configurations()->count(), 0);
                      // Return would normally press the default button. The result of 0 shows that
                      // the key cannot get round the disabled OK.
                      PressKey(&shown, Qt::Key_Return);
                  }),
              0);
    // No montage server: no layout can be listed.
    ClassRegistry bare;
    // Drivers and controls are registered but not the montage classes, so a configuration can be
    // chosen and a patient entered. The absent layout is then the one thing that keeps OK off.
    RegisterSimDeviceClasses(&bare);
    RegisterStudyControlClasses(&bare, home.Path());
    SNewStudyServices services = Services();
    services.registry = &bare;
    CNewStudyDialog noMontage(kSimulatedPsgProgId, kPsg, false, {}, {}, nullptr, services);
    Run(noMontage,
        [&](CNewStudyDialog& shown)
        {
            EXPECT_EQ(shown.TraceLayouts()->count(), 0);
            Choose(shown.Configurations(), "Adult PSG");
            EnterPatient(shown);
            EXPECT_FALSE(OkEnabled(shown));
        });
}

TEST_F(NewStudyDialogTest, TheStudyFoldersDiskDecides)
{
    // Below the disk-full threshold there is no study; below the low one the study records, and it is said
    // what happens when the disk fills meanwhile.
    const std::string full =
        "Sorry, there is insufficient disk space to record a study.  Try freeing some space and try again.";
    const std::string low =
        "Disk space is running low.  If you continue, the recording pauses when the disk is "
        "full and resumes when space is freed.";
    struct Case
    {
        int freeMB;
        std::vector<unsigned> icons; // the message boxes shown
        int result;
        std::vector<std::string> texts;
    };
    // The values sit on both sides of two limits: 299 is refused and 300 accepted with a notice,
    // 799 still gives the notice and 800 does not. A negative amount is treated like a full disk.
    const Case cases[] = {{-1, {MB_ICONSTOP}, 0, {full}},
                          {299, {MB_ICONSTOP}, 0, {full}},
                          {300, {MB_ICONEXCLAMATION}, IDOK, {low}},
                          {799, {MB_ICONEXCLAMATION}, IDOK, {low}},
                          {800, {}, IDOK, {}},
                          {801, {}, IDOK, {}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.freeMB);
        freeMB = c.freeMB;
        // The handler keeps boxes from earlier cases, which would be counted again here.
        handler.boxes.clear();
        const int result = RunToOk(home.Path() + "studies/p1");
        EXPECT_EQ(result, c.result);
        std::vector<unsigned> icons;
        std::vector<std::string> texts;
        for (const MessageBoxRequest& box : handler.boxes)
        {
            // The flags hold buttons as well as the icon; the mask leaves the icon to compare.
            icons.push_back(box.flags & MB_ICONMASK);
            texts.push_back(box.text);
        }
        EXPECT_EQ(icons, c.icons);
        EXPECT_EQ(texts, c.texts);
        // Neither "studies/p1" nor "studies" exists at this point, so the search for an existing
        // folder climbs to the temporary home. The last character is cut because Path() ends with
        // a slash.
        EXPECT_EQ(measuredFolder, home.Path().substr(0, home.Path().size() - 1));
    }
}

// What New Study does with a folder that holds something is what the store's creation does with it, as the
// program creates its study (over a study that recorded nothing, the program's own files named): the dialog
// goes on where the creation makes the study anew, and stays open, saying why, where the creation would
// refuse the folder. Only a study that recorded nothing and reads whole is made anew.
TEST_F(NewStudyDialogTest, TheDialogAndTheStoreJudgeAFolderAlike)
{
    // A study of patient "p1", with a channel when asked, that `fill` gives more before it is saved.
    using Filling = std::function<void(IQvStudyStore*)>;
    // Returns a function instead of making the study at once, because the table of cases is built
    // before the folders are chosen. `fill` and `channel` are captured by copy since they are used
    // after this call has returned.
    const auto study = [this](const Filling& fill, bool channel = true)
    {
        return [this, fill, channel](const std::string& folder)
        {
            ComPtr<IQvStudyStore> store;
            ASSERT_EQ(registry.CreateInstance(kStudyStoreProgId, &store), S_OK);
            ASSERT_EQ(store->Create(folder), S_OK);
            ComPtr<IQvPatient> patient;
            ASSERT_EQ(store->GetPatient(patient.Put()), S_OK);
            patient->SetValue(kPatientIdValue, Variant("p1"));
            ComPtr<IQvChannelList> channels;
            store->GetChannels(channels.Put());
            ComPtr<IQvStoredChannel> made;
            // The channel decides the outcome: a study with a patient but no channels is refused,
            // although it recorded nothing either.
            if (channel)
            {
                ASSERT_EQ(channels->CreateChannel(0, made.Put()), S_OK);
            }
            // Runs before Save, so what it adds is on disk when the dialog looks at the folder.
            fill(store.Get());
            ASSERT_EQ(store->Save(), S_OK);
            // Closed so that the dialog, and then the creation, meet a study nobody has open.
            ASSERT_EQ(store->Close(), S_OK);
        };
    };
    const Filling nothing = [](IQvStudyStore*) {};
    struct Case
    {
        const char* what;
        std::function<void(const std::string& folder)> make;
        bool madeAnew;
    };
    const Case cases[] = {
        {"an empty folder", [](const std::string& folder) { QDir().mkpath(ToQString(folder)); }, true},
        {"the program's files of a New Study cut short",
         [](const std::string& folder)
         {
             QDir().mkpath(ToQString(folder));
             // These are files the program itself puts into a study folder. Finding them without a
             // study must not block a new one.
             ASSERT_TRUE(WriteFileAtomic(folder + "/" + CStudy::kTickLogName, "ticks"));
             ASSERT_TRUE(WriteFileAtomic(folder + "/" + CStudy::kConfigCopyName, "<TOLVANE/>"));
         },
         true},
        {"a study that recorded nothing", study(nothing), true},
        {"a study that recorded nothing and does not read whole",
         [&](const std::string& folder)
         {
             study(nothing)(folder);
             // Starts from a sound study and appends a line its journal cannot contain. The
             // temporary stream is closed at the end of the statement, so the line is written
             // before the dialog reads the folder.
             std::ofstream(folder + "/study.journal", std::ios::app) << "not an entry\n";
         },
         false},
        {"a study with a second", study([](IQvStudyStore* store) { store->AddRecordedSeconds(1); }), false},
        {"a study with a calibration second",
         study([](IQvStudyStore* store) { store->AddCalibrationSeconds(1); }), false},
        {"a study with an event",
         study(
             [](IQvStudyStore* store)
             {
                 ComPtr<IQvStudyList> events;
                 store->GetUserEvents(events.Put());
                 ComPtr<IUnknown> event;
                 events->CreateItem(event.Put());
                 events->Add(event.Get());
             }),
         false},
        {"a study of a patient without channels", study(nothing, false), false},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A folder of its own for each case, p1, p2 and so on, so a study made by one case cannot
        // affect the next.
        const std::string folder = home.Path() + "studies/p" + std::to_string(++n);
        c.make(folder);
        handler.boxes.clear();
        // The dialog judges first, because a successful creation further down changes the folder
        // it would be looking at.
        const int result = RunToOk(folder);
        EXPECT_EQ(result == IDOK, c.madeAnew);
        // A refusal has to give its reason in exactly one box; an accepted folder gives none.
        EXPECT_EQ(handler.boxes.size(), c.madeAnew ? 0u : 1u);

        ComPtr<IQvStudySettings> settings;
        ComPtr<IQvStudyServer> server;
        ComPtr<IQvStudyStore> store;
        ASSERT_EQ(registry.CreateInstance(kStudySettingsProgId, &settings), S_OK);
        ASSERT_EQ(registry.CreateInstance(kStudyServerProgId, &server), S_OK);
        ASSERT_EQ(registry.CreateInstance(kStudyStoreProgId, &store), S_OK);
        Variant replaced;
        settings->SetValue("StudySettingsXMLString",
                           Variant("<PATIENT><ROOTPATH>" + folder + "</ROOTPATH></PATIENT>"), &replaced);
        // Names the program's own files, so the creation can tell them from foreign content. The
        // case with the tick log and the configuration copy depends on this.
        settings->SetValue(kCreatorFilesValue, Variant(CStudy::CreatorFileNames()), &replaced);
        const HRESULT created = server->CreateStudy(settings.Get(), store.Get(), kCreateOverUnrecordedStudy);
        // The same flag sets both expectations, so a rule changed in the dialog or the store alone
        // fails here.
        EXPECT_EQ(created, c.madeAnew ? S_OK : STG_E_FILEALREADYEXISTS);
        store->Close();
    }
}

TEST_F(NewStudyDialogTest, ASerialLinkWarnsBeforeALocalRecording)
{
    struct Case
    {
        const char* driver;
        const char* prefix;
        int mode;
        int answer;
        int warnings;
        int result;
    };
    // Modes 0 and 2 warn over a serial link and mode 1 does not. Where a warning appears, its
    // answer decides: Cancel leaves the dialog open with 0, OK goes on. In the mode 1 case the
    // prepared Cancel is not used.
    const Case cases[] = {{kSimulatedPsgProgId, kPsg, 0, IDCANCEL, 1, 0},
                          {kSimulatedPsgProgId, kPsg, 0, IDOK, 1, IDOK},
                          {kSimulatedHstProgId, kHst, 1, IDCANCEL, 0, IDOK},
                          {kSimulatedHstProgId, kHst, 2, IDCANCEL, 1, 0},
                          {kSimulatedHstProgId, kHst, 0, IDOK, 1, IDOK}};
    home.WriteFile("configs/Home test.xml", Configuration(kSimulatedHstProgId));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.driver) + " mode " + std::to_string(c.mode));
        serialAnswer = c.answer;
        otherDialogs.clear();
        CNewStudyDialog dialog(c.driver, c.prefix, true, {}, {}, nullptr, Services());
        const int result = Run(dialog,
                               [&](CNewStudyDialog& shown)
                               {
                                   // The list holds just the driver's own configurations, so the
                                   // name has to match the driver. Wrapping one side in
                                   // std::string compares the characters, not the pointers.
                                   Choose(shown.Configurations(),
                                          c.driver == std::string(kSimulatedPsgProgId) ? "Adult PSG" : "Home test");
                                   Choose(shown.TraceLayouts(), "Night");
                                   shown.AmbulatoryModes()->setCurrentIndex(c.mode);
                                   EnterPatient(shown);
                                   PressOk(shown);
                               });
        // Builds a list with as many "Warning" titles as expected: none for 0, one for 1.
        EXPECT_EQ(otherDialogs, std::vector<std::string>(c.warnings, "Warning"));
        EXPECT_EQ(result, c.result);
        if (result == IDOK)
        {
            EXPECT_EQ(dialog.GetAmbulatoryMode(), c.mode);
            // Mode 0 returns no ambulatory settings, while an accepted mode 1 has to return some.
            EXPECT_EQ(dialog.GetAmbulatorySettings().empty(), c.mode == 0);
        }
    }
}

TEST_F(NewStudyDialogTest, ThePatientGivenByTheCallerFillsTheControl)
{
    CNewStudyDialog dialog(kSimulatedPsgProgId, kPsg, false, {},
                           "<PATIENT><SURNAME>Ode</SURNAME><ID>9</ID><ROOTPATH>/s/9</ROOTPATH></PATIENT>", nullptr,
                           Services());
    Run(dialog,
        [&](CNewStudyDialog& shown)
        {
            EXPECT_EQ(Entry(shown, "SURNAME")->text(), QStringLiteral("Ode"));
            // Surname, ID and study folder from the caller are enough for a valid patient, with
            // nothing typed.
            EXPECT_TRUE(shown.Control().IsValid());
        });
}
} // namespace
