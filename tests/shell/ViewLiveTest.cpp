#include "components/interfaces/MontageAccess.h"
#include "components/studystore/StudyStoreClasses.h"
#include "grid/GridMessages.h"
#include "platform/WindowTimer.h"
#include "platform/com/SafeArray.h"
#include "recording/AsyncChannel.h"
#include "recording/ChannelList.h"
#include "recording/DataThread.h"
#include "recording/DataThreadNotify.h"
#include "recording/RecordingConfig.h"
#include "res/BroadcastCodes.h"
#include "res/FrameMessages.h"
#include "shell/NyxarView.h"
#include "shell/TimebaseInfo.h"
#include "tests/shell/DocumentFixture.h"
#include "traces/CtlTraceBase.h"
#include "traces/DiscreteTraces.h"

#include "platform/ui/ColourRef.h"
#include "tests/testmain/ThreadedSuites.h"
#include "traces/CtlACTrace.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QPrintDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QRegularExpression>
#include <QScrollBar>
#include <functional>
#include <gtest/gtest.h>
#include <map>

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

    // A layout of one pane per entry, one trace per input, each given its own settings by `dress`.
    ComPtr<IQvMontage> MakeLayout(const std::vector<std::vector<std::string>>& layout, std::int32_t timebase,
                                  const std::function<void(IQvTrace&, const std::string&)>& dress)
    {
        ComPtr<IQvMontage> montage;
        EXPECT_TRUE(SUCCEEDED(registry.CreateInstance(kMontageProgId, &montage)));
        ComPtr<IQvCollection> panes;
        montage->GetTracePanes(panes.Put());
        for (const auto& inputs : layout)
        {
            ComPtr<IQvTracePane> pane;
            EXPECT_TRUE(SUCCEEDED(registry.CreateInstance(kTracePaneProgId, &pane)));
            pane->SetTimebase(timebase);
            pane->SetGridMarkers(VARIANT_TRUE);
            pane->SetBackgroundColour(0xFFFFFF);
            ComPtr<IQvCollection> traces;
            pane->GetTraces(traces.Put());
            for (const std::string& input : inputs)
            {
                ComPtr<IQvTrace> trace;
                EXPECT_TRUE(SUCCEEDED(registry.CreateInstance(kTraceProgId, &trace)));
                trace->SetInputName(input);
                dress(*trace, input);
                traces->Add(trace.Get());
            }
            panes->Add(pane.Get());
        }
        return montage;
    }

    // Opens the amplifier's configuration and lets the view take its first frames.
    int OpenConfiguration(CNyxarView& view, const std::string& text = ConfigurationText("TolvanePSG"))
    {
        configPath = Write("Adult.xml", text);
        EXPECT_TRUE(doc.OnOpenDocument(configPath));
        SettleDocument();
        PumpDocument();
        if (!doc.GetConfiguration())
            return 0;
        const int blocksPerSecond = doc.GetConfiguration()->GetBlocksPerSecond();
        configChannels.Changed();
        clock->Advance(1000 / std::max(1, blocksPerSecond));
        PumpDocument();
        view.FeedLiveFrames();
        return blocksPerSecond;
    }

    // Lets `blocks` blocks of data come in, the view taking each as it arrives.
    void FeedBlocks(CNyxarView& view, int blocks, int blocksPerSecond)
    {
        for (int i = 0; i < blocks; ++i)
        {
            clock->Advance(1000 / blocksPerSecond);
            PumpDocument();
            view.FeedLiveFrames();
        }
    }

    ConfigurationChannels configChannels{doc};
    std::string configPath;
};

// The scales the ticked Auto Scale boxes' fits report to the trace-pane bars.
class AutoScaledTraces : public CToolBarNotifier
{
public:
    struct Scaled
    {
        int pane;
        int row;
        float scale;
    };
    void Notify(CNyxarDoc* doc, int code, std::intptr_t parameter) override
    {
        const SPolyDisplayChange& change = doc->GetDisplayChange();
        if (code == DN_VIEW_TRACE_SCALED && parameter == kScaledByAutoScaleBox)
            scaled.push_back({change.m_paneIndex, change.m_traceIndex, change.m_scaleFactor});
    }
    std::vector<Scaled> scaled;
};
} // namespace

