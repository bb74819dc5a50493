#include "components/montage/MontageClasses.h"
#include "components/simdevice/SimInputs.h"
#include "editor/EditorBars.h"
#include "foundation/NumberFormat.h"
#include "foundation/SettingsAccessors.h"
#include "res/CommandIds.h"
#include "shell/NyxarView.h"
#include "shell/SavePolygraphDialog.h"
#include "shell/TracePaneBar.h"
#include "shell/ViewDisplay.h"
#include "tests/platform/gui/WindowTestSupport.h"
#include "tests/shell/DocumentFixture.h"
#include "tests/shell/FrameTestSupport.h"
#include "tests/shell/SaveFakes.h"
#include "tests/testmain/ThreadedSuites.h"
#include "tests/testmain/UiInput.h"
#include "traces/CtlACTrace.h"
#include "traces/PolyGridNotify.h"
#include "traces/PolygraphBar.h"

#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QDockWidget>
#include <QScrollBar>
#include <QWheelEvent>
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
        // The layout as loaded: no pane changed. (The configuration is changed, as its default layout is now
        // this one.)
        for (int pane = 0; pane < 2; ++pane)
            ASSERT_FALSE(Bar(pane).IsModified()) << "pane " << pane;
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
    float DisplayedZoom(int row)
    {
        const auto* trace = dynamic_cast<const CCtlACTrace*>(Display().GetTrace(Handle(row)));
        return trace ? trace->GetZoom() : -1.0f;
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
    document.Broadcast(DN_VIEW_TRACE_SCALED, 1);
    EXPECT_DOUBLE_EQ(Row(0).GetZoom(), 3.5);
    EXPECT_FLOAT_EQ(DisplayedZoom(0), 3.5f);
    const double upper = Row(2).GetUpper();
    change.SetTraceScale(1, 2, 3.5f, 0.0f);
    document.Broadcast(DN_VIEW_TRACE_SCALED, 1);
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
    for (int pane = 0; pane < 2; ++pane)
        EXPECT_FALSE(Bar(pane).IsModified()) << "saved, no change left in pane " << pane;
}
} // namespace
