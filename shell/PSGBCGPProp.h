#pragma once

#include "foundation/NumberFormat.h"
#include "platform/ui/PropertyItem.h"

#include <optional>

// The program's property-grid row: real numbers are shown in the user's number format and edited text is
// read back as a real of the same width; a highlight flag draws the value in red. Other value types
// behave as the plain row does.
class CPSGBCGPProp : public PropertyItem
{
public:
    CPSGBCGPProp(const QString& name, const QVariant& value, const QString& description = {}, PropertyData data = 0);

    // Set by owners that want a value to stand out; choosing from the row's list clears it.
    bool m_bHighlight = false;

    // The number format used for this row; the user's own unless a caller (or a test) pins one.
    void SetNumberLocale(const NumberLocale& locale) { m_locale = locale; }

    void DrawValue(QPainter& painter, const QRect& rect, const QColor& textColour) const override;
    bool OnSelectOption(int index) override;

    // The two conversions on their own, shared by every real row of the program.
    static std::string FormatReal(double value, const NumberLocale& locale);
    // Reads back every form FormatReal can write, whatever the locale's own negative form. Blanks at both
    // ends are ignored; anything that is not wholly a number, and a number too large for the row's width
    // (infinite, or beyond a float in a 4-byte row), reads as 0.
    static double ParseReal(const std::string& text, const NumberLocale& locale, bool fourByte = false);

private:
    NumberLocale Locale() const { return m_locale ? *m_locale : SystemNumberLocale(); }

    std::optional<NumberLocale> m_locale;
};
