/*
 * Builds the configuration file as an XML tree, letting a bar or the pass-through fill each
 * section, and saves it only once the whole tree stands. WriterOf chooses the bar when there is
 * one and otherwise the pass-through, which copies from the configuration loaded last. Fill turns
 * a writer's result into keep, omit or throw, and Write turns a throw into an error text. The
 * modified flags are touched only after a successful save.
 */
#include "shell/ConfigFileWriter.h"

#include "components/interfaces/Montage.h"
#include "res/BroadcastCodes.h"
#include "shell/NyxarDoc.h"

#include <algorithm>
#include <array>
#include <exception>
#include <vector>

namespace
{
// Indexed by the value of ConfigSection, so the names must keep the order of that enum: Channels
// is 2 and gives "CHANNELS".
constexpr std::array<std::string_view, kConfigSectionCount> kSectionNames = {
    "DEFAULTCONFIG", "DATATYPES",       "CHANNELS",          "USERINPUTS", "DERIVED_CHANNELS",
    "EPOCHDATAS",    "ANALYSIS_PARAMS", "SPLITNIGHT_WIZARD", "ALERTS"};

bool InDevice(ConfigSection section)
{
    return section == ConfigSection::DataTypes || section == ConfigSection::Channels;
}
} // namespace

std::string_view ConfigSectionName(ConfigSection section)
{
    return kSectionNames[static_cast<std::size_t>(section)];
}

void CConfigPassThrough::Notify(CNyxarDoc* document, int code, std::intptr_t)
{
    if (code == DN_CONFIG_LOADED && document)
        Load(document->GetConfigurationXml().get());
    else if (code == DN_CONFIG_CLOSED)
        Clear();
}

bool CConfigPassThrough::Load(const std::string& path)
{
    XmlDocument document;
    return Load(!path.empty() && document.Load(path) ? &document : nullptr);
}

bool CConfigPassThrough::Load(const XmlDocument* document)
{
    // Cleared before the check, so a failed load leaves no sections of the previous configuration
    // behind to be saved into the next file.
    Clear();
    if (!document || !document->DocumentElement())
        return false;
    // The sections of the file as it was opened, passed through at the next save. The handle shares the
    // load's parse, which nobody else reads after the load; the save only copies out of it.
    m_document = *document;
    m_loaded = true;
    return true;
}

void CConfigPassThrough::Clear()
{
    m_document = XmlDocument();
    m_loaded = false;
}

XmlNode CConfigPassThrough::FindSection(ConfigSection section) const
{
    if (!m_loaded)
        return {};
    // DATATYPES and CHANNELS sit one level deeper, under DEVICE; without a DEVICE the parent is
    // empty and so is the result.
    XmlNode parent = m_document.DocumentElement();
    if (InDevice(section))
        parent = parent.ChildElement("DEVICE");
    return parent ? parent.ChildElement(ConfigSectionName(section)) : XmlNode();
}

HRESULT CConfigPassThrough::SaveSection(ConfigSection section, XmlDocument& document, XmlNode element)
{
    const XmlNode loaded = FindSection(section);
    // A section the loaded file lacked, or no loaded file at all, is no failure. For CHANNELS the
    // element is left out of the new file; for ALERTS it is written empty.
    if (!loaded)
        return InDevice(section) ? S_SECTION_NONE : S_SECTION_WRITTEN;
    for (const XmlNode& child : loaded.ChildNodes())
        element.AppendChild(child);
    return S_SECTION_WRITTEN;
}

IConfigSectionWriter& CConfigFileWriter::WriterOf(ConfigSection section)
{
    IConfigSectionWriter* writer = m_sections.GetSectionWriter(section);
    return writer ? *writer : m_passThrough;
}

bool CConfigFileWriter::Fill(ConfigSection section, XmlDocument& document, XmlNode element)
{
    const HRESULT hr = WriterOf(section).SaveSection(section, document, element);
    // Only the two DEVICE sections may be omitted. The same answer for another section falls
    // through and keeps its element.
    if (hr == S_SECTION_NONE && InDevice(section))
        return false;
    // S_SECTION_PARTIAL is S_FALSE, a success code that FAILED does not catch, so it is tested by
    // name and thrown as E_FAIL.
    if (FAILED(hr) || hr == S_SECTION_PARTIAL)
        throw ComError(FAILED(hr) ? hr : E_FAIL, "the " + std::string(ConfigSectionName(section)) +
                                                     " section could not be written whole");
    return true;
}

