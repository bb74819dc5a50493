#pragma once

#include "platform/WindowMessages.h"

#include <QRect>
#include <QString>
#include <functional>

class QKeyEvent;
class QWidget;

// What the grid's cell controls share: how they sit over their cell, hand keys and notifications to the
// grid window (their parent) and use the clipboard.
namespace CellCtrl
{
// The grid key code of a Qt key; GridKey::None for keys the grid does not know.
unsigned GridKeyFromQt(int key);
int QtKeyFromGrid(unsigned key);

// True when the keyboard focus is on the grid window that holds the control.
bool IsFocusOnGrid(const QWidget* control);
// Whether the keyboard is on the control or on a widget inside it (a combo box's edit part).
bool HasFocusWithin(const QWidget* control);
// Places, enables and shows the control; it takes the focus when the grid window has it.
void Show(QWidget* control, const QRect& rect);
// Disables and hides the control (a focused control hands the focus back to the grid window first); with
// shrink it is also sized to nothing.
void Hide(QWidget* control, bool shrink);
// Posts a key press of `key` with the modifiers of `event` to the control's parent.
void PostKeyToParent(QWidget* control, const QKeyEvent& event, int key);
// Posts a cell-control notification to the window that holds the control.
void PostToGridWindow(const QWidget* control, UINT message);
// True for Tab, Enter and Page Up to Down: the keys a button cell leaves to the grid.
bool IsNavigationKey(int key);
// What a text cell does with a key press: true when the key went to the grid or was used up (Escape runs
// `restore`), false when the edit handles it. The caret stands at `caret` in a text of `length` characters.
bool RouteTextKey(QWidget* control, const QKeyEvent& event, unsigned style, int length, int caret,
                  const std::function<void()>& restore);
// True when the clipboard holds text to paste.
bool ClipboardHasText();
} // namespace CellCtrl

// Puts the text on the clipboard; false for an empty text or when there is no clipboard.
bool CopyTextToClipboard(const QString& text);
