// Cell text layouts kept between paints.
#include "grid/CellTextCache.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPainter>
#include <QTextLayout>
#include <QtMath>
#include <vector>

// What drawText(QRect, flags, text) would lay out: the lines, their block's size and whether it needs the
// clip.
struct CCellTextCache::SEntry
{
    // The text after shortening; it is what gets drawn, with or without a layout.
    QString shown;
    std::unique_ptr<QTextLayout> layout;
    qreal width = 0;
    qreal height = 0;
    // Stays false for texts left to drawText, so that decision is cached as well.
    bool laidOut = false;
};

namespace
{
// Texts that drawText rewrites before laying them out (line breaks, tabs, mnemonics, length variants) or
// decorates after all lines (underlined fonts), and right-to-left lines, which Qt aligns apart, keep Qt's own
// path.
bool LaysOutAsIs(const QString& text, int flags, const QFont& font, Qt::LayoutDirection direction)
{
    if (direction == Qt::RightToLeft || (direction != Qt::LeftToRight && text.isRightToLeft()) ||
        font.underline() || font.overline() || font.strikeOut())
        return false;
    // An ampersand is special only under a mnemonic flag; without one, "A&B" is laid out like any
    // other text.
    const bool mnemonic = flags & (Qt::TextShowMnemonic | Qt::TextHideMnemonic);
    for (const QChar c : text)
    {
        const char16_t u = c.unicode();
        if (u == u'\r' || u == u'\n' || u == u'\t' || u == u'\x9c' || (mnemonic && u == u'&'))
            return false;
    }
    return true;
}
} // namespace

CCellTextCache::CCellTextCache() = default;
CCellTextCache::~CCellTextCache() = default;

bool CCellTextCache::SKey::operator==(const SKey& other) const
{
    // The cheap comparisons come first, the text and font last.
    return flags == other.flags && elide == other.elide && size == other.size && dpi == other.dpi &&
           direction == other.direction && text == other.text && font == other.font;
}

size_t qHash(const CCellTextCache::SKey& key, size_t seed)
{
    // The direction is left out of the hash. Equal keys still hash alike, and keys that differ
    // only in direction are told apart by operator==.
    return qHashMulti(seed, key.text, key.font, key.flags, key.elide, key.size.width(), key.size.height(),
                      key.dpi);
}

void CCellTextCache::Clear()
{
    m_entries.clear();
}

std::unique_ptr<CCellTextCache::SEntry> CCellTextCache::LayOut(QPainter& painter, const SKey& key)
{
    auto entry = std::make_unique<SEntry>();
    entry->shown = key.text;
    // The key holds the full text, so the shortening is also done only once per text, font and
    // size.
    if (key.elide)
        entry->shown =
            painter.fontMetrics().elidedText(key.text, Qt::ElideRight, key.size.width(),
                                             (key.flags & Qt::TextShowMnemonic) ? Qt::TextShowMnemonic : 0);
    const auto direction = static_cast<Qt::LayoutDirection>(key.direction);
    if (entry->shown.isEmpty() || !LaysOutAsIs(entry->shown, key.flags, key.font, direction))
        return entry;

    // The same steps as drawText: lines on whole pixels, a line width only when wrapping, no lines below the
    // rect.
    QTextOption option;
    option.setTextDirection(direction);
    // Lines are laid out from the left whatever the flags say; Draw shifts each one to its
    // alignment.
    option.setAlignment(Qt::AlignLeft);
    if (key.flags & Qt::TextWrapAnywhere)
        option.setWrapMode(QTextOption::WrapAnywhere);
    entry->layout = std::make_unique<QTextLayout>(entry->shown, key.font);
    entry->layout->setTextOption(option);
    // Without this, QTextLayout drops most of its shaping data at endLayout and would have to
    // rebuild it when drawn.
    entry->layout->setCacheEnabled(true);
    const bool wrap = key.flags & (Qt::TextWordWrap | Qt::TextWrapAnywhere);
    // The width for text that does not wrap is 16777216 pixels, far too wide for a line to break.
    const qreal lineWidth = wrap ? qMax<qreal>(0, key.size.width()) : 0x01000000;
    const qreal leading = QFontMetricsF(key.font).leading();
    qreal height = -leading;
    qreal width = 0;
    entry->layout->beginLayout();
    for (;;)
    {
        QTextLine line = entry->layout->createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(lineWidth);
        height = qCeil(height + leading);
        line.setPosition(QPointF(0., height));
        height += line.ascent() + line.descent();
        width = qMax(width, line.naturalTextWidth());
        // Tested after the line is added, so a line that crosses the bottom edge is kept and
        // clipped later. In a rectangle 20 high, the second line above is the last.
        if (height >= key.size.height())
            break;
    }
    entry->layout->endLayout();
    entry->width = width;
    entry->height = height;
    entry->laidOut = true;
    return entry;
}

