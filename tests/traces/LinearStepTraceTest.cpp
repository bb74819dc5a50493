/*
 * Checks how traces with a linear value axis and traces with named steps map values to rows, place
 * grid lines, write labels and numbers, and fit names into little room. Fixture helpers build a
 * trace on shared link state and give it a label width, a timebase and a rectangle. The tests then
 * add samples or change the links and draw into a recording device context. Expectations are read
 * back from the recorded texts and line rows, so fonts and pixels of a real screen play no part.
 * One test moves the cursor and the page in the links after construction to steer what is drawn.
 */
#include "tests/traces/RecordingDC.h"
#include "traces/CtlACTrace.h"
#include "traces/CtlLinearTrace.h"
#include "traces/CtlStepTrace.h"
#include "traces/DiscreteTraces.h"
#include "traces/TraceFonts.h"
#include "traces/TracePixels.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>

namespace
{
constexpr ColourRef kGreen = MakeColourRef(0, 128, 0);

class LinearStepTest : public ::testing::Test
{
protected:
    // The locale is set outside any trace, so it is put back to its default before each test;
    // texts such as "9.5" count on a point as the decimal sign.
    void SetUp() override { SetTraceNumberLocale(NumberLocale{}); }

    // Builds a linear trace at 10 samples a second with a label column of 100 pixels and a page of
    // 10 seconds. A rectangle 500 wide thus has 400 data pixels, 40 a second and 4 a sample, which
    // the expected columns below rely on.
    std::unique_ptr<CCtlLinearTrace> Linear(const TraceRect& rect, float upper, float lower, float grid,
                                            bool numeric = false, const QString& unit = "%",
                                            const QString& name = "SpO2")
    {
        auto trace =
            std::make_unique<CCtlLinearTrace>(1, 1.0f, 10, name, unit, kGreen, 0, upper, lower, false, false,
                                              3.0f, grid, numeric, m_links.Links(), "SpO2");
        trace->SetLabelWidth(100);
        trace->SetTimebase(10);
        trace->SetRect(rect);
        return trace;
    }

    // Builds a trace of five named steps with the same label width and timebase as Linear, so the
    // two kinds can be compared in one rectangle.
    std::unique_ptr<CCtlStepTrace> Step(const TraceRect& rect, bool grid = true,
                                        const QString& name = "Position")
    {
        auto trace = std::make_unique<CCtlStepTrace>(1, 1.0f, 10, name, kGreen, 5,
                                                     QStringList{"Up", "Left", "Back", "Right", "Prone"},
                                                     false, grid, m_links.Links(), "Pos");
        trace->SetLabelWidth(100);
        trace->SetTimebase(10);
        trace->SetRect(rect);
        return trace;
    }

