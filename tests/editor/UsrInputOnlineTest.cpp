// The live user-input grid of a recording and its reports.
#include "editor/UsrInputOnlineCtrl.h"
#include "res/FrameMessages.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/testmain/LocaleGuard.h"
#include "tests/testmain/TempHome.h"

#include <QApplication>
#include <gmock/gmock.h>

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace
{
// Stands in for the grid's owner: the rows it was told of, in order.
class ReportWindow : public QObject, public MessageWindow
{
public:
    ReportWindow()
    {
        CreateHandle(this);
        OnMessage(WM_USERINPUT_VALUE,
                  [this](Message& message)
                  {
                      rows.push_back(static_cast<int>(message.wParam));
                      return 0;
                  });
    }
    std::vector<int> Take()
    {
        QApplication::processEvents();
        return std::exchange(rows, {});
    }
    std::vector<int> rows;
};

constexpr char kInputs[] =
    "<?xml version=\"1.0\"?><TOLVANE><USERINPUTS><INPUT><NAME>CPAP</NAME><ID>600</ID><TYPE>1</TYPE><UPPER>20"
    "</UPPER><LOWER>0</LOWER><UNIT>cmH2O</UNIT><INITIALVALUE>4.5</INITIALVALUE></INPUT><INPUT><NAME>Mask</NAME>"
    "<ID>601</ID><TYPE>2</TYPE><STEPS><STEP>Nasal</STEP><STEP>Full face</STEP><STEP>Oral</STEP></STEPS>"
    "<INITIALSTEP>1</INITIALSTEP></INPUT></USERINPUTS></TOLVANE>";

struct UsrInputOnlineTest : ::testing::Test
{
    UsrInputOnlineTest()
    {
        SetUserInputTickSource([this] { return now; });
        // The test ticks the grid's report timer itself, at the times it sets: the real timer would tick
        // whenever a busy machine let a second pass, and report on the test's clock at a moment it did
        // not choose.
        grid.KillTimer(CUsrInputOnlineCtrl::kReportTimer);
        grid.resize(300, 120);
        grid.show();
    }
    // One tick of the grid's report timer.
    void TickReportTimer()
    {
        Message tick{WM_TIMER, CUsrInputOnlineCtrl::kReportTimer, 0, nullptr};
        grid.Dispatch(tick);
    }
    ~UsrInputOnlineTest() override { SetUserInputTickSource({}); }

    DisplayLocaleGuard shown{QLocale::c()};
    std::uint32_t now = 50000;
    TempHome home;
    ReportWindow owner;
    CUsrInputOnlineCtrl grid{owner.GetSafeHwnd()};
};
} // namespace

TEST_F(UsrInputOnlineTest, EntriesAreReportedAtOnceAndAgainAfterFourSeconds)
{
    ASSERT_TRUE(grid.LoadFromXml(home.WriteFile("config/Inputs.xml", kInputs)));
    ASSERT_EQ(grid.RowCount(), 2);
    EXPECT_EQ(CellText(grid, 0, 0), "CPAP");
    EXPECT_EQ(CellText(grid, 1, 0), "4.50 cmH2O");
    EXPECT_EQ(CellText(grid, 1, 1), "Full face");

    // The step row offers exactly its labels; a choice commits at once and is reported.
    EXPECT_THAT(ListItems(grid, 1, 1), ElementsAre("Nasal", "Full face", "Oral"));
    ChooseInCell(grid, 1, 1, "Oral");
    EXPECT_THAT(owner.Take(), ElementsAre(1));
    std::int32_t step = -1;
    EXPECT_EQ(grid.GetValue(1, step), 2.0f);
    now += 100;
    TypeIntoCell(grid, 1, 0, "250");
    EXPECT_EQ(CellText(grid, 1, 0), "20.00 cmH2O") << "held at the upper limit";
    TypeIntoCell(grid, 1, 0, "20");
    EXPECT_THAT(owner.Take(), ElementsAre(0)) << "the same value again is no change";
    std::int32_t id = 0;
    EXPECT_EQ(grid.GetValue(0, id), 20.0f);
    EXPECT_EQ(id, 600);

    // The timer reports each input 4 s after its last change or report, not before.
    struct Step
    {
        std::uint32_t advance;
        std::vector<int> reported;
    };
    for (const Step& step : {Step{3900, {}}, Step{1000, {0}}, Step{1000, {}}, Step{3001, {0}}})
    {
        now += step.advance;
        TickReportTimer();
        const std::vector<int> rows = owner.Take();
        // The step row was never changed: its first report comes whenever its interval from load ran out.
        std::vector<int> cpap;
        std::copy_if(rows.begin(), rows.end(), std::back_inserter(cpap), [](int row) { return row == 0; });
        EXPECT_EQ(cpap, step.reported) << "after " << step.advance;
    }
}

TEST_F(UsrInputOnlineTest, ValuesByIdAndRowsOutsideTheList)
{
    ASSERT_TRUE(grid.LoadFromXml(home.WriteFile("config/Inputs.xml", kInputs)));
    std::int32_t id = 0;
    for (int row : {-1, 2})
    {
        EXPECT_EQ(grid.GetValue(row, id), 0.0f);
        EXPECT_EQ(id, -1);
    }
    grid.SetValueById(601, {0.0, 2.0});
    EXPECT_EQ(grid.GetValue(1, id), 2.0f);
    EXPECT_EQ(CellText(grid, 1, 1), "Oral");
    grid.SetValueById(601, {});
    grid.SetValueById(999, {1.0});
    EXPECT_EQ(grid.GetValue(1, id), 2.0f);

    // Without definitions nothing is ever reported.
    EXPECT_FALSE(grid.LoadFromXml(home.WriteFile("config/Broken.xml", "<TOLVANE>")));
    EXPECT_EQ(grid.RowCount(), 0);
    now += 60000;
    grid.ReportDueInputs();
    EXPECT_THAT(owner.Take(), IsEmpty());
}
