/*
 * Tells trend layouts from other files by their GRAPHS node and reads the label column's width
 * from them. A ComError raised on the way counts as "not a trend layout" and does not reach the
 * caller.
 */
#include "shell/TrendLayout.h"

#include "platform/NumberText.h"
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
    try
    {
        XmlDocument document;
        // A file turned down here leaves m_labelWidth untouched.
        if (!document.Load(path) || document.SelectSingleNode("./QVTREND/GRAPHS").IsNull())
            return false;
        // The trend view's label column keeps its width when the editor writes the layout again.
        m_labelWidth = kDefaultLabelWidth;
        // The node is optional; without it the default of 85 set above stands.
        const XmlNode width = document.SelectSingleNode("./QVTREND/LABELWIDTH");
        if (!width.IsNull())
            ParseVariantInt(width.Text(), m_labelWidth);
        return true;
    }
    catch (const ComError&)
    {
        return false;
    }
}
