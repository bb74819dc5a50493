/*
 * Draws a button whose face is a colour swatch with a drop-down arrow, and runs the palette popup
 * behind it. A click builds a fresh popup from the button's current settings; the popup's signals
 * lead back to the button, either straight to Pick or through the colour dialog first. Both routes
 * end in Pick, which stores the colour through SetColour and then emits colourPicked. Colours
 * travel as ColourRef integers and become QColor only for painting and for the dialog.
 */
#include "platform/ui/ColourButton.h"

#include "platform/ui/PickerDialogs.h"

#include <QGridLayout>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QVBoxLayout>

namespace
{
// Side of a palette swatch in pixels; sizeHint also derives the button's least width from it.
constexpr int kSwatchSize = 14;
// Width kept free at the right edge for the arrow; sizeHint and paintEvent must both count it.
constexpr int kArrowWidth = 12;

// Turns 0xRRGGBB, the order the table below is written in, into the 0x00BBGGRR order of ColourRef:
// 0x993300 becomes 0x003399.
constexpr ColourRef FromRgbHex(std::uint32_t rgb)
{
    return MakeColourRef(static_cast<int>(rgb >> 16), static_cast<int>((rgb >> 8) & 0xFF),
                         static_cast<int>(rgb & 0xFF));
}

// Fills `rect` with the colour and a thin dark outline; no colour shows as an empty box with a diagonal.
void DrawSwatch(QPainter& painter, const QRect& rect, ColourRef colour, const QColor& outline)
{
    // The pen and brush set here must not leak into the caller's later drawing.
    painter.save();
    painter.setPen(outline);
    if (colour >= 0)
    {
        painter.setBrush(ToQColor(colour));
        // A one-pixel outline reaches one pixel past the width and height given to drawRect, so
        // both shrink by one: a 14-pixel box is drawn as 13 and covers pixels 0 to 13.
        painter.drawRect(rect.adjusted(0, 0, -1, -1));
    }
    else
    {
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(rect.adjusted(0, 0, -1, -1));
        painter.drawLine(rect.bottomLeft(), rect.topRight());
    }
    painter.restore();
}

QIcon SwatchIcon(ColourRef colour)
{
    QPixmap pixmap(kSwatchSize, kSwatchSize);
    // A new pixmap starts with undefined content, and the box for no colour leaves its inside
    // unpainted, so it has to be cleared first.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    DrawSwatch(painter, pixmap.rect(), colour, QColor(128, 128, 128));
    return QIcon(pixmap);
}

QToolButton* MakeSwatchButton(QWidget* parent, const PaletteColour& entry, bool current)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setCheckable(true);
    // The checked state is only the mark of the current colour; the popup takes its answer from
    // the click.
    button->setChecked(current);
    button->setIcon(SwatchIcon(entry.colour));
    button->setIconSize(QSize(kSwatchSize, kSwatchSize));
    button->setToolTip(entry.name);
    return button;
}

QToolButton* MakeWideButton(QWidget* parent, const QString& label, const QString& objectName)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setAutoRaise(true);
    button->setText(label);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return button;
}
} // namespace

