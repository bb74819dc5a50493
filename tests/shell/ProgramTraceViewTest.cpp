#include "components/montage/MontageClasses.h"
#include "components/simdevice/SimInputs.h"
#include "editor/EditorBars.h"
#include "foundation/NumberFormat.h"
#include "foundation/SettingsAccessors.h"
#include "grid/ALXCellCtrl.h"
#include "res/BroadcastCodes.h"
#include "res/CommandIds.h"
#include "shell/FileSaver.h"
#include "shell/NyxarView.h"
#include "shell/SavePolygraphDialog.h"
#include "shell/TracePaneBar.h"
#include "shell/ViewDisplay.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/platform/gui/WindowTestSupport.h"
#include "tests/shell/DocumentFixture.h"
#include "tests/shell/FrameTestSupport.h"
#include "tests/shell/SaveFakes.h"
#include "tests/testmain/ThreadedSuites.h"
#include "tests/testmain/UiInput.h"
#include "traces/CtlACTrace.h"
#include "traces/CtlLinearTrace.h"
#include "traces/PolyGridNotify.h"
#include "traces/PolygraphBar.h"

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDockWidget>
#include <QMenu>
#include <QScrollBar>
#include <QWheelEvent>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace
{
// The program's frame, pane bars, document and trace view over the simulated amplifier's configuration,
// with the trace layout "Night", whose second pane shows C4, Airflow and SpO2, and "Crowded", whose first
// pane holds 18 traces.
class ProgramTraceViewTest : public FrameFixtureBase, public ::testing::Test
{
protected:
    ProgramTraceViewTest()
    {
        EXPECT_TRUE(SUCCEEDED(RegisterMontageClasses(&registry)));
        InstallEditorBars();
        app.EnumerateDeviceDrivers();
        m_previousFolder = GetConfigurationPath();
        SetConfigurationPath(folder);
        configuration = home.WriteFile("config/Adult PSG.xml", "<?xml version=\"1.0\"?><TOLVANE><DEVICE><ID>"
                                                               "TolvanePSG</ID>" +
                                                                   DefaultChannelsXml(PsgDeviceModel()) +
                                                                   "</DEVICE></TOLVANE>");
        WriteTraceLayout(registry, folder + "Night.pol.xml", {{"C3"}, {"C4", "Airflow", "SpO2"}});
        WriteTraceLayout(registry, folder + "Crowded.pol.xml",
                         {{"F3", "F4", "C3", "C4", "O1", "O2", "M1", "M2", "Airflow", "SpO2", "Pulse",
                           "Position", "F3", "F4", "C3", "C4", "O1", "Airflow"},
                          {"C3"}});
    }
    ~ProgramTraceViewTest() override
    {
        frame.reset();
        CMainFrame::SetBarFactory({});
        CMainFrame::SetUserInputsFactory({});
        SetConfigurationPath(m_previousFolder);
    }

    // The program's start: the view in the frame, the configuration opened and the layout chosen.
    void Open(const char* layout = "Night")
    {
        MakeFrame(true);
        view = new CNyxarView(&document, frame.get());
        view->SetFrameNotifier(frame.get());
        view->OnInitialUpdate(0);
        frame->setCentralWidget(view);
        // The docks closed, the view has the frame's room; the pane bars go on working inside them.
        for (QDockWidget* dock : frame->findChildren<QDockWidget*>())
            dock->hide();
        FlushPosted();
        // The layout is chosen once the configuration's load has reached the bars, as a person chooses it:
        // a load that lands later sets the configuration's defaults again.
        ASSERT_NO_FATAL_FAILURE(OpenSettled(document, configuration));
        const std::shared_ptr<CChannelList> channels = document.GetChannelList();
        ASSERT_TRUE(channels && channels->GetChannelCount() > 0);
        frame->LoadTraceLayoutByName(layout);
        FlushPosted();
        ASSERT_EQ(view->GetPaneCount(), 2);
        // The layout as loaded: unchanged. (The configuration is changed, as its default layout is now this
        // one.)
        ASSERT_FALSE(frame->Saver().IsTraceLayoutModified());
    }
    CViewDisplay& Display() { return static_cast<CViewDisplay&>(view->Display()); }
    int Handle(int row, int pane = 1) { return view->GetPaneList(pane)->GetAt(row)->m_nTraceHandle; }
    // Where the trace is in the view, as the view shows it.
    QRect InView(int pane, int row)
    {
        const TraceRect p = Display().GetPane(pane)->GetRect();
        const TraceRect t = Display().GetTrace(Handle(row, pane))->GetRect();
        return QRect(QPoint(t.left, p.top + t.top), QPoint(t.right - 1, p.top + t.bottom - 1))
            .translated(Display().Widget()->pos());
    }
    // A point of the display over the row's trace (in the display's own coordinates).
    QPoint Over(int row, int pane = 1)
    {
        for (int y = 0; y < Display().height(); ++y)
        {
            int position = -1;
            int hitPane = -1;
            if (Display().HitTestTrace(y, &hitPane, &position) == Handle(row, pane))
                return {Display().width() / 2, y + 2};
        }
        ADD_FAILURE() << "row " << row << " is nowhere on the display";
        return {};
    }
    void Wheel(int row, int delta, Qt::KeyboardModifiers modifiers, int pane = 1)
    {
        // The display leaves the wheel to the view it lies in.
        const QPoint at = Over(row, pane);
        QWheelEvent event(view->mapFromGlobal(Display().mapToGlobal(at)), Display().mapToGlobal(at), {},
                          {0, delta}, Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view, &event);
    }
    // A number as the grid shows it, in the user's locale.
    static QString Shown(double value, int decimals)
    {
        std::string text;
        FormatLocaleNumber(value, decimals, false, text);
        return QString::fromStdString(text);
    }
    CPolygraphBar& Bar(int pane) { return *dynamic_cast<CTracePaneBar&>(*frame->TracePane(pane)).Form(); }
    CPolyTraceCommonInfo& Row(int row) { return *Bar(1).GetRow(row); }
    QString Cell(int row, int columnId)
    {
        SGridCellText cell;
        Bar(1).Grid()->GetCellText(&cell, columnId - kPolyFirstColumnId, row);
        return cell.m_text;
    }
    float DisplayedZoom(int row, int pane = 1)
    {
        const auto* trace = dynamic_cast<const CCtlACTrace*>(Display().GetTrace(Handle(row, pane)));
        return trace ? trace->GetZoom() : -1.0f;
    }
    // Waits until the row's trace shows data that is not a flat line.
    bool WaitForData(int row, int pane = 1)
    {
        return ProcessEventsUntil(
            [&]
            {
                float low = 0;
                float high = 0;
                return Display().GetTraceMinMax(Handle(row, pane), 15, &low, &high) && high > low;
            });
    }
    // The zoom at which the row's trace fills its height with its data of the last 15 seconds (half its
    // pane's page), as the data stand now.
    double FittedZoom(int row, int pane = 1)
    {
        float low = 0;
        float high = 0;
        EXPECT_TRUE(Display().GetTraceMinMax(Handle(row, pane), 15, &low, &high));
        const double span = (static_cast<double>(high) - low) / (GetAutoScalePercentage() / 100.0);
        return view->GetPaneList(pane)->GetAt(row)->m_fScale / span;
    }
    // A right-click at a point of the display: the view's context menu, answered with the item `choice`
    // (none when empty; `meanwhile` runs before the answer). Gives the items as shown, a checked one
    // marked "*" and a greyed one " (greyed)".
    std::vector<std::string> RightClick(QPoint at, const std::string& choice,
                                        const std::function<void()>& meanwhile = {})
    {
        std::vector<std::string> items;
        view->SetPopupHandler(
            [&](QMenu& menu, QPoint) -> QAction*
            {
                QAction* chosen = nullptr;
                for (QAction* action : menu.actions())
                {
                    const std::string text = action->text().toStdString();
                    items.push_back(text + (action->isChecked() ? "*" : "") +
                                    (action->isEnabled() ? "" : " (greyed)"));
                    if (text == choice)
                        chosen = action;
                }
                if (meanwhile)
                    meanwhile();
                return chosen;
            });
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, Display().mapToGlobal(at));
        QApplication::sendEvent(Display().Widget(), &event);
        view->SetPopupHandler({});
        return items;
    }
    // The shortest trace of the display's panes, in pixels.
    int ShortestTrace()
    {
        int shortest = std::numeric_limits<int>::max();
        for (int pane = 0; pane < view->GetPaneCount(); ++pane)
            for (int row = 0; row < view->GetPaneList(pane)->GetCount(); ++row)
                shortest = std::min(shortest, InView(pane, row).height());
        return shortest;
    }

    std::string folder = home.Path() + "config/";
    std::string configuration;
    CNyxarView* view = nullptr;

private:
    std::string m_previousFolder;
};

