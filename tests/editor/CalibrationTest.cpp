// Calibration against the device: the calibration text, the curve, and the two calibration dialogs.
#include "editor/CalGraphCtrl.h"
#include "editor/CalibrationXml.h"
#include "editor/StepCalDialog.h"
#include "recording/ChannelCapInfo.h"
#include "res/StringIds.h"
#include "tests/editor/EditorTestSupport.h"

#include <QImage>
#include <QScrollBar>
#include <gmock/gmock.h>

using ::testing::ElementsAre;
using ::testing::FloatEq;

namespace
{
// A linear input: identifier 3, range 1.5, limits 100 and 0.
CChannelCapInfo LinearCapInput(const std::string& range = "1.5", const std::string& upper = "100",
                            const std::string& lower = "0")
{
    // The three arguments go into the text as they are spelled, so a case can hand the parser a
    // form such as "7.8125e-05". A text that does not load is reported here, yet the function
    // still goes on to build its result from the document.
    XmlDocument document;
    EXPECT_TRUE(document.LoadXml("<CHANNEL><ID>3</ID><TYPE>1</TYPE><NAME>SpO2</NAME><UNIT>%</UNIT><SAMPLERATE>10"
                                 "</SAMPLERATE><RANGE>" + range + "</RANGE><UPPER>" + upper + "</UPPER><LOWER>" +
                                 lower + "</LOWER></CHANNEL>"));
    return CChannelCapInfo(document.DocumentElement());
}

// A step input with identifier 7, type 2 and the two steps Off and On, which is why the step cases
// below work with two rows. It has no limits, and the range is the one part a case can vary.
CChannelCapInfo StepCapInput(const std::string& range = "5")
{
    XmlDocument document;
    EXPECT_TRUE(document.LoadXml("<CHANNEL><ID>7</ID><TYPE>2</TYPE><NAME>Light</NAME><SAMPLERATE>10</SAMPLERATE>"
                                 "<RANGE>" + range + "</RANGE><STEPS><STEP>Off</STEP><STEP>On</STEP></STEPS>"
                                 "</CHANNEL>"));
    return CChannelCapInfo(document.DocumentElement());
}

// The body keeps its order inside the root. That matters to the reader's cases, where an element
// ahead of a failing one is still taken.
std::string Calibration(const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><CALIBRATION>" + body + "</CALIBRATION>";
}

// Value and reading differ by a factor of ten: Points(3) gives 0 and 0, 1 and 10, 2 and 20. A
// count of 0 gives an empty POINTS element.
std::string Points(int count)
{
    std::string points = "<POINTS>";
    for (int i = 0; i < count; ++i)
        points += "<POINT><VALUE>" + std::to_string(i) + "</VALUE><RAW>" + std::to_string(10 * i) + "</RAW></POINT>";
    return points + "</POINTS>";
}
} // namespace

TEST(CalibrationText, LinearWriterGivesEveryFieldInOrder)
{
    const CChannelCapInfo input = LinearCapInput();
    const std::string text = BuildLinearCalibrationXml(input, 1, {{10.0f, 512.0f}});
    // The whole expected run and its opening tag alone are searched for, and both must lie at the
    // same position; this leaves the declaration in front to the check below. Range and limits
    // carry six decimals, the points' numbers two.
    EXPECT_EQ(text.find("<CALIBRATION><CHANNEL>3</CHANNEL><TYPE>1</TYPE><ORDER>1</ORDER><RANGE>1.500000</RANGE>"
                        "<UPPER>100.000000</UPPER><LOWER>0.000000</LOWER><POINTS><POINT><VALUE>10.00</VALUE>"
                        "<RAW>512.00</RAW></POINT></POINTS></CALIBRATION>"),
              text.find("<CALIBRATION>"))
        << text;
    EXPECT_TRUE(text.starts_with("<?xml version=\"1.0\" encoding=\"utf-8\"?>")) << text;

    // What the writer gives reads back as it was, also for a range that six decimals round.
    const CChannelCapInfo tiny = LinearCapInput("7.8125e-05", "2.5", "-2.5");
    // The range 7.8125e-05 is written as 0.000078, which no longer equals the input's own range,
    // and the reader must still take it as a match. The order starts at 0, so that the 3 found
    // afterwards can only come from the text.
    int order = 0;
    std::vector<SCalPoint> points;
    const SCalReadResult result =
        ReadLinearCalibrationXml(BuildLinearCalibrationXml(tiny, 3, {{1.25f, -3.5f}, {2, 4}}), tiny, order, points);
    EXPECT_EQ(result.m_outcome, SCalReadResult::kRead);
    EXPECT_EQ(order, 3);
    // The size is asserted because the next lines index into the vector. 1.25 and -3.5 survive two
    // decimals and are exact as floats, so they can be compared without a tolerance.
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0].m_value, 1.25f);
    EXPECT_EQ(points[0].m_reading, -3.5f);
}

