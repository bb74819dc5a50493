// The impedance window: which electrodes it shows, the rows of a configuration, a measurement, the
// picture, the threshold and its notifications.
#include "acquisition/ImpedanceWnd.h"
#include "foundation/AppRegistry.h"
#include "foundation/SettingsAccessors.h"
#include "foundation/SharedUtils.h"
#include "platform/WindowTimer.h"
#include "platform/com/SafeArray.h"
#include "recording/ImpedanceData.h"
#include "recording/RecordingConfig.h"
#include "res/FrameMessages.h"
#include "tests/acquisition/RecordingUiTest.h"
#include "tests/testmain/TempHome.h"
#include "tests/testmain/ThreadedSuites.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <array>
#include <gtest/gtest.h>

namespace
{
using Rows = std::vector<std::tuple<std::string, int, bool>>; // label, channel position, dual

// Builds the smallest capabilities text the window reads: whether the reference is measured, then
// the list of channels.
std::string Capabilities(const std::string& channels, const char* reference = "NO")
{
    return std::string("<PSGCAPABILITIES><REFIMPEDANCE>") + reference + "</REFIMPEDANCE><CHANNELS>" + channels +
           "</CHANNELS></PSGCAPABILITIES>";
}

std::string Channel(int id, const char* impedance)
{
    return "<CHANNEL><ID>" + std::to_string(id) + "</ID><IMPEDANCE>" + impedance + "</IMPEDANCE></CHANNEL>";
}

// The tests vary only the name, the id and the rate. The id links the channel to the capabilities,
// and a rate of 0 stands for a channel that records nothing.
CChannelInfo ElectrodeInput(const std::string& name, std::int32_t id, std::int32_t rate)
{
    return CChannelInfo(0, name, rate, "uV", 100.0f, 0.0f, 0, {}, id, 0, 0.0f, 0.0f, {}, 0.0f, false);
}

SafeArray* FloatArray(const std::vector<float>& values)
{
    SafeArray* array = SafeArray::CreateVector(VT_R4, 0, static_cast<unsigned long>(values.size()));
    // The array starts at index 0, so element i is the i-th value of the list.
    for (std::size_t i = 0; i < values.size(); ++i)
        array->PutElement({static_cast<long>(i)}, &values[i]);
    return array;
}

Rows RowsOf(const CImpedanceWnd& window)
{
    Rows rows;
    for (const auto& bar : window.Bars())
        rows.emplace_back(bar->label, bar->channelPosition, bar->dual);
    return rows;
}

// The owner's side: receives the window's notifications.
class Owner : public QObject, public MessageWindow
{
public:
    Owner()
    {
        // The handle is what the window under test gets as the address of its owner, so it must
        // exist before a test asks for it.
        CreateHandle(this);
        OnMessage(WM_IMPEDANCE_NOTIFY,
                  [this](Message& message)
                  {
                      // The codes are kept in order of arrival, so the tests can check both their
                      // number and their sequence.
                      codes.push_back(message.wParam);
                      return LRESULT{0};
                  });
    }
    std::vector<WPARAM> codes;
};

class ImpedanceWndTest : public ::testing::Test
{
protected:
    // The caches are emptied on both sides of a test, so that a setting read by one test does not
    // reach the next. The temporary home already exists here, because members are built before
    // this body runs.
    ImpedanceWndTest() { ResetAllSettingsCachesForTest(); }
    ~ImpedanceWndTest() override { ResetAllSettingsCachesForTest(); }

    // Channels 3 (measured), 5 (measured, not recorded), 7 (recorded, not measured), 9 (dual).
    void BuildFour(CImpedanceWnd& window, const char* reference = "YES")
    {
        // The measured channels are loaded before the bars are built, since the bars are the
        // channels found in both lists. C3 gets position 0. C4 takes no position because its rate
        // is 0. ECG takes position 1 but has no bar, which puts Chin at position 2.
        window.LoadImpedanceChannels(Capabilities(Channel(3, "YES") + Channel(5, "YES") + Channel(9, "DUAL"), reference));
        CRecordingConfig config(10);
        config.AddChannel(ElectrodeInput("C3", 3, 200));
        config.AddChannel(ElectrodeInput("C4", 5, 0));
        config.AddChannel(ElectrodeInput("ECG", 7, 100));
        config.AddChannel(ElectrodeInput("Chin", 9, 50));
        window.BuildBars(config);
    }