TOLVANE_THREADED_SUITE(ViewLiveTest);

// The real view, display, document, data thread and simulated amplifier: the samples the device produces
// reach the traces, and the sweep moves with data time.
TEST_F(ViewLiveTest, TheSimulatedAmplifiersSamplesReachTheTraces)
{
    CNyxarView view(&doc);
    view.resize(1000, 600);
    view.OnInitialUpdate();
    view.show();

    const ComPtr<IQvMontage> montage = MakeLayout({{"C3", "C4", "ECG1"}, {"SpO2", "Position", "Airflow"}}, 10,
                                                  [](IQvTrace& trace, const std::string& input)
                                                  {
                                                      trace.SetColour(input == "ECG1" ? 0x0000C0 : 0x800000);
                                                      if (input == "C3")
                                                      {
                                                          trace.SetReferenceName("M2");
                                                          trace.SetSign(-1);
                                                      }
                                                  });
    // The layout comes first: without a configuration its traces are blank rows until the first frames.
    doc.SetMontage(montage.Get(), "");
    ASSERT_EQ(view.GetPaneCount(), 2);
    EXPECT_EQ(view.GetPaneList(0)->GetAt(0)->m_nChannelType, -1);

    const int blocksPerSecond = OpenConfiguration(view);
    ASSERT_GT(blocksPerSecond, 0);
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
        [&](QMenu& menu, QPoint) -> QAction*
        {
            for (QAction* action : menu.actions())
                if (action->text() == "2 min")
                    return action;
            return nullptr;
        });
    const TraceRect text = first.GetTextRect(2);
    const QPoint onText((text.left + text.right) / 2, (text.top + text.bottom) / 2);
    display.OnMouseMove(0, onText);
    display.OnLButtonDown(0, onText);
    display.OnLButtonUp(0, onText);
    QCoreApplication::processEvents();
    EXPECT_EQ(view.GetClickedPane(), 0);
    FeedBlocks(view, 3 * blocksPerSecond, blocksPerSecond);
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

