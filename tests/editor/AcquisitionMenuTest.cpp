// The acquisition menu's "User Inputs" window in the program's main frame.
#include "editor/EditorBars.h"
#include "editor/UsrInputOnlineBar.h"
#include "editor/UsrInputOnlineCtrl.h"
#include "foundation/SettingsAccessors.h"
#include "res/CommandIds.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/platform/gui/WindowTestSupport.h"
#include "recording/DeviceEvents.h"
#include "tests/shell/DocumentFixture.h"
#include "tests/shell/FrameTestSupport.h"
#include "tests/testmain/LocaleGuard.h"
#include "tests/testmain/ThreadedSuites.h"

#include <QMenuBar>
#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>

namespace
{
// One amplifier channel and one user input, CPAP, with limits 0 to 20 and an initial value of 4.
// The recording test expects exactly this name, value and unit back from the window's grid, so a
// change here must be matched there.
constexpr char kConfiguration[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><TOLVANE version=\"1\"><DEVICE><ID>TolvanePSG</ID><CHANNELS>"
    "<CHANNEL><NAME>F3</NAME><ID>0</ID><TYPE>0</TYPE><SAMPLERATE>200</SAMPLERATE><UNIT>V</UNIT>"
    "<HPFILTER>0.3</HPFILTER><RANGE>0.0005</RANGE></CHANNEL></CHANNELS></DEVICE><USERINPUTS><INPUT>"
    "<NAME>CPAP</NAME><ID>400</ID><TYPE>1</TYPE><UPPER>20</UPPER><LOWER>0</LOWER><UNIT>cmH2O</UNIT>"
    "<INITIALVALUE>4</INITIALVALUE></INPUT></USERINPUTS></TOLVANE>";

class AcquisitionMenuTest : public FrameFixtureBase, public ::testing::Test
{
protected:
    // The bars are installed before any frame exists, because each test calls MakeFrame itself,
    // after it has set up the environment it needs. The configuration folder is a global setting,
    // so its old value is kept for the destructor to put back.
    explicit AcquisitionMenuTest()
    {
        InstallEditorBars();
        m_previousFolder = GetConfigurationPath();
        SetConfigurationPath(home.Path() + "config/");
    }
    ~AcquisitionMenuTest() override
    {
        // The frame goes first, while the factories and the configuration folder it was made with
        // are still in place. The factories are static in CMainFrame and the variable belongs to
        // the process, so without the lines below they would carry over into the next test.
        frame.reset();
        CMainFrame::SetBarFactory({});
        CMainFrame::SetUserInputsFactory({});
        SetConfigurationPath(m_previousFolder);
        unsetenv("TOLVANE_ACQUISITION");
    }
    std::vector<std::string> MenuTitles() const
    {
        std::vector<std::string> titles;
        // The text of an action keeps its mnemonic sign, so callers compare with "&Acquisition"
        // and not with the bare word.
        for (QAction* action : frame->menuBar()->actions())
            titles.push_back(action->text().toStdString());
        return titles;
    }

    // Fixes the number format, so that the expected cell texts can be written with a decimal point
    // on a machine of any locale.
    DisplayLocaleGuard shown{QLocale::c()};

private:
    std::string m_previousFolder;
};
} // namespace

TOLVANE_THREADED_SUITE(AcquisitionMenuTest);

TEST_F(AcquisitionMenuTest, TheMenuIsThereOnlyWithAcquisitionCommands)
{
    // Cleared before the frame is made, since the shell that runs the tests may have the variable
    // set.
    unsetenv("TOLVANE_ACQUISITION");
    MakeFrame(true);
    const std::vector<std::string> titles = MenuTitles();
    EXPECT_EQ(std::count(titles.begin(), titles.end(), "&Acquisition"), 0);
    // Without the menu the command itself is refused as well, and no window is left behind by the
    // attempt.
    EXPECT_FALSE(frame->ExecuteCommand(ID_USER_INPUTS));
    EXPECT_EQ(frame->UserInputsWindow(), nullptr);
}

TEST_F(AcquisitionMenuTest, UserInputsReportsEntriesToTheRecording)
{
    setenv("TOLVANE_ACQUISITION", "1", 1);
    // Written below "config/", the folder the fixture's constructor set as the configuration path.
    const std::string path = home.WriteFile("config/Night.xml", kConfiguration);
    MakeFrame(true);
    const std::vector<std::string> titles = MenuTitles();
    // Fatal, because size() is unsigned: with fewer than three titles the subtraction on the next
    // line would wrap round to a huge index.
    ASSERT_GE(titles.size(), 3u);
    EXPECT_EQ(titles[titles.size() - 3], "&Acquisition") << "before Tools and Help";
    ASSERT_TRUE(document.OnOpenDocument(path));
    // The simulated device connects and reports its channels on threads of its own, in real time: the bound
    // is the one every fixture that connects it waits with, which a sanitizer build on a busy machine needs.
    ASSERT_TRUE(
        ProcessEventsUntil([&] { return document.GetState() == CNyxarDoc::kStateConfigured; }, 20000))
        << "state " << document.GetState();

    ASSERT_TRUE(frame->ExecuteCommand(ID_USER_INPUTS));
    // The cast gives null both when there is no window and when it is of another type, so the one
    // assertion below covers both.
    auto* window = dynamic_cast<CUsrInputOnlineBar*>(frame->UserInputsWindow());
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    CUsrInputOnlineCtrl& grid = window->Grid();
    ASSERT_EQ(grid.RowCount(), 1);
    EXPECT_EQ(CellText(grid, 0, 0), "CPAP");
    // Cells are addressed by column, then row. The initial value 4 is shown with two decimals and
    // its unit.
    EXPECT_EQ(CellText(grid, 1, 0), "4.00 cmH2O");
    SaveScreenshot(*frame, "acquisition-user-inputs");
}

namespace
{
// The window over a document connected to the simulated amplifier, whose data thread has read the
// configuration's user inputs.
class UserInputsWindowTest : public DocumentTest
{
protected:
    // A fatal assertion here leaves only this function, which is why the tests call it through
    // ASSERT_NO_FATAL_FAILURE. The document is settled and pumped before the reload event is
    // raised, and pumped again so that the event is handled before a window is built.
    void Start()
    {
        const std::string text = "<?xml version=\"1.0\"?><TOLVANE><DEVICE><ID>TolvanePSG</ID>" + SimInputsXml() +
                                 "</DEVICE><USERINPUTS><INPUT><NAME>CPAP</NAME><ID>600</ID><TYPE>1</TYPE>"
                                 "<UPPER>20</UPPER><LOWER>0</LOWER><UNIT>cmH2O</UNIT><INITIALVALUE>4.5"
                                 "</INITIALVALUE></INPUT></USERINPUTS></TOLVANE>";
        ASSERT_TRUE(doc.OnOpenDocument(Write("Inputs.xml", text)));
        SettleDocument();
        PumpDocument();
        Device().Sim().RaiseEvent(DEVEVT_RELOAD_CONFIG, 0);
        PumpDocument();
    }
    DisplayLocaleGuard shown{QLocale::c()};
};
} // namespace

TOLVANE_THREADED_SUITE(UserInputsWindowTest);

TEST_F(UserInputsWindowTest, EntriesReachTheRecordingAsPointsOfTheirInput)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    // The window has no parent and lives on the stack, so it is destroyed before the fixture's
    // document it points to.
    CUsrInputOnlineBar window(&doc, nullptr);
    window.show();
    CUsrInputOnlineCtrl& grid = window.Grid();
    ASSERT_EQ(grid.RowCount(), 1);
    EXPECT_EQ(CellText(grid, 1, 0), "4.50 cmH2O");
    TypeIntoCell(grid, 1, 0, "12.5");
    // The entry passes through the event queue and then the document, so both are given time
    // before the points are read. 600 is the id of the CPAP input in the configuration.
    QApplication::processEvents();
    SettleDocument();
    const auto values = doc.GetDiscreteValues(600);
    ASSERT_FALSE(values.empty());
    EXPECT_EQ(values.back(), 12.5);
}

