/*
 * Converts, formats, parses and paints the values behind property grid rows. A row is itself a
 * tree widget item, so the tree gets its text through data(), which calls the virtual FormatValue.
 * Edited text and picked options travel the other way through ParseValue, which either refuses
 * them or passes a converted value to StoreValue, where it is kept and a repaint is requested. No
 * change is reported to an owner from here. The kind is fixed at construction, and for real rows
 * the type of the stored variant is the only record of float against double, so a store has to
 * preserve it.
 */
#include "platform/ui/PropertyItem.h"

#include "platform/ui/ColourButton.h"

#include <QApplication>
#include <QLocale>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTreeWidget>
#include <cfloat>
#include <cmath>

namespace
{
// Tags the rows so that FromTreeItem can tell them from other tree items before it casts.
constexpr int kItemType = QTreeWidgetItem::UserType + 17;

// Types not listed, such as unsigned or 64-bit integers, fall through to Text. Group, Colour and
// Font are never deduced; their constructors name the kind themselves.
PropertyKind KindOf(const QVariant& value)
{
    switch (value.typeId())
    {
    case QMetaType::Bool:
        return PropertyKind::Switch;
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::SChar:
        return PropertyKind::Integer;
    case QMetaType::Float:
    case QMetaType::Double:
        return PropertyKind::Real;
    default:
        return PropertyKind::Text;
    }
}

// Built afresh on each call, so a default locale set later is picked up. Without the option,
// 1234567 would be shown with separators in many locales.
QLocale UserNumberLocale()
{
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale;
}

// Tries the user's locale first, then the plain C format, which is also what FormatValue writes
// for integers, so shown text can be read back under any locale. Text that overflows an int, such
// as 3000000000, fails both attempts and gives nothing.
std::optional<int> ParseInteger(const QString& text)
{
    const QString trimmed = text.trimmed();
    bool ok = false;
    const int value = UserNumberLocale().toInt(trimmed, &ok);
    if (ok)
        return value;
    const int plain = trimmed.toInt(&ok);
    if (ok)
        return plain;
    return std::nullopt;
}

// Returns whether the word was recognised; the switch state itself goes into `value`, which is
// left untouched on failure. Case is ignored, so the "Yes" and "No" that FormatValue shows are
// accepted.
bool ParseSwitch(const QString& text, bool& value)
{
    const QString word = text.trimmed().toLower();
    for (const char* yes : {"1", "true", "yes", "on"})
        if (word == QLatin1String(yes))
            return value = true, true;
    // The comma expression assigns false to `value` but still returns true, because the word was
    // understood.
    for (const char* no : {"0", "false", "no", "off"})
        if (word == QLatin1String(no))
            return value = false, true;
    return false;
}
} // namespace

RealNumberText RealNumberText::SystemLocale()
{
    RealNumberText text;
    text.format = [](double value, bool fourByte)
    {
        // A float widened to double carries noise digits: 0.1f becomes 0.10000000149. Seven
        // significant digits (FLT_DIG is 6) show it as 0.1, while a double gets the shortest text
        // that reads back to the same value.
        return fourByte ? UserNumberLocale().toString(value, 'g', FLT_DIG + 1)
                        : UserNumberLocale().toString(value, 'g', QLocale::FloatingPointShortest);
    };
    text.parse = [](const QString& input, bool fourByte) -> std::optional<double>
    {
        bool ok = false;
        const double value = UserNumberLocale().toDouble(input.trimmed(), &ok);
        // The range is tested before the caller narrows to float: 1e39 is fine for an 8-byte row
        // but refused for a 4-byte one. Infinities and NaN are refused for both.
        if (!ok || !std::isfinite(value) || (fourByte && std::fabs(value) > FLT_MAX))
            return std::nullopt;
        return value;
    };
    return text;
}

