/*
 * Exercises the dialogs that choose a device and a configuration file, both alone and through the
 * frame's open and new commands. The fixture fills a temporary folder with usable and unusable
 * files and makes it the configuration folder while a test runs. A test first stores a function in
 * boxes.dialogAnswer and then calls DoModal or a command; the function runs while the dialog is
 * shown, works its controls through the helpers and returns the dialog's answer. The outcome is
 * then read from the dialog's members, the driver string, the application or the document.
 */
#include "foundation/SettingsAccessors.h"
#include "platform/Files.h"
#include "platform/StringConv.h"
#include "res/CommandIds.h"
#include "shell/DockingBar.h"
#include "shell/SelectConfigDialog.h"
#include "tests/shell/FrameTestSupport.h"
#include "tests/testmain/ThreadedSuites.h"

#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <fcntl.h>
#include <filesystem>
#include <gmock/gmock.h>
#include <sys/stat.h>

using ::testing::ElementsAre;

namespace
{
constexpr char kAmplifier[] = "Tolvane simulated sleep-study amplifier";
constexpr char kRecorder[] = "Tolvane simulated home sleep-test recorder";

// The identifier goes into the text unescaped, so it must not contain characters that XML
// reserves.
std::string Configuration(const std::string& deviceId)
{
    return "<?xml version=\"1.0\"?><TOLVANE><DEVICE><ID>" + deviceId + "</ID></DEVICE></TOLVANE>";
}

// Texts come back in row order, so a comparison with ElementsAre checks the sorting as well as the
// content.
std::vector<std::string> Items(const QListWidget& list)
{
    std::vector<std::string> items;
    for (int i = 0; i < list.count(); ++i)
        items.push_back(FromQString(list.item(i)->text()));
    return items;
}

// Picks a device type as a person does.
void ChooseDevice(QComboBox& combo, const std::string& text)
{
    // Qt sends activated for a person's choice but not for setCurrentIndex, so the signal is
    // emitted by hand after the index is set. An unknown text gives index -1, which clears the
    // selection.
    combo.setCurrentIndex(combo.findText(ToQString(text)));
    emit combo.activated(combo.currentIndex());
}

// A failed ASSERT leaves this helper but not the calling test, which then goes on without a
// selected file.
void SelectFile(QListWidget& list, const std::string& name)
{
    const auto found = list.findItems(ToQString(name), Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1);
    list.setCurrentItem(found.front());
}

// Clicking the real button runs the dialog's own OK handling, which sets the result the answer
// functions return. The casts are unchecked: the dialog must be a CBCGPDialog with a push button
// under IDOK.
void PressOk(QDialog& dialog)
{
    static_cast<QPushButton*>(static_cast<CBCGPDialog&>(dialog).GetDlgItem(IDOK))->click();
}

// A configuration folder with configurations of both simulated devices, display files (one even
// carrying a device identifier) and files that are no configuration.
class SelectConfigurationTest : public FrameFixtureBase, public ::testing::Test
{
protected:
    SelectConfigurationTest()
    {
        app.EnumerateDeviceDrivers();
        std::filesystem::create_directories(folder);
        // The previous path has to be read before the next line replaces it, because the
        // destructor puts it back for later tests.
        m_previousFolder = GetConfigurationPath();
        SetConfigurationPath(folder);
        // Names are written out of order and in mixed case. The expected order A, b, broken, NoId
        // then shows sorting without regard to case; plain byte order would put NoId.xml before
        // b.xml.
        Write("b.xml", Configuration("TolvanePSG"));
        Write("A.xml", Configuration("TolvanePSG"));
        Write("Home.xml", Configuration("TolvaneHST"));
        Write("Other.xml", Configuration("tolvanepsg")); // the identifier must match exactly
        // This one holds a matching identifier, yet the dialog must leave it out, so the file's
        // name has to decide and not its content.
        Write("Night.pol.xml", Configuration("TolvanePSG"));
        Write("Night.tnd.xml", "<QVTREND><GRAPHS/></QVTREND>");
        Write("Sleep.obs.xml", "<anything/>");
        // This file and NoId.xml are listed but greyed, one because its elements are not closed,
        // the other because it has no identifier. patientcal.xml, with a different root element,
        // is not listed at all.
        Write("broken.xml", "<TOLVANE><DEVICE>");
        Write("NoId.xml", "<TOLVANE><DEVICE/></TOLVANE>");
        Write("patientcal.xml", "<PATIENTCAL/>"); // well-formed, but no configuration
        Write("notes.txt", Configuration("TolvanePSG"));
    }
    ~SelectConfigurationTest() override
    {
        // The frame goes first, so that its teardown still meets the test's folder as the
        // configuration path.
        frame.reset();
        SetConfigurationPath(m_previousFolder);
    }
    void Write(const std::string& name, const std::string& text)
    {
        ASSERT_TRUE(WriteFileAtomic(folder + name, text));
    }

