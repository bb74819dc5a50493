/*
 * Answers the document's questions by asking the application object afresh at each call. Nothing
 * is cached here, so a driver name or connection string changed in the application shows at the
 * next request. Where the interface wants another form, the method converts a pointer or a number.
 */
#include "shell/AppDocumentHost.h"

#include "shell/NyxarApp.h"

std::string CAppDocumentHost::GetDriverName()
{
    return m_app.GetDriverName();
}

std::string CAppDocumentHost::GetDriverDisplayName()
{
    return m_app.GetDriverDisplayName();
}

std::string CAppDocumentHost::GetFileToOpen()
{
    return m_app.GetFileToOpen();
}

bool CAppDocumentHost::GetSwitchM()
{
    return m_app.GetSwitchM();
}

std::string CAppDocumentHost::GetConnectionString()
{
    return m_app.GetConnectionString();
}

std::string CAppDocumentHost::MakeDriverTitle(const char* text)
{
    // Null and empty text stay different: null goes on as null, since a std::string cannot be
    // built from it, while "" arrives as a pointer to an empty string.
    if (!text)
        return m_app.MakeDriverTitle(nullptr);
    const std::string given(text);
    return m_app.MakeDriverTitle(&given);
}

std::string CAppDocumentHost::GetStudyTitle()
{
    return m_app.GetStudyTitle();
}

bool CAppDocumentHost::IsAutomated()
{
    return m_app.GetAutomationObject() != nullptr;
}

CTechNoteStore* CAppDocumentHost::GetTechnicianNotes()
{
    return m_app.GetTechNoteStore();
}

std::string CAppDocumentHost::GetStudyFolder()
{
    return m_app.GetStudyFolder();
}

bool CAppDocumentHost::IsGridByDivisions()
{
    return m_app.USE_GRID_DIVISIONS != 0;
}

bool CAppDocumentHost::GetSwitchT()
{
    return m_app.CommandLine().m_bSwitchT;
}

int CAppDocumentHost::GetStudyMode()
{
    return m_app.GetStudyMode();
}

std::string CAppDocumentHost::GetAmbulatorySettings()
{
    return m_app.GetAmbulatorySettings();
}
