#pragma once

#include "platform/com/OnlineApplication.h"

class CMainFrame;
class CNyxarApp;

// The running program as the automation object sees it: the main window, the driver and connection, the
// study to open and the exit command. Once the application has gone (Detach), it answers neutrally.
class CAutomationHost final : public IApplicationHost
{
public:
    explicit CAutomationHost(CNyxarApp& app) : m_app(&app) {}
    void Detach() { m_app = nullptr; }

    bool IsMainWindowVisible() const override;
    void ShowMainWindow(bool show) override;
    std::string DriverName() const override;
    void SetDriverName(const std::string& name) override;
    std::string ConnectionString() const override;
    void SetConnectionString(const std::string& text) override;
    bool OpenStudy(const std::string& document, const std::string& configuration,
                   const std::string& traceLayout, std::string* problem) override;
    void PostExitCommand() override;
    IAutomationCloseEvents* AutomationObject() const override;
    void SetAutomationObject(IAutomationCloseEvents* object) override;

private:
    CMainFrame* Frame() const;

    CNyxarApp* m_app;
};