// A user input placed in a live trace pane gets the values typed in while data comes, each at the time it
// was typed.
TEST_F(ViewLiveTest, AUserInputsTraceGetsTheValuesTypedAtTheirTimes)
{
    CNyxarView view(&doc);
    view.resize(1000, 400);
    view.OnInitialUpdate();
    view.show();
    const ComPtr<IQvMontage> montage = MakeLayout(
        {{"C3", "Lights"}}, 30, [](IQvTrace& trace, const std::string&) { trace.SetColour(0x800000); });
    doc.SetMontage(montage.Get(), "");
    const int blocksPerSecond = OpenConfiguration(
        view, "<?xml version=\"1.0\"?><TOLVANE><DEVICE><ID>TolvanePSG</ID>" + SimInputsXml() +
                  "</DEVICE><USERINPUTS><INPUT><NAME>Lights</NAME><ID>400</ID><TYPE>1</TYPE><UPPER>10"
                  "</UPPER><LOWER>0</LOWER><UNIT/><INITIALVALUE>0</INITIALVALUE></INPUT>"
                  "</USERINPUTS></TOLVANE>");
    ASSERT_GT(blocksPerSecond, 0);
    // New Study has the data thread load the study's configuration, which the amplifier is configured with;
    // the user input is one of its channels, but asynchronous: it has no word in the frames. The layout is
    // chosen afterwards.
    doc.GetDataThread()->LoadConfiguration(configPath);
    PumpDocument();
    const CChannelInfo* input = doc.GetFrameLayout()->m_config->FindChannelById(400);
    ASSERT_NE(input, nullptr);
    EXPECT_TRUE(input->IsAsynchronous());
    EXPECT_EQ(input->GetSlot(), -1);
    configChannels.Changed();
    doc.SetMontage(montage.Get(), "");
    FeedBlocks(view, 2 * blocksPerSecond, blocksPerSecond);

    const CTraceHelper& lights = *view.GetPaneList(0)->GetAt(1);
    ASSERT_TRUE(lights.m_bDiscrete);
    std::vector<std::array<double, 2>> typed;
    for (const double value : {3.0, 7.0})
    {
        const double shown = static_cast<CViewDisplay&>(view.Display()).GetCurrentTime();
        typed.push_back({shown / blocksPerSecond, value});
        doc.AddUserInputPoint(400, value);
        PumpDocument();
        FeedBlocks(view, 3 * blocksPerSecond, blocksPerSecond);
    }
    auto& display = static_cast<CViewDisplay&>(view.Display());
    const auto* trace = dynamic_cast<const CDiscreteACTrace*>(display.GetTrace(lights.m_nTraceHandle));
    ASSERT_NE(trace, nullptr);
    ASSERT_EQ(trace->Count(), 4);
    for (std::size_t i = 0; i < typed.size(); ++i)
    {
        // Within the block that was coming in as the value was typed.
        EXPECT_NEAR(trace->Pairs()[2 * i], typed[i][0], 1.0 / blocksPerSecond + 1e-9) << i;
        EXPECT_EQ(trace->Pairs()[2 * i + 1], typed[i][1]) << i;
    }
    // The staircase stands left of the sweep cursor, where the study's seconds put it.
    const CMultiPolyPane& pane = *display.GetPane(0);
    EXPECT_LT(trace->TimeToXCurrent(typed[0][0]), trace->TimeToXCurrent(typed[1][0]));
    EXPECT_LE(trace->TimeToXCurrent(typed[1][0]), pane.GetCursorX());
    QCoreApplication::processEvents();
    const QImage shot = view.grab().toImage();
    EXPECT_TRUE(shot.save(QCoreApplication::applicationDirPath() + "/view-live-user-input.png"));
}