// A number typed outside its input's limits is stored as the limit, and a message box says what was typed and
// what is stored, also when the limit is stored already; a number within the limits is stored as typed.
TEST_F(UserInputsWindowTest, ANumberOutsideTheLimitsIsStoredAsTheLimitAndSaidSo)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    CUsrInputOnlineBar window(&doc, nullptr);
    window.show();
    CUsrInputOnlineCtrl& grid = window.Grid();
    ASSERT_EQ(grid.RowCount(), 1);
    struct Case
    {
        const char* typed;
        const char* shown;
        double recorded;
        std::string told; // empty: nothing
    };
    // The cases run in order on one window, each starting from the value the last one left: 250
    // stores 20, so 99 meets a limit that is already stored, and 12.5 moves the value off it
    // again. The last case types the limit itself, which counts as inside.
    const Case cases[] = {
        {"250", "20.00 cmH2O", 20.0,
         "The value typed for \"CPAP\", 250, lies outside its limits: 20.00 cmH2O is stored."},
        {"99 cmH2O", "20.00 cmH2O", 20.0,
         "The value typed for \"CPAP\", 99 cmH2O, lies outside its limits: 20.00 cmH2O is stored."},
        {"12.5", "12.50 cmH2O", 12.5, ""},
        {"-3", "0.00 cmH2O", 0.0,
         "The value typed for \"CPAP\", -3, lies outside its limits: 0.00 cmH2O is stored."},
        {"20", "20.00 cmH2O", 20.0, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.typed);
        // The list gathers every box shown so far, so it is emptied to hold only what this case
        // causes.
        boxes.boxes.clear();
        TypeIntoCell(grid, 1, 0, c.typed);
        QApplication::processEvents();
        SettleDocument();
        EXPECT_EQ(CellText(grid, 1, 0), c.shown);
        std::vector<std::string> told;
        for (const MessageBoxRequest& box : boxes.boxes)
            told.push_back(box.text);
        // Whole lists are compared, so a second box for the same entry fails too, as does a box
        // where none is due.
        EXPECT_EQ(told, c.told.empty() ? std::vector<std::string>() : std::vector<std::string>{c.told});
        const auto values = doc.GetDiscreteValues(600);
        ASSERT_FALSE(values.empty());
        EXPECT_EQ(values.back(), c.recorded);
    }
}
