#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class QDockWidget;
class QMainWindow;

// The room a docked window takes from the bars beside it: noted before the window shows and given back when
// it is closed (by its close button or a menu item), so that the bars return to the sizes they had and the
// central view takes the rest again. The frame would otherwise leave the bars the whole band.
class CDockRoom : public QObject
{
public:
    // Watches `window` and lives as long as it does.
    CDockRoom(QMainWindow& frame, QDockWidget& window);

    // Notes the size across the dock area of every other bar shown where the window docks; forgets an
    // earlier note.
    void Note();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void GiveBack();

    QMainWindow& m_frame;
    QDockWidget& m_window;
    Qt::DockWidgetArea m_area = Qt::NoDockWidgetArea;
    QList<QPointer<QDockWidget>> m_bars;
    QList<int> m_sizes;
};
