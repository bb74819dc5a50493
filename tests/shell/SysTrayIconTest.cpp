// The tray icon over a recording notification area, the frame's chart notice through it, and the
// single-instance guard between a first and a later instance.
#include "tests/shell/FrameTestSupport.h"
#include "tests/platform/gui/WindowTestSupport.h"

#include "res/FrameMessages.h"
#include "res/StringIds.h"
#include "res/StringTable.h"
#include "shell/InstanceChecker.h"
#include "shell/SysTrayIcon.h"
#include "tests/testmain/ThreadedSuites.h"

#include <QApplication>
#include <QStyle>
#include <atomic>
#include <thread>

namespace
{
// The record is held by value, so each entry keeps what the tray passed at that moment, whatever
// the tray does to its own record later.
struct TrayCall
{
    char kind; // 'A' add, 'M' modify, 'D' delete
    STrayIconRecord record;
};

// The tray takes ownership of its area, so the area writes to a vector that the fixture owns. A
// test can then read the calls while the tray lives and also after it is gone.
class RecordingTrayArea : public ITrayArea
{
public:
    explicit RecordingTrayArea(std::vector<TrayCall>* calls) : m_calls(calls) {}
    // The handler is written through the static pointer without a check, so a fixture or test must
    // point s_mouse at a live function before it gives this area to a tray.
    void SetMouseHandler(std::function<void(unsigned, unsigned)> mouse) override { *s_mouse = std::move(mouse); }
    bool Add(const STrayIconRecord& record) override { return Note('A', record); }
    bool Modify(const STrayIconRecord& record) override { return Note('M', record); }
    bool Delete(unsigned id) override
    {
        // A delete passes an id alone, so in a noted 'D' call everything but the id has its
        // default value.
        STrayIconRecord record;
        record.id = id;
        return Note('D', record);
    }
    // The area's click callback, for a test to press the icon.
    static inline std::function<void(unsigned, unsigned)>* s_mouse = nullptr;

private:
    bool Note(char kind, const STrayIconRecord& record)
    {
        m_calls->push_back({kind, record});
        return true;
    }
    std::vector<TrayCall>* m_calls;
};

struct Click
{
    const char* operation;
    unsigned id;
};

// The button and move operations are overridden to note which one ran and for which id. The
// position is dropped, so no test depends on where the pointer is.
class ClickRecorder : public CCustomSysTrayIcon
{
public:
    using CCustomSysTrayIcon::CCustomSysTrayIcon;
    std::vector<Click> clicks;
    void OnLButtonDown(unsigned id, QPoint) override { clicks.push_back({"LDown", id}); }
    void OnRButtonUp(unsigned id, QPoint) override { clicks.push_back({"RUp", id}); }
    void OnMButtonDblClk(unsigned id, QPoint) override { clicks.push_back({"MDbl", id}); }
    void OnMouseMove(unsigned id, QPoint) override { clicks.push_back({"Move", id}); }
};

// The areas write into this fixture's members, so each test keeps its tray as a local variable,
// which is destroyed before the fixture.
class SysTrayIconTest : public ::testing::Test
{
protected:
    SysTrayIconTest() { RecordingTrayArea::s_mouse = &mouse; }
    ~SysTrayIconTest() override { RecordingTrayArea::s_mouse = nullptr; }

    QIcon Icon() const { return QApplication::style()->standardIcon(QStyle::SP_ComputerIcon); }

