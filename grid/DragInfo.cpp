/*
 * Finds the window under the pointer during a drag, looking beneath the image that follows the
 * pointer.
 */
#include "grid/DragInfo.h"

#include "platform/Window.h"

#include <QApplication>
#include <QWidget>

HWND DropTargetAt(QPoint screenPoint, QWidget* dragImage)
{
    QWidget* target = QApplication::widgetAt(screenPoint);
    if (target && dragImage && target->window() == dragImage)
    {
        // While visible, the image itself would be found again.
        dragImage->hide();
        target = QApplication::widgetAt(screenPoint);
        dragImage->show();
    }
    return FindWindowHandle(target);
}