const std::vector<PaletteColour>& StandardPaletteColours()
{
    // Built once, on the first call, and kept for the life of the program, so the returned
    // reference stays valid. The order is the grid order: with eight columns the 40 entries fill
    // five rows.
    static const std::vector<PaletteColour> colours = []
    {
        const std::pair<std::uint32_t, const char*> rgb[] = {{0x000000, "Black"},
                                                             {0x993300, "Brown"},
                                                             {0x333300, "Olive Green"},
                                                             {0x003300, "Dark Green"},
                                                             {0x003366, "Dark Teal"},
                                                             {0x000080, "Dark Blue"},
                                                             {0x333399, "Indigo"},
                                                             {0x333333, "Gray-80%"},
                                                             {0x800000, "Dark Red"},
                                                             {0xFF6600, "Orange"},
                                                             {0x808000, "Dark Yellow"},
                                                             {0x008000, "Green"},
                                                             {0x008080, "Teal"},
                                                             {0x0000FF, "Blue"},
                                                             {0x666699, "Blue-Gray"},
                                                             {0x808080, "Gray-50%"},
                                                             {0xFF0000, "Red"},
                                                             {0xFF9900, "Light Orange"},
                                                             {0x99CC00, "Lime"},
                                                             {0x339966, "Sea Green"},
                                                             {0x33CCCC, "Aqua"},
                                                             {0x3366FF, "Light Blue"},
                                                             {0x800080, "Violet"},
                                                             {0x969696, "Gray-40%"},
                                                             {0xFF00FF, "Pink"},
                                                             {0xFFCC00, "Gold"},
                                                             {0xFFFF00, "Yellow"},
                                                             {0x00FF00, "Bright Green"},
                                                             {0x00FFFF, "Turquoise"},
                                                             {0x00CCFF, "Sky Blue"},
                                                             {0x993366, "Plum"},
                                                             {0xC0C0C0, "Gray-25%"},
                                                             {0xFF99CC, "Rose"},
                                                             {0xFFCC99, "Tan"},
                                                             {0xFFFF99, "Light Yellow"},
                                                             {0xCCFFCC, "Light Green"},
                                                             {0xCCFFFF, "Light Turquoise"},
                                                             {0x99CCFF, "Pale Blue"},
                                                             {0xCC99FF, "Lavender"},
                                                             {0xFFFFFF, "White"}};
        std::vector<PaletteColour> list;
        for (const auto& [value, name] : rgb)
            list.push_back({FromRgbHex(value), QString::fromLatin1(name)});
        return list;
    }();
    return colours;
}

ColourPopup::ColourPopup(QWidget* owner, const std::vector<PaletteColour>& colours, int columns,
                         const QString& noneLabel, const QString& otherLabel, ColourRef current)
    : QFrame(owner, Qt::Popup)
{
    // Closing is what frees the popup. The button holds it in a QPointer, which turns null by
    // itself once the popup is deleted.
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(2);

    if (!noneLabel.isEmpty())
    {
        auto* none = MakeWideButton(this, noneLabel, QStringLiteral("none"));
        none->setCheckable(true);
        none->setChecked(current < 0);
        connect(none, &QToolButton::clicked, this, [this] { emit colourChosen(kNoColour); });
        layout->addWidget(none);
        m_none = none;
    }

    auto* grid = new QGridLayout;
    grid->setSpacing(0);
    // At least one column, since perRow divides the index below. With 8 columns, index 10 lands in
    // row 1, column 2.
    const int perRow = std::max(1, columns);
    for (std::size_t i = 0; i < colours.size(); ++i)
    {
        const PaletteColour& entry = colours[i];
        // The test for a non-negative current colour keeps a palette entry that itself holds
        // kNoColour from being marked when the button has no colour.
        auto* swatch = MakeSwatchButton(this, entry, entry.colour == current && current >= 0);
        const int index = static_cast<int>(i);
        grid->addWidget(swatch, index / perRow, index % perRow);
        // The colour is captured by value because entry refers into the caller's list, which may
        // be replaced while the popup is open.
        connect(swatch, &QToolButton::clicked, this,
                [this, colour = entry.colour] { emit colourChosen(colour); });
        m_swatches.push_back(swatch);
    }
    layout->addLayout(grid);

    if (!otherLabel.isEmpty())
    {
        auto* other = MakeWideButton(this, otherLabel, QStringLiteral("other"));
        connect(other, &QToolButton::clicked, this, &ColourPopup::otherRequested);
        layout->addWidget(other);
        m_other = other;
    }
}

// Starts with its own copy of the standard palette and with both labels empty, so the popup offers
// neither extra entry until one is enabled.
ColourButton::ColourButton(QWidget* parent) : QToolButton(parent), m_colours(StandardPaletteColours())
{
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &QToolButton::clicked, this, &ColourButton::ShowPopup);
}

void ColourButton::SetColour(ColourRef colour)
{
    // Any negative value is stored as kNoColour, and the top byte of others is dropped: 0x12345678
    // is kept as 0x00345678.
    m_colour = colour < 0 ? kNoColour : (colour & 0x00FFFFFF);
    update();
}

void ColourButton::SetPaletteColours(std::vector<PaletteColour> colours)
{
    // The popup copies what it needs when it is built, so a new list shows from the next opening
    // on.
    m_colours = std::move(colours);
}

