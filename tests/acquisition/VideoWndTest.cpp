// The video window: the preview's moving picture inside black bands, recordings timed from the study's
// start and an injected tick count, and a server that cannot be reached or dies while recording.
#include "acquisition/VideoWnd.h"
#include "components/video/VideoClasses.h"

#include <QAction>
#include <QImage>
#include <gtest/gtest.h>

namespace
{
// Each test builds its CVideoWnd from the registry filled here and a clock that reads the
// fixture's own members, then calls the window's handlers directly, so no timer or user input is
// needed. Because the clock reads `tick` and `localNow` at the moment of each call, a test moves
// time by changing them. The windows are locals of the test bodies and end before the fixture that
// their clock points to.
class VideoWndTest : public ::testing::Test
{
protected:
    VideoWndTest() { RegisterVideoClasses(&registry); }

    // The tick count moves on by 250 ms each time it is read: the time between the moment a command
    // takes and the server's call counts.
    SVideoClock WndClock()
    {
        SVideoClock clock;
        // Returns the value after the step, so the first reading is 5250 and two successive
        // readings always differ by 250.
        clock.tickCount = [this] { return tick += 250; };
        clock.utcNow = [this] { return localNow - 3600 * kSecond; };
        clock.localNow = [this] { return localNow; };
        return clock;
    }
    static CQvVideoServerObject* ServerOf(const CVideoWnd& window)
    {
        // Null when the window holds no server or one of another class, so check it before use.
        return dynamic_cast<CQvVideoServerObject*>(window.Server());
    }

