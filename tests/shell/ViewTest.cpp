#include "components/interfaces/Montage.h"
#include "components/montage/MontageClasses.h"
#include "foundation/AppServices.h"
#include "foundation/SettingsAccessors.h"
#include "foundation/WinRegistry.h"
#include "platform/ModalService.h"
#include "recording/ChannelList.h"
#include "res/BroadcastCodes.h"
#include "res/FrameMessages.h"
#include "shell/NyxarView.h"
#include "shell/ViewHints.h"
#include "tests/shell/DocumentFixture.h"
#include "tests/shell/FakeViewDisplay.h"
#include "tests/testmain/ThreadedSuites.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QPalette>
#include <QPrinter>
#include <QScrollBar>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

using ::testing::ElementsAre;

namespace
{
// Three channels of every kind the display knows.
class TestChannels : public IChannelListContributor
{
public:
    void AddChannels(CChannelList& list) override
    {
        list.AddChannel(1, "C3", 200, 0, 0.0005f, 0, 0, "V", "EEG", 0, 0);
        list.AddChannel(2, "M2", 200, 0, 0.0005f, 0, 0, "V", "EEG", 0, 0);
        list.AddChannel(3, "SpO2", 10, 1, 0, 100, 50, "%", "SaO2", 0, 0);
        SChannelListEntry* position = list.AddChannel(4, "Position", 1, 2, 0, 0, 0, "", "Body", 0, 0);
        for (const char* step : {"Right", "Left", "Supine"})
            position->AddStep(step);
    }
    bool IsChannelListChanged() override { return false; }
};

// A document (no data thread) with a frame that builds the channel list above, the montage server, and
// a view over a recording display.
class ViewTest : public ::testing::Test
{
protected:
    ViewTest()
    {
        EXPECT_TRUE(SUCCEEDED(RegisterMontageClasses(&registry)));
        frame.channels.SetContributors({&channels, nullptr, nullptr, nullptr});
        doc.SetFrame(&frame);
        auto recorder = std::make_unique<FakeViewDisplay>();
        display = recorder.get();
        view = std::make_unique<CNyxarView>(&doc, nullptr, std::move(recorder));
        view->resize(800, 600);
        view->OnInitialUpdate();
        view->SetPopupHandler(
            [this](QMenu& menu, QPoint) -> QAction*
            {
                QAction* chosen = nullptr;
                for (QAction* action : menu.actions())
                {
                    const std::string text = action->text().toStdString();
                    menuItems.push_back(text + (action->isChecked() ? "*" : "") +
                                        (action->isEnabled() ? "" : " (greyed)"));
                    if (text == menuChoice)
                        chosen = action;
                }
                return chosen;
            });
        doc.AddNotifier(&bar);
    }

    ComPtr<IQvTrace> Trace(const std::string& input, const std::string& reference = {}, int sign = -1)
    {
        ComPtr<IQvTrace> trace;
        EXPECT_TRUE(SUCCEEDED(registry.CreateInstance(kTraceProgId, &trace)));
        trace->SetInputName(input);
        trace->SetReferenceName(reference);
        trace->SetSign(sign);
        return trace;
    }
    ComPtr<IQvTracePane> Pane(int seconds, const std::vector<std::string>& inputs)
    {
        ComPtr<IQvTracePane> pane;
        EXPECT_TRUE(SUCCEEDED(registry.CreateInstance(kTracePaneProgId, &pane)));
        pane->SetTimebase(seconds);
        ComPtr<IQvCollection> traces;
        pane->GetTraces(traces.Put());
        for (const std::string& input : inputs)
            traces->Add(Trace(input).Get());
        return pane;
    }
    ComPtr<IQvMontage> Montage(const std::vector<ComPtr<IQvTracePane>>& panes)
    {
        ComPtr<IQvMontage> montage;
        EXPECT_TRUE(SUCCEEDED(registry.CreateInstance(kMontageProgId, &montage)));
        ComPtr<IQvCollection> list;
        montage->GetTracePanes(list.Put());
        for (const auto& pane : panes)
            list->Add(pane.Get());
        return montage;
    }
    // Applies a montage the way the document does.
    void Show(const std::vector<ComPtr<IQvTracePane>>& panes)
    {
        doc.SetMontage(Montage(panes).Get(), "");
        display->calls.clear();
    }
    int Rows(int pane) const { return view->GetPaneList(pane) ? view->GetPaneList(pane)->GetCount() : -1; }
    // The broadcasts since the last call.
    std::vector<std::string> Broadcasts()
    {
        std::vector<std::string> codes;
        for (const std::string& entry : std::exchange(log, {}))
            if (entry.starts_with("DN:"))
                codes.push_back(entry);
        return codes;
    }