TOLVANE_THREADED_SUITE(ProgramTraceViewTest);

// A pane too short for its 18 traces keeps each at a readable height: the display grows taller than the
// view, which shows a scroll bar that brings the last trace into view. A layout that fits needs none.
TEST_F(ProgramTraceViewTest, AShortPaneScrollsAndKeepsEveryTraceReadable)
{
    Open("Crowded");
    ASSERT_EQ(view->GetPaneList(0)->GetCount(), 18);
    ASSERT_LT(view->height(), 18 * CNyxarView::kReadableTraceHeight * 2) << "the pane is short";
    ASSERT_TRUE(view->ScrollBar()->isVisible());
    EXPECT_GT(view->ScrollBar()->maximum(), 0);
    EXPECT_LE(Display().width() + view->ScrollBar()->width(), view->width());
    for (int pane = 0; pane < 2; ++pane)
        for (int row = 0; row < view->GetPaneList(pane)->GetCount(); ++row)
            EXPECT_GE(InView(pane, row).height(), CNyxarView::kReadableTraceHeight) << pane << " " << row;
    // Readable means 24 pixels, and the display grows no further than that asks: as many traces as can be
    // are in view.
    EXPECT_EQ(ShortestTrace(), 24);
    EXPECT_TRUE(view->rect().contains(InView(0, 0)));
    EXPECT_FALSE(view->rect().contains(InView(1, 0))) << "the second pane is below the view";

    view->ScrollBar()->setValue(view->ScrollBar()->maximum());
    EXPECT_TRUE(view->rect().contains(InView(1, 0)));
    EXPECT_TRUE(view->rect().contains(InView(0, 17)) || InView(0, 17).bottom() < 0)
        << "the first pane's last trace was passed whole";
    view->ScrollBar()->setValue(InView(0, 17).top() - Display().Widget()->y());
    EXPECT_TRUE(view->rect().contains(InView(0, 17)));
    // A wheel turn over a trace of the scrolled display rescales that trace.
    Wheel(17, 120, Qt::NoModifier, 0);
    EXPECT_DOUBLE_EQ(Bar(0).GetRow(17)->GetZoom(), 2.0);
    EXPECT_DOUBLE_EQ(Bar(0).GetRow(16)->GetZoom(), 1.0);

    frame->LoadTraceLayoutByName("Night");
    FlushPosted();
    EXPECT_FALSE(view->ScrollBar()->isVisible());
    EXPECT_EQ(Display().Widget()->geometry(), view->rect());
}

