// The live observation chart's bar: the chart it reads, the channels it binds, the rows it stores in the
// study, its errors and its caption.
#include "tests/fakes/FakeStudyStore.h"
#include "tests/obscharts/ObsChartTestSupport.h"
#include "tests/testmain/TempHome.h"

#include "components/studystore/QvStudyStore.h"
#include "obscharts/ObsChartBar.h"
#include "obscharts/ObsChartCtrl.h"
#include "platform/ModalService.h"
#include "platform/StringConv.h"
#include "recording/DataFrame.h"
#include "res/BroadcastCodes.h"
#include "res/FrameMessages.h"
#include "tests/testmain/ThreadedSuites.h"

#include <QMainWindow>
#include <bit>
#include <gmock/gmock.h>

namespace
{
using ::testing::ElementsAre;
using Pairs = FakeQvObservationRecord::Pairs;

// A fixed clock makes stored times exact: the Time column shows 09/03/2024 10:30:15 PM, day first,
// and the confirmed time drops the seconds.
const QDateTime kEvening(QDate(2024, 3, 9), QTime(22, 30, 15));

// Docks a live chart bar in a main window, with a fake document for its configuration and study, a
// temporary folder for its files and a scripted handler that collects message boxes instead of
// showing them.
class ObsChartBarTest : public ::testing::Test
{
protected:
    ObsChartBarTest()
    {
        // Chart names from the configuration are looked up in this folder, where LoadConfiguration
        // writes its template.
        document.folder = home.Path();
        frame.resize(900, 500);
        EXPECT_TRUE(bar.Create(&frame));
        frame.addDockWidget(Qt::LeftDockWidgetArea, &bar);
        // The chart is there to take the clock only after Create.
        bar.Chart()->SetClock([] { return kEvening; });
    }
    // A configuration naming `chart`; its template has a time column, SpO2, an unknown channel and notes.
    void LoadConfiguration(const std::string& chart = "Night")
    {
        // The chart named Night is read from Night.obs.xml. Time and Notes name no input, while
        // Flow names one that does not exist, so both kinds of unfed column are covered.
        home.WriteFile("Night.obs.xml",
                       TemplateText("<Entries>" + EntryText("Time", "(none)", 150) + EntryText("SpO2", "SpO2", 90) +
                                    EntryText("Flow", "NoSuchInput", 90) + EntryText("Notes", "(none)", 120) +
                                    "</Entries><NotifyMethod>NOTIFY_OBSCHART</NotifyMethod>"));
        // A configuration file beside it, which a chart named Night must never be read from.
        home.WriteFile("Night.xml", "<TOLVANE/>");
        // The document must hold the new chart name before the notification, since that is when
        // the bar reads it.
        document.LoadConfiguration(chart);
        bar.Notify(nullptr, DN_CONFIG_LOADING, 0);
    }
    // Inserts a row, types a note and confirms it.
    void ConfirmNewRow(const QString& note)
    {
        CObsChartCtrl& chart = *bar.Chart();
        chart.OnInsertRow();
        // The inserted row is the last one, so its index is the count less one.
        const int row = chart.GetRowCount() - 1;
        chart.SetCellText(3, row, note);
        // Makes the new row current, on the first column after the template's four, before the
        // confirm message is sent; the message itself carries no row.
        chart.SetCurrentDataCell(4, row);
        SendMessage(chart.GetSafeHwnd(), WM_OBSCHART_CONFIRM, 0, 0);
        // Runs whatever was posted along the way, so callers see the finished result.
        FlushPosted();
    }

