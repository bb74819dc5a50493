#include "shell/TrendLayout.h"

#include "platform/XmlDom.h"
#include "platform/com/ComError.h"

bool IsTrendLayoutFile(const std::string& path)
{
    try
    {
        XmlDocument document;
        return document.Load(path) && !document.SelectSingleNode("./QVTREND/GRAPHS").IsNull();
    }
    catch (const ComError&)
    {
        return false;
    }
}

bool CTrendLayout::LoadFromXml(const std::string& path)
{
    return IsTrendLayoutFile(path);
}
