#pragma once

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

// A left-button press and release at `local` (in the receiver's coordinates), `global` on the screen.
inline void SendLeftClick(QObject* receiver, QPointF local, QPointF global)
{
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(receiver, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(receiver, &release);
    QApplication::processEvents();
}

// Person-like input for offscreen widget tests: events go through the application, so event filters (the
// item views' editor handling) see them as they would see real input.
inline void Click(QWidget* widget, QPoint at)
{
    SendLeftClick(widget, QPointF(at), widget->mapToGlobal(QPointF(at)));
}

// Presses the left button at `from`, moves to `to` in one step and releases there.
inline void Drag(QWidget* widget, QPoint from, QPoint to)
{
    const auto send = [widget](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        QMouseEvent event(type, QPointF(at), widget->mapToGlobal(QPointF(at)), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(widget, &event);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    QApplication::processEvents();
}

inline void Click(QWidget* widget)
{
    Click(widget, widget->rect().center());
}

// A click as the window system delivers it: to the window under the pointer, which refuses it while a modal
// dialog blocks the window (Click hands the event to the widget itself, past that check).
inline void ClickThroughWindow(QWidget* widget)
{
    QWidget* top = widget->window();
    QWindow* window = top->windowHandle();
    if (!window)
        return;
    const QPoint at = widget->rect().center();
    SendLeftClick(window, QPointF(widget->mapTo(top, at)), QPointF(widget->mapToGlobal(at)));
}

inline void PressKey(QWidget* widget, int key, const QString& text = {},
                     Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(widget, &release);
    // Item views commit and close editors through queued calls.
    QApplication::processEvents();
}

inline void TypeText(QWidget* widget, const QString& text)
{
    for (const QChar c : text)
        PressKey(widget, c.toUpper().unicode(), QString(c));
}