    // The trailing slash is needed: file names are appended directly, here and in the expected
    // paths.
    std::string folder = home.Path() + "config/";

private:
    std::string m_previousFolder;
};

TOLVANE_THREADED_SUITE(SelectConfigurationTest);

TEST_F(SelectConfigurationTest, TheDialogListsTheDevicesFilesAndFollowsTheDeviceChoice)
{
    // The dialog writes the chosen driver back into this variable, so it must outlive the dialog.
    std::string driver = "TolvanePSG";
    CSelectConfigDialog dialog(driver, "initial", app.DriverChoices());
    boxes.dialogAnswer = [&](QDialog& shown)
    {
        EXPECT_EQ(FromQString(shown.windowTitle()), "Select Configuration");
        // A file that cannot be opened is listed for every device, greyed, with the reason as its tip.
        EXPECT_THAT(Items(*dialog.FileList()), ElementsAre("A.xml", "b.xml", "broken.xml", "NoId.xml"));
        // Rows 2 and 3 are broken.xml and NoId.xml in the order checked above; the tip must tell a
        // syntax error from a missing identifier.
        for (const auto& [row, reason] : {std::pair{2, "at offset"}, std::pair{3, "names no device"}})
        {
            const QListWidgetItem* item = dialog.FileList()->item(row);
            EXPECT_FALSE(item->flags() & Qt::ItemIsEnabled);
            EXPECT_FALSE(item->flags() & Qt::ItemIsSelectable);
            EXPECT_THAT(FromQString(item->toolTip()), ::testing::HasSubstr(reason));
        }
        EXPECT_TRUE(dialog.FileList()->item(0)->flags() & Qt::ItemIsEnabled);
        EXPECT_TRUE(dialog.FileList()->item(0)->toolTip().isEmpty());
        EXPECT_THAT(Items(*dialog.DeviceCombo()), ElementsAre(kRecorder, kAmplifier));
        EXPECT_EQ(FromQString(dialog.DeviceCombo()->currentText()), kAmplifier);
        SaveScreenshot(shown, "select-configuration");

        ChooseDevice(*dialog.DeviceCombo(), kRecorder);
        // The driver string changes as soon as a device is chosen, before OK is pressed, and the
        // file list is filled again for the new device.
        EXPECT_EQ(driver, "TolvaneHST");
        EXPECT_THAT(Items(*dialog.FileList()), ElementsAre("broken.xml", "Home.xml", "NoId.xml"));
        SelectFile(*dialog.FileList(), "Home.xml");
        PressOk(shown);
        return shown.result();
    };
    // What a save killed an hour ago left behind goes when the folder is listed.
    Write("A.xml.tmp-Ab12Cd", "partial");
    // UTIME_OMIT leaves the access time alone; the modification time is set back 3600 seconds. The
    // file is made after the dialog object, so its disappearance must come from the listing while
    // DoModal runs.
    const timespec anHourAgo[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 3600, 0}};
    ::utimensat(AT_FDCWD, (folder + "A.xml.tmp-Ab12Cd").c_str(), anHourAgo, 0);
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.m_strConfigPath, folder + "Home.xml");
    EXPECT_EQ(dialog.m_strDisplayName, kRecorder);
    EXPECT_FALSE(std::filesystem::exists(folder + "A.xml.tmp-Ab12Cd"));
}