TEST(CalibrationText, StepWriterSendsTheRowsLabels)
{
    const CChannelCapInfo input = StepCapInput();
    // Labels and readings are parallel lists: the first label belongs to the first reading. Step
    // readings are written with six decimals, unlike the two decimals of a linear point.
    const std::string text = BuildStepCalibrationXml(input, {"Off", "On"}, {0.0f, 4.8f});
    EXPECT_NE(text.find("<CALIBRATION><CHANNEL>7</CHANNEL><TYPE>2</TYPE><RANGE>5.000000</RANGE><STEPS>"
                        "<STEP>0.000000</STEP><STEP>4.800000</STEP></STEPS><LABELS><LABEL>Off</LABEL>"
                        "<LABEL>On</LABEL></LABELS></CALIBRATION>"),
              std::string::npos)
        << text;
}

TEST(CalibrationText, LinearReaderChecksAndKeepsWhatCameBefore)
{
    struct Case
    {
        const char* name;
        std::string text;
        SCalReadResult::Outcome outcome;
        // 0 stands for no message; an empty text, a completed read and a text that is not
        // well-formed all leave it so.
        unsigned message;
        // Counted after the read whatever its outcome, since a failed check does not take back the
        // points read before it.
        std::size_t points;
        // The order after the read, which the loop starts at 1; cases without an ORDER element
        // therefore expect 1.
        int order;
    };
    // Channel and type that agree with the input, so that a case built on it gets as far as the
    // element it is about.
    const std::string head = "<CHANNEL>3</CHANNEL><TYPE>1</TYPE>";
    // A wrong channel, type or root gives the "invalid" message, a wrong range or limit the
    // "mismatch" one. Elements are handled in document order: two points ahead of a wrong UPPER
    // stay, while a wrong LOWER ahead of them leaves none. A RANGE of -1 passes although the input
    // has 1.5. Of 25 points 20 are kept, and an ORDER of 9 comes back as 3. The lower-case channel
    // 9 and type 2 would fail the check if they were read at all.
    const Case cases[] = {
        {"empty", "", SCalReadResult::kEmpty, 0, 0, 1},
        {"whole", Calibration(head + "<ORDER>2</ORDER><RANGE>1.500000</RANGE><UPPER>100.000000</UPPER>"
                                     "<LOWER>0.000000</LOWER>" + Points(3)),
         SCalReadResult::kRead, 0, 3, 2},
        {"not well-formed", "<CALIBRATION><CHANNEL>3</CALIBRATION>", SCalReadResult::kNotWellFormed, 0, 0, 1},
        {"other channel", Calibration("<CHANNEL>4</CHANNEL>" + Points(2)), SCalReadResult::kCheckFailed,
         IDS_CAL_SETTINGS_INVALID, 0, 1},
        {"step type", Calibration("<CHANNEL>3</CHANNEL><TYPE>2</TYPE>"), SCalReadResult::kCheckFailed,
         IDS_CAL_SETTINGS_INVALID, 0, 1},
        {"other range", Calibration(head + "<RANGE>2.5</RANGE>"), SCalReadResult::kCheckFailed,
         IDS_CAL_SETTINGS_MISMATCH, 0, 1},
        {"any range", Calibration(head + "<RANGE>-1.000000</RANGE><UPPER>100</UPPER><LOWER>0</LOWER>"),
         SCalReadResult::kRead, 0, 0, 1},
        {"points before a failing limit", Calibration(head + Points(2) + "<UPPER>99</UPPER>"),
         SCalReadResult::kCheckFailed, IDS_CAL_SETTINGS_MISMATCH, 2, 1},
        {"failing lower", Calibration(head + "<LOWER>1</LOWER>" + Points(2)), SCalReadResult::kCheckFailed,
         IDS_CAL_SETTINGS_MISMATCH, 0, 1},
        {"lower-case names are skipped", Calibration("<channel>9</channel><type>2</type>" + Points(2)),
         SCalReadResult::kRead, 0, 2, 1},
        {"25 points", Calibration(head + Points(25)), SCalReadResult::kRead, 0, 20, 1},
        {"order above 3", Calibration(head + "<ORDER>9</ORDER>"), SCalReadResult::kRead, 0, 0, 3},
        {"order 0", Calibration(head + "<ORDER>0</ORDER>"), SCalReadResult::kRead, 0, 0, 1},
        {"no root", "<?xml version=\"1.0\"?><OTHER/>", SCalReadResult::kCheckFailed, IDS_CAL_SETTINGS_INVALID, 0, 1},
    };
    const CChannelCapInfo input = LinearCapInput();
    for (const Case& c : cases)
    {
        // Order and points are made anew for each case, because the reader changes them in place
        // and may leave them partly filled.
        int order = 1;
        std::vector<SCalPoint> points;
        const SCalReadResult result = ReadLinearCalibrationXml(c.text, input, order, points);
        EXPECT_EQ(result.m_outcome, c.outcome) << c.name;
        EXPECT_EQ(result.m_message, c.message) << c.name;
        EXPECT_EQ(points.size(), c.points) << c.name;
        EXPECT_EQ(order, c.order) << c.name;
        // Readings may start after an empty text, where there is nothing to check, and after a
        // completed read. A malformed text or a failed check must hold them back, even when some
        // points were already taken.
        EXPECT_EQ(result.StartsReadings(), c.outcome == SCalReadResult::kEmpty || c.outcome == SCalReadResult::kRead)
            << c.name;
    }
}

