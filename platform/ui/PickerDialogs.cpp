/*
 * Runs the colour and font choosers, either through an installed replacement or through the Qt
 * dialogs. Two function slots hold the replacements, and an empty slot means the Qt dialog. Font
 * choices act twice: ApplyFontDialogChoices changes the dialog before it opens, and RunFontDialog
 * cleans the font that comes back.
 */
#include "platform/ui/PickerDialogs.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFontDialog>
#include <QGroupBox>
#include <QLabel>

namespace
{
ColourDialogFunction& ColourFunction()
{
    // A local static is built on first use, so a replacement can be installed even while other
    // static objects are being initialised.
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

std::optional<QFont> RunFontDialog(QWidget* parent, const QFont& initial, const FontDialogChoices& choices)
{
    std::optional<QFont> chosen;
    if (const FontDialogFunction& replacement = FontFunction())
        chosen = replacement(parent, initial);
    else
    {
        QFontDialog dialog(initial, parent);
        // The choices are applied by finding the dialog's child widgets, which a native dialog
        // does not have.
        dialog.setOption(QFontDialog::DontUseNativeDialog);
        dialog.setOption(QFontDialog::ScalableFonts, choices.scalableOnly);
        ApplyFontDialogChoices(dialog, choices);
        if (dialog.exec() == QDialog::Accepted)
            chosen = dialog.selectedFont();
    }
    // Also covers the answer of a replacement, which is not told of the choices and may carry the
    // effects.
    if (chosen && !choices.effects)
    {
        chosen->setUnderline(false);
        chosen->setStrikeOut(false);
    }
    return chosen;
}

void ApplyFontDialogChoices(QFontDialog& dialog, const FontDialogChoices& choices)
{
    // The dialog's only check boxes are its effects, in a frame of their own; its only list box is the
    // script list, named by its label.
    QGroupBox* effects = nullptr;
    if (!choices.effects)
        for (QCheckBox* effect : dialog.findChildren<QCheckBox*>())
        {
            // Unchecked as well as hidden: a box that stayed checked would keep its effect in the
            // sample and the chosen font.
            effect->setChecked(false);
            if (auto* frame = qobject_cast<QGroupBox*>(effect->parentWidget()))
                (effects = frame)->hide();
            effect->hide();
        }
    if (!choices.writingSystem)
        for (QComboBox* scripts : dialog.findChildren<QComboBox*>())
        {
            scripts->hide();
            for (QLabel* label : dialog.findChildren<QLabel*>())
                if (label->buddy() == scripts)
                    label->hide();
        }
    // The sample shared its rows with what is hidden now: it keeps room for its text.
    if (!choices.effects || !choices.writingSystem)
        for (QGroupBox* sample : dialog.findChildren<QGroupBox*>())
            if (sample != effects)
                sample->setMinimumHeight(5 * sample->fontMetrics().height());
}

// Handing back the previous function lets ScopedDialogFunction restore it, so nested scopes unwind
// in reverse order.
ColourDialogFunction SetColourDialogFunction(ColourDialogFunction function)
{
    return std::exchange(ColourFunction(), std::move(function));
}

FontDialogFunction SetFontDialogFunction(FontDialogFunction function)
{
    return std::exchange(FontFunction(), std::move(function));
}