// A channel a plug-in computes with a rate of its own (asynchronous, outside the frames) gets its samples
// in its trace second by second, each run where its time puts it.
TEST_F(ViewLiveTest, AnAsynchronousChannelsSamplesReachItsTraceAtTheirTime)
{
    constexpr std::int32_t kIndexId = 700;
    constexpr int kRate = 20;
    CNyxarView view(&doc);
    view.resize(1000, 400);
    view.OnInitialUpdate();
    view.show();
    const ComPtr<IQvMontage> montage =
        MakeLayout({{"C3", "Flow index"}}, 30, [](IQvTrace&, const std::string&) {});
    doc.SetMontage(montage.Get(), "");
    const int blocksPerSecond = OpenConfiguration(
        view, "<?xml version=\"1.0\"?><TOLVANE><DEVICE><ID>TolvanePSG</ID>" + SimInputsXml() +
                  "</DEVICE><DERIVED_CHANNELS><DERIVED><NAME>Flow index</NAME><ID>" +
                  std::to_string(kIndexId) +
                  "</ID><TYPE>1</TYPE><UNIT>%</UNIT><UPPER>100</UPPER><LOWER>0</LOWER><SAMPLERATE>" +
                  std::to_string(kRate) +
                  "</SAMPLERATE><ASYNCHRONOUS>Yes</ASYNCHRONOUS></DERIVED></DERIVED_CHANNELS></TOLVANE>");
    ASSERT_GT(blocksPerSecond, 0);
    // As for a user input: the channel is in the configuration the data thread takes, not in the frames.
    doc.GetDataThread()->LoadConfiguration(configPath);
    PumpDocument();
    configChannels.Changed();
    doc.SetMontage(montage.Get(), "");
    FeedBlocks(view, 4 * blocksPerSecond, blocksPerSecond);
    const CTraceHelper& index = *view.GetPaneList(0)->GetAt(1);
    ASSERT_TRUE(index.m_bDiscrete);
    CAsyncChannel* channel = doc.GetDataThread()->FindAsyncChannel(kIndexId);
    ASSERT_NE(channel, nullptr);
    auto& display = static_cast<CViewDisplay&>(view.Display());
    const auto* trace = dynamic_cast<const CCtlACTrace*>(display.GetTrace(index.m_nTraceHandle));
    ASSERT_NE(trace, nullptr);
    ASSERT_EQ(trace->GetSampleRate(), kRate);

    // The plug-in's two seconds before the current one, a second at a time as it computes them (put in as its
    // path does on the data thread, which is idle meanwhile); the thread's notice of each reaches the
    // document.
    const int firstSecond = display.GetCurrentTime() / blocksPerSecond - 2;
    for (int second = firstSecond; second < firstSecond + 2; ++second)
    {
        SCOPED_TRACE(second);
        std::vector<float> samples(kRate);
        for (int i = 0; i < kRate; ++i)
            samples[static_cast<std::size_t>(i)] = static_cast<float>(10 * second + i) / 4;
        SafeArray* run = SafeArray::CreateVector(VT_R4, 0, kRate);
        for (long i = 0; i < kRate; ++i)
            ASSERT_TRUE(SUCCEEDED(run->PutElement({i}, &samples[static_cast<std::size_t>(i)])));
        Variant data = Variant::Array(run);
        channel->AddSamples(std::int64_t{second} * blocksPerSecond, data);
        doc.OnDataThreadMessage(DTN_ASYNC_DATA, kIndexId);
        ASSERT_GE(trace->Head(), kRate);
        const std::vector<float>& ring = trace->Ring();
        EXPECT_EQ(std::vector<float>(ring.begin() + trace->Head() - kRate, ring.begin() + trace->Head()),
                  samples);
        EXPECT_EQ(trace->EndTime(), (second + 1) * blocksPerSecond);
        EXPECT_DOUBLE_EQ(display.GetTraceLastValue(index.m_nTraceHandle), samples.back());
    }
}

// The paced feed keeps the blocks in the traces' rings and plays them out on its timer, a twentieth of a
// block per step: one step per 50 ms, and one more while it lags behind by more than its pacing step.
TEST_F(ViewLiveTest, ThePacedFeedPlaysTheBlocksOutInStepsOnItsTimer)
{
    CNyxarView view(&doc);
    view.resize(1000, 400);
    view.OnInitialUpdate();
    view.show();
    // The test's clock paces the feed, and the test ticks in place of the pacing timer.
    view.SetTickSource([this] { return clock->NowMs(); });
    view.SetPacedFeed(true);
    EXPECT_EQ(view.GetPacingStep(), 23) << "not a simulation";
    const ComPtr<IQvMontage> montage = MakeLayout({{"C3"}}, 10, [](IQvTrace&, const std::string&) {});
    doc.SetMontage(montage.Get(), "");
    const int blocksPerSecond = OpenConfiguration(view);
    ASSERT_GT(blocksPerSecond, 0);
    auto& display = static_cast<CViewDisplay&>(view.Display());
    const CTraceHelper& c3 = *view.GetPaneList(0)->GetAt(0);
    ASSERT_TRUE(c3.KeepsRing());
    ASSERT_GT(c3.m_nRingSamplesPerBlock, 0);

    FeedBlocks(view, 3, blocksPerSecond);
    const int shownBefore = display.GetCurrentTime();
    FeedBlocks(view, 3, blocksPerSecond);
    EXPECT_EQ(display.GetCurrentTime(), shownBefore) << "frames go into the rings, not to the traces";

    // The first tick plays the newest step.
    EXPECT_EQ(view.OnPacingTick(), 1);
    EXPECT_EQ(view.GetPacingPosition(), c3.GetLastTime());
    EXPECT_EQ(display.GetCurrentTime(), view.GetPacingPosition());

    // Three blocks later it lags by 60 steps, more than 23: a step per 50 ms passed and one to catch up.
    const std::int64_t start = clock->NowMs();
    int position = view.GetPacingPosition();
    FeedBlocks(view, 3, blocksPerSecond);
    const int due = static_cast<int>((clock->NowMs() - start) / 50);
    EXPECT_EQ(view.OnPacingTick(), due + 1);
    position += due + 1;
    EXPECT_EQ(view.GetPacingPosition(), position);
    EXPECT_EQ(display.GetCurrentTime(), position);
}

