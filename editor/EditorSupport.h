#pragma once

#include "platform/XmlDom.h"

#include <QString>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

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

// F1 on a bar opens its help topic; true when the key was that.
bool HandleHelpKey(QWidget* bar, const QKeyEvent& event, unsigned helpTopic);
// A command of a context menu.
struct SMenuCommand
{
    int id;
    const char* text;
    bool enabled = true;
};
// Shows a menu of those commands at a screen point and returns the command chosen (0: none).
int TrackCommandMenu(QWidget* owner, const QPoint& screenPoint, std::initializer_list<SMenuCommand> commands);
