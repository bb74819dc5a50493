#pragma once

#include "platform/Window.h"
#include "foundation/Notifiers.h"

#include <QDockWidget>
#include <QSize>
#include <string>

class QMainWindow;

// How the frame creates a bar: a docking bar with an initial size, or a dialog bar sized by its dialog.
enum class BarKind
{
    Docking,
    Dialog
};

// Turns any dock window into a page of a group: no title bar of its own, no docking.
void MakeDockPage(QDockWidget* bar);

// The base of every bar the main frame owns: a dock window with a caption, a control id, a kind, a
// modified flag, and the document's broadcasts (ignored here; the bars override Notify). A bar is
// constructed with the frame and gets its window in Create, which runs OnCreate for the bar's content.
class CDockingBar : public QDockWidget, public MessageWindow, public CToolBarNotifier
{
public:
    CDockingBar(int controlId, std::string caption, BarKind kind, QSize initialSize);
    ~CDockingBar() override;

    // Makes the window part under `frame`; false when the bar's content could not be built.
    bool Create(QMainWindow* frame, bool gripper = true);
    bool IsCreated() const { return m_created; }

    int GetDlgCtrlID() const { return m_controlId; }
    BarKind Kind() const { return m_kind; }
    QSize InitialSize() const { return m_initialSize; }
    bool HasGripper() const { return m_gripper; }
    std::string Caption() const;

    // Set by user edits, cleared when the bar's section is loaded or written. A bar whose editor keeps
    // its own flag answers with it.
    virtual bool IsModified() const { return m_bModified; }
    virtual void SetModified(bool modified) { m_bModified = modified; }

    // Turns the bar into a page of a group: no title bar of its own, no docking.
    void MakePage();
    bool IsPage() const { return m_page; }

    QSize sizeHint() const override;

protected:
    // Builds the bar's content; false fails the bar's creation. The base shows an empty page.
    virtual bool OnCreate();

private:
    int m_controlId;
    BarKind m_kind;
    QSize m_initialSize;
    bool m_gripper = true;
    bool m_created = false;
    bool m_page = false;
    bool m_bModified = false;
};
