// The data-types grid: choices from the device, rows from and to DEVICE/DATATYPES, and its edits.
#include "editor/DataTypeInputCtrl.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/platform/gui/WindowTestSupport.h"
#include "tests/testmain/LocaleGuard.h"
#include "tests/testmain/TempHome.h"

#include <QApplication>
#include <QLineEdit>
#include <gmock/gmock.h>

using ::testing::ElementsAre;

namespace
{
// Column numbers in the grid's order from left to right, which is also the order in which the
// cases below list a row's cells.
constexpr int kName = 0;
constexpr int kGroup = 1;
constexpr int kRate = 2;
constexpr int kRange = 3;
constexpr int kFilter = 4;

// Two voltage inputs and, when asked, two groups.
std::string SmallDevice(bool groups)
{
    // Merged, the two inputs offer the rates 256, 512 and 1024, the ranges 0.0005, 0.001 and 2,
    // and the one filter 0.3. The ranges are deliberately not in ascending order here. Of the
    // groups, identifier 5 has two filters and identifier 9 has no filter list at all; their
    // positions, 0 and 1, differ from their identifiers.
    std::string text = "<PSGCAPABILITIES><CHANNELS>"
                       "<CHANNEL><UNIT>V</UNIT><SAMPLERATE>256,512</SAMPLERATE><RANGE>0.001,0.0005</RANGE>"
                       "<HPFILTER>0.3</HPFILTER></CHANNEL>"
                       "<CHANNEL><UNIT>V</UNIT><SAMPLERATE>1024</SAMPLERATE><RANGE>2</RANGE>"
                       "<HPFILTER>0.3</HPFILTER></CHANNEL>"
                       "</CHANNELS>";
    if (groups)
        text += "<GROUPS><GROUP><ID>5</ID><NAME>AC</NAME><SAMPLERATE>256,512</SAMPLERATE><RANGE>0.001</RANGE>"
                "<HPFILTER>0.1,0.3</HPFILTER></GROUP>"
                "<GROUP><ID>9</ID><NAME>DC</NAME><SAMPLERATE>10,20</SAMPLERATE><RANGE>2.5,5</RANGE></GROUP>"
                "</GROUPS>";
    return text + "</PSGCAPABILITIES>";
}

// Members are built in the order they are declared and destroyed in reverse. The display locale is
// therefore set before the grid exists, and the grid goes before the host window it was created
// on. Keep that order when adding members.
class DataTypeGridTest : public ::testing::Test
{
protected:
    // The host is shown so that the grid's cell editors can become visible, take the focus and
    // receive paint events.
    DataTypeGridTest()
    {
        grid.Create(0x200, 0x10000000, QRect(0, 0, 500, 300), &host, 0);
        host.resize(500, 300);
        host.show();
    }

    // Capabilities come first, because saved values are matched against the device's choices while
    // the rows are loaded. A failed load is reported but does not stop the test, and the path of
    // the written file is returned.
    std::string Load(const std::string& capabilities, const std::string& dataTypes)
    {
        grid.LoadCapabilities(capabilities);
        const std::string path = home.WriteFile("config.xml", ConfigurationWithDevice(dataTypes));
        EXPECT_TRUE(grid.LoadFromXml(path));
        return path;
    }

    // Cells are shown as a point locale shows them; the files are written under the run's own locale.
    DisplayLocaleGuard shown{QLocale::c()};
    TempHome home;
    QWidget host;
    CDataTypeInputCtrl grid;
};
} // namespace

