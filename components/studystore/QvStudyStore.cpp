#include "components/studystore/QvStudyStore.h"

#include "components/interfaces/Montage.h"
#include "platform/NumberText.h"

#include <cmath>

namespace
{
using Lock = std::lock_guard<std::mutex>;

constexpr char kManifestRoot[] = "STUDY";
constexpr char kManifestVersion[] = "1";
} // namespace

CQvStudyStore::CQvStudyStore(std::shared_ptr<StudyFiles> files)
    : m_files(std::move(files)), m_patient(MakeComObject<CQvPatient>()),
      m_channels(MakeComObject<CQvChannelList>(m_files)), m_scorings(MakeComObject<CQvScoringList>()),
      m_dataTypes(MakeComObject<CQvStudyList>(CQvStudyList::Kind::DataTypes)),
      m_segments(MakeComObject<CQvStudyList>()), m_userEvents(MakeComObject<CQvStudyList>()),
      m_calibrationEvents(MakeComObject<CQvStudyList>()), m_bilevelEntries(MakeComObject<CQvStudyList>()),
      m_montageChanges(MakeComObject<CQvStudyList>()),
      m_epochDefinitions(MakeComObject<CQvEpochDefinitionList>())
{
}

std::vector<CQvStudyStore::NamedList> CQvStudyStore::RecordLists()
{
    return {{"DATATYPES", m_dataTypes},           {"SEGMENTS", m_segments},
            {"USEREVENTS", m_userEvents},         {"CALIBRATIONEVENTS", m_calibrationEvents},
            {"BILEVELENTRIES", m_bilevelEntries}, {"MONTAGECHANGES", m_montageChanges}};
}

HRESULT CQvStudyStore::AddSeconds(std::int32_t& total, std::int32_t seconds)
{
    if (seconds < 0)
        return E_INVALIDARG;
    Lock lock(m_lock);
    total += seconds;
    return S_OK;
}

std::string CQvStudyStore::ManifestPath() const
{
    return StudyFilePath(m_folder, kManifestName);
}

HRESULT CQvStudyStore::Fail(HRESULT hr, const std::string& error)
{
    Lock lock(m_lock);
    m_lastError = error;
    return hr;
}

HRESULT CQvStudyStore::Create(const BSTR& folder)
{
    if (folder.empty())
        return Fail(E_INVALIDARG, "No study folder was given.");
    {
        Lock lock(m_lock);
        if (m_attached || m_closed)
            return E_UNEXPECTED;
    }
    if (m_files->Exists(folder))
        return Fail(STG_E_FILEALREADYEXISTS, "The study folder \"" + folder + "\" exists already.");
    std::string error;
    if (!m_files->MakeFolder(folder, &error))
        return Fail(E_FAIL, "The study folder \"" + folder + "\" cannot be made: " + error);
    {
        Lock lock(m_lock);
        m_folder = folder;
        m_attached = true;
    }
    m_channels->SetFolder(folder);
    return Save();
}

HRESULT CQvStudyStore::Open(const BSTR& folder)
{
    if (folder.empty())
        return Fail(E_INVALIDARG, "No study folder was given.");
    {
        Lock lock(m_lock);
        if (m_attached || m_closed)
            return E_UNEXPECTED;
        m_folder = folder;
    }
    const std::string path = ManifestPath();
    std::string text, error;
    if (!m_files->ReadText(path, &text, &error))
        return Fail(STG_E_INVALIDHEADER, "The study in \"" + folder + "\" cannot be opened: " + error);
    m_channels->SetFolder(folder);
    if (!ReadManifest(text, &error))
        return Fail(STG_E_INVALIDHEADER, "The study manifest \"" + path + "\" is damaged: " + error + ".");
    Lock lock(m_lock);
    m_attached = true;
    m_lastError.clear();
    return S_OK;
}

HRESULT CQvStudyStore::Close()
{
    Lock saving(m_saveLock);
    {
        Lock lock(m_lock);
        m_closed = true;
        if (!m_attached)
            return S_FALSE;
        m_attached = false;
    }
    m_channels->Clear();
    return S_OK;
}

HRESULT CQvStudyStore::GetLastError(BSTR* text)
{
    return ReadField(m_lastError, text);
}

