#include "grid/VuvuzaButtonCtrl.h"

#include <QApplication>
#include <QMouseEvent>

void CVuvuzaButtonCtrl::mouseReleaseEvent(QMouseEvent* event)
{
    // A press in the grid's corner, seen after the box has toggled: the grid selects all, which ends the
    // edit for good and so commits the new state.
    if (QWidget* grid = parentWidget())
        QApplication::postEvent(grid, new QMouseEvent(QEvent::MouseButtonPress, QPointF(0, 0),
                                                      grid->mapToGlobal(QPointF(0, 0)), Qt::LeftButton,
                                                      Qt::LeftButton, Qt::NoModifier));
    CALXButtonCtrl::mouseReleaseEvent(event);
}