    TempHome home;
    ClassRegistry registry;
    TestChannels channels;
    EventLog log;
    FakeDocumentApp app;
    CNyxarDoc doc{&app};
    FakeDocumentFrame frame{doc, log};
    LoggingNotifier bar{log};
    FakeViewDisplay* display = nullptr;
    std::unique_ptr<CNyxarView> view;
    std::vector<std::string> menuItems;
    std::string menuChoice; // the item a shown menu answers with
};
} // namespace

TOLVANE_THREADED_SUITE(ViewTest);

TEST_F(ViewTest, AMontageBecomesPanesOfTracesOfTheirChannelsKind)
{
    ComPtr<IQvTracePane> first = Pane(120, {});
    ComPtr<IQvCollection> traces;
    first->GetTraces(traces.Put());
    traces->Add(Trace("C3", "M2", -1).Get());
    ComPtr<IQvTrace> zoomed = Trace("C3", "M2", 1);
    zoomed->SetZoom(2.0);
    traces->Add(zoomed.Get());
    ComPtr<IQvTrace> named = Trace("C3");
    named->SetLabel("EEG left");
    traces->Add(named.Get());
    traces->Add(Trace("Nowhere").Get());
    ComPtr<IQvTracePane> second = Pane(45, {"SpO2", "Position"});
    ComPtr<IQvTrace> limited = Trace("SpO2");
    limited->SetUpper(98);
    limited->SetLower(80);
    ComPtr<IQvCollection> secondTraces;
    second->GetTraces(secondTraces.Put());
    secondTraces->Add(limited.Get());
    doc.SetMontage(Montage({first, second}).Get(), "");

    EXPECT_EQ(view->GetPaneCount(), 2);
    EXPECT_EQ(Rows(0), 4);
    EXPECT_EQ(Rows(1), 3);
    // AC traces carry the channel's data-type name, a "+" or "-" reference and the second-line colour of
    // their zoom; an input the configuration does not have is a blank row of its weight; a linear trace
    // without limits of its own shows its channel's.
    EXPECT_THAT(display->Calls("Add"),
                ElementsAre("AddACTrace 0 0 C3-M2 500 uV 8388608 1.000000 EEG",
                            "AddACTrace 0 1 C3+M2 250 uV 128 1.000000 EEG",
                            "AddACTrace 0 2 EEG left 500 uV 8388608 1.000000 EEG",
                            "AddBlankTrace 0 3 1.000000", "AddLinearTrace 1 0 SpO2 % 8388608 100 50 SaO2",
                            "AddStepTrace 1 1 Position 3 Right,Left,Supine grid=0 Body",
                            "AddLinearTrace 1 2 SpO2 % 8388608 98 80 SaO2"));
    EXPECT_THAT(display->Calls("SetPaneText"),
                ElementsAre("SetPaneText 0 2 2 min 16384 1", "SetPaneText 1 2 45 sec 16384 1"));
    EXPECT_THAT(display->Calls("SetLabelWidth"), ElementsAre("SetLabelWidth 100"));
}

TEST_F(ViewTest, TheDisplaysCapsHoldForPanesAndTraces)
{
    std::vector<ComPtr<IQvTracePane>> panes;
    for (int i = 0; i < 12; ++i)
        panes.push_back(
            Pane(30, i == 0 ? std::vector<std::string>(120, "C3") : std::vector<std::string>{"SpO2"}));
    doc.SetMontage(Montage(panes).Get(), "");
    EXPECT_EQ(view->GetPaneCount(), 10);
    EXPECT_EQ(Rows(0), 100);
    EXPECT_EQ(display->Calls("AddACTrace").size(), 100u);
    EXPECT_EQ(display->Calls("AddLinearTrace").size(), 9u);

    // A pane added beyond the ten is refused; one below the count changes nothing.
    display->calls.clear();
    for (int pane : {3, 10, 11, -1})
        view->OnUpdate(HINT_PANE_ADDED, pane);
    EXPECT_EQ(view->GetPaneCount(), 10);
    EXPECT_TRUE(display->calls.empty());
}