TEST_F(DataTypeGridTest, SectionsReadAndWrittenBack)
{
    struct Case
    {
        const char* name;
        bool groups;
        // What stands inside DATATYPES in the file that is loaded; written is what the grid must
        // give back for it, which differs where a value was replaced.
        std::string saved;
        std::string written;
        std::vector<std::string> cells; // name, group, rate, range, filter of the first row
    };
    // Values are matched as numbers: 5e-4 finds 0.0005 and is written back in that form. A rate of
    // 333 is not offered and becomes 256, the first choice. On a device with groups, a row whose
    // GROUPID is missing or unknown keeps its name but has no choices: its other cells are blank,
    // its numbers are saved as 0 and GROUPID is left out. Group 9 has no filters, so that cell is
    // blank too while 0 is saved.
    const Case cases[] = {
        {"without groups",
         false,
         "<DATATYPE><NAME>EEG</NAME><SAMPLERATE>512</SAMPLERATE><RANGE>0.0005</RANGE><HPFILTER>0.3</HPFILTER>"
         "</DATATYPE>",
         "<DATATYPE><NAME>EEG</NAME><SAMPLERATE>512</SAMPLERATE><RANGE>0.0005</RANGE><HPFILTER>0.3</HPFILTER>"
         "</DATATYPE>",
         {"EEG", "N/A", "512", "500 uV", "0.30"}},
        {"a value the device does not offer falls back to the first",
         false,
         "<DATATYPE><NAME>X</NAME><SAMPLERATE>333</SAMPLERATE><RANGE>7</RANGE><HPFILTER>0.3</HPFILTER>"
         "<UNKNOWN>1</UNKNOWN></DATATYPE>",
         "<DATATYPE><NAME>X</NAME><SAMPLERATE>256</SAMPLERATE><RANGE>0.0005</RANGE><HPFILTER>0.3</HPFILTER>"
         "</DATATYPE>",
         {"X", "N/A", "256", "500 uV", "0.30"}},
        {"the same value in exponent form",
         false,
         "<DATATYPE><NAME>E</NAME><SAMPLERATE>1024</SAMPLERATE><RANGE>5e-4</RANGE><HPFILTER>3E-1</HPFILTER>"
         "</DATATYPE>",
         "<DATATYPE><NAME>E</NAME><SAMPLERATE>1024</SAMPLERATE><RANGE>0.0005</RANGE><HPFILTER>0.3</HPFILTER>"
         "</DATATYPE>",
         {"E", "N/A", "1024", "500 uV", "0.30"}},
        {"with its group",
         true,
         "<DATATYPE><NAME>Slow</NAME><GROUPID>9</GROUPID><SAMPLERATE>20</SAMPLERATE><RANGE>5</RANGE>"
         "<HPFILTER>0</HPFILTER></DATATYPE>",
         "<DATATYPE><NAME>Slow</NAME><GROUPID>9</GROUPID><SAMPLERATE>20</SAMPLERATE><RANGE>5</RANGE>"
         "<HPFILTER>0</HPFILTER></DATATYPE>",
         {"Slow", "DC", "20", "5 V", ""}},
        {"no group on a device with groups",
         true,
         "<DATATYPE><NAME>Old</NAME><SAMPLERATE>512</SAMPLERATE><RANGE>0.001</RANGE><HPFILTER>0.3</HPFILTER>"
         "</DATATYPE>",
         "<DATATYPE><NAME>Old</NAME><SAMPLERATE>0</SAMPLERATE><RANGE>0</RANGE><HPFILTER>0</HPFILTER></"
         "DATATYPE>",
         {"Old", "", "", "", ""}},
        {"a group the device does not have",
         true,
         "<DATATYPE><NAME>Gone</NAME><GROUPID>77</GROUPID><SAMPLERATE>512</SAMPLERATE></DATATYPE>",
         "<DATATYPE><NAME>Gone</NAME><SAMPLERATE>0</SAMPLERATE><RANGE>0</RANGE><HPFILTER>0</HPFILTER></"
         "DATATYPE>",
         {"Gone", "", "", "", ""}},
    };
    for (const Case& c : cases)
    {
        // One grid serves all the cases, so each load must also replace the choices and rows of
        // the one before; the row count of 1 shows that nothing was added to old rows.
        Load(SmallDevice(c.groups), "<DATATYPES>" + c.saved + "</DATATYPES>");
        ASSERT_EQ(grid.RowCount(), 1) << c.name;
        std::vector<std::string> cells;
        for (int column : {kName, kGroup, kRate, kRange, kFilter})
            cells.push_back(CellText(grid, column, 0));
        EXPECT_EQ(cells, c.cells) << c.name;
        EXPECT_EQ(grid.SaveToXml(), "<DATATYPES>" + c.written + "</DATATYPES>") << c.name;
        // Replacing a value on loading is not an edit. Even the row that went from 333 to 256
        // leaves the grid unmodified.
        EXPECT_FALSE(grid.IsModified()) << c.name;
    }
}