// A signal shown with negative polarity is the same signal upside down: the same input shown twice, once
// with each polarity, gives mirrored traces.
TEST_F(ViewLiveTest, NegativePolarityTurnsALiveSignalUpsideDown)
{
    CNyxarView view(&doc);
    view.resize(1000, 600);
    view.OnInitialUpdate();
    view.show();
    int row = 0;
    const ComPtr<IQvMontage> montage =
        MakeLayout({{"C3", "C3"}}, 10,
                   [&](IQvTrace& trace, const std::string&) { trace.SetPolarity(row++ == 0 ? 1 : -1); });
    doc.SetMontage(montage.Get(), "");
    const int blocksPerSecond = OpenConfiguration(view);
    ASSERT_GT(blocksPerSecond, 0);
    FeedBlocks(view, 3 * blocksPerSecond - 1, blocksPerSecond);
    auto& display = static_cast<CViewDisplay&>(view.Display());
    const int upright = view.GetPaneList(0)->GetAt(0)->m_nTraceHandle;
    const int turned = view.GetPaneList(0)->GetAt(1)->m_nTraceHandle;
    float low[2] = {};
    float high[2] = {};
    ASSERT_TRUE(display.GetTraceMinMax(upright, 2, &low[0], &high[0]));
    ASSERT_TRUE(display.GetTraceMinMax(turned, 2, &low[1], &high[1]));
    EXPECT_LT(low[0], high[0]);
    EXPECT_FLOAT_EQ(low[1], -high[0]);
    EXPECT_FLOAT_EQ(high[1], -low[0]);
    EXPECT_NE(display.GetTraceLastValue(upright), 0.0);
    EXPECT_DOUBLE_EQ(display.GetTraceLastValue(turned), -display.GetTraceLastValue(upright));
}

// The editor can list other ranges than the device runs (its grid shows the capabilities' first choices
// until a configuration is applied to the device). The frames' values are the running configuration's, so a
// signal's trace is scaled and labelled by the range that configuration gives it, and its ink stays in its
// row.
TEST_F(ViewLiveTest, ASignalsTraceIsScaledByTheRangeItsChannelRunsAt)
{
    configChannels.rangeFactor = 0.2f;
    CNyxarView view(&doc);
    view.resize(1000, 600);
    view.OnInitialUpdate();
    view.show();
    // Breathing efforts of 250 and 200 mV: within a 500 mV row, five times over a 100 mV one.
    const std::map<std::string, ColourRef> colours = {{"Thorax", 0x0000C0}, {"Abdomen", 0x00C000}};
    const ComPtr<IQvMontage> montage = MakeLayout({{"Thorax", "Abdomen", "SpO2"}}, 30,
                                                  [&](IQvTrace& trace, const std::string& input)
                                                  {
                                                      if (colours.count(input))
                                                          trace.SetColour(colours.at(input));
                                                  });
    doc.SetMontage(montage.Get(), "");
    const int blocksPerSecond = OpenConfiguration(view);
    ASSERT_GT(blocksPerSecond, 0);
    // Eight seconds: two breaths at their full depth.
    FeedBlocks(view, 8 * blocksPerSecond - 1, blocksPerSecond);
    QCoreApplication::processEvents();
    auto& display = static_cast<CViewDisplay&>(view.Display());
    const CMultiPolyPane& pane = *display.GetPane(0);
    const QImage shot = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
    shot.save(QCoreApplication::applicationDirPath() + "/view-live-running-range.png");
    for (int row = 0; row < 2; ++row)
    {
        const CTraceHelper& buffer = *view.GetPaneList(0)->GetAt(row);
        const auto* trace = dynamic_cast<const CCtlACTrace*>(display.GetTrace(buffer.m_nTraceHandle));
        ASSERT_NE(trace, nullptr) << row;
        SCOPED_TRACE(trace->GetName().toStdString());
        // The amplifier runs its breathing inputs at the first range it offers.
        EXPECT_EQ(trace->GetSecondLine().toStdString(), "100 mV");
        const ColourRef colour = colours.at(trace->GetName().toStdString());
        const QRgb ink = ToQColor(colour).rgb();
        int inside = 0;
        int outside = 0;
        for (int x = pane.GetRect().left + 110; x < pane.GetCursorX() - 3; ++x)
            for (int y = pane.GetRect().top; y < pane.GetRect().bottom; ++y)
                if ((shot.pixel(x, y) & 0xFFFFFF) == (ink & 0xFFFFFF))
                    ++(y >= trace->GetRect().top - 2 && y <= trace->GetRect().bottom + 2 ? inside : outside);
        EXPECT_GT(inside, 50);
        EXPECT_EQ(outside, 0);
    }
}

