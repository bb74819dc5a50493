/*
 * Supplies fonts and number texts for the trace labels and shortens names or shrinks fonts to fit
 * their space. Three label fonts live in one static set that is rebuilt when a trace with another
 * label width asks, so a reference from a getter shows the new font after such a call. The number
 * locale is likewise a single shared value, read from the system on first use and replaceable
 * afterwards.
 */
#include "traces/TraceFonts.h"

#include "traces/CtlTraceBase.h"
#include "traces/TraceDC.h"
#include "traces/TracePixels.h"

#include <algorithm>
#include <optional>

namespace
{
QFont MakeFont(int pixelHeight, QFont::Weight weight)
{
    QFont font(QStringLiteral("Arial"));
    font.setStyleHint(QFont::SansSerif, QFont::PreferQuality);
    if (pixelHeight > 0)
        font.setPixelSize(pixelHeight);
    font.setWeight(weight);
    return font;
}

struct LabelFonts
{
    // Empty until the first request, so that even a label width of 0 counts as a change and gets
    // its fonts made.
    std::optional<int> m_labelWidth;
    int m_generation = 0;
    QFont m_name;
    QFont m_detail;
    QFont m_step;
};

LabelFonts& SharedFonts()
{
    static LabelFonts fonts;
    return fonts;
}

LabelFonts& Fonts(const CCtlTraceBase& trace)
{
    LabelFonts& fonts = SharedFonts();
    const int width = trace.GetLabelWidth();
    if (fonts.m_labelWidth != width)
    {
        fonts.m_labelWidth = width;
        fonts.m_name = MakeFont(NameFontHeight(width), QFont::DemiBold);
        fonts.m_detail = MakeFont(DetailFontHeight(width), QFont::Normal);
        fonts.m_step = MakeFont(StepFontHeight(width), QFont::Normal);
        // Lets a caller notice a rebuild by comparing LabelFontGeneration() with a number it kept.
        ++fonts.m_generation;
    }
    return fonts;
}

struct NumberFormatHolder
{
    NumberLocale m_locale = SystemNumberLocale();
};

NumberFormatHolder& NumberFormat()
{
    static NumberFormatHolder holder;
    return holder;
}
} // namespace

int NameFontHeight(int labelWidth)
{
    // The inner clamp bounds the product before the division. A width of 57 gives 228 / 19 = 12
    // pixels.
    return std::clamp(4 * std::clamp(labelWidth, 0, 1000) / 19, 7, 15);
}

int DetailFontHeight(int labelWidth)
{
    return std::clamp(4 * std::clamp(labelWidth, 0, 1000) / 21, 6, 14);
}

int StepFontHeight(int labelWidth)
{
    return std::clamp(labelWidth / 6, 5, 12);
}

const QFont& GetNameFont(const CCtlTraceBase& trace)
{
    return Fonts(trace).m_name;
}

const QFont& GetDetailFont(const CCtlTraceBase& trace)
{
    return Fonts(trace).m_detail;
}

const QFont& GetStepFont(const CCtlTraceBase& trace)
{
    return Fonts(trace).m_step;
}

const QFont& GetValueFont()
{
    // Height left to the font's default: any small readable size serves for the numbers along a trace.
    static const QFont font = MakeFont(0, QFont::DemiBold);
    return font;
}

int LabelFontGeneration()
{
    return SharedFonts().m_generation;
}

const NumberLocale& TraceNumberLocale()
{
    return NumberFormat().m_locale;
}

void SetTraceNumberLocale(const NumberLocale& locale)
{
    NumberFormat().m_locale = locale;
}

QString FormatTraceNumber(double value, int digits, bool trim)
{
    std::string text;
    FormatLocaleNumber(value, digits, trim, text, TraceNumberLocale());
    return QString::fromStdString(text);
}

QFont FitFontHeight(const QFont& font, int height, int smallest)
{
    const int pixels = font.pixelSize();
    // A font sized in points reports a pixel size of -1 and comes back unchanged here. A 15 pixel
    // font becomes 11 for a height of 11, and 6 for a height of 4 with the default smallest size.
    if (pixels <= height || pixels <= smallest)
        return font;
    QFont fitted = font;
    fitted.setPixelSize(std::max(height, smallest));
    return fitted;
}

QFont FitNameFont(const QFont& font, int height)
{
    // The capitals of the label font are about three quarters of its pixel size high.
    return FitFontHeight(font, height * 4 / 3);
}

QString FitLabelText(TraceDC& dc, const QFont& font, const QString& text, int width)
{
    if (dc.MeasureText(font, text).width() <= width)
        return text;
    const QString ellipsis(QChar(0x2026));
    // The longest head that fits with the ellipsis.
    int fits = 0;
    int tooLong = static_cast<int>(text.size());
    // Bisection: `fits` is the longest head known to fit, `tooLong` the shortest known not to.
    // With 8 characters of which 5 fit, it tries 4, 6 and 5. If no head fits, the ellipsis stands
    // alone.
    while (tooLong - fits > 1)
    {
        const int middle = (fits + tooLong) / 2;
        (dc.MeasureText(font, text.left(middle) + ellipsis).width() <= width ? fits : tooLong) = middle;
    }
    return text.left(fits) + ellipsis;
}
