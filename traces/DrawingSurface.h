#pragma once

#include "traces/TraceDC.h"

#include <QImage>
#include <memory>

class QPaintDevice;

// The off-screen image of a pane, with the drawing context that paints on it. Its coordinates start at
// (0, 0) at the top-left corner of the rectangle it was created for.
class CDrawingSurface
{
public:
    CDrawingSurface() = default;
    virtual ~CDrawingSurface();
    CDrawingSurface(const CDrawingSurface&) = delete;
    CDrawingSurface& operator=(const CDrawingSurface&) = delete;

    // The drawing context; null while the surface has none.
    virtual TraceDC* GetDC();
    virtual void Destroy();
    // False, changing nothing, without a reference device or when the surface exists already; false and
    // empty when the image cannot be made (an empty or oversized rectangle).
    virtual bool Create(const QPaintDevice* reference, const TraceRect& rect);

    const TraceRect& GetRect() const { return m_rect; }
    // The image the context paints on; null while the surface has none.
    const QImage* GetImage() const { return m_bitmap.get(); }

private:
    TraceRect m_rect;
    std::unique_ptr<QImage> m_bitmap;
    std::unique_ptr<QPainterDC> m_dc;
};