std::string CQvStudyStore::ManifestText()
{
    XmlDocument document;
    document.AppendChild(document.CreateProcessingInstruction("xml", "version=\"1.0\" encoding=\"UTF-8\""));
    XmlNode root = document.AppendChild(document.CreateElement(kManifestRoot));
    root.SetAttribute("version", kManifestVersion);
    {
        Lock lock(m_lock);
        XmlNode properties = root.AppendChild(document.CreateElement("PROPERTIES"));
        properties.SetAttribute("startTime", FormatShortest(m_startTime));
        properties.SetAttribute("calibrationTime", FormatShortest(m_calibrationTime));
        properties.SetAttribute("scoreType", m_scoreType);
        properties.SetAttribute("recordedSeconds", FormatInt(m_recordedSeconds));
        properties.SetAttribute("calibrationSeconds", FormatInt(m_calibrationSeconds));
        XmlNode values = root.AppendChild(document.CreateElement("VALUES"));
        m_values.Write(document, values);
        XmlNode sections = root.AppendChild(document.CreateElement("SECTIONVALUES"));
        for (const auto& [section, name, value] : m_sectionValues)
        {
            XmlNode element = sections.AppendChild(document.CreateElement("VALUE"));
            element.SetAttribute("section", section);
            element.SetAttribute("name", name);
            element.SetText(value);
        }
        root.AppendChild(document.CreateElement("MONTAGE")).SetText(m_montageText);
    }
    XmlNode patient = root.AppendChild(document.CreateElement("PATIENT"));
    m_patient->Write(document, patient);
    XmlNode channels = root.AppendChild(document.CreateElement("CHANNELS"));
    m_channels->Write(document, channels);
    XmlNode scorings = root.AppendChild(document.CreateElement("SCORINGS"));
    m_scorings->Write(document, scorings);
    for (const NamedList& list : RecordLists())
    {
        XmlNode element = root.AppendChild(document.CreateElement(list.element));
        list.list->Write(document, element);
    }
    XmlNode definitions = root.AppendChild(document.CreateElement("EPOCHDEFINITIONS"));
    m_epochDefinitions->Write(document, definitions);
    std::map<std::int32_t, ComPtr<CQvStudyList>> summaries;
    {
        Lock lock(m_lock);
        summaries = m_summaries;
    }
    for (const auto& [kind, list] : summaries)
    {
        XmlNode element = root.AppendChild(document.CreateElement("SUMMARYRECORDS"));
        element.SetAttribute("kind", FormatInt(kind));
        list->Write(document, element);
    }
    return document.Xml();
}

bool CQvStudyStore::ReadManifest(const std::string& text, std::string* error)
{
    XmlDocument document;
    document.SetPreserveWhiteSpace(true);
    if (!document.LoadXml(text))
    {
        *error = "it is not well-formed XML (" + document.ParseError() + ")";
        return false;
    }
    const XmlNode root = document.DocumentElement();
    if (!root || root.Name() != kManifestRoot || root.Attribute("version") != kManifestVersion)
    {
        *error = "it is not a study manifest of version " + std::string(kManifestVersion);
        return false;
    }
    auto part = [&](const char* name)
    {
        XmlNode element = root.ChildElement(name);
        if (!element)
            *error = "<" + std::string(name) + "> is missing";
        return element;
    };
    const XmlNode properties = part("PROPERTIES");
    const XmlNode values = part("VALUES");
    const XmlNode sections = part("SECTIONVALUES");
    const XmlNode montage = part("MONTAGE");
    const XmlNode patient = part("PATIENT");
    const XmlNode channels = part("CHANNELS");
    const XmlNode scorings = part("SCORINGS");
    if (!properties || !values || !sections || !montage || !patient || !channels || !scorings)
        return false;
    double startTime = 0, calibrationTime = 0, recorded = 0, calibration = 0;
    if (!ReadRealAttribute(properties, "startTime", &startTime, error) ||
        !ReadRealAttribute(properties, "calibrationTime", &calibrationTime, error) ||
        !ReadRealAttribute(properties, "recordedSeconds", &recorded, error) ||
        !ReadRealAttribute(properties, "calibrationSeconds", &calibration, error))
        return false;
    if (recorded < 0 || recorded > INT32_MAX || calibration < 0 || calibration > INT32_MAX ||
        recorded != std::trunc(recorded) || calibration != std::trunc(calibration))
    {
        *error = "the recorded or calibration seconds are impossible";
        return false;
    }
    NamedValues namedValues;
    if (!namedValues.Read(values, error))
        return false;
    std::vector<std::tuple<std::string, std::string, std::string>> sectionValues;
    for (const XmlNode& element : sections.ChildElements())
    {
        if (element.Name() != "VALUE")
        {
            *error = "unexpected element <" + element.Name() + "> in <SECTIONVALUES>";
            return false;
        }
        sectionValues.emplace_back(element.Attribute("section"), element.Attribute("name"), element.Text());
    }
    if (!m_patient->Read(patient, error) || !m_channels->Read(channels, error) ||
        !m_scorings->Read(scorings, error))
        return false;
    for (const NamedList& list : RecordLists())
    {
        const XmlNode element = part(list.element);
        if (!element || !list.list->Read(element, error))
            return false;
    }
    const XmlNode definitions = part("EPOCHDEFINITIONS");
    if (!definitions || !m_epochDefinitions->Read(definitions, error))
        return false;
    std::map<std::int32_t, ComPtr<CQvStudyList>> summaries;
    for (const XmlNode& element : root.SelectNodes("SUMMARYRECORDS"))
    {
        long long kind = 0;
        if (!ParseWholeInt(element.Attribute("kind"), &kind) || kind < INT32_MIN || kind > INT32_MAX ||
            summaries.count(static_cast<std::int32_t>(kind)))
        {
            *error = "a summary-record list has no valid kind";
            return false;
        }
        auto list = MakeComObject<CQvStudyList>(CQvStudyList::Kind::Summaries);
        if (!list->Read(element, error))
            return false;
        summaries[static_cast<std::int32_t>(kind)] = list;
    }
    Lock lock(m_lock);
    m_startTime = startTime;
    m_calibrationTime = calibrationTime;
    m_scoreType = properties.Attribute("scoreType");
    m_recordedSeconds = static_cast<std::int32_t>(recorded);
    m_calibrationSeconds = static_cast<std::int32_t>(calibration);
    m_values = std::move(namedValues);
    m_sectionValues = std::move(sectionValues);
    m_montageText = montage.Text();
    m_summaries = std::move(summaries);
    return true;
}