TEST_F(ViewTest, WithoutAMontageOrAChannelListTheDisplayStaysEmpty)
{
    doc.SetMontage(nullptr, "");
    EXPECT_EQ(view->GetPaneCount(), 0);
    doc.SetFrame(nullptr); // no frame: no channel list
    doc.SetMontage(Montage({Pane(30, {"C3"})}).Get(), "");
    EXPECT_EQ(view->GetPaneCount(), 0);
    EXPECT_TRUE(display->Calls("Add").empty());
}

TEST_F(ViewTest, TraceEditsFollowTheDocumentsHints)
{
    Show({Pane(30, {"C3", "SpO2"}), Pane(30, {"C3"})});

    // Changed in place when the kind stays, replaced when it changes, blank without a channel.
    doc.TraceChanged(0, 0, Trace("C3", "M2").Get());
    doc.TraceChanged(0, 1, Trace("Position").Get());
    doc.TraceChanged(1, 0, Trace("Nowhere").Get());
    EXPECT_THAT(display->calls, ElementsAre("UpdateACTrace 0 C3-M2", "RemoveTrace 1",
                                            "AddStepTrace 0 1 Position 3 Right,Left,Supine grid=0 Body",
                                            "RemoveTrace 2", "AddBlankTrace 1 0 1.000000"));
    display->calls.clear();

    // Inserted (a new pane's lists come first), deleted, moved.
    doc.TraceInserted(0, 1, Trace("SpO2").Get());
    doc.TraceInserted(2, 0, Trace("Nowhere").Get());
    EXPECT_EQ(Rows(0), 3);
    EXPECT_EQ(view->GetPaneCount(), 3);
    doc.TraceDeleted(0, 0);
    doc.TraceMoved(0, 0, 1);
    EXPECT_EQ(view->GetPaneList(0)->GetAt(1)->m_nChannelType, 1);
    doc.TraceMoved(0, 0, 7); // the buffers refuse: the display is not asked
    EXPECT_THAT(display->calls,
                ElementsAre("AddLinearTrace 0 1 SpO2 % 8388608 100 50 SaO2", "AddBlankTrace 2 0 1.000000",
                            "RemoveTrace 0", "MoveTrace 0 0 1"));
    display->calls.clear();

    // Edits of panes and rows that do not exist change nothing.
    doc.TraceChanged(5, 0, Trace("C3").Get());
    doc.TraceChanged(0, 9, Trace("C3").Get());
    doc.TraceChanged(-1, 0, Trace("C3").Get());
    doc.TraceInserted(0, 4, Trace("C3").Get());
    doc.TraceInserted(12, 0, Trace("C3").Get());
    doc.TraceDeleted(7, 0);
    doc.TraceDeleted(0, -1);
    doc.TraceMoved(9, 0, 1);
    view->OnUpdate(HINT_PANE_REMOVED, 7);
    view->OnUpdate(HINT_PANE_REMOVED, -2);
    EXPECT_TRUE(display->calls.empty());
    EXPECT_EQ(view->GetPaneCount(), 3);

    view->OnUpdate(HINT_PANE_REMOVED, 1);
    EXPECT_EQ(view->GetPaneCount(), 2);
    EXPECT_EQ(Rows(1), 1);
    view->OnUpdate(HINT_VIEW_FLAG, 1);
    view->OnUpdate(HINT_VIEW_FLAG, 0);
    view->OnUpdate(HINT_MONTAGE_CLEARED, 0);
    EXPECT_EQ(view->GetPaneCount(), 0);
    EXPECT_THAT(display->calls,
                ElementsAre("RemovePane 1", "LockUpdate 1", "LockUpdate 0", "RemoveAllTraces"));
}