TEST(CalibrationText, StepReaderFillsTheRowsItHas)
{
    struct Case
    {
        const char* name;
        // Range of the input itself, not of the calibration text; one case needs an input whose
        // own range is -1.
        std::string range;
        std::string text;
        unsigned message;
        // Both rows after the read. A row the text gives no reading for keeps the 0 it started
        // with.
        std::vector<float> readings;
    };
    const std::string head = "<CHANNEL>7</CHANNEL><TYPE>2</TYPE>";
    // A STEP fills the next row, and an element of another name uses none up: 1, OTHER, 2, 3 gives
    // the rows 1 and 2, and the 3 finds no row left. The single LABEL for two steps does no harm.
    // Unlike the linear reader, this one takes -1 as an ordinary range, so it fails against 5 and
    // passes against an input of -1.
    const Case cases[] = {
        {"two steps", "5", Calibration(head + "<RANGE>5.000000</RANGE><STEPS><STEP>0.02</STEP><STEP>4.8</STEP>"
                                              "</STEPS><LABELS><LABEL>A</LABEL></LABELS>"),
         0, {0.02f, 4.8f}},
        {"extra step dropped, others skipped", "5",
         Calibration(head + "<STEPS><STEP>1</STEP><OTHER>9</OTHER><STEP>2</STEP><STEP>3</STEP></STEPS>"), 0,
         {1.0f, 2.0f}},
        {"range -1 is no wildcard", "5", Calibration(head + "<RANGE>-1</RANGE><STEPS><STEP>1</STEP></STEPS>"),
         IDS_CAL_SETTINGS_MISMATCH, {0.0f, 0.0f}},
        {"range -1 on its own input", "-1", Calibration(head + "<RANGE>-1.000000</RANGE>"), 0, {0.0f, 0.0f}},
        {"linear type", "5", Calibration("<CHANNEL>7</CHANNEL><TYPE>1</TYPE>"), IDS_CAL_SETTINGS_INVALID,
         {0.0f, 0.0f}},
    };
    for (const Case& c : cases)
    {
        const CChannelCapInfo input = StepCapInput(c.range);
        // The vector comes in with one element for each of the input's two steps, and the reader
        // keeps to that size.
        std::vector<float> readings(2, 0.0f);
        const SCalReadResult result = ReadStepCalibrationXml(c.text, input, readings);
        EXPECT_EQ(result.m_message, c.message) << c.name;
        EXPECT_EQ(readings, c.readings) << c.name;
    }
}

