#include "components/interfaces/MontageAccess.h"
#include "recording/ChannelList.h"
#include "recording/RecordingConfig.h"
#include "shell/BroadcastCodes.h"
#include "shell/FrameMessages.h"
#include "shell/NyxarView.h"
#include "shell/TimebaseInfo.h"
#include "tests/shell/DocumentFixture.h"
#include "traces/CtlTraceBase.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <gtest/gtest.h>

namespace
{
// The trace-pane bars' part in a timebase change: the chosen timebase goes into the layout's pane, which
// comes back to the view as a pane edit.
class TimebaseBar : public CToolBarNotifier
{
public:
    explicit TimebaseBar(IQvMontage*& montage) : m_montage(montage) {}
    void Notify(CNyxarDoc* doc, int code, std::intptr_t) override
    {
        if (code != DN_TIMEBASE_CHANGED || !m_montage)
            return;
        const SPolyDisplayChange& change = doc->GetDisplayChange();
        ComPtr<IQvCollection> panes;
        m_montage->GetTracePanes(panes.Put());
        const ComPtr<IQvTracePane> pane = MontageItem<IQvTracePane>(panes.Get(), change.m_paneIndex + 1);
        pane->SetTimebase(TimebaseTable[change.m_timebaseIndex]);
        doc->PaneChanged(change.m_paneIndex, pane.Get());
    }

private:
    IQvMontage*& m_montage;
};

class ViewLiveTest : public DocumentTest
{
protected:
    ViewLiveTest() { frame.channels.SetContributors({&configChannels, nullptr, nullptr, nullptr}); }

    ConfigurationChannels configChannels{doc};
};
} // namespace