TEST_F(ViewTest, PaneSettingsAndNewPanes)
{
    Show({Pane(30, {"C3"})});
    // Saved timebase grids reach the panes even where the timebase stays.
    view->OnUpdate(HINT_TIMEBASES_SAVED, 0);
    EXPECT_EQ(display->Calls("SetPaneMinorGrid 0").size(), 1u);
    EXPECT_THAT(display->Calls("SetPaneTimebase"), ElementsAre("SetPaneTimebase 0 30"));
    display->calls.clear();

    ComPtr<IQvTracePane> pane = Pane(120, {});
    pane->SetBackgroundColour(0x00FFEE);
    pane->SetGridMarkers(VARIANT_TRUE);
    doc.PaneChanged(0, pane.Get());
    EXPECT_THAT(display->calls, ElementsAre("SetPaneMinorGrid 0 -1.000000", "SetPaneMajorGrid 0 -1",
                                            "SetPaneTimebase 0 120", "SetPaneText 0 2 2 min 16384 1",
                                            "SetPaneBackColour 0 65518", "ShowPaneGrid 0 1"));
    display->calls.clear();
    // The same timebase and colour again: only the grid switch and colours are set.
    doc.PaneChanged(0, pane.Get());
    EXPECT_THAT(display->calls, ElementsAre("ShowPaneGrid 0 1"));
    display->calls.clear();
    doc.PaneChanged(0, nullptr);
    EXPECT_TRUE(display->calls.empty());

    view->OnUpdate(HINT_PANE_ADDED, 2);
    EXPECT_EQ(view->GetPaneCount(), 3);
    EXPECT_THAT(display->calls, ElementsAre("SetPaneTimebase 2 30", "SetPaneText 2 2 30 sec 16384 1"));
}

TEST_F(ViewTest, DisplayNotificationsBecomeDisplayChangesAndBroadcasts)
{
    Show({Pane(120, {"C3", "SpO2"}), Pane(30, {"C3"})});
    SPolyDisplayChange& change = doc.GetDisplayChange();
    display->paneHeights = {{0, 2.0f}, {1, 0.5f}};
    view->OnTraceViewNotify(MPN_PANE_HEIGHTS_CHANGED, 0);
    EXPECT_EQ(change.m_paneHeights[0], 2.0f);
    EXPECT_EQ(change.m_paneHeights[1], 0.5f);

    view->OnTraceViewNotify(MPN_TRACE_HEIGHTS_CHANGED, 1); // no heights: nothing
    display->traceHeights.assign(120, -1.0f);
    view->OnTraceViewNotify(MPN_TRACE_HEIGHTS_CHANGED, 1); // an empty pane: nothing
    display->traceHeights[0] = 3.0f;
    view->OnTraceViewNotify(MPN_TRACE_HEIGHTS_CHANGED, 1);
    EXPECT_EQ(change.m_paneIndex, 1);
    EXPECT_EQ(change.m_traceHeights[0], 3.0f);

    view->OnTraceViewNotify(MPN_LABEL_WIDTH_CHANGED, 140);
    EXPECT_EQ(doc.GetLabelWidth(), 140);
    EXPECT_EQ(view->GetLabelWidth(), 140);

    // A label click names the row of the handle; a handle no buffer holds is row 0xFFFF.
    view->OnTraceViewNotify(MPN_LABEL_CLICKED, (0 << 16) | 1);
    view->OnTraceViewNotify(MPN_LABEL_CLICKED, (1 << 16) | 0x45);
    view->OnTraceViewNotify(MPN_LABEL_CLICKED, (4 << 16) | 1); // no such pane
    view->OnTraceViewNotify(MPN_LABEL_CLICKED, -1);
    view->OnTraceViewNotify(MPN_LABEL_DBLCLK, 1);
    view->OnTraceViewNotify(MPN_TRACE_DROPPED, 0);
    view->OnTraceViewNotify(99, 0);
    EXPECT_THAT(Broadcasts(), ElementsAre("DN:" + std::to_string(DN_PANE_HEIGHTS_CHANGED),
                                          "DN:" + std::to_string(DN_PANE_SPLIT_MOVED),
                                          "DN:" + std::to_string(DN_TRACE_LABEL_CLICKED),
                                          "DN:" + std::to_string(DN_TRACE_LABEL_CLICKED)));
}

