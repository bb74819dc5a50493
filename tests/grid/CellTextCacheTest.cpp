/*
 * Draws the same cells twice, once through CCellTextCache and once with plain QPainter calls, and
 * compares the images; a second test counts the layouts the cache holds. Cases() supplies
 * combinations of text, flags, size, font and direction. For each one Render() prepares the image
 * and painter and hands them to a callback, which is either DrawDirect() or the cache. One cache
 * serves the whole pixel comparison, so a draw can meet layouts left by earlier cases.
 */
#include "grid/CellTextCache.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
// Cases() fills this positionally, so the order of the fields matters. Entries that leave out the
// last value get Qt::LayoutDirectionAuto.
struct SCase
{
    QString text;
    int flags;
    bool elide;
    QSize size;
    QFont font;
    Qt::LayoutDirection direction = Qt::LayoutDirectionAuto;
};

// The second drawing position is (12 + 23, 9 + 7) = (35, 16). There the widest cell, 110 pixels,
// ends at 145 and runs past the right edge of the 140 pixel image.
const QSize kImage(140, 70);
const QPoint kCellAt(12, 9);

// Draws the cell into a fresh image on a patterned background, with an outer clip over part of the image.
QImage Render(const SCase& c, QPoint at, bool clipped,
              const std::function<void(QPainter&, const QRect&)>& draw)
{
    QImage image(kImage, QImage::Format_RGB32);
    image.fill(QColor(250, 248, 240));
    QPainter painter(&image);
    // The left 70 pixels are dark and the rest light. A 90 pixel cell starting at x = 12 crosses
    // that edge, so text blended against the wrong background would show as a difference.
    painter.fillRect(QRect(0, 0, kImage.width() / 2, kImage.height()), QColor(0, 90, 160));
    painter.setFont(c.font);
    painter.setLayoutDirection(c.direction);
    // The pen depends on the position. A stored layout that kept the colour of its first drawing
    // would come out wrong when the cell is drawn at the other place.
    painter.setPen(at == kCellAt ? QColor(20, 200, 40) : QColor(120, 10, 60));
    // The clip cuts into the cell from the left, the top and the right. A 90 x 18 cell at (12, 9)
    // may paint only from x = 17 to 61 and from y = 12 down.
    if (clipped)
        painter.setClipRect(QRect(at.x() + 5, at.y() + 3, c.size.width() / 2, c.size.height()));
    draw(painter, QRect(at, c.size));
    return image;
}

// What the grid drew before the cache: elide first, then drawText into the rect.
void DrawDirect(QPainter& painter, const QRect& rect, const SCase& c)
{
    // The 0 x 18 size and the empty text end here with the background untouched, so the cache must
    // paint nothing for them either.
    if (rect.isEmpty() || c.text.isEmpty())
        return;
    QString shown = c.text;
    // With the mnemonic flag elidedText leaves the marker "&" out of the width it measures.
    // Without it the "&" counts as a visible character, as it does in drawText.
    if (c.elide)
        shown = painter.fontMetrics().elidedText(c.text, Qt::ElideRight, rect.width(),
                                                 (c.flags & Qt::TextShowMnemonic) ? Qt::TextShowMnemonic : 0);
    painter.drawText(rect, c.flags, shown);
}

// The full cross of the first loops gives 13 x 3 x 3 x 5 x 2 x 4 = 4680 cases. The font loop adds
// 117 and the direction loop 78, 4875 in total, and each is compared at two positions with and
// without a clip. A new entry in one of the first lists multiplies the run time.
std::vector<SCase> Cases()
{
    QFont plain;
    plain.setPointSize(9);
    QFont bold = plain;
    bold.setBold(true);
    QFont large = plain;
    large.setPixelSize(19);
    QFont underlined = plain;
    underlined.setUnderline(true);
    const QString texts[] = {QStringLiteral("Name"),
                             QStringLiteral("Größe"),
                             QStringLiteral("µV"),
                             QStringLiteral("A text far wider than the cell it is drawn in"),
                             QStringLiteral("two words"),
                             QStringLiteral("&File"),
                             QStringLiteral("Salt && pepper"),
                             QStringLiteral("line\nbreak"),
                             QStringLiteral("tab\there"),
                             QStringLiteral("  spaced  "),
                             QStringLiteral("EEG 1 - Fp1:A2"),
                             QString::fromUtf8("\u05E9\u05DC\u05D5\u05DD 12 "),
                             QString()};
    const int horizontal[] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight};
    const int vertical[] = {Qt::AlignTop, Qt::AlignVCenter, Qt::AlignBottom};
    const int modes[] = {0, Qt::TextSingleLine, Qt::TextWordWrap, Qt::TextShowMnemonic | Qt::TextSingleLine,
                         Qt::TextShowMnemonic | Qt::TextWordWrap};
    const QSize sizes[] = {{90, 18}, {30, 12}, {110, 45}, {0, 18}};
    std::vector<SCase> cases;
    for (const QString& text : texts)
        for (int h : horizontal)
            for (int v : vertical)
                for (int mode : modes)
                    for (bool elide : {false, true})
                        for (const QSize& size : sizes)
                            cases.push_back({text, h | v | mode, elide, size, plain});
    // The other fonts are tried with one set of flags and one size, varying the text and the
    // vertical alignment alone, which keeps the number of cases down.
    for (const QFont& font : {bold, large, underlined})
        for (const QString& text : texts)
            for (int v : vertical)
                cases.push_back({text,
                                 Qt::AlignRight | v | Qt::TextSingleLine | Qt::TextShowMnemonic,
                                 true,
                                 {60, 16},
                                 font});
    for (Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft})
        for (const QString& text : texts)
            for (int h : horizontal)
                cases.push_back({text, h | Qt::AlignVCenter, false, {90, 18}, plain, direction});
    return cases;
}