    // Must outlive the traces built on it: tests change its fields after construction and expect
    // the next drawing to follow.
    TestLinks m_links;
};

// The expected margins equal a twentieth of the height, held between 1 and 5 rows: 60 gives 3, 10
// would give 0 and becomes 1, 200 would give 10 and becomes 5.
TEST_F(LinearStepTest, LinearMarginFollowsTheHeight)
{
    struct Case
    {
        int m_height;
        int m_margin;
    };
    for (const Case c : {Case{100, 5}, Case{30, 1}, Case{10, 1}, Case{60, 3}, Case{200, 5}})
    {
        auto trace = Linear({0, 10, 300, 10 + c.m_height}, 100, 0, 0);
        EXPECT_EQ(trace->ClipTop(), 10 + c.m_margin) << c.m_height;
        EXPECT_EQ(trace->ClipBottom(), 10 + c.m_height - c.m_margin - 1) << c.m_height;
        // Upper on the clip top, lower one row below the clip bottom, whatever the zoom given.
        EXPECT_EQ(trace->ValueToY(100), trace->ClipTop());
        EXPECT_EQ(trace->ValueToY(0), trace->ClipBottom() + 1);
    }
    // Equal limits leave no range to divide by. Any value then lands on the middle row, 50 of 100,
    // and there are no grid lines.
    auto flat = Linear({0, 0, 300, 100}, 5, 5, 1);
    EXPECT_EQ(flat->ValueToY(5), 50);
    EXPECT_EQ(flat->ValueToY(1e9f), 50);
    EXPECT_EQ(flat->GridLines().m_count, 0);
}

TEST_F(LinearStepTest, GridLineTables)
{
    struct Case
    {
        double m_lower;
        double m_upper;
        double m_grid;
        bool m_byDivisions;
        int m_count;
        double m_step;
        double m_offset;
    };
    const Case cases[] = {
        {-5, 5, 2, false, 5, 20, 10},    // values -4, -2, 0, 2, 4
        {0, 100, 25, false, 5, 25, 0},   // 0, 25, 50, 75, 100
        {2.5, 7.5, 1, false, 5, 20, 10}, // 3 .. 7
        {5, -5, 2, false, 5, 20, 10},    // upside down: from the lower limit 5
        {0, 0, 1, false, 0, 0, 0},       {0, 10, 0, false, 0, 0, 0},  {0, 10, -1, false, 0, 0, 0},
        {0, 10, NAN, false, 0, 0, 0},    {0, 10, 4.7, true, 4, 0, 0},
    };
    for (const Case& c : cases)
    {
        // The last two arguments are the rows the limits span, here 100 pixels. When the grid
        // value counts divisions, 4.7 is cut to 4 and the step and offset stay 0.
        const SGridLines lines = ComputeGridLines(c.m_byDivisions, c.m_grid, c.m_upper, c.m_lower, 0, 100);
        EXPECT_EQ(lines.m_count, c.m_count) << c.m_lower << ".." << c.m_upper << " / " << c.m_grid;
        EXPECT_DOUBLE_EQ(lines.m_pixelStep, c.m_step) << c.m_lower << ".." << c.m_upper;
        EXPECT_DOUBLE_EQ(lines.m_firstOffset, c.m_offset) << c.m_lower << ".." << c.m_upper;
    }
    // A step of 1e-12 over a range of 10 would ask for about 1e13 lines, more than an int can
    // count, so the count has to be limited before it is used.
    EXPECT_LE(ComputeGridLines(false, 1e-12, 10, 0, 0, 100).m_count, 100001) << "a tiny step stays bounded";

    // Drawn from the clip bottom up (H 111: clip rows 5..105).
    auto trace = Linear({0, 0, 300, 111}, 5, -5, 2);
    RecordingDC dc;
    trace->DrawGrid(&dc, 0, 300);
    EXPECT_EQ(dc.LineRows(kTraceGridColour), (std::vector<int>{95, 75, 55, 35, 15}));
    // With the divisions switch on, the grid value 4 splits the 100 rows between 5 and 105 into
    // four parts of 25, which needs five lines including both ends.
    m_links.m_byDivisions = 1;
    auto divided = Linear({0, 0, 300, 111}, 5, -5, 4);
    dc.Clear();
    divided->DrawGrid(&dc, 0, 300);
    EXPECT_EQ(dc.LineRows(kTraceGridColour), (std::vector<int>{5, 30, 55, 80, 105}));
    m_links.m_byDivisions = 0;
    // A step of 0.05 over a range of 10 gives about 200 lines for 101 rows; drawn, they would fill
    // the trace area solidly.
    auto dense = Linear({0, 0, 300, 111}, 5, -5, 0.05f);
    dc.Clear();
    dense->DrawGrid(&dc, 0, 300);
    EXPECT_TRUE(dc.LineRows(kTraceGridColour).empty()) << "more lines than rows are not drawn";
}

TEST_F(LinearStepTest, LimitAndValueTexts)
{
    struct Limit
    {
        double m_value;
        double m_upper;
        const char* m_text;
    };
    // The number of decimals follows the upper limit as well as the value: 0.125 under an upper
    // limit of 0.5 keeps two. Both 12.25 and 0.125 are exact in binary, so "12.3" and "0.13" pin
    // ties to round away from zero.
    for (const Limit& c : {Limit{9.5, 9.5, "9.5"}, Limit{0, 9.5, "0"}, Limit{10, 10, "10"},
                           Limit{12.25, 12.25, "12.3"}, Limit{0.125, 0.5, "0.13"}, Limit{-2.5, 10, "-2.5"}})
        EXPECT_EQ(FormatLimit(c.m_value, c.m_upper).toStdString(), c.m_text);

    struct Value
    {
        float m_sample;
        const char* m_unit;
        const char* m_text;
    };
    // 0.0004 must come out as a plain "0 V", without an exponent or a string of zeros, and NaN
    // gives an empty text rather than a unit without a number.
    for (const Value& c : {Value{0.25f, "%", "0.25 %"}, Value{37.0f, "C", "37 C"},
                           Value{-1.5f, "%", "-1.5 %"}, Value{0.0004f, "V", "0 V"}, Value{NAN, "%", ""}})
    {
        auto trace = Linear({0, 0, 300, 100}, 100, 0, 0, false, c.m_unit);
        EXPECT_TRUE(trace->GetValueText().isEmpty());
        trace->AddSamples(&c.m_sample, 1, 0);
        EXPECT_EQ(trace->GetValueText().toStdString(), c.m_text);
    }
}

// The limit texts are right-aligned 5 pixels before the end of the label column and centred on
// their ticks, as far as the row allows.
TEST_F(LinearStepTest, LinearLabelWritesLimitsBesideTheirTicks)
{
    auto trace = Linear({0, 0, 300, 100}, 9.5f, 0, 0);
    RecordingDC dc;
    trace->DrawLabel(dc);
    std::map<QString, QPoint> texts;
    for (const auto& text : dc.Of(RecordingDC::Kind::Text))
        texts[text.m_text] = text.m_points[0];
    ASSERT_TRUE(texts.count("9.5") && texts.count("0") && texts.count("SpO2") && texts.count("%"));
    // Step font 12 px high, 6 px per character in the recording measure.
    EXPECT_EQ(texts["9.5"], QPoint(100 - 18 - 5, 0));
    // Centred on the tick at row 94, a text 12 high starts at 88. The upper one, centred on row 5,
    // would start at -1 and is moved down to 0.
    EXPECT_EQ(texts["0"], QPoint(100 - 6 - 5, 88));
    EXPECT_LT(texts["SpO2"].x(), 77);
    EXPECT_EQ(dc.LineRows(dc.PenColour()), (std::vector<int>{5, 94}));
}

TEST_F(LinearStepTest, NumericValuesOncePerInchOfTheDataArea)
{
    // The cursor at the right edge means the whole data area shows the current page.
    m_links.m_cursorX = 500;
    auto trace = Linear({0, 0, 500, 100}, 100, 0, 0, true);
    std::vector<float> ramp(100);
    for (int i = 0; i < 100; ++i)
        ramp[i] = static_cast<float>(i) / 2;
    trace->AddSamples(ramp.data(), 100, 0);
    // The numbers use the trace colour mixed halfway with white: (0 + 255) / 2 = 127 and (128 +
    // 255) / 2 = 191.
    EXPECT_EQ(trace->NumericColour(), MakeColourRef(127, 191, 127));
    RecordingDC dc;
    trace->DrawGrid(&dc, 0, 500);
    std::vector<std::pair<int, QString>> written;
    for (const auto& text : dc.Of(RecordingDC::Kind::Text))
    {
        written.emplace_back(text.m_points[0].x(), text.m_text);
        EXPECT_EQ(text.m_rect, (TraceRect{100, 0, 500, 30000}));
    }
    // Values stand 96 pixels apart, starting half of that into the data area. Column 148 is 48
    // pixels in, at 4 pixels a sample that is sample 12, and the ramp holds 12 / 2 = 6.0 there.
    // Below 10 a decimal is written, above it none.
    const std::vector<std::pair<int, QString>> expected{{148, "6.0"}, {244, "18"}, {340, "30"}, {436, "42"}};
    EXPECT_EQ(written, expected);

    dc.m_dpi = 0; // a device without a resolution writes nothing rather than looping
    dc.Clear();
    trace->DrawGrid(&dc, 0, 500);
    EXPECT_TRUE(dc.Of(RecordingDC::Kind::Text).empty());
}

// On a sweeping trace the values go with the line: the new page's left of the cursor, the previous page's
// right of it, each written in the strip being drawn.
TEST_F(LinearStepTest, NumericValuesFollowTheSweep)
{
    // Built by hand because Linear passes false for the second flag after the limits, and the
    // sweep needs it true.
    CCtlLinearTrace trace(1, 1.0f, 10, "SpO2", "%", kGreen, 0, 100, 0, false, true, 1.0f, 0, true,
                          m_links.Links(), "SpO2");
    trace.SetLabelWidth(100);
    trace.SetTimebase(10);
    trace.SetRect({0, 0, 500, 100});
    std::vector<float> page(100);
    for (int i = 0; i < 100; ++i)
        page[i] = static_cast<float>(i) / 2;
    m_links.m_lastTime = 9;
    trace.AddSamples(page.data(), 100, 0);
    // Half of the next page has come in.
    for (int i = 0; i < 50; ++i)
        page[i] = 80.0f + static_cast<float>(i) / 10;
    m_links.m_pageStart = 10;
    m_links.m_lastTime = 14;
    // Five seconds of the new page, 10 to 14, at 40 pixels each put the cursor at 100 + 200 = 300.
    // The links are set by hand since no pane drives this trace.
    m_links.m_cursorX = 300;
    trace.AddSamples(page.data(), 50, 10);

    // Column 148 is sample 12 of the new page, 80 + 1.2, written as "81"; column 340 lies right of
    // the cursor and still shows sample 60 of the old page, 30. In the narrow strip 240..300 both
    // new values are still written, and the clip alone keeps them inside it.
    const struct
    {
        int from, to;
        std::vector<std::pair<int, QString>> written;
        std::vector<TraceRect> clips;
    } cases[] = {
        {0,
         500,
         {{148, "81"}, {244, "84"}, {340, "30"}, {436, "42"}},
         {{100, 0, 300, 30000}, {100, 0, 300, 30000}, {300, 0, 500, 30000}, {300, 0, 500, 30000}}},
        {240, 300, {{148, "81"}, {244, "84"}}, {{240, 0, 300, 30000}, {240, 0, 300, 30000}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.from);
        RecordingDC dc;
        trace.DrawGrid(&dc, c.from, c.to);
        std::vector<std::pair<int, QString>> written;
        std::vector<TraceRect> clips;
        for (const auto& text : dc.Of(RecordingDC::Kind::Text))
        {
            written.emplace_back(text.m_points[0].x(), text.m_text);
            clips.push_back(text.m_rect);
        }
        EXPECT_EQ(written, c.written);
        EXPECT_EQ(clips, c.clips);
    }
}

// Each of the five steps takes 20 of the 100 rows and its line runs through the middle, so step 0
// is at 20 + 10 = 30. A value of 2.7 lies at 30 + 2.7 * 20 = 84.
TEST_F(LinearStepTest, StepMapping)
{
    auto trace = Step({0, 20, 300, 120});
    RecordingDC dc;
    trace->DrawGrid(&dc, 0, 300);
    EXPECT_EQ(dc.LineRows(kTraceGridColour), (std::vector<int>{30, 50, 70, 90, 110}));
    EXPECT_EQ(trace->ValueToY(2.7f), 84) << "values between steps lie between their rows";

    // The discrete kind has to agree with CCtlStepTrace on the rows, though it is built without a
    // timebase or a sample rate.
    CDiscreteStepTrace discrete(1, 1.0f, "Position", kGreen, 5, {"Up", "Left", "Back", "Right", "Prone"},
                                true, m_links.Links());
    discrete.SetLabelWidth(100);
    discrete.SetRect({0, 20, 300, 120});
    dc.Clear();
    discrete.DrawGrid(&dc, 0, 300);
    EXPECT_EQ(dc.LineRows(kTraceGridColour), (std::vector<int>{30, 50, 70, 90, 110}));
}

// Labels need steps of 7 pixels. Labels higher than a step (12 pixels at this label width) shrink to it, but
// not below 8 pixels; where their texts are still higher than a step, a label that would overlap the one
// above it is left out.
TEST_F(LinearStepTest, StepLabelsOnlyWhenTheStepsHaveRoom)
{
    // Texts that measure half again as high as their font, as real fonts with their leading do.
    class TallTextDC : public RecordingDC
    {
    public:
        QSize MeasureText(const QFont& font, const QString& text) override
        {
            const QSize size = RecordingDC::MeasureText(font, text);
            return {size.width(), size.height() * 3 / 2};
        }
    };
    const std::vector<QString> all{"Up", "Left", "Back", "Right", "Prone"};
    // Heights 35 and 36 stand on either side of the limit for labels. At 36 the steps are about 7
    // pixels and the font 8, so every second label goes. Tall texts at 60 measure 18 for steps of
    // 12, so again only every second one fits.
    const struct
    {
        int height;
        bool tall;
        std::vector<QString> labels;
        int pixels;
    } cases[] = {
        {30, false, {}, 0},
        {35, false, {}, 0},
        {36, false, {"Up", "Back", "Prone"}, 8},
        {50, false, all, 10},
        {100, false, all, 12},
        {36, true, {"Up", "Back", "Prone"}, 8},
        {60, true, {"Up", "Back", "Prone"}, 12},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.height << (c.tall ? " tall" : ""));
        auto trace = Step({0, 0, 300, c.height});
        TallTextDC tall;
        RecordingDC plain;
        RecordingDC& dc = c.tall ? tall : plain;
        trace->DrawLabel(dc);
        std::vector<QString> labels;
        for (const auto& text : dc.Of(RecordingDC::Kind::Text))
            if (text.m_text != "Position")
            {
                labels.push_back(text.m_text);
                EXPECT_EQ(text.m_fontPixels, c.pixels);
            }
        EXPECT_EQ(labels, c.labels);
        // Ticks do not depend on the room for labels: five are drawn even where no label is.
        EXPECT_EQ(dc.LineRows(dc.PenColour()).size(), 5u) << "ticks at every height";
    }
}

// The name of a row lower than its font is written in a smaller font whose capitals fit the row, whatever
// the kind, down to a smallest readable size, and clipped to the row; rows with room keep the label-width
// font. 11 pixels is a row of a pane of 18 traces after a pane was added beside it.
TEST_F(LinearStepTest, NamesOfLowRowsShrinkToFit)
{
    // At 12 rows the font is 13 pixels, higher than the row, because only the capitals have to
    // fit; at 40 the label-width font of 15 is kept.
    const struct
    {
        int height;
        int pixels;
    } cases[] = {{40, 15}, {12, 13}, {11, 12}, {7, 6}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.height);
        const TraceRect rect{0, 50, 300, 50 + c.height};
        CCtlACTrace ac(1, 1.0f, 10, "C3", "50 uV", kGreen, 0, 1.0f, false, false, 1.0f, 0, m_links.Links(),
                       "C3", 0);
        ac.SetLabelWidth(100);
        ac.SetTimebase(10);
        ac.SetRect(rect);
        auto linear = Linear(rect, 100, 0, 0, false, "%", "SpO2");
        auto step = Step(rect, false, "Pos");
        // The linear and the step trace convert to CCtlACTrace pointers, so one loop can check all
        // three kinds through the common base.
        const std::pair<CCtlACTrace*, QString> kinds[] = {
            {&ac, "C3"}, {linear.get(), "SpO2"}, {step.get(), "Pos"}};
        for (const auto& [trace, name] : kinds)
        {
            RecordingDC dc;
            trace->DrawLabel(dc);
            std::optional<RecordingDC::Op> written;
            for (const auto& text : dc.Of(RecordingDC::Kind::Text))
                if (text.m_text == name)
                    written = text;
            ASSERT_TRUE(written) << name.toStdString();
            EXPECT_EQ(written->m_fontPixels, c.pixels) << name.toStdString();
            const TraceRect inside = trace->LabelTextRect();
            EXPECT_EQ(written->m_rect, inside) << name.toStdString();
            // A font higher than the row cannot lie inside it as a box, so the position is checked
            // only where the font fits; for the others the clip rectangle checked above has to do.
            if (c.pixels <= inside.Height())
            {
                EXPECT_GE(written->m_points[0].y(), inside.top) << name.toStdString();
                EXPECT_LE(written->m_points[0].y() + c.pixels, inside.bottom) << name.toStdString();
            }
        }
    }
}