void CCellTextCache::Draw(QPainter& painter, const QRect& rect, int flags, const QString& text, bool elide)
{
    // Nothing would be visible in these cases, so no entry is made for them.
    if (rect.isEmpty() || text.isEmpty() || painter.pen().style() == Qt::NoPen)
        return;
    const QPaintDevice* device = painter.device();
    // The key takes the rectangle's size but not its position, and leaves out the pen colour.
    // Cells of equal size with the same text therefore share one layout, whatever their place or
    // colour.
    SKey key{text,
             painter.font(),
             device ? device->logicalDpiY() : 0,
             static_cast<int>(painter.layoutDirection()),
             flags,
             elide,
             rect.size()};
    auto found = m_entries.constFind(key);
    std::shared_ptr<SEntry> entry;
    if (found != m_entries.constEnd())
        entry = found.value();
    else
    {
        // The whole cache is emptied when full, so a new text arriving at 1024 entries leaves just
        // its own behind.
        if (m_entries.size() >= kMaxEntries)
            m_entries.clear();
        entry = LayOut(painter, key);
        // The key is moved from here, so this has to come after LayOut has read it.
        m_entries.insert(std::move(key), entry);
    }

    if (!entry->laidOut)
    {
        if (!entry->shown.isEmpty())
            painter.drawText(rect, flags, entry->shown);
        return;
    }
    const QRectF r(rect);
    qreal yoff = 0;
    // Bottom wins over centre, and neither means top. A block 14 high centred in 20 starts at 3;
    // one taller than the rectangle gets a negative offset and is clipped.
    if (flags & Qt::AlignBottom)
        yoff = r.height() - entry->height;
    else if (flags & Qt::AlignVCenter)
        yoff = (r.height() - entry->height) / 2;
    // This offset places the block as a whole and serves the clip test; the loop below works out a
    // new one for each line.
    qreal xoff = 0;
    if (flags & Qt::AlignRight)
        xoff = r.width() - entry->width;
    else if (flags & Qt::AlignHCenter)
        xoff = (r.width() - entry->width) / 2;
    // The painter's state is saved and clipped only when the text sticks out, which spares that
    // cost for texts that fit.
    const bool clip = !r.contains(QRectF(r.x() + xoff, r.y() + yoff, entry->width, entry->height));
    if (clip)
    {
        painter.save();
        painter.setClipRect(r, Qt::IntersectClip);
    }
    for (int i = 0; i < entry->layout->lineCount(); ++i)
    {
        const QTextLine line = entry->layout->lineAt(i);
        const qreal advance = line.horizontalAdvance();
        xoff = (flags & Qt::AlignRight)     ? r.width() - advance
               : (flags & Qt::AlignHCenter) ? (r.width() - advance) / 2
                                            : 0;
        // The line adds its own position from LayOut to this point, so the vertical offset is the
        // same for all lines.
        line.draw(&painter, QPointF(r.x() + xoff, r.y() + yoff));
    }
    if (clip)
        painter.restore();
}
