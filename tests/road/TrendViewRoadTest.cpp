// The live trend view in the real program, with the trend control loaded from the components folder: a
// trend layout chosen in the toolbar is shown, the page's edits reach it, and what the person does in it
// comes back to the page and into the saved layout, while the live traces keep moving.
#include "tests/road/RoadFixture.h"

#include "shell/NyxarView.h"
#include "shell/SavePolygraphDialog.h"
#include "shell/TrendConfigPageBar.h"
#include "shell/TrendDockingBar.h"
#include "shell/ViewDisplay.h"
#include "tests/testmain/UiInput.h"
#include "trends/TrendBar.h"
#include "trends/TrendConfigBar.h"
#include "trends/TrendCtrl.h"
#include "trends/TrendLayout.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QMenu>
#include <QWheelEvent>

namespace
{
// The heights the trend control holds, top first.
std::vector<float> ControlSizes(CQvTrend& control)
{
    std::vector<float> sizes(200, -1.0f);
    sizes.resize(static_cast<std::size_t>(control.GetGraphSizes(sizes.data())));
    return sizes;
}

TEST_F(RoadTest, TheTrendViewShowsTheChosenLayoutFollowsItsPageAndHandsBackWhatThePersonDoes)
{
    Start();
    SaveAs("Adult");
    const std::string folder = GetConfigurationPath();
    auto* display = dynamic_cast<CViewDisplay*>(&dynamic_cast<CNyxarView*>(frame->centralWidget())->Display());
    ASSERT_NE(display, nullptr);
    const auto tracesMove = [display]
    {
        const int until = display->GetCurrentTime() + 2;
        return ProcessEventsUntil([&] { return display->GetCurrentTime() >= until; }, 20000);
    };
    auto* trendBar = dynamic_cast<CTrendDockingBar*>(frame->Bar(BarSlot::TrendBar));
    ASSERT_NE(trendBar, nullptr);
    CTrendBar& view = *trendBar->View();
    EXPECT_EQ(view.GetLayoutNumber(), 0);
    ASSERT_TRUE(view.Control().IsCreated()) << "the TrendView module is loaded";
    EXPECT_TRUE(ControlSizes(view.Control()).empty());

    // Three graphs on the Trend page, saved as "Night" and chosen in the toolbar.
    frame->Group(1)->show();
    frame->Group(1)->GetOutlookBar()->SetCurrentPage(frame->Bar(BarSlot::TrendConfig));
    CTrendConfigBar& page = *dynamic_cast<CTrendConfigPageBar&>(*frame->Bar(BarSlot::TrendConfig)).Page();
    CTrendCtrl& grid = *page.Grid();
    AddTrendRows(grid, 3);
    ASSERT_EQ(grid.GetGraphCount(), 3);
    ChooseInCell(grid, 0, 0, "Hypnogram");
    const std::string channel = grid.InputCandidates(1).front();
    ChooseInCell(grid, 0, 1, channel);
    ChooseInCell(grid, 0, 2, "Obstructive Apnea");
    TypeIntoCell(grid, 1, 0, "2.5");
    SaveTrendLayoutAs("Night");
    QComboBox* combo = frame->ToolbarCombo(ID_TREND_LAYOUT_COMBO);
    const int listed = combo->findText(QStringLiteral("Night"));
    ASSERT_NE(listed, -1);
    combo->setCurrentIndex(listed);
    emit combo->activated(listed);
    FlushPosted();
    ASSERT_NE(view.Layout(), nullptr);
    EXPECT_EQ(ControlSizes(view.Control()), (std::vector<float>{2.5f, 1.0f, 1.0f}));
    EXPECT_TRUE(trendBar->isVisible());
    EXPECT_TRUE(tracesMove());

    // A new size on the page changes the graph in place; a new kind replaces it at its row.
    const CTrendHelper* sized = view.Layout()->GetGraph(1);
    TypeIntoCell(grid, 1, 1, "3");
    FlushPosted();
    EXPECT_EQ(ControlSizes(view.Control()), (std::vector<float>{2.5f, 3.0f, 1.0f}));
    EXPECT_EQ(view.Layout()->GetGraph(1), sized);
    const CTrendHelper* events = view.Layout()->GetGraph(2);
    std::string other;
    for (const std::string& candidate : grid.InputCandidates(2))
        if (candidate != "Obstructive Apnea" && other.empty())
            other = candidate;
    ASSERT_FALSE(other.empty());
    ChooseInCell(grid, 0, 2, other);
    FlushPosted();
    EXPECT_NE(view.Layout()->GetGraph(2), events) << other << " replaces the graph";
    EXPECT_EQ(ControlSizes(view.Control()).size(), 3u);
    ChooseInCell(grid, 0, 2, "Obstructive Apnea");
    FlushPosted();
    ASSERT_EQ(view.Layout()->GetGraph(2)->GetKind(), TREND_KIND_EVENT);
    EXPECT_TRUE(tracesMove());

    // The person drags the top graph's label onto the bottom strip: the page's rows and the layout follow.
    QWidget* window = view.Control().GetControlWindow();
    ASSERT_NE(window, nullptr);
    window->update();
    FlushPosted();
    const int axis = QFontMetrics(window->font()).height() + 6;
    const auto stripCentre = [&](int strip)
    {
        const std::vector<float> sizes = ControlSizes(view.Control());
        float total = 0;
        float before = 0;
        for (std::size_t i = 0; i < sizes.size(); ++i)
        {
            total += sizes[i];
            if (static_cast<int>(i) < strip)
                before += sizes[i];
        }
        const double height = window->height() - axis;
        return axis + static_cast<int>((before + sizes[static_cast<std::size_t>(strip)] / 2) / total * height);
    };
    Drag(window, QPoint(30, stripCentre(0)), QPoint(30, stripCentre(2)));
    FlushPosted();
    EXPECT_EQ(grid.GetGraph(2)->GetName(), "Hypnogram");
    EXPECT_EQ(grid.GetGraph(0)->GetName(), channel);
    EXPECT_EQ(document->GetTrendLayout()->GetGraph(2)->GetKind(), TREND_KIND_HYPNOGRAM);
    // The page's edit of row 0 now reaches the channel graph.
    TypeIntoCell(grid, 1, 0, "2");
    FlushPosted();
    EXPECT_EQ(ControlSizes(view.Control()), (std::vector<float>{2.0f, 1.0f, 2.5f}));

    // The border under the top strip dragged down: the page takes the new heights.
    const int border = axis + static_cast<int>(2.0 / 5.5 * (window->height() - axis)) - 1;
    Drag(window, QPoint(300, border), QPoint(300, border + 20));
    FlushPosted();
    const std::vector<float> sizes = ControlSizes(view.Control());
    ASSERT_EQ(sizes.size(), 3u);
    EXPECT_GT(sizes[0], 2.0f);
    EXPECT_FLOAT_EQ(grid.GetGraph(0)->GetSize(), sizes[0]);
    EXPECT_FLOAT_EQ(grid.GetGraph(1)->GetSize(), sizes[1]);

    // The label column's edge dragged: the width goes into the layout and the next save writes it.
    Drag(window, QPoint(85, stripCentre(2)), QPoint(140, stripCentre(2)));
    FlushPosted();
    EXPECT_EQ(document->GetTrendLabelWidth(), 140);
    // The wheel over the time axis is the bar's: it zooms the control.
    QWheelEvent wheel(QPointF(300, 3), view.mapToGlobal(QPointF(300, 3)), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&view, &wheel);
    EXPECT_TRUE(wheel.isAccepted());
    EXPECT_TRUE(tracesMove());
    FlushPosted();
    SaveScreenshot(*frame, "road-trend-view");

    boxes.boxAnswers.push_back(IDYES); // the file exists
    SaveTrendLayoutAs("Night");
    const std::string saved = ReadWholeFile(folder + "Night.tnd.xml");
    EXPECT_NE(saved.find("<LABELWIDTH>140</LABELWIDTH>"), std::string::npos) << saved;
    EXPECT_LT(saved.find("<TYPE>CHN</TYPE>"), saved.find("<TYPE>HYP</TYPE>")) << "the moved row is saved moved";
    EXPECT_TRUE(tracesMove());
}
} // namespace
