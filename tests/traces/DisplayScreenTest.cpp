/*
 * Plays 14 seconds of made-up signals into a three-pane display, one second at a time, then grabs
 * a picture and looks for the expected colours in it. The wave functions give a value for a point
 * in time, Second samples them into blocks, and ColumnHas searches one pixel column of the
 * picture. The clock is set before the samples of each second are added, as in a running
 * recording.
 */
#include "tests/traces/DisplayFixture.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <cmath>
#include <numbers>
#include <random>

namespace
{
constexpr ColourRef kEegColour = MakeColourRef(0, 0, 160);
constexpr ColourRef kEcgColour = MakeColourRef(170, 0, 0);

// One second of a signal at `rate` samples per second, starting at second `t`.
std::vector<float> Second(int rate, int t, double (*wave)(double, std::mt19937&), std::mt19937& noise)
{
    // Times continue across calls, so neighbouring blocks join without a jump: at 256 per second,
    // sample 128 of second 3 is taken at 3.5.
    std::vector<float> block(rate);
    for (int i = 0; i < rate; ++i)
        block[i] = static_cast<float>(wave(t + static_cast<double>(i) / rate, noise));
    return block;
}

// A 10 Hz and a slower 1.3 Hz wave with random noise on top. The generator comes by reference and
// advances, so the EEG traces share the waves but differ in noise.
double Eeg(double s, std::mt19937& noise)
{
    std::normal_distribution<double> n(0, 8e-6);
    return 25e-6 * std::sin(2 * std::numbers::pi * 10 * s) +
           15e-6 * std::sin(2 * std::numbers::pi * 1.3 * s) + n(noise);
}

// Repeats every 0.9 seconds: a half sine in the first 0.04 seconds, peaking at 1.2e-3 when the
// phase is 0.02, then a small slow wave. The unused generator keeps the signature that Second
// expects.
double Ecg(double s, std::mt19937&)
{
    const double phase = std::fmod(s, 0.9);
    return phase < 0.04 ? 1.2e-3 * std::sin(std::numbers::pi * phase / 0.04) : 0.05e-3 * std::sin(6 * s);
}

// Excludes `bottom` and wants the exact colour, so a pixel blended with the background does not
// count.
bool ColumnHas(const QImage& image, int x, int top, int bottom, ColourRef colour)
{
    for (int y = top; y < bottom; ++y)
        if (ToColourRef(image.pixelColor(x, y)) == colour)
            return true;
    return false;
}
} // namespace

TEST(TraceDisplayScreen, ALiveDisplaySweepsItsPanes)
{
    DisplayHost host(QSize(900, 520));
    CQvMultiPolyCtrl& display = host.display;
    display.SetPaneTimebase(0, 10);
    display.SetPaneTimebase(1, 30);
    display.SetPaneTimebase(2, 10);
    display.SetPaneHeight(0, 2.0f);
    for (int pane = 0; pane < 3; ++pane)
    {
        display.ShowPaneGrid(pane, true);
        const QString timebase = pane == 1 ? QStringLiteral("30 sec") : QStringLiteral("10 sec");
        display.SetPaneText(pane, 2, &timebase, 0, true);
    }
    const QString study = QStringLiteral("Demo study");
    display.SetPaneText(0, 0, &study, MakeColourRef(0, 0, 128), false);
    const QString names[] = {QStringLiteral("C3-A2"), QStringLiteral("C4-A1"), QStringLiteral("O1-A2")};
    std::vector<int> eeg;
    for (const QString& name : names)
        eeg.push_back(display.AddACTrace(0, 99, 256, name, QStringLiteral("50 uV"), kEegColour, 0x800000,
                                         100e-6f, true, 1, 1, QStringLiteral("EEG"), true, 0, 0));
    const int spo2 = display.AddLinearTrace(1, 0, 1, QStringLiteral("SpO2"), QStringLiteral("%"), 0x008000, 0,
                                            100, 80, true, 1, 1, 5, false, QStringLiteral("SpO2"), true);
    const int position = display.AddStepTrace(
        1, 1, 1, QStringLiteral("Position"), 4,
        {QStringLiteral("Up"), QStringLiteral("Left"), QStringLiteral("Sup"), QStringLiteral("Right")},
        MakeColourRef(128, 0, 128), 1, true, QStringLiteral("Pos"), true);
    const int ecg = display.AddACTrace(2, 0, 256, QStringLiteral("ECG"), QStringLiteral("1 mV"), kEcgColour,
                                       0x800000, 2e-3f, true, 1, 1, QStringLiteral("ECG"), true, 0, 0);

    // The fixed seed gives repeated runs the same noise.
    std::mt19937 noise(7);
    // Must exceed the 10 second timebase, or pane 0 would not reach a second page.
    const int seconds = 14;
    for (int t = 0; t < seconds; ++t)
    {
        display.SetCurrentTime(t);
        for (int h : eeg)
        {
            const std::vector<float> block = Second(256, t, Eeg, noise);
            display.AddSamples(h, block.data(), 256, t);
        }
        const std::vector<float> heart = Second(256, t, Ecg, noise);
        display.AddSamples(ecg, heart.data(), 256, t);
        const float saturation = 95.0f - (t % 7);
        display.AddSamples(spo2, &saturation, 1, t);
        // Changes every 4 seconds, so the 14 seconds pass through all four positions, 0 to 3.
        const float side = static_cast<float>((t / 4) % 4);
        display.AddSamples(position, &side, 1, t);
        if (t == 11)
            display.AddUserEvent(t, QStringLiteral("Lights off"), kNoColour);
    }
    QApplication::processEvents();
    // A fixed pixel format without alpha keeps the colour comparisons independent of the format
    // that grab delivers.
    const QImage shot = display.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QString path = QCoreApplication::applicationDirPath() + "/trace-display-live.png";
    EXPECT_TRUE(shot.save(path)) << path.toStdString();

    // Pane 0 runs its second page: the cursor bar stands 4 seconds in, the EEG left and right of it.
    const CMultiPolyPane& first = *display.GetPane(0);
    const int cursor = first.GetCursorX();
    // The label column takes 100 of the 900 pixels and the other 800 hold 10 seconds. The data
    // ends at 14 seconds, 4 into the page, so the cursor is at 100 + 320 = 420.
    EXPECT_EQ(cursor, 100 + 800 * 4 / 10);
    EXPECT_EQ(ToColourRef(shot.pixelColor(cursor + 2, first.GetRect().top + 40)),
              CMultiPolyPane::kDefaultCursorColour);
    // The columns 150 and 300 lie left of the cursor in the new page. Those at 600 and 850 still
    // show the first page; 600 stands for (600 - 100) / 80 = 6.25 seconds.
    for (int x : {150, 300, 600, 850})
        EXPECT_TRUE(ColumnHas(shot, x, first.GetRect().top, first.GetRect().bottom, kEegColour)) << x;
    const CMultiPolyPane& third = *display.GetPane(2);
    EXPECT_TRUE(ColumnHas(shot, 200, third.GetRect().top, third.GetRect().bottom, kEcgColour));
    // The separators between the panes and the label column's pane number.
    EXPECT_NE(shot.pixelColor(450, first.GetRect().bottom + 1),
              shot.pixelColor(450, first.GetRect().bottom - 1));
}
