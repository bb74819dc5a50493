/*
 * Feeds synthetic mouse events to a display inside a host window and checks the resulting mouse
 * mode, cursor, bar position and posted notices. The fixture adds the traces, and its helpers turn
 * a trace handle into a point and a gesture into press, move and release events. Those events act
 * on the display at once, while the notices reach the host through the event queue, so the tests
 * read them with Take or DroppedRecord after the gesture. The last test skips the mouse and sends
 * the drag queries straight to the display's window.
 */
#include "grid/GridMessages.h"
#include "tests/traces/DisplayFixture.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMouseEvent>

namespace
{
// Three panes in 800 x 400: heights 130, 130, 132 at tops 0, 134, 268. Pane 0 holds two AC traces fed from
// the input "EEG", pane 1 a linear trace.
class DisplayMouseTest : public ::testing::Test
{
protected:
    // Runs anew for each test, so the heights and widths that one test drags do not carry over to
    // the next.
    DisplayMouseTest()
    {
        m_first = AddAC(0);
        m_second = AddAC(0);
        m_linear = display.AddLinearTrace(1, 0, 1, QStringLiteral("SpO2"), QStringLiteral("%"), 0, 0, 100, 50,
                                          false, 1, 1, 10, false, QStringLiteral("SpO2"), true);
        // The pane bar is drawn by inversion, so the boundary test needs a known white ground here
        // to expect black.
        display.SetPaneBackColour(2, 0xFFFFFF);
        // Discards notices left from the setup; the tests compare the whole list and would fail on
        // extra entries.
        host.Take();
    }
    int AddAC(int pane)
    {
        return display.AddACTrace(pane, 99, 256, QStringLiteral("C3"), QString(), 0, 0, 1, false, 1, 1,
                                  QStringLiteral("EEG"), true, 0, 0);
    }
    // The middle of a trace's row in the display's client coordinates.
    QPoint LabelOf(int handle, int x = 50) const
    {
        const CCtlTraceBase* trace = display.GetTrace(handle);
        // A trace's rectangle is relative to its pane, so the pane's top is added. In pane 1,
        // whose top is 134, a row from 20 to 130 would give y = 134 + 75 = 209.
        const TraceRect r = trace->GetRect();
        return {x, display.GetPane(trace->GetPaneIndex())->GetRect().top + (r.top + r.bottom) / 2};
    }
    // Mouse input as a person gives it, through the application.
    void Send(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons,
              Qt::KeyboardModifiers keys)
    {
        QMouseEvent event(type, QPointF(at), QPointF(display.mapToGlobal(at)), button, buttons, keys);
        // sendEvent delivers straight to the display before it returns, whatever lies under the
        // point. This lets a drag go on outside the display's area and lets the mode be checked on
        // the next line.
        QApplication::sendEvent(&display, &event);
    }
    // A move during a drag must pass Qt::LeftButton as held; the default is a plain hover.
    void Move(QPoint at, Qt::MouseButtons buttons = Qt::NoButton, Qt::KeyboardModifiers keys = Qt::NoModifier)
    {
        Send(QEvent::MouseMove, at, Qt::NoButton, buttons, keys);
    }
    void Press(QPoint at, Qt::KeyboardModifiers keys = Qt::NoModifier)
    {
        Send(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton, keys);
    }
    void Release(QPoint at, Qt::KeyboardModifiers keys = Qt::NoModifier)
    {
        // Qt leaves the released button out of the held buttons, hence NoButton beside LeftButton.
        Send(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton, keys);
    }
    // Follows Qt's order, in which the second press arrives as a double-click event. One call
    // therefore yields one click notice and one double-click notice.
    void DoubleClick(QPoint at)
    {
        Press(at);
        Release(at);
        Send(QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        Release(at);
    }
    // Presses on one trace's label and drags to `to` in steps.
    void DragFrom(int handle, QPoint to, Qt::KeyboardModifiers keys = Qt::NoModifier)
    {
        const QPoint start = LabelOf(handle);
        Move(start);
        Press(start, keys);
        // The offset (2, 1) stays under the 4 pixel threshold and the (0, 6) below passes it. Both
        // are measured from the press point, so the second step does not add to the first. A
        // failed ASSERT leaves only this helper, not the calling test.
        Move(start + QPoint(2, 1), Qt::LeftButton, keys);
        ASSERT_EQ(display.GetMouseMode(), CQvMultiPolyCtrl::ModeIdle)
            << "a drag of under 4 pixels never starts";
        Move(start + QPoint(0, 6), Qt::LeftButton, keys);
        ASSERT_EQ(display.GetMouseMode(), CQvMultiPolyCtrl::ModeDragTrace);
        Move(to, Qt::LeftButton, keys);
    }
    // Empties the host's list up to and including all later notices, so a second call finds
    // nothing until another drop. The returned pointer refers to the display's posted record and
    // not to the temporary list, so it stays usable after the loop.
    const SDragInfo* DroppedRecord()
    {
        for (const auto& notice : host.Take())
            if (notice.code == MPN_TRACE_DROPPED)
                return reinterpret_cast<const SDragInfo*>(notice.data);
        return nullptr;
    }

    // Must stay declared before the reference below, which binds to a member of it.
    DisplayHost host;
    RecordingDisplay& display = host.display;
    int m_first = -1, m_second = -1, m_linear = -1;
};

using Notices = std::vector<std::pair<int, LPARAM>>;
// Turns notices into pairs, because SNotice has no comparison of its own. Tests can then compare
// codes, data and order in one step.
Notices Codes(const std::vector<DisplayHost::SNotice>& notices)
{
    Notices result;
    for (const auto& n : notices)
        result.emplace_back(n.code, n.data);
    return result;
}
} // namespace

TEST_F(DisplayMouseTest, APaneBoundaryIsDraggedWithinItsLimits)
{
    ASSERT_EQ(display.GetPane(2)->GetRect().top, 268);
    // Pane 1 ends at 134 + 130 = 264 and pane 2 starts at 268, so 265 lies in the gap between
    // them.
    Move({300, 265});
    EXPECT_EQ(display.GetMouseMode(), CQvMultiPolyCtrl::ModeOverPaneBoundary);
    EXPECT_EQ(display.cursor().shape(), Qt::SizeVerCursor);
    Press({300, 265});
    EXPECT_EQ(display.GetPaneBarPosition(), 265);
    Move({300, 399}, Qt::LeftButton);
    // The limit is the display's height less the minimum: 400 - 15 = 385.
    EXPECT_EQ(display.GetPaneBarPosition(), 385) << "one pane below keeps 15 pixels";
    Move({300, 0}, Qt::LeftButton);
    // The upper limit counts from the top of pane 1: 134 + 15 = 149.
    EXPECT_EQ(display.GetPaneBarPosition(), 149) << "pane 1 keeps 15 pixels";
    Move({300, 385}, Qt::LeftButton);
    const QImage tracking = display.grab().toImage();
    tracking.save(QCoreApplication::applicationDirPath() + "/trace-display-pane-bar.png");
    EXPECT_EQ(tracking.pixelColor(300, 385), QColor(Qt::black)) << "the bar inverts the white pane beneath";
    EXPECT_EQ(tracking.pixelColor(300, 390), QColor(Qt::white));
    Release({300, 385});
    EXPECT_EQ(display.GetPaneBarPosition(), -1);
    // Only the two panes beside the boundary share out their weights, and their sum stays 2. Pane
    // 2 keeps 15 of 400 pixels among three weights, 15 * 3 / 400 = 0.1125, which leaves 2 - 0.1125
    // = 1.8875 for pane 1.
    EXPECT_NEAR(display.GetPaneHeight(0), 1.0, 1e-6);
    EXPECT_NEAR(display.GetPaneHeight(1), 1.8875, 1e-4);
    EXPECT_NEAR(display.GetPaneHeight(2), 0.1125, 1e-4);
    EXPECT_EQ(Codes(host.Take()), (Notices{{MPN_PANE_HEIGHTS_CHANGED, 0}}));
    Move({300, 200});
    EXPECT_EQ(display.GetMouseMode(), CQvMultiPolyCtrl::ModeIdle);
}

TEST_F(DisplayMouseTest, TheLabelSplitterSetsTheLabelWidth)
{
    Move({99, 50});
    EXPECT_EQ(display.GetMouseMode(), CQvMultiPolyCtrl::ModeOverSplitter);
    EXPECT_EQ(display.cursor().shape(), Qt::SizeHorCursor);
    // Press and release without a move still set the width to the pointer's x and post a notice,
    // so the list at the end holds 99 as well as 160.
    Press({99, 50});
    Release({99, 50});
    EXPECT_EQ(display.GetLabelWidth(), 99);
    EXPECT_EQ(display.GetTrace(m_first)->GetLabelWidth(), 99);
    Move({99, 50});
    Press({99, 50});
    // Left of the display the bar stops at 2 instead of following the pointer to -50.
    Move({-50, 50}, Qt::LeftButton);
    EXPECT_EQ(display.GetSplitterBarPosition(), 2);
    Move({160, 50}, Qt::LeftButton);
    Release({160, 50});
    EXPECT_EQ(display.GetLabelWidth(), 160);
    EXPECT_EQ(Codes(host.Take()), (Notices{{MPN_LABEL_WIDTH_CHANGED, 99}, {MPN_LABEL_WIDTH_CHANGED, 160}}));
}

TEST_F(DisplayMouseTest, ATraceBoundaryMovesInTheLabelColumnOnly)
{
    CMultiPolyPane& pane = *display.GetPane(0);
    // Usable as a display coordinate without adding a pane top, because pane 0 starts at 0.
    const int boundary = pane.GetTrace(0)->GetRect().bottom;
    Move({300, boundary});
    EXPECT_EQ(display.GetMouseMode(), CQvMultiPolyCtrl::ModeIdle) << "not in the data area";
    Move({50, boundary});
    ASSERT_EQ(display.GetMouseMode(), CQvMultiPolyCtrl::ModeOverTraceBoundary);
    Press({50, boundary});
    // Far below the pane, so the limit decides: pane 0 is 130 high and 130 - 10 = 120.
    Move({50, 1000}, Qt::LeftButton);
    EXPECT_EQ(display.GetTraceBarPosition(), 120) << "the trace below keeps 10 pixels";
    Release({50, 1000});
    EXPECT_GT(pane.GetTrace(0)->GetSizeWeight(), pane.GetTrace(1)->GetSizeWeight());
    EXPECT_EQ(pane.GetTrace(1)->GetRect().Height(), 10);
    EXPECT_EQ(Codes(host.Take()), (Notices{{MPN_TRACE_HEIGHTS_CHANGED, 0}}));
}

TEST_F(DisplayMouseTest, LabelClicksReportPaneAndHandle)
{
    // Half this height is a point in the label column above the first trace, where a click has a
    // pane but no trace.
    const int top = display.GetPane(0)->TopLineHeight();
    Press(LabelOf(m_linear));
    Release(LabelOf(m_linear));
    Press({50, top / 2});
    Release({50, top / 2});
    Press(LabelOf(m_linear, 300)); // right of the label column
    Release(LabelOf(m_linear, 300));
    DoubleClick(LabelOf(m_second));
    const LPARAM second = static_cast<LPARAM>(m_second);
    // The high word holds the pane and the low word the handle. Pane 1 gives 1 << 16 plus the
    // handle, while 0xFFFF is pane 0 with -1 cut to 16 bits for no trace. The click at x = 300
    // adds no entry.
    EXPECT_EQ(Codes(host.Take()), (Notices{{MPN_LABEL_CLICKED, 1 << 16 | m_linear},
                                           {MPN_LABEL_CLICKED, 0xFFFF},
                                           {MPN_LABEL_CLICKED, second},
                                           {MPN_LABEL_DBLCLK, second}}));
}

TEST_F(DisplayMouseTest, AClickableTextReportsItsClick)
{
    const QString timebase = QStringLiteral("30 sec");
    display.SetPaneText(2, 2, &timebase, 0, true);
    const TraceRect r = display.GetPane(2)->GetTextRect(2);
    ASSERT_FALSE(r.IsEmpty());
    const QPoint at(r.left + 2, r.top + 2);
    Move(at);
    EXPECT_EQ(display.GetMouseMode(), CQvMultiPolyCtrl::ModeOverText);
    EXPECT_EQ(display.cursor().shape(), Qt::PointingHandCursor);
    Press(at);
    Release(at);
    EXPECT_EQ(Codes(host.Take()), (Notices{{MPN_PANE_TEXT_CLICKED, 0}}));
    QPoint point;
    // Start at -1 so that an output left unwritten fails the checks below.
    int pane = -1, field = -1;
    // The notice carries only 0, so the place of the click has to be fetched from the display.
    display.GetLastTextClick(&point, &pane, &field);
    EXPECT_EQ(point, at);
    EXPECT_EQ(pane, 2);
    EXPECT_EQ(field, 2);
}

// A drop only posts a record and leaves the traces where they are, since the host does not act on
// it. The second round can therefore start from the same row 0 of pane 0.
TEST_F(DisplayMouseTest, ATraceDroppedOnAnotherIsMovedOrCopied)
{
    for (const Qt::KeyboardModifiers keys :
         {Qt::KeyboardModifiers(), Qt::KeyboardModifiers(Qt::ControlModifier)})
    {
        SCOPED_TRACE(keys == Qt::ControlModifier ? "Ctrl" : "plain");
        DragFrom(m_first, LabelOf(m_linear), keys);
        EXPECT_TRUE(display.IsDragImageShown());
        EXPECT_EQ(display.GetDragEffect(),
                  keys == Qt::ControlModifier ? CQvMultiPolyCtrl::EffectCopy : CQvMultiPolyCtrl::EffectMove);
        Release(LabelOf(m_linear), keys);
        EXPECT_FALSE(display.IsDragImageShown());
        const SDragInfo* record = DroppedRecord();
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record, &display.GetPostedDrag());
        // Move and copy share kind 1; the Control bit in m_keyFlags tells them apart. A drop
        // outside the display has kind 2.
        EXPECT_EQ(record->m_kind, 1);
        EXPECT_EQ(record->m_paneIndex, 0);
        EXPECT_EQ(record->m_rowIndex, 0);
        EXPECT_EQ(record->m_targetPane, 1);
        EXPECT_EQ(record->m_targetPosition, 0);
        EXPECT_EQ((record->m_keyFlags & MouseKey::Control) != 0, keys == Qt::ControlModifier);
    }
}