PropertyItem::PropertyItem(const QString& name, const QVariant& value, const QString& description,
                           PropertyData data)
    : PropertyItem(name, KindOf(value), value, description, data)
{
    // A type that landed in Text by default is turned into a string once, so a 64-bit 5 is held as
    // "5" and the variant matches the kind.
    if (m_kind == PropertyKind::Text && value.typeId() != QMetaType::QString)
        m_value = value.toString();
}

PropertyItem::PropertyItem(const QString& name, PropertyKind kind, const QVariant& value,
                           const QString& description, PropertyData data)
    : QTreeWidgetItem(kItemType), m_name(name), m_description(description), m_value(value), m_kind(kind),
      m_data(data)
{
    // Short and char values are widened to int here. Reals are deliberately left alone, since
    // their variant type tells later code which width to keep.
    if (kind == PropertyKind::Integer)
        m_value = value.toInt();
    setFlags(kind == PropertyKind::Group ? Qt::ItemIsEnabled | Qt::ItemIsSelectable
                                         : Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
}

PropertyItem::~PropertyItem() = default;

// Gives null for a null item or one with another type tag; that check is what makes the
// static_cast valid.
PropertyItem* PropertyItem::FromTreeItem(QTreeWidgetItem* item)
{
    if (!item || item->type() != kItemType)
        return nullptr;
    return static_cast<PropertyItem*>(item);
}

// Column 0 is the name and any other column the formatted value, blank for groups. The tooltip
// repeats the same text, so a value elided in its cell can still be read in full.
QVariant PropertyItem::data(int column, int role) const
{
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
        return column == 0 ? m_name : (IsGroup() ? QString() : FormatValue());
    if (role == Qt::AccessibleDescriptionRole)
        return m_description;
    return QTreeWidgetItem::data(column, role);
}

void PropertyItem::setData(int column, int role, const QVariant& value)
{
    // Texts come from the item itself; only the view's own roles (expansion, size hints) are stored.
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return;
    QTreeWidgetItem::setData(column, role, value);
}

void PropertyItem::SetName(const QString& name)
{
    m_name = name;
    Redraw();
}

void PropertyItem::SetDescription(const QString& description)
{
    m_description = description;
    Redraw();
}

// Stores without comparing with the old value, so setting an equal value still repaints.
bool PropertyItem::SetValue(const QVariant& value)
{
    bool ok = true;
    switch (m_kind)
    {
    case PropertyKind::Group:
        return false;
    case PropertyKind::Text:
        StoreValue(value.toString());
        return true;
    case PropertyKind::Integer:
    case PropertyKind::Colour:
    {
        const int number = value.toInt(&ok);
        if (ok)
            StoreValue(number);
        return ok;
    }
    case PropertyKind::Real:
    {
        const double number = value.toDouble(&ok);
        if (!ok)
            return false;
        // The target width comes from the value being replaced: setting the integer 2 on a float
        // row stores a float 2.0, not a double.
        StoreValue(m_value.typeId() == QMetaType::Float ? QVariant(static_cast<float>(number))
                                                        : QVariant(number));
        return true;
    }
    case PropertyKind::Switch:
        StoreValue(value.toBool());
        return true;
    case PropertyKind::Font:
        // Needs a variant that already holds a QFont; a string is refused even though Qt could
        // convert one.
        if (value.typeId() != QMetaType::QFont)
            return false;
        StoreValue(value);
        return true;
    }
    return false;
}

// Every value change after construction passes through here. Pass a variant already in the row's
// type, because nothing is converted or checked.
void PropertyItem::StoreValue(const QVariant& value)
{
    m_value = value;
    Redraw();
}

void PropertyItem::Enable(bool enable)
{
    m_enabled = enable;
    Redraw();
}

void PropertyItem::AddOption(const QString& option)
{
    m_options.append(option);
}

void PropertyItem::RemoveAllOptions()
{
    m_options.clear();
}

// Either function may be left empty and is then filled from the default, so FormatValue and
// ParseValue can call both without testing; calling an empty std::function would throw.
void PropertyItem::SetRealNumberText(RealNumberText text)
{
    const RealNumberText fallback = RealNumberText::SystemLocale();
    if (!text.format)
        text.format = fallback.format;
    if (!text.parse)
        text.parse = fallback.parse;
    m_realText = std::move(text);
    Redraw();
}

void PropertyItem::AddSubItem(PropertyItem* item)
{
    if (item)
        addChild(item);
}

int PropertyItem::GetSubItemsCount() const
{
    return childCount();
}

// An index out of range yields null, as the tree item returns no child for it.
PropertyItem* PropertyItem::GetSubItem(int index) const
{
    return FromTreeItem(child(index));
}

PropertyItem* PropertyItem::GetParent() const
{
    return FromTreeItem(parent());
}

// The open state is kept by the tree widget, not the row, so this works only once the row is in a
// tree.
void PropertyItem::Expand(bool expand)
{
    setExpanded(expand);
}

bool PropertyItem::IsExpanded() const
{
    return isExpanded();
}

// Repaints the whole viewport, because the setters write members directly and the tree gets no
// change signal from them. Does nothing while the row is outside a tree.
void PropertyItem::Redraw()
{
    if (QTreeWidget* tree = treeWidget())
        tree->viewport()->update();
}

QString PropertyItem::FormatValue() const
{
    switch (m_kind)
    {
    case PropertyKind::Group:
        return {};
    case PropertyKind::Integer:
        return QString::number(m_value.toInt());
    case PropertyKind::Real:
        return m_realText.format(m_value.toDouble(), m_value.typeId() == QMetaType::Float);
    case PropertyKind::Switch:
        return m_value.toBool() ? QStringLiteral("Yes") : QStringLiteral("No");
    default:
        return m_value.toString();
    }
}

// Stores only after the text has parsed, so a refusal leaves the old value in place.
bool PropertyItem::ParseValue(const QString& text)
{
    switch (m_kind)
    {
    case PropertyKind::Text:
        StoreValue(text);
        return true;
    case PropertyKind::Integer:
        if (const std::optional<int> number = ParseInteger(text))
            return StoreValue(*number), true;
        return false;
    case PropertyKind::Real:
    {
        const bool fourByte = m_value.typeId() == QMetaType::Float;
        const std::optional<double> number = m_realText.parse(text, fourByte);
        if (!number)
            return false;
        StoreValue(fourByte ? QVariant(static_cast<float>(*number)) : QVariant(*number));
        return true;
    }
    case PropertyKind::Switch:
    {
        bool value = false;
        if (!ParseSwitch(text, value))
            return false;
        StoreValue(value);
        return true;
    }
    default:
        return false;
    }
}

// The option's text goes through the virtual ParseValue, so on an integer row "10" stores the
// number 10 and "ten" is refused. An index of -1 is refused too.
bool PropertyItem::OnSelectOption(int index)
{
    if (index < 0 || index >= m_options.size())
        return false;
    return ParseValue(m_options[index]);
}

void PropertyItem::DrawValueText(QPainter& painter, const QRect& rect, const QColor& textColour,
                                 const QString& text) const
{
    // The text is elided to the inset width, not the cell's: a 200 pixel cell leaves 194.
    const QRect textRect = rect.adjusted(4, 0, -2, 0);
    painter.save();
    painter.setPen(textColour);
    painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                     painter.fontMetrics().elidedText(text, Qt::ElideRight, textRect.width()));
    painter.restore();
}

