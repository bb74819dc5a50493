// The live observation chart: its columns, rows, confirmation, schedule and channel values.
#include "tests/obscharts/ObsChartTestSupport.h"
#include "tests/testmain/LocaleGuard.h"
#include "tests/testmain/TempHome.h"

#include "grid/ALXButtonCtrl.h"
#include "obscharts/ObsChartCtrl.h"
#include "platform/StringConv.h"
#include "platform/Window.h"
#include "recording/DataFrame.h"
#include "res/FrameMessages.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <bit>
#include <gmock/gmock.h>

namespace
{
using ::testing::ElementsAre;

// The chart's parent: records what the chart posts to it.
class RowListener : public QWidget, public MessageWindow
{
public:
    RowListener()
    {
        // The handle has to exist before the chart is given this widget as the target of its
        // messages.
        CreateHandle(this);
        OnMessage(WM_OBSCHART_ROW, [this](Message& m) {
            rows.emplace_back(static_cast<int>(m.wParam), static_cast<int>(m.lParam));
            return LRESULT{0};
        });
    }
    // Pairs of wParam and lParam in order of arrival: the code, seen here as 2 for an inserted row
    // and 1 for a confirmed one, then the row index. The list is never cleared, and it grows only
    // when posted messages are delivered, so tests call FlushPosted before reading it.
    std::vector<std::pair<int, int>> rows;
};

// Day and month differ and are single digits, so "09/03/2024" shows both the order and the leading
// zeros. The 7 seconds show which times are written with seconds.
const QDateTime kMorning(QDate(2024, 3, 9), QTime(9, 5, 7));

class ObsChartCtrlTest : public ::testing::Test
{
protected:
    ObsChartCtrlTest()
    {
        chart->Create(0x200, 0x50310000, QRect(0, 0, 700, 300), &listener, 0);
        chart->CreateControls();
        // The clock reads the member at each call, so a test moves the chart's time by assigning
        // to now.
        chart->SetClock([this] { return now; });
        listener.resize(700, 300);
    }
    std::string Write(const std::string& entries, const std::string& rest = {})
    {
        // Every call replaces the same file, so a template has to be opened before the next one is
        // written. The text in rest follows the Entries element and holds the frequency, the
        // notify method or saved rows.
        return home.WriteFile("Night.obs.xml", TemplateText("<Entries>" + entries + "</Entries>" + rest));
    }
    std::vector<std::string> Titles() const
    {
        std::vector<std::string> titles;
        for (int i = 0; i < chart->GetColumnCount(-1); ++i)
            titles.push_back(FromQString(chart->GetColumnTitle(i)));
        return titles;
    }
    std::vector<std::string> Row(int row) const
    {
        // Includes the two columns the chart adds itself; with kEntries, index 3 is the confirm
        // text and index 4 the confirmed time.
        std::vector<std::string> texts;
        for (int i = 0; i < chart->GetColumnCount(-1); ++i)
            texts.push_back(FromQString(chart->GetCellText(i, row)));
        return texts;
    }
    void Confirm(int row)
    {
        // Column 3 is "Confirm" only for the three columns of kEntries. The message names no row,
        // so the chart takes it from the current cell, which must be set first. FlushPosted then
        // delivers the chart's notice to the listener.
        chart->SetCurrentDataCell(3, row);
        SendMessage(chart->GetSafeHwnd(), WM_OBSCHART_CONFIRM, 0, 0);
        FlushPosted();
    }

