// The video client: error texts, the preview's source choice, recording times from an injected tick
// count, the picture size, the letterbox, and the substitute server and engine it runs against.
#include "acquisition/QvVideoView.h"
#include "components/video/VideoClasses.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/SafeArray.h"

#include <QComboBox>
#include <QImage>
#include <array>
#include <gtest/gtest.h>

namespace
{
// A server whose answers a test sets.
class FakeServer : public ComObject<IQvVideoServer>
{
public:
    HRESULT GetClassId(CLSID* clsid) override
    {
        *clsid = CLSID_QvVideoServer;
        return S_OK;
    }
    // The block goes out as it stands and the answer is S_OK even when it is empty or short, so
    // checking the length is left to the view.
    HRESULT GetVideoFormat(std::vector<std::uint8_t>* out) override
    {
        *out = block;
        return S_OK;
    }
    HRESULT GetCurrentSource(std::string* name, std::int32_t* index) override
    {
        // An empty source makes the call fail and leaves both outputs untouched; any other text is
        // answered with index 3.
        if (source.empty())
            return E_FAIL;
        *name = source;
        *index = 3;
        return S_OK;
    }
    std::int32_t GetStatus() override { return 1; }
    HRESULT MarkTime() override { return S_OK; }
    HRESULT Reserved8() override { return S_OK; }
    HRESULT Reserved9() override { return S_OK; }
    HRESULT StartRecordingAt(std::int64_t time, std::int32_t* answer) override
    {
        // The time is kept before the answer is given, so a refused start is listed too. A refusal
        // travels only in the answer, since the call itself returns S_OK.
        starts.push_back(time);
        *answer = startAnswer;
        return S_OK;
    }
    HRESULT Reserved11() override { return S_OK; }
    HRESULT StopRecordingAt(std::int64_t time) override
    {
        // The time is kept even when stopResult is a failure, which lets a test count the attempts
        // made on a failing server.
        stops.push_back(time);
        return stopResult;
    }
    HRESULT Reserved13() override { return S_OK; }
    HRESULT Refresh() override { return S_OK; }

