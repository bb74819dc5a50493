// The display files of the configuration folder: scanning them into the three lists, names and paths.

#include "shell/NyxarDoc.h"

#include "components/interfaces/Montage.h"
#include "foundation/SettingsAccessors.h"
#include "platform/FileNames.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/TextUtil.h"
#include "platform/com/ClassRegistry.h"
#include "recording/LayoutCompatibility.h"
#include "recording/RecordingConfig.h"
#include "res/BroadcastCodes.h"
#include "trends/TrendLayout.h"

#include <filesystem>
#include <system_error>

namespace
{
// Sorts the XML files of the configuration folder into trace layouts, trend layouts and
// observation charts, and converts between bare names and full paths. LoadDisplayFiles drives a
// configuration load: it scans, broadcasts and, when there is a frame, refills the combo boxes and
// selects the defaults the configuration names. The scan fills m_fileLists, which SelectObsChart
// later searches by title. The current file of each kind is held as a path, and an empty path
// means there is none.
constexpr std::string_view kXml = ".xml";
} // namespace

// The last extension matches in either case, the one before it only as lower-case ".obs":
// "Night.obs.XML" passes, "Night.OBS.xml" and "Night.xml" do not.
bool IsObsChartName(const std::string& fileName)
{
    if (!EndsWithNoCase(fileName, kXml))
        return false;
    const std::string stem = fileName.substr(0, fileName.size() - kXml.size());
    const std::size_t dot = stem.rfind('.');
    return dot != std::string::npos && stem.substr(dot) == ".obs";
}

CObsFileInfo::CObsFileInfo(const std::string& path) : m_fileName(FileNamePart(path)), m_path(path)
{
    // Without its two extensions, or its one when there is only one.
    m_title = m_fileName;
    for (int extension = 0; extension < 2; ++extension)
    {
        const std::size_t dot = m_title.rfind('.');
        // A dot in first place is no extension here; cutting there would leave an empty title.
        // "Night.obs.xml" becomes "Night.obs", then "Night".
        if (dot == std::string::npos || dot == 0)
            break;
        m_title.resize(dot);
    }
}

std::string CNyxarDoc::GetConfigurationFolder() const
{
    return ::GetConfigurationPath();
}

// A path that was never recorded gives a default-constructed stamp, not an error.
FileStamp CNyxarDoc::GetKnownVersion(const std::string& path) const
{
    const auto known = m_knownVersions.find(path);
    return known == m_knownVersions.end() ? FileStamp() : known->second;
}

// Only ".xml" goes, so "Night.pol.xml" gives "Night.pol"; the layout and chart getters strip the
// inner extension themselves.
std::string CNyxarDoc::GetFileTitle(const std::string& path)
{
    return FileNamePart(WithoutSuffixNoCase(path, kXml));
}

// The suffix is tested first, so only files named as trace layouts are loaded. An incompatible
// layout is still listed, with the result stored in its entry; false means the file was not taken.
bool CNyxarDoc::TryTraceLayout(IQvMontage* montage, const std::string& path)
{
    if (!EndsWithNoCase(path, kTraceLayoutSuffix) || FAILED(montage->Load(path)))
        return false;
    m_fileLists.m_traceLayouts.emplace_back(path, IsTraceLayoutCompatible(GetConfiguration(), montage));
    return true;
}