void PropertyItem::DrawValue(QPainter& painter, const QRect& rect, const QColor& textColour) const
{
    if (m_kind != PropertyKind::Switch)
    {
        DrawValueText(painter, rect, textColour, FormatValue());
        return;
    }
    const QStyle* style = QApplication::style();
    QStyleOptionButton box;
    box.state = (m_value.toBool() ? QStyle::State_On : QStyle::State_Off) |
                (m_enabled ? QStyle::State_Enabled : QStyle::State_None);
    const QSize size(style->pixelMetric(QStyle::PM_IndicatorWidth),
                     style->pixelMetric(QStyle::PM_IndicatorHeight));
    // Centres the box vertically: in a cell with top 0 and height 20, center().y() is 9, so a 13
    // pixel indicator starts at 9 - 6 = 3.
    box.rect = QRect(QPoint(rect.left() + 4, rect.center().y() - size.height() / 2), size);
    style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, &painter);
}

// Any negative colour becomes kNoColour and the rest lose their top byte, so 0x12FF8040 is kept as
// 0xFF8040. FormatValue relies on this when it compares with palette entries for equality.
ColourPropertyItem::ColourPropertyItem(const QString& name, ColourRef colour, const QString& description,
                                       PropertyData data)
    : PropertyItem(name, PropertyKind::Colour, QVariant(colour < 0 ? kNoColour : colour & 0x00FFFFFF),
                   description, data)
{
}

