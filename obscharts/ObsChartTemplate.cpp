/*
 * Reads and writes chart templates as XML under one root element, and completes their file names.
 * Both readers load the file afresh and give up when the root is missing, one taking the column
 * layout and settings, the other the saved rows. The writer stores layout and settings only, so
 * saving over a file that holds rows drops them.
 */
#include "obscharts/ObsChartTemplate.h"

#include "platform/NumberText.h"
#include "platform/XmlDom.h"
#include "platform/com/ComError.h"

namespace
{
constexpr char kRoot[] = "Observations";

// The document's root when it is a template's; null otherwise (the document is empty after a failed load).
XmlNode LoadRoot(XmlDocument& document, const std::string& path)
{
    if (!document.Load(path))
        return {};
    return document.Node().ChildElement(kRoot);
}

std::string ChildText(const XmlNode& element, const char* name)
{
    const XmlNode child = element.ChildElement(name);
    return child ? child.Text() : std::string();
}
} // namespace

// Completes a chart name without doubling an ending: "vitals" and "vitals.obs" both give
// "vitals.obs.xml", while "vitals.xml" stays as it is. The comparison is case-sensitive.
std::string MakeTemplateFileName(const std::string& name)
{
    if (name.ends_with(".xml"))
        return name;
    if (name.ends_with(".obs"))
        return name + ".xml";
    return name + ".obs.xml";
}

int ParseObsFrequency(const std::string& text)
{
    return ParseLeadingInt(text);
}

bool ReadObsChartTemplate(const std::string& path, SObsChartTemplate& result)
{
    XmlDocument document;
    const XmlNode root = LoadRoot(document, path);
    if (!root)
        return false;
    // Cleared only once the root is found, so a failed read leaves the caller's template
    // untouched; settings absent from the file keep their defaults.
    result = {};
    if (const XmlNode frequency = root.ChildElement("Frequency"))
        result.m_frequency = frequency.Text();
    if (const XmlNode method = root.ChildElement("NotifyMethod"))
        result.m_notifyMethod = method.Text();
    // Matches entries at any depth, so they need not sit under "Entries"; their order becomes the
    // column order.
    for (const XmlNode& entry : document.SelectNodes("//Entry"))
        result.m_entries.push_back(
            {ChildText(entry, "Name"), ChildText(entry, "Type"), ParseLeadingInt(ChildText(entry, "ColWidth"))});
    return true;
}

// Appends to `rows` without clearing it. A RowData element without cells still adds an empty row
// and makes the result true.
bool ReadObsChartRows(const std::string& path, std::vector<std::vector<std::string>>& rows)
{
    XmlDocument document;
    const XmlNode root = LoadRoot(document, path);
    if (!root)
        return false;
    bool any = false;
    for (const XmlNode& rowData : root.ChildElements())
    {
        if (rowData.Name() != "RowData")
            continue;
        any = true;
        std::vector<std::string>& row = rows.emplace_back();
        // A cell without "Data" adds an empty string, so later cells keep their column positions.
        for (const XmlNode& cell : rowData.ChildElements())
            if (cell.Name() == "Cell")
                row.push_back(ChildText(cell, "Data"));
    }
    return any;
}

bool WriteObsChartTemplate(const std::string& path, const std::vector<SObsChartEntry>& entries,
                           const std::string& frequency, bool trayNotify, std::string* error)
{
    try
    {
        XmlDocument document;
        document.AppendChild(document.CreateProcessingInstruction("xml", "version=\"1.0\" encoding=\"utf-8\""));
        XmlNode root = document.AppendChild(document.CreateElement(kRoot));
        XmlNode list = root.AppendElement("Entries");
        for (const SObsChartEntry& column : entries)
        {
            XmlNode entry = list.AppendElement("Entry");
            entry.AppendTextElement("Name", column.m_name);
            entry.AppendTextElement("Type", column.m_type);
            entry.AppendTextElement("ColWidth", FormatInt(column.m_width));
        }
        // An empty frequency is left out, and reading the file back then yields the default.
        if (!frequency.empty())
            root.AppendTextElement("Frequency", frequency);
        root.AppendTextElement("NotifyMethod", trayNotify ? kNotifySysTray : kNotifyObsChart);
        if (document.Save(path))
            return true;
        if (error)
            *error = document.ParseError();
        return false;
    }
    catch (const ComError& failure)
    {
        // A COM failure while building or saving ends like a failed save: false, with the text
        // stored only if the caller passed `error`.
        if (error)
            *error = failure.what();
        return false;
    }
}
