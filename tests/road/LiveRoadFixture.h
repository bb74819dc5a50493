#pragma once

// The real program with its live trace view: started, then checked the way a person looks at it, by what
// the view draws while data time passes.
#include "tests/road/RoadFixture.h"

#include "components/meter/MeterControl.h"
#include "editor/MeterDisplayBar.h"
#include "recording/RecordingConfig.h"
#include "shell/NyxarView.h"
#include "shell/SelectConfigDialog.h"
#include "shell/ViewDisplay.h"
#include "traces/MultiPolyPane.h"

#include <QImage>
#include <QListWidget>
#include <QScrollBar>
#include <QPushButton>
#include <QStatusBar>
#include <algorithm>

// True when a pixel of the column strip [from, to) of the rows [top, bottom) is ink: the layout's traces are
// black, the sweep cursor is dark blue.
inline bool HasInk(const QImage& image, int from, int to, int top, int bottom)
{
    for (int x = std::max(from, 0); x < std::min(to, image.width()); ++x)
        for (int y = std::max(top, 0); y < std::min(bottom, image.height()); ++y)
        {
            const QRgb pixel = image.pixel(x, y);
            if (qRed(pixel) < 64 && qGreen(pixel) < 64 && qBlue(pixel) < 64)
                return true;
        }
    return false;
}

class LiveRoadTest : public RoadTest
{
protected:
    // Starts the program and waits until every trace of its layout has had samples.
    void StartWithTraces(const std::vector<std::string>& arguments = {})
    {
        Start(arguments);
        ASSERT_FALSE(HasFatalFailure());
        view = dynamic_cast<CNyxarView*>(frame->centralWidget());
        ASSERT_NE(view, nullptr);
        display = dynamic_cast<CViewDisplay*>(&view->Display());
        ASSERT_NE(display, nullptr);
        // The device reports itself configured at its own pace; the layout follows.
        ASSERT_TRUE(ProcessEventsUntil([this] { return EveryTraceHasSamples(); }, 20000));
        const CRecordingConfig* config = document->GetConfiguration();
        ASSERT_NE(config, nullptr);
        blocksPerSecond = config->GetBlocksPerSecond();
        ASSERT_GT(blocksPerSecond, 0);
    }

    bool EveryTraceHasSamples() const
    {
        if (view->GetPaneCount() == 0)
            return false;
        for (int pane = 0; pane < view->GetPaneCount(); ++pane)
            for (int row = 0; row < view->GetPaneList(pane)->GetCount(); ++row)
                if (!HasSamples(pane, row))
                    return false;
        return true;
    }

    bool HasSamples(int pane, int row) const
    {
        float low = 0;
        float high = 0;
        return display->GetTraceMinMax(view->GetPaneList(pane)->GetAt(row)->m_nTraceHandle, 1, &low, &high);
    }

    // Lets the display's data time pass `blocks` more blocks. The time starts again at 0 when a recording
    // begins and is unset while the traces are made anew: what came since counts from there, and `restarted`
    // (when given) tells whether that happened meanwhile.
    bool PassBlocks(int blocks, bool* restarted = nullptr)
    {
        int last = std::max(display->GetCurrentTime(), 0);
        int passed = 0;
        bool again = false;
        const bool passes = ProcessEventsUntil(
            [&]
            {
                const int now = std::max(display->GetCurrentTime(), 0);
                again = again || now < last;
                passed += now >= last ? now - last : now;
                last = now;
                return passed >= blocks;
            },
            20000);
        if (restarted)
            *restarted = again;
        return passes;
    }

