#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>
#include <QToolButton>

// Toolbar buttons that follow the main frame's toolbar state, and the program's look. No toolbar of this
// program places the two buttons; the acquisition toolbar would.

// The bitmap resource shown for a toolbar state: 188 for 0 and 1, 187 for 2, 190 for 4, 189 for 5, else 191.
unsigned StateBitmapId(int toolbarState);
// The state bitmaps 187 to 191 (20 x 20); a null pixmap for any other id.
QPixmap LoadStateBitmap(unsigned id);

// Shows one of five bitmaps by the main frame's toolbar state; without a main frame, bitmap 191 at size 0 x
// 0.
class CToolbarBmpState : public QToolButton
{
public:
    explicit CToolbarBmpState(unsigned command = 0, QWidget* parent = nullptr);

    unsigned Command() const { return m_command; }
    // The bitmap the button shows now.
    unsigned CurrentBitmapId() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    unsigned m_command;
};

// Shows the main frame's text for its command (32936: the patient text, 32935: the second text); any
// other command keeps its own text. It is never drawn greyed.
class CToolbarTextState : public QToolButton
{
public:
    explicit CToolbarTextState(unsigned command = 0, const QString& text = {}, QWidget* parent = nullptr);

    unsigned Command() const { return m_command; }
    // Takes the frame's text when it differs from the button's.
    void UpdateText();
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    unsigned m_command;
};

// The program's look: the fusion style with the bar colours of the office look, also for the built-in
// dialogs.
class CBCGPVisualManagerPSG3
{
public:
    // Makes it the look of the application.
    static void SetDefaultManager();
    // The colour of bars and dialog backgrounds.
    static QColor BarFaceColour();
};
