#pragma once

#include <optional>
#include <string>
#include <vector>

// An observation-chart template (".obs.xml"): the root element Observations holds Entries, one Entry per
// column (Name, Type, ColWidth), then Frequency (only when not empty) and NotifyMethod. A Type of
// "(none)" is a column the technician types; any other Type names the channel that fills the column. The
// same root may hold saved rows (RowData of Cell of Data), which are read but never written here. All
// content is element text; numbers use ".".

inline constexpr char kObsTypeNone[] = "(none)";
inline constexpr char kObsTimeColumn[] = "Time";
inline constexpr char kNotifyObsChart[] = "NOTIFY_OBSCHART";
inline constexpr char kNotifySysTray[] = "NOTIFY_SYSTRAY";
// The width of the time column of a new template and of a newly added column.
inline constexpr int kObsTimeColumnWidth = 150;
inline constexpr int kObsNewColumnWidth = 100;

struct SObsChartEntry
{
    std::string m_name;
    std::string m_type;
    int m_width = 0;
    bool operator==(const SObsChartEntry&) const = default;
};

// A template as a file holds it. A reader that finds no Frequency or NotifyMethod leaves it empty, so
// that its caller keeps what it had.
struct SObsChartTemplate
{
    std::vector<SObsChartEntry> m_entries;
    std::optional<std::string> m_frequency;
    std::optional<std::string> m_notifyMethod;
};

// The file name of a chart name, as the configuration stores it: a name ending in ".xml" is already one,
// one ending in ".obs" gets ".xml", any other gets ".obs.xml" (case-sensitive). Both the editor and the live
// chart open templates by this one rule.
std::string MakeTemplateFileName(const std::string& name);

// Reads a template: false for a file that cannot be read or parsed, or whose root is not Observations.
// Every Entry of the document counts, in document order; in an Entry the first child of each name counts, a
// missing Name or Type reads as empty and ColWidth as the leading integer of its text (0 when missing).
bool ReadObsChartTemplate(const std::string& path, SObsChartTemplate& result);

// The saved rows of a template: for each RowData child of the root, the text of each Cell's Data (empty for
// a Cell without Data). False as the reader above, and for a file without any RowData.
bool ReadObsChartRows(const std::string& path, std::vector<std::vector<std::string>>& rows);

// Writes a template (declaration, Observations, Entries, Frequency when not empty, NotifyMethod) atomically:
// a failed save leaves the file that was there. False with the reason in `error`.
bool WriteObsChartTemplate(const std::string& path, const std::vector<SObsChartEntry>& entries,
                           const std::string& frequency, bool trayNotify, std::string* error = nullptr);

// The interval of a Frequency text in minutes: its leading decimal integer (0 without digits).
int ParseObsFrequency(const std::string& text);
