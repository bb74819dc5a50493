#include "editor/EditorSupport.h"

#include "foundation/AppServices.h"
#include "platform/ModalService.h"
#include "platform/StringConv.h"
#include "res/StringIds.h"
#include "res/StringTable.h"

#include <QAction>
#include <QKeyEvent>
#include <QMenu>

namespace
{
constexpr unsigned kBodyPositionNames[] = {IDS_POSITION_RIGHT, IDS_POSITION_BACK, IDS_POSITION_LEFT,
                                           IDS_POSITION_FRONT, IDS_POSITION_UPRIGHT};
constexpr unsigned kLightNames[] = {IDS_OFF, IDS_ON};

template <std::size_t N> unsigned NameAt(const unsigned (&names)[N], int step)
{
    return step >= 0 && step < static_cast<int>(N) ? names[step] : 0;
}
} // namespace

QString LoadQString(unsigned id)
{
    return ToQString(LoadString(id));
}

unsigned BodyPositionStepName(int step)
{
    return NameAt(kBodyPositionNames, step);
}

unsigned LightStepName(int step)
{
    return NameAt(kLightNames, step);
}

void ShowEditorMessage(QWidget* owner, const std::string& text)
{
    ShowMessageBox(owner, text, AppServices().AppName(), MB_OK);
}

int TrackCommandMenu(QMenu& menu, const QPoint& screenPoint)
{
    const QAction* chosen = menu.exec(screenPoint);
    return chosen ? chosen->data().toInt() : 0;
}

bool AcceptInputName(QWidget* owner, const std::string& current, const std::string& name,
                     const std::function<bool(const std::string&)>& isNameInUse)
{
    if (name == current)
        return false;
    if (name.empty())
    {
        ShowEditorMessage(owner, LoadString(IDS_INPUT_NAME_BLANK));
        return false;
    }
    if (isNameInUse(name))
    {
        ShowEditorMessage(owner, LoadString(IDS_INPUT_NAME_EXISTS));
        return false;
    }
    return true;
}

bool HandleHelpKey(QWidget* bar, const QKeyEvent& event, unsigned helpTopic)
{
    if (event.key() != Qt::Key_F1 || event.modifiers() != Qt::NoModifier)
        return false;
    ShowContextHelp(bar, helpTopic);
    return true;
}

int TrackCommandMenu(QWidget* owner, const QPoint& screenPoint, std::initializer_list<SMenuCommand> commands)
{
    QMenu menu(owner);
    for (const SMenuCommand& command : commands)
    {
        QAction* action = menu.addAction(QString::fromUtf8(command.text));
        action->setData(command.id);
        action->setEnabled(command.enabled);
    }
    return TrackCommandMenu(menu, screenPoint);
}
