/*
 * Checks how a base trace lays out its label panel, shares label fonts and draws, and how the
 * painting layer below it puts pixels into an image. The trace cases draw into a RecordingDC,
 * which keeps the operations so that rectangles, points and colours can be compared without an
 * image. The surface cases paint a real QImage and read it back. Rectangles are half-open: right
 * and bottom are the first column and row outside.
 */
#include "tests/traces/RecordingDC.h"
#include "traces/CtlACTrace.h"
#include "traces/DrawingSurface.h"
#include "traces/TraceFonts.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace
{
// The base class accepts samples and pairs but keeps none, so its queries fall back to neutral
// answers: type -1, rate 0, empty text, and false from the calls that take output pointers.
TEST(TraceBaseTest, BlankTraceHoldsNoData)
{
    TestLinks links;
    CCtlTraceBase blank(3, 1.0f, links.Links(), false, QString());
    const float samples[] = {1, 2, 3};
    blank.AddSamples(samples, 3, 0);
    // One time and value pair; the count passed below is the number of doubles, so it is 2 and not
    // 1.
    const double pairs[] = {0, 1};
    int from = -1, to = -1;
    float low = 0, high = 0;
    EXPECT_EQ(blank.GetTraceType(), -1);
    EXPECT_EQ(blank.GetSampleRate(), 0);
    EXPECT_TRUE(blank.GetValueText().isEmpty());
    EXPECT_EQ(blank.GetLastValue(), 0.0);
    EXPECT_FALSE(blank.GetMinMax(5, &low, &high));
    EXPECT_FALSE(blank.AddDiscreteSamples(pairs, 2, nullptr, &from, &to));
    EXPECT_FALSE(blank.IsDiscrete());
    EXPECT_FALSE(blank.CanAdjustOffset());
    EXPECT_EQ(blank.GetTimebase(), 30);
    EXPECT_EQ(blank.GetLabelWidth(), 100);
}

TEST(TraceBaseTest, LabelPanelFollowsRectangleAndLabelWidth)
{
    TestLinks links;
    CCtlTraceBase trace(0, 1.0f, links.Links(), false, QString());
    trace.SetRect({0, 10, 300, 60});
    const auto& panel = trace.GetLabelPanel();
    // The face stops one column short of the label width, at 99 for a width of 100, which leaves
    // column 99 for the separator line. The four edges are one-pixel strips inside the face.
    EXPECT_EQ(panel.m_face, (TraceRect{0, 10, 99, 60}));
    EXPECT_EQ(panel.m_highlightLeft, (TraceRect{0, 10, 1, 60}));
    EXPECT_EQ(panel.m_highlightTop, (TraceRect{0, 10, 99, 11}));
    EXPECT_EQ(panel.m_shadowRight, (TraceRect{98, 10, 99, 60}));
    EXPECT_EQ(panel.m_shadowBottom, (TraceRect{0, 59, 99, 60}));

    trace.SetLabelWidth(40);
    EXPECT_EQ(trace.GetLabelPanel().m_face, (TraceRect{0, 10, 39, 60}));

    RecordingDC dc;
    // The separator takes the pen colour already set on the context, so a distinctive one is set
    // before drawing.
    dc.SetPenColour(MakeColourRef(1, 2, 3));
    trace.Draw(&dc, trace.GetRect());
    const auto fills = dc.Of(RecordingDC::Kind::Fill);
    ASSERT_EQ(fills.size(), 5u);
    // The face is filled first and the edges after it; the other way round the face would cover
    // them.
    EXPECT_EQ(fills[0].m_colour, dc.Colours().m_buttonFace);
    EXPECT_EQ(fills[1].m_colour, dc.Colours().m_buttonHighlight);
    EXPECT_EQ(fills[4].m_colour, dc.Colours().m_buttonShadow);
    const auto lines = dc.Of(RecordingDC::Kind::Line);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].m_points, (std::vector<QPoint>{QPoint(39, 10), QPoint(39, 60)}));
    EXPECT_EQ(lines[0].m_colour, MakeColourRef(1, 2, 3));
}