// Wheel notches over a trace rescale it where it is: the pane's row, its grid cell and the displayed
// trace take the new scale; only that trace changes, and the layout counts as changed.
TEST_F(ProgramTraceViewTest, WheelNotchesRescaleTheTraceUnderThePointer)
{
    Open();
    struct Case
    {
        int row;
        int delta;
        Qt::KeyboardModifiers modifiers;
        int notches;
        double zoom; // of the row after the notches
    };
    const Case cases[] = {
        {0, 120, Qt::NoModifier, 1, 2.0},          // away from the user: twice the scale
        {0, 120, Qt::NoModifier, 2, 8.0},          // each notch doubles again
        {1, -120, Qt::NoModifier, 3, 0.125},       // toward the user: half per notch
        {1, 120, Qt::ControlModifier, 1, 0.15625}, // Ctrl: a smaller step of 1.25
        {0, -120, Qt::ControlModifier, 1, 6.4},    // Ctrl toward the user: 0.8
    };
    for (const Case& c : cases)
    {
        for (int i = 0; i < c.notches; ++i)
            Wheel(c.row, c.delta, c.modifiers);
        EXPECT_DOUBLE_EQ(Row(c.row).GetZoom(), c.zoom) << c.row << " " << c.delta;
        EXPECT_FLOAT_EQ(DisplayedZoom(c.row), static_cast<float>(c.zoom)) << c.row;
    }
    EXPECT_EQ(Cell(0, POLY_COLUMN_ZOOM), Shown(6.4, 2));
    EXPECT_EQ(Cell(1, POLY_COLUMN_ZOOM), Shown(0.16, 2));
    EXPECT_TRUE(Bar(1).IsModified());
    EXPECT_FALSE(Bar(0).IsModified()) << "the other pane is untouched";
}

