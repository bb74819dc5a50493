/*
 * Brings path texts into the program's "/" form, joins them and takes them apart, and tells file
 * kinds by name suffix. FolderText and JoinPath build on NormalizeSeparators, StripKindSuffix on
 * FileKindOf and SuffixOf. All of it works on the text alone and looks at no disk.
 */
#include "platform/Paths.h"

#include "platform/TextUtil.h"

std::string NormalizeSeparators(std::string_view path)
{
    std::string out(path);
    for (char& c : out)
        if (c == '\\')
            c = '/';
    return out;
}

std::string FolderText(std::string_view folder)
{
    std::string out = NormalizeSeparators(folder);
    if (out.empty())
        return out;
    // One character is always kept so that a root survives: "a//" shrinks to "a" and ends as "a/",
    // while "//" ends as "/".
    while (out.size() > 1 && out.back() == '/')
        out.pop_back();
    if (out != "/")
        out += '/';
    return out;
}

std::string JoinPath(std::string_view folder, std::string_view name)
{
    std::string tail = NormalizeSeparators(name);
    std::size_t skip = 0;
    // Leading separators of the name are dropped, so "a" and "/x" give "a/x".
    while (skip < tail.size() && tail[skip] == '/')
        ++skip;
    return FolderText(folder) + tail.substr(skip);
}

std::string FileNamePart(std::string_view path)
{
    const std::size_t at = path.find_last_of("/\\");
    return std::string(at == std::string_view::npos ? path : path.substr(at + 1));
}

std::string FolderPart(std::string_view path)
{
    const std::size_t at = path.find_last_of("/\\");
    return at == std::string_view::npos ? std::string() : NormalizeSeparators(path.substr(0, at + 1));
}

FileKind FileKindOf(std::string_view name)
{
    // The three display suffixes come before ".xml", which they also end in.
    if (EndsWithNoCase(name, kTraceLayoutSuffix))
        return FileKind::TraceLayout;
    if (EndsWithNoCase(name, kTrendLayoutSuffix))
        return FileKind::TrendLayout;
    if (EndsWithNoCase(name, kObsChartSuffix))
        return FileKind::ObsChart;
    if (EndsWithNoCase(name, kConfigurationSuffix))
        return FileKind::Configuration;
    return FileKind::Other;
}

std::string_view SuffixOf(FileKind kind)
{
    switch (kind)
    {
    case FileKind::Configuration: return kConfigurationSuffix;
    case FileKind::TraceLayout: return kTraceLayoutSuffix;
    case FileKind::TrendLayout: return kTrendLayoutSuffix;
    case FileKind::ObsChart: return kObsChartSuffix;
    case FileKind::Other: break;
    }
    return {};
}

std::string StripKindSuffix(std::string_view name)
{
    // For FileKind::Other the suffix is empty, so nothing is cut off.
    const std::string_view suffix = SuffixOf(FileKindOf(name));
    return std::string(name.substr(0, name.size() - suffix.size()));
}
