#pragma once

#include "platform/Files.h"
#include "platform/XmlDom.h"

#include <memory>
#include <string>
#include <string_view>

// The open configuration file, parsed once for every bar that reads it while the document tells the bars
// of a load (DN_CONFIG_LOADING, then DN_CONFIG_LOADED), instead of once per bar.
//
// Lifetime: the parse is kept only while a load scope is open and dropped when the outermost one closes, so
// an open after a save, or after the file was changed, reads the file again. Within a scope every request
// checks the file first: another path, or a file replaced or rewritten since the parse (device, inode,
// size, modification or change time), gives a fresh parse. Outside a scope a request parses and keeps
// nothing.
//
// The parse that accepted the file at open may serve the next load, but only when the file still holds
// exactly the bytes that were parsed then.
//
// Readers get the tree read-only and must not keep their handle past the notification that received it.
class CConfigurationParse
{
public:
    // Null when the file cannot be read or is not well-formed.
    std::shared_ptr<const XmlDocument> Get(const std::string& path);

    // Parses the bytes the open read from `path` for its own check and offers the parse to the next load
    // scope; null, with the parser's reason in `error`, when they are not well-formed.
    std::shared_ptr<const XmlDocument> ParseForOpen(const std::string& path,
                                                    std::shared_ptr<const std::string> text,
                                                    std::string* error = nullptr);
    // The offer made at open no longer stands (the open was refused).
    void DropOpenParse();

    // Scopes nest; the parse goes when the outermost ends.
    void BeginScope() { ++m_scopes; }
    void EndScope();
    // Whether a parse is kept now (for checks that nothing outlives its scope).
    bool HoldsParse() const { return m_parse != nullptr || m_openParse != nullptr; }

    class Scope
    {
    public:
        explicit Scope(CConfigurationParse& parse) : m_parse(parse) { m_parse.BeginScope(); }
        ~Scope() { m_parse.EndScope(); }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        CConfigurationParse& m_parse;
    };

private:
    static std::shared_ptr<const XmlDocument> Parse(std::string_view text, std::string* error = nullptr);

    int m_scopes = 0;
    std::string m_path;
    FileStamp m_stamp;
    // Null for a file that could not be parsed (m_parsed tells it from no parse at all).
    std::shared_ptr<const XmlDocument> m_parse;
    bool m_parsed = false;

    std::string m_openPath;
    std::shared_ptr<const std::string> m_openText; // the bytes the open parsed
    std::shared_ptr<const XmlDocument> m_openParse;
};