TEST(CalibrationText, ReadingsAreShownWithDecimalsForTheirSize)
{
    // The sign counts here: -500 is below the smallest limit and gets three decimals like any
    // small number. A limit itself belongs to the finer side, so 100 gets one decimal, 10 two and
    // 1 three.
    const std::pair<float, int> linear[] = {{150, 0}, {100, 1}, {50, 1}, {10, 2}, {5, 2}, {1, 3}, {-500, 3}};
    for (const auto& [reading, decimals] : linear)
        EXPECT_EQ(LinearReadingDecimals(reading), decimals) << reading;
    // Here the size without the sign decides: -150 gets none and -20 one, where the linear rule
    // would give both three. Zero is a case of its own with no decimals, although the small
    // numbers around it get up to five.
    const std::pair<float, int> step[] = {{-150, 0},  {0, 0},       {4.8f, 2},    {-20, 1},
                                          {0.5f, 3}, {0.05f, 4}, {0.0042f, 5}, {0.01f, 5}};
    for (const auto& [reading, decimals] : step)
        EXPECT_EQ(StepReadingDecimals(reading), decimals) << reading;
}

TEST(CalGraph, FitsBothWaysAndKeepsOneForAZeroPivot)
{
    CCalGraphCtrl curve;
    // A point is a value followed by its reading. The value fit goes from reading to value, with
    // slope 100 / 1000 = 0.1, and the reading fit goes the other way, with slope 10. Hence a
    // reading of 500 gives 50, and a value of 25 gives 250.
    curve.SetData(1, {{0, 0}, {100, 1000}}, 100, 0);
    EXPECT_THAT(curve.ValueFit().m_coefficients[0], FloatEq(0.0f));
    EXPECT_EQ(curve.ValueFit().m_coefficients[1], 0.1f);
    EXPECT_THAT(curve.ReadingFit().m_coefficients[0], FloatEq(0.0f));
    EXPECT_THAT(curve.ReadingFit().m_coefficients[1], FloatEq(10.0f));
    EXPECT_THAT(curve.EvalValue(500), FloatEq(50.0f));
    EXPECT_THAT(curve.EvalReading(25), FloatEq(250.0f));

    // All readings equal: the second pivot is 0, so c1 stays 1.
    curve.SetData(1, {{1, 0}, {2, 0}, {3, 0}}, 3, 1);
    // With c1 held at 1, c0 is the mean value less the mean reading: 2 - 0 = 2 here, and 2 - 5 =
    // -3 for the readings of 5 below.
    EXPECT_EQ(curve.ValueFit().m_coefficients[1], 1.0f);
    EXPECT_THAT(curve.ValueFit().m_coefficients[0], FloatEq(2.0f));
    curve.SetData(1, {{1, 5}, {2, 5}, {3, 5}}, 3, 1);
    EXPECT_EQ(curve.ValueFit().m_coefficients[1], 1.0f);
    EXPECT_THAT(curve.ValueFit().m_coefficients[0], FloatEq(-3.0f));

    // A quadratic through its own points.
    curve.SetData(2, {{1, 1}, {4, 2}, {9, 3}, {16, 4}}, 16, 1);
    // The points follow value = reading * reading, so a reading of 5, one past the last point,
    // must give 25. The tolerance allows for rounding while the fit is solved in floating point.
    EXPECT_NEAR(curve.EvalValue(5), 25.0f, 1e-3);
}

TEST(CalGraph, InverseBracketsOutwardsThenBisects)
{
    CCalGraphCtrl curve;
    curve.SetData(1, {{0, 0}, {100, 100}}, 100, 0);
    // The line is value = reading, and both targets lie outside the points' 0 to 100, one on each
    // side. A search that stayed between the points could reach neither 250 nor -30.
    EXPECT_NEAR(curve.FindReadingForValue(250), 250.0f, 1e-3);
    EXPECT_NEAR(curve.FindReadingForValue(-30), -30.0f, 1e-3);
    // A falling line: value = 100 - reading.
    curve.SetData(1, {{100, 0}, {0, 100}}, 100, 0);
    // 100 - 75 = 25 lies between the points, 100 - 250 = -150 beyond them. On a falling line a
    // larger value means a smaller reading, so the search may not assume that both grow together.
    EXPECT_NEAR(curve.FindReadingForValue(25), 75.0f, 1e-3);
    EXPECT_NEAR(curve.FindReadingForValue(-150), 250.0f, 1e-3);
}