    TempHome home;
    FakeObsChartDocument document;
    ScriptedModalHandler handler;
    ScopedModalHandler scope{handler};
    QMainWindow frame;
    // Declared last and so destroyed first: the bar leaves its parent frame before the frame goes,
    // which would otherwise delete a child that is not on the heap. The document its resolver
    // reads also outlives it.
    CObsChartBar bar{293, "Observation Chart", QSize(400, 500), ResolverOf(document)};
};

TOLVANE_THREADED_SUITE(ObsChartBarTest);

TEST_F(ObsChartBarTest, TheConfigurationsChartIsReadAndBoundToItsChannels)
{
    LoadConfiguration();
    CObsChartCtrl& chart = *bar.Chart();
    // Four columns come from the template and the chart adds two of its own.
    ASSERT_EQ(chart.GetColumnCount(-1), 6);
    EXPECT_EQ(chart.GetColumnTitle(2), QStringLiteral("Flow"));
    // Only columns that name an input get a binding: SpO2 is 0 and Flow is 1. Flow keeps its place
    // with a null entry, so callers must test a binding before using it.
    ASSERT_EQ(chart.GetBindingCount(), 2);
    ASSERT_NE(chart.GetBinding(0), nullptr);
    EXPECT_EQ(chart.GetBinding(0)->GetKind(), 1);
    EXPECT_EQ(chart.GetBinding(1), nullptr) << "a column without its channel is typed by hand";

    // A configuration without a chart leaves the chart as it is; "Night.obs" names the same file.
    document.LoadConfiguration("");
    bar.Notify(nullptr, DN_CONFIG_LOADING, 0);
    EXPECT_EQ(chart.GetColumnCount(-1), 6);
    LoadConfiguration("Night.obs");
    // Still six: reading the chart again replaces its columns instead of adding to them.
    EXPECT_EQ(chart.GetColumnCount(-1), 6);

    // The pending row takes the channel's value.
    chart.OnInsertRow();
    // The pending row is read only after posted messages have run.
    FlushPosted();
    EXPECT_EQ(bar.PendingRow(), 0);
    SDataFrame dataFrame(4);
    // Frame slots are 32-bit integers holding float bits. Plain assignment would store the integer
    // 93, whose bits are not those of 93.0f. Slot 1 feeds SpO2, which formats it with two decimals
    // and its unit.
    dataFrame.Data()[1] = std::bit_cast<std::uint32_t>(93.0f);
    bar.FillPendingRow(dataFrame);
    EXPECT_EQ(chart.GetCellText(1, 0), QStringLiteral("93.00 %"));
}

TEST_F(ObsChartBarTest, AConfirmedRowGoesToTheStudyWithEveryColumnButConfirm)
{
    auto calls = std::make_shared<FakeCalls>();
    auto study = MakeComObject<FakeQvStudyStore>(calls);
    LoadConfiguration();
    // Without a study the row is confirmed quietly: no message box, and nothing kept for later, as
    // the log below holds a single record.
    ConfirmNewRow(QStringLiteral("no study yet"));
    EXPECT_TRUE(handler.boxes.empty());

    document.study = study;
    ConfirmNewRow(QStringLiteral("asleep"));
    // Fields follow column order between one Reset and one Commit. SpO2 is empty because no data
    // frame was filled in, and Flow because it has no channel. Commit takes the zero-based row, 1
    // here, since the row confirmed without a study was row 0.
    EXPECT_THAT(calls->LogOf("IQvObservationRecord"),
                ElementsAre("IQvObservationRecord::Reset",
                            "IQvObservationRecord::SetValue(\"Time\", \"09/03/2024 10:30:15 PM\")",
                            "IQvObservationRecord::SetValue(\"SpO2\", \"\")",
                            "IQvObservationRecord::SetValue(\"Flow\", \"\")",
                            "IQvObservationRecord::SetValue(\"Notes\", \"asleep\")",
                            "IQvObservationRecord::SetValue(\"Confirmed Time\", \"09/03/2024 10:30 PM\")",
                            "IQvObservationRecord::Commit(1)"));
    EXPECT_TRUE(handler.boxes.empty());
}

TEST_F(ObsChartBarTest, AFailedStoreIsReportedOnceAndStopsTheChart)
{
    auto calls = std::make_shared<FakeCalls>();
    // Only the last step fails, so the error surfaces after the record's values have been set.
    calls->Fail("IQvObservationRecord::Commit", static_cast<HRESULT>(0x80030070u));
    document.study = MakeComObject<FakeQvStudyStore>(calls);
    LoadConfiguration();
    ConfirmNewRow(QStringLiteral("first"));
    ASSERT_EQ(handler.boxes.size(), 1u);
    EXPECT_EQ(handler.boxes[0].text, "A serious error has occured with the observation chart.  Please report this "
                                     "error to Varnholt.  Internal Error Code: 405");
    EXPECT_TRUE(bar.HasFailed());
    // The first row's calls must be cleared, or the empty log expected below could not show that
    // the second row never reached the study.
    calls->ClearLog();
    ConfirmNewRow(QStringLiteral("second"));
    EXPECT_EQ(handler.boxes.size(), 1u);
    EXPECT_TRUE(calls->LogOf("IQvObservationRecord").empty());
    // The failure is lasting: besides storing no rows, the schedule tick now returns 0.
    EXPECT_EQ(bar.OnScheduleTick(), 0);
}

TEST_F(ObsChartBarTest, ConfirmedRowsAreKeptInTheStoredStudy)
{
    // The study is written in an inner scope and read back through a second store, so the rows can
    // only come from the folder.
    const std::string folder = home.Path() + "studies/Night1";
    {
        auto study = MakeComObject<CQvStudyStore>();
        ASSERT_EQ(study->Create(folder), S_OK);
        document.study = study;
        LoadConfiguration();
        ConfirmNewRow(QStringLiteral("asleep"));
        ConfirmNewRow(QStringLiteral("snoring"));
        // Two references hold the store, this one and the local study; both must go before the
        // folder is opened again.
        document.study.Reset();
    }
    // Read back as a reviewer would, from the folder alone: the study was never saved, only committed.
    auto reopened = MakeComObject<CQvStudyStore>();
    ASSERT_EQ(reopened->Open(folder), S_OK);
    ComPtr<IQvStudyList> observations;
    ASSERT_EQ(reopened->GetObservations(observations.Put()), S_OK);
    std::int32_t count = 0;
    observations->Count(&count);
    ASSERT_EQ(count, 2);
    std::vector<std::string> notes;
    // Items count from 1 but the stored ROW counts from 0, hence the i - 1 below.
    for (std::int32_t i = 1; i <= count; ++i)
    {
        ComPtr<IUnknown> item;
        ASSERT_EQ(observations->Item(Variant(i), item.Put()), S_OK);
        ComPtr<IQvStudyRecord> record;
        ASSERT_EQ(item.As(&record), S_OK);
        Variant row;
        Variant names;
        Variant values;
        record->GetValue("ROW", &row);
        record->GetValue("NAMES", &names);
        record->GetValue("VALUES", &values);
        EXPECT_EQ(row.I4(), i - 1);
        // Checked before the loop, which dereferences the array.
        ASSERT_NE(names.ArrayOrArrayRef(), nullptr);
        std::vector<std::string> pairs;
        // NAMES and VALUES are parallel arrays: element k of one belongs to element k of the
        // other, for the five stored columns.
        for (long k = 0; k < 5; ++k)
        {
            std::string name;
            std::string value;
            names.ArrayOrArrayRef()->GetElement({k}, &name);
            values.ArrayOrArrayRef()->GetElement({k}, &value);
            pairs.push_back(name + "=" + value);
        }
        EXPECT_THAT(pairs, ElementsAre("Time=09/03/2024 10:30:15 PM", "SpO2=", "Flow=",
                                       std::string("Notes=") + (i == 1 ? "asleep" : "snoring"),
                                       "Confirmed Time=09/03/2024 10:30 PM"));
    }
}

TEST_F(ObsChartBarTest, TheCaptionShowsTheStudyTitleWhileFloating)
{
    document.studyTitle = "Smith, J";
    // The title reaches the bar through this notification, yet the docked caption stays plain.
    // Each later change between docked and floating updates the caption without another one.
    bar.Notify(nullptr, DN_STUDY_TITLE_CHANGED, 0);
    EXPECT_EQ(bar.windowTitle(), QStringLiteral("Observation Chart"));
    bar.setFloating(true);
    EXPECT_EQ(bar.windowTitle(), QStringLiteral("Observation Chart (Smith, J)"));
    bar.setFloating(false);
    EXPECT_EQ(bar.windowTitle(), QStringLiteral("Observation Chart"));
}

// Leaves one confirmed and one freshly inserted row in the picture, so both states can be looked
// at; the only automatic check is that the chart has a width.
TEST_F(ObsChartBarTest, ShowsTheBar)
{
    LoadConfiguration();
    ConfirmNewRow(QStringLiteral("asleep"));
    bar.Chart()->OnInsertRow();
    frame.show();
    bar.show();
    FlushPosted();
    SaveScreenshot(frame, "obschart-live-bar");
    EXPECT_GT(bar.Chart()->width(), 0);
}
} // namespace