HRESULT CQvStudyStore::Save()
{
    Lock saving(m_saveLock);
    {
        Lock lock(m_lock);
        if (!m_attached)
            return E_UNEXPECTED;
    }
    const std::string text = ManifestText();
    std::string error;
    if (!m_files->WriteAtomic(ManifestPath(), text, &error))
        return Fail(STG_E_MEDIUMFULL, "The study manifest could not be saved: " + error);
    Lock lock(m_lock);
    m_lastError.clear();
    return S_OK;
}

HRESULT CQvStudyStore::GetScorings(IQvScoringList** scorings)
{
    return HandOut(m_scorings, scorings);
}
HRESULT CQvStudyStore::GetPatient(IQvPatient** patient)
{
    return HandOut(m_patient, patient);
}
HRESULT CQvStudyStore::GetChannels(IQvChannelList** channels)
{
    return HandOut(m_channels, channels);
}
HRESULT CQvStudyStore::GetUserEvents(IQvStudyList** events)
{
    return HandOut(m_userEvents, events);
}
HRESULT CQvStudyStore::GetSegments(IQvStudyList** segments)
{
    return HandOut(m_segments, segments);
}
HRESULT CQvStudyStore::GetDataTypes(IQvStudyList** dataTypes)
{
    return HandOut(m_dataTypes, dataTypes);
}
HRESULT CQvStudyStore::GetCalibrationEvents(IQvStudyList** events)
{
    return HandOut(m_calibrationEvents, events);
}
HRESULT CQvStudyStore::GetBilevelEntries(IQvStudyList** entries)
{
    return HandOut(m_bilevelEntries, entries);
}
HRESULT CQvStudyStore::GetMontageChanges(IQvStudyList** changes)
{
    return HandOut(m_montageChanges, changes);
}
HRESULT CQvStudyStore::GetEpochDefinitions(IQvEpochDefinitionList** definitions)
{
    return HandOut(m_epochDefinitions, definitions);
}

HRESULT CQvStudyStore::GetSummaryRecords(std::int32_t kind, IQvStudyList** records)
{
    if (!records)
        return E_POINTER;
    Lock lock(m_lock);
    ComPtr<CQvStudyList>& list = m_summaries[kind];
    if (!list)
        list = MakeComObject<CQvStudyList>(CQvStudyList::Kind::Summaries);
    return HandOut(list, records);
}

HRESULT CQvStudyStore::GetFolder(BSTR* folder)
{
    if (!folder)
        return E_POINTER;
    Lock lock(m_lock);
    *folder = m_attached ? m_folder : std::string();
    return S_OK;
}

HRESULT CQvStudyStore::GetStartTime(double* date)
{
    return ReadField(m_startTime, date);
}

