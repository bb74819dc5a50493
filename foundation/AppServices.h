#pragma once

#include "platform/ui/HelpWindow.h"

#include <QBrush>
#include <QColor>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <string>
#include <vector>

class QKeyEvent;
class QWidget;

// Help commands: the contents, the index, the search, and a topic by its number.
constexpr unsigned HH_DISPLAY_TOC = 1;
constexpr unsigned HH_DISPLAY_INDEX = 2;
constexpr unsigned HH_DISPLAY_SEARCH = 3;
constexpr unsigned HH_HELP_CONTEXT = 15;

// What the dialogs and message functions ask of the application object: its name and profile, the help
// call, the "DebugHelp" switch and the dialog background. The application shell implements it and
// installs its object for the run; until then a built-in default answers.
class IAppServices
{
public:
    virtual ~IAppServices() = default;

    // The caption of the program's message boxes.
    virtual std::string AppName() const = 0;
    // The key below Software and the profile name below it, where dialog settings are kept.
    virtual std::string RegistryKeyName() const = 0;
    virtual std::string ProfileName() const = 0;
    // True when every help request shows its topic number first.
    virtual bool DebugHelp() const = 0;
    // Fixed for the run once the application has started.
    virtual QColor DialogBackgroundColour() const = 0;
    virtual const QBrush& DialogBackgroundBrush() const = 0;
    // The window that owns the application's messages; null when there is none.
    virtual QWidget* ActiveWindow() const = 0;
    // Opens the help file with a command and its data; the result is not used.
    virtual void ShowHtmlHelp(unsigned command, std::uintptr_t data) = 0;
};

// The stand-in until the shell installs its object, and the part of it the shell keeps: the program's name
// under "Varnholt", the button face colour of the palette, and the help: the pages of a help folder in
// the program's help window ("<topic>.htm" for a topic, "index.htm" for the contents and its index), or a
// message naming a page that is not there. Without a help folder it only records the calls.
class CDefaultAppServices : public IAppServices
{
public:
    struct HelpCall
    {
        unsigned command;
        std::uintptr_t data;
    };

    CDefaultAppServices();
    ~CDefaultAppServices() override;
    CDefaultAppServices(const CDefaultAppServices&) = delete;
    CDefaultAppServices& operator=(const CDefaultAppServices&) = delete;

    std::string AppName() const override { return m_appName; }
    std::string RegistryKeyName() const override { return m_registryKey; }
    std::string ProfileName() const override { return m_profileName; }
    bool DebugHelp() const override { return m_bDebugHelp; }
    QColor DialogBackgroundColour() const override { return m_backgroundColour; }
    const QBrush& DialogBackgroundBrush() const override { return m_backgroundBrush; }
    QWidget* ActiveWindow() const override;
    void ShowHtmlHelp(unsigned command, std::uintptr_t data) override;

    void SetDebugHelp(bool on) { m_bDebugHelp = on; }
    // Folder of the help pages, ending in "/".
    void SetHelpFolder(const std::string& folder) { m_helpFolder = folder; }
    void SetDialogBackgroundColour(const QColor& colour);
    // Every help call so far, in order.
    const std::vector<HelpCall>& HelpCalls() const { return m_helpCalls; }
    // The help window once a page was shown, else null.
    HelpWindow* GetHelpWindow() const { return m_helpWindow; }

private:
    std::string m_appName;
    std::string m_registryKey = "Varnholt";
    std::string m_profileName = "Nyxar";
    bool m_bDebugHelp = false;
    std::string m_helpFolder;
    QColor m_backgroundColour;
    QBrush m_backgroundBrush;
    std::vector<HelpCall> m_helpCalls;
    QPointer<HelpWindow> m_helpWindow;
};

// The installed application object, or null when there is none.
IAppServices* CurrentAppServices();
// The installed object, else the built-in default (made at first use; needs the QApplication).
IAppServices& AppServices();

// Installs an application object for its lifetime (the previous one comes back afterwards).
class ScopedAppServices
{
public:
    explicit ScopedAppServices(IAppServices& services);
    ~ScopedAppServices();
    ScopedAppServices(const ScopedAppServices&) = delete;
    ScopedAppServices& operator=(const ScopedAppServices&) = delete;

private:
    IAppServices* m_previous;
};

// What a dialog does on F1: with "DebugHelp" on, first "Help topic id = %d" in a message box; then the
// help call with the topic.
void ShowContextHelp(QWidget* owner, unsigned topic);
// F1 on a window that has a help topic: ShowContextHelp with it; true when the key was F1.
bool HandleHelpKey(QWidget* owner, const QKeyEvent& event, unsigned topic);
// Gives a window that has no F1 of its own (a dialog of the toolkit) a help topic: F1 anywhere in it asks
// for the topic, for the window's life.
void SetContextHelp(QWidget& window, unsigned topic);
