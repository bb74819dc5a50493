/*
 * Passes the saving code's calls on to the document. Nearly all methods forward their arguments
 * unchanged; the configuration path is picked from the document's configuration places, and the
 * display file names are collected from its file lists by kind. Nothing is cached here, so an
 * answer reflects the document at the time of the call.
 */
#include "shell/DocumentSaveTarget.h"

#include "acquisition/ConfigPromptSave.h"
#include "shell/NyxarDoc.h"

std::string CDocumentSaveTarget::GetConfigurationName() const
{
    return m_document.GetConfigurationName();
}
std::string CDocumentSaveTarget::GetTraceLayoutName() const
{
    return m_document.GetTraceLayoutName();
}
std::string CDocumentSaveTarget::GetTrendLayoutName() const
{
    return m_document.GetTrendLayoutName();
}
std::string CDocumentSaveTarget::GetObsChartName() const
{
    return m_document.GetObsChartName();
}
std::string CDocumentSaveTarget::GetConfigurationPath() const
{
    // A save writes the configuration the pages hold, the one the window names for them.
    return m_document.GetConfigurationPlaces().pages;
}
std::string CDocumentSaveTarget::GetTraceLayoutPath() const
{
    return m_document.GetTraceLayoutPath();
}
std::string CDocumentSaveTarget::GetTrendLayoutPath() const
{
    return m_document.GetTrendLayoutPath();
}
std::string CDocumentSaveTarget::GetObsChartPath() const
{
    return m_document.GetObsChartPath();
}
std::string CDocumentSaveTarget::GetConfigurationFolder() const
{
    return m_document.GetConfigurationFolder();
}

// CFileSaver first asks with computeOnly true for the path to write and repeats the call with
// false once the write has succeeded, so a failed save leaves the current name alone.
std::string CDocumentSaveTarget::MakeConfigurationPath(const std::string& name, bool computeOnly)
{
    return m_document.MakeConfigurationPath(name, computeOnly);
}

std::string CDocumentSaveTarget::SetTraceLayoutName(const std::string& name, bool computeOnly)
{
    return m_document.SetTraceLayoutName(name, computeOnly);
}

std::string CDocumentSaveTarget::SetTrendLayoutName(const std::string& name, bool computeOnly)
{
    return m_document.SetTrendLayoutName(name, computeOnly);
}

std::string CDocumentSaveTarget::SetObsChartName(const std::string& name, bool computeOnly)
{
    return m_document.SetObsChartName(name, computeOnly);
}

// Called after the layout file was written and before its new stamp is recorded.
void CDocumentSaveTarget::SetWrittenTraceLayout(IQvMontage* montage)
{
    m_document.SetWrittenTraceLayout(montage);
}

void CDocumentSaveTarget::ScanDisplayFiles(bool traceLayouts, bool trendLayouts, bool charts)
{
    m_document.ScanDisplayFiles(traceLayouts, trendLayouts, charts);
}

// The kind is compared for equality, not tested as a mask: two kinds combined, or the
// configuration's value, give an empty list. The titles are copied, so the result stays valid
// after a later folder scan.
std::vector<std::string> CDocumentSaveTarget::GetDisplayFileNames(int kind) const
{
    const SDisplayFileLists& lists = m_document.GetFileLists();
    std::vector<std::string> names;
    if (kind == CONFIG_FILE_TRACE_LAYOUT)
        for (const CPolyFileInfo& file : lists.m_traceLayouts)
            names.push_back(file.m_title);
    else if (kind == CONFIG_FILE_TREND_LAYOUT)
        for (const CPolyFileInfo& file : lists.m_trendLayouts)
            names.push_back(file.m_title);
    else if (kind == CONFIG_FILE_OBS_CHART)
        for (const CObsFileInfo& file : lists.m_obsCharts)
            names.push_back(file.m_title);
    return names;
}

void CDocumentSaveTarget::Broadcast(int code, std::intptr_t parameter)
{
    m_document.Broadcast(code, parameter);
}
std::string CDocumentSaveTarget::GetDriverName() const
{
    return m_document.GetDriverName();
}
int CDocumentSaveTarget::GetLabelWidth() const
{
    return m_document.GetLabelWidth();
}

// CFileSaver compares this stamp with the file on disk before it overwrites without a prompt for
// the name or after one.
FileStamp CDocumentSaveTarget::GetKnownVersion(const std::string& path) const
{
    return m_document.GetKnownVersion(path);
}

// Recorded after a successful write, so that the program's own save is not taken for somebody
// else's change next time.
void CDocumentSaveTarget::SetKnownVersion(const std::string& path, const FileStamp& stamp)
{
    m_document.SetKnownVersion(path, stamp);
}