// The sample is cut towards zero to find its step: 2.7 gives step 2, "Back", and -0.5 gives step
// 0, "Up". From 5.0 up and from -1.0 down there is no step. NaN and 1e30 do not fit an int, so the
// range must be tested before the conversion.
TEST_F(LinearStepTest, StepValueTexts)
{
    struct Case
    {
        float m_sample;
        const char* m_text;
    };
    for (const Case& c : {Case{2.7f, "Back"}, Case{-0.5f, "Up"}, Case{4.99f, "Prone"}, Case{5.0f, ""},
                          Case{-1.0f, ""}, Case{NAN, ""}, Case{1e30f, ""}})
    {
        auto trace = Step({0, 0, 300, 100});
        trace->AddSamples(&c.m_sample, 1, 0);
        EXPECT_EQ(trace->GetValueText().toStdString(), c.m_text) << c.m_sample;
    }
    // A step count of 0 is raised to 1, which keeps the height per step from being a division by
    // zero.
    CCtlStepTrace none(1, 1.0f, 10, "X", kGreen, 0, {}, false, false, m_links.Links(), "");
    EXPECT_EQ(none.GetStepCount(), 1) << "at least one step";
}
} // namespace

// A name wider than the label column keeps its head and ends in an ellipsis inside the column, for every
// kind of label; a name that fits is drawn whole.
TEST_F(LinearStepTest, ALongNameKeepsItsHeadWithinTheLabelColumn)
{
    const QString longName = "Nasal Pressure Transducer";
    const QString ellipsis(QChar(0x2026));
    // Each kind makes its trace and draws its label.
    using Drawn = std::unique_ptr<CCtlTraceBase>;
    // The functions return the trace they have drawn, since its name font and column edge are
    // needed for the measurements afterwards.
    const std::vector<std::function<Drawn(const QString&, RecordingDC&)>> kinds = {
        [&](const QString& name, RecordingDC& dc)
        {
            auto trace = std::make_unique<CCtlACTrace>(1, 1.0f, 10, name, "500 mV", kGreen, 0, 0.5f, false,
                                                       false, 1.0f, 0.0, m_links.Links(), "", 0);
            trace->SetLabelWidth(100);
            trace->SetTimebase(10);
            trace->SetRect({0, 0, 300, 100});
            trace->DrawLabel(dc);
            return Drawn(std::move(trace));
        },
        [&](const QString& name, RecordingDC& dc)
        {
            auto trace = Linear({0, 0, 300, 100}, 100, 0, 0, false, "%", name);
            trace->DrawLabel(dc);
            return Drawn(std::move(trace));
        },
        [&](const QString& name, RecordingDC& dc)
        {
            auto trace = Step({0, 0, 300, 100}, true, name);
            trace->DrawLabel(dc);
            return Drawn(std::move(trace));
        }};
    for (std::size_t kind = 0; kind < kinds.size(); ++kind)
    {
        SCOPED_TRACE(kind);
        for (const QString& name : {longName, QString("Thorax")})
        {
            RecordingDC dc;
            const Drawn trace = kinds[kind](name, dc);
            std::optional<RecordingDC::Op> found;
            // Finds the name among the other texts by its head, leaving out a closing ellipsis of
            // one character. The length test is needed because a lone ellipsis would leave an
            // empty string, and every name starts with that.
            for (const auto& text : dc.Of(RecordingDC::Kind::Text))
                if (text.m_text.size() > 2 &&
                    name.startsWith(text.m_text.endsWith(ellipsis) ? text.m_text.chopped(1) : text.m_text))
                    found = text;
            ASSERT_TRUE(found.has_value()) << name.toStdString();
            if (name == longName)
            {
                EXPECT_TRUE(found->m_text.endsWith(ellipsis)) << found->m_text.toStdString();
                // More than three characters with the ellipsis counted means at least three
                // letters of the name are left.
                EXPECT_GT(found->m_text.size(), 3);
            }
            else
                EXPECT_EQ(found->m_text, name);
            // Measured with the name font of the trace, the text has to end at or before the first
            // data column.
            const int width = dc.MeasureText(GetNameFont(*trace), found->m_text).width();
            EXPECT_GE(found->m_points[0].x(), 0);
            EXPECT_LE(found->m_points[0].x() + width, trace->DataLeft()) << found->m_text.toStdString();
        }
    }
}
