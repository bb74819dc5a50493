#pragma once

#include <string>
#include <vector>

// What the command line asks of the program. Each argument is handled by itself, in order, and a later
// value replaces an earlier one. An option is an argument that begins with "-" or "/" (one of them is
// removed). As "/" also begins an absolute path, an argument that begins with "/" and holds a further
// "/", or names an existing file, is a plain argument: "/home/a.xml" is a file, and a file named by option
// f with a path is written "-f/home/a.xml".
//
// Options are one letter, compared with case, followed at once by their value: "/dQvAlpha" names the
// driver QvAlpha. "Embedding" in any case sets the embedded flag. Any other option (and "/s") becomes the
// extra argument; a plain argument becomes the file when none is set yet, else the extra argument.
class CQvCommandLineInfo
{
public:
    // Called once per argument: the parameter without its "-" or "/", whether it was an option, and
    // whether it is the last argument.
    virtual void ParseParam(const std::string& param, bool isOption, bool isLast);
    virtual ~CQvCommandLineInfo() = default;

    // Runs ParseParam over the arguments (without the program's own name).
    void ParseCommandLine(const std::vector<std::string>& arguments);
    // Whether an argument is an option: it begins with "-", or with "/" when it is no path (see above).
    static bool IsOption(const std::string& argument);

    std::string m_strDriver;      // d: the driver to start with
    std::string m_strOptionC;     // c
    std::string m_strOptionI;     // i
    std::string m_strOptionR;     // r
    std::string m_strOptionA;     // a
    std::string m_strFileName;    // f, or the first plain argument: the file to open
    std::string m_strOptionP;     // p: read by the New Study command
    std::string m_strOptionX;     // x: read by the New Study command
    bool m_bOptionR = false;      // r given
    bool m_bSwitchM = false;      // m: read by the document once a configuration has loaded
    bool m_bExtraArgument = false;
    std::string m_strExtraArgument;
    bool m_bSwitchN = false;      // n
    bool m_bSwitchB = false;      // b
    bool m_bSwitchT = false;      // t: read by the New Study command and the document's data thread

    bool m_bRunEmbedded = false;  // "Embedding": start with the main window hidden
};