TEST_F(DataTypeGridTest, FilesThatGiveNoRows)
{
    grid.LoadCapabilities(SmallDevice(false));
    // A file that is missing and one that is not well-formed both make the load fail, unlike a
    // sound configuration without the section.
    EXPECT_FALSE(grid.LoadFromXml(home.Path() + "missing.xml"));
    EXPECT_FALSE(grid.LoadFromXml(home.WriteFile("bad.xml", "<TOLVANE><DEVICE>")));
    // Without the section the configuration simply has no data types.
    EXPECT_TRUE(grid.LoadFromXml(home.WriteFile("none.xml", ConfigurationWithDevice(""))));
    EXPECT_EQ(grid.RowCount(), 0);
    // With no rows the section is still written, as an empty element.
    EXPECT_EQ(grid.SaveToXml(), "<DATATYPES/>");
}

TEST_F(DataTypeGridTest, AddingNamesNewRowsAfterTheNamesInUse)
{
    grid.LoadCapabilities(SmallDevice(false));
    grid.OnAddDataType();
    grid.OnAddDataType();
    grid.OnAddDataType();
    ASSERT_EQ(grid.RowCount(), 3);
    // The first row takes the plain name, and later ones the lowest form not in use, counting up
    // from (1).
    EXPECT_EQ(grid.Row(0).m_name, "New Data Type");
    EXPECT_EQ(grid.Row(1).m_name, "New Data Type(1)");
    EXPECT_EQ(grid.Row(2).m_name, "New Data Type(2)");
    EXPECT_TRUE(grid.IsModified());

    // Renaming row 0 sets the plain name free again, so the next row takes it instead of going on
    // to (3).
    TypeIntoCell(grid, kName, 0, "EEG");
    grid.OnAddDataType();
    EXPECT_EQ(grid.Row(3).m_name, "New Data Type");
    // A new row takes the first choices.
    EXPECT_EQ(CellText(grid, kRate, 3), "256");
    // A row just added becomes the current one.
    EXPECT_EQ(grid.GetCurrentDataRow(), 3);
}

TEST_F(DataTypeGridTest, DeletingTakesTheContextRowOnly)
{
    Load(SmallDevice(false),
         "<DATATYPES><DATATYPE><NAME>A</NAME></DATATYPE><DATATYPE><NAME>B</NAME></DATATYPE>"
         "</DATATYPES>");
    // With two rows the valid ones are 0 and 1; 2 is the first past the end. The delete command is
    // called although it is disabled, to show that it checks the row itself and neither removes
    // anything nor marks the grid modified.
    for (int row : {-1, 2, 5})
    {
        grid.SetContextRow(row);
        EXPECT_FALSE(grid.IsDeleteEnabled()) << row;
        grid.OnDeleteDataType();
    }
    EXPECT_EQ(grid.RowCount(), 2);
    EXPECT_FALSE(grid.IsModified());
    grid.SetContextRow(0);
    grid.OnDeleteDataType();
    ASSERT_EQ(grid.RowCount(), 1);
    EXPECT_EQ(grid.Row(0).m_name, "B");
    // Both counts have to drop together with the row.
    EXPECT_EQ(grid.GetRowCount(), 1);
    EXPECT_TRUE(grid.IsModified());
}