// Print shows the print dialog over a landscape printer of one page; the page it prints, here into a PDF
// file the user chose, and the page of the preview are the traces as the display shows them.
TEST_F(ViewLiveTest, PrintAndPreviewPutTheDisplayedTracesOnALandscapePage)
{
    CNyxarView view(&doc);
    view.resize(1000, 600);
    view.OnInitialUpdate();
    view.show();
    const ComPtr<IQvMontage> montage = MakeLayout(
        {{"C3", "ECG1"}}, 10, [](IQvTrace& trace, const std::string&) { trace.SetColour(0x0000C0); });
    doc.SetMontage(montage.Get(), "");
    const int blocksPerSecond = OpenConfiguration(view);
    ASSERT_GT(blocksPerSecond, 0);
    FeedBlocks(view, 6 * blocksPerSecond, blocksPerSecond);
    QCoreApplication::processEvents();
    // Pixels of the traces' ink (the colour 0x0000C0 is a red).
    const auto inkOf = [](const QImage& image)
    {
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
            {
                const QColor colour = image.pixelColor(x, y);
                count += colour.red() > 150 && colour.green() < 90 && colour.blue() < 90;
            }
        return count;
    };
    ASSERT_GT(inkOf(view.grab().toImage()), 100);

    const QString pdf = QCoreApplication::applicationDirPath() + "/view-print-dialog.pdf";
    QFile::remove(pdf);
    bool landscape = false;
    int maxPage = 0;
    boxes.dialogAnswer = [&](QDialog& shown)
    {
        auto* dialog = dynamic_cast<QPrintDialog*>(&shown);
        if (!dialog)
            return IDCANCEL;
        landscape = dialog->printer()->pageLayout().orientation() == QPageLayout::Landscape;
        maxPage = dialog->maxPage();
        dialog->printer()->setOutputFormat(QPrinter::PdfFormat);
        dialog->printer()->setOutputFileName(pdf);
        return IDOK;
    };
    ASSERT_TRUE(view.OnFilePrint());
    EXPECT_TRUE(landscape);
    EXPECT_EQ(maxPage, 1);
    QFile printed(pdf);
    ASSERT_TRUE(printed.open(QIODevice::ReadOnly));
    const QByteArray bytes = printed.readAll();
    EXPECT_TRUE(bytes.startsWith("%PDF"));
    EXPECT_GT(bytes.size(), 10000) << "the traces, not an empty page";
    const QRegularExpressionMatch box =
        QRegularExpression(QStringLiteral("/MediaBox \\[0 0 ([0-9.]+) ([0-9.]+)\\]"))
            .match(QString::fromLatin1(bytes));
    ASSERT_TRUE(box.hasMatch());
    EXPECT_GT(box.captured(1).toDouble(), box.captured(2).toDouble()) << "a landscape page";
    EXPECT_EQ(bytes.count("/Type /Page") - bytes.count("/Type /Pages"), 1) << "one page";

    // Cancelling the dialog prints nothing.
    QFile::remove(pdf);
    boxes.dialogAnswer = [](QDialog&) { return IDCANCEL; };
    EXPECT_FALSE(view.OnFilePrint());
    EXPECT_FALSE(QFile::exists(pdf));

    // Preparing a printer of its own: the dialog's answer, the printer set to one landscape page.
    QPrinter own;
    own.setPageOrientation(QPageLayout::Portrait);
    EXPECT_FALSE(view.OnPreparePrinting(own));
    boxes.dialogAnswer = [](QDialog&) { return IDOK; };
    EXPECT_TRUE(view.OnPreparePrinting(own));
    EXPECT_EQ(own.pageLayout().orientation(), QPageLayout::Landscape);
    EXPECT_EQ(own.fromPage(), 1);
    EXPECT_EQ(own.toPage(), 1);

    int pages = 0;
    int ink = 0;
    boxes.dialogAnswer = [&](QDialog& shown)
    {
        auto* preview = shown.findChild<QPrintPreviewWidget*>();
        if (!preview)
            return IDCANCEL;
        shown.resize(1200, 900);
        preview->fitInView();
        preview->updatePreview();
        QCoreApplication::processEvents();
        pages = preview->pageCount();
        landscape = preview->orientation() == QPageLayout::Landscape;
        const QImage page = preview->grab().toImage();
        page.save(QCoreApplication::applicationDirPath() + "/view-print-preview.png");
        ink = inkOf(page);
        return IDCANCEL;
    };
    view.OnFilePrintPreview();
    EXPECT_EQ(pages, 1);
    EXPECT_TRUE(landscape);
    EXPECT_GT(ink, 50) << "the preview's page shows the traces";
}

