#pragma once

#include "grid/CellColours.h"
#include "grid/GridTypes.h"

#include <QFont>
#include <QPainter>
#include <QPoint>
#include <QSize>
#include <QString>
#include <optional>

class QImage;

// Pixel rectangles of the trace display: right and bottom edges exclusive.
using TraceRect = GridRect;

// The drawing operations the traces use, with device-context semantics: lines leave out their end pixel,
// clip rectangles exclude their right and bottom edge, texts are placed by their top-left corner. The
// program paints through QPainterDC onto a pane's image; tests record the calls.
class TraceDC
{
public:
    virtual ~TraceDC() = default;

    virtual void FillRect(const TraceRect& rect, ColourRef colour) = 0;
    virtual void Polyline(const QPoint* points, int count, ColourRef colour) = 0;
    // A one-pixel line from (x0, y0) up to but not including (x1, y1).
    virtual void Line(int x0, int y0, int x1, int y1, ColourRef colour) = 0;
    virtual void TextOut(int x, int y, const QString& text, const QFont& font, ColourRef colour,
                         const TraceRect& clip) = 0;
    virtual QSize MeasureText(const QFont& font, const QString& text) = 0;
    // Clips all drawing to `rect` (an empty one clips everything away), replacing the clip in force.
    void SetClip(const TraceRect& rect);
    void ClearClip();
    // The clip in force; none when drawing is not clipped.
    const std::optional<TraceRect>& Clip() const { return m_clip; }
    virtual int LogicalDpiX() const = 0;
    // A vertical line of dots (every other pixel) from y0 up to but not including y1; drawn solid by a
    // context without dotted pens.
    virtual void DottedLine(int x, int y0, int y1, ColourRef colour) { Line(x, y0, x, y1, colour); }
    // Blends the part of `image` at `source` onto `dest` with a constant opacity of alpha / 255; a context
    // that cannot blend leaves it out.
    virtual void BlendImage(const TraceRect& dest, const QImage& image, QPoint source, int alpha) {}

    // The context's current pen and text colour, used where a drawing step takes "the current pen".
    ColourRef PenColour() const { return m_penColour; }
    void SetPenColour(ColourRef colour) { m_penColour = colour; }
    ColourRef TextColour() const { return m_textColour; }
    void SetTextColour(ColourRef colour) { m_textColour = colour; }
    const SystemColours& Colours() const { return m_colours; }
    void SetColours(const SystemColours& colours) { m_colours = colours; }

protected:
    virtual void ApplyClip(const TraceRect& rect) = 0;
    virtual void RemoveClip() = 0;

private:
    std::optional<TraceRect> m_clip;
    ColourRef m_penColour = 0;
    ColourRef m_textColour = 0;
    SystemColours m_colours;
};

// Narrows the clip in force to a rectangle for the scope's lifetime and then puts the earlier clip back, so
// that what a trace clips for itself stays inside the strip its pane redraws.
class CClipScope
{
public:
    CClipScope(TraceDC& dc, const TraceRect& rect);
    ~CClipScope();
    CClipScope(const CClipScope&) = delete;
    CClipScope& operator=(const CClipScope&) = delete;

private:
    TraceDC& m_dc;
    std::optional<TraceRect> m_before;
};

// Paints onto an image through one QPainter kept open for the context's lifetime; no antialiasing,
// cosmetic one-pixel pens.
class QPainterDC : public TraceDC
{
public:
    explicit QPainterDC(QImage& image);
    ~QPainterDC() override;

    void FillRect(const TraceRect& rect, ColourRef colour) override;
    void Polyline(const QPoint* points, int count, ColourRef colour) override;
    void Line(int x0, int y0, int x1, int y1, ColourRef colour) override;
    void TextOut(int x, int y, const QString& text, const QFont& font, ColourRef colour,
                 const TraceRect& clip) override;
    QSize MeasureText(const QFont& font, const QString& text) override;
    int LogicalDpiX() const override;
    void DottedLine(int x, int y0, int y1, ColourRef colour) override;
    void BlendImage(const TraceRect& dest, const QImage& image, QPoint source, int alpha) override;

    QPainter& Painter() { return m_painter; }

protected:
    void ApplyClip(const TraceRect& rect) override;
    void RemoveClip() override;

private:
    void UsePen(ColourRef colour);
    // Fills `rect` (within the clip) with an opaque colour by writing the pixels: the same pixels the
    // painter fills, without handing tall rectangles to Qt's worker threads.
    void FillSolid(QRect rect, const QColor& colour);

    QImage& m_image;
    bool m_bDirectFill = false;
    std::optional<QRect> m_clip;
    QPainter m_painter;
    ColourRef m_activePen = kNoColour;
};