TEST_F(DataTypeGridTest, EditsChooseOnlyWhatTheDeviceOffers)
{
    Load(SmallDevice(true),
         "<DATATYPES><DATATYPE><NAME>A</NAME><GROUPID>5</GROUPID><SAMPLERATE>512</SAMPLERATE>"
         "<RANGE>0.001</RANGE><HPFILTER>0.3</HPFILTER></DATATYPE></DATATYPES>");
    // Lists hold what the row's group offers, not the union of the inputs: 1024 is missing from
    // the rates because group 5 does not have it.
    EXPECT_THAT(ListItems(grid, kGroup, 0), ElementsAre("AC", "DC"));
    EXPECT_THAT(ListItems(grid, kRate, 0), ElementsAre("256", "512"));
    EXPECT_THAT(ListItems(grid, kFilter, 0), ElementsAre("0.100", "0.300"));
    ChooseInCell(grid, kFilter, 0, "0.100");
    EXPECT_EQ(CellText(grid, kFilter, 0), "0.100");

    // Another group starts from its own first values; a group with one filter offers no list.
    ChooseInCell(grid, kGroup, 0, "DC");
    // The row holds the group's position in the device's list, here 1 for DC, while the saved
    // section has its identifier, 9.
    EXPECT_EQ(grid.Row(0).m_groupIndex, 1);
    // DC offers neither the rate 512 nor the range 0.001, so keeping the old values would leave
    // the row with something the device cannot do.
    EXPECT_EQ(CellText(grid, kRate, 0), "10");
    EXPECT_EQ(CellText(grid, kRange, 0), "2.5 V");
    EXPECT_THAT(ListItems(grid, kRange, 0), ElementsAre("2.5 V", "5 V"));
    EXPECT_TRUE(ListItems(grid, kFilter, 0).empty());
    ChooseInCell(grid, kRange, 0, "5 V");
    EXPECT_EQ(grid.SaveToXml(),
              "<DATATYPES><DATATYPE><NAME>A</NAME><GROUPID>9</GROUPID><SAMPLERATE>10</SAMPLERATE>"
              "<RANGE>5</RANGE><HPFILTER>0</HPFILTER></DATATYPE></DATATYPES>");
    EXPECT_TRUE(grid.IsModified());

    // Without groups and with one filter value the filter cannot be edited.
    Load(SmallDevice(false), "<DATATYPES><DATATYPE><NAME>A</NAME></DATATYPE></DATATYPES>");
    EXPECT_TRUE(ListItems(grid, kGroup, 0).empty());
    EXPECT_TRUE(ListItems(grid, kFilter, 0).empty());
    // The ranges of both inputs, merged and ascending. The stored numbers are volts, and each is
    // shown in the unit that suits its size: 0.0005 as 500 uV, 0.001 as 1 mV.
    EXPECT_THAT(ListItems(grid, kRange, 0), ElementsAre("500 uV", "1 mV", "2 V"));
}

// A person in a decimal-comma locale sees commas in the filter cells and lists; what is chosen is written
// with its point.
TEST_F(DataTypeGridTest, UnderADecimalCommaTheFiltersShowCommasAndTheFileKeepsPoints)
{
    // Two settings are changed, how cells are shown and the locale the program runs under, since
    // either could bring a comma into the file. As locals, both guards end before the fixture's
    // own display guard does.
    DisplayLocaleGuard german(QLocale(QLocale::German, QLocale::Germany));
    LocaleGuard comma(kCommaLocales);
    Load(SmallDevice(true),
         "<DATATYPES><DATATYPE><NAME>A</NAME><GROUPID>5</GROUPID><SAMPLERATE>512</SAMPLERATE>"
         "<RANGE>0.001</RANGE><HPFILTER>0.3</HPFILTER></DATATYPE></DATATYPES>");
    EXPECT_EQ(CellText(grid, kFilter, 0), "0,300");
    EXPECT_THAT(ListItems(grid, kFilter, 0), ElementsAre("0,100", "0,300"));
    // The chosen text has to be traced back to the device's 0.1. Reading "0,100" as a number with
    // a decimal point would stop at the comma and give 0.
    ChooseInCell(grid, kFilter, 0, "0,100");
    EXPECT_EQ(CellText(grid, kFilter, 0), "0,100");
    EXPECT_EQ(grid.SaveToXml(),
              "<DATATYPES><DATATYPE><NAME>A</NAME><GROUPID>5</GROUPID><SAMPLERATE>512</SAMPLERATE>"
              "<RANGE>0.001</RANGE><HPFILTER>0.1</HPFILTER></DATATYPE></DATATYPES>");
}

TEST_F(DataTypeGridTest, TheSectionTextFollowsEveryEdit)
{
    Load(SmallDevice(false), "<DATATYPES><DATATYPE><NAME>A</NAME></DATATYPE></DATATYPES>");
    // The section is asked for twice without an edit in between, and both texts must agree:
    // writing changes nothing. The row starts at the first rate, 256, so choosing 1024 below is a
    // real change.
    const std::string before = grid.SaveToXml();
    EXPECT_EQ(grid.SaveToXml(), before);
    ChooseInCell(grid, kRate, 0, "1024");
    EXPECT_NE(grid.SaveToXml(), before);
    EXPECT_THAT(grid.SaveToXml(), ::testing::HasSubstr("<SAMPLERATE>1024</SAMPLERATE>"));
    // Clearing also drops the modified state that the edit before it had set.
    grid.Clear();
    EXPECT_EQ(grid.SaveToXml(), "<DATATYPES/>");
    EXPECT_FALSE(grid.IsModified());
}