void CNyxarDoc::ScanDisplayFiles(bool traceLayouts, bool trendLayouts, bool charts)
{
    const std::string folder = FolderText(GetConfigurationFolder());
    // Only the requested kinds are emptied; a scan for one kind leaves the other lists as they
    // were.
    if (traceLayouts)
        m_fileLists.m_traceLayouts.clear();
    if (trendLayouts)
        m_fileLists.m_trendLayouts.clear();
    if (charts)
        m_fileLists.m_obsCharts.clear();

    // One montage object serves every trace layout of the scan, each load reusing it. If it cannot
    // be created, the scan ends with the requested lists already empty.
    ComPtr<IQvMontage> montage;
    const ClassRegistry& registry = Registry();
    if (FAILED(registry.CreateInstance(kMontageProgId, &montage)) || !montage)
        return;

    // Listing the folder also clears it of what killed saves left behind.
    RemoveStaleTempFiles(folder.empty() ? "." : folder);
    std::error_code error;
    // With the error code, a missing or unreadable folder skips the loop instead of throwing, and
    // a failing increment ends it with the entries found so far.
    std::filesystem::directory_iterator entries(folder.empty() ? "." : folder, error);
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error))
    {
        const std::string name = entries->path().filename().string();
        if (!EndsWithNoCase(name, kXml))
            continue;
        const std::string path = JoinPath(folder, name);
        // A file enters at most one list. One that fails to load as a trace layout still goes on
        // to the tests below.
        if (traceLayouts && TryTraceLayout(montage.Get(), path))
            continue;
        if (trendLayouts && EndsWithNoCase(name, kTrendLayoutSuffix) && IsTrendLayoutFile(path))
        {
            // Trace layouts store their compatibility result in this second argument; trend
            // layouts are always entered with true.
            m_fileLists.m_trendLayouts.emplace_back(path, true);
            continue;
        }
        if (charts && IsObsChartName(name))
            m_fileLists.m_obsCharts.emplace_back(path);
    }
}

void CNyxarDoc::ClearFileLists()
{
    m_fileLists = {};
}

void CNyxarDoc::LoadDisplayFiles()
{
    // The pages take the document's file now.
    m_strPagesLoading.clear();
    // The lists must be filled before the broadcast and the combo boxes that follow.
    ScanDisplayFiles(true, true, true);
    BroadcastConfigurationLoad();
    if (!m_frame)
        return;
    m_frame->RefillTraceLayoutCombo();
    const CRecordingConfig* config = GetConfiguration();
    if (config)
    {
        LoadDefaultLayout(config->GetDefaultTraceLayout(), kTraceLayoutSuffix, &IDocumentFrame::LoadTraceLayoutByName,
                          &IDocumentFrame::SelectTraceLayoutItem);
    }
    m_frame->RefillTrendLayoutCombo();
    if (!config)
        return;
    SelectDefaultDisplayFiles();
    // Comes last, so that loading and selecting the defaults above leaves no modified mark behind.
    m_frame->ClearDefaultsModified();
}

// A default layout named by the configuration (with its double extension, with ".xml" or bare): loaded and
// selected by name; none selects the combo box's first item.
void CNyxarDoc::LoadDefaultLayout(const std::string& fileName, std::string_view suffix,
                                  void (IDocumentFrame::*load)(const std::string&),
                                  void (IDocumentFrame::*select)(const std::string&))
{
    if (fileName.empty())
    {
        (m_frame->*select)({});
        return;
    }
    // The full suffix is tried first, since stripping only ".xml" would leave the inner extension.
    // For ".pol.xml", the names "Night.pol.xml", "Night.xml" and "Night" all become "Night".
    const std::string name = EndsWithNoCase(fileName, suffix) ? WithoutSuffixNoCase(fileName, suffix)
                                                              : WithoutSuffixNoCase(fileName, kXml);
    (m_frame->*load)(name);
    (m_frame->*select)(name);
}

// The configuration's trend layout and observation chart, after its trace layout.
void CNyxarDoc::SelectDefaultDisplayFiles()
{
    // The frame's loads may replace the snapshot; read the names first.
    const CRecordingConfig* config = GetConfiguration();
    // Needs a configuration and a frame; LoadDisplayFiles returns before this call when either is
    // missing.
    const std::string trendLayout = config->GetDefaultTrendLayout();
    const std::string obsChart = config->GetDefaultObsChart();
    LoadDefaultLayout(trendLayout, kTrendLayoutSuffix, &IDocumentFrame::LoadTrendLayoutByName,
                      &IDocumentFrame::SelectTrendLayoutItem);

    if (obsChart.empty())
    {
        m_frame->SelectObsChartItem({});
        m_strObsChartPath.clear();
        return;
    }
    std::string name = obsChart;
    if (name.ends_with(".xml") || name.ends_with(".XML"))
        name.resize(name.size() - 4);
    m_frame->SelectObsChartItem(name);
    if (!name.ends_with(".obs") && !name.ends_with(".OBS"))
        name += ".obs";
    // "Night", "Night.obs" and "Night.obs.xml" all end as "Night.obs.xml" in the configuration
    // folder. The scanned list is not consulted.
    m_strObsChartPath = FileInFolder(GetConfigurationFolder(), name + ".xml");
}