TEST_F(ViewTest, OnlyTheTimebaseTextOpensTheTimebaseMenuAndItsChoiceGoesToTheBars)
{
    Show({Pane(30, {"C3"}), Pane(120, {"SpO2"})});
    display->clickPane = 1;
    for (int field : {0, 1})
    {
        display->clickField = field;
        view->OnTraceViewNotify(MPN_PANE_TEXT_CLICKED, 0);
    }
    display->clickPane = 5;
    display->clickField = 2;
    view->OnTraceViewNotify(MPN_PANE_TEXT_CLICKED, 0);
    EXPECT_TRUE(menuItems.empty());

    display->clickPane = 1;
    view->OnTraceViewNotify(MPN_PANE_TEXT_CLICKED, 0);
    EXPECT_THAT(menuItems,
                ElementsAre("1 sec", "2 sec", "5 sec", "10 sec", "15 sec", "20 sec", "30 sec", "1 min",
                            "2 min*", "3 min", "5 min", "10 min", "20 min", "30 min", "1 hr"));
    EXPECT_EQ(view->GetClickedPane(), 1);

    Broadcasts();
    view->OnTimebaseCommand(CNyxarView::ID_TIMEBASE_LAST);
    EXPECT_EQ(doc.GetDisplayChange().m_paneIndex, 1);
    EXPECT_EQ(doc.GetDisplayChange().m_timebaseIndex, 14);
    view->OnTimebaseCommand(CNyxarView::ID_TIMEBASE_FIRST);
    EXPECT_EQ(doc.GetDisplayChange().m_timebaseIndex, 0);
    view->OnTimebaseCommand(CNyxarView::ID_TIMEBASE_LAST + 1);
    EXPECT_EQ(Broadcasts().size(), 2u);
    // The view leaves the pane to its bar.
    EXPECT_TRUE(display->Calls("SetPaneTimebase").empty());
}

TEST(ViewWheel, FactorsByDirectionAndCtrl)
{
    struct Case
    {
        bool towardUser;
        bool ctrl;
        float factor;
    };
    for (const Case& c : {Case{false, false, 2.0f}, Case{false, true, 1.25f}, Case{true, false, 0.5f},
                          Case{true, true, 0.8f}})
        EXPECT_EQ(CNyxarView::WheelFactor(c.towardUser, c.ctrl), c.factor) << c.towardUser << c.ctrl;
}

TEST_F(ViewTest, AWheelTurnRescalesTheTraceUnderTheCursorOnly)
{
    Show({Pane(30, {"C3", "Nowhere"})});
    view->show();
    const QPoint inside = view->mapToGlobal(QPoint(300, 40));
    display->hitPane = 0;
    display->hitHandle = 0;
    display->lastValue = 42.0;
    view->OnMouseWheel(true, -120, inside);
    SPolyDisplayChange& change = doc.GetDisplayChange();
    EXPECT_EQ(change.m_traceIndex, 0);
    EXPECT_EQ(change.m_scaleFactor, 0.8f);
    EXPECT_EQ(change.m_scaleValue, 42.0f);
    EXPECT_EQ(Broadcasts().size(), 1u);

    // A storm of turns over empty places, outside the view or over a handle no row holds: nothing.
    for (int i = 0; i < 1000; ++i)
    {
        display->hitPane = i % 3 == 0 ? -1 : 0;
        display->hitHandle = i % 3 == 1 ? 77 : -1;
        view->OnMouseWheel(i % 2 == 0, i % 2 == 0 ? -120 : 120,
                           i % 5 == 0 ? view->mapToGlobal(QPoint(-5, 900)) : inside);
    }
    EXPECT_TRUE(Broadcasts().empty());

    // The Trace Up and Trace Down commands scale the trace under the mouse pointer as a plain turn would.
    display->hitPane = 0;
    display->hitHandle = 0;
    QCursor::setPos(inside);
    ASSERT_EQ(QCursor::pos(), inside);
    view->OnTraceUp();
    EXPECT_EQ(change.m_scaleFactor, 2.0f);
    view->OnTraceDown();
    EXPECT_EQ(change.m_scaleFactor, 0.5f);
    EXPECT_EQ(Broadcasts().size(), 2u);
    QCursor::setPos(view->mapToGlobal(QPoint(-5, 900)));
    view->OnTraceUp();
    EXPECT_TRUE(Broadcasts().empty()) << "outside the view";
}

// The Auto Scale command forces the scale of the trace where the context menu was asked for, if that was
// in the view.
TEST_F(ViewTest, AutoScaleCommandScalesTheTraceWhereTheContextMenuWasAsked)
{
    Show({Pane(30, {"C3", "SpO2"})});
    view->show();
    view->GetPaneList(0)->GetAt(0)->m_fScale = 0.0005f;
    display->minValue = 0;
    display->maxValue = 0.0005f;
    display->hitPane = 0;
    display->hitHandle = 0;
    const auto askMenuAt = [&](QPoint point)
    {
        QContextMenuEvent event(QContextMenuEvent::Mouse, point, view->mapToGlobal(point));
        QCoreApplication::sendEvent(view.get(), &event);
    };
    askMenuAt(QPoint(300, 40));
    view->OnAutoScale();
    EXPECT_THAT(display->Calls("GetTraceMinMax"), ElementsAre("GetTraceMinMax 0 15"));
    EXPECT_EQ(Broadcasts().size(), 1u);
    EXPECT_FLOAT_EQ(doc.GetDisplayChange().m_scaleFactor, 1.0f);
    askMenuAt(QPoint(-5, 900));
    view->OnAutoScale();
    EXPECT_TRUE(Broadcasts().empty());
}

