/*
 * Owns the off-screen image of a pane together with the context that paints on it, and creates and
 * destroys the two as a pair.
 */
#include "traces/DrawingSurface.h"

#include <QPaintDevice>

namespace
{
constexpr double kInchesPerMetre = 39.3700787;
} // namespace

CDrawingSurface::~CDrawingSurface()
{
    Destroy();
}

TraceDC* CDrawingSurface::GetDC()
{
    return m_dc.get();
}

void CDrawingSurface::Destroy()
{
    // The context paints on the image, so it has to go first.
    m_dc.reset();
    m_bitmap.reset();
}

bool CDrawingSurface::Create(const QPaintDevice* reference, const TraceRect& rect)
{
    if (!reference || m_dc || m_bitmap)
        return false;
    m_rect = rect;
    if (rect.IsEmpty())
        return false;
    auto image = std::make_unique<QImage>(rect.Width(), rect.Height(), QImage::Format_RGB32);
    if (image->isNull())
        return false;
    // Numeric values along linear traces are spaced per logical inch of the device the surface is shown on.
    const int dpi = reference->logicalDpiX();
    if (dpi > 0)
    {
        // Qt stores the resolution in dots per metre: 96 dpi become 3780.
        image->setDotsPerMeterX(static_cast<int>(dpi * kInchesPerMetre + 0.5));
        image->setDotsPerMeterY(static_cast<int>(reference->logicalDpiY() * kInchesPerMetre + 0.5));
    }
    image->fill(Qt::black);
    // The image gets its final owner before the context is built on it.
    m_bitmap = std::move(image);
    m_dc = std::make_unique<QPainterDC>(*m_bitmap);
    return true;
}