HRESULT CQvStudyStore::SetStartTime(double date)
{
    return std::isfinite(date) ? WriteField(m_startTime, date) : E_INVALIDARG;
}

HRESULT CQvStudyStore::GetCalibrationTime(double* date)
{
    return ReadField(m_calibrationTime, date);
}

HRESULT CQvStudyStore::SetCalibrationTime(double date)
{
    return std::isfinite(date) ? WriteField(m_calibrationTime, date) : E_INVALIDARG;
}

HRESULT CQvStudyStore::GetScoreType(BSTR* type)
{
    return ReadField(m_scoreType, type);
}

HRESULT CQvStudyStore::SetScoreType(const BSTR& type)
{
    return WriteField(m_scoreType, type);
}

HRESULT CQvStudyStore::SetMontage(IUnknown* montage)
{
    const ComPtr<IQvMontage> layout = QueryAs<IQvMontage>(montage);
    if (!layout)
        return montage ? E_NOINTERFACE : E_POINTER;
    std::string text;
    const HRESULT hr = layout->SaveToText(&text);
    if (FAILED(hr))
        return hr;
    Lock lock(m_lock);
    m_montageText = std::move(text);
    return S_OK;
}

HRESULT CQvStudyStore::GetMontageText(BSTR* text)
{
    return ReadField(m_montageText, text);
}

HRESULT CQvStudyStore::GetValue(const BSTR& name, Variant* value)
{
    Lock lock(m_lock);
    return m_values.Get(name, value);
}

HRESULT CQvStudyStore::SetValue(const BSTR& name, const Variant& value)
{
    if (name.empty() || !IsStorableValue(value))
        return E_INVALIDARG;
    Lock lock(m_lock);
    m_values.Put(name, value);
    return S_OK;
}

HRESULT CQvStudyStore::GetSectionValue(const BSTR& section, const BSTR& name, BSTR* value)
{
    if (!value)
        return E_POINTER;
    Lock lock(m_lock);
    for (const auto& [s, n, v] : m_sectionValues)
    {
        if (s == section && n == name)
        {
            *value = v;
            return S_OK;
        }
    }
    value->clear();
    return S_FALSE;
}

HRESULT CQvStudyStore::SetSectionValue(const BSTR& section, const BSTR& name, const BSTR& value)
{
    if (name.empty())
        return E_INVALIDARG;
    Lock lock(m_lock);
    for (auto& [s, n, v] : m_sectionValues)
    {
        if (s == section && n == name)
        {
            v = value;
            return S_OK;
        }
    }
    m_sectionValues.emplace_back(section, name, value);
    return S_OK;
}

HRESULT CQvStudyStore::GetRecordedSeconds(std::int32_t* seconds)
{
    return ReadField(m_recordedSeconds, seconds);
}

HRESULT CQvStudyStore::AddRecordedSeconds(std::int32_t seconds)
{
    return AddSeconds(m_recordedSeconds, seconds);
}

HRESULT CQvStudyStore::GetCalibrationSeconds(std::int32_t* seconds)
{
    return ReadField(m_calibrationSeconds, seconds);
}

HRESULT CQvStudyStore::AddCalibrationSeconds(std::int32_t seconds)
{
    return AddSeconds(m_calibrationSeconds, seconds);
}

HRESULT CQvStudySettings::SetValue(const BSTR& name, const Variant& value, Variant* result)
{
    if (name.empty())
        return E_INVALIDARG;
    Lock lock(m_lock);
    const Variant* old = m_values.Find(name);
    if (result)
        *result = old ? *old : Variant();
    m_values.Put(name, value);
    return S_OK;
}

HRESULT CQvStudySettings::GetValue(const BSTR& name, Variant* value)
{
    Lock lock(m_lock);
    return m_values.Get(name, value);
}

HRESULT CQvStudyServer::CreateStudy(IQvStudySettings* settings, IQvStudyStore* study, std::int32_t)
{
    if (!settings || !study)
        return E_POINTER;
    Variant text;
    HRESULT hr = settings->GetValue("StudySettingsXMLString", &text);
    if (FAILED(hr))
        return hr;
    XmlDocument document;
    if (text.Type() != VT_BSTR || !document.LoadXml(text.Text()))
        return E_INVALIDARG;
    const XmlNode root = document.SelectSingleNode("./PATIENT/ROOTPATH");
    if (!root || root.Text().empty())
        return E_INVALIDARG;
    return study->Create(root.Text());
}
