/*
 * Small helpers shared by the configuration editor: string-table texts as QString, step names,
 * message boxes, context menus, number texts and wheel handling. Most are stateless calls. The
 * name check and the entry reports all end in ShowEditorMessage, and the list form of
 * TrackCommandMenu builds a menu and hands it to the other form. TakeWheelOnlyWhenFocused is the
 * one with a lasting effect, since it leaves an event filter on the controls of a form.
 */
#include "editor/EditorSupport.h"

#include "foundation/AppServices.h"
#include "platform/ModalService.h"
#include "platform/NumberText.h"
#include "platform/StringConv.h"
#include "res/StringIds.h"
#include "res/StringTable.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QMenu>
#include <cmath>
#include <limits>

namespace
{
// The index is the step number, so step 0 is right and step 4 is upright; reordering the entries
// renames the steps.
constexpr unsigned kBodyPositionNames[] = {IDS_POSITION_RIGHT, IDS_POSITION_BACK, IDS_POSITION_LEFT,
                                           IDS_POSITION_FRONT, IDS_POSITION_UPRIGHT};
constexpr unsigned kLightNames[] = {IDS_OFF, IDS_ON};

// Passes a wheel turned over an unfocused control on to the form around it.
class UnfocusedWheelFilter : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The cast holds because GuardWheel, which takes a QWidget, is the one place that installs
        // this filter. Returning false lets the control handle the event as usual.
        if (event->type() != QEvent::Wheel || static_cast<QWidget*>(watched)->hasFocus())
            return false;
        event->ignore(); // an ignored wheel goes on to the parents: the scroll area scrolls
        return true;
    }
};

void GuardWheel(QWidget* control, QObject* filter)
{
    // A wheel turn gives no focus either, so that a scroll never starts working in a control.
    control->setFocusPolicy(Qt::StrongFocus);
    control->installEventFilter(filter);
}

// N comes from the array itself, so the bound follows the table: with the five body positions,
// steps -1 and 5 both give 0.
template <std::size_t N> unsigned NameAt(const unsigned (&names)[N], int step)
{
    return step >= 0 && step < static_cast<int>(N) ? names[step] : 0;
}
} // namespace

QString LoadQString(unsigned id)
{
    return ToQString(LoadString(id));
}

unsigned BodyPositionStepName(int step)
{
    return NameAt(kBodyPositionNames, step);
}

unsigned LightStepName(int step)
{
    return NameAt(kLightNames, step);
}

void ShowEditorMessage(QWidget* owner, const std::string& text)
{
    ShowMessageBox(owner, text, AppServices().AppName(), MB_OK);
}

int TrackCommandMenu(QMenu& menu, const QPoint& screenPoint)
{
    const QAction* chosen = menu.exec(screenPoint);
    // A dismissed menu gives a null action and so 0, which means that a command with id 0 could
    // not be told from no choice.
    return chosen ? chosen->data().toInt() : 0;
}

bool AcceptInputName(QWidget* owner, const std::string& current, const std::string& name,
                     const std::function<bool(const std::string&)>& isNameInUse)
{
    // Tested before isNameInUse, which could otherwise find the input's own name and report it as
    // taken.
    if (name == current)
        return false;
    if (name.empty())
    {
        ShowEditorMessage(owner, LoadString(IDS_INPUT_NAME_BLANK));
        return false;
    }
    if (isNameInUse(name))
    {
        ShowEditorMessage(owner, LoadString(IDS_INPUT_NAME_EXISTS));
        return false;
    }
    return true;
}

void ReportEntriesNotWritten(QWidget* owner, const std::vector<std::string>& entries)
{
    ReportEntries(owner, IDS_UI_NOT_WRITTEN, entries);
}

void ReportEntries(QWidget* owner, unsigned headingId, const std::vector<std::string>& entries)
{
    if (entries.empty())
        return;
    std::string text = LoadString(headingId);
    for (const std::string& entry : entries)
        text += "\n" + entry;
    ShowEditorMessage(owner, text);
}

std::string FormatTypedReal(float value, const NumberLocale& locale)
{
    std::string text = FormatShortestFloat(value);
    // With "," as the separator, 2.5 becomes "2,5"; a text without a point, such as "3", stays as
    // it is.
    if (const auto point = text.find('.'); point != std::string::npos)
        text.replace(point, 1, locale.m_decimalSeparator);
    return text;
}

bool ParseTypedReal(const std::string& text, float& value, const NumberLocale& locale)
{
    double parsed = 0;
    // The range is tested while the number is still a double: 1e39 is finite there but has no
    // float, so it is refused before the cast and `value` keeps its content.
    if (!ParseLocaleNumber(text, parsed, locale) || !std::isfinite(parsed) ||
        std::fabs(parsed) > std::numeric_limits<float>::max())
        return false;
    value = static_cast<float>(parsed);
    return true;
}

void TakeWheelOnlyWhenFocused(QWidget* form)
{
    // The form owns the filter as its child, so it lives as long as the controls it watches.
    // findChildren sees the controls that exist now, so call this once the form is built.
    auto* filter = new UnfocusedWheelFilter(form);
    for (QComboBox* list : form->findChildren<QComboBox*>())
        GuardWheel(list, filter);
    for (QAbstractSpinBox* box : form->findChildren<QAbstractSpinBox*>())
        GuardWheel(box, filter);
}

int TrackCommandMenu(QWidget* owner, const QPoint& screenPoint, std::initializer_list<SMenuCommand> commands)
{
    QMenu menu(owner);
    for (const SMenuCommand& command : commands)
    {
        QAction* action = menu.addAction(QString::fromUtf8(command.text));
        action->setData(command.id);
        action->setEnabled(command.enabled);
    }
    return TrackCommandMenu(menu, screenPoint);
}
