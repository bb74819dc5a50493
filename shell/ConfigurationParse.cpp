#include "shell/ConfigurationParse.h"

#include "platform/Files.h"

#include <sys/stat.h>

namespace
{
long long Nanoseconds(const timespec& time)
{
    return static_cast<long long>(time.tv_sec) * 1000000000LL + time.tv_nsec;
}
} // namespace

CConfigurationParse::SFileStamp CConfigurationParse::Stamp(const std::string& path)
{
    struct stat status = {};
    if (path.empty() || ::stat(path.c_str(), &status) != 0)
        return {};
    return {status.st_dev, status.st_ino, status.st_size, Nanoseconds(status.st_mtim),
            Nanoseconds(status.st_ctim)};
}

std::shared_ptr<const XmlDocument> CConfigurationParse::Parse(std::string_view text)
{
    auto document = std::make_shared<XmlDocument>();
    if (!document->LoadXml(text))
        return nullptr;
    return document;
}

std::shared_ptr<const XmlDocument> CConfigurationParse::Get(const std::string& path)
{
    // Stamped before reading: a change made after the stamp shows at the next request.
    const SFileStamp stamp = Stamp(path);
    if (m_parsed && path == m_path && stamp == m_stamp)
        return m_parse;
    std::shared_ptr<const XmlDocument> parse;
    std::string text;
    if (ReadFileText(path, text))
        parse = m_openParse && path == m_openPath && text == m_openText ? m_openParse : Parse(text);
    if (m_scopes == 0)
        return parse;
    // The open's parse serves one load at most.
    DropOpenParse();
    m_path = path;
    m_stamp = stamp;
    m_parse = parse;
    m_parsed = true;
    return parse;
}

std::shared_ptr<const XmlDocument> CConfigurationParse::ParseForOpen(const std::string& path)
{
    DropOpenParse();
    std::string text;
    if (!ReadFileText(path, text))
        return nullptr;
    std::shared_ptr<const XmlDocument> parse = Parse(text);
    if (parse)
    {
        m_openPath = path;
        m_openText = std::move(text);
        m_openParse = parse;
    }
    return parse;
}

void CConfigurationParse::DropOpenParse()
{
    m_openPath.clear();
    m_openText.clear();
    m_openText.shrink_to_fit();
    m_openParse.reset();
}

void CConfigurationParse::EndScope()
{
    if (--m_scopes > 0)
        return;
    m_scopes = 0;
    m_parse.reset();
    m_parsed = false;
    m_path.clear();
    m_stamp = {};
    DropOpenParse();
}
