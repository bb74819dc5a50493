// The program's first start on an empty data folder, as a person sees the main window: the device's own
// configuration in the default trace layout, its traces moving with the live data, and the timebase menu
// changing a pane's sweep.
#include "tests/road/LiveRoadFixture.h"

#include "components/interfaces/MontageAccess.h"
#include "foundation/SettingsAccessors.h"
#include "tests/testmain/ThreadedSuites.h"
#include "traces/PolygraphBar.h"

#include <QMenu>

namespace
{
class FirstStartTest : public LiveRoadTest
{
protected:
    // Starts the program and waits until every trace of the default layout's two panes has had samples.
    void StartAndWaitForTraces()
    {
        StartWithTraces();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(ProcessEventsUntil([this] { return view->GetPaneCount() == 2 && EveryTraceHasSamples(); },
                                       20000));
    }

    // The column of a pane's sweep cursor when its page lasts `seconds`, at the pane's data time.
    int SweepColumn(int pane, int seconds) const
    {
        const CMultiPolyPane& shown = *display->GetPane(pane);
        const int label = view->GetLabelWidth();
        const long long width = shown.GetRect().Width() - label;
        const long long blocks = static_cast<long long>(shown.GetLastTime()) + 1 - shown.GetPageStart();
        return static_cast<int>(width * blocks / (static_cast<long long>(seconds) * blocksPerSecond) + label);
    }

    // The timebase the pane's bar shows.
    int BarTimebase(int pane) const
    {
        auto* bar = dynamic_cast<CTracePaneBar*>(frame->TracePane(pane));
        const int index = bar ? bar->Form()->GetTimebaseIndex() : -1;
        return index >= 0 && index < static_cast<int>(kDisplayTimebases.size())
                   ? kDisplayTimebases[static_cast<std::size_t>(index)]
                   : -1;
    }
};

std::vector<std::string> InputsOfPane(IQvMontage* montage, std::int32_t pane)
{
    std::vector<std::string> inputs;
    ComPtr<IQvCollection> panes;
    EXPECT_TRUE(SUCCEEDED(montage->GetTracePanes(panes.Put())));
    ComPtr<IQvCollection> traces;
    EXPECT_TRUE(SUCCEEDED(MontageItem<IQvTracePane>(panes.Get(), pane + 1)->GetTraces(traces.Put())));
    for (std::int32_t i = 1; i <= MontageCount(traces.Get()); ++i)
    {
        std::string input;
        MontageItem<IQvTrace>(traces.Get(), i)->GetInputName(&input);
        inputs.push_back(input);
    }
    return inputs;
}
} // namespace

TOLVANE_THREADED_SUITE(FirstStartTest);

TEST_F(FirstStartTest, TheDevicesConfigurationShowsInTheDefaultLayoutAndItsTracesMove)
{
    StartAndWaitForTraces();
    ASSERT_FALSE(HasFatalFailure());

    // The channels faster than 64 samples per second in a 30-second pane, the other recorded ones in a
    // 2-minute pane, in the configuration's order; the pane bars show the same layout.
    const CRecordingConfig& config = *document->GetConfiguration();
    std::vector<std::string> fast;
    std::vector<std::string> slow;
    for (std::int32_t i = 0; i < config.GetChannelCount(); ++i)
        if (const CChannelInfo& channel = config.GetChannel(i); channel.GetSampleRate() > 0)
            (channel.GetSampleRate() > 64 ? fast : slow).push_back(channel.GetName());
    ASSERT_FALSE(fast.empty());
    ASSERT_FALSE(slow.empty());
    const ComPtr<IQvMontage> layout = document->GetMontage();
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(InputsOfPane(layout.Get(), 0), fast);
    EXPECT_EQ(InputsOfPane(layout.Get(), 1), slow);
    EXPECT_EQ(view->GetPaneList(0)->GetCount(), static_cast<int>(fast.size()));
    EXPECT_EQ(view->GetPaneList(1)->GetCount(), static_cast<int>(slow.size()));
    EXPECT_EQ(display->GetPaneTimebase(0), 30);
    EXPECT_EQ(display->GetPaneTimebase(1), 120);
    ASSERT_EQ(frame->TracePaneCount(), 2);
    EXPECT_EQ(BarTimebase(0), 30);
    EXPECT_EQ(BarTimebase(1), 120);
    // A layout without a file, and nothing for the person to save.
    EXPECT_EQ(document->GetTraceLayoutPath(), "");
    EXPECT_FALSE(frame->IsAnyFileModified());
    EXPECT_FALSE(frame->IsCommandEnabled(ID_FILE_SAVE));

    // A second of data later the sweep has moved on and drawn the traces into the columns it crossed.
    const CMultiPolyPane& first = *display->GetPane(0);
    const int before = first.GetCursorX();
    const QImage earlier = view->grab().toImage();
    SaveScreenshot(*frame, "first-start-traces-1");
    ASSERT_TRUE(PassBlocks(blocksPerSecond));
    const int after = first.GetCursorX();
    const QImage later = view->grab().toImage();
    SaveScreenshot(*frame, "first-start-traces-2");
    ASSERT_GT(after, before + 8) << "the first page of 30 seconds has not turned yet";
    const TraceRect area = first.GetRect();
    EXPECT_FALSE(HasInk(earlier, before + 4, after - 2, area.top + 12, area.bottom));
    EXPECT_TRUE(HasInk(later, before + 4, after - 2, area.top + 12, area.bottom));
}

TEST_F(FirstStartTest, TheTimebaseMenuChangesThePanesSweep)
{
    StartAndWaitForTraces();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(display->GetPane(0)->GetCursorX(), SweepColumn(0, 30));
    EXPECT_EQ(display->GetPane(1)->GetCursorX(), SweepColumn(1, 120));

    // "1 min" from the menu of the first pane's timebase text.
    std::string checked;
    view->SetPopupHandler(
        [&](QMenu& menu, QPoint) -> QAction*
        {
            for (QAction* action : menu.actions())
                if (action->isChecked())
                    checked = FromQString(action->text());
            for (QAction* action : menu.actions())
                if (action->text() == "1 min")
                    return action;
            return nullptr;
        });
    const TraceRect text = display->GetPane(0)->GetTextRect(2);
    const QPoint onText((text.left + text.right) / 2, (text.top + text.bottom) / 2);
    display->OnMouseMove(0, onText);
    display->OnLButtonDown(0, onText);
    display->OnLButtonUp(0, onText);
    FlushPosted();
    EXPECT_EQ(checked, "30 sec");
    EXPECT_EQ(BarTimebase(0), 60);
    EXPECT_EQ(BarTimebase(1), 120);

    // The pane starts a sweep of a minute at its next whole second; the other pane sweeps on as before.
    const CMultiPolyPane& first = *display->GetPane(0);
    ASSERT_TRUE(ProcessEventsUntil(
        [&]
        {
            return display->GetPaneTimebase(0) == 60 && !first.IsRestartPending() &&
                   SweepColumn(0, 60) != SweepColumn(0, 30);
        },
        20000));
    EXPECT_EQ(first.GetCursorX(), SweepColumn(0, 60));
    EXPECT_EQ(display->GetPaneTimebase(1), 120);
    EXPECT_EQ(display->GetPane(1)->GetCursorX(), SweepColumn(1, 120));
    // The choice is the person's edit of the trace layout.
    EXPECT_TRUE(frame->Saver().IsTraceLayoutModified());
    SaveScreenshot(*frame, "first-start-timebase-1-min");
}
