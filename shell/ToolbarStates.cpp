/*
 * Paints toolbar buttons from the state of the main frame they belong to, and sets the
 * application's style and palette. Neither button is told of a change: each looks the frame up
 * again whenever it is measured or painted, so a new state shows at the next paint. The state
 * button goes from toolbar state to bitmap id to a freshly drawn pixmap. The text button copies
 * the frame's string into its own button text first and lets the style draw that.
 */
#include "shell/ToolbarStates.h"

#include "platform/StringConv.h"
#include "res/CommandIds.h"
#include "shell/MainFrame.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionToolButton>
#include <QStylePainter>

namespace
{
constexpr int kBitmapSize = 20;

// The text of the frame a button is on for a text-state command; false for a command that has none.
bool FrameTextFor(const QWidget* button, unsigned command, QString* text)
{
    const CMainFrame* frame = CMainFrame::Of(button);
    // When the result is false, *text is left as it was, so a caller may read it only after true.
    if (!frame)
        return false;
    if (command == ID_TOOLBAR_TEXT_PATIENT)
        *text = ToQString(frame->GetToolbarText(0));
    else if (command == ID_TOOLBAR_TEXT_SECOND)
        *text = ToQString(frame->GetToolbarText(1));
    else
        return false;
    return true;
}
} // namespace

unsigned StateBitmapId(int toolbarState)
{
    // States 0 and 1 share a bitmap. State 3, negative numbers and anything above 5 take the
    // default, 191.
    switch (toolbarState)
    {
    case 0:
    case 1:
        return 188;
    case 2:
        return 187;
    case 4:
        return 190;
    case 5:
        return 189;
    default:
        return 191;
    }
}

QPixmap LoadStateBitmap(unsigned id)
{
    // Idle grey, connected green, recording red, paused amber, anything else blue.
    QColor colour;
    switch (id)
    {
    case 187:
        colour = QColor(0, 160, 0);
        break;
    case 188:
        colour = QColor(150, 150, 150);
        break;
    case 189:
        colour = QColor(230, 160, 0);
        break;
    case 190:
        colour = QColor(210, 0, 0);
        break;
    case 191:
        colour = QColor(0, 90, 200);
        break;
    default:
        return {};
    }
    // The pixmap starts with undefined pixels, so it is cleared before drawing. The circle is 20 -
    // 4 = 16 wide at offset 2, which leaves 2 pixels on each side for the outline and its
    // smoothing.
    QPixmap pixmap(kBitmapSize, kBitmapSize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(colour);
    painter.setPen(colour.darker());
    painter.drawEllipse(2, 2, kBitmapSize - 4, kBitmapSize - 4);
    return pixmap;
}

CToolbarBmpState::CToolbarBmpState(unsigned command, QWidget* parent)
    : QToolButton(parent), m_command(command)
{
    setToolButtonStyle(Qt::ToolButtonIconOnly);
}

unsigned CToolbarBmpState::CurrentBitmapId() const
{
    const CMainFrame* frame = CMainFrame::Of(this);
    return frame ? StateBitmapId(frame->GetToolbarState()) : 191;
}

QSize CToolbarBmpState::sizeHint() const
{
    // Without a frame CurrentBitmapId still gives 191, whose pixmap is 20 x 20, so the empty size
    // has to be returned before that.
    if (!CMainFrame::Of(this))
        return {0, 0};
    return LoadStateBitmap(CurrentBitmapId()).size();
}

void CToolbarBmpState::paintEvent(QPaintEvent*)
{
    // QToolButton's own painting is not called, so no button frame, hover or pressed look appears.
    // The bitmap sits in the top left corner at its own size.
    const QPixmap bitmap = LoadStateBitmap(CurrentBitmapId());
    QPainter painter(this);
    painter.setClipRect(rect());
    painter.drawPixmap(0, 0, bitmap);
}

CToolbarTextState::CToolbarTextState(unsigned command, const QString& text, QWidget* parent)
    : QToolButton(parent), m_command(command)
{
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    setText(text);
}

void CToolbarTextState::UpdateText()
{
    // setText asks for a new layout and repaint, and this runs during both. Once the two texts
    // match nothing is set, so the cycle ends.
    QString frameText;
    if (FrameTextFor(this, m_command, &frameText) && frameText != text())
        setText(frameText);
}

QSize CToolbarTextState::sizeHint() const
{
    // The base class measures the button's stored text, so the frame's text must be taken over
    // first or the width would fit the old one.
    const_cast<CToolbarTextState*>(this)->UpdateText();
    return QToolButton::sizeHint();
}

void CToolbarTextState::paintEvent(QPaintEvent*)
{
    UpdateText();
    QStylePainter painter(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    // The text is information, not a command: never greyed.
    option.state |= QStyle::State_Enabled;
    // Setting State_Enabled alone does not change the palette that initStyleOption took from the
    // widget. The Active group is made current, and the Disabled text colour is overwritten for a
    // style that asks for that group by name.
    option.palette.setCurrentColorGroup(QPalette::Active);
    option.palette.setColor(QPalette::Disabled, QPalette::ButtonText,
                            option.palette.color(QPalette::Active, QPalette::ButtonText));
    painter.drawComplexControl(QStyle::CC_ToolButton, option);
}

void CBCGPVisualManagerPSG3::SetDefaultManager()
{
    // create returns null when the style is not available; the current style then stays and only
    // the colours change.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(fusion);
    // Read after the style is set, so the remaining colours are those of the new style.
    QPalette palette = QApplication::style()->standardPalette();
    palette.setColor(QPalette::Window, BarFaceColour());
    palette.setColor(QPalette::Button, BarFaceColour());
    QApplication::setPalette(palette);
}

QColor CBCGPVisualManagerPSG3::BarFaceColour()
{
    return QColor(0xD6, 0xE3, 0xF3);
}