// SpO2 is a linear trace: a notch away from the user narrows its range, toward the user widens it.
TEST_F(ProgramTraceViewTest, AWheelNotchNarrowsOrWidensALinearTracesRange)
{
    Open();
    // The layout gives SpO2 no range of its own: it shows its channel's, 0 to 100 %. Where the narrower range
    // lies follows the trace's last value, which depends on how much data has come in.
    Wheel(2, 120, Qt::NoModifier);
    const double upper = Row(2).GetUpper();
    EXPECT_DOUBLE_EQ(upper - Row(2).GetLower(), 70.0);
    EXPECT_EQ(Cell(2, POLY_COLUMN_UPPER), Shown(upper, 1));
    Wheel(2, -120, Qt::NoModifier);
    EXPECT_GT(Row(2).GetUpper() - Row(2).GetLower(), 70.0);
    EXPECT_DOUBLE_EQ(Row(2).GetZoom(), 1.0) << "a linear trace keeps its zoom";
}

// The arrows act on the trace under the mouse pointer as a notch without Ctrl.
TEST_F(ProgramTraceViewTest, UpAndDownRescaleTheTraceUnderThePointer)
{
    Open();
    view->setFocus();
    QCursor::setPos(Display().mapToGlobal(Over(1)));
    PressKey(view, Qt::Key_Up);
    EXPECT_DOUBLE_EQ(Row(1).GetZoom(), 2.0);
    PressKey(view, Qt::Key_Down);
    PressKey(view, Qt::Key_Down);
    EXPECT_DOUBLE_EQ(Row(1).GetZoom(), 0.5);
    EXPECT_DOUBLE_EQ(Row(0).GetZoom(), 1.0);
}

// Automatic scaling gives an AC trace the zoom that fits its span; the row and the display take it.
TEST_F(ProgramTraceViewTest, AutomaticScalingSetsTheZoomOfTheRow)
{
    Open();
    SPolyDisplayChange& change = document.GetDisplayChange();
    change.SetTraceScale(1, 0, 3.5f, 0.0f);
    document.Broadcast(DN_VIEW_TRACE_SCALED, kScaledByAutoScale);
    EXPECT_DOUBLE_EQ(Row(0).GetZoom(), 3.5);
    EXPECT_FLOAT_EQ(DisplayedZoom(0), 3.5f);
    const double upper = Row(2).GetUpper();
    change.SetTraceScale(1, 2, 3.5f, 0.0f);
    document.Broadcast(DN_VIEW_TRACE_SCALED, kScaledByAutoScale);
    EXPECT_EQ(Row(2).GetUpper(), upper) << "a linear trace has no zoom to take";
    EXPECT_DOUBLE_EQ(Row(2).GetZoom(), 1.0);
}

