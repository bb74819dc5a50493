#pragma once

#include <QFont>

class CCtlTraceBase;

// The label fonts all traces share. The name, detail and step fonts follow the asking trace's label width
// and are made anew only when it differs from the width they were made for; the value font is made once.
const QFont& GetNameFont(const CCtlTraceBase& trace);
const QFont& GetDetailFont(const CCtlTraceBase& trace);
const QFont& GetStepFont(const CCtlTraceBase& trace);
const QFont& GetValueFont();

// Pixel heights of the three label-width fonts.
int NameFontHeight(int labelWidth);
int DetailFontHeight(int labelWidth);
int StepFontHeight(int labelWidth);

// How often the three label-width fonts have been made so far.
int LabelFontGeneration();