// Flags are printed in hexadecimal. The direction is printed as its enum number: 0 is left to
// right, 1 right to left and 2 automatic.
std::string Describe(const SCase& c)
{
    return QStringLiteral("\"%1\" flags 0x%2 elide %3 size %4x%5 font %6")
               .arg(c.text)
               .arg(c.flags, 0, 16)
               .arg(c.elide)
               .arg(c.size.width())
               .arg(c.size.height())
               .arg(c.font.toString())
               .toStdString() +
           " direction " + std::to_string(c.direction);
}

// Every cell drawn from the cache, laid out afresh and drawn again from the stored layout elsewhere, in other
// colours and under a clip, matches drawText pixel for pixel.
TEST(CellTextCache, DrawsTheSamePixelsAsDrawText)
{
    CCellTextCache cache;
    int failures = 0;
    for (const SCase& c : Cases())
        for (const QPoint at : {kCellAt, QPoint(kCellAt.x() + 23, kCellAt.y() + 7)})
            for (bool clipped : {false, true})
            {
                const QImage expected =
                    Render(c, at, clipped, [&](QPainter& p, const QRect& r) { DrawDirect(p, r, c); });
                const QImage drawn =
                    Render(c, at, clipped,
                           [&](QPainter& p, const QRect& r) { cache.Draw(p, r, c.flags, c.text, c.elide); });
                // The counter goes up on each mismatch, but only the first ten are described, so a
                // general break does not flood the output. The check after the loops reports the
                // full number.
                if (drawn != expected && ++failures <= 10)
                    ADD_FAILURE() << Describe(c) << " at " << at.x() << "," << at.y()
                                  << (clipped ? " clipped" : "");
            }
    EXPECT_EQ(failures, 0);
}

TEST(CellTextCache, KeepsOneLayoutPerCellAndBoundsItsSize)
{
    CCellTextCache cache;
    QImage image(kImage, QImage::Format_RGB32);
    QPainter painter(&image);
    const QRect cell(0, 0, 80, 16);
    // The second and third pass repeat the same ten cells and must add nothing. Rows from i = 5 on
    // start at y = 80, below the 70 pixel image, and still count as entries.
    for (int pass = 0; pass < 3; ++pass)
        for (int i = 0; i < 10; ++i)
            cache.Draw(painter, cell.translated(0, i * 16), Qt::AlignLeft, QStringLiteral("row %1").arg(i),
                       false);
    EXPECT_EQ(cache.Size(), 10);
    // "row 1" is already stored without eliding and in the plain font. Asking for it elided adds
    // one entry and asking for it in bold adds another, so 10 becomes 12.
    cache.Draw(painter, cell, Qt::AlignLeft, QStringLiteral("row 1"), true);
    QFont bold = painter.font();
    bold.setBold(true);
    painter.setFont(bold);
    cache.Draw(painter, cell, Qt::AlignLeft, QStringLiteral("row 1"), false);
    EXPECT_EQ(cache.Size(), 12);
    // These are five more distinct texts than the limit. The test fixes only the upper bound, not
    // which entries are dropped or how many remain.
    for (int i = 0; i < CCellTextCache::kMaxEntries + 5; ++i)
        cache.Draw(painter, cell, Qt::AlignLeft, QString::number(i), false);
    EXPECT_LE(cache.Size(), CCellTextCache::kMaxEntries);
    cache.Clear();
    EXPECT_EQ(cache.Size(), 0);
}
} // namespace