// A right-click in the view offers Auto Scale for an AC trace under the mouse, Freeze Traces with its state
// and Adjust Offset; each choice runs its command.
TEST_F(ViewTest, TheContextMenuRunsTheTraceCommands)
{
    Show({Pane(30, {"C3", "SpO2"})});
    view->show();
    view->GetPaneList(0)->GetAt(0)->m_fScale = 0.0005f;
    display->minValue = 0;
    display->maxValue = 0.001f;
    const auto rightClick = [&](int pane, int handle, const std::string& choice)
    {
        display->hitPane = pane;
        display->hitHandle = handle;
        menuItems.clear();
        menuChoice = choice;
        const QPoint point(300, 40);
        QContextMenuEvent event(QContextMenuEvent::Mouse, point, view->mapToGlobal(point));
        QCoreApplication::sendEvent(view.get(), &event);
        menuChoice.clear();
        return menuItems;
    };
    EXPECT_THAT(rightClick(0, 0, ""), ElementsAre("Auto Scale", "Free&ze Traces", "&Adjust Offset"));
    EXPECT_THAT(rightClick(0, 1, "Auto Scale"),
                ElementsAre("Auto Scale (greyed)", "Free&ze Traces", "&Adjust Offset"))
        << "a linear trace has no zoom";
    EXPECT_EQ(rightClick(-1, -1, "Auto Scale").front(), "Auto Scale (greyed)");
    EXPECT_TRUE(Broadcasts().empty());

    rightClick(0, 0, "Auto Scale");
    EXPECT_THAT(Broadcasts(), ElementsAre("DN:" + std::to_string(DN_VIEW_TRACE_SCALED)));
    EXPECT_EQ(doc.GetDisplayChange().m_traceIndex, 0);
    EXPECT_FLOAT_EQ(doc.GetDisplayChange().m_scaleFactor, 0.5f);

    rightClick(0, 1, "Free&ze Traces");
    EXPECT_TRUE(display->IsFrozen());
    EXPECT_EQ(rightClick(0, 1, "Free&ze Traces")[1], "Free&ze Traces*");
    EXPECT_FALSE(display->IsFrozen());
    rightClick(-1, -1, "&Adjust Offset");
    EXPECT_THAT(display->Calls("AdjustOffsets"), ElementsAre("AdjustOffsets 2"));
}

TEST_F(ViewTest, AutoScaleStoresOnlyAFiniteScaleOfAFlaggedOrForcedACTrace)
{
    Show({Pane(30, {"C3", "SpO2"})});
    CTraceHelperList& list = *view->GetPaneList(0);
    list.GetAt(0)->m_fScale = 0.0005f;
    display->minValue = -0.0001f;
    display->maxValue = 0.0004f;

    // Neither flagged nor forced: nothing. A forced linear trace: nothing.
    view->AutoScaleTrace(0, 0, false);
    view->AutoScaleTrace(0, 1, true);
    view->AutoScaleTrace(0, 5, true);
    view->AutoScaleTrace(3, 0, true);
    EXPECT_TRUE(Broadcasts().empty());
    EXPECT_TRUE(display->Calls("GetTraceMinMax").empty());

    view->AutoScaleTrace(0, 0, true);
    EXPECT_THAT(display->Calls("GetTraceMinMax"), ElementsAre("GetTraceMinMax 0 15"));
    EXPECT_FLOAT_EQ(doc.GetDisplayChange().m_scaleFactor, 1.0f);
    EXPECT_EQ(Broadcasts().size(), 1u);

    struct Guard
    {
        int percentage;
        float min;
        float max;
        bool found;
    };
    // 0 % and below, a flat trace, a reversed span and a trace without data store nothing.
    const int previous = GetAutoScalePercentage();
    for (const Guard& g : {Guard{0, 0, 1, true}, Guard{-50, 0, 1, true}, Guard{100, 3, 3, true},
                           Guard{100, 2, 1, true}, Guard{100, 0, 1, false}})
    {
        SetAutoScalePercentage(g.percentage);
        display->minValue = g.min;
        display->maxValue = g.max;
        display->minMaxFound = g.found;
        view->AutoScaleTrace(0, 0, true);
        EXPECT_TRUE(Broadcasts().empty()) << g.percentage << " " << g.min << " " << g.max;
    }
    // 50 %: twice the span fills the trace.
    SetAutoScalePercentage(50);
    display->minValue = 0;
    display->maxValue = 0.0005f;
    display->minMaxFound = true;
    list.GetAt(0)->m_bAutoScale = true;
    view->OnUpdate(HINT_AUTOSCALE, 0);
    EXPECT_FLOAT_EQ(doc.GetDisplayChange().m_scaleFactor, 0.5f);
    EXPECT_EQ(Broadcasts().size(), 1u);
    SetAutoScalePercentage(previous);
}

