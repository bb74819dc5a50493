#include "editor/EditorSupport.h"

#include "foundation/AppServices.h"
#include "grid/ALXGrid.h"
#include "platform/ModalService.h"
#include "platform/StringConv.h"
#include "res/StringTable.h"

#include <QAction>
#include <QMenu>

XmlNode AppendTextElement(XmlDocument& document, XmlNode parent, std::string_view name, std::string_view text)
{
    XmlNode element = parent.AppendChild(document.CreateElement(name));
    element.SetText(text);
    return element;
}

QString LoadQString(unsigned id)
{
    return ToQString(LoadString(id));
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