TEST(TraceBaseTest, LabelFontHeightsAndSharing)
{
    struct Case
    {
        int m_labelWidth;
        int m_name;
        int m_detail;
        int m_step;
    };
    // Widths 0 and -20 give the same heights as 30, so an empty or negative width still gets fonts
    // of a positive size.
    const Case cases[] = {{30, 7, 6, 5}, {100, 15, 14, 12}, {57, 12, 10, 9}, {0, 7, 6, 5}, {-20, 7, 6, 5}};
    TestLinks links;
    CCtlTraceBase trace(0, 1.0f, links.Links(), false, QString());
    for (const Case& c : cases)
    {
        trace.SetLabelWidth(c.m_labelWidth);
        EXPECT_EQ(GetNameFont(trace).pixelSize(), c.m_name) << c.m_labelWidth;
        EXPECT_EQ(GetDetailFont(trace).pixelSize(), c.m_detail) << c.m_labelWidth;
        EXPECT_EQ(GetStepFont(trace).pixelSize(), c.m_step) << c.m_labelWidth;
    }
    EXPECT_EQ(GetNameFont(trace).weight(), QFont::DemiBold);
    EXPECT_EQ(GetDetailFont(trace).weight(), QFont::Normal);

    CCtlTraceBase other(1, 1.0f, links.Links(), false, QString());
    trace.SetLabelWidth(80);
    other.SetLabelWidth(80);
    // Asking for one font brings the fonts up to date for width 80, so the generation is read only
    // after this call.
    GetNameFont(trace);
    const int made = LabelFontGeneration();
    GetStepFont(other);
    GetDetailFont(trace);
    EXPECT_EQ(LabelFontGeneration(), made) << "same label width: the fonts are kept";
    other.SetLabelWidth(81);
    GetDetailFont(other);
    EXPECT_EQ(LabelFontGeneration(), made + 1);
}

TEST(DrawingSurfaceTest, PainterKeepsDeviceContextPixelRules)
{
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::white);
    const ColourRef red = MakeColourRef(255, 0, 0);
    {
        // The context lives in its own block so that painting has ended before the pixels are
        // read.
        QPainterDC dc(image);
        dc.Line(10, 5, 20, 5, red);
        dc.Line(3, 2, 3, 8, red);
        // With the clip's right edge at 15, the line from 0 to 30 colours columns 0 to 14. The
        // clip has to be cleared before the fill, which lies at columns 30 and 31, outside it.
        dc.SetClip({0, 0, 15, 20});
        const QPoint line[] = {QPoint(0, 10), QPoint(30, 10)};
        dc.Polyline(line, 2, red);
        dc.ClearClip();
        dc.FillRect({30, 0, 32, 2}, red);
    }
    auto at = [&](int x, int y) { return ToColourRef(image.pixelColor(x, y)) == red; };
    EXPECT_TRUE(at(10, 5));
    EXPECT_TRUE(at(19, 5));
    EXPECT_FALSE(at(20, 5)) << "a line leaves its end pixel out";
    EXPECT_TRUE(at(3, 7));
    EXPECT_FALSE(at(3, 8));
    EXPECT_TRUE(at(14, 10));
    EXPECT_FALSE(at(15, 10)) << "the clip rectangle excludes its right edge";
    EXPECT_TRUE(at(31, 1));
    EXPECT_FALSE(at(32, 1));
    EXPECT_FALSE(at(31, 2));
}

// Fills and straight lines are written straight into the image: the pixels must be the painter's own, on
// every format the context takes, inside and outside the clip and the image.
TEST(DrawingSurfaceTest, FillsMatchThePainterWithinClipAndImage)
{
    // The cases are a fill inside the image, two that overhang its edges, a clip inside the fill,
    // a one-column fill crossing a one-row clip, where only pixel (10, 6) of the fill is left, and
    // a clip that misses everything drawn, where the image stays white.
    const struct
    {
        TraceRect fill;
        TraceRect clip; // empty: none
    } cases[] = {
        {{2, 3, 9, 17}, {}},
        {{-5, -5, 8, 60}, {}},
        {{30, 10, 50, 12}, {}},
        {{0, 0, 40, 20}, {5, 4, 12, 9}},
        {{10, 0, 11, 20}, {0, 6, 40, 7}},
        {{10, 0, 20, 20}, {25, 0, 30, 20}},
    };
    for (const QImage::Format format :
         {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied, QImage::Format_RGB16})
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE(testing::Message() << "format " << format << ", fill " << c.fill.left << ","
                                            << c.fill.top << "," << c.fill.right << "," << c.fill.bottom);
            QImage ours(40, 20, format);
            ours.fill(Qt::white);
            QImage theirs = ours.copy();
            const ColourRef blue = MakeColourRef(0, 0, 200);
            {
                QPainterDC dc(ours);
                if (!c.clip.IsEmpty())
                    dc.SetClip(c.clip);
                dc.FillRect(c.fill, blue);
                dc.Line(c.fill.left, c.fill.top, c.fill.right, c.fill.top, MakeColourRef(0, 150, 0));
                // Drawn upwards, the line includes its start at the bottom and leaves out the top.
                // In the first case it covers rows 4 to 17 of column 9, hence the top + 1 in the
                // painter's rectangle.
                dc.Line(c.fill.right, c.fill.bottom, c.fill.right, c.fill.top, MakeColourRef(150, 0, 0));
                dc.DottedLine(c.fill.left + 1, c.fill.top, c.fill.bottom, blue);
            }
            {
                QPainter painter(&theirs);
                if (!c.clip.IsEmpty())
                    painter.setClipRect(c.clip.ToQRect());
                painter.fillRect(c.fill.ToQRect(), QColor(0, 0, 200));
                if (c.fill.right > c.fill.left)
                    painter.fillRect(QRect(c.fill.left, c.fill.top, c.fill.Width(), 1), QColor(0, 150, 0));
                if (c.fill.bottom > c.fill.top)
                    painter.fillRect(QRect(c.fill.right, c.fill.top + 1, 1, c.fill.Height()), QColor(150, 0, 0));
                for (int y = c.fill.top; y < c.fill.bottom; y += 2)
                    painter.fillRect(QRect(c.fill.left + 1, y, 1, 1), QColor(0, 0, 200));
            }
            EXPECT_EQ(ours, theirs);
        }
    }
}

