/*
 * Hands out shared read-only parses of the configuration file from two slots: one filled by Get
 * within a scope, and one offered by ParseForOpen for the next load. Get tries the scope's parse
 * by path and stamp, then the open's parse by path and exact text, and only then parses anew.
 */
#include "shell/ConfigurationParse.h"

std::shared_ptr<const XmlDocument> CConfigurationParse::Parse(std::string_view text, std::string* error)
{
    auto document = std::make_shared<XmlDocument>();
    if (!document->LoadXml(text))
    {
        if (error)
            *error = document->ParseError();
        return nullptr;
    }
    return document;
}

std::shared_ptr<const XmlDocument> CConfigurationParse::Get(const std::string& path)
{
    // Stamped before reading: a change made after the stamp shows at the next request.
    const FileStamp stamp = StampFile(path);
    // A failed read or parse is remembered too: m_parsed is then true with a null m_parse, so
    // later requests in the scope get null without reading the unchanged file again.
    if (m_parsed && path == m_path && stamp == m_stamp)
        return m_parse;
    std::shared_ptr<const XmlDocument> parse;
    std::string text;
    if (ReadXmlFileText(path, text))
        parse = m_openParse && path == m_openPath && text == *m_openText ? m_openParse : Parse(text);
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

std::shared_ptr<const XmlDocument> CConfigurationParse::ParseForOpen(const std::string& path,
                                                                     std::shared_ptr<const std::string> text,
                                                                     std::string* error)
{
    // The earlier offer goes first, so a failed parse leaves none standing.
    DropOpenParse();
    if (!text)
        return nullptr;
    std::shared_ptr<const XmlDocument> parse = Parse(*text, error);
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
    m_openText.reset();
    m_openParse.reset();
}

void CConfigurationParse::EndScope()
{
    // With two nested scopes the first end takes the count from 2 to 1 and keeps the parse; the
    // second reaches 0 and drops everything.
    if (--m_scopes > 0)
        return;
    m_scopes = 0;
    m_parse.reset();
    m_parsed = false;
    m_path.clear();
    m_stamp = {};
    DropOpenParse();
}
