#pragma once

#include <QFont>
#include <QRect>
#include <QSize>

// Dialog units to pixels for a dialog font: a horizontal unit is a quarter of the font's average
// character width, a vertical one an eighth of its height, so layouts keep their proportions whatever
// the font.
class DluMapper
{
public:
    explicit DluMapper(const QFont& font);

    // The pixel size of a 1000 x 1000 dialog-unit rectangle.
    QSize Base() const { return m_base; }
    int dx(int n) const { return n * m_base.width() / 1000; }
    int dy(int n) const { return n * m_base.height() / 1000; }
    // A template rectangle (left, top, width, height in dialog units) in pixels; each edge is mapped on
    // its own, as templates are.
    QRect Rect(int x, int y, int cx, int cy) const;

private:
    QSize m_base;
};
