#include "platform/ui/PickerDialogs.h"

#include <QColorDialog>
#include <QFontDialog>

namespace
{
ColourDialogFunction& ColourFunction()
{
    static ColourDialogFunction function;
    return function;
}

FontDialogFunction& FontFunction()
{
    static FontDialogFunction function;
    return function;
}
} // namespace

std::optional<QColor> RunColourDialog(QWidget* parent, const QColor& initial)
{
    if (const ColourDialogFunction& replacement = ColourFunction())
        return replacement(parent, initial);
    const QColor chosen = QColorDialog::getColor(initial.isValid() ? initial : QColor(Qt::white), parent);
    if (!chosen.isValid())
        return std::nullopt;
    return chosen;
}

std::optional<QFont> RunFontDialog(QWidget* parent, const QFont& initial)
{
    if (const FontDialogFunction& replacement = FontFunction())
        return replacement(parent, initial);
    bool accepted = false;
    const QFont chosen = QFontDialog::getFont(&accepted, initial, parent);
    if (!accepted)
        return std::nullopt;
    return chosen;
}

ColourDialogFunction SetColourDialogFunction(ColourDialogFunction function)
{
    return std::exchange(ColourFunction(), std::move(function));
}

FontDialogFunction SetFontDialogFunction(FontDialogFunction function)
{
    return std::exchange(FontFunction(), std::move(function));
}