XmlDocument CConfigFileWriter::Build(const std::string& driverName)
{
    XmlDocument document;
    document.Node().InsertBefore(
        document.CreateProcessingInstruction("xml", "version=\"1.0\" encoding=\"utf-8\""), XmlNode());
    XmlNode root = document.AppendChild(document.CreateElement("TOLVANE"));
    root.SetAttribute("version", "1");
    root.AppendTextElement("BASERATE", "512");
    root.AppendTextElement("EPOCHLENGTH", "30");

    const auto section = [&](ConfigSection which, XmlNode parent)
    {
        // The element is filled while still detached and joins its parent only if the writer had
        // the section, so an omitted one leaves no empty element.
        XmlNode element = document.CreateElement(ConfigSectionName(which));
        if (Fill(which, document, element))
            parent.AppendChild(element);
    };
    section(ConfigSection::DefaultConfig, root);
    // DEVICE takes its place before USERINPUTS, but is filled after it.
    XmlNode device = root.AppendElement("DEVICE");
    section(ConfigSection::UserInputs, root);
    // ID goes in before the two sections because appending fixes the order of the children of
    // DEVICE.
    device.AppendTextElement("ID", driverName);
    section(ConfigSection::DataTypes, device);
    section(ConfigSection::Channels, device);
    for (const ConfigSection which :
         {ConfigSection::DerivedChannels, ConfigSection::EpochDatas, ConfigSection::AnalysisParams,
          ConfigSection::SplitNight, ConfigSection::Alerts})
        section(which, root);
    return document;
}

bool CConfigFileWriter::Write(const std::string& path, const std::string& driverName)
{
    m_lastError.clear();
    try
    {
        // The tree is complete before Save is called, so a section that throws never reaches the
        // file on disk.
        const XmlDocument document = Build(driverName);
        if (!document.Save(path))
        {
            m_lastError = document.ParseError();
            return false;
        }
    }
    catch (const std::exception& error)
    {
        m_lastError = error.what();
        return false;
    }
    // Reached only after a successful save; both failure paths return earlier and leave the bars'
    // unsaved edits marked.
    for (IConfigSectionWriter* writer : Writers())
    {
        writer->SetSectionModified(false);
        writer->ForgetValuesNotWritten();
    }
    return true;
}

std::vector<IConfigSectionWriter*> CConfigFileWriter::Writers()
{
    std::vector<IConfigSectionWriter*> writers;
    for (int i = 0; i < kConfigSectionCount; ++i)
    {
        IConfigSectionWriter* writer = &WriterOf(static_cast<ConfigSection>(i));
        // A writer that serves several sections is listed once, so its values are not reported
        // twice. The pass-through likewise appears once, however many bars are absent.
        if (std::find(writers.begin(), writers.end(), writer) == writers.end())
            writers.push_back(writer);
    }
    return writers;
}

std::vector<std::string> CConfigFileWriter::ValuesNotWritten()
{
    std::vector<std::string> values;
    for (IConfigSectionWriter* writer : Writers())
        for (std::string& value : writer->GetValuesNotWritten())
            values.push_back(std::move(value));
    return values;
}

bool CConfigFileWriter::IsConfigurationModified()
{
    // DerivedChannels and EpochDatas are not asked separately, as the analysis settings bar that
    // fills them answers under AnalysisParams. Sections left to the pass-through always answer
    // false.
    for (const ConfigSection which :
         {ConfigSection::DefaultConfig, ConfigSection::UserInputs, ConfigSection::Channels,
          ConfigSection::DataTypes, ConfigSection::AnalysisParams, ConfigSection::Alerts,
          ConfigSection::SplitNight})
        if (WriterOf(which).IsSectionModified())
            return true;
    return false;
}