// Reading the configuration again, as every open does, with the name cell's editor open and untouched.
TEST_F(DataTypeGridTest, AReloadShowsTheNewRowsInTheOpenEditorAndRepaintsOnlyWhatChanged)
{
    // Counts what the grid and its editor go through: paints of the grid, hides of the editor.
    struct Counter : QObject
    {
        QEvent::Type type;
        int count = 0;
        explicit Counter(QEvent::Type counted) : type(counted) {}
        // Returning false lets the event go on to its widget, so counting does not alter what is
        // counted. The comparison adds 1 for an event of the wanted type and 0 for another.
        bool eventFilter(QObject*, QEvent* event) override
        {
            count += event->type() == type;
            return false;
        }
    };
    // Two rows of which only the first one's name varies, so a repaint in the steps below can be
    // put down to that name.
    const auto rows = [](const char* name)
    {
        return "<DATATYPES><DATATYPE><NAME>" + std::string(name) +
               "</NAME><SAMPLERATE>512</SAMPLERATE></DATATYPE><DATATYPE><NAME>Z</NAME></DATATYPE></"
               "DATATYPES>";
    };
    Load(SmallDevice(false), rows("A"));
    // Making the cell current opens its editor. The pointer fetched next is used until the end of
    // the test, so the reloads must keep this same editor and not create another.
    ASSERT_TRUE(grid.SetCurrentDataCell(kName, 0));
    auto* edit = dynamic_cast<QLineEdit*>(grid.GetCurrentCellCtrl());
    ASSERT_NE(edit, nullptr);
    Counter paints(QEvent::Paint);
    Counter hides(QEvent::Hide);
    // Qt sends the paint events of a scrolling widget to its viewport, so a filter on the grid
    // itself would miss them.
    grid.viewport()->installEventFilter(&paints);
    edit->installEventFilter(&hides);
    host.activateWindow();
    edit->setFocus();
    // Waits until the editor has the focus and the first paint is through. Otherwise these late
    // events would be counted in the first step, which expects none.
    ASSERT_TRUE(ProcessEventsUntil([&] { return edit->hasFocus() && paints.count > 0; }));

    struct Step
    {
        const char* name;
        bool repainted;
    };
    // The first step loads the rows already shown, the second changes a name, the third repeats
    // the second. The last one shows that the comparison is with the rows of the latest load, not
    // with those the test began with.
    for (const Step& step : {Step{"A", false}, Step{"B", true}, Step{"B", false}})
    {
        SCOPED_TRACE(step.name);
        paints.count = hides.count = 0;
        // What the data-types bar does on each load.
        EXPECT_TRUE(grid.LoadFromXml(home.WriteFile("config.xml", ConfigurationWithDevice(rows(step.name)))));
        ASSERT_TRUE(grid.SetCurrentDataCell(kName, 0));
        // Qt queues repaints, so pending events must run before the counts mean anything.
        QApplication::processEvents();
        EXPECT_EQ(edit->text().toStdString(), step.name);
        // When the rows change the editor is hidden for a while, but by now it must be back, with
        // the new name in it.
        EXPECT_TRUE(edit->isVisible());
        EXPECT_EQ(CellText(grid, kRate, 0), "512");
        EXPECT_EQ(hides.count > 0, step.repainted);
        EXPECT_EQ(paints.count > 0, step.repainted);
    }

    // What was typed and not yet entered goes into the rows it was typed over, which the reload replaces.
    edit->setText("Typed");
    // QLineEdit's setText clears the modified flag, so it is set by hand, and after the text, to
    // stand for typing.
    edit->setModified(true);
    EXPECT_TRUE(grid.LoadFromXml(home.WriteFile("config.xml", ConfigurationWithDevice(rows("C")))));
    ASSERT_TRUE(grid.SetCurrentDataCell(kName, 0));
    EXPECT_EQ(edit->text().toStdString(), "C");
    // With the flag cleared, the dropped text cannot pass later for an edit of the new row.
    EXPECT_FALSE(edit->isModified());
}
