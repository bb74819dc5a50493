#pragma once

#include "platform/ui/PropertyItem.h"

// A colour row of the program's property lists that shows its swatch without a value text and takes every
// edit of its text as done, keeping its colour. No list of the program uses it.
class CPSGColorProp : public ColourPropertyItem
{
public:
    using ColourPropertyItem::ColourPropertyItem;

    QString FormatValue() const override { return {}; }
    bool ParseValue(const QString&) override { return true; }
};