// A rescale is kept by Save Trace Layout.
TEST_F(ProgramTraceViewTest, SaveTraceLayoutKeepsTheRescale)
{
    Open();
    Wheel(0, 120, Qt::NoModifier);
    boxes.dialogAnswer = [](QDialog& dialog)
    {
        if (!dynamic_cast<CSavePolygraphDialog*>(&dialog))
            return IDCANCEL;
        dialog.findChild<QComboBox*>()->setEditText(QStringLiteral("Rescaled"));
        return PressButton(dialog, IDOK);
    };
    ASSERT_TRUE(frame->ExecuteCommand(ID_SAVE_TRACE_LAYOUT));
    boxes.dialogAnswer = nullptr;
    ComPtr<IQvMontage> saved;
    ASSERT_TRUE(SUCCEEDED(registry.CreateInstance(kMontageProgId, &saved)));
    ASSERT_TRUE(SUCCEEDED(saved->Load(folder + "Rescaled.pol.xml")))
        << ReadWholeFile(folder + "Rescaled.pol.xml");
    ComPtr<IQvCollection> panes;
    ASSERT_TRUE(SUCCEEDED(saved->GetTracePanes(panes.Put())));
    ComPtr<IUnknown> item;
    ASSERT_TRUE(SUCCEEDED(panes->Item(2, item.Put())));
    const ComPtr<IQvTracePane> pane = QueryAs<IQvTracePane>(item.Get());
    ASSERT_TRUE(pane);
    ComPtr<IQvCollection> traces;
    ASSERT_TRUE(SUCCEEDED(pane->GetTraces(traces.Put())));
    ComPtr<IUnknown> first;
    ASSERT_TRUE(SUCCEEDED(traces->Item(1, first.Put())));
    const ComPtr<IQvTrace> trace = QueryAs<IQvTrace>(first.Get());
    ASSERT_TRUE(trace);
    double zoom = 0;
    trace->GetZoom(&zoom);
    EXPECT_DOUBLE_EQ(zoom, 2.0);
    EXPECT_FALSE(frame->Saver().IsTraceLayoutModified()) << "saved, no change of the layout left";
}
} // namespace

// A linear trace is narrowed around the value it shows, so that it stays on the screen; the new range is
// an edit of the layout, and the display shows it.
TEST_F(ProgramTraceViewTest, AWheelNotchNarrowsALinearTraceAroundItsValueAsALayoutEdit)
{
    Open();
    // SpO2 reads 95 to 97 %.
    ASSERT_TRUE(ProcessEventsUntil([&] { return Display().GetTraceLastValue(Handle(2)) > 90; }));
    Wheel(2, 120, Qt::NoModifier);
    const double value = Display().GetTraceLastValue(Handle(2));
    EXPECT_LT(Row(2).GetUpper() - Row(2).GetLower(), 100.0);
    EXPECT_LE(Row(2).GetLower(), value);
    EXPECT_GE(Row(2).GetUpper(), value);
    const auto* shown = dynamic_cast<const CCtlLinearTrace*>(Display().GetTrace(Handle(2)));
    ASSERT_NE(shown, nullptr);
    EXPECT_DOUBLE_EQ(shown->GetUpper(), Row(2).GetUpper());
    EXPECT_DOUBLE_EQ(shown->GetLower(), Row(2).GetLower());
    EXPECT_TRUE(Bar(1).IsModified());
    EXPECT_TRUE(frame->Saver().IsTraceLayoutModified());
}

// A right-click over a trace of a scrolled display offers Auto Scale, which fits that trace to its data as
// an edit of the layout; the traces above and below keep their zoom.
TEST_F(ProgramTraceViewTest, TheContextMenusAutoScaleFitsTheTraceWhereItOpenedInAScrolledView)
{
    Open("Crowded");
    view->ScrollBar()->setValue(InView(0, 16).top() - Display().Widget()->y());
    ASSERT_TRUE(view->rect().contains(InView(0, 16)));
    ASSERT_GT(view->ScrollBar()->value(), 2 * InView(0, 16).height()) << "scrolled past other traces";
    ASSERT_TRUE(WaitForData(16, 0));
    double fitted = 0;
    const std::vector<std::string> items =
        RightClick(Over(16, 0), "Auto Scale", [&] { fitted = FittedZoom(16, 0); });
    EXPECT_THAT(items, ::testing::ElementsAre("Auto Scale", "Free&ze Traces", "&Adjust Offset"));
    ASSERT_GT(fitted, 0.0);
    const double zoom = Bar(0).GetRow(16)->GetZoom();
    EXPECT_NEAR(zoom, fitted, fitted * 1e-6);
    EXPECT_FLOAT_EQ(DisplayedZoom(16, 0), static_cast<float>(zoom));
    for (int row = 0; row < 18; ++row)
    {
        if (row != 16)
        {
            EXPECT_DOUBLE_EQ(Bar(0).GetRow(row)->GetZoom(), 1.0) << row;
        }
    }
    EXPECT_TRUE(Bar(0).IsModified());
    EXPECT_TRUE(frame->Saver().IsTraceLayoutModified());
}

