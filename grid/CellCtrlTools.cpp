/*
 * Gives the grid's cell controls their common behaviour: translating key codes, taking the focus
 * from the grid and giving it back, and passing key presses and notices upwards. Text controls
 * send each key press through RouteTextKey, which uses it up, posts it to the parent or leaves it
 * to the edit. Posted keys and notices are handled later from the event loop, after the control's
 * own handler has returned.
 */
#include "grid/CellCtrlTools.h"

#include "grid/ALXCellCtrl.h"
#include "grid/GridMessages.h"
#include "platform/Window.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QWidget>

namespace
{
struct KeyPair
{
    int qt;
    unsigned grid;
};

// The order matters where two Qt keys share a grid key: QtKeyFromGrid returns the first match, so
// Tab gives Key_Tab rather than Key_Backtab, and Return gives Key_Return rather than Key_Enter.
constexpr KeyPair kKeys[] = {
    {Qt::Key_Tab, GridKey::Tab},
    {Qt::Key_Backtab, GridKey::Tab},
    {Qt::Key_Return, GridKey::Return},
    {Qt::Key_Enter, GridKey::Return},
    {Qt::Key_Shift, GridKey::Shift},
    {Qt::Key_Control, GridKey::Control},
    {Qt::Key_Escape, GridKey::Escape},
    {Qt::Key_PageUp, GridKey::PageUp},
    {Qt::Key_PageDown, GridKey::PageDown},
    {Qt::Key_End, GridKey::End},
    {Qt::Key_Home, GridKey::Home},
    {Qt::Key_Left, GridKey::Left},
    {Qt::Key_Up, GridKey::Up},
    {Qt::Key_Right, GridKey::Right},
    {Qt::Key_Down, GridKey::Down},
};

// The widget that stands for the grid window: the scroll area whose viewport holds the control.
QWidget* GridWindowOf(const QWidget* control)
{
    QWidget* parent = control ? control->parentWidget() : nullptr;
    if (!parent)
        return nullptr;
    // Children of a scroll area sit on its viewport, so the grid is then the control's
    // grandparent. Any other parent stands for the grid window itself.
    auto* area = qobject_cast<QAbstractScrollArea*>(parent->parentWidget());
    return area && area->viewport() == parent ? area : parent;
}
} // namespace

namespace CellCtrl
{
unsigned GridKeyFromQt(int key)
{
    for (const KeyPair& pair : kKeys)
        if (pair.qt == key)
            return pair.grid;
    return GridKey::None;
}

int QtKeyFromGrid(unsigned key)
{
    for (const KeyPair& pair : kKeys)
        if (pair.grid == key)
            return pair.qt;
    return 0;
}

bool IsFocusOnGrid(const QWidget* control)
{
    const QWidget* focus = QApplication::focusWidget();
    // The focus may rest on the viewport or on the scroll area around it; both count as the grid.
    return focus && control && (focus == control->parentWidget() || focus == GridWindowOf(control));
}

bool HasFocusWithin(const QWidget* control)
{
    const QWidget* focus = QApplication::focusWidget();
    return focus && control && (focus == control || control->isAncestorOf(focus));
}

void Show(QWidget* control, const QRect& rect)
{
    // Asked before the control is touched. If the focus is somewhere else, showing a cell does not
    // pull it away.
    const bool takeFocus = IsFocusOnGrid(control);
    control->setGeometry(rect);
    control->setEnabled(true);
    control->show();
    control->raise();
    if (takeFocus)
        control->setFocus(Qt::OtherFocusReason);
}

void Hide(QWidget* control, bool shrink)
{
    // Hiding a focused widget would send the focus on along the tab chain, out of the grid.
    if (HasFocusWithin(control))
        if (QWidget* grid = GridWindowOf(control))
            grid->setFocus(Qt::OtherFocusReason);
    control->setEnabled(false);
    control->hide();
    if (shrink)
        control->setGeometry(0, 0, 0, 0);
}

void PostKeyToParent(QWidget* control, const QKeyEvent& event, int key)
{
    // The event must be on the heap because postEvent takes ownership of it. Its text is empty, so
    // the parent sees the key code without a typed character.
    if (QWidget* parent = control->parentWidget())
        QApplication::postEvent(parent, new QKeyEvent(QEvent::KeyPress, key, event.modifiers(), QString(),
                                                      event.isAutoRepeat(), event.count()));
}

void PostToGridWindow(const QWidget* control, UINT message)
{
    if (const HWND grid = FindWindowHandle(control ? control->parentWidget() : nullptr))
        PostMessage(grid, message, 0, 0);
}

bool IsNavigationKey(int key)
{
    switch (key)
    {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_End:
    case Qt::Key_Home:
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_Right:
    case Qt::Key_Down:
        return true;
    default:
        return false;
    }
}

// Sorts the key by what the caret can still do with it. A case that breaks out of the switch posts
// the key unchanged to the parent; one that returns false leaves it to the edit.
bool RouteTextKey(QWidget* control, const QKeyEvent& event, unsigned style, int length, int caret,
                  const std::function<void()>& restore)
{
    const int key = event.key();
    switch (key)
    {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        // Backtab is sent as Tab too; the event's modifiers travel along, so Shift still tells the
        // two apart.
        PostKeyToParent(control, event, Qt::Key_Tab);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter reaches the parent as Down, so it inserts no line break, even in an edit of
        // several lines.
        PostKeyToParent(control, event, Qt::Key_Down);
        return true;
    case Qt::Key_Escape:
        restore();
        return true;
    case Qt::Key_Home:
    case Qt::Key_End:
        // With this style bit Home and End move the caret inside the text; without it they go to
        // the grid.
        if (style & CellCtrlStyle::EditOwnHomeEnd)
            return false;
        break;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Up:
    case Qt::Key_Down:
        break;
    case Qt::Key_Left:
        // In a text of 5 characters, Left with the caret at 3 stays in the edit and at 0 goes to
        // the grid. In an empty text both Left and Right go to the grid.
        if (length > 0 && caret > 0)
            return false;
        break;
    case Qt::Key_Right:
        // Right at the end of the text moves on to the next cell.
        if (length > 0 && caret < length)
            return false;
        break;
    default:
        return false;
    }
    PostKeyToParent(control, event, key);
    return true;
}

bool ClipboardHasText()
{
    const QClipboard* clipboard = QGuiApplication::clipboard();
    return clipboard && !clipboard->text().isEmpty();
}
} // namespace CellCtrl

bool CopyTextToClipboard(const QString& text)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    // An empty text leaves the clipboard's present contents alone.
    if (text.isEmpty() || !clipboard)
        return false;
    clipboard->setText(text);
    return true;
}
