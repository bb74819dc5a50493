#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <functional>
#include <optional>

class QFontDialog;
class QWidget;

// What a font dialog offers besides the face, style and size: a choice switched off is not shown, and the
// chosen font never carries it.
struct FontDialogChoices
{
    bool effects = true;       // strike-out and underline
    bool writingSystem = true; // the script list
    bool scalableOnly = false;
};

// The modal colour and font choosers used by the shared widgets. Each runs through a replaceable function so
// that tests (and the program's modal-dialog service) can answer without a dialog blocking. An empty
// optional means the person cancelled.
using ColourDialogFunction = std::function<std::optional<QColor>(QWidget* parent, const QColor& initial)>;
using FontDialogFunction = std::function<std::optional<QFont>(QWidget* parent, const QFont& initial)>;

std::optional<QColor> RunColourDialog(QWidget* parent, const QColor& initial);
std::optional<QFont> RunFontDialog(QWidget* parent, const QFont& initial, const FontDialogChoices& choices = {});
// Hides the controls of the choices switched off in the program's own font dialog.
void ApplyFontDialogChoices(QFontDialog& dialog, const FontDialogChoices& choices);

// Install a replacement and return the one it replaces; an empty function restores the real dialog.
ColourDialogFunction SetColourDialogFunction(ColourDialogFunction function);
FontDialogFunction SetFontDialogFunction(FontDialogFunction function);

// Installs a replacement for one scope and puts the previous function back afterwards.
template <typename Function, Function (*Set)(Function)> class ScopedDialogFunction
{
public:
    explicit ScopedDialogFunction(Function function) : m_previous(Set(std::move(function))) {}
    ~ScopedDialogFunction() { Set(std::move(m_previous)); }
    ScopedDialogFunction(const ScopedDialogFunction&) = delete;
    ScopedDialogFunction& operator=(const ScopedDialogFunction&) = delete;

private:
    Function m_previous;
};

using ScopedColourDialog = ScopedDialogFunction<ColourDialogFunction, SetColourDialogFunction>;
using ScopedFontDialog = ScopedDialogFunction<FontDialogFunction, SetFontDialogFunction>;