TEST(CalGraph, PaintsLimitMarksCurveAndPoints)
{
    const QRgb black = qRgb(0, 0, 0);
    CCalGraphCtrl curve;
    // The height of 80 makes an eighth exactly 10 pixels, which puts the marks at rows 10 and 70.
    curve.resize(100, 80);
    QImage before = curve.grab().toImage();
    EXPECT_EQ(before.pixel(0, 10), CCalGraphCtrl::kBackground) << "nothing but the background before data";

    curve.SetData(1, {{0, 0}, {100, 1000}}, 100, 0);
    const QImage image = curve.grab().toImage();
    // The limits' marks: two pixels at the left edge, an eighth from the top and the bottom.
    for (int y : {10, 70})
    {
        // Two black pixels and then one that is not pin the mark's length. The mask drops the
        // alpha byte, so that the colours alone are compared.
        EXPECT_EQ(image.pixel(0, y), black) << y;
        EXPECT_EQ(image.pixel(1, y), black) << y;
        EXPECT_NE(image.pixel(2, y) & 0xFFFFFF, black & 0xFFFFFF) << y;
    }
    // The points' crosses in dark red, and the line between them.
    int markers = 0;
    // Counting begins at column 3, to the right of the limits' marks, which are black as well and
    // would otherwise be added to the curve.
    int curvePixels = 0;
    for (int x = 3; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y)
        {
            markers += image.pixel(x, y) == CCalGraphCtrl::kMarkerColour;
            curvePixels += image.pixel(x, y) == black;
        }
    // A cross has 13 pixels. The exact count needs both crosses to be whole: neither cut off at
    // the edge, nor overlapping, nor painted over by the line that runs through them.
    EXPECT_EQ(markers, 2 * 13);
    // A lower bound is enough, since the number of black pixels depends on how the line is
    // rasterised and on how much of it the crosses cover.
    EXPECT_GT(curvePixels, 60);

    // Equal limits: no span to divide by; everything lies on the bottom line.
    curve.SetData(1, {{5, 0}, {5, 10}}, 5, 5);
    // The marks' columns at the left and the bottom four rows are left out of the count; all the
    // rest must still be background.
    const QImage flat = curve.grab().toImage();
    int above = 0;
    for (int x = 3; x < flat.width(); ++x)
        for (int y = 0; y < flat.height() - 4; ++y)
            above += flat.pixel(x, y) != CCalGraphCtrl::kBackground;
    EXPECT_EQ(above, 0);
}

TEST(CalibrationGrid, AStepGridNarrowerThanItsColumnsNarrowsBothOnceToFit)
{
    QWidget host;
    host.resize(400, 300);
    // The host is shown first because Qt holds back the resize events of widgets that are not
    // visible, and the narrowing is expected right after a resize.
    host.show();
    CStepGridCalCtrl grid(&host);
    grid.LoadLabels({"Right", "Back", "Left"});
    grid.show();
    grid.resize(400, 150);
    EXPECT_FALSE(grid.AreColumnsFitted()) << "wide enough";
    // Taken while the grid is still wide enough, as the measure for the narrowed width below.
    const int natural = grid.GetColumnWidth(1, -1);

    grid.resize(120, 150);
    ASSERT_TRUE(grid.AreColumnsFitted());
    const int fitted = grid.GetColumnWidth(0, -1);
    EXPECT_EQ(grid.GetColumnWidth(1, -1), fitted);
    EXPECT_LT(fitted, natural);
    // A maximum of 0 means that there is nothing to scroll sideways.
    EXPECT_EQ(grid.horizontalScrollBar()->maximum(), 0) << "both columns show whole";

    // Narrower still than the 120 pixels the columns were fitted to. The widths must stay as they
    // are, so a further resize does not shrink them step by step.
    grid.resize(90, 150);
    EXPECT_EQ(grid.GetColumnWidth(0, -1), fitted) << "only once";
    EXPECT_EQ(grid.GetColumnWidth(1, -1), fitted);
}
