#include "shell/QvCommandLineInfo.h"

#include "platform/TextUtil.h"

#include <filesystem>

void CQvCommandLineInfo::ParseParam(const std::string& param, bool isOption, bool /*isLast*/)
{
    if (isOption && !param.empty())
    {
        const std::string rest = param.substr(1);
        switch (param[0])
        {
        case 'd': m_strDriver = rest; return;
        case 'c': m_strOptionC = rest; return;
        case 'i': m_strOptionI = rest; return;
        case 'm': m_bSwitchM = true; return;
        case 'r':
            m_bOptionR = true;
            m_strOptionR = rest;
            return;
        case 'a': m_strOptionA = rest; return;
        case 'n': m_bSwitchN = true; return;
        case 'f': m_strFileName = rest; return;
        case 'b': m_bSwitchB = true; return;
        case 't': m_bSwitchT = true; return;
        case 'p': m_strOptionP = rest; return;
        case 'x': m_strOptionX = rest; return;
        default: break;
        }
        if (EqualsNoCase(param, "Embedding"))
        {
            m_bRunEmbedded = true;
            return;
        }
    }
    else if (!isOption && m_strFileName.empty())
    {
        m_strFileName = param;
        return;
    }
    m_bExtraArgument = true;
    m_strExtraArgument = param;
}

bool CQvCommandLineInfo::IsOption(const std::string& argument)
{
    if (argument.empty() || (argument[0] != '-' && argument[0] != '/'))
        return false;
    if (argument[0] == '-')
        return true;
    // On this system "/" also begins every absolute path. A file that is there, or one whose folder is there,
    // is a path; anything else is an option, whose text (a patient's record with its study folder) may hold
    // slashes of its own.
    std::error_code error;
    if (std::filesystem::is_regular_file(argument, error))
        return false;
    const std::filesystem::path path(argument);
    return argument.find('/', 1) == std::string::npos || !std::filesystem::is_directory(path.parent_path(), error);
}

void CQvCommandLineInfo::ParseCommandLine(const std::vector<std::string>& arguments)
{
    for (std::size_t i = 0; i < arguments.size(); ++i)
    {
        const std::string& argument = arguments[i];
        const bool isOption = IsOption(argument);
        ParseParam(isOption ? argument.substr(1) : argument, isOption, i + 1 == arguments.size());
    }
}
