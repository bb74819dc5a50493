/*
 * Adapts the application to the interface the document reads, so that the document can depend on
 * IDocumentApp instead of CNyxarApp. The adapter keeps one reference and no state of its own.
 */
#pragma once

#include "shell/DocumentFrame.h"

#include <string>

class CNyxarApp;

// The application object as the document reads it.
class CAppDocumentHost final : public IDocumentApp
{
public:
    explicit CAppDocumentHost(CNyxarApp& app) : m_app(app) {}

    std::string GetDriverName() override;
    std::string GetDriverDisplayName() override;
    std::string GetConnectionString() override;
    std::string GetFileToOpen() override;
    bool GetSwitchM() override;
    std::string MakeDriverTitle(const char* text) override;
    std::string GetStudyTitle() override;
    bool IsAutomated() override;
    CTechNoteStore* GetTechnicianNotes() override;
    bool IsGridByDivisions() override;
    std::string GetStudyFolder() override;
    bool GetSwitchT() override;
    int GetStudyMode() override;
    std::string GetAmbulatorySettings() override;

private:
    // Not owned: the application must outlive this adapter, because calls go through the reference
    // unchecked.
    CNyxarApp& m_app;
};