TEST_F(SelectConfigurationTest, OkWithoutAFileChoosesNoPathAndCancelLeavesTheDriver)
{
    std::string driver = "TolvanePSG";
    CSelectConfigDialog dialog(driver, "initial", app.DriverChoices());
    boxes.dialogAnswer = [&](QDialog& shown)
    {
        PressOk(shown);
        return shown.result();
    };
    // OK is accepted without a file: the path stays empty, and the display name passed in stays
    // because no device was chosen.
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.m_strConfigPath, "");
    EXPECT_EQ(dialog.m_strDisplayName, "initial");

    CSelectConfigDialog cancelled(driver, "", app.DriverChoices());
    // The answer function refers to one particular dialog, so the second dialog needs a function
    // of its own.
    boxes.dialogAnswer = [&](QDialog& shown)
    {
        ChooseDevice(*cancelled.DeviceCombo(), kRecorder);
        shown.reject();
        return shown.result();
    };
    EXPECT_EQ(cancelled.DoModal(), IDCANCEL);
}

TEST_F(SelectConfigurationTest, WithoutADriverTheListStaysEmptyAndNoDeviceIsPreselected)
{
    std::string driver;
    CSelectConfigDialog dialog(driver, "", app.DriverChoices());
    boxes.dialogAnswer = [&](QDialog& shown)
    {
        // Even the unreadable files, which otherwise appear whichever device is chosen, are left
        // out while there is no driver.
        EXPECT_EQ(dialog.FileList()->count(), 0);
        EXPECT_EQ(dialog.DeviceCombo()->currentIndex(), -1);
        return IDCANCEL;
    };
    dialog.DoModal();
}

TEST_F(SelectConfigurationTest, OpenConfigurationOpensTheChosenFileAndStoresTheDriver)
{
    MakeFrame(true);
    FlushPosted();
    std::vector<std::string> shownDialogs;
    boxes.dialogAnswer = [&](QDialog& shown)
    {
        // Titles are recorded before the type is checked, so an unexpected dialog, such as a save
        // prompt, is cancelled and also makes the comparison below fail.
        shownDialogs.push_back(FromQString(shown.windowTitle()));
        auto* select = dynamic_cast<CSelectConfigDialog*>(&shown);
        if (!select)
            return IDCANCEL;
        ChooseDevice(*select->DeviceCombo(), kRecorder);
        SelectFile(*select->FileList(), "Home.xml");
        PressOk(shown);
        return shown.result();
    };
    EXPECT_TRUE(frame->ExecuteCommand(ID_OPEN_CONFIGURATION));
    EXPECT_THAT(shownDialogs, ElementsAre("Select Configuration"));
    EXPECT_EQ(app.GetDriverName(), "TolvaneHST");
    EXPECT_EQ(app.GetDriverDisplayName(), kRecorder);
    EXPECT_EQ(app.GetDefaultDriver(), "TolvaneHST");
    EXPECT_EQ(document.GetConfigurationPath(), folder + "Home.xml");
}

TEST_F(SelectConfigurationTest, CancellingTheSavePromptEndsOpenAndNew)
{
    MakeFrame(true);
    FlushPosted();
    // A modified bar is what makes both commands ask about saving before they show their own
    // dialog.
    frame->Bar(BarSlot::Defaults)->SetModified(true);
    std::vector<std::string> shownDialogs;
    boxes.dialogAnswer = [&](QDialog& shown)
    {
        shownDialogs.push_back(
            dynamic_cast<CSelectConfigDialog*>(&shown) || dynamic_cast<CSelectDeviceDlg*>(&shown) ? "select"
                                                                                                  : "prompt");
        return IDCANCEL;
    };
    for (unsigned command : {ID_OPEN_CONFIGURATION, ID_NEW_CONFIGURATION})
    {
        shownDialogs.clear();
        // The command counts as handled although the person cancelled; the return value does not
        // tell whether a configuration was opened or made.
        EXPECT_TRUE(frame->ExecuteCommand(command));
        EXPECT_THAT(shownDialogs, ElementsAre("prompt")) << command;
        EXPECT_TRUE(frame->Bar(BarSlot::Defaults)->IsModified()) << "the edits are still there";
        EXPECT_EQ(app.GetDriverName(), kBuiltInDriverName);
    }
}