TEST_F(ViewTest, EscapeCancelsADragAndHelpOpensTheViewsTopic)
{
    view->OnKeyDown(Qt::Key_Escape);
    view->OnKeyDown(Qt::Key_A);
    EXPECT_THAT(display->calls, ElementsAre("CancelDrag"));

    CDefaultAppServices services;
    ScopedAppServices scope(services);
    ScriptedModalHandler boxes;
    ScopedModalHandler boxScope(boxes);
    services.SetDebugHelp(true);
    EXPECT_TRUE(view->OnHelp());
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "Help topic id = 30420");
    ASSERT_EQ(services.HelpCalls().size(), 1u);
    EXPECT_EQ(services.HelpCalls()[0].data, 30420u);

    // A click in the display is told to the bars.
    Broadcasts();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(display->Widget(), &press);
    EXPECT_THAT(Broadcasts(), ElementsAre("DN:" + std::to_string(DN_VIEW_CHILD_NOTIFY)));

    EXPECT_FALSE(view->IsCommandEnabled(CNyxarView::ID_FILE_PRINT));
    EXPECT_TRUE(view->IsCommandEnabled(CNyxarView::ID_FILE_PRINT_DIRECT));
    view->OnFreezeTraces();
    EXPECT_TRUE(view->IsFreezeChecked());
}

TEST_F(ViewTest, ThePacingStepIsTheSimulationsSettingOnlyForASimulatedDriver)
{
    ScriptedModalHandler boxes;
    ScopedModalHandler scope{boxes};
    CWinRegistry settings(true, "Varnholt", "Nyxar");
    struct SCase
    {
        const char* driver;
        int speed; // -1: not set
        int smooth;
        int step;
    };
    const SCase cases[] = {
        {"TolvanePSG", 1, 0, 23},     // settings count only for a simulation
        {"QvSimDevPSG", 0, 0, 23},    // neither: the step stays as it was
        {"QvSimDevPSG", 2, 1, 23},    // a speed leaves it too
        {"QvSimDevPSG", -1, -1, 103}, // smooth by default
        {"QvSimDevPSG", 0, 5, 103},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.driver + std::string(" ") + std::to_string(c.speed) + " " + std::to_string(c.smooth));
        app.driverName = c.driver;
        doc.OnOpenDocument("(none)"); // no file: the document takes the application's driver
        ASSERT_EQ(doc.GetDriverName(), c.driver);
        settings.WriteString("Settings", "SimDevSpeed", std::nullopt);
        settings.WriteString("Settings", "SimDevSmooth", std::nullopt);
        if (c.speed >= 0)
            settings.WriteInt("Settings", "SimDevSpeed", static_cast<std::uint32_t>(c.speed));
        if (c.smooth >= 0)
            settings.WriteInt("Settings", "SimDevSmooth", static_cast<std::uint32_t>(c.smooth));
        view->ReadSimulationPacing();
        EXPECT_EQ(view->GetPacingStep(), c.step);
    }
}