TEST_F(DisplayMouseTest, ATraceDraggedOutOfTheDisplayIsRemoved)
{
    // The display is 400 high, so y = 600 lies below it. No pane is hit, and both target fields
    // become -1.
    DragFrom(m_second, {300, 600});
    EXPECT_EQ(display.GetDragEffect(), CQvMultiPolyCtrl::EffectRemove);
    Release({300, 600});
    const SDragInfo* record = DroppedRecord();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->m_kind, 2);
    EXPECT_EQ(record->m_paneIndex, 0);
    EXPECT_EQ(record->m_rowIndex, 1);
    EXPECT_EQ(record->m_targetPane, -1);
    EXPECT_EQ(record->m_targetPosition, -1);
}

TEST_F(DisplayMouseTest, DropsOntoNothingOrCancelledPostNothing)
{
    // Over the top line there is no trace: refused, and the release posts nothing.
    DragFrom(m_first, {300, 3});
    EXPECT_EQ(display.GetDragEffect(), CQvMultiPolyCtrl::EffectRefused);
    Release({300, 3});
    EXPECT_EQ(DroppedRecord(), nullptr);

    // Back over itself without Ctrl the cursor refuses, yet the drop is posted onto its own place.
    DragFrom(m_first, LabelOf(m_second));
    Move(LabelOf(m_first), Qt::LeftButton);
    EXPECT_EQ(display.GetDragEffect(), CQvMultiPolyCtrl::EffectRefused);
    Release(LabelOf(m_first));
    const SDragInfo* self = DroppedRecord();
    ASSERT_NE(self, nullptr);
    // Both are 0 here: the receiver gets a drop that changes nothing and can recognise it by the
    // equal positions.
    EXPECT_EQ(self->m_targetPosition, self->m_rowIndex);

    // Escape during a drag ends it without a drop.
    DragFrom(m_first, LabelOf(m_linear));
    display.CancelDrag();
    EXPECT_EQ(display.GetMouseMode(), CQvMultiPolyCtrl::ModeIdle);
    EXPECT_FALSE(display.IsDragImageShown());
    // The button is still down after the cancel, so its later release must not count as a drop.
    Release(LabelOf(m_linear));
    EXPECT_EQ(DroppedRecord(), nullptr);

    // A press below nothing cannot start a drag.
    const QPoint header(50, 2);
    Press(header);
    // The 40 pixels are well past the drag threshold, so the mode stays idle because the press hit
    // no trace.
    Move(header + QPoint(0, 40), Qt::LeftButton);
    EXPECT_EQ(display.GetMouseMode(), CQvMultiPolyCtrl::ModeIdle);
    Release(header + QPoint(0, 40));
}