// The real view, display, document, data thread and simulated amplifier: the samples the device produces
// reach the traces, and the sweep moves with data time.
TEST_F(ViewLiveTest, TheSimulatedAmplifiersSamplesReachTheTraces)
{
    CNyxarView view(&doc);
    view.resize(1000, 600);
    view.OnInitialUpdate();
    view.show();

    ComPtr<IQvMontage> montage;
    ASSERT_TRUE(SUCCEEDED(registry.CreateInstance(kMontageProgId, &montage)));
    ComPtr<IQvCollection> panes;
    montage->GetTracePanes(panes.Put());
    const std::vector<std::vector<std::string>> layout = {{"C3", "C4", "ECG1"},
                                                          {"SpO2", "Position", "Airflow"}};
    for (const auto& inputs : layout)
    {
        ComPtr<IQvTracePane> pane;
        ASSERT_TRUE(SUCCEEDED(registry.CreateInstance(kTracePaneProgId, &pane)));
        pane->SetTimebase(10);
        pane->SetGridMarkers(VARIANT_TRUE);
        pane->SetBackgroundColour(0xFFFFFF);
        ComPtr<IQvCollection> traces;
        pane->GetTraces(traces.Put());
        for (const std::string& input : inputs)
        {
            ComPtr<IQvTrace> trace;
            ASSERT_TRUE(SUCCEEDED(registry.CreateInstance(kTraceProgId, &trace)));
            trace->SetInputName(input);
            trace->SetColour(input == "ECG1" ? 0x0000C0 : 0x800000);
            if (input == "C3")
            {
                trace->SetReferenceName("M2");
                trace->SetSign(-1);
            }
            traces->Add(trace.Get());
        }
        panes->Add(pane.Get());
    }
    // The layout comes first: without a configuration its traces are blank rows until the first frames.
    doc.SetMontage(montage.Get(), "");
    ASSERT_EQ(view.GetPaneCount(), 2);
    EXPECT_EQ(view.GetPaneList(0)->GetAt(0)->m_nChannelType, -1);

    ASSERT_TRUE(doc.OnOpenDocument(Write("Adult.xml", ConfigurationText("TolvanePSG"))));
    SettleDocument();
    PumpDocument();
    ASSERT_NE(doc.GetConfiguration(), nullptr);
    const int blocksPerSecond = doc.GetConfiguration()->GetBlocksPerSecond();
    ASSERT_GT(blocksPerSecond, 0);
    configChannels.Changed();
    clock->Advance(1000 / blocksPerSecond);
    PumpDocument();
    view.FeedLiveFrames();
    ASSERT_EQ(view.GetPaneCount(), 2);
    for (int pane = 0; pane < 2; ++pane)
        for (int row = 0; row < 3; ++row)
            EXPECT_GT(view.GetPaneList(pane)->GetAt(row)->m_nSamplesPerBlock, 0) << pane << " " << row;

    // Six seconds of data, fed a few blocks at a time as the view's timer would.
    for (int i = 1; i < 6 * blocksPerSecond; ++i)
    {
        clock->Advance(1000 / blocksPerSecond);
        PumpDocument();
        if (i % 3 == 2)
            view.FeedLiveFrames();
    }
    view.FeedLiveFrames();
    EXPECT_TRUE(view.IsOffsetTimerStarted());

    auto& display = static_cast<CViewDisplay&>(view.Display());
    EXPECT_GE(display.GetCurrentTime(), 6 * blocksPerSecond - 2);
    const CTraceHelper& c3 = *view.GetPaneList(0)->GetAt(0);
    const CCtlTraceBase* trace = display.GetTrace(c3.m_nTraceHandle);
    ASSERT_NE(trace, nullptr);
    float low = 0;
    float high = 0;
    ASSERT_TRUE(display.GetTraceMinMax(c3.m_nTraceHandle, 5, &low, &high));
    EXPECT_LT(low, high); // a live EEG, not a flat line
    EXPECT_GT(high - low, 1e-6f);
    EXPECT_LT(high - low, 1e-2f); // volts of an EEG, not raw words
    // The sweep cursor stands where six seconds of a ten-second page put it.
    const CMultiPolyPane& first = *display.GetPane(0);
    EXPECT_NEAR(first.GetCursorX(), 100 + (1000 - 100) * 6 / 10, 12);

    QCoreApplication::processEvents();
    const QImage shot = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QString path = QCoreApplication::applicationDirPath() + "/view-live-traces.png";
    EXPECT_TRUE(shot.save(path)) << path.toStdString();
    // EEG ink left of the cursor in the first pane, none right of it on a first page.
    auto inked = [&](int x, int top, int bottom, QRgb colour)
    {
        for (int y = top; y < bottom; ++y)
            if ((shot.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF))
                return true;
        return false;
    };
    const QRgb eeg = qRgb(0, 0, 0x80);
    EXPECT_TRUE(inked(300, first.GetRect().top, first.GetRect().bottom, eeg));
    EXPECT_FALSE(inked(first.GetCursorX() + 60, first.GetRect().top, first.GetRect().bottom, eeg));

    // "2 min" from the timebase menu of the first pane: its bar applies it, and the pane's sweep turns to
    // a page of 120 seconds while the second pane keeps its 10.
    IQvMontage* shown = montage.Get();
    TimebaseBar timebaseBar(shown);
    doc.AddNotifier(&timebaseBar);
    view.SetPopupHandler(
        [&](QMenu& menu, QPoint)
        {
            for (QAction* action : menu.actions())
                if (action->text() == "2 min")
                    view.OnTimebaseCommand(static_cast<UINT>(action->data().toInt()));
        });
    const TraceRect text = first.GetTextRect(2);
    const QPoint onText((text.left + text.right) / 2, (text.top + text.bottom) / 2);
    display.OnMouseMove(0, onText);
    display.OnLButtonDown(0, onText);
    display.OnLButtonUp(0, onText);
    QCoreApplication::processEvents();
    EXPECT_EQ(view.GetClickedPane(), 0);
    for (int i = 0; i < 3 * blocksPerSecond; ++i)
    {
        clock->Advance(1000 / blocksPerSecond);
        PumpDocument();
        view.FeedLiveFrames();
    }
    EXPECT_EQ(display.GetPaneTimebase(0), 120);
    EXPECT_EQ(display.GetPaneTimebase(1), 10);
    EXPECT_LT(first.GetCursorX(), 100 + (1000 - 100) * 4 / 120);
    doc.RemoveNotifier(&timebaseBar);

    // Direct printing puts the display on a landscape page of a PDF file.
    const QString pdf = QCoreApplication::applicationDirPath() + "/view-live-traces.pdf";
    ASSERT_TRUE(view.PrintToPdf(pdf));
    QFile printed(pdf);
    ASSERT_TRUE(printed.open(QIODevice::ReadOnly));
    EXPECT_EQ(printed.read(4), QByteArray("%PDF"));
    EXPECT_GT(printed.size(), 10000);
}
