/*
 * Runs the file saver against fake writers, a fake document and a real temporary folder, and
 * checks which files appear, which dialogs are shown and what the document is told. A test marks
 * writers as modified, queues one step for each dialog it expects and starts a save; the modal
 * handler notes each dialog's kind and passes it to the step at the front. Message boxes are
 * answered from a separate queue. The index 0 to 3 stands for configuration, trace layout, trend
 * layout and observation chart in the names, paths, endings and prompt rows alike.
 */
#include "shell/FileSaver.h"

#include "components/montage/MontageClasses.h"
#include "foundation/AppServices.h"
#include "platform/ModalService.h"
#include "res/BroadcastCodes.h"
#include "shell/SaveErrorDialog.h"
#include "shell/SavePolygraphDialog.h"
#include "shell/TrendConfigPageBar.h"
#include "trends/TrendConfigBar.h"
#include "tests/shell/SaveFakes.h"
#include "tests/testmain/TempHome.h"
#include "tests/testmain/ThreadedSuites.h"

#include <QComboBox>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace
{
// The order is that of the kind index, so index 1 turns "Night" into "Night.pol.xml". The document
// and the fixture both build paths from this table and must agree.
constexpr std::array<const char*, kConfigFileKindCount> kExtensions = {".xml", ".pol.xml", ".tnd.xml",
                                                                       ".obs.xml"};

// The document as the saving sees it; logs what is stored, scanned and broadcast.
class FakeSaveDocument : public ISaveDocument
{
public:
    std::string GetConfigurationName() const override { return names[0]; }
    std::string GetTraceLayoutName() const override { return names[1]; }
    std::string GetTrendLayoutName() const override { return names[2]; }
    std::string GetObsChartName() const override { return names[3]; }
    std::string GetConfigurationPath() const override { return Path(0, names[0]); }
    std::string GetTraceLayoutPath() const override { return Path(1, names[1]); }
    std::string GetTrendLayoutPath() const override { return Path(2, names[2]); }
    std::string GetObsChartPath() const override { return Path(3, names[3]); }
    std::string GetConfigurationFolder() const override { return folder; }
    std::string MakeConfigurationPath(const std::string& name, bool computeOnly) override
    {
        return Name(0, name, computeOnly);
    }
    std::string SetTraceLayoutName(const std::string& name, bool computeOnly) override
    {
        return Name(1, name, computeOnly);
    }
    std::string SetTrendLayoutName(const std::string& name, bool computeOnly) override
    {
        return Name(2, name, computeOnly);
    }
    std::string SetObsChartName(const std::string& name, bool computeOnly) override
    {
        return Name(3, name, computeOnly);
    }
    // Holding the montage is how the save-as test sees that a written layout was handed to the
    // document; it stays null when the save failed or was given up.
    void SetWrittenTraceLayout(IQvMontage* montage) override { writtenLayout = montage; }
    void ScanDisplayFiles(bool trace, bool trend, bool charts) override
    {
        // One letter for each list to be scanned again: trace layouts and charts together give
        // "scan:PO".
        log.push_back(std::string("scan:") + (trace ? "P" : "") + (trend ? "T" : "") + (charts ? "O" : ""));
    }
    std::vector<std::string> GetDisplayFileNames(int kind) const override
    {
        // The key is the kind's CONFIG_FILE_ value, not the index 0 to 3 used for names. A kind
        // without a list has no files.
        const auto it = lists.find(kind);
        return it == lists.end() ? std::vector<std::string>() : it->second;
    }
    void Broadcast(int code, std::intptr_t) override { log.push_back("DN:" + std::to_string(code)); }
    std::string GetDriverName() const override { return "TolvanePSG"; }
    int GetLabelWidth() const override { return 120; }
    FileStamp GetKnownVersion(const std::string& path) const override
    {
        // A path that was never recorded gives a default stamp, which means the document has
        // neither read nor written that file.
        const auto known = versions.find(path);
        return known == versions.end() ? FileStamp() : known->second;
    }
    void SetKnownVersion(const std::string& path, const FileStamp& stamp) override { versions[path] = stamp; }

    std::array<std::string, kConfigFileKindCount> names;
    std::string folder;
    std::map<int, std::vector<std::string>> lists;
    // Renames, scans and broadcasts share one list, so a test that compares it checks their order
    // too.
    std::vector<std::string> log;
    std::map<std::string, FileStamp> versions;
    ComPtr<IQvMontage> writtenLayout;

private:
    std::string Path(int index, const std::string& name) const
    {
        // An empty name means there is no file yet, and the path is then empty too instead of a
        // bare ending in the folder.
        return name.empty() ? std::string() : folder + name + kExtensions[index];
    }
    std::string Name(int index, const std::string& name, bool computeOnly)
    {
        // With computeOnly the path is worked out and nothing else happens. Without it the name
        // also becomes the current one and is logged, as in "named:1:Day", even when it is the
        // name already in use.
        if (!computeOnly)
        {
            names[index] = name;
            log.push_back("named:" + std::to_string(index) + ":" + name);
        }
        return folder + name + kExtensions[index];
    }
};

// What the person did with one dialog.
using DialogStep = std::function<int(QDialog&)>;

// The fixture starts with a current name for every kind and nothing modified, so a plain save has
// a path for each file and needs no dialog.
class FileSaverTest : public ::testing::Test
{
protected:
    FileSaverTest()
    {
        EXPECT_TRUE(SUCCEEDED(RegisterMontageClasses(&registry)));
        // The folder has to exist before a save: the saver does not create it, but reports it as
        // missing and writes nothing.
        std::filesystem::create_directories(folder);
        doc.folder = folder;
        doc.names = {"Adult", "Night", "Trend", "Sleep"};
        sections.SetAll(&bars);
        frame.panes = {&pane};
        frame.trend = &trend;
        frame.chart = &chart;
        saver.SetDocument(&doc);
        handler.dialogAnswer = [this](QDialog& dialog)
        {
            // The kind is noted before a step is looked for, so a dialog that nobody expected
            // still shows up in the list.
            shown.push_back(KindOf(dialog));
            if (auto* prompt = dynamic_cast<CConfigPromptSave*>(&dialog))
            {
                // The check boxes are read before the step changes them, so the mask holds what
                // the prompt itself preselected. All four boxes checked give 15.
                int offered = 0;
                for (int i = 0; i < kConfigFileKindCount; ++i)
                    if (static_cast<QCheckBox*>(prompt->GetDlgItem(CConfigPromptSave::IDC_CHECK_FIRST + i))
                            ->isChecked())
                        offered |= ConfigFileBit(i);
                offeredMasks.push_back(offered);
                saveNoneEnabled.push_back(prompt->GetDlgItem(CConfigPromptSave::IDC_SAVE_NONE)->isEnabled());
            }
            // A dialog without a step fails the test, and answering with Cancel lets the save come
            // to an end instead of waiting for input.
            if (steps.empty())
            {
                ADD_FAILURE() << "no step for a " << shown.back();
                return IDCANCEL;
            }
            // The step is copied and taken off the queue before it runs, so a dialog opened while
            // it runs would meet the next step and not the same one again.
            const DialogStep step = steps.front();
            steps.pop_front();
            return step(dialog);
        };
    }

    static std::string KindOf(QDialog& dialog)
    {
        if (dynamic_cast<CConfigPromptSave*>(&dialog))
            return "prompt";
        if (dynamic_cast<CSaveErrorDialog*>(&dialog))
            return "errors";
        if (dynamic_cast<CSavePolygraphDialog*>(&dialog))
            return "name";
        return "other";
    }

    // All four kinds modified, each with its file name.
    void ModifyAll() { bars.modified = pane.modified = trend.modified = chart.modified = true; }
    // The folder already ends in a slash, so File(1, "Night") is the same path as the document
    // gives for that name.
    std::string File(int index, const std::string& name) const { return folder + name + kExtensions[index]; }

    // A prompt step: checks the kinds of `mask` under `names` (empty: as shown) and presses Save Selected.
    DialogStep Choose(int mask, std::array<std::string, kConfigFileKindCount> names = {})
    {
        // The mask and names are captured by value, because the step runs later, when the
        // arguments of this call are gone.
        return [mask, names](QDialog& dialog)
        {
            auto& prompt = static_cast<CConfigPromptSave&>(dialog);
            for (int i = 0; i < kConfigFileKindCount; ++i)
            {
                // The name in the row is read first, so that an empty entry in names puts back
                // what the prompt showed. Rows outside the mask are set as well, to unchecked;
                // Choose(0) therefore clears the whole prompt.
                const std::string shownName =
                    prompt.GetDlgItemText(CConfigPromptSave::IDC_NAME_FIRST + i).toStdString();
                SetPromptKind(dialog, i, (mask & ConfigFileBit(i)) != 0,
                              names[i].empty() ? shownName : names[i]);
            }
            return PressButton(dialog, CConfigPromptSave::IDC_SAVE_SELECTED);
        };
    }
    DialogStep Press(int id)
    {
        return [id](QDialog& dialog) { return PressButton(dialog, id); };
    }
    // Reads the error dialog's header and lines, then OK.
    DialogStep ReadErrors()
    {
        return [this](QDialog& dialog)
        {
            auto& errors = static_cast<CSaveErrorDialog&>(dialog);
            // The loop runs over the header and four lines, one for each kind. Lines without text
            // are skipped, so errorTexts holds the header followed by just the files that failed.
            for (int id = CSaveErrorDialog::IDC_HEADER; id <= CSaveErrorDialog::IDC_LINE_FIRST + 3; ++id)
                if (const QString text = errors.GetDlgItemText(id); !text.isEmpty())
                    errorTexts.push_back(text.toStdString());
            return PressButton(dialog, IDOK);
        };
    }
    // Types a name into the name dialog of a save-as command and presses OK.
    DialogStep EnterName(const std::string& name)
    {
        return [this, name](QDialog& dialog)
        {
            // The text of the box is kept before it is overwritten, which shows the name the
            // dialog offered by itself.
            auto* names = dialog.findChild<QComboBox*>();
            preselected.push_back(names->currentText().toStdString());
            names->setEditText(QString::fromStdString(name));
            return PressButton(dialog, IDOK);
        };
    }
    std::vector<std::string> BoxTexts() const
    {
        std::vector<std::string> texts;
        for (const MessageBoxRequest& box : handler.boxes)
            texts.push_back(box.text);
        return texts;
    }

    // Members are built from top to bottom: folder needs home, pane and saver need registry, saver
    // needs frame and sections, and scope needs handler. Each must stay below what it uses.
    TempHome home;
    std::string folder = home.Path() + "config/";
    ClassRegistry registry;
    FakeSaveDocument doc;
    FakeSectionWriter bars;
    FakeSectionSource sections;
    FakePaneWriter pane{registry};
    FakeDisplayWriter trend;
    FakeDisplayWriter chart;
    FakeSaveFrame frame;
    CFileSaver saver{frame, sections, registry};
    ScriptedModalHandler handler;
    ScopedModalHandler scope{handler};
    std::deque<DialogStep> steps;
    std::vector<std::string> shown;
    std::vector<int> offeredMasks;
    std::vector<bool> saveNoneEnabled;
    std::vector<std::string> errorTexts;
    std::vector<std::string> preselected;
};

TOLVANE_THREADED_SUITE(FileSaverTest);

TEST_F(FileSaverTest, SaveWritesModifiedKindsToTheirPathsWithoutAsking)
{
    bars.modified = true;
    pane.modified = true;
    // Passing false asks for a save without the prompt. That works here because both modified
    // kinds have a name and so a path.
    saver.SaveAllFiles(false);
    EXPECT_THAT(shown, IsEmpty());
    EXPECT_TRUE(std::filesystem::exists(File(0, "Adult")));
    EXPECT_TRUE(std::filesystem::exists(File(1, "Night")));
    EXPECT_THAT(trend.paths, IsEmpty()) << "an unmodified kind is not written";
    EXPECT_FALSE(saver.IsAnyFileModified());
    EXPECT_THAT(doc.log, IsEmpty()) << "the silent path neither renames, rescans nor broadcasts";
}

TEST_F(FileSaverTest, SaveOfANewConfigurationAsksWithoutSaveNone)
{
    // The name as typed; the prompt tests a typed ".xml" ending as it stands, and so is the file written.
    for (const std::string typed : {"Child", "Child.xml"})
    {
        SCOPED_TRACE(typed);
        // Both typed names lead to the same file, so the one from the round before must go or the
        // check for its existence would prove nothing.
        std::filesystem::remove(File(0, "Child"));
        // An empty name makes this a new configuration. Even a save without the prompt has to ask
        // then, as there is no path to write to.
        doc.names[0].clear();
        doc.log.clear();
        bars.modified = true;
        steps = {Choose(CONFIG_FILE_CONFIGURATION, {typed})};
        saver.SaveAllFiles(false);
        EXPECT_THAT(shown, ElementsAre("prompt"));
        EXPECT_THAT(offeredMasks, ElementsAre(CONFIG_FILE_CONFIGURATION));
        EXPECT_THAT(saveNoneEnabled, ElementsAre(false));
        EXPECT_TRUE(std::filesystem::exists(File(0, "Child")));
        // The ending is taken off a typed "Child.xml" before the document gets the name; otherwise
        // the fake would make "Child.xml.xml" of it.
        EXPECT_THAT(doc.log, ElementsAre("named:0:Child")) << "a saved configuration never causes a rescan";
        // These lists grow over the whole test, so they are emptied for the next typed name.
        shown.clear();
        offeredMasks.clear();
        saveNoneEnabled.clear();
    }
}

// The question about values the pages cannot show belongs to the configuration file: a save that writes
// only a layout asks nothing, so no Cancel there can stop the layout's save; one that writes the
// configuration asks, and its Cancel writes nothing.
TEST_F(FileSaverTest, OnlyASaveOfTheConfigurationAsksAboutValuesItCannotWrite)
{
    // A round with dialogs saves through the prompt, and one without saves directly; the flag
    // passed to SaveAllFiles is taken from that.
    struct Case
    {
        const char* what;
        bool configurationModified;
        std::deque<DialogStep> dialogs; // empty: the save without the prompt
        bool asks;
        bool layoutWritten;
    };
    Case cases[] = {
        {"only the trace layout changed", false, {}, false, true},
        {"both changed, the layout alone chosen", true, {Choose(CONFIG_FILE_TRACE_LAYOUT)}, false, true},
        {"both changed and saved", true, {}, true, false},
    };
    for (Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(File(0, "Adult"));
        std::filesystem::remove(File(1, "Night"));
        handler.boxes.clear();
        // The Cancel is queued in every round, also where no question is expected; assigning the
        // queue anew keeps an unused answer from reaching the next round.
        handler.boxAnswers = {IDCANCEL};
        bars.notWritten = {"input 100 \"Extra\": the device has no such input"};
        bars.modified = c.configurationModified;
        // Set again in each round, because a layout that was written is no longer modified.
        pane.modified = true;
        steps = c.dialogs;
        saver.SaveAllFiles(!c.dialogs.empty());
        EXPECT_EQ(handler.boxes.size(), c.asks ? 1u : 0u);
        if (!handler.boxes.empty())
        {
            EXPECT_NE(handler.boxes[0].text.find("the device has no such input"), std::string::npos);
        }
        // The configuration is missing in all three rounds, each time for another reason: it was
        // not modified, it was not chosen, or the question was cancelled.
        EXPECT_FALSE(std::filesystem::exists(File(0, "Adult")));
        // In the last round the layout is missing too, although it could have been written: the
        // question comes before any file is touched, and its Cancel ends the whole save.
        EXPECT_EQ(std::filesystem::exists(File(1, "Night")), c.layoutWritten);
    }
}

TEST_F(FileSaverTest, FailuresAreListedAndOfferedAgainAndSavedLayoutsAnnouncedEvenAfterCancel)
{
    ModifyAll();
    // One failing section is enough to make the whole configuration file count as not saved.
    bars.results[ConfigSection::DefaultConfig] = E_FAIL;
    trend.fail = true;
    steps = {Choose(15), ReadErrors(), Press(IDCANCEL)};
    saver.SaveAllFiles(true);

    EXPECT_THAT(shown, ElementsAre("prompt", "errors", "prompt"));
    EXPECT_THAT(
        errorTexts,
        ElementsAre("The following configuration files could not be saved.  Please check your permissions or "
                    "select alternative names.",
                    "Adult.xml (device configuration file)", "Trend.tnd.xml (trend layout file)"));
    // The first prompt offers all four kinds, the second only the two that failed; those already
    // written are not offered again.
    EXPECT_THAT(offeredMasks, ElementsAre(15, CONFIG_FILE_CONFIGURATION | CONFIG_FILE_TREND_LAYOUT));
    EXPECT_TRUE(saver.IsConfigurationModified());
    EXPECT_TRUE(saver.IsTrendLayoutModified());
    EXPECT_FALSE(saver.IsTraceLayoutModified());
    // The trace layout and the chart were saved before the cancel: their lists are brought up to date.
    EXPECT_THAT(doc.log, ElementsAre("named:1:Night", "named:3:Sleep", "scan:PO", "DN:35"));
    EXPECT_THAT(frame.refilled, ElementsAre(CONFIG_FILE_TRACE_LAYOUT, CONFIG_FILE_OBS_CHART));
}

TEST_F(FileSaverTest, AFileChangedOnDiskSinceTheDocumentHadItIsOverwrittenOnlyWhenThePersonSaysSo)
{
    // The saver's output contains "<TOLVANE" while the texts planted here do not, so the content
    // of this one file tells who wrote it last.
    const std::string adult = File(0, "Adult");
    struct Case
    {
        const char* what;
        bool known;                     // the document read or wrote the file
        std::function<void()> change;   // what another program or instance did since
        std::vector<int> answers;       // to the question, when it comes
        std::deque<DialogStep> dialogs; // what follows an answer
        const char* adultHolds;         // "theirs", "ours" or "nothing"
        bool copyWritten;
    };
    // An ASSERT inside a lambda leaves only the lambda, which must return void for it to compile;
    // the test itself goes on after such a failure.
    const auto theirSave = [&] { ASSERT_TRUE(WriteFileAtomic(adult, "<theirs/>")); };
    const auto theirEdit = [&] { ASSERT_TRUE(ReplaceInFile(adult, "<mine/>", "<edit/>")); };
    // The answers to the question lead three ways: No overwrites the file, Yes brings up the
    // prompt to choose another name, and Cancel writes nothing. A file the document never knew, or
    // one that is gone, raises no question.
    const Case cases[] = {
        {"unchanged", true, [] {}, {}, {}, "ours", false},
        {"never read here", false, theirSave, {}, {}, "ours", false},
        {"removed since", true, [&] { std::filesystem::remove(adult); }, {}, {}, "ours", false},
        {"saved by another instance, overwritten", true, theirSave, {IDNO}, {}, "ours", false},
        {"edited in place, not saved", true, theirEdit, {IDCANCEL}, {}, "theirs", false},
        {"saved by another instance, saved under another name",
         true,
         theirSave,
         {IDYES},
         {Choose(CONFIG_FILE_CONFIGURATION, {"Copy"})},
         "theirs",
         true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(File(0, "Copy"));
        // The last case renames the configuration to "Copy", and a round could leave stamps
        // behind, so name and stamps are put back before each case.
        doc.names[0] = "Adult";
        doc.versions.clear();
        ASSERT_TRUE(WriteFileAtomic(adult, "<mine/>"));
        // A minute old: an edit in place within the same clock tick could keep the modification time.
        const timespec earlier[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 60, 0}};
        ::utimensat(AT_FDCWD, adult.c_str(), earlier, 0);
        // The stamp has to be taken after the file's time was set back; taken earlier, that change
        // of time would itself pass for a change by someone else.
        if (c.known)
            doc.SetKnownVersion(adult, StampFile(adult));
        c.change();
        // Read between the other program's change and the save, to be compared byte for byte with
        // what the save leaves.
        const std::string theirs = ReadWholeFile(adult);
        handler.boxes.clear();
        handler.boxAnswers.assign(c.answers.begin(), c.answers.end());
        steps = c.dialogs;
        shown.clear();
        bars.modified = true;

        saver.SaveAllFiles(false);
        // This has to be an ASSERT, since the first box is read next and would not exist if the
        // count were wrong.
        ASSERT_EQ(handler.boxes.size(), c.answers.size());
        if (!c.answers.empty())
        {
            EXPECT_THAT(handler.boxes[0].text,
                        ::testing::HasSubstr("\"" + adult + "\" has been changed on disk"));
            // The mask drops the icon and default button bits, so that only the set of buttons is
            // compared.
            EXPECT_EQ(handler.boxes[0].flags & MB_TYPEMASK, MB_YESNOCANCEL);
        }
        EXPECT_EQ(shown.size(), c.dialogs.size());
        const std::string holds = ReadWholeFile(adult);
        if (std::string(c.adultHolds) == "theirs")
            EXPECT_EQ(holds, theirs);
        else
            EXPECT_THAT(holds, ::testing::HasSubstr("<TOLVANE"));
        EXPECT_EQ(std::filesystem::exists(File(0, "Copy")), c.copyWritten);
        // Cancelled, the edits stay to be saved; saved, the file written is the version the document knows.
        EXPECT_EQ(bars.modified, std::string(c.what) == "edited in place, not saved");
        if (!bars.modified)
        {
            handler.boxes.clear();
            bars.modified = true;
            // Saves once more without any change from outside. After the rename this goes to the
            // copy, whose stamp must have been recorded by the save just done.
            saver.SaveAllFiles(false);
            EXPECT_THAT(handler.boxes, IsEmpty()) << "the next save asks nothing";
        }
    }
}

TEST_F(FileSaverTest, AFailedSilentSaveAsksAgainWithASingleFailure)
{
    bars.modified = true;
    // A section that returns S_SECTION_PARTIAL counts as a failure of the whole file, and no
    // incomplete file is left in the folder.
    bars.results[ConfigSection::Alerts] = S_SECTION_PARTIAL;
    // The save starts without the prompt and therefore fails first; only after the list of errors
    // does the prompt appear, so that another name can be chosen.
    steps = {ReadErrors(), Press(IDCANCEL)};
    saver.SaveAllFiles(false);
    EXPECT_THAT(shown, ElementsAre("errors", "prompt"));
    EXPECT_THAT(errorTexts,
                ElementsAre("The following configuration file could not be saved.  Please check your "
                            "permissions or select an alternative name.",
                            "Adult.xml (device configuration file)"));
    EXPECT_FALSE(std::filesystem::exists(File(0, "Adult")));
    EXPECT_THAT(doc.log, IsEmpty());
}

TEST_F(FileSaverTest, SaveAsAsksEvenWhenNothingIsModified)
{
    // Passing true brings the prompt up in any case. Nothing is preselected, and accepting it with
    // no kind checked saves nothing and tells the document nothing.
    steps = {Choose(0)};
    saver.SaveAllFiles(true);
    EXPECT_THAT(offeredMasks, ElementsAre(0));
    EXPECT_THAT(doc.log, IsEmpty());
}

TEST_F(FileSaverTest, PromptBeforeClosing)
{
    struct Case
    {
        const char* what;
        bool document;
        bool modified;
        std::vector<DialogStep> steps;
        // True means that closing may go on, which includes Save None, where the changes are given
        // up; only Cancel gives false.
        bool result;
        std::vector<std::string> shown;
        bool written;
    };
    const Case cases[] = {
        {"nothing modified", true, false, {}, true, {}, false},
        {"no document: nothing to lose", false, true, {}, true, {}, false},
        {"save none", true, true, {Press(CConfigPromptSave::IDC_SAVE_NONE)}, true, {"prompt"}, false},
        {"cancel", true, true, {Press(IDCANCEL)}, false, {"prompt"}, false},
        {"save selected", true, true, {Choose(CONFIG_FILE_CONFIGURATION)}, true, {"prompt"}, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(File(0, "Adult"));
        shown.clear();
        saveNoneEnabled.clear();
        // The steps are copied out of the constant case because the handler removes each one as it
        // is used.
        steps.assign(c.steps.begin(), c.steps.end());
        bars.modified = c.modified;
        // Set in each round, so the case without a document does not carry over into the next one.
        saver.SetDocument(c.document ? &doc : nullptr);
        EXPECT_EQ(saver.PromptSaveModified(), c.result);
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(std::filesystem::exists(File(0, "Adult")), c.written);
        // The list stays empty in rounds without a prompt. Where the prompt came, Save None has to
        // be enabled, unlike in the save of a new configuration.
        if (!saveNoneEnabled.empty())
        {
            EXPECT_TRUE(saveNoneEnabled.front());
        }
    }
}

TEST_F(FileSaverTest, PromptRepeatsUntilTheFailedKindIsSaved)
{
    pane.modified = true;
    pane.fail = true;
    // The first attempt fails as Night. The last step makes the writer work again while the second
    // prompt is open, then builds a Choose step and runs it on the spot, with "Deep" in the row of
    // index 1.
    steps = {Choose(CONFIG_FILE_TRACE_LAYOUT), ReadErrors(),
             [this](QDialog& dialog)
             {
                 pane.fail = false;
                 return Choose(CONFIG_FILE_TRACE_LAYOUT, {"", "Deep"})(dialog);
             }};
    EXPECT_TRUE(saver.PromptSaveModified());
    EXPECT_THAT(shown, ElementsAre("prompt", "errors", "prompt"));
    // The header is the first text and the file's line the last, so back() is the line of the
    // failed layout.
    EXPECT_THAT(errorTexts.back(), "Night.pol.xml (trace layout file)");
    EXPECT_TRUE(std::filesystem::exists(File(1, "Deep")));
    EXPECT_FALSE(std::filesystem::exists(File(1, "Night")));
    // Saving before closing renames the layout but, unlike SaveAllFiles, neither scans the folder
    // nor broadcasts.
    EXPECT_THAT(doc.log, ElementsAre("named:1:Deep"));
}

// One save-as command of a display file.
struct SaveAsCase
{
    const char* what;
    int index; // 1 trace layout, 2 trend layout, 3 observation chart
    std::string entered;
    std::vector<std::string> files; // already in the folder
    // Makes the fake writers fail. A case can also fail with this false, when something in the
    // folder blocks the write.
    bool failing;
    std::deque<int> answers;
    std::vector<std::string> boxes; // texts shown
    // For a failing trend layout or chart this is the file that was tried: the fakes note the path
    // although they then fail.
    std::string written;            // file name written, empty when none
    std::vector<std::string> log;   // of the document
};

// GoogleTest finds this function by the type of its argument and prints a failing case by its
// description instead of its raw bytes.
void PrintTo(const SaveAsCase& c, std::ostream* out)
{
    *out << c.what;
}

class FileSaverSaveAsTest : public FileSaverTest, public ::testing::WithParamInterface<SaveAsCase>
{
};

const std::string kExists = "A file with that name already exists.  Continue anyway?";

TOLVANE_THREADED_SUITE(FileSaverSaveAsTest);

TEST_P(FileSaverSaveAsTest, SavesUnderTheEnteredName)
{
    const SaveAsCase& c = GetParam();
    // A name such as "Day.pol.xml/in the way" turns "Day.pol.xml" into a folder with a file in it,
    // which a save cannot replace.
    for (const std::string& file : c.files)
        home.WriteFile("config/" + file, "<X/>");
    // All three kinds are modified in every case, though the command is meant to save just the one
    // chosen by the index.
    pane.modified = trend.modified = chart.modified = true;
    pane.fail = trend.fail = chart.fail = c.failing;
    handler.boxAnswers = c.answers;
    // One step only: the name is asked for once, and a refused name or a declined overwrite ends
    // the command without a second name dialog, which would fail the test.
    steps = {EnterName(c.entered)};
    switch (c.index)
    {
    case 1:
        saver.OnSaveTraceLayout();
        break;
    case 2:
        saver.OnSaveTrendLayout();
        break;
    default:
        saver.OnSaveObsChart();
        break;
    }
    EXPECT_EQ(BoxTexts(), c.boxes);
    EXPECT_EQ(doc.log, c.log);
    std::vector<std::string> written;
    if (c.index == 1 && !c.written.empty() && !c.failing)
        written.push_back(folder + c.written);
    // An empty list passes through this loop unchecked; for trend layouts and charts the last
    // check decides whether it may be empty.
    for (const std::string& path : (c.index == 2 ? trend.paths : c.index == 3 ? chart.paths : written))
        EXPECT_EQ(path, folder + c.written);
    if (c.index == 1)
    {
        // The test for an empty name is needed because folder plus an empty name is the folder
        // itself, which exists. After a failure the file may be there only if it was there before.
        EXPECT_EQ(std::filesystem::exists(folder + c.written) && !c.written.empty(),
                  !c.written.empty() &&
                      (!c.failing || std::count(c.files.begin(), c.files.end(), c.written)));
        // A layout that was not written stays modified; one written is the document's layout from now on.
        EXPECT_EQ(pane.modified, c.written.empty() || c.failing);
        // The document gets the montage exactly when the layout counts as saved, so the two can
        // never disagree.
        EXPECT_EQ(doc.writtenLayout != nullptr, !pane.modified);
    }
    else
        EXPECT_EQ((c.index == 2 ? trend.paths : chart.paths).empty(), c.written.empty());
}

const std::string kTraceFailed =
    "Failed to save the trace layout.  Your changes are kept; please try again or choose another name.";

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    SaveAs, FileSaverSaveAsTest,
    ::testing::Values(
        SaveAsCase{"trace under its own name overwrites without asking", 1, "Night", {"Night.pol.xml"}, false, {}, {},
                   "Night.pol.xml", {"scan:P"}},
        SaveAsCase{"trace under another existing name asks: no", 1, "Day", {"Day.pol.xml"}, false, {IDNO}, {kExists},
                   "", {}},
        // The layout saved under another name becomes the current one.
        SaveAsCase{"trace under another existing name asks: yes", 1, "Day", {"Day.pol.xml"}, false, {IDYES}, {kExists},
                   "Day.pol.xml", {"named:1:Day", "scan:P"}},
        SaveAsCase{"trace under a new name", 1, "Dawn", {}, false, {}, {}, "Dawn.pol.xml", {"named:1:Dawn", "scan:P"}},
        // The panes are written (and think themselves saved) before the montage fails on a folder in the way.
        SaveAsCase{"a failed trace layout is reported and stays modified", 1, "Day", {"Day.pol.xml/in the way"}, false,
                   {}, {kTraceFailed}, "", {"scan:P"}},
        SaveAsCase{"trend asks also under its own name", 2, "Trend", {"Trend.tnd.xml"}, false, {IDYES}, {kExists},
                   "Trend.tnd.xml", {"scan:T"}},
        SaveAsCase{"a failed trend layout is reported, nothing rescanned", 2, "Slow", {}, true, {},
                   {"Failed to save the trend configuration."}, "Slow.tnd.xml", {}},
        SaveAsCase{"a chart name with its extension keeps one", 3, "Deep.obs.xml", {}, false, {}, {}, "Deep.obs.xml",
                   {"scan:O"}},
        SaveAsCase{"a failed chart is reported", 3, "Deep", {}, true, {},
                   {"An Error occurred while saving the Observation Chart."}, "Deep.obs.xml", {}},
        SaveAsCase{"a name that cannot name a file", 2, "a/b", {}, false, {},
                   {"The name \"a/b\" cannot be used for a file.  A name must not contain \\, / or control "
                    "characters, and must not be \".\" or \"..\"."},
                   "", {}},
        // 237 bytes and ".tnd.xml" are 245: a save's temporary file would be longer than a file name may be.
        SaveAsCase{"a name too long for a save", 2, std::string(237, 'n'), {}, false, {},
                   {"The name \"" + std::string(237, 'n') + "\" is too long for a file: with its ending the file "
                    "name takes 245 bytes, and a file that is saved may have a name of at most 244 bytes.  Please "
                    "choose a shorter name."},
                   "", {}},
        SaveAsCase{"the longest name a save can write", 2, std::string(236, 'n'), {}, false, {}, {},
                   std::string(236, 'n') + ".tnd.xml", {"scan:T"}},
        SaveAsCase{"a name that clashes in letter case", 1, "day", {"Day.pol.xml"}, false, {},
                   {"The file \"Day.pol.xml\" already exists; its name differs from \"day.pol.xml\" only in letter "
                    "case.  Please choose another name."},
                   "", {}}),
    [](const ::testing::TestParamInfo<SaveAsCase>& info) {
        // GoogleTest accepts only letters, digits and underscores in a test name, so "asks: no"
        // becomes "asks__no". Two descriptions must still differ after that. The cast is there
        // because isalnum is undefined for negative char values.
        std::string name = info.param.what;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });
// clang-format on

TEST_F(FileSaverTest, AVanishedFolderIsNamedAndNothingIsLost)
{
    // The folder goes after the saver was set up, as if it had been removed while the program was
    // running.
    std::filesystem::remove_all(folder);
    ModifyAll();
    steps = {EnterName("Day")};
    saver.OnSaveTraceLayout();
    EXPECT_THAT(BoxTexts(),
                ElementsAre("The configuration folder \"" + folder +
                            "\" does not exist any more.  Nothing was saved; your changes are kept."));
    steps = {ReadErrors(), Press(IDCANCEL)};
    saver.SaveAllFiles(false);
    // The list covers both saves. "name" is from the first: the name is asked for before the
    // missing folder is noticed.
    EXPECT_THAT(shown, ElementsAre("name", "errors", "prompt"));
    EXPECT_EQ(handler.boxes.size(), 2u) << "the folder is named again before the failed files are listed";
    EXPECT_TRUE(saver.IsConfigurationModified());
    EXPECT_TRUE(saver.IsTraceLayoutModified());
    // Neither save may create the folder again behind the person's back.
    EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST_F(FileSaverTest, NameDialogPreselectsTheCurrentNameFromTheSecondEntry)
{
    // The current layout is Night. The entry NIGHT is picked in spite of its letter case, and
    // "night owl", which only begins alike, is not.
    doc.lists[CONFIG_FILE_TRACE_LAYOUT] = {"night owl", "Adult", "NIGHT"};
    steps = {EnterName("")};
    saver.OnSaveTraceLayout();
    EXPECT_THAT(preselected, ElementsAre("NIGHT"));
    EXPECT_THAT(doc.log, IsEmpty()) << "an empty name saves nothing";
}
} // namespace

namespace
{
TEST_F(FileSaverTest, WithoutADocumentNothingIsWritten)
{
    // The file exists with known content, so an overwrite would show and not just a newly made
    // file.
    const std::string path = home.WriteFile("config/Adult.xml", "<old/>");
    ModifyAll();
    // No steps are queued, so any dialog from the calls below would fail the test by itself, even
    // with the prompt asked for.
    saver.SetDocument(nullptr);
    EXPECT_FALSE(saver.WriteConfigurationFile(path));
    EXPECT_FALSE(saver.SaveTraceLayout(folder + "Night.pol.xml"));
    saver.SaveAllFiles(true);
    saver.OnSaveTraceLayout();
    EXPECT_THAT(shown, IsEmpty());
    EXPECT_EQ(ReadWholeFile(path), "<old/>");
    EXPECT_FALSE(std::filesystem::exists(folder + "Night.pol.xml"));
    // The marks stay set, so the edits can still be saved once there is a document again.
    EXPECT_TRUE(bars.modified);
    EXPECT_TRUE(pane.modified);
}
} // namespace

namespace
{
// The real trend layout page as the writer: Save Trend Layout writes what it shows, and a file that cannot
// be written leaves its edits marked for the next save.
TEST_F(FileSaverTest, TheTrendPageWritesTheNamedLayoutAndAFailedWriteKeepsItsEdits)
{
    CTrendConfigPageBar bar(226, "Trend");
    // Replaces the fake trend writer of the fixture, so the saver asks the real page whether it is
    // modified.
    frame.trend = &bar;
    bar.Page()->GridMarkersCheck()->click();
    ASSERT_TRUE(saver.IsTrendLayoutModified());
    steps = {EnterName("Slow")};
    saver.OnSaveTrendLayout();
    EXPECT_THAT(BoxTexts(), IsEmpty());
    EXPECT_THAT(doc.log, ElementsAre("scan:T"));
    // The position is checked along with the text: exactly 38 bytes have to stand before the root
    // element, so a change to what is written ahead of it fails here too.
    EXPECT_EQ(ReadWholeFile(folder + "Slow.tnd.xml").find("<QVTREND version=\"1\"><GRID>TRUE</GRID>"), 38u);
    EXPECT_FALSE(saver.IsTrendLayoutModified());

    // A file below this path makes "Fast.tnd.xml" a folder, so the layout cannot be written under
    // that name.
    home.WriteFile("config/Fast.tnd.xml/in the way", "");
    // The save before cleared the mark, so a second click is needed to have an edit that the
    // failed write could lose.
    bar.Page()->GridMarkersCheck()->click();
    steps = {EnterName("Fast")};
    saver.OnSaveTrendLayout();
    EXPECT_THAT(BoxTexts(), ElementsAre("Failed to save the trend configuration."));
    EXPECT_TRUE(saver.IsTrendLayoutModified());
    // The bar is a local and is destroyed before the fixture's frame and saver, so the frame must
    // not keep pointing to it.
    frame.trend = nullptr;
}
} // namespace