    std::function<void(unsigned, unsigned)> mouse;
    std::vector<TrayCall> calls;
};

TEST_F(SysTrayIconTest, KeepsOneRecordPerIdAndAddsBeforeModifying)
{
    CSysTrayIcon tray(std::make_unique<RecordingTrayArea>(&calls));
    EXPECT_TRUE(tray.AddIcon(Icon(), 7, QStringLiteral("first")));
    EXPECT_FALSE(tray.AddIcon(Icon(), 7, QStringLiteral("second")));
    EXPECT_FALSE(tray.AddIcon(QIcon(), 8, QStringLiteral("no icon")));
    EXPECT_EQ(tray.Record(7)->tooltip, QStringLiteral("first"));
    EXPECT_EQ(tray.Record(8), nullptr);
    EXPECT_TRUE(calls.empty()) << "an added icon is not shown yet";

    EXPECT_TRUE(tray.ShowIcon(7));
    EXPECT_TRUE(tray.ShowIcon(7));
    // Two shows of one icon give two calls: the first adds it, and the second finds it shown and
    // modifies it.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].kind, 'A');
    EXPECT_EQ(calls[1].kind, 'M');
    EXPECT_EQ(calls[0].record.flags, NIF_MESSAGE | NIF_ICON | NIF_TIP);

    // An unknown id is refused by every operation.
    EXPECT_FALSE(tray.ShowIcon(9));
    EXPECT_FALSE(tray.ShowBalloon(9, "t", "x", NIIF_INFO, 1));
    EXPECT_FALSE(tray.SetTooltip(9, "x"));
    EXPECT_FALSE(tray.HideIcon(9));
    EXPECT_FALSE(tray.RemoveIcon(9));

    // Hiding keeps the record, so the next show adds the icon again.
    EXPECT_TRUE(tray.HideIcon(7));
    EXPECT_EQ(calls.back().kind, 'D');
    // Flags of 0 go with a hidden icon whose record is still held; only RemoveIcon below makes
    // Record(7) null.
    EXPECT_EQ(tray.Record(7)->flags, 0u);
    tray.ShowIcon(7);
    EXPECT_EQ(calls.back().kind, 'A');
    EXPECT_TRUE(tray.RemoveIcon(7));
    EXPECT_EQ(tray.Record(7), nullptr);
}

TEST_F(SysTrayIconTest, BalloonTakesMillisecondsAndTextsAreCutToTheirFields)
{
    CSysTrayIcon tray(std::make_unique<RecordingTrayArea>(&calls));
    tray.AddIcon(Icon(), 1, QString(300, QLatin1Char('t')));
    // The icon is shown first, so the balloon that follows arrives as a modify and not as an add.
    tray.ShowIcon(1);
    // A pair of UTF-16 units at the cut is not split.
    const QString title = QString(62, QLatin1Char('a')) + QString::fromUcs4(U"\U0001F600");
    // The title is 62 letters plus one character of two UTF-16 units, 64 in all. The field has
    // room for 63 and a terminator, and a cut at 63 would leave half of the pair, so 62 letters
    // remain.
    EXPECT_TRUE(tray.ShowBalloon(1, title, QString(400, QLatin1Char('x')), NIIF_INFO, 30));
    // This refers to an element inside the vector. The next tray call may reallocate it, so every
    // check through this name must stay above the SetTooltip call.
    const STrayIconRecord& shown = calls.back().record;
    EXPECT_EQ(calls.back().kind, 'M');
    // ShowBalloon is given 30 seconds and the area gets 30 * 1000 = 30000 milliseconds.
    EXPECT_EQ(shown.timeoutMs, 30000u);
    EXPECT_EQ(shown.flags & NIF_INFO, NIF_INFO);
    EXPECT_EQ(shown.balloonIcon, NIIF_INFO);
    EXPECT_EQ(shown.tooltip.size(), 127);
    EXPECT_EQ(shown.balloonTitle, QString(62, QLatin1Char('a')));
    EXPECT_EQ(shown.balloonText.size(), 255);

    EXPECT_TRUE(tray.SetTooltip(1, QString(200, QLatin1Char('z'))));
    EXPECT_EQ(calls.back().record.tooltip, QString(127, QLatin1Char('z')));
}

TEST_F(SysTrayIconTest, AClickReachesTheOperationOfItsKindWithTheIconsId)
{
    ClickRecorder tray(std::make_unique<RecordingTrayArea>(&calls));
    tray.AddIcon(Icon(), 4, {});
    // The tray has handed its handler to the area by now. Calling an empty std::function would
    // throw, so the test stops here if it is missing.
    ASSERT_TRUE(mouse);
    mouse(4, WM_LBUTTONDOWN);
    mouse(4, WM_RBUTTONUP);
    // Id 5 was never added, yet its click is still delivered: clicks are passed on by message
    // without a lookup of the record.
    mouse(5, WM_MBUTTONDBLCLK);
    mouse(4, WM_MOUSEMOVE);
    mouse(4, 0x1234); // not a mouse message
    // Five messages went in and four clicks come out, because 0x1234 matches no operation. The
    // assertion also guards the indexing in the loop below.
    ASSERT_EQ(tray.clicks.size(), 4u);
    const Click expected[] = {{"LDown", 4}, {"RUp", 4}, {"MDbl", 5}, {"Move", 4}};
    for (std::size_t i = 0; i < std::size(expected); ++i)
    {
        EXPECT_STREQ(tray.clicks[i].operation, expected[i].operation) << i;
        EXPECT_EQ(tray.clicks[i].id, expected[i].id) << i;
    }
}

TEST_F(SysTrayIconTest, DestroyingTheTrayTakesEveryShownIconAway)
{
    {
        CSysTrayIcon tray(std::make_unique<RecordingTrayArea>(&calls));
        tray.AddIcon(Icon(), 1, {});
        tray.AddIcon(Icon(), 2, {});
        tray.ShowIcon(1);
        tray.ShowIcon(2);
        // The two adds are dropped here, so what is counted after the scope comes from the
        // destructor alone.
        calls.clear();
    }
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].kind, 'D');
    EXPECT_EQ(calls[1].kind, 'D');
    EXPECT_FALSE(mouse) << "the area no longer calls a tray that is gone";
}