// A trace whose Auto Scale box is ticked is scaled to its data once that has had time to come in: after the
// first frames, and again after a box is ticked. The traces left unticked, and a linear trace, which has no
// zoom, are not.
TEST_F(ViewLiveTest, TickedTracesAreScaledToTheirDataOnceItHasCome)
{
    ManualTimerClock timers;
    ScopedTimerClock useTimers(timers);
    CNyxarView view(&doc);
    view.resize(1000, 600);
    view.OnInitialUpdate();
    AutoScaledTraces reports;
    doc.AddNotifier(&reports);
    const ComPtr<IQvMontage> montage =
        MakeLayout({{"C3", "C4", "SpO2"}}, 10,
                   [](IQvTrace& trace, const std::string& input)
                   { trace.SetAutoScale(input == "C4" ? VARIANT_FALSE : VARIANT_TRUE); });
    doc.SetMontage(montage.Get(), "");
    const int blocksPerSecond = OpenConfiguration(view);
    ASSERT_GT(blocksPerSecond, 0);
    FeedBlocks(view, 3 * blocksPerSecond, blocksPerSecond);
    const CTraceHelperList& traces = *view.GetPaneList(0);
    // The scale that makes the trace's last 5 seconds (half its pane's page) fill its height.
    const auto fitted = [&](int row)
    {
        float low = 0;
        float high = 0;
        EXPECT_TRUE(view.Display().GetTraceMinMax(traces.GetAt(row)->m_nTraceHandle, 5, &low, &high));
        return traces.GetAt(row)->m_fScale / ((high - low) / (GetAutoScalePercentage() / 100.0));
    };

    timers.Advance(CNyxarView::kAutoScaleDelayMs - 1);
    EXPECT_TRUE(reports.scaled.empty());
    timers.Advance(1);
    ASSERT_EQ(reports.scaled.size(), 1u);
    EXPECT_EQ(reports.scaled[0].pane, 0);
    EXPECT_EQ(reports.scaled[0].row, 0);
    EXPECT_FLOAT_EQ(reports.scaled[0].scale, static_cast<float>(fitted(0)));
    timers.Advance(10 * CNyxarView::kAutoScaleDelayMs);
    EXPECT_EQ(reports.scaled.size(), 1u) << "once";

    // C4's box ticked: both ticked AC traces are scaled once more.
    ComPtr<IQvCollection> panes;
    ASSERT_TRUE(SUCCEEDED(montage->GetTracePanes(panes.Put())));
    ComPtr<IQvCollection> rows;
    ASSERT_TRUE(SUCCEEDED(MontageItem<IQvTracePane>(panes.Get(), 1)->GetTraces(rows.Put())));
    const ComPtr<IQvTrace> c4 = MontageItem<IQvTrace>(rows.Get(), 2);
    c4->SetAutoScale(VARIANT_TRUE);
    doc.TraceChanged(0, 1, c4.Get());
    FeedBlocks(view, blocksPerSecond, blocksPerSecond);
    reports.scaled.clear();
    timers.Advance(CNyxarView::kAutoScaleDelayMs);
    ASSERT_EQ(reports.scaled.size(), 2u);
    EXPECT_EQ(reports.scaled[0].row, 0);
    EXPECT_EQ(reports.scaled[1].row, 1);
    EXPECT_FLOAT_EQ(reports.scaled[1].scale, static_cast<float>(fitted(1)));
    doc.RemoveNotifier(&reports);
}

