#include "shell/PSGBCGPProp.h"

#include "platform/NumberText.h"
#include "platform/StringConv.h"
#include "platform/TextUtil.h"

#include <QColor>

namespace
{
constexpr QColor kHighlightColour(200, 0, 0);

} // namespace

CPSGBCGPProp::CPSGBCGPProp(const QString& name, const QVariant& value, const QString& description,
                           PropertyData data)
    : PropertyItem(name, value, description, data)
{
    // The base keeps the row's width (a 4-byte real stays a float); only the texts are ours. An edit is
    // always accepted: text that is not a number stores 0.
    SetRealNumberText({[this](double number, bool) { return ToQString(FormatReal(number, Locale())); },
                       [this](const QString& text, bool) -> std::optional<double> {
                           return ParseReal(FromQString(text), Locale());
                       }});
}

std::string CPSGBCGPProp::FormatReal(double value, const NumberLocale& locale)
{
    std::string text;
    FormatLocaleNumber(value, -1, true, text, locale);
    return text;
}

double CPSGBCGPProp::ParseReal(const std::string& text, const NumberLocale& locale)
{
    std::string number = Trim(text);
    // The user types the decimal separator of their locale; the reader below wants ".".
    if (locale.m_decimalSeparator != "." && !locale.m_decimalSeparator.empty())
    {
        if (number.find('.') != std::string::npos)
            return 0.0;
        number = ReplaceAll(number, locale.m_decimalSeparator, ".");
    }
    std::size_t used = 0;
    const double value = ParseLeadingDouble(number, &used);
    return used == number.size() && used > 0 ? value : 0.0;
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
