#include "shell/PSGBCGPProp.h"

#include "platform/NumberText.h"
#include "platform/StringConv.h"
#include "platform/TextUtil.h"

#include <QColor>
#include <cfloat>
#include <cmath>

namespace
{
constexpr QColor kHighlightColour(200, 0, 0);

} // namespace

CPSGBCGPProp::CPSGBCGPProp(const QString& name, const QVariant& value, const QString& description,
                           PropertyData data)
    : PropertyItem(name, value, description, data)
{
    // The base keeps the row's width (a 4-byte real stays a float); only the texts are ours. An edit is
    // always accepted: text that is not a number, or a number the row cannot hold, stores 0.
    SetRealNumberText({[this](double number, bool) { return ToQString(FormatReal(number, Locale())); },
                       [this](const QString& text, bool fourByte) -> std::optional<double>
                       { return ParseReal(FromQString(text), Locale(), fourByte); }});
}

std::string CPSGBCGPProp::FormatReal(double value, const NumberLocale& locale)
{
    std::string text;
    FormatLocaleNumber(value, -1, true, text, locale);
    return text;
}

double CPSGBCGPProp::ParseReal(const std::string& text, const NumberLocale& locale, bool fourByte)
{
    std::string number = Trim(text);
    // Every negative form the formatter writes: "(2.5)", "-2.5", "- 2.5", "2.5-", "2.5 -".
    bool negative = false;
    if (number.size() > 2 && number.front() == '(' && number.back() == ')')
    {
        negative = true;
        number = Trim(std::string_view(number).substr(1, number.size() - 2));
    }
    else if (number.size() > 1 && number.back() == '-')
    {
        negative = true;
        number = TrimRight(std::string_view(number).substr(0, number.size() - 1));
    }
    else if (number.size() > 1 && number.front() == '-')
    {
        negative = true;
        number = TrimLeft(std::string_view(number).substr(1));
    }
    // One sign only: "(-2)" or "--2" is not a number.
    if (negative && !number.empty() && (number.front() == '-' || number.front() == '+'))
        return 0.0;
    // The user types the decimal separator of their locale; the reader below wants ".".
    if (locale.m_decimalSeparator != "." && !locale.m_decimalSeparator.empty())
    {
        if (number.find('.') != std::string::npos)
            return 0.0;
        number = ReplaceAll(number, locale.m_decimalSeparator, ".");
    }
    std::size_t used = 0;
    const double value = ParseLeadingDouble(number, &used);
    if (used != number.size() || used == 0 || !std::isfinite(value))
        return 0.0;
    // A 4-byte row holds only what rounds to a finite float: up to half a step above FLT_MAX.
    constexpr double kFloatLimit = static_cast<double>(FLT_MAX) + 0x1p103;
    if (fourByte && std::fabs(value) >= kFloatLimit)
        return 0.0;
    return negative ? -value : value;
}

void CPSGBCGPProp::DrawValue(QPainter& painter, const QRect& rect, const QColor& textColour) const
{
    PropertyItem::DrawValue(painter, rect, m_bHighlight ? kHighlightColour : textColour);
}

bool CPSGBCGPProp::OnSelectOption(int index)
{
    m_bHighlight = false;
    return PropertyItem::OnSelectOption(index);
}
