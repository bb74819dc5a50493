#pragma once

#include "foundation/NumberFormat.h"
#include "platform/XmlDom.h"

#include <QString>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

class QKeyEvent;
class QMenu;
class QPoint;
class QWidget;

// Pieces the configuration editor's grids and sections share.

// A string of the string table as a QString.
QString LoadQString(unsigned id);

// The string id of a step's name on the body-position input ("Right", "Back", ...) and on the light
// input ("Off", "On"); 0 for a step without one.
unsigned BodyPositionStepName(int step);
unsigned LightStepName(int step);

// The editor's message box: OK, the application's title.
void ShowEditorMessage(QWidget* owner, const std::string& text);

// Shows a context menu at a screen point and returns the command chosen (0: none).
int TrackCommandMenu(QMenu& menu, const QPoint& screenPoint);

// Whether a name typed for an input (physical or user input, one name space) may replace its current
// one: an unchanged name is no change (false, silently); an empty or taken name is refused with its
// message.
bool AcceptInputName(QWidget* owner, const std::string& current, const std::string& name,
                     const std::function<bool(const std::string&)>& isNameInUse);

// Tells the person which entries of a section are incomplete and are therefore left out of the file; nothing
// when there are none.
void ReportEntriesNotWritten(QWidget* owner, const std::vector<std::string>& entries);
// The same for entries written with something the person should look at again, under the heading of that
// string id.
void ReportEntries(QWidget* owner, unsigned headingId, const std::vector<std::string>& entries);

// A real of a property row as a person reads it: the shortest text that reads back to the same float, with
// the user's decimal separator.
std::string FormatTypedReal(float value, const NumberLocale& locale = SystemNumberLocale());
// A number a person typed, with the user's decimal separator or "."; false, leaving `value`, for any other
// text and for a number beyond a float.
bool ParseTypedReal(const std::string& text, float& value, const NumberLocale& locale = SystemNumberLocale());

// The drop-down lists and spin boxes of a scrolling form take the mouse wheel only while they have the
// keyboard: a wheel turned over one the person is not working in scrolls the form and changes nothing.
void TakeWheelOnlyWhenFocused(QWidget* form);

// A command of a context menu.
struct SMenuCommand
{
    int id;
    const char* text;
    bool enabled = true;
};
// Shows a menu of those commands at a screen point and returns the command chosen (0: none).
int TrackCommandMenu(QWidget* owner, const QPoint& screenPoint, std::initializer_list<SMenuCommand> commands);