class TrayFrameTest : public FrameFixtureBase, public ::testing::Test
{
protected:
    // The frame's tray records into this fixture's members: it goes first.
    ~TrayFrameTest() override
    {
        // The frame is inherited, so without this reset it would outlive the members declared
        // here, and its tray would write into destroyed objects. The pointer is cleared only after
        // the tray is gone.
        frame.reset();
        RecordingTrayArea::s_mouse = nullptr;
    }

    std::function<void(unsigned, unsigned)> mouse;
    std::vector<TrayCall> calls;
};

TOLVANE_THREADED_SUITE(TrayFrameTest);

TEST_F(TrayFrameTest, AWaitingChartRowShowsTheBalloonUnlessTheChartIsVisible)
{
    // This must come before SetTrayArea, because the area stores the tray's handler through this
    // pointer.
    RecordingTrayArea::s_mouse = &mouse;
    MakeFrame(true);
    frame->SetTrayArea(std::make_unique<RecordingTrayArea>(&calls));
    EXPECT_TRUE(calls.empty()) << "the frame's icon is not shown at creation";

    PostMessage(frame->GetSafeHwnd(), WM_OBSCHART_NOTIFY, 0, 1);
    // A posted message is handled only when the queue is flushed, so the calls can be checked only
    // after this.
    FlushPosted();
    // One notice makes two calls, since the icon was not shown yet: an add, then a modify that
    // carries the balloon.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].kind, 'A');
    EXPECT_EQ(calls[1].kind, 'M');
    EXPECT_EQ(calls[1].record.id, CMainFrame::kObsChartTrayId);
    EXPECT_EQ(calls[1].record.balloonTitle, ToQString(LoadString(IDS_OBS_TRAY_TITLE)));
    EXPECT_EQ(calls[1].record.balloonText, ToQString(LoadString(IDS_OBS_TRAY_TEXT)));
    EXPECT_EQ(calls[1].record.timeoutMs, 30000u);
    SaveScreenshot(*frame, "tray-notice-frame");

    // Once the chart is in sight, a waiting row does not call for the tray.
    PostMessage(frame->GetSafeHwnd(), WM_OBSCHART_NOTIFY, 0, 0);
    FlushPosted();
    // Whatever the visibility message caused is dropped, so the last check sees the second waiting
    // row alone.
    calls.clear();
    PostMessage(frame->GetSafeHwnd(), WM_OBSCHART_NOTIFY, 0, 1);
    FlushPosted();
    EXPECT_TRUE(calls.empty());
}

TOLVANE_THREADED_SUITE(InstanceCheckerTest);

TEST(InstanceCheckerTest, ALaterInstanceFindsTheFirstAndRaisesItsWindow)
{
    TempHome home;
    // The record of the first instance is shared by the whole process. It is reset here and again
    // near the end, so that other tests and this one do not find each other's instance.
    CInstanceChecker::ResetFirstInstance();
    struct MainWindow : QWidget, MessageWindow
    {
        MainWindow() { CreateHandle(this); }
    } window;
    // The window starts minimized so that the final check can tell that it was raised.
    window.showMinimized();
    const HWND handle = window.GetSafeHwnd();
    ASSERT_TRUE(handle);

    CInstanceChecker first(QStringLiteral("Test"));
    CInstanceChecker other(QStringLiteral("Other"));
    ASSERT_TRUE(first.TrackFirstInstanceRunning(&window));
    EXPECT_FALSE(other.PreviousInstanceRunning()) << "another instance name is another guard";

    // The later instance waits for answers on a thread of its own, as a second process would.
    CInstanceChecker later(QStringLiteral("Test"));
    // The flag is set last in the thread, after both results are written, and join comes before
    // they are read, so the plain variables need no lock.
    std::atomic<bool> done = false;
    std::uint32_t answered = 0;
    bool found = false;
    std::thread second(
        [&]
        {
            found = later.PreviousInstanceRunning();
            answered = later.ActivatePreviousInstance();
            done = true;
        });
    // The window belongs to this thread and can answer only while events are processed here.
    // Calling join straight away would leave the later instance waiting for an answer that cannot
    // come.
    EXPECT_TRUE(ProcessEventsUntil([&] { return done.load(); }, 60000));
    second.join();
    EXPECT_TRUE(found);
    EXPECT_EQ(answered, handle.id);
    EXPECT_FALSE(window.isMinimized());

    // This checker has not looked for a previous instance, so it has nothing to raise although the
    // first one is still tracked.
    CInstanceChecker none(QStringLiteral("Test"));
    EXPECT_EQ(none.ActivatePreviousInstance(), 0u) << "without a found instance there is nothing to raise";
    CInstanceChecker::ResetFirstInstance();
    // The reset alone ends the guard: the object that tracked the first instance is still in
    // scope.
    EXPECT_FALSE(none.PreviousInstanceRunning());
}
} // namespace