TEST(DrawingSurfaceTest, CreateRefusesNullReferenceAndExistingSurface)
{
    QImage reference(4, 4, QImage::Format_RGB32);
    CDrawingSurface surface;
    EXPECT_EQ(surface.GetDC(), nullptr);
    EXPECT_FALSE(surface.Create(nullptr, {0, 0, 100, 50}));
    EXPECT_FALSE(surface.Create(&reference, {0, 0, 0, 50})) << "a page of zero width has no image";
    EXPECT_EQ(surface.GetDC(), nullptr);

    // The image takes only the size of the rectangle, 110 - 10 by 70 - 20, while GetRect keeps its
    // position.
    ASSERT_TRUE(surface.Create(&reference, {10, 20, 110, 70}));
    const QImage* image = surface.GetImage();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->size(), QSize(100, 50));
    EXPECT_NE(surface.GetDC(), nullptr);
    // A second Create is refused and leaves the first image and rectangle in place; Destroy must
    // come first.
    EXPECT_FALSE(surface.Create(&reference, {0, 0, 300, 300}));
    EXPECT_EQ(surface.GetImage(), image);
    EXPECT_EQ(surface.GetRect(), (TraceRect{10, 20, 110, 70}));

    surface.Destroy();
    EXPECT_EQ(surface.GetDC(), nullptr);
    EXPECT_EQ(surface.GetImage(), nullptr);
    EXPECT_TRUE(surface.Create(&reference, {0, 0, 30, 30}));
}

TEST(TraceBaseTest, DrawIntoRendersElsewhereAndRestores)
{
    TestLinks links;
    links.m_cursorX = 1000; // the whole data area is the current page
    CCtlACTrace trace(0, 1.0f, 10, "EEG", "50 uV", MakeColourRef(0, 0, 255), 0, 100.0f, false, false, 1.0f,
                      0.0, links.Links(), "", 0);
    trace.SetLabelWidth(100);
    trace.SetTimebase(10);
    trace.SetRect({0, 0, 300, 50});
    std::vector<float> samples(100, 10.0f);
    trace.AddSamples(samples.data(), 100, 0);

    RecordingDC before;
    trace.Draw(&before, trace.GetRect());
    RecordingDC elsewhere;
    // The target has the trace's own size, 300 by 50, so the drawing should only shift, by 20
    // across and 100 down.
    trace.DrawInto(&elsewhere, 20, 100, 320, 150);
    RecordingDC after;
    trace.Draw(&after, trace.GetRect());

    const auto fills = elsewhere.Of(RecordingDC::Kind::Fill);
    ASSERT_FALSE(fills.empty());
    EXPECT_EQ(fills[0].m_rect, (TraceRect{20, 100, 119, 150}));
    const auto lines = elsewhere.Of(RecordingDC::Kind::Polyline);
    ASSERT_EQ(lines.size(), 1u);
    const auto own = before.Of(RecordingDC::Kind::Polyline);
    ASSERT_EQ(own.size(), 1u);
    ASSERT_EQ(lines[0].m_points.size(), own[0].m_points.size());
    EXPECT_EQ(lines[0].m_points[1], own[0].m_points[1] + QPoint(20, 100));

    // The trace's own rectangle and panel must be back afterwards, or its next ordinary draw would
    // land in the other place.
    EXPECT_EQ(trace.GetRect(), (TraceRect{0, 0, 300, 50}));
    EXPECT_EQ(trace.GetLabelPanel().m_face, (TraceRect{0, 0, 99, 50}));
    ASSERT_EQ(after.m_ops.size(), before.m_ops.size());
    EXPECT_EQ(after.Of(RecordingDC::Kind::Polyline)[0].m_points, own[0].m_points);
}
} // namespace
