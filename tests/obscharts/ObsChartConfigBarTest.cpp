// The template editor page: what it writes and reads, its flags, the document's notifications and the
// column commands with their dialogs.
#include "tests/obscharts/ObsChartTestSupport.h"
#include "tests/testmain/TempHome.h"

#include "obscharts/ObsChartColumnDialogs.h"
#include "obscharts/ObsChartConfigBar.h"
#include "obscharts/ObsChartPreviewCtrl.h"
#include "platform/ModalService.h"
#include "platform/StringConv.h"
#include "res/BroadcastCodes.h"
#include "tests/testmain/ThreadedSuites.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <deque>
#include <gmock/gmock.h>

namespace
{
using ::testing::ElementsAre;

// Runs the template editor page against a fake document and checks what it saves, loads, marks as
// modified and enables. Templates are written to a temporary folder, the page picks them up
// through Notify with the document's notification codes, and the results are read back from the
// preview control and from the file that SaveXML writes. The column commands open modal dialogs,
// which the scripted handler passes to Answer, so a test fills additions or deletedRows before it
// calls OnAddColumn or OnDeleteColumn.
class ObsChartConfigBarTest : public ::testing::Test
{
protected:
    ObsChartConfigBarTest()
    {
        // The folder and the dialog answer are in place before Create, so the page finds both from
        // the start.
        document.folder = home.Path();
        handler.dialogAnswer = [this](QDialog& shown) { return Answer(shown); };
        bar.Create(nullptr);
        bar.resize(520, 460);
        FlushPosted();
    }

    // Loads the configuration's chart as a configuration load does.
    void LoadChart(const std::string& name, const std::string& text)
    {
        // Callers pass the bare chart name, such as "Night"; the extensions are added here. The
        // file has to exist before the notification makes the page read it.
        home.WriteFile(name + ".obs.xml", text);
        document.LoadConfiguration(name);
        bar.Notify(nullptr, DN_CONFIG_LOADED, 0);
    }
    std::string Saved()
    {
        const std::string path = home.Path() + "out.obs.xml";
        // A successful save also clears the modified flag, so a test that wants to see the flag
        // set has to look before it calls Saved.
        EXPECT_EQ(bar.SaveXML(path), 1);
        return ReadWholeFile(path);
    }
    std::vector<std::string> PreviewTitles() const
    {
        // The titles come from the preview control and not from bar.Columns(), so a preview that
        // no longer matches the column list shows up in the tests.
        std::vector<std::string> titles;
        for (int i = 0; i < bar.Preview()->GetColumnCount(-1); ++i)
            titles.push_back(FromQString(bar.Preview()->ColumnTitle(i)));
        return titles;
    }

    // The new-column dialog takes the next scripted (name, type item); the delete dialog moves the scripted
    // rows of "Available Columns" and presses OK.
    int Answer(QDialog& shown)
    {
        if (auto* add = dynamic_cast<CNewObsChartColDlg*>(&shown))
        {
            // The pair is copied before pop_front destroys the entry. The queue must hold one
            // entry for each new-column dialog a test opens, since front() on an empty deque is
            // undefined.
            const auto [name, type] = additions.front();
            additions.pop_front();
            if (!type.empty())
            {
                // findText gives -1 for a text that is not in the list, which would leave nothing
                // chosen, so the scripted type has to match an item exactly.
                add->TypeList()->setCurrentIndex(add->TypeList()->findText(ToQString(type)));
                add->OnTypeChanged();
            }
            // Set after the type, because choosing a channel writes its title into the name field.
            // An empty scripted name keeps that title: {"", "SpO2"} adds a column named "SpO2".
            if (!name.empty())
                add->NameEdit()->setText(ToQString(name));
            static_cast<QPushButton*>(add->GetDlgItem(IDOK))->click();
            return shown.result();
        }
        if (auto* remove = dynamic_cast<DeleteObsChartDlg*>(&shown))
        {
            // The rows count within "Available Columns", which leaves out the leading time column,
            // so row 0 is the template's second column. All rows are selected before OnAdd, since
            // moving one would shift those after it.
            for (const int row : deletedRows)
                remove->Available()->item(row)->setSelected(true);
            remove->OnAdd();
            static_cast<QPushButton*>(remove->GetDlgItem(IDOK))->click();
            return shown.result();
        }
        // A dialog that no test expects is cancelled, so it cannot leave the run waiting for
        // input.
        return IDCANCEL;
    }