// A trace's name joins its input and reference by the sign the reference is taken with.
TEST(ViewTraceNameTest, TheReferenceIsJoinedByItsSign)
{
    struct SCase
    {
        const char* reference;
        int sign;
        const char* name;
    };
    const SCase cases[] = {
        {"M2", -1, "C3-M2"}, {"M2", 1, "C3+M2"}, {"M2", 0, "C3?M2"}, {"M2", 2, "C3?M2"}, {"", 1, "C3"},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(CNyxarView::FormatTraceName("C3", c.reference, c.sign), c.name) << c.reference << c.sign;
}

// Add Trace Pane below the part in sight of a display taller than the view scrolls the new pane into sight,
// the least way; a pane in sight leaves the view where it was.
TEST_F(ViewTest, AnAddedPaneComesIntoSight)
{
    Show({Pane(30, {"C3"})});
    view->show();
    view->resize(900, 500);
    display->neededHeight = 1500;
    const struct
    {
        const char* what;
        QRect pane;
        int scrolledBefore;
        int scrolledAfter;
    } cases[] = {
        {"below the part in sight: up to its bottom", QRect(0, 1100, 900, 200), 0, 800},
        {"in sight: the view stays", QRect(0, 900, 900, 100), 800, 800},
        {"above the part in sight: down to its top", QRect(0, 200, 900, 100), 800, 200},
        {"taller than the view: its top", QRect(0, 700, 900, 800), 0, 700},
    };
    int pane = 1;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        view->ScrollBar()->setValue(c.scrolledBefore);
        display->paneRects[pane] = c.pane;
        view->OnUpdate(HINT_PANE_ADDED, pane++);
        EXPECT_EQ(view->ScrollBar()->value(), c.scrolledAfter);
        EXPECT_EQ(display->Widget()->y(), -c.scrolledAfter) << "the display follows the scroll bar";
    }
}

struct PrintCase
{
    const char* what;
    QSize view;
    int neededHeight; // of the display; 0: the view's
    int scrolledTo;
    bool acrossThePage; // else as high as the page
};

// Print and Print Preview put what the view shows of the display on the page, as wide as the page's printable
// area and as high as that makes it, or as high as the page where that is less: a display taller than the
// view prints the part in sight, not the whole squeezed into the page.
TEST_F(ViewTest, ThePrintedPageShowsThePartOfTheDisplayInSightAcrossThePage)
{
    QPrinter printer;
    printer.setPageOrientation(QPageLayout::Landscape);
    const QSize page = printer.pageLayout().paintRectPixels(96).size();
    const PrintCase cases[] = {
        {"a display three views high, scrolled to the second: that one", QSize(900, 500), 1500, 500, true},
        {"a view narrower than the page's shape: as high as the page", QSize(300, 700), 0, 0, false},
    };
    view->show();
    for (const PrintCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        display->neededHeight = c.neededHeight;
        view->resize(c.view);
        view->ScrollBar()->setValue(c.scrolledTo);
        // Bands of the view's height down the display: the one in sight red, the others blue.
        QWidget& shown = *display->Widget();
        std::vector<std::unique_ptr<QWidget>> bands;
        for (int top = 0; top < shown.height(); top += c.view.height())
        {
            auto& band = *bands.emplace_back(std::make_unique<QWidget>(&shown));
            band.setGeometry(0, top, shown.width(), c.view.height());
            band.setAutoFillBackground(true);
            QPalette palette = band.palette();
            palette.setColor(QPalette::Window, top == c.scrolledTo ? Qt::red : Qt::blue);
            band.setPalette(palette);
            band.show();
        }

        QImage printed(page, QImage::Format_RGB32);
        printed.fill(Qt::white);
        ASSERT_TRUE(view->PrintTo(printed));
        QRect ink;
        int blue = 0;
        for (int y = 0; y < printed.height(); ++y)
            for (int x = 0; x < printed.width(); ++x)
                if (const QRgb pixel = printed.pixel(x, y); pixel != qRgb(255, 255, 255))
                {
                    ink |= QRect(x, y, 1, 1);
                    blue += qBlue(pixel) > 128;
                }
        EXPECT_EQ(blue, 0) << "only the part in sight";
        EXPECT_EQ(ink.topLeft(), QPoint(0, 0));
        // The shape of the part in sight, kept.
        const double shape = double(c.view.height()) / shown.width();
        if (c.acrossThePage)
        {
            EXPECT_EQ(ink.width(), page.width()) << "as wide as the page";
            EXPECT_NEAR(ink.height(), shape * page.width(), 1.0);
        }
        else
        {
            EXPECT_EQ(ink.height(), page.height()) << "as high as the page";
            EXPECT_NEAR(ink.width(), page.height() / shape, 1.0);
        }
    }
}