TEST_F(SelectConfigurationTest, NewConfigurationAsksForTheDeviceAndKeepsAnUntouchedChoice)
{
    MakeFrame(true);
    FlushPosted();
    EXPECT_TRUE(frame->IsCommandEnabled(ID_NEW_CONFIGURATION)) << "two drivers are registered";
    // A recognisable old name, so that the empty name expected below proves the command replaced
    // it.
    app.SetDriverDisplayName("before");
    std::string seen;
    boxes.dialogAnswer = [&](QDialog& shown)
    {
        auto* device = dynamic_cast<CSelectDeviceDlg*>(&shown);
        if (!device)
            return IDCANCEL;
        seen = FromQString(device->DeviceCombo()->currentText());
        SaveScreenshot(shown, "select-device");
        PressOk(shown);
        return shown.result();
    };
    EXPECT_TRUE(frame->ExecuteCommand(ID_NEW_CONFIGURATION));
    // The built-in driver's device is preselected. Accepting it untouched keeps that driver but
    // empties the display name, whereas an actual choice in the second round stores the device's
    // text.
    EXPECT_EQ(seen, kAmplifier);
    EXPECT_EQ(app.GetDriverName(), kBuiltInDriverName);
    EXPECT_EQ(app.GetDriverDisplayName(), "");
    EXPECT_EQ(app.GetDefaultDriver(), kBuiltInDriverName);

    boxes.dialogAnswer = [&](QDialog& shown)
    {
        if (auto* device = dynamic_cast<CSelectDeviceDlg*>(&shown))
        {
            ChooseDevice(*device->DeviceCombo(), kRecorder);
            PressOk(shown);
        }
        return shown.result();
    };
    EXPECT_TRUE(frame->ExecuteCommand(ID_NEW_CONFIGURATION));
    EXPECT_EQ(app.GetDriverName(), "TolvaneHST");
    EXPECT_EQ(app.GetDriverDisplayName(), kRecorder);
}
} // namespace

TEST_F(SelectConfigurationTest, SelectingTheDriverByTheDialogTakesOnlyAChosenDevice)
{
    app.SetDriverName("TolvanePSG");
    struct SCase
    {
        const char* name;
        const char* device; // chosen in the dialog; null: none
        int answer;
        bool taken;
        const char* driver;
    };
    // The cases run in this order on one application, and the driver column carries over: the
    // first moves it from TolvanePSG to TolvaneHST, the next two must leave it there, and the last
    // moves it back.
    const SCase cases[] = {
        {"a device chosen", kRecorder, IDOK, true, "TolvaneHST"},
        {"cancelled", kAmplifier, IDCANCEL, false, "TolvaneHST"},
        {"OK without a device", nullptr, IDOK, false, "TolvaneHST"},
        {"the other device", kAmplifier, IDOK, true, "TolvanePSG"},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        boxes.dialogAnswer = [&](QDialog& shown)
        {
            auto* select = dynamic_cast<CSelectConfigDialog*>(&shown);
            EXPECT_NE(select, nullptr);
            if (!select)
                return IDCANCEL;
            EXPECT_EQ(select->DeviceCombo()->currentIndex(), -1) << "nothing preselected";
            if (c.device)
                ChooseDevice(*select->DeviceCombo(), c.device);
            // The device has already been picked at this point, so cancelling must keep the choice
            // from reaching the application.
            if (c.answer == IDCANCEL)
                return IDCANCEL;
            PressOk(shown);
            return shown.result();
        };
        EXPECT_EQ(app.SelectDriverByDialog(), c.taken);
        EXPECT_EQ(app.GetDriverName(), c.driver);
    }
    EXPECT_EQ(app.GetDriverDisplayName(), kAmplifier);
    EXPECT_EQ(document.GetConfigurationPath(), "") << "no file is opened";
}
