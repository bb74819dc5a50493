#pragma once

#include "platform/Window.h"

#include <string>

class CToolBarNotifier;

// What the main frame asks of its document: registering the bars, the data connection, the display
// files, the state the toolbar shows, the data thread's message and the file named at start.
class IFrameDocument
{
public:
    virtual ~IFrameDocument() = default;

    virtual void AddNotifier(CToolBarNotifier* notifier) = 0;
    // Connects to the application's driver; the bars are registered by the first call.
    virtual void StartDataConnection() = 0;
    // Rescans the configuration folder for display files of the kinds (bits 2, 4, 8).
    virtual void ScanDisplayFiles(int kinds) = 0;
    virtual bool IsConnected() const = 0;
    // The state index the toolbar state buttons draw.
    virtual int GetState() const = 0;
    virtual std::string GetStudyTitle() const = 0;
    // WM_DATATHREAD_NOTIFY as the main window received it.
    virtual LRESULT OnDataThreadMessage(Message& message) = 0;
    // Opens a configuration file; false when it could not be opened (the document has told the user).
    virtual bool OnOpenDocument(const std::string& path) = 0;
    // The main window closes: the document stops its data thread.
    virtual void OnCloseDocument() = 0;
};

// What an automation client hears of the main window's close.
class IAutomationCloseEvents
{
public:
    // Fires BeforeCloseEvent; true when a client set its cancel flag.
    virtual bool FireBeforeCloseEvent() = 0;
    virtual void FireQuitEvent() = 0;

protected:
    ~IAutomationCloseEvents() = default;
};