    TempHome home;
    RowListener listener;
    bool failed = false;
    // The chart is given the address of failed, so a test can raise the error while the chart is
    // already open.
    CObsChartCtrl* chart = new CObsChartCtrl(&listener, &failed, false);
    QDateTime now = kMorning;
};

// Only SpO2 names a channel, so this template gives a single binding, for column 1.
const std::string kEntries =
    EntryText("Time", "(none)", 150) + EntryText("SpO2", "SpO2", 90) + EntryText("Notes", "(none)", 120);

TEST_F(ObsChartCtrlTest, ATemplateGivesItsColumnsThenConfirmAndConfirmedTime)
{
    EXPECT_THAT(Titles(), ElementsAre()) << "no column before a template gives them";
    chart->OpenTemplate(Write(kEntries, "<Frequency>30</Frequency><NotifyMethod>NOTIFY_OBSCHART</NotifyMethod>"));
    EXPECT_THAT(Titles(), ElementsAre("Time", "SpO2", "Notes", "Confirm", "Confirmed Time"));
    EXPECT_EQ(chart->GetColumnWidth(1, 0), 90);
    // The widths 75 and 150 belong to the chart and not to the template. The two added columns
    // follow the template's own, so they stand at 3 and 4 here and at 1 and 2 after the shorter
    // template below.
    EXPECT_EQ(chart->GetColumnWidth(3, 0), 75);
    EXPECT_EQ(chart->GetColumnWidth(4, 0), 150);
    EXPECT_EQ(chart->GetFrequency(), 30);
    EXPECT_FALSE(chart->IsTrayNotify());
    ASSERT_EQ(chart->GetBindingCount(), 1);
    EXPECT_EQ(chart->GetBinding(0)->GetColumn(), 1);
    EXPECT_THAT(std::vector<bool>({chart->IsButtonColumn(0), chart->IsButtonColumn(3), chart->IsButtonColumn(4)}),
                ElementsAre(false, true, false));

    // Read again, the chart still ends with its working button; a template that cannot be read leaves none.
    chart->OnInsertRow();
    // The row inserted just before has to vanish, because reading a template starts the chart
    // empty. A notify method that is not known, such as "other", counts as the tray message.
    chart->OpenTemplate(Write(EntryText("Time", "(none)", 100), "<NotifyMethod>other</NotifyMethod>"));
    EXPECT_THAT(Titles(), ElementsAre("Time", "Confirm", "Confirmed Time"));
    EXPECT_EQ(chart->GetRowCount(), 0);
    EXPECT_TRUE(chart->IsTrayNotify());
    // The cast turns the button into the pointer type that GetCellCtrl gives, so the two can be
    // compared. They are equal only if the confirm column, now at index 1, uses the chart's living
    // button.
    EXPECT_EQ(chart->GetCellCtrl(1, 0), dynamic_cast<CALXCellCtrl*>(chart->findChild<CALXButtonCtrl*>()));
    chart->OpenTemplate(home.Path() + "missing.obs.xml");
    EXPECT_EQ(chart->GetColumnCount(-1), 0);
}

TEST_F(ObsChartCtrlTest, RowsAreStampedConfirmedAndUpdated)
{
    // Two spellings of one German locale; the times below must read the same whatever the locale
    // is.
    const char* const commaLocales[] = {"de_DE.UTF-8", "de_DE.utf8"};
    LocaleGuard locale(commaLocales);
    chart->OpenTemplate(Write(kEntries));
    // Opened over the first row, "Insert Row..." still appends.
    chart->OnInsertRow();
    // Five hours on it is 14:05:07, which the chart writes as 02:05:07 PM.
    now = now.addSecs(3600 * 5);
    chart->OnInsertRow();
    FlushPosted();
    EXPECT_THAT(listener.rows, ElementsAre(std::pair(2, 0), std::pair(2, 1)));
    EXPECT_TRUE(chart->IsRowPending());
    EXPECT_THAT(Row(1), ElementsAre("09/03/2024 02:05:07 PM", "", "", "Confirm", ""));

    // 125 seconds later it is 14:07:12. The confirmed time drops the seconds and reads 02:07 PM,
    // while the row's own time stays as stamped.
    now = now.addSecs(125);
    Confirm(1);
    EXPECT_THAT(Row(1), ElementsAre("09/03/2024 02:05:07 PM", "", "", "Confirmed", "09/03/2024 02:07 PM"));
    EXPECT_EQ(listener.rows.back(), std::pair(1, 1));
    // Confirm had made column 3 current; confirming moves the current cell back to the first
    // column.
    EXPECT_EQ(chart->GetCurrentDataColumn(), 0);

    // An edit of a confirmed row, once the cell is left, calls for confirming again.
    chart->SetCurrentDataCell(2, 1);
    chart->SetCellText(2, 1, QStringLiteral("awake"));
    // Setting the text alone stands for typing; the commit stands for leaving the cell, and that
    // is what turns "Confirmed" into "Update".
    chart->CommitCell(2, 1);
    EXPECT_EQ(Row(1)[3], "Update");
    now = now.addSecs(60);
    Confirm(1);
    EXPECT_THAT(Row(1), ElementsAre("09/03/2024 02:05:07 PM", "", "awake", "Confirmed", "09/03/2024 02:08 PM"));
    // Two inserted rows and two confirmations; the edit itself sends nothing.
    EXPECT_EQ(listener.rows.size(), 4u);

    // After an error the chart confirms nothing more.
    failed = true;
    Confirm(0);
    EXPECT_EQ(Row(0)[3], "Confirm");
    EXPECT_EQ(listener.rows.size(), 4u);
}

TEST_F(ObsChartCtrlTest, RowsFallDueByTheFrequencyFromTheNextQuarterHour)
{
    const auto at = [](int h, int m, int s) { return QDateTime(QDate(2024, 3, 9), QTime(h, m, s)); };
    // The start is raised to a quarter hour with its seconds kept, then one frequency is added:
    // 10:07:20 goes to 10:15:20 and falls due at 10:45:20. A start already on the quarter,
    // 10:15:00, is not raised. 23:59 goes to midnight, and 1440 minutes more give midnight two
    // days after the start date.
    const struct
    {
        int frequency;
        QDateTime start;
        QDateTime firstDue;
        QDateTime secondDue;
    } cases[] = {{30, at(10, 7, 20), at(10, 45, 20), at(11, 15, 20)},
                 {30, at(10, 15, 0), at(10, 45, 0), at(11, 15, 0)},
                 {1440, at(23, 59, 0), at(0, 0, 0).addDays(2), at(0, 0, 0).addDays(3)}};
    for (const auto& c : cases)
    {
        // A chart of its own each: the schedule belongs to the study, not to the template read.
        chart = new CObsChartCtrl(&listener, &failed, false);
        chart->Create(0x200, 0x50310000, QRect(0, 0, 700, 300), &listener, 0);
        chart->SetClock([this] { return now; });
        chart->OpenTemplate(Write(kEntries, "<Frequency>" + std::to_string(c.frequency) + "</Frequency>"));
        chart->SetStartTime(c.start);
        chart->SetScheduleActive(true);
        // One second early adds nothing and the exact second adds the row, so the due time itself
        // counts as due.
        now = c.firstDue.addSecs(-1);
        EXPECT_EQ(chart->CheckSchedule(), 0);
        now = c.firstDue;
        EXPECT_EQ(chart->CheckSchedule(), 1);
        EXPECT_EQ(FromQString(chart->GetCellText(0, 0)), FromQString(CObsChartCtrl::FormatRowTime(c.firstDue)));
        EXPECT_EQ(chart->NextDueTime(), c.secondDue);
        // A check that comes late still adds the row, and the schedule goes on after it.
        now = c.secondDue.addSecs(90);
        EXPECT_EQ(chart->CheckSchedule(), 1);
        EXPECT_EQ(chart->GetRowCount(), 2);
        // The check came 90 seconds late; the next due time still has to lie ahead of the clock.
        EXPECT_GT(*chart->NextDueTime(), now);
    }
    chart = new CObsChartCtrl(&listener, &failed, false);
    chart->Create(0x200, 0x50310000, QRect(0, 0, 700, 300), &listener, 0);
    chart->SetClock([this] { return now; });
    chart->OpenTemplate(Write(kEntries, "<Frequency>none</Frequency>"));
    chart->SetStartTime(now);
    chart->SetScheduleActive(true);
    // A frequency that is not a number gives no schedule, so even a whole day adds no row.
    now = now.addDays(1);
    EXPECT_EQ(chart->CheckSchedule(), 0);
}

TEST(ObsChartCtrlHelperTest, ValuesAreWrittenByTheChannelKind)
{
    // Type 1 writes two decimals and the unit, and -0.004 keeps its sign as "-0.00". Type 2 drops
    // the fraction and uses the rest as an index into the labels: 2.7 gives 2, "Right", and -0.5
    // gives 0, "Left". -1.5 gives -1 and 4.0 gives 4, both outside the labels 0 to 3, so the text
    // is empty, as it is for NaN and for type 0.
    const struct
    {
        std::int32_t type;
        float value;
        const char* text;
    } cases[] = {{1, 96.5f, "96.50 %"}, {1, -0.004f, "-0.00 %"}, {2, 2.7f, "Right"}, {2, -0.5f, "Left"},
                 {2, -1.5f, ""},       {2, 4.0f, ""},           {2, std::nanf(""), ""}, {0, 5.0f, ""}};
    // German writes a decimal comma, so the expected "96.50 %" also shows that the locale has no
    // say in the number.
    const char* const commaLocales[] = {"de_DE.UTF-8", "de_DE.utf8"};
    LocaleGuard locale(commaLocales);
    SDataFrame frame(4);
    for (const auto& c : cases)
    {
        CObsChartCtrlHelper binding;
        binding.BindInput(SyncChannel(c.type, "X", 2, "%", {"Left", "Back", "Right", "Prone"}));
        // A frame slot is a 32-bit word holding the bits of the float. A plain conversion would
        // store 96 for 96.5 and lose the value.
        frame.Data()[2] = std::bit_cast<std::uint32_t>(c.value);
        EXPECT_EQ(FromQString(binding.FormatValue(frame)), c.text) << c.type << " " << c.value;
    }
    // A slot beyond the frame has no value.
    CObsChartCtrlHelper outside;
    outside.BindInput(SyncChannel(1, "X", 9, "%"));
    EXPECT_EQ(outside.FormatValue(frame), QString());
    // A binding that was never given a channel yields an empty text too.
    EXPECT_EQ(CObsChartCtrlHelper().FormatValue(frame), QString());
}

TEST_F(ObsChartCtrlTest, PendingRowsTakeTheBoundValuesAndSavedRowsFillTheirCells)
{
    chart->OpenTemplate(Write(kEntries));
    // The template makes the binding; the channel, with its slot 1 in the frame, is attached here.
    chart->GetBinding(0)->BindInput(SyncChannel(1, "SpO2", 1, "%"));
    chart->OnInsertRow();
    SDataFrame frame(3);
    frame.Data()[1] = std::bit_cast<std::uint32_t>(97.25f);
    chart->FillRowValues(frame, 0);
    EXPECT_EQ(Row(0)[1], "97.25 %");
    // Filling the values ends the pending state that inserting the row began.
    EXPECT_FALSE(chart->IsRowPending());

    // The 1 is not a count, since two rows are loaded. They go after the live row 0. The first has
    // two cells, so its confirm cell keeps the default "Confirm"; the second names that cell as
    // empty, so it stays blank. Its sixth cell has no column and is dropped.
    EXPECT_EQ(chart->LoadSavedData(Write(kEntries, "<RowData><Cell><Data>t1</Data></Cell><Cell><Data>95</Data></Cell>"
                                                   "</RowData><RowData><Cell><Data>t2</Data></Cell><Cell/><Cell><Data>"
                                                   "n</Data></Cell><Cell/><Cell/><Cell><Data>extra</Data></Cell>"
                                                   "</RowData>")),
              1);
    EXPECT_THAT(Row(1), ElementsAre("t1", "95", "", "Confirm", ""));
    EXPECT_THAT(Row(2), ElementsAre("t2", "", "n", "", ""));
}

TEST_F(ObsChartCtrlTest, ShowsTheChart)
{
    chart->OpenTemplate(Write(kEntries));
    chart->OnInsertRow();
    chart->OnInsertRow();
    Confirm(0);
    listener.show();
    // Row 0 is already confirmed, so the text "Confirm" on the button shows that it moved to row
    // 1.
    chart->SetCurrentDataCell(3, 1);
    FlushPosted();
    const auto* button = chart->findChild<CALXButtonCtrl*>();
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->isVisible());
    EXPECT_EQ(button->text(), QStringLiteral("Confirm"));
    SaveScreenshot(listener, "obschart-live-grid");
}
} // namespace
