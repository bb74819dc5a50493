#pragma once

#include <string>
#include <string_view>

// Path texts use "/" inside the program. Names read from files written elsewhere may use "\"; every
// helper here accepts both separators on input.

// "\" becomes "/".
std::string NormalizeSeparators(std::string_view path);
// A folder text ending in exactly one "/" (an empty text stays empty).
std::string FolderText(std::string_view folder);
// folder + name with exactly one separator between them.
std::string JoinPath(std::string_view folder, std::string_view name);
// The part after the last separator.
std::string FileNamePart(std::string_view path);
// Everything up to and including the last separator ("" when there is none).
std::string FolderPart(std::string_view path);

// The kinds of file in a configuration folder, told by their suffix without regard to case.
enum class FileKind
{
    Other,
    Configuration, // ".xml" that is none of the three display kinds
    TraceLayout,   // ".pol.xml"
    TrendLayout,   // ".tnd.xml"
    ObsChart       // ".obs.xml"
};

constexpr std::string_view kConfigurationSuffix = ".xml";
constexpr std::string_view kTraceLayoutSuffix = ".pol.xml";
constexpr std::string_view kTrendLayoutSuffix = ".tnd.xml";
constexpr std::string_view kObsChartSuffix = ".obs.xml";

FileKind FileKindOf(std::string_view name);
std::string_view SuffixOf(FileKind kind);
// The name without its kind's suffix ("Adult.pol.xml" -> "Adult"); other names come back whole.
std::string StripKindSuffix(std::string_view name);