    // A second of data: the first pane's sweep moves on and draws the traces into the columns it crossed, so
    // two pictures of the view a second apart differ there. Keeps the later picture as `step`. A view scrolled
    // down (to a pane just added) is scrolled back to the first pane, as a person would to watch it.
    ::testing::AssertionResult TracesMoveOn(const std::string& step)
    {
        view->ScrollBar()->setValue(0);
        const int before = display->GetPane(0)->GetCursorX();
        const QImage earlier = view->grab().toImage();
        bool restarted = false;
        if (!PassBlocks(blocksPerSecond, &restarted))
            return ::testing::AssertionFailure()
                   << step << ": data time stands at " << display->GetCurrentTime() << " blocks";
        // The panes are made anew when the device's frames change (a configuration just opened reaches the
        // device), and the time starts again when a recording begins: the sweep then starts at the label
        // column, and has crossed every column up to its cursor since, wherever that lies against `before`.
        // A sweep that turned the page starts again at the label column too.
        int after = display->GetPane(0)->GetCursorX();
        const bool sweptAnew = restarted || after <= before;
        // A sweep that started again just now (at the end of the second) has a second of its own to draw.
        if (sweptAnew && after - 2 <= view->GetLabelWidth() + 4)
        {
            if (!PassBlocks(blocksPerSecond))
                return ::testing::AssertionFailure()
                       << step << ": data time stands at " << display->GetCurrentTime() << " blocks";
            after = display->GetPane(0)->GetCursorX();
        }
        const CMultiPolyPane& pane = *display->GetPane(0);
        const QImage later = view->grab().toImage();
        SaveScreenshot(*frame, "live-" + step);
        const int from = (sweptAnew ? view->GetLabelWidth() : before) + 4;
        const TraceRect area = pane.GetRect();
        if (after - 2 <= from)
            return ::testing::AssertionFailure() << step << ": the sweep stood at column " << after;
        if (!HasInk(later, from, after - 2, area.top + 12, area.bottom))
            return ::testing::AssertionFailure()
                   << step << ": no trace drawn in columns " << from << " to " << after;
        if (earlier.copy(from, area.top, after - from, area.Height()) ==
            later.copy(from, area.top, after - from, area.Height()))
            return ::testing::AssertionFailure() << step << ": the columns the sweep crossed did not change";
        return ::testing::AssertionSuccess();
    }

    // Chooses the file in the Open Configuration list, as a person does, and waits until the bars have it.
    void OpenFromList(const std::string& fileName)
    {
        bool listed = false;
        boxes.dialogAnswer = [&](QDialog& shown)
        {
            auto* dialog = dynamic_cast<CSelectConfigDialog*>(&shown);
            if (!dialog)
                return IDCANCEL;
            const QList<QListWidgetItem*> items =
                dialog->FileList()->findItems(ToQString(fileName), Qt::MatchExactly);
            listed = !items.isEmpty();
            if (!listed)
                return IDCANCEL;
            dialog->FileList()->setCurrentItem(items.front());
            static_cast<QPushButton*>(dialog->GetDlgItem(IDOK))->click();
            return shown.result();
        };
        heard.clear();
        ASSERT_TRUE(frame->ExecuteCommand(ID_OPEN_CONFIGURATION));
        boxes.dialogAnswer = nullptr;
        ASSERT_TRUE(listed) << fileName << " is not in the list";
        ASSERT_TRUE(ProcessEventsUntil([this] { return Heard(DN_CONFIG_LOADED); }, 20000));
        FlushPosted();
    }

    // Saves the configuration and the trace layout under one name, through the save prompt.
    void SaveWithTraceLayout(const std::string& name)
    {
        boxes.dialogAnswer = [name](QDialog& dialog)
        {
            if (!dynamic_cast<CConfigPromptSave*>(&dialog))
                return IDCANCEL;
            SetPromptKind(dialog, 0, true, name);
            SetPromptKind(dialog, 1, true, name);
            SetPromptKind(dialog, 2, false, "");
            SetPromptKind(dialog, 3, false, "");
            return PressButton(dialog, CConfigPromptSave::IDC_SAVE_SELECTED);
        };
        ASSERT_TRUE(frame->ExecuteCommand(ID_FILE_SAVE_AS));
        boxes.dialogAnswer = nullptr;
        ASSERT_TRUE(boxes.boxes.empty()) << boxes.boxes.front().text;
    }

    std::string StatusText() const { return FromQString(frame->statusBar()->currentMessage()); }

    CMeterDisplayBar& Meters() { return dynamic_cast<CMeterDisplayBar&>(*frame->Bar(BarSlot::MeterDisplay)); }

    CNyxarView* view = nullptr;
    CViewDisplay* display = nullptr;
    int blocksPerSecond = 0;
};
