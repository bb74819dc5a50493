/*
 * Runs the frame's save, save-as, close and trend layout commands against real files under the
 * fixture's home folder, then checks the bytes on disk, the questions asked and the modified flags
 * left behind. A test opens the configuration through the shared fixture and marks or edits
 * something where the case needs it. It then scripts the answers in boxes and runs the command.
 * The scripts have to be set before the command, because the dialogs are answered while it runs.
 * Work that the frame posts is flushed before results are read.
 */
#include "components/montage/MontageClasses.h"
#include "foundation/SettingsAccessors.h"
#include "platform/Files.h"
#include "platform/TextUtil.h"
#include "res/CommandIds.h"
#include "shell/DockingBar.h"
#include "shell/FileSaver.h"
#include "shell/SaveErrorDialog.h"
#include "shell/SavePolygraphDialog.h"
#include "shell/TrendConfigPageBar.h"
#include "trends/TrendConfigBar.h"
#include "trends/TrendCtrl.h"
#include "tests/platform/gui/WindowTestSupport.h"
#include "tests/shell/FrameTestSupport.h"
#include "tests/shell/SaveFakes.h"
#include "tests/testmain/ThreadedSuites.h"

#include <gmock/gmock.h>
#include <QCheckBox>
#include <QComboBox>
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace
{
// The program's frame and document on the simulated amplifier, made without the configuration editor's
// bars: the sections read from the file stand in for them, with the slots' own modified flags.
class FrameSaveTest : public FrameFixtureBase, public ::testing::Test
{
protected:
    // The member initialisers have run by now, so the configuration file already exists when the
    // settings are pointed at its folder. The folder set before is kept, because the setting
    // outlives the fixture.
    FrameSaveTest()
    {
        m_previousFolder = GetConfigurationPath();
        SetConfigurationPath(folder);
    }
    ~FrameSaveTest() override
    {
        // The frame goes first, so that anything it does while being destroyed still sees the
        // test's folder and not the restored one.
        frame.reset();
        SetConfigurationPath(m_previousFolder);
    }

    // Returns void because the ASSERT macros leave the function without a value. Call it after
    // arranging the files on disk and before touching the frame, which does not exist until then.
    void OpenConfiguration()
    {
        MakeFrame(true);
        // Handles what creating the frame posted, so that it cannot mix with the opening that
        // follows.
        FlushPosted();
        ASSERT_NO_FATAL_FAILURE(OpenSettled(document, path));
        // The byte-for-byte expectations rest on the sections kept from the file, so a test makes
        // sense only once these are loaded.
        ASSERT_TRUE(frame->Saver().ConfigWriter().PassThrough().IsLoaded());
    }

    // Ends in a slash, since the tests append bare file names to it.
    std::string folder = home.Path() + "config/";
    // Initialising this member also writes the file. A test that wants something else at this path
    // has to remove it first.
    std::string path = home.WriteFile("config/Adult.xml", kSavedConfiguration);

private:
    std::string m_previousFolder;
};

TOLVANE_THREADED_SUITE(FrameSaveTest);

// Only the flag is set and no content changes, so the rewritten file must equal the text it was
// read from. Save is disabled before the flag is set and again after the save clears it.
TEST_F(FrameSaveTest, SaveRewritesTheOpenConfigurationByteForByte)
{
    OpenConfiguration();
    EXPECT_FALSE(frame->IsCommandEnabled(ID_FILE_SAVE));
    frame->Bar(BarSlot::Alerts)->SetModified(true);
    ASSERT_TRUE(frame->ExecuteCommand(ID_FILE_SAVE));
    EXPECT_TRUE(boxes.dialogs.empty()) << "a named configuration is saved where it is";
    EXPECT_EQ(ReadWholeFile(path), kSavedConfiguration);
    EXPECT_FALSE(frame->Bar(BarSlot::Alerts)->IsModified());
    EXPECT_FALSE(frame->IsCommandEnabled(ID_FILE_SAVE));
}

TEST_F(FrameSaveTest, SaveAsWritesTheCopyAndTheDocumentFollowsIt)
{
    OpenConfiguration();
    boxes.dialogAnswer = [](QDialog& dialog)
    {
        // Picks kind 0, the configuration, and gives it a bare name. The saver adds the folder and
        // extension, so "Copy" becomes Copy.xml beside the original.
        SetPromptKind(dialog, 0, true, "Copy");
        return PressButton(dialog, CConfigPromptSave::IDC_SAVE_SELECTED);
    };
    ASSERT_TRUE(frame->ExecuteCommand(ID_FILE_SAVE_AS));
    EXPECT_EQ(boxes.dialogs.size(), 1u);
    EXPECT_EQ(ReadWholeFile(folder + "Copy.xml"), kSavedConfiguration);
    EXPECT_EQ(document.GetConfigurationPath(), folder + "Copy.xml");
}

TEST_F(FrameSaveTest, ClosingWithChangesSavesTheChosenFileFirst)
{
    OpenConfiguration();
    // With the file gone, whatever is found at the path after closing must have been written by
    // the save, from what the frame holds in memory.
    std::filesystem::remove(path);
    frame->Bar(BarSlot::PhysicalInputs)->SetModified(true);
    // Accepts the prompt as it comes up, so the modified configuration must already be selected
    // under its present name.
    boxes.dialogAnswer = [](QDialog& dialog)
    { return PressButton(dialog, CConfigPromptSave::IDC_SAVE_SELECTED); };
    frame->close();
    EXPECT_FALSE(frame->isVisible());
    EXPECT_EQ(ReadWholeFile(path), kSavedConfiguration) << "the sections were kept from the file read";
}
TEST_F(FrameSaveTest, AReadOnlyConfigurationIsNotReplacedAndStaysToBeSaved)
{
    OpenConfiguration();
    // Putting a new file in an old one's place depends on the folder's permissions, not the
    // file's, so mode 0444 would not stop it. The saver has to respect the mode itself.
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    // Stamped after the chmod, so the mode change cannot be taken for an effect of the save.
    const FileStamp before = StampFile(path);
    frame->Bar(BarSlot::Alerts)->SetModified(true);
    std::vector<std::string> shown;
    boxes.dialogAnswer = [&](QDialog& dialog)
    {
        // One handler serves both dialogs and tells them apart by type, recording them in the
        // order they appear.
        if (auto* errors = dynamic_cast<CSaveErrorDialog*>(&dialog))
        {
            shown.push_back("errors: " +
                            errors->GetDlgItemText(CSaveErrorDialog::IDC_LINE_FIRST).toStdString());
            return PressButton(dialog, IDOK);
        }
        shown.push_back("prompt");
        return PressButton(dialog, IDCANCEL);
    };
    // True means that the command was carried out, not that anything was saved: here the save
    // fails and the prompt is cancelled.
    ASSERT_TRUE(frame->ExecuteCommand(ID_FILE_SAVE));
    EXPECT_THAT(shown, ::testing::ElementsAre("errors: Adult.xml (device configuration file)", "prompt"));
    EXPECT_EQ(StampFile(path), before) << "the same file, unchanged";
    EXPECT_TRUE(frame->Bar(BarSlot::Alerts)->IsModified());
    EXPECT_TRUE(frame->IsCommandEnabled(ID_FILE_SAVE));
}

// What the person answers when another instance saved the open configuration meanwhile.
struct ChangedOnDiskCase
{
    // Becomes part of the test's name, so it must be unique and hold only letters, digits or
    // underscores.
    const char* what;
    // The button given to the message box: IDYES asks for another name, IDNO overwrites and
    // IDCANCEL leaves everything as it is.
    int answer;
    // Whether the other instance's text is still at the original path afterwards. This holds for
    // IDYES too, as the save then goes to Copy.xml.
    bool theirsKept;
};

class FrameChangedOnDiskTest : public FrameSaveTest, public ::testing::WithParamInterface<ChangedOnDiskCase>
{
};

TOLVANE_THREADED_SUITE(FrameChangedOnDiskTest);

TEST_P(FrameChangedOnDiskTest, TheConfigurationIsOverwrittenOnlyWhenThePersonSaysSo)
{
    const ChangedOnDiskCase& c = GetParam();
    // Differs from the saved text, so reading the file back tells whose version is there.
    const std::string theirs = ReplaceAll(kSavedConfiguration, "Lights", "Lamp");
    OpenConfiguration();
    // The other instance saves as this one does: a new file in the old one's place.
    ASSERT_TRUE(WriteFileAtomic(path, theirs));
    frame->Bar(BarSlot::Alerts)->SetModified(true);
    boxes.boxAnswers = {c.answer};
    // Set for every case but used only after IDYES, the one answer that leads on to the save
    // prompt.
    boxes.dialogAnswer = [](QDialog& dialog)
    {
        SetPromptKind(dialog, 0, true, "Copy");
        return PressButton(dialog, CConfigPromptSave::IDC_SAVE_SELECTED);
    };
    ASSERT_TRUE(frame->ExecuteCommand(ID_FILE_SAVE));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_THAT(boxes.boxes[0].text, ::testing::HasSubstr(path));
    // With IDNO the file holds our text, no prompt appears and the document keeps its path. With
    // IDYES theirs stays, Copy.xml appears and the document moves to it. Both clear the flag; only
    // IDCANCEL leaves the change waiting and Save enabled.
    EXPECT_EQ(ReadWholeFile(path), c.theirsKept ? theirs : kSavedConfiguration);
    EXPECT_EQ(boxes.dialogs.size(), c.answer == IDYES ? 1u : 0u) << "another name is asked for";
    EXPECT_EQ(std::filesystem::exists(folder + "Copy.xml"), c.answer == IDYES);
    EXPECT_EQ(document.GetConfigurationPath(), c.answer == IDYES ? folder + "Copy.xml" : path);
    EXPECT_EQ(frame->Bar(BarSlot::Alerts)->IsModified(), c.answer == IDCANCEL);
    EXPECT_EQ(frame->IsCommandEnabled(ID_FILE_SAVE), c.answer == IDCANCEL);
}

INSTANTIATE_TEST_SUITE_P(Answers, FrameChangedOnDiskTest,
                         ::testing::Values(ChangedOnDiskCase{"Cancel", IDCANCEL, true},
                                           ChangedOnDiskCase{"Overwrite", IDNO, false},
                                           ChangedOnDiskCase{"AnotherName", IDYES, true}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(FrameSaveTest, SavingAConfigurationOpenedThroughALinkChangesTheSharedFile)
{
    const std::string shared = home.WriteFile("shared/Adult.xml", kSavedConfiguration);
    // The fixture has already put a regular file here, and a link cannot be created over an
    // existing name.
    std::filesystem::remove(path);
    // A relative target is resolved from the link's own folder, so config/../shared/Adult.xml
    // leads to the shared file.
    std::filesystem::create_symlink("../shared/Adult.xml", path);
    OpenConfiguration();
    frame->Bar(BarSlot::Alerts)->SetModified(true);
    ASSERT_TRUE(frame->ExecuteCommand(ID_FILE_SAVE));
    // Replacing the file at the link's own name would leave a regular file here, so the save has
    // to follow the link and write to its target.
    EXPECT_TRUE(std::filesystem::is_symlink(path));
    EXPECT_EQ(ReadWholeFile(shared), kSavedConfiguration);
    EXPECT_FALSE(frame->Bar(BarSlot::Alerts)->IsModified());
    EXPECT_TRUE(boxes.boxes.empty());
}

// Save Trend Layout through the frame writes the page's layout under the name entered, lists it in the
// toolbar's trend layout combo box, and choosing it there fills the page again from the file.
TEST_F(FrameSaveTest, ASavedTrendLayoutIsListedAndChoosingItFillsThePageAgain)
{
    // The folder's display files are listed with the montage server at hand.
    ASSERT_TRUE(SUCCEEDED(RegisterMontageClasses(&registry)));
    OpenConfiguration();
    auto* bar = dynamic_cast<CTrendConfigPageBar*>(frame->Bar(BarSlot::TrendConfig));
    ASSERT_NE(bar, nullptr);
    CTrendConfigBar& page = *bar->Page();
    ASSERT_NE(page.GetDocument(), nullptr) << "the page hears the document";
    // Notifies the page as its grid would. The second argument is the position, so the graphs land
    // at 0 and 1 and can be fetched there.
    page.OnTrendGridNotify(TGN_INSERT_GRAPH, 0);
    page.OnTrendGridNotify(TGN_INSERT_GRAPH, 1);
    page.Grid()->GetGraph(0)->SetInput("Hypnogram");
    page.Grid()->GetGraph(1)->SetInput("Spindle");
    page.GridMarkersCheck()->click();
    ASSERT_TRUE(frame->IsAnyFileModified());

    boxes.dialogAnswer = [](QDialog& dialog)
    {
        // Any other dialog is cancelled, so only the layout's name prompt can lead to a file.
        if (!dynamic_cast<CSavePolygraphDialog*>(&dialog))
            return IDCANCEL;
        dialog.findChild<QComboBox*>()->setEditText(QStringLiteral("Night"));
        return PressButton(dialog, IDOK);
    };
    ASSERT_TRUE(frame->ExecuteCommand(ID_SAVE_TREND_LAYOUT));
    boxes.dialogAnswer = nullptr;
    const std::string saved = ReadWholeFile(folder + "Night.tnd.xml");
    EXPECT_NE(saved.find("<GRID>TRUE</GRID>"), std::string::npos) << saved;
    // The inputs are stored as types: "Hypnogram" as HYP, and "Spindle" as EVT with the ID that
    // tells which event it is.
    EXPECT_NE(saved.find("<GRAPHS><GRAPH><TYPE>HYP</TYPE><SIZE>1</SIZE></GRAPH><GRAPH><TYPE>EVT</TYPE>"
                         "<SIZE>1</SIZE><COLOUR>8421504</COLOUR><ID>45</ID></GRAPH></GRAPHS>"),
              std::string::npos)
        << saved;
    EXPECT_FALSE(frame->IsAnyFileModified());
    QComboBox* combo = frame->ToolbarCombo(ID_TREND_LAYOUT_COMBO);
    ASSERT_NE(combo, nullptr);
    EXPECT_NE(combo->findText(QStringLiteral("Night")), -1);

    // Makes the page differ from the file, with one graph and the grid markers off. The two graphs
    // and the ticked box found below can then only come from loading.
    page.Grid()->DeleteGraph(0);
    page.GridMarkersCheck()->click();
    frame->OnTrendLayoutSelected("Night");
    FlushPosted();
    EXPECT_EQ(document.GetTrendLayoutPath(), folder + "Night.tnd.xml");
    ASSERT_EQ(page.Grid()->GetGraphCount(), 2);
    EXPECT_EQ(page.Grid()->GetGraph(1)->GetName(), "Spindle");
    EXPECT_TRUE(page.GridMarkersCheck()->isChecked());
    EXPECT_FALSE(frame->IsAnyFileModified());
}

// A file named like a trend layout that is none (a configuration, a trace layout) is not listed and not
// loaded: the page keeps what it shows.
TEST_F(FrameSaveTest, AFileThatIsNoTrendLayoutIsNotListed)
{
    home.WriteFile("config/Copy.tnd.xml", kSavedConfiguration);
    home.WriteFile("config/Panes.tnd.xml", "<MONTAGE><PANES/></MONTAGE>");
    home.WriteFile("config/Empty.tnd.xml", "<QVTREND><GRAPHS/></QVTREND>");
    ASSERT_TRUE(SUCCEEDED(RegisterMontageClasses(&registry)));
    OpenConfiguration();
    CTrendConfigBar& page = *dynamic_cast<CTrendConfigPageBar*>(frame->Bar(BarSlot::TrendConfig))->Page();
    // One graph serves as a marker: the count stays at 1 only if choosing "Copy" leaves the page
    // alone.
    page.OnTrendGridNotify(TGN_INSERT_GRAPH, 0);
    QComboBox* combo = frame->ToolbarCombo(ID_TREND_LAYOUT_COMBO);
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->findText(QStringLiteral("Copy")), -1);
    EXPECT_EQ(combo->findText(QStringLiteral("Panes")), -1);
    EXPECT_NE(combo->findText(QStringLiteral("Empty")), -1) << "a layout without graphs is one";
    frame->OnTrendLayoutSelected("Copy");
    FlushPosted();
    EXPECT_EQ(page.Grid()->GetGraphCount(), 1);
}

// Closing after an edit of the trend layout offers to save it.
TEST_F(FrameSaveTest, ClosingAfterATrendEditOffersTheTrendLayout)
{
    OpenConfiguration();
    CTrendConfigBar& page = *dynamic_cast<CTrendConfigPageBar*>(frame->Bar(BarSlot::TrendConfig))->Page();
    page.OnTrendGridNotify(TGN_INSERT_GRAPH, 0);
    std::vector<bool> offered;
    boxes.dialogAnswer = [&offered](QDialog& dialog)
    {
        // The prompt's check boxes have consecutive identifiers, one per kind of file. Their
        // states are read before the button closes it.
        for (int kind = 0; kind < 4; ++kind)
            offered.push_back(static_cast<QCheckBox*>(static_cast<CConfigPromptSave&>(dialog).GetDlgItem(
                                                          CConfigPromptSave::IDC_CHECK_FIRST + kind))
                                  ->isChecked());
        return PressButton(dialog, CConfigPromptSave::IDC_SAVE_NONE);
    };
    frame->close();
    // Index 2 is the trend layout. The configuration, at index 0, was not changed and so is not
    // offered.
    EXPECT_EQ(offered, (std::vector<bool>{false, false, true, false}));
}

// A trend layout chosen in the toolbar is known as read: when another instance saved it meanwhile, Save
// asks before it overwrites it.
TEST_F(FrameSaveTest, SavingATrendLayoutAnotherInstanceChangedAsksFirst)
{
    const std::string layout = "<QVTREND><GRAPHS><GRAPH><TYPE>HYP</TYPE><SIZE>1</SIZE></GRAPH></GRAPHS></QVTREND>";
    const std::string theirs = ReplaceAll(layout, "<SIZE>1</SIZE>", "<SIZE>2</SIZE>");
    const std::string night = home.WriteFile("config/Night.tnd.xml", layout);
    ASSERT_TRUE(SUCCEEDED(RegisterMontageClasses(&registry)));
    OpenConfiguration();
    frame->OnTrendLayoutSelected("Night");
    FlushPosted();
    ASSERT_EQ(document.GetTrendLayoutPath(), night);
    CTrendConfigBar& page = *dynamic_cast<CTrendConfigPageBar*>(frame->Bar(BarSlot::TrendConfig))->Page();
    ASSERT_EQ(page.Grid()->GetGraphCount(), 1);
    // Has to follow the loading, so that the file on disk no longer matches what the frame read.
    ASSERT_TRUE(WriteFileAtomic(night, theirs));
    page.OnTrendGridNotify(TGN_INSERT_GRAPH, 1);
    ASSERT_TRUE(frame->IsAnyFileModified());
    boxes.boxAnswers = {IDCANCEL};
    // The general Save command covers the trend layout as well. The configuration is unmodified,
    // so the single box is about the layout, and cancelling keeps both their file and our edit.
    ASSERT_TRUE(frame->ExecuteCommand(ID_FILE_SAVE));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_THAT(boxes.boxes[0].text, ::testing::HasSubstr(night));
    EXPECT_EQ(ReadWholeFile(night), theirs);
    EXPECT_TRUE(frame->IsAnyFileModified());
}
} // namespace
