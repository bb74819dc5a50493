// A trace whose input the technician calibrated: drawn on the calibrated scale, inside its own row.
#include "tests/road/LiveRoadFixture.h"

#include "editor/LinearChannelDialog.h"
#include "editor/PhysInputCtrl.h"
#include "traces/CtlLinearTrace.h"
#include "traces/TraceHelper.h"
#include "tests/testmain/ThreadedSuites.h"

#include <QLineEdit>

namespace
{
// The most ink pixels one column of the strip holds: a trace's own line leaves a few, a line that runs
// through the rows from another trace nearly all.
int MostInkInAColumn(const QImage& image, int from, int to, int top, int bottom)
{
    int most = 0;
    for (int x = from; x < to; ++x)
    {
        int ink = 0;
        for (int y = top; y < bottom; ++y)
            ink += HasInk(image, x, x + 1, y, y + 1) ? 1 : 0;
        most = std::max(most, ink);
    }
    return most;
}

class CalibratedTraceRoadTest : public LiveRoadTest
{
protected:
    int InputRow(const std::string& name)
    {
        CPhysInputCtrl& grid = Inputs().Grid();
        for (int row = 0; row < grid.RowCount(); ++row)
            if (grid.Row(row).GetName() == name)
                return row;
        ADD_FAILURE() << name;
        return -1;
    }
};
} // namespace

TOLVANE_THREADED_SUITE(CalibratedTraceRoadTest);

// Upper/Lower Calibration Settings gives CPAP Flow limits of +/-60 L/min, then a calibration from -1 V -> -50
// to 1 V -> 50: the device sends calibrated values, and the trace shows them between its limits, in its row,
// while the rows above it stay free of its line.
TEST_F(CalibratedTraceRoadTest, ACalibratedInputsTraceIsScaledByItsLimitsInsideItsRow)
{
    StartWithTraces();
    CPhysInputCtrl& grid = Inputs().Grid();
    const int input = InputRow("CPAP Flow");
    ASSERT_GE(input, 0);
    grid.SetContextRow(input);
    boxes.dialogAnswer = [](QDialog& dialog)
    {
        auto* limits = dynamic_cast<CLinearChannelDialog*>(&dialog);
        if (!limits)
            return IDCANCEL;
        for (const auto& [id, text] : {std::pair{CLinearChannelDialog::IDC_UPPER, "60"},
                                       std::pair{CLinearChannelDialog::IDC_LOWER, "-60"},
                                       std::pair{CLinearChannelDialog::IDC_UNIT, "L/min"}})
            dynamic_cast<QLineEdit*>(limits->GetDlgItem(id))->setText(QString::fromUtf8(text));
        return PressButton(dialog, IDOK);
    };
    grid.OnCommand(CPhysInputCtrl::ID_UPPER_LOWER_SETTINGS);
    boxes.dialogAnswer = nullptr;
    FlushPosted();
    const int id = grid.Row(input).GetId();
    document->SetCalibrationOverride(
        id,
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><CALIBRATION><CHANNEL>" + std::to_string(id) +
            "</CHANNEL><TYPE>1</TYPE><ORDER>1</ORDER><RANGE>-1</RANGE><UPPER>60.000000</"
            "UPPER><LOWER>-60.000000"
            "</LOWER><POINTS><POINT><VALUE>-50.00</VALUE><RAW>-1.00</RAW></POINT><POINT><VALUE>50.00</VALUE>"
            "<RAW>1.00</RAW></POINT></POINTS></CALIBRATION>");

    // The trace in the layout's second pane, its last row.
    const int pane = 1;
    const CTraceHelperList& rows = *view->GetPaneList(pane);
    const int handle = rows.GetAt(rows.GetCount() - 1)->m_nTraceHandle;
    const auto* trace = dynamic_cast<const CCtlLinearTrace*>(display->GetTrace(handle));
    ASSERT_NE(trace, nullptr) << "CPAP Flow is drawn as a value between limits";
    // A page of calibrated values, a breath's swing beyond what the uncalibrated input could reach.
    float low = 0;
    float high = 0;
    ASSERT_TRUE(ProcessEventsUntil(
        [&] { return display->GetTraceMinMax(handle, 2, &low, &high) && high - low > 10; }, 20000));
    ASSERT_TRUE(TracesMoveOn("calibrated"));
    // The pane's slower sweep crosses some columns of calibrated values.
    const CMultiPolyPane& area = *display->GetPane(pane);
    const int from = std::max(area.GetCursorX(), view->GetLabelWidth()) + 4;
    ASSERT_TRUE(ProcessEventsUntil([&] { return area.GetCursorX() > from + 20; }, 30000));
    const int to = area.GetCursorX() - 2;
    // The display as a whole: a window too short for every trace scrolls it, and the pane may lie below.
    const QImage image = display->Widget()->grab().toImage();
    const TraceRect row = display->GetTrace(handle)->GetRect();
    EXPECT_TRUE(HasInk(image, from, to, area.GetRect().top + row.top, area.GetRect().top + row.bottom));
    const TraceRect above = display->GetTrace(rows.GetAt(rows.GetCount() - 2)->m_nTraceHandle)->GetRect();
    EXPECT_LT(
        MostInkInAColumn(image, from, to, area.GetRect().top + above.top, area.GetRect().top + above.bottom),
        above.Height() / 2)
        << "a line of CPAP Flow runs through the row above";
    SaveScreenshot(*frame, "calibrated-trace");
}