// The context menu greys Auto Scale over a linear trace, which has no zoom, and shows Freeze Traces checked
// while the display is frozen.
TEST_F(ProgramTraceViewTest, TheContextMenuFreezesTheDisplayAndGreysAutoScaleOverALinearTrace)
{
    Open();
    EXPECT_THAT(RightClick(Over(2), "Auto Scale"),
                ::testing::ElementsAre("Auto Scale (greyed)", "Free&ze Traces", "&Adjust Offset"));
    EXPECT_DOUBLE_EQ(Row(2).GetZoom(), 1.0);
    RightClick(Over(0), "Free&ze Traces");
    EXPECT_TRUE(Display().IsFrozen());
    EXPECT_THAT(RightClick(Over(0), "Free&ze Traces"),
                ::testing::ElementsAre("Auto Scale", "Free&ze Traces*", "&Adjust Offset"));
    EXPECT_FALSE(Display().IsFrozen());
}

// Ticking a trace's Auto Scale box in its pane's grid is an edit of the layout and fits the trace to its data
// when the view's moment for it comes; the grid shows the zoom. The unticked trace keeps its zoom.
TEST_F(ProgramTraceViewTest, TickingAnAutoScaleBoxIsALayoutEditAndFitsItsTrace)
{
    Open();
    ASSERT_TRUE(WaitForData(0));
    ClickBoxInCell(*Bar(1).Grid(), POLY_COLUMN_AUTO_SCALE - kPolyFirstColumnId, 0);
    FlushPosted();
    ASSERT_TRUE(Row(0).GetAutoScale());
    ASSERT_TRUE(view->GetPaneList(1)->GetAt(0)->m_bAutoScale) << "the view knows the box";

    // The view's timer, ticked here.
    const double fitted = FittedZoom(0);
    Message tick{WM_TIMER, CNyxarView::kAutoScaleTimer, 0, nullptr};
    view->Dispatch(tick);
    EXPECT_NEAR(Row(0).GetZoom(), fitted, fitted * 1e-6);
    EXPECT_EQ(Cell(0, POLY_COLUMN_ZOOM), Shown(Row(0).GetZoom(), 2));
    EXPECT_FLOAT_EQ(DisplayedZoom(0), static_cast<float>(Row(0).GetZoom()));
    EXPECT_DOUBLE_EQ(Row(1).GetZoom(), 1.0);
    EXPECT_TRUE(frame->Saver().IsTraceLayoutModified());
}

// A layout loaded with a trace's Auto Scale box ticked fits that trace when the view's moment comes, as the
// layout holds: the fit leaves the layout as loaded, with nothing to save. The person's own rescale of the
// trace afterwards is an edit.
TEST_F(ProgramTraceViewTest, TheFitOfATickedBoxIsNoEditOfTheLayoutLoaded)
{
    WriteTraceLayout(registry, folder + "Fitted.pol.xml", {{"C3"}, {"C4", "Airflow", "SpO2"}}, {"C4"});
    Open("Fitted");
    ASSERT_TRUE(Row(0).GetAutoScale());
    ASSERT_TRUE(WaitForData(0));

    // The view's timer, ticked here (it may have come already; the fit is made again to the data now).
    const double fitted = FittedZoom(0);
    ASSERT_GT(std::abs(fitted - 1.0), 0.01) << "the fit changes the zoom";
    Message tick{WM_TIMER, CNyxarView::kAutoScaleTimer, 0, nullptr};
    view->Dispatch(tick);
    EXPECT_NEAR(Row(0).GetZoom(), fitted, fitted * 1e-6);
    EXPECT_FLOAT_EQ(DisplayedZoom(0), static_cast<float>(Row(0).GetZoom()));
    EXPECT_FALSE(Bar(1).IsModified());
    EXPECT_FALSE(frame->Saver().IsTraceLayoutModified());

    Wheel(0, 120, Qt::NoModifier);
    EXPECT_TRUE(frame->Saver().IsTraceLayoutModified());
}
