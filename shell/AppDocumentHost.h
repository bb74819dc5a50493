#pragma once

#include "shell/DocumentFrame.h"

#include <string>

class CNyxarApp;

// The window-title text for the document: with a workspace title, the title followed by " (text)" or,
// without a text, by " (study title)" when there is one; without a workspace title, the text, else the
// study title.
std::string MakeDriverTitle(const std::string& workspaceTitle, const std::string& studyTitle, const char* text);

// The application object as the document reads it.
class CAppDocumentHost : public IDocumentApp
{
public:
    explicit CAppDocumentHost(CNyxarApp& app) : m_app(app) {}

    std::string GetDriverName() override;
    std::string GetDriverDisplayName() override;
    std::string GetConnectionString() override { return m_connectionString; }
    std::string GetFileToOpen() override;
    bool GetSwitchM() override;
    std::string MakeDriverTitle(const char* text) override
    {
        return ::MakeDriverTitle(m_workspaceTitle, m_studyTitle, text);
    }
    bool IsAutomated() override { return m_automated; }
    void* GetTechnicianNotes() override { return m_technicianNotes; }

    std::string m_workspaceTitle;
    std::string m_studyTitle;
    std::string m_connectionString;
    bool m_automated = false;
    void* m_technicianNotes = nullptr;

private:
    CNyxarApp& m_app;
};