    // Channels 1, 2 (measured) and 3 (measured as `third` says), recorded under `names`, measured at `ohms`
    // against a threshold of 10 kOhm.
    void BuildMeasuredThree(CImpedanceWnd& window, const std::array<const char*, 3>& names, const char* third,
                            const std::vector<float>& ohms)
    {
        // No reference is measured here, so the rows 0, 1 and 2 are simply the channels 1, 2 and
        // 3.
        window.LoadImpedanceChannels(Capabilities(Channel(1, "YES") + Channel(2, "YES") + Channel(3, third)));
        CRecordingConfig config(10);
        for (int id = 1; id <= 3; ++id)
            config.AddChannel(ElectrodeInput(names[id - 1], id, 200));
        window.BuildBars(config);
        window.SetThreshold(10);
        // One value is given for each channel and none for the reference, so the list must hold
        // three values.
        window.SetImpedanceData(CImpedanceData(FloatArray(ohms), 3, false));
    }

    TempHome home;
};

// Each of the three channels (red low byte, blue third) goes to two thirds, rounded down, on its own.
TEST(ImpedanceColourTest, DarkenColourTakesTwoThirdsOfEachChannel)
{
    // Each channel is multiplied by 2 and divided by 3 in whole numbers. In 0x010203 the parts 1,
    // 2 and 3 become 0, 1 and 2; in 0x3C9600 the 60 becomes 40 (0x28) and the 150 becomes 100
    // (0x64).
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {
        {0x000000, 0x000000}, {0xFFFFFF, 0xAAAAAA}, {0x0000FF, 0x0000AA}, {0x00FF00, 0x00AA00},
        {0xFF0000, 0xAA0000}, {0x010203, 0x000102}, {0x3C9600, 0x286400}};
    for (const auto& [colour, darker] : cases)
        EXPECT_EQ(DarkenColour(colour), darker) << std::hex << colour;
}

TOLVANE_THREADED_SUITE(ImpedanceWndTest);

TEST_F(ImpedanceWndTest, TheCapabilitiesSayWhichElectrodesAreMeasured)
{
    struct Case
    {
        const char* name;
        std::string capabilities;
        std::vector<int> channels;
        bool reference;
    };
    std::string many;
    // The ids run from 0 to 100, one more than the window keeps.
    for (int id = 0; id < 101; ++id)
        many += Channel(id, "YES");
    // Only the exact words "YES" and "DUAL" count, so "yes" is passed over, and a dual channel
    // carries a flag in its number. Entries without an id or an impedance, with a negative id or
    // under another element are skipped without ending the list: channel 4 after them is still
    // found.
    const Case cases[] = {
        {"kinds", Capabilities(Channel(1, "YES") + Channel(2, "DUAL") + Channel(3, "NO") + Channel(4, "yes"), "YES"),
         {1, 2 | CImpedanceWnd::kDualFlag}, true},
        {"reference in lower case", Capabilities(Channel(1, "YES"), "yes"), {1}, false},
        {"missing parts and negative ids",
         Capabilities("<CHANNEL><ID>1</ID></CHANNEL><CHANNEL><IMPEDANCE>YES</IMPEDANCE></CHANNEL>" + Channel(-2, "YES") +
                      "<OTHER><ID>3</ID><IMPEDANCE>YES</IMPEDANCE></OTHER>" + Channel(4, "YES")),
         {4}, false},
        {"at most 100", Capabilities(many), {}, false},
        {"not XML", "<PSGCAPABILITIES", {}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CImpedanceWnd window;
        // This first load leaves channel 50 and a reference behind, so each case also shows that
        // the second load clears both, even when its text is not XML.
        window.LoadImpedanceChannels(Capabilities(Channel(50, "YES"), "YES")); // replaced, not added to
        window.LoadImpedanceChannels(c.capabilities);
        // The row's own list is empty and unused here. The first hundred channels are kept, so the
        // last one is 99.
        if (std::string(c.name) == "at most 100")
        {
            ASSERT_EQ(window.ImpedanceChannels().size(), 100u);
            EXPECT_EQ(window.ImpedanceChannels().back(), 99);
        }
        else
            EXPECT_EQ(window.ImpedanceChannels(), c.channels);
        EXPECT_EQ(window.HasReference(), c.reference);
    }
}

TEST_F(ImpedanceWndTest, OneRowPerMeasuredRecordedChannelAfterTheReference)
{
    CImpedanceWnd window;
    BuildFour(window);
    // Positions count every recorded channel (ECG too); C4 records nothing.
    EXPECT_EQ(RowsOf(window), (Rows{{"Ref+GND", -1, false}, {"C3", 0, false}, {"Chin", 2, true}}));
    // The rows begin 60 pixels down, below the controls, and the reference takes a row like any
    // channel.
    EXPECT_EQ(window.GetContentHeight(), 60 + window.GetRowPitch() * 3);

    // Rebuilt without the reference and with a shorter list: the surplus bar goes.
    window.LoadImpedanceChannels(Capabilities(Channel(9, "YES")));
    CRecordingConfig config(10);
    config.AddChannel(ElectrodeInput("Chin", 9, 50));
    window.BuildBars(config);
    // Chin is now the first recorded channel, so its position drops from 2 to 0, and it is no
    // longer dual because the new capabilities say "YES".
    EXPECT_EQ(RowsOf(window), (Rows{{"Chin", 0, false}}));
    EXPECT_EQ(window.GetContentHeight(), 60 + window.GetRowPitch());

    // 120 measured channels and the reference fill 100 rows.
    std::string channels;
    CRecordingConfig large(10);
    for (int id = 0; id < 120; ++id)
    {
        channels += Channel(id, "YES");
        large.AddChannel(ElectrodeInput("E" + std::to_string(id), id, 10));
    }
    window.LoadImpedanceChannels(Capabilities(channels, "YES"));
    window.BuildBars(large);
    // The reference takes the first of the 100 rows and leaves 99 for channels, so the list ends
    // with E98.
    EXPECT_EQ(window.Bars().size(), 100u);
    EXPECT_EQ(window.Bars().back()->label, "E98");
}

TEST_F(ImpedanceWndTest, AMeasurementFillsTheRowsOrIsIgnoredWhole)
{
    CImpedanceWnd window;
    BuildFour(window);
    // Two channels, two blocks, reference last.
    window.SetImpedanceData(CImpedanceData(FloatArray({1000, 2000, 1500, 2500, 700}), 2, true));
    // Reads the bars anew at each call, so the same expression serves before and after a
    // measurement.
    const auto values = [&]
    {
        std::vector<std::pair<float, float>> pairs;
        for (const auto& bar : window.Bars())
            pairs.emplace_back(bar->value, bar->secondValue);
        return pairs;
    };
    using Values = std::vector<std::pair<float, float>>;
    // The values come in blocks of one value per measured channel: 1000 and 2000, then 1500 and
    // 2500, with the reference's 700 last. Each row takes its value from both blocks, so C3 holds
    // 1000 and 1500. The reference has one value, and its second stays at -1.
    EXPECT_EQ(values(), (Values{{700, -1}, {1000, 1500}, {2000, 2500}}));
    // One channel measured of two: the record is ignored, the reference row included.
    window.SetImpedanceData(CImpedanceData(FloatArray({4000, -1, 900}), 2, true));
    // The -1 stands where Chin's value belongs. The rows keep the earlier values, so neither the
    // good 4000 nor the reference's 900 is taken over.
    EXPECT_EQ(values(), (Values{{700, -1}, {1000, 1500}, {2000, 2500}}));
    // An array that fits no layout gives an empty record: ignored too.
    window.SetImpedanceData(CImpedanceData(FloatArray({4000, 5000, 6000}), 2, false));
    // Two channels without a reference need two or four values; three fit neither.
    EXPECT_EQ(values(), (Values{{700, -1}, {1000, 1500}, {2000, 2500}}));

    // The command carries one entry for each row, the reference included.
    const std::unique_ptr<TSaveImpedanceCmd> save = window.MakeSaveImpedanceCmd();
    ASSERT_EQ(save->GetCount(), 3);
    std::int32_t position = 0;
    float value = 0;
    float second = 0;
    // Entries are counted by row, and the position returned with each is the recording's. Entry 2
    // is Chin at position 2, entry 0 the reference at -1.
    ASSERT_TRUE(save->GetEntry(2, &position, &value, &second));
    EXPECT_EQ(std::make_tuple(position, value, second), std::make_tuple(2, 2000.0f, 2500.0f));
    ASSERT_TRUE(save->GetEntry(0, &position, &value, &second));
    EXPECT_EQ(std::make_tuple(position, value, second), std::make_tuple(-1, 700.0f, -1.0f));
}

TEST_F(ImpedanceWndTest, TheBarsAreDrawnInStepsAgainstTheThreshold)
{
    CImpedanceWnd window;
    BuildMeasuredThree(window, {"C3", "O1", "A1"}, "YES", {5000, 99500, 3000});
    // Set on the bar itself, after a complete measurement has filled the other two rows.
    window.Bars()[2]->value = CImpedanceWnd::kUnknownValue;
    const auto render = [&]
    {
        // The painting goes into an image of fixed size, so the window need not be shown or
        // resized for the pixel checks.
        QImage image(320, 200, QImage::Format_RGB32);
        QPainter painter(&image);
        window.Paint(painter, image.size());
        return image;
    };
    QImage image = render();
    const QColor empty = window.palette().color(QPalette::Base);
    // Looks 7 pixels below the top of a row, which lies inside the bar. It reads whatever the
    // image variable holds at the time, so a new rendering is seen as soon as it is assigned.
    const auto at = [&](int x, int row) { return image.pixelColor(x, 60 + window.GetRowPitch() * row + 7); };
    // 5 kOhm: five steps of 1.2 pixels from x = 100, the first in the colour of 0 %, the last of 40 %.
    EXPECT_EQ(at(100, 0), ToQColor(PercentToColour(0)));
    EXPECT_EQ(at(105, 0), ToQColor(PercentToColour(40)));
    EXPECT_EQ(at(106, 0), empty);
    EXPECT_EQ(at(219, 0), empty);
    // 99.5 kOhm and more: the whole 120 pixels, the last step in the colour of 990 %.
    EXPECT_EQ(at(219, 1), ToQColor(PercentToColour(990)));
    // Without this check the comparison above could pass on an undrawn bar, if that colour were
    // the background's.
    EXPECT_NE(at(219, 1), empty);
    // "Unknown" draws no bar.
    EXPECT_EQ(at(100, 2), window.palette().color(QPalette::Button));
    EXPECT_EQ(CImpedanceWnd::SingleValueText(99500), "100+ k\u03A9");
    EXPECT_EQ(CImpedanceWnd::SingleValueText(4400), "4 k\u03A9");
    EXPECT_EQ(CImpedanceWnd::SingleValueText(-10), "Unknown");

    // A threshold of 0 colours every step as 100 %.
    window.SetThreshold(0);
    // The picture is a snapshot, so it must be drawn again before the new threshold shows.
    image = render();
    // No share can be worked out against a threshold of 0, so even the first step gets the colour
    // of 100 %, not of 0 %.
    EXPECT_EQ(at(100, 0), ToQColor(PercentToColour(100)));
    QDir().mkpath(QStringLiteral(TOLVANE_SCREENSHOT_DIR));
    window.resize(320, 200);
    window.grab().save(QStringLiteral(TOLVANE_SCREENSHOT_DIR "/impedance-window.png"));
}

// The rows' texts are as whole as their font draws them unclipped, descenders and the ohm sign included,
// whatever the height of the font the system gives for the rows.
TEST_F(ImpedanceWndTest, EachRowShowsItsTextWhole)
{
    CImpedanceWnd window;
    // The labels contain letters that reach below the line, and the values bring in the ohm sign,
    // so a row that is too low would cut off ink.
    BuildMeasuredThree(window, {"Leg g", "Jaw", "Qy"}, "DUAL", {2000, 10000, 20000});
    const QColor background = window.palette().color(QPalette::Button);
    // A new QImage has undefined contents, so it is filled first; otherwise stray dark pixels
    // could count as ink.
    const auto blank = [&](int height)
    {
        QImage image(440, height, QImage::Format_RGB32);
        image.fill(background);
        return image;
    };
    // One row more than the content needs, so that the edge of the image cannot be what cuts the
    // last row.
    QImage drawn = blank(window.GetContentHeight() + window.GetRowPitch());
    {
        // The inner block ends the painter before the image is examined.
        QPainter painter(&drawn);
        window.Paint(painter, drawn.size());
    }
    // The first and last rows of ink (dark pixels) in a part of an image; {-1, -1} for none.
    const auto ink = [](const QImage& image, const QRect& part)
    {
        std::pair<int, int> rows{-1, -1};
        for (int y = part.top(); y <= part.bottom(); ++y)
            for (int x = part.left(); x <= part.right(); ++x)
                if (qGray(image.pixel(x, y)) < 128)
                {
                    // The scan goes from top to bottom, so the first hit is kept and the last one
                    // keeps moving down.
                    rows.first = rows.first < 0 ? y : rows.first;
                    rows.second = y;
                }
        return rows;
    };
    // The height of a text's ink drawn with the rows' font with nothing to clip it.
    const auto wholeHeight = [&](const QString& text)
    {
        // The baseline at 50 in an image 100 pixels high leaves room above and below the text.
        QImage image = blank(100);
        QPainter painter(&image);
        painter.setFont(CImpedanceWnd::TextFont());
        painter.setPen(window.palette().color(QPalette::ButtonText));
        painter.drawText(QPoint(10, 50), text);
        // The painter must be finished before the pixels are read.
        painter.end();
        const auto [top, bottom] = ink(image, image.rect());
        // Both ends are included, hence the 1. A text with ink in rows 40 to 52 is 13 pixels high.
        return bottom - top + 1;
    };
    // The labels lie left of the bar, which starts at x = 100, and the values right of its end at
    // 219. The right limit 439 is the last column of the image, which is 440 wide.
    const struct
    {
        int row;
        int left;
        int right;
        QString text;
    } texts[] = {
        {0, 10, 90, QStringLiteral("Leg g")}, {0, 225, 439, QString::fromUtf8("2 k\u03A9")},
        {1, 10, 90, QStringLiteral("Jaw")},   {1, 225, 439, QString::fromUtf8("10 k\u03A9")},
        {2, 10, 70, QStringLiteral("Qy")},
    };
    for (const auto& t : texts)
    {
        SCOPED_TRACE(t.text.toStdString());
        const int top = 60 + window.GetRowPitch() * t.row;
        const auto [first, last] =
            ink(drawn, QRect(QPoint(t.left, top), QPoint(t.right, top + window.GetRowPitch() - 1)));
        // With no ink the first row is -1, which fails here, before the heights are compared.
        ASSERT_GE(first, top);
        // A text clipped at its top or bottom has fewer rows of ink than the same text drawn
        // freely.
        EXPECT_EQ(last - first + 1, wholeHeight(t.text));
    }
}

TEST_F(ImpedanceWndTest, ScrollingStaysWithinTheContent)
{
    CImpedanceWnd window;
    std::string channels;
    CRecordingConfig config(10);
    for (int id = 0; id < 10; ++id)
    {
        channels += Channel(id, "YES");
        config.AddChannel(ElectrodeInput("E" + std::to_string(id), id, 10));
    }
    window.LoadImpedanceChannels(Capabilities(channels));
    window.BuildBars(config);
    window.resize(300, 100);
    window.show();
    // The window must have handled its new size before its scroll range is read.
    Flush();
    // Ten rows below the controls in a window 100 pixels high.
    const int bottom = 60 + 10 * window.GetRowPitch() - 100;
    ASSERT_EQ(window.GetMaxScrollPos(), bottom);
    struct Step
    {
        int code;
        // Matters for code 5 only, which moves straight to this position; code 4 is given 0 and
        // leaves the position alone.
        int thumb;
        int position;
    };
    // Codes 1 and 0 move by 10 down and up, codes 3 and 2 by 100, and each move stops at the ends.
    // The expected positions hold for a bottom between 110 and 210, which means a row pitch of 15
    // to 25 pixels: only then does the second step reach 110 and the next one stop at the bottom.
    for (const Step step : {Step{1, 0, 10}, Step{3, 0, 110}, Step{3, 0, bottom}, Step{0, 0, bottom - 10},
                            Step{2, 0, bottom - 110}, Step{2, 0, 0}, Step{5, 500, bottom}, Step{4, 0, bottom}})
    {
        window.OnVScroll(step.code, step.thumb);
        EXPECT_EQ(window.GetScrollPos(), step.position) << step.code;
    }
    // The controls scroll along with the rows: the button lies at 10 when the position is 0 and
    // moves up by the whole scroll position.
    EXPECT_EQ(window.SaveButton()->y(), 10 - bottom);
    // Grown to show everything: back at the top.
    window.resize(300, 400);
    Flush();
    EXPECT_EQ(window.GetScrollPos(), 0);
    EXPECT_EQ(window.Slider()->pos(), QPoint(95, 20));
}

TEST_F(ImpedanceWndTest, TheThresholdIsKeptInOhmsAndTellsTheOwnerOnceItRests)
{
    struct Case
    {
        // Stored in ohms but used in kilohms, so 15400 is loaded as 15.4. Values outside 0 to 100
        // kOhm are brought to the nearer end: 250000 gives 100 and -5 gives 0.
        int stored;
        float loaded;
    };
    for (const Case c : {Case{250000, 100.0f}, Case{-5, 0.0f}, Case{15400, 15.4f}})
    {
        // Written before the window is constructed, because the window takes its threshold from
        // the setting then. The name must match, letter for letter, the one read at the end of the
        // test.
        CAppRegistry(true, kSettingsCompany, kAcquisitionProductFolder).WriteInt("Settings", "ImpdanceThreshold", c.stored);
        const CImpedanceWnd window;
        EXPECT_FLOAT_EQ(window.GetThreshold(), c.loaded) << c.stored;
    }
    // Lives outside the block below, so the window is gone before its owner.
    Owner owner;
    ManualTimerClock clock;
    // The manual clock is put in place before the window exists, so that the window's delay runs
    // on it and passes only when the test advances it.
    ScopedTimerClock useClock(clock);
    {
        CImpedanceWnd window;
        window.Create(nullptr, owner.GetSafeHwnd(), 1);
        window.Slider()->setValue(20);
        clock.Advance(CImpedanceWnd::kThresholdDelayMs - 1);
        // By the end of the next advance nearly two delays have passed since the first move, but
        // one millisecond less than one delay since this move.
        window.Slider()->setValue(25); // moved again before resting: the wait starts over
        clock.Advance(CImpedanceWnd::kThresholdDelayMs - 1);
        // A notification that had been sent too early would be delivered here and show up in the
        // list.
        Flush();
        EXPECT_TRUE(owner.codes.empty()); // still moving
        clock.Advance(1);
        Flush();
        EXPECT_EQ(owner.codes, std::vector<WPARAM>{IMPN_THRESHOLD_CHANGED});
        clock.Advance(10 * CImpedanceWnd::kThresholdDelayMs); // one notification per rest
        // No timer runs on after the notification, so a resting slider does not report again.
        EXPECT_EQ(clock.RunningTimers(), 0);
        // Qt ignores a click on a disabled button, so the button is enabled first.
        window.EnableSaveButton();
        window.SaveButton()->click();
        Flush();
        EXPECT_EQ(owner.codes, (std::vector<WPARAM>{IMPN_THRESHOLD_CHANGED, IMPN_SAVE_RESULTS}));
        EXPECT_FLOAT_EQ(window.GetThreshold(), 25.0f);
    }
    // Read after the window is destroyed: the 25 kOhm chosen on the slider is in the settings as
    // 25000 ohms.
    EXPECT_EQ(CAppRegistry(true, kSettingsCompany, kAcquisitionProductFolder).GetInt("Settings", "ImpdanceThreshold", 0),
              25000);
}
} // namespace