TEST_F(DisplayMouseTest, ATraceDroppedOnAnotherDisplayIsNotResolvedHere)
{
    // The other display answers with a handle of its own table, which means nothing to this one.
    DisplayHost other(QSize(400, 300), QPoint(0, 600));
    other.display.AddACTrace(0, 0, 256, QStringLiteral("O2"), QString(), 0, 0, 1, false, 1, 1, QString(),
                             true, 0, 0);
    // The drag's events all go to this display, so the target point is converted into its
    // coordinates, where it lies outside the client area.
    const QPoint over = display.mapFromGlobal(other.display.mapToGlobal(QPoint(300, 150)));
    DragFrom(m_first, over);
    // The move effect, rather than removal, shows that the display under the pointer was taken
    // into account.
    EXPECT_EQ(display.GetDragEffect(), CQvMultiPolyCtrl::EffectMove);
    Release(over);
    EXPECT_EQ(DroppedRecord(), nullptr);
    EXPECT_TRUE(other.Take().empty());
}

// Without keys a recorded row is accepted whatever its text. Shift alone demands an AC trace whose
// input equals the text, so "EEG" passes and "EOG" or an empty text does not. With Ctrl held the
// text is not compared, even when Shift is down too.
TEST_F(DisplayMouseTest, GridRowsAreAcceptedOnTracesAsTheKeysAllow)
{
    const struct
    {
        const char* what;
        // A selector and not a real handle: 0 is m_first, 1 is m_second and 2 is m_linear,
        // resolved in the loop.
        int handle;
        unsigned keys;
        unsigned short itemValue;
        const char* text;
        bool accepted;
    } cases[] = {
        {"plain on a linear trace", 2, 0, 256, "EEG", true},
        {"not recorded", 0, 0, 0, "EEG", false},
        {"Shift on a linear trace", 2, MouseKey::Shift, 256, "SpO2", false},
        {"Shift on an AC trace of that input", 0, MouseKey::Shift, 256, "EEG", true},
        {"Shift on an AC trace of another input", 0, MouseKey::Shift, 256, "EOG", false},
        {"Shift without a data type", 0, MouseKey::Shift, 256, "", false},
        {"Ctrl and Shift on a linear trace", 2, MouseKey::Shift | MouseKey::Control, 256, "", true},
        {"Ctrl on an AC trace", 1, MouseKey::Control, 256, "", true},
    };
    const HWND window = display.GetSafeHwnd();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const int handle = c.handle == 2 ? m_linear : c.handle == 1 ? m_second : m_first;
        SDragInfo info;
        info.m_kind = 0;
        info.m_sourceHandle = 42;
        info.m_sampleRate = c.itemValue;
        info.m_text = QString::fromLatin1(c.text);
        info.m_keyFlags = c.keys;
        // The query carries screen coordinates. At x = 400 the point lies in the data area, so a
        // row can be dropped on the curve as well as on the label.
        const QPoint screen = display.mapToGlobal(LabelOf(handle, 400));
        info.m_screenX = screen.x();
        info.m_screenY = screen.y();
        const LRESULT answer = SendMessage(window, WM_GRID_DRAGQUERY, reinterpret_cast<WPARAM>(&info), 0);
        EXPECT_EQ(answer, c.accepted ? GRID_DRAG_ACCEPT : 0);
        if (c.accepted)
        {
            // An accepting display writes the pane and row it found back into the sender's record,
            // which works because SendMessage returns only after the handler has run.
            const CCtlTraceBase* trace = display.GetTrace(handle);
            EXPECT_EQ(info.m_paneIndex, trace->GetPaneIndex());
            EXPECT_EQ(info.m_rowIndex, display.GetPane(trace->GetPaneIndex())->IndexOfTrace(handle));
        }
    }
    SDragInfo overTopLine;
    // A non-zero rate rules out the "not recorded" refusal, so the position alone decides.
    overTopLine.m_sampleRate = 256;
    const QPoint top = display.mapToGlobal(QPoint(400, 2));
    overTopLine.m_screenX = top.x();
    overTopLine.m_screenY = top.y();
    EXPECT_EQ(SendMessage(window, WM_GRID_DRAGQUERY, reinterpret_cast<WPARAM>(&overTopLine), 0), 0);
    // A query without a record must be answered with a refusal, not read through the null pointer.
    EXPECT_EQ(SendMessage(window, WM_GRID_DRAGQUERY, 0, 0), 0);
    EXPECT_EQ(SendMessage(window, WM_TRACE_DROP_QUERY, 0, 0), TRACE_DROP_REFUSE);
}