// An empty name gives an empty path rather than a bare extension in the folder, so naming a file
// with an empty string clears the current one.
std::string CNyxarDoc::LayoutPath(const std::string& name, const char* extension) const
{
    return name.empty() ? std::string() : JoinPath(GetConfigurationFolder(), name + extension);
}

// With computeOnly the path is only returned; otherwise it also becomes the document's
// configuration path and the name its title.
std::string CNyxarDoc::MakeConfigurationPath(const std::string& name, bool computeOnly)
{
    const std::string path = JoinPath(GetConfigurationFolder(), name + ".xml");
    if (!computeOnly)
    {
        m_strConfigPath = path;
        SetTitle(name.c_str());
    }
    return path;
}

std::string CNyxarDoc::NameDisplayFile(const std::string& name, const char* extension, bool computeOnly,
                                       std::string& path, int code)
{
    const std::string built = LayoutPath(name, extension);
    if (!computeOnly)
    {
        // The reference is to the member that holds this kind's path. It is set before the
        // broadcast, so listeners already read the new name.
        path = built;
        Broadcast(code);
    }
    return built;
}

std::string CNyxarDoc::SetTraceLayoutName(const std::string& name, bool computeOnly)
{
    return NameDisplayFile(name, ".pol.xml", computeOnly, m_strTraceLayoutPath, DN_TRACE_LAYOUT_NAMED);
}

std::string CNyxarDoc::SetTrendLayoutName(const std::string& name, bool computeOnly)
{
    return NameDisplayFile(name, ".tnd.xml", computeOnly, m_strTrendLayoutPath, DN_TREND_LAYOUT_NAMED);
}

std::string CNyxarDoc::SetObsChartName(const std::string& name, bool computeOnly)
{
    return NameDisplayFile(name, ".obs.xml", computeOnly, m_strObsChartPath, DN_OBS_CHART_NAMED);
}

std::string CNyxarDoc::GetConfigurationName() const
{
    return m_strConfigPath.empty() ? std::string() : GetFileTitle(m_strConfigPath);
}

// Strips in two steps: "Night.pol.xml" to "Night.pol", then to "Night".
std::string CNyxarDoc::GetTraceLayoutName() const
{
    return m_strTraceLayoutPath.empty() ? std::string()
                                        : WithoutSuffixNoCase(GetFileTitle(m_strTraceLayoutPath), ".pol");
}

std::string CNyxarDoc::GetTrendLayoutName() const
{
    return m_strTrendLayoutPath.empty() ? std::string()
                                        : WithoutSuffixNoCase(GetFileTitle(m_strTrendLayoutPath), ".tnd");
}

std::string CNyxarDoc::GetObsChartName() const
{
    return m_strObsChartPath.empty() ? std::string()
                                     : WithoutSuffixNoCase(GetFileTitle(m_strObsChartPath), ".obs");
}

// Cleared first, so an empty or unknown title leaves no chart selected; the broadcast goes out
// either way. Titles must match exactly, and the first match wins.
void CNyxarDoc::SelectObsChart(const std::string& title)
{
    m_strObsChartPath.clear();
    if (!title.empty())
    {
        for (const CObsFileInfo& chart : m_fileLists.m_obsCharts)
        {
            if (chart.m_title == title)
            {
                m_strObsChartPath = chart.m_path;
                break;
            }
        }
    }
    Broadcast(DN_OBS_CHART_SELECTED);
}