    std::vector<std::uint8_t> block;
    std::string source;
    std::int32_t startAnswer = 0;
    HRESULT stopResult = S_OK;
    std::vector<std::int64_t> starts, stops;
};

class FakeSourceList : public ComObject<IQvVideoSourceList>
{
public:
    // The index is 1 whatever the names hold, even for an empty list. With A, B, C it points to B.
    HRESULT GetSources(std::vector<std::string>* out, std::int32_t* index) override
    {
        *out = names;
        *index = 1;
        return S_OK;
    }
    std::vector<std::string> names;
};

// An engine without a source chooser.
class PlainEngine : public ComObject<IQvVideoEngine>
{
public:
    // The comma operator stores the value first and then returns S_OK.
    HRESULT GetValue(std::int32_t* value) override { return *value = 5, S_OK; }
    HRESULT SelectSource(const std::string& name, std::int32_t index) override
    {
        // Name and index are joined, as in "X/1", so one text comparison checks both.
        selected.push_back(name + "/" + std::to_string(index));
        return S_OK;
    }
    HRESULT SetOutput(std::int32_t) override { return S_OK; }
    HRESULT Place(const QRect&) override { return S_OK; }
    HRESULT Stop() override { return S_OK; }
    HRESULT SetValue(std::int32_t) override { return S_OK; }
    HRESULT SetPair(std::int32_t, std::int32_t) override { return S_OK; }
    HRESULT SetMode(std::int32_t) override { return S_OK; }
    // The registry's factory makes the engine, so a test holds no pointer to the instance and
    // reads this static list instead. It outlives each test and has to be cleared before use.
    static inline std::vector<std::string> selected;
};

TEST(VideoErrorText, PrefixDescriptionSystemMessageAndTheCode)
{
    // The error information belongs to the thread and outlasts a single test, so it is cleared
    // first to keep an earlier reason out of these texts.
    SetThreadErrorInfo(std::nullopt);
    EXPECT_EQ(FormatComErrorText(0, "Video"), "Video\n\t(Error=00000000)\n");
    // A null prefix drops the whole first line, not just its text.
    EXPECT_EQ(FormatComErrorText(E_INVALIDARG, nullptr), "The parameter is incorrect.\n\t(Error=80070057)\n");

    // A server that cannot be made leaves its reason for the message.
    ClassRegistry empty;
    // Both pointers are declared outside the try block so that they can be checked after the
    // throw.
    ComPtr<IQvVideoServer> server;
    ComPtr<IQvVideoServerClient> client;
    HRESULT hr = S_OK;
    try
    {
        ConnectVideoServer(empty, "", "Tolvane", &server, &client);
    }
    catch (const ComError& error)
    {
        hr = error.Error();
    }
    EXPECT_EQ(hr, REGDB_E_CLASSNOTREG);
    EXPECT_FALSE(server);
    // The reason left by the failed connection stands between the prefix and the system's message.
    // Formatting consumes it, so the same code formatted again gives the system's message alone.
    EXPECT_EQ(FormatComErrorText(hr, "Video"),
              std::string("Video\n") + kVideoConnectError + "\nClass not registered\n\t(Error=80040154)\n");
    EXPECT_EQ(FormatComErrorText(hr, nullptr), "Class not registered\n\t(Error=80040154)\n") << "read once";
    // This call leaves error information on the thread, so the next line clears it for the tests
    // that follow.
    EXPECT_EQ(SetComErrorInfo(nullptr, CLSID_QvVideoServer, IQvVideoServer::kIid, 0, "x"), DISP_E_EXCEPTION);
    SetThreadErrorInfo(std::nullopt);
}

TEST(VideoConnection, TheSubstituteServerLearnsItsClientAndAnotherComputerIsRefused)
{
    ClassRegistry registry;
    ASSERT_EQ(RegisterVideoClasses(&registry), S_OK);
    ComPtr<IQvVideoServer> server;
    ComPtr<IQvVideoServerClient> client;
    ConnectVideoServer(registry, "", "Tolvane", &server, &client);
    ASSERT_TRUE(server && client);
    // The cast holds only because RegisterVideoClasses filled this registry, which makes the
    // server behind the interface a CQvVideoServerObject.
    EXPECT_EQ(static_cast<CQvVideoServerObject*>(server.Get())->ClientName(), "Tolvane");
    // Both pointers still hold the first connection here. The refused call has to empty them and
    // not leave the old server in place.
    EXPECT_THROW(ConnectVideoServer(registry, "no-such-computer-x", "", &server, &client), ComError);
    EXPECT_FALSE(server || client);
    SetThreadErrorInfo(std::nullopt);
}

class VideoPreviewTest : public ::testing::Test
{
protected:
    VideoPreviewTest() { RegisterVideoClasses(&registry); }
    ClassRegistry registry;
    // The fixture keeps its own references to the server and the list, while the views are handed
    // the raw pointers from Get().
    ComPtr<FakeServer> server = MakeComObject<FakeServer>();
    ComPtr<FakeSourceList> list = MakeComObject<FakeSourceList>();
};

TEST_F(VideoPreviewTest, StartPreviewTakesTheStoredSourceElseTheListElseTheServer)
{
    struct Case
    {
        const char* name;
        bool withServer;
        bool withList;
        std::vector<std::string> listNames;
        std::string serverSource;
        std::string stored;
        bool throws;
        bool running;
        std::string source;
    };
    // A list that is present decides alone: when it is empty, Start throws although the server
    // could offer "Camera 1". The server is asked only without a list, and a stored source goes
    // before both. Finding no source at all is no error; the view just does not run.
    const Case cases[] = {
        {"nothing offers a source", false, false, {}, "", "", false, false, ""},
        {"a server without a source", true, false, {}, "", "", false, false, ""},
        {"an empty list", true, true, {}, "Camera 1", "", true, false, ""},
        {"the list's chosen entry", true, true, {"A", "B", "C"}, "Camera 1", "", false, true, "B"},
        {"the server's source", true, false, {}, "Camera 1", "", false, true, "Camera 1"},
        {"the stored source first", true, true, {"A", "B"}, "Camera 1", "Kept", false, true, "Kept"},
    };
    for (const Case& c : cases)
    {
        // The server and the list are shared by all cases, so both are set again on each pass,
        // while the view is built anew.
        server->source = c.serverSource;
        list->names = c.listNames;
        CQvVVPreview view(registry, c.withServer ? server.Get() : nullptr, c.withList ? list.Get() : nullptr);
        if (!c.stored.empty())
            view.SetSource(c.stored, 0);
        if (c.throws)
        {
            try
            {
                view.Start(1, 0, QRect(0, 0, 320, 240));
                // Reached only when Start returns without throwing, which is a failure for this
                // case.
                ADD_FAILURE() << c.name;
            }
            catch (const ComError& error)
            {
                EXPECT_EQ(error.Error(), E_INVALIDARG) << c.name;
            }
        }
        else
            view.Start(1, 0, QRect(0, 0, 320, 240));
        EXPECT_EQ(view.IsRunning(), c.running) << c.name;
        std::string source;
        std::int32_t index = -1;
        // Without a source the view answers S_FALSE and an empty name, which is not a failure
        // code. This holds after a throwing Start as well.
        EXPECT_EQ(view.GetSource(&source, &index), c.source.empty() ? S_FALSE : S_OK) << c.name;
        EXPECT_EQ(source, c.source) << c.name;
        // Command 21 has state 2 while the preview runs and 1 while it does not.
        EXPECT_EQ(view.CommandState(21), c.running ? 2 : 1) << c.name;
    }
}

TEST_F(VideoPreviewTest, WithoutAChooserTheEngineSelectsTheFirstSource)
{
    ClassRegistry plain;
    // The engine is registered under the usual engine class id, so the view creates this one
    // without knowing the difference.
    plain.Register({CLSID_QvVideoEngine, "Plain.Engine", "", "", {}, FactoryOf<PlainEngine>()});
    PlainEngine::selected.clear();
    list->names = {"X", "Y"};
    CQvVVPreview view(plain, nullptr, list.Get());
    view.Start(1, 0, QRect(0, 0, 10, 10));
    // The list answers index 1, which would be Y, yet the name selected is X, the first entry.
    EXPECT_EQ(PlainEngine::selected, std::vector<std::string>{"X/1"});
    // The pointer starts out non-null so that the check below can tell that the failed query set
    // it to null.
    void* chooser = &view;
    EXPECT_EQ(view.QueryExtension(IQvVideoSourceChooser::kIid, &chooser), E_NOINTERFACE);
    EXPECT_EQ(chooser, nullptr);
    std::int32_t value = 0;
    view.GetEngineValue(&value);
    EXPECT_EQ(value, 5);
}

namespace
{
// A server with the extension interface, which keeps the calls made through it.
class ExtendedServer : public ComObject<IQvVideoServer, IQvVideoServerExtension>
{
public:
    HRESULT GetClassId(CLSID* clsid) override { return *clsid = CLSID_QvVideoServer, S_OK; }
    HRESULT GetVideoFormat(std::vector<std::uint8_t>*) override { return E_FAIL; }
    // This server offers no source, so a view that uses it has to take one from the list.
    HRESULT GetCurrentSource(std::string*, std::int32_t*) override { return E_FAIL; }
    std::int32_t GetStatus() override { return 0; }
    HRESULT MarkTime() override { return S_OK; }
    HRESULT Reserved8() override { return S_OK; }
    HRESULT Reserved9() override { return S_OK; }
    HRESULT StartRecordingAt(std::int64_t, std::int32_t*) override { return S_OK; }
    HRESULT Reserved11() override { return S_OK; }
    HRESULT StopRecordingAt(std::int64_t) override { return S_OK; }
    HRESULT Reserved13() override { return S_OK; }
    HRESULT Refresh() override { return S_OK; }
    HRESULT Reserved3() override { return S_OK; }
    HRESULT Reserved4() override { return S_OK; }
    HRESULT Call(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d, std::int32_t e) override
    {
        calls.push_back({a, b, c, d, e});
        // S_FALSE differs from both plain success and a failure, so a test can see that the view
        // hands the server's result on unchanged.
        return S_FALSE;
    }
    std::vector<std::array<std::int32_t, 5>> calls;
};

// An engine that is its own source chooser and keeps the values it is given.
class ChoosingEngine : public ComObject<IQvVideoEngine, IQvVideoSourceChooser>
{
public:
    HRESULT GetValue(std::int32_t* value) override { return *value = 0, S_OK; }
    HRESULT SelectSource(const std::string&, std::int32_t) override { return S_OK; }
    HRESULT SetOutput(std::int32_t) override { return S_OK; }
    HRESULT Place(const QRect&) override { return S_OK; }
    HRESULT Stop() override { return ++stops, S_OK; }
    HRESULT SetValue(std::int32_t value) override { return values.push_back(value), S_OK; }
    HRESULT SetPair(std::int32_t, std::int32_t) override { return S_OK; }
    HRESULT SetMode(std::int32_t) override { return S_OK; }
    HRESULT Choose(const std::vector<std::string>&, std::int32_t index, std::int32_t* position) override
    {
        // The proposed index comes back as the chosen position, as if the user had accepted it.
        return *position = index, S_OK;
    }
    static inline std::vector<std::int32_t> values;
    static inline int stops = 0;
};
} // namespace

// The server's class id as text, its extension's call and the chooser's value pass through the view; a
// view without them answers that it has none.
TEST_F(VideoPreviewTest, TheServersClassIdItsExtensionAndTheChooserAreReachedThroughTheView)
{
    CQvVVPreview bare(registry, nullptr, nullptr);
    EXPECT_EQ(bare.GetServerClassIdText(), "");
    // Without a server the answer is E_FAIL; with a server that lacks the extension it is
    // E_NOINTERFACE.
    EXPECT_EQ(bare.CallServerExtension(1, 2, 3, 4, 5), E_FAIL);
    bare.SetChooserValue(9); // no chooser: nothing happens

    CQvVVPreview plain(registry, server.Get(), nullptr);
    EXPECT_EQ(plain.GetServerClassIdText(), CLSID_QvVideoServer.ToString());
    EXPECT_EQ(plain.CallServerExtension(1, 2, 3, 4, 5), E_NOINTERFACE) << "a server without the extension";

    ClassRegistry choosing;
    choosing.Register({CLSID_QvVideoEngine, "Choosing.Engine", "", "", {}, FactoryOf<ChoosingEngine>()});
    ChoosingEngine::values.clear();
    auto extended = MakeComObject<ExtendedServer>();
    list->names = {"A", "B"};
    CQvVVRecord record(choosing, extended.Get(), list.Get());
    EXPECT_EQ(record.CallServerExtension(10, -20, 30, 0, 7), S_FALSE);
    EXPECT_EQ(extended->calls, (std::vector<std::array<std::int32_t, 5>>{{10, -20, 30, 0, 7}}));
    // The chooser is part of the engine, so the preview has to be running before a value can reach
    // it.
    record.StartPreview(1, 0, QRect(0, 0, 10, 10), 0);
    ASSERT_TRUE(record.IsRunning());
    // Values the engine may have received during the start are dropped, so that only the 42
    // remains to be compared.
    ChoosingEngine::values.clear();
    record.SetChooserValue(42);
    EXPECT_EQ(ChoosingEngine::values, std::vector<std::int32_t>{42});

    // Pausing the recording view stops its engine's picture.
    const int stops = ChoosingEngine::stops;
    record.PauseRecording();
    EXPECT_FALSE(record.IsRunning());
    EXPECT_EQ(ChoosingEngine::stops, stops + 1);
}

TEST_F(VideoPreviewTest, TheSizeComesFromTheServersBlockElseFromTheEngine)
{
    server->block.assign(64, 0);
    // Each number is two bytes with the low byte first: 0x80 + 0x02 * 256 = 640 and 0xE0 + 0x01 *
    // 256 = 480. The width lies behind the height in the block, but GetVideoSize returns it first.
    server->block[58] = 0x80; // 640 wide
    server->block[59] = 0x02;
    server->block[56] = 0xE0; // 480 high
    server->block[57] = 0x01;
    std::int32_t first = 0, second = 0;
    CQvVVPreview preview(registry, server.Get(), nullptr);
    ASSERT_EQ(preview.GetVideoSize(&first, &second), S_OK);
    EXPECT_EQ(first, 640);
    EXPECT_EQ(second, 480);

    // A block too short to hold the size is not read past its end.
    server->block.assign(40, 0xFF);
    EXPECT_EQ(preview.GetVideoSize(&first, &second), E_FAIL) << "no engine yet";
    // Resize is enough to create the engine, so the same call that failed above now gets its
    // answer from there.
    preview.Resize(QRect(0, 0, 100, 100));
    EXPECT_EQ(preview.GetVideoSize(&first, &second), S_OK);
    CQvVVRecord record(registry, server.Get(), nullptr);
    EXPECT_EQ(record.GetVideoSize(&first, &second), E_FAIL) << "the record view asks the server only";
}

class VideoRecordTest : public VideoPreviewTest
{
protected:
    SVideoClock Clock()
    {
        SVideoClock clock;
        // The tick is read at each call, so a test moves time by setting the member. The lambda
        // captures the fixture, which has to outlive any view using this clock.
        clock.tickCount = [this] { return tick; };
        // The two fixed times differ so that a recorded value shows which clock it came from.
        clock.utcNow = [] { return std::int64_t(111); };
        clock.localNow = [] { return std::int64_t(222); };
        return clock;
    }
    std::uint32_t tick = 0;
};

TEST_F(VideoRecordTest, TimesFollowTheStudysStartTheOffsetAndTheTicks)
{
    const SYSTEMTIME start{2026, 12, 0, 13, 10, 0, 0, 0};
    const std::int64_t startTime = SystemTimeToFileTime(start);
    struct Case
    {
        std::uint32_t startTick, tickAtStart, stopTick, tickAtStop;
        std::int32_t offsetMs, seconds;
        std::int64_t expectedStartMs, expectedStopMs; // after the study's start
    };
    // The start is the study's start plus offset plus the ticks passed since startTick: 500 +
    // (1250 - 1000) = 750 ms. The stop is offset plus seconds plus its own delay: 500 + 60000 +
    // 100 = 60600 ms. In the second case unsigned subtraction carries over the wrap: 0x64 -
    // 0xFFFFFF00 gives 0x164, or 356 ms, and the stop comes to 10016 ms.
    const Case cases[] = {
        {1000, 1250, 2000, 2100, 500, 60, 750, 750 + 60000 + 100 - 250},
        {0xFFFFFF00u, 0x64, 0x10, 0x20, 0, 10, 356, 356 + 10000 + 16 - 356}, // across the wrap
    };
    for (const Case& c : cases)
    {
        auto recorded = MakeComObject<FakeServer>();
        CQvVVRecord view(registry, recorded.Get(), nullptr, Clock());
        EXPECT_EQ(view.SetStartTime(start), 1);
        // The tick has to be set before the call, because the view reads the clock inside it.
        tick = c.tickAtStart;
        view.StartRecording(c.offsetMs, c.startTick);
        EXPECT_EQ(view.CommandState(22), 2);
        EXPECT_EQ(view.CommandState(23), 1);
        tick = c.tickAtStop;
        view.StopRecording(c.seconds, c.stopTick);
        ASSERT_EQ(recorded->starts.size(), 1u);
        ASSERT_EQ(recorded->stops.size(), 1u);
        // File times count units of 100 nanoseconds, so one millisecond is 10,000 of them.
        EXPECT_EQ(recorded->starts[0], startTime + c.expectedStartMs * 10'000);
        EXPECT_EQ(recorded->stops[0], startTime + c.expectedStopMs * 10'000);
        EXPECT_FALSE(view.IsRecording());
    }

    // Without seconds the stop is now, and only a running recording is stopped.
    auto recorded = MakeComObject<FakeServer>();
    {
        CQvVVRecord view(registry, recorded.Get(), nullptr, Clock());
        // Nothing is being recorded yet, so no stop reaches the server.
        view.StopRecording(5, 0);
        EXPECT_TRUE(recorded->stops.empty());
        view.StartRecording(0, 0);
        view.MarkRecording(false);
        // No study start was set on this view, so the time is the 111 from utcNow.
        EXPECT_EQ(recorded->starts.back(), 111);
    }
    // The view is gone after the inner block, so its destructor's stop is already listed, with the
    // 222 from localNow.
    EXPECT_EQ(recorded->stops, std::vector<std::int64_t>{222}) << "the view stops its recording when it goes";
}

TEST_F(VideoRecordTest, ARefusingOrDyingServerIsReportedAndNeverEndsTheProgram)
{
    // Any start answer other than 0 counts as a refusal, although the call returns S_OK. The view
    // throws and does not count as recording, so its destructor sends no stop.
    server->startAnswer = 7;
    {
        CQvVVRecord view(registry, server.Get(), nullptr, Clock());
        EXPECT_THROW(view.StartRecording(0, 0), ComError);
        EXPECT_FALSE(view.IsRecording());
    }
    server->startAnswer = 0;
    server->stopResult = RPC_E_DISCONNECTED;
    {
        CQvVVRecord view(registry, server.Get(), nullptr, Clock());
        view.StartRecording(0, 0);
        EXPECT_THROW(view.StopRecording(3, 0), ComError);
        EXPECT_FALSE(view.IsRecording()) << "not asked to stop again";
    }
    {
        CQvVVRecord view(registry, server.Get(), nullptr, Clock());
        view.StartRecording(0, 0);
    } // the destructor's stop fails and is swallowed
    // The refused start led to no stop, the explicit stop to one and the last destructor to one,
    // which makes two.
    EXPECT_EQ(server->stops.size(), 2u);

    // The substitute server after it has gone.
    ComPtr<IQvVideoServer> substitute;
    ASSERT_EQ(registry.CreateInstance(CLSID_QvVideoServer, &substitute), S_OK);
    // The view is declared after the substitute and so is destroyed first, while still recording
    // on a server that has shut down. Its destructor must not throw.
    CQvVVRecord view(registry, substitute.Get(), nullptr, Clock());
    view.StartRecording(0, 0);
    static_cast<CQvVideoServerObject*>(substitute.Get())->Shutdown();
    EXPECT_FALSE(view.GetServerStatus());
    EXPECT_THROW(view.Refresh(), ComError);
}

TEST(VideoLetterbox, BlackBandsAroundTheInnerRectangleOnly)
{
    QImage image(100, 80, QImage::Format_RGB32);
    image.fill(Qt::white);
    PaintLetterbox(&image, QRect(0, 0, 100, 80), QRect(0, 0, 100, 80));
    EXPECT_EQ(image.pixel(0, 0), qRgb(255, 255, 255)) << "equal rectangles paint nothing";

    // The inner rectangle covers x 10 to 79 and y 20 to 59, so the probes sit on both sides of
    // each edge. The outer one ends at column 97, yet the probes in column 99 are expected to be
    // black too.
    PaintLetterbox(&image, QRect(0, 0, 98, 78), QRect(10, 20, 70, 40)); // inner to (80, 60)
    const std::tuple<int, int, bool> probes[] = {
        {50, 19, true},  {50, 20, false}, {50, 59, false}, {50, 60, true}, {9, 30, true},
        {10, 30, false}, {79, 30, false}, {80, 30, true},  {99, 79, true}, {99, 30, true},
    };
    for (const auto& [x, y, black] : probes)
        EXPECT_EQ(image.pixel(x, y) == qRgb(0, 0, 0), black) << x << "," << y;
    // A null image has to be accepted; the test passes if the call returns.
    PaintLetterbox(nullptr, QRect(0, 0, 9, 9), QRect(1, 1, 2, 2));
}

TEST(VideoHelpers, TimesAndTextArrays)
{
    // File times count from 1601, and this is the well-known value for the start of 1970. The
    // third field is the weekday, with 4 for Thursday.
    EXPECT_EQ(SystemTimeToFileTime({1970, 1, 4, 1, 0, 0, 0, 0}), 116444736000000000LL);
    // A leap day in its last second, with 999 milliseconds, shows that no field is lost or rounded
    // on the way there and back.
    const SYSTEMTIME back = FileTimeToSystemTime(SystemTimeToFileTime({2024, 2, 4, 29, 23, 59, 58, 999}));
    EXPECT_EQ(std::tuple(back.wYear, back.wMonth, back.wDay, back.wDayOfWeek, back.wHour, back.wMinute,
                         back.wSecond, back.wMilliseconds),
              std::tuple(2024, 2, 29, 4, 23, 59, 58, 999));

    SafeArray* array = nullptr;
    EXPECT_EQ(StringArrayToSafeArray({}, &array), S_FALSE);
    ASSERT_EQ(StringArrayToSafeArray({"Camera 1", "Camera 2"}, &array), S_OK);
    std::vector<std::string> texts{"kept"};
    // The texts are appended, so what the vector held before stays in front.
    SafeArrayToStringArray(array, texts);
    EXPECT_EQ(texts, (std::vector<std::string>{"kept", "Camera 1", "Camera 2"}));
    QComboBox combo;
    FillComboFromSafeArray(&combo, array);
    EXPECT_EQ(combo.count(), 2);
    EXPECT_EQ(combo.itemText(1), QStringLiteral("Camera 2"));
    // The array belongs to the caller, who destroys it once both readers are done with it.
    SafeArray::Destroy(array);
    // Windows limits this kind of computer name to 15 characters.
    EXPECT_LE(GetLocalComputerName().size(), 15u);
}

TEST(VideoSubstitute, TheEnginePlaysAMovingPatternInsideBlackBands)
{
    ClassRegistry registry;
    RegisterVideoClasses(&registry);
    ComPtr<IQvVideoServer> server;
    ASSERT_EQ(registry.CreateInstance(CLSID_QvVideoServer, &server), S_OK);
    CQvVVPreview view(registry, server.Get(), nullptr);
    view.Start(1, 0, QRect(0, 0, 400, 200));
    ASSERT_TRUE(view.IsRunning());
    // The cast relies on RegisterVideoClasses having registered CQvVideoEngineObject as the
    // engine.
    auto* engine = static_cast<CQvVideoEngineObject*>(view.Engine());
    EXPECT_EQ(engine->Source(), "Camera 1");
    const QImage first = engine->RenderFrame(0);
    const QImage later = engine->RenderFrame(10);
    ASSERT_EQ(first.size(), QSize(400, 200));
    EXPECT_NE(first, later) << "the picture moves";
    // At a height of 200 a 4:3 picture is about 266 wide, which leaves some 67 black columns on
    // each side. Column 10 lies in the left band and column 200 in the picture.
    EXPECT_EQ(first.pixel(10, 100), qRgb(0, 0, 0)) << "a 4:3 picture in a wide place has bands at the sides";
    EXPECT_NE(first.pixel(200, 50), qRgb(0, 0, 0));
    first.save(QStringLiteral(TOLVANE_VIDEO_SCREENSHOT));
    view.Stop();
    // A stopped engine still answers, but with a null image.
    EXPECT_TRUE(engine->RenderFrame(0).isNull());
}
} // namespace