    // File times count units of 100 ns, which makes ten million of them a second.
    static constexpr std::int64_t kSecond = 10'000'000;
    ClassRegistry registry;
    std::uint32_t tick = 5000;
    // The fields are year, month, day of week, day, hour and so on: the 0 is the day of week, 13
    // the day and 22 the hour.
    std::int64_t studyStart = SystemTimeToFileTime(SYSTEMTIME{2026, 12, 0, 13, 22, 0, 0, 0});
    // Must stay declared after studyStart, since members are initialised in the order of their
    // declaration.
    std::int64_t localNow = studyStart + 90 * kSecond;
};

TEST_F(VideoWndTest, PreviewShowsTheMovingPatternInsideBlackBands)
{
    CVideoWnd window(registry, [] { return std::int64_t(0); }, nullptr, WndClock());
    // Much wider than 4:3, so the height limits the picture and the spare width becomes the side
    // bands checked below.
    window.resize(700, 400);
    window.show();
    EXPECT_TRUE(window.PreviewAction()->isEnabled());
    EXPECT_FALSE(window.StopAction()->isEnabled());
    window.OnPreview();
    ASSERT_TRUE(window.IsPreviewing()) << window.StatusText();
    EXPECT_EQ(window.StatusText(), "Preview of Camera 1.");
    EXPECT_FALSE(window.PreviewAction()->isEnabled());
    EXPECT_TRUE(window.StopAction()->isEnabled());

    const QImage first = window.Picture();
    // Steps one frame by hand, so the comparison does not depend on timing.
    window.OnFrame();
    const QImage second = window.Picture();
    ASSERT_FALSE(first.isNull());
    EXPECT_NE(first, second) << "the picture moves from frame to frame";
    const QRect area = window.VideoArea();
    const QRect picture = window.PictureRect();
    // Multiplied crosswise to stay in whole numbers: 640 * 3 and 480 * 4 are both 1920.
    EXPECT_EQ(picture.width() * 3, picture.height() * 4) << "the server's 640 x 480 keep their shape";
    ASSERT_GT(picture.left(), area.left()) << "a wide window letterboxes at the sides";

    const QImage shown = window.grab().toImage();
    EXPECT_EQ(shown.pixel(area.left() + 2, area.center().y()), qRgb(0, 0, 0));
    EXPECT_EQ(shown.pixel(area.right() - 2, area.center().y()), qRgb(0, 0, 0));
    // A fourteenth of the width is the middle of a bar one seventh wide: in a picture 420 wide, 30
    // pixels into a bar of 60. Widget coordinates match the grabbed image's pixels only at a
    // device pixel ratio of 1.
    EXPECT_EQ(shown.pixel(picture.left() + picture.width() / 14, picture.top() + picture.height() / 3),
              qRgb(255, 255, 255))
        << "the first colour bar shows";
    shown.save(QStringLiteral(TOLVANE_SCREENSHOT_DIR "/video-window.png"));

    window.OnStopPreview();
    EXPECT_FALSE(window.IsPreviewing());
    EXPECT_TRUE(window.Picture().isNull());
    EXPECT_TRUE(window.PreviewAction()->isEnabled());
}

TEST_F(VideoWndTest, RecordingsAreTimedFromTheStudysStartAndTheTick)
{
    struct Case
    {
        bool study;
        std::int64_t expectedStart; // the tick count moved 250 ms between the command and the call
    };
    // Both rows expect the same time by different routes: the first adds the elapsed time to the
    // study's start, the second starts from the local clock, which stands at that same moment.
    const Case cases[] = {
        {true, studyStart + 90 * kSecond + 250 * 10'000},
        {false, studyStart + 90 * kSecond + 250 * 10'000}, // without a study: from now
    };
    for (const Case& c : cases)
    {
        // A start of 0 tells the window that there is no study.
        const std::int64_t start = c.study ? studyStart : 0;
        CVideoWnd window(registry, [start] { return start; }, nullptr, WndClock());
        EXPECT_TRUE(window.RecordAction()->isEnabled());
        EXPECT_FALSE(window.StopRecordingAction()->isEnabled());
        window.OnRecord();
        ASSERT_TRUE(window.IsRecording()) << window.StatusText();
        // 22:00:00 plus 90 s; the 250 ms of the tick do not show in whole seconds.
        EXPECT_EQ(window.StatusText(), "Recording since 22:01:30.");
        EXPECT_FALSE(window.RecordAction()->isEnabled());
        EXPECT_TRUE(window.StopRecordingAction()->isEnabled());
        EXPECT_TRUE(window.MarkAction()->isEnabled());
        window.OnMark();
        // A minute passes on the wall clock only, so the stop must come from localNow and not from
        // the tick count.
        localNow += 60 * kSecond;
        window.OnStopRecording();
        EXPECT_FALSE(window.IsRecording());
        CQvVideoServerObject* server = ServerOf(window);
        ASSERT_NE(server, nullptr);
        ASSERT_EQ(server->Recordings().size(), 1u);
        EXPECT_EQ(server->Recordings()[0].start, c.expectedStart);
        EXPECT_EQ(server->Recordings()[0].stop, localNow) << "a stop without seconds is now";
        EXPECT_EQ(server->Marks().size(), 1u);
        EXPECT_EQ(server->ClientName(), "Tolvane");
        // Both cases share the fixture, so the minute is taken back; otherwise the second would
        // start at 22:02:30. The tick count may run on, because only differences between readings
        // matter.
        localNow -= 60 * kSecond;
    }
}

TEST_F(VideoWndTest, AServerThatCannotBeReachedOrDiesIsReported)
{
    // No video classes are registered here, so the window finds no server to create.
    ClassRegistry empty;
    {
        CVideoWnd window(empty, [] { return std::int64_t(0); }, nullptr, WndClock());
        window.OnPreview();
        EXPECT_FALSE(window.IsPreviewing());
        EXPECT_NE(window.StatusText().find("The video server could not be reached."), std::string::npos);
        EXPECT_NE(window.StatusText().find(kVideoConnectError), std::string::npos);
        window.OnRecord();
        EXPECT_FALSE(window.IsRecording());
        EXPECT_EQ(window.Server(), nullptr);
    }

    CVideoWnd window(registry, [this] { return studyStart; }, nullptr, WndClock());
    window.resize(400, 400);
    window.OnPreview();
    window.OnRecord();
    ASSERT_TRUE(window.IsRecording());
    // The window is not told directly: it notices the loss at its next frame, which is why OnFrame
    // comes before the checks.
    ServerOf(window)->Shutdown();
    const QImage before = window.Picture();
    window.OnFrame();
    EXPECT_FALSE(window.IsRecording());
    EXPECT_EQ(window.StatusText(), "The video server stopped answering: the recording ended.");
    EXPECT_TRUE(window.IsPreviewing()) << "the local preview goes on";
    EXPECT_NE(window.Picture(), before);
    EXPECT_TRUE(window.RecordAction()->isEnabled());

    // A server that refuses a new recording leaves the window as it was, with the reason.
    window.OnRecord();
    EXPECT_FALSE(window.IsRecording());
    EXPECT_NE(window.StatusText().find("The video server did not start recording."), std::string::npos);
}
} // namespace