void ColourButton::SetColumnsNumber(int columns)
{
    m_columns = std::max(1, columns);
}

void ColourButton::EnableOtherButton(const QString& label)
{
    m_otherLabel = label;
}

void ColourButton::EnableNoneButton(const QString& label)
{
    m_noneLabel = label;
}

void ColourButton::ShowPopup()
{
    // A popup still open is closed before the pointer is overwritten; otherwise nothing here could
    // reach it any more.
    if (m_popup)
        m_popup->close();
    m_popup = new ColourPopup(this, m_colours, m_columns, m_noneLabel, m_otherLabel, m_colour);
    connect(m_popup, &ColourPopup::colourChosen, this, &ColourButton::Pick);
    connect(m_popup, &ColourPopup::otherRequested, this, &ColourButton::PickFromDialog);

    // The position below depends on the popup's width and height, which must be settled before it
    // is shown.
    m_popup->adjustSize();
    QPoint at = mapToGlobal(rect().bottomLeft());
    if (const QScreen* shown = screen())
    {
        const QRect area = shown->availableGeometry();
        // Without room below, the popup sits above the button instead. With the area's bottom at
        // 1079, a popup 150 high starting at 1000 would reach 1150, so it moves to 150 above the
        // button's top edge.
        if (at.y() + m_popup->height() > area.bottom())
            at.setY(mapToGlobal(QPoint(0, 0)).y() - m_popup->height());
        // Keeps the popup within the screen sideways: in an area from 0 to 1919, a popup 200 wide
        // at 1850 moves to 1719. The inner max holds the upper bound at or above the lower one,
        // which std::clamp requires, when the popup is wider than the area.
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - m_popup->width())));
    }
    m_popup->move(at);
    m_popup->show();
}

void ColourButton::Pick(ColourRef colour)
{
    // Runs while a popup button is still delivering its click; this is sound because
    // delete-on-close defers the deletion to the event loop.
    if (m_popup)
        m_popup->close();
    SetColour(colour);
    // Sends the stored value, after SetColour has normalised it, and does so even when the same
    // colour is picked again.
    emit colourPicked(m_colour);
}

void ColourButton::PickFromDialog()
{
    // The popup goes before the dialog opens, so that the two are not on screen together.
    if (m_popup)
        m_popup->close();
    // The dialog starts from the current colour, an invalid QColor when there is none. An empty or
    // invalid result leaves the colour as it is and emits nothing.
    if (const std::optional<QColor> chosen = RunColourDialog(this, ToQColor(m_colour)))
        if (chosen->isValid())
            Pick(ToColourRef(*chosen));
}

QSize ColourButton::sizeHint() const
{
    const QSize base = QToolButton::sizeHint();
    // The least width is 3 * 14 + 12 + 8 = 62. The 8 matches the 4-pixel margins in paintEvent,
    // which leaves a swatch 42 wide.
    return QSize(std::max(base.width(), 3 * kSwatchSize + kArrowWidth + 8), std::max(base.height(), 22));
}

void ColourButton::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    // Text and icon are emptied so that the style draws only the button's frame and state, and the
    // swatch goes on top.
    option.text.clear();
    option.icon = QIcon();
    painter.drawComplexControl(QStyle::CC_ToolButton, option);

    const QRect inner = rect().adjusted(4, 4, -4 - kArrowWidth, -4);
    const QColor outline =
        isEnabled() ? palette().color(QPalette::WindowText) : palette().color(QPalette::Mid);
    // A disabled button shows a lightened colour; no colour has nothing to lighten and is drawn as
    // it stands.
    if (isEnabled() || m_colour < 0)
        DrawSwatch(painter, inner, m_colour, outline);
    else
        DrawSwatch(painter, inner, ToColourRef(ToQColor(m_colour).lighter(140)), outline);

    QStyleOption arrow;
    arrow.initFrom(this);
    // At a width of 62 the arrow covers pixels 47 to 58 and the swatch 4 to 45, so they do not
    // touch.
    arrow.rect = QRect(rect().right() - kArrowWidth - 2, rect().top(), kArrowWidth, rect().height());
    painter.drawPrimitive(QStyle::PE_IndicatorArrowDown, arrow);
}