    // The order of these members matters: they are destroyed from last to first, so the page goes
    // before the document it resolves to, and the handler's scope ends before the handler itself.
    TempHome home;
    FakeObsChartDocument document;
    ScriptedModalHandler handler;
    ScopedModalHandler scope{handler};
    CObsChartConfigBar bar{293, "Observation Chart", ResolverOf(document)};
    std::deque<std::pair<std::string, std::string>> additions;
    // Answer does not use these up as it does additions; each delete command needs them set anew.
    std::vector<int> deletedRows;
};

// What an untouched page saves: the time column 150 wide, the default notify method and no
// Frequency element, because the frequency field is empty.
const std::string kFreshTemplate =
    TemplateText("<Entries>" + EntryText("Time", "(none)", 150) + "</Entries><NotifyMethod>NOTIFY_OBSCHART</NotifyMethod>");

TOLVANE_THREADED_SUITE(ObsChartConfigBarTest);

TEST_F(ObsChartConfigBarTest, AFreshPageSavesTheTimeColumnAlone)
{
    EXPECT_EQ(Saved(), kFreshTemplate);
    EXPECT_FALSE(bar.IsModified());
    // HasColumns counts only what stands beside the leading time column, and the delete button
    // follows it.
    EXPECT_FALSE(bar.HasColumns());
    EXPECT_FALSE(bar.DeleteColumnButton()->isEnabled());
    EXPECT_TRUE(bar.OpenChartRadio()->isChecked());
}

TEST_F(ObsChartConfigBarTest, ALoadedTemplateFillsThePageWithoutMarkingIt)
{
    LoadChart("Night", TemplateText("<Entries>" + EntryText("Time", "(none)", 140) + EntryText("SpO2", "SpO2", 90) +
                                    EntryText("Notes", "(none)", 200) +
                                    "</Entries><Frequency>30</Frequency><NotifyMethod>NOTIFY_SYSTRAY</NotifyMethod>"));
    EXPECT_THAT(PreviewTitles(), ElementsAre("Time", "SpO2", "Notes"));
    // 90 is neither the 150 of a fresh time column nor the 100 of an added one, so it can only
    // come from the file.
    EXPECT_EQ(bar.Preview()->GetColumnWidth(1, 0), 90);
    EXPECT_EQ(bar.FrequencyEdit()->text(), QStringLiteral("30"));
    EXPECT_TRUE(bar.TrayMessageRadio()->isChecked());
    // Loading fills the same controls whose edits mark the page, and must still leave the flag
    // clear.
    EXPECT_FALSE(bar.IsModified());
    EXPECT_TRUE(bar.DeleteColumnButton()->isEnabled());

    // A template without Frequency and NotifyMethod keeps what the page showed; one holding the time column
    // alone leaves nothing to delete.
    home.WriteFile("Day.obs.xml", TemplateText("<Entries>" + EntryText("Time", "(none)", 150) + "</Entries>"));
    // The notification carries no name; the page takes the chosen chart from the document, so
    // chartName is set first.
    document.chartName = "Day";
    bar.Notify(nullptr, DN_OBS_CHART_SELECTED, 0);
    EXPECT_THAT(PreviewTitles(), ElementsAre("Time"));
    EXPECT_EQ(bar.FrequencyEdit()->text(), QStringLiteral("30"));
    EXPECT_TRUE(bar.TrayMessageRadio()->isChecked());
    EXPECT_FALSE(bar.HasColumns());
    EXPECT_FALSE(bar.DeleteColumnButton()->isEnabled());

    // A file that is not a template changes nothing.
    document.chartName = "Config.xml";
    home.WriteFile("Config.xml", "<TOLVANE/>");
    bar.Notify(nullptr, DN_OBS_CHART_SELECTED, 0);
    EXPECT_THAT(PreviewTitles(), ElementsAre("Time"));
}

TEST_F(ObsChartConfigBarTest, EditsMarkThePageAndASaveKeepsWidthsAndTypes)
{
    // With no chart name the page keeps its time column alone, while the configuration still
    // supplies the channels for the new-column dialog.
    document.LoadConfiguration("");
    bar.Notify(nullptr, DN_CONFIG_LOADED, 0);
    bar.FrequencyEdit()->setText(QStringLiteral("15"));
    EXPECT_TRUE(bar.IsModified());
    // Cleared between the edits, so that each one has to set the flag by itself.
    bar.SetModified(false);
    bar.TrayMessageRadio()->click();
    EXPECT_TRUE(bar.IsModified());
    bar.SetModified(false);

    // The first column takes its name from the channel; the second has a name only and is saved
    // with the type "(none)".
    additions = {{"", "SpO2"}, {"Comment", ""}};
    bar.OnAddColumn();
    bar.OnAddColumn();
    EXPECT_TRUE(bar.IsModified());
    EXPECT_TRUE(bar.HasColumns());
    // Index 2 is "Comment", after Time and SpO2. The save has to take 180 from the preview, while
    // SpO2 keeps the 100 it was added with.
    bar.Preview()->SetColumnWidth(2, 0, 180);
    EXPECT_EQ(Saved(), TemplateText("<Entries>" + EntryText("Time", "(none)", 150) + EntryText("SpO2", "SpO2", 100) +
                                    EntryText("Comment", "(none)", 180) +
                                    "</Entries><Frequency>15</Frequency><NotifyMethod>NOTIFY_SYSTRAY</NotifyMethod>"));
    EXPECT_FALSE(bar.IsModified());

    // A save that fails leaves the page modified.
    bar.SetModified(true);
    // The folder "missing" is never created, so the file cannot be written and SaveXML gives 0.
    EXPECT_EQ(bar.SaveXML(home.Path() + "missing/out.obs.xml"), 0);
    EXPECT_TRUE(bar.IsModified());
}

TEST_F(ObsChartConfigBarTest, AnAmpersandInAColumnNameIsShownAndSavedAsItStands)
{
    document.LoadConfiguration("");
    bar.Notify(nullptr, DN_CONFIG_LOADED, 0);
    additions = {{"Mask & Tube", ""}};
    bar.OnAddColumn();
    ASSERT_THAT(PreviewTitles(), ElementsAre("Time", "Mask & Tube"));
    // The header does not read "&" as the mark of a mnemonic, which would show "Mask _Tube".
    ColInfo info;
    ASSERT_TRUE(bar.Preview()->GetColumnInfo(&info, 1));
    EXPECT_NE(info.m_headerFormat & TextFormat::NoPrefix, 0u);
    // XML allows no bare ampersand in text, so the file holds the escaped form while the preview
    // shows the plain one.
    EXPECT_NE(Saved().find("Mask &amp; Tube"), std::string::npos);
}

TEST_F(ObsChartConfigBarTest, ADuplicateColumnIsRefused)
{
    // The page's own time column is enough for a clash; no template has to be loaded.
    additions = {{"Time", ""}};
    bar.OnAddColumn();
    // Stops the test when no box was shown, since the next lines index boxes[0].
    ASSERT_EQ(handler.boxes.size(), 1u);
    EXPECT_EQ(handler.boxes[0].text, "This column already exists in the chart..!");
    EXPECT_EQ(handler.boxes[0].caption, "Colmn Exists");
    EXPECT_EQ(handler.boxes[0].flags, MB_OK | MB_ICONEXCLAMATION);
    EXPECT_THAT(PreviewTitles(), ElementsAre("Time"));
    EXPECT_FALSE(bar.IsModified());
}

TEST_F(ObsChartConfigBarTest, ClearingATemplateLeavesTheStandardTimeColumn)
{
    // The time column second and a column titled Time first: clearing used to keep both preview columns
    // with a one-entry column list, and the next save failed or wrote a wrong column.
    for (const std::string& entries : {EntryText("Notes", "(none)", 80) + EntryText("Time", "(none)", 60),
                                      EntryText("Notes", "(none)", 80) + EntryText("SpO2", "SpO2", 70)})
    {
        // The frequency of 5 is there to be cleared: kFreshTemplate has no Frequency element, so
        // the comparison of the saved text fails if closing leaves it in the field.
        LoadChart("Night", TemplateText("<Entries>" + entries + "</Entries><Frequency>5</Frequency>"));
        bar.Notify(nullptr, DN_CONFIG_CLOSED, 0);
        EXPECT_THAT(PreviewTitles(), ElementsAre("Time"));
        // 150 is the standard width; the time column loaded in the first pass was 60 wide.
        EXPECT_EQ(bar.Preview()->GetColumnWidth(0, 0), 150);
        EXPECT_EQ(Saved(), kFreshTemplate);
    }
}

TEST_F(ObsChartConfigBarTest, DeletingRemovesTheChosenColumnsByTheirPlace)
{
    LoadChart("Night", TemplateText("<Entries>" + EntryText("Time", "(none)", 150) + EntryText("Notes", "(none)", 80) +
                                    EntryText("Time", "(none)", 70) + EntryText("SpO2", "SpO2", 60) + "</Entries>"));
    // The second "Time" (available row 1) and SpO2 go; the first column, of the same title, stays.
    deletedRows = {1, 2};
    bar.OnDeleteColumn();
    EXPECT_THAT(PreviewTitles(), ElementsAre("Time", "Notes"));
    EXPECT_THAT(bar.Columns(), ElementsAre(COLUMN_INFORMATION{"Time", "(none)"}, COLUMN_INFORMATION{"Notes", "(none)"}));
    // The width tells the two "Time" columns apart: 150 is the first, 70 was the second.
    EXPECT_EQ(bar.Preview()->GetColumnWidth(0, 0), 150);
    EXPECT_TRUE(bar.HasColumns());
    EXPECT_TRUE(bar.IsModified());

    // Rows count in the newly opened dialog, where "Notes" is now the only one available.
    deletedRows = {0};
    bar.OnDeleteColumn();
    EXPECT_THAT(PreviewTitles(), ElementsAre("Time"));
    EXPECT_FALSE(bar.HasColumns());
    EXPECT_FALSE(bar.DeleteColumnButton()->isEnabled());
}

TEST_F(ObsChartConfigBarTest, ShowsThePage)
{
    LoadChart("Night", TemplateText("<Entries>" + EntryText("Time", "(none)", 150) + EntryText("SpO2", "SpO2", 100) +
                                    EntryText("Notes", "(none)", 120) +
                                    "</Entries><Frequency>30</Frequency><NotifyMethod>NOTIFY_OBSCHART</NotifyMethod>"));
    bar.show();
    FlushPosted();
    EXPECT_GT(bar.Preview()->height(), 0);
    // The preview has to start at or below the lower edge of the frequency field. The flush above
    // lets the layout settle before these positions are read.
    EXPECT_GE(bar.Preview()->y(), bar.FrequencyEdit()->geometry().bottom());
    SaveScreenshot(bar, "obschart-config-bar");
}
} // namespace