ColourRef ColourPropertyItem::GetColour() const
{
    return GetValue().toInt();
}

void ColourPropertyItem::SetColour(ColourRef colour)
{
    StoreValue(colour < 0 ? kNoColour : colour & 0x00FFFFFF);
}

// Tries the none label, then the name of the first equal palette entry, then decimal components
// such as "255, 128, 64".
QString ColourPropertyItem::FormatValue() const
{
    const ColourRef colour = GetColour();
    if (colour < 0)
        return m_noneLabel;
    for (const PaletteColour& entry : StandardPaletteColours())
        if (entry.colour == colour)
            return entry.name;
    return QStringLiteral("%1, %2, %3")
        .arg(ColourRefRed(colour))
        .arg(ColourRefGreen(colour))
        .arg(ColourRefBlue(colour));
}

// OnSelectOption ends here as well, so options added to a colour row are refused.
bool ColourPropertyItem::ParseValue(const QString&)
{
    // Colours are picked, never typed.
    return false;
}

void ColourPropertyItem::DrawValue(QPainter& painter, const QRect& rect, const QColor& textColour) const
{
    // A 20 pixel row gives a side of 12 and a swatch of 24 by 12; the minimum of 6 applies to rows
    // lower than 14.
    const int side = std::max(6, rect.height() - 8);
    const QRect swatch(rect.left() + 4, rect.center().y() - side / 2, side * 2, side);
    painter.save();
    painter.setPen(textColour);
    if (GetColour() >= 0)
        painter.setBrush(ToQColor(GetColour()));
    // The pen draws an outline one pixel past the rectangle's width and height, hence the -1. An
    // empty colour gets no fill and a diagonal line instead.
    painter.drawRect(swatch.adjusted(0, 0, -1, -1));
    if (GetColour() < 0)
        painter.drawLine(swatch.bottomLeft(), swatch.topRight());
    painter.restore();
    DrawValueText(painter, rect.adjusted(swatch.width() + 4, 0, 0, 0), textColour, FormatValue());
}

FontPropertyItem::FontPropertyItem(const QString& name, const QFont& font, const QString& description,
                                   PropertyData data)
    : PropertyItem(name, PropertyKind::Font, QVariant(font), description, data)
{
}

// A QFont is sized in points or in pixels and the unused measure is not positive, so only one is
// shown, as in "Serif, 10.5 pt, Bold".
QString FontPropertyItem::FormatValue() const
{
    const QFont font = GetFont();
    QString text = font.family();
    if (font.pointSizeF() > 0)
        text += QStringLiteral(", %1 pt").arg(font.pointSizeF());
    else if (font.pixelSize() > 0)
        text += QStringLiteral(", %1 px").arg(font.pixelSize());
    if (font.bold())
        text += QStringLiteral(", Bold");
    if (font.italic())
        text += QStringLiteral(", Italic");
    return text;
}

// Expects the comma-separated form written by QFont::toString, not the text FormatValue shows.
// Parsing into a local font keeps the row's font intact when the text is refused.
bool FontPropertyItem::ParseValue(const QString& text)
{
    QFont font;
    if (!font.fromString(text))
        return false;
    SetFont(font);
    return true;
}
