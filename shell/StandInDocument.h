#pragma once

#include "recording/DataThreadOwner.h"
#include "shell/FrameDocument.h"
#include "shell/NotifierRegistry.h"

class CNyxarApp;

// The document the program runs with until the configuration document takes its place: it registers the
// bars at its first connection, connects the data thread to the application's driver, follows the
// connection states (1 connecting, 2 configured, 3 failed, 6 connected) and broadcasts the connection.
class CStandInDocument : public IFrameDocument
{
public:
    explicit CStandInDocument(CNyxarApp& app, SDataThreadServices services = {});
    ~CStandInDocument() override;

    void AddNotifier(CToolBarNotifier* notifier) override { m_notifiers.AddNotifier(notifier); }
    void StartDataConnection() override;
    void ScanDisplayFiles(int) override {}
    bool IsConnected() const override { return m_nState == 2 || m_nState == 6; }
    int GetState() const override { return m_nState; }
    std::string GetStudyTitle() const override { return {}; }
    LRESULT OnDataThreadMessage(Message& message) override;
    bool OnOpenDocument(const std::string& path) override;
    void OnCloseDocument() override { m_dataThread.OnCloseDocument(); }

    const CNotifierRegistry& Notifiers() const { return m_notifiers; }

private:
    void SetState(int state);

    CNyxarApp& m_app;
    CDataThreadOwner m_dataThread;
    CNotifierRegistry m_notifiers;
    bool m_bRegistered = false;
    int m_nState = 0;
};