// The view's scroll range follows every change of what its traces need: heights dragged in the display (a
// trace boundary, a pane boundary) and the layout built again for the frames of a configuration opened anew.
TEST_F(ViewLiveTest, TheScrollRangeFollowsDraggedHeightsAndALayoutBuiltAgain)
{
    CNyxarView view(&doc);
    view.resize(1000, 400);
    view.OnInitialUpdate();
    const ComPtr<IQvMontage> montage =
        MakeLayout({std::vector<std::string>(18, "C3"), {"SpO2"}}, 10, [](IQvTrace&, const std::string&) {});
    doc.SetMontage(montage.Get(), "");
    ASSERT_GT(OpenConfiguration(view), 0);
    auto& display = static_cast<CViewDisplay&>(view.Display());
    const auto range = [&] { return view.ScrollBar()->maximum(); };
    const auto needed = [&]
    { return display.GetNeededHeight(CNyxarView::kReadableTraceHeight) - view.height(); };
    const int built = range();
    ASSERT_GT(built, 0) << "the first pane is too short for its traces";
    ASSERT_EQ(built, needed());
    const auto drag = [&](QPoint from, int by)
    {
        display.OnMouseMove(0, from);
        display.OnLButtonDown(MouseKey::LeftButton, from);
        display.OnMouseMove(MouseKey::LeftButton, from + QPoint(0, by));
        display.OnLButtonUp(0, from + QPoint(0, by));
        QCoreApplication::processEvents();
    };

    // The boundary below the first trace, in the label column, 12 pixels down: the traces below get lighter.
    const int firstBottom = display.GetTrace(view.GetPaneList(0)->GetAt(0)->m_nTraceHandle)->GetRect().bottom;
    drag(QPoint(view.GetLabelWidth() / 2, display.GetPane(0)->GetRect().top + firstBottom), 12);
    const int afterTrace = range();
    EXPECT_GT(afterTrace, built);
    EXPECT_EQ(afterTrace, needed());
    // The boundary between the panes, 40 pixels up: the first pane's share shrinks.
    drag(QPoint(500, display.GetPane(0)->GetRect().bottom + 1), -40);
    EXPECT_GT(range(), afterTrace);
    EXPECT_EQ(range(), needed());

    // The frames of the configuration opened again bind the traces anew, as the layout has them.
    OpenConfiguration(view);
    EXPECT_EQ(range(), built);
    EXPECT_EQ(range(), needed());
}
