/*
 * Measures the font once, at construction, and leaves the mapping of rectangles to integer
 * arithmetic.
 */
#include "foundation/DluMapper.h"

#include <QFontMetrics>

DluMapper::DluMapper(const QFont& font)
{
    const QFontMetrics metrics(font);
    // Average width of the 52 letters, rounded.
    const int letters =
        metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // Adding one before halving rounds to nearest: 338 / 26 is 13, then 14 / 2 is 7.
    const int baseX = (letters / 26 + 1) / 2;
    const int baseY = metrics.height();
    m_base = QSize(1000 * baseX / 4, 1000 * baseY / 8);
}

QRect DluMapper::Rect(int x, int y, int cx, int cy) const
{
    const int left = dx(x);
    const int top = dy(y);
    return QRect(left, top, dx(x + cx) - left, dy(y + cy) - top);
}
