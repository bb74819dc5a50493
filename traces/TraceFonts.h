#pragma once

#include <QFont>
#include <QString>

class CCtlTraceBase;
class TraceDC;

// The label fonts all traces share. The name, detail and step fonts follow the asking trace's label width
// and are made anew only when it differs from the width they were made for; the value font is made once.
const QFont& GetNameFont(const CCtlTraceBase& trace);
const QFont& GetDetailFont(const CCtlTraceBase& trace);
const QFont& GetStepFont(const CCtlTraceBase& trace);
const QFont& GetValueFont();

// A label text wider than `width` keeps its beginning and ends in an ellipsis, so a long input name stays
// recognisable instead of losing both ends to a centred clip.
QString FitLabelText(TraceDC& dc, const QFont& font, const QString& text, int width);

// The font at most `height` pixels high (its letters then fit a row of that height), but not below
// `smallest` pixels: the name of a low row shrinks instead of losing its top and bottom.
QFont FitFontHeight(const QFont& font, int height, int smallest = 6);

// The name font for a text rectangle `height` pixels high. A low row keeps a name whose capitals fill the
// row: only descenders and the line's spacing go beyond it, and the drawing clips them to the row. Fitting
// the font's whole pixel size instead made the names of rows squeezed by another pane (18 rows in a third of
// the view are 11 pixels high) too small to read.
QFont FitNameFont(const QFont& font, int height);

// Pixel heights of the three label-width fonts.
int NameFontHeight(int labelWidth);
int DetailFontHeight(int labelWidth);
int StepFontHeight(int labelWidth);

// How often the three label-width fonts have been made so far.
int LabelFontGeneration();
