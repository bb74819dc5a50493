/*
 * Joins the data-types grid to the document: broadcasts coming in fill or empty the grid, and its
 * edits go back out as a broadcast. The device's capabilities have to arrive before a
 * configuration, because the grid stores its rows as positions in the capability lists.
 */
#include "editor/DataTypeBoxBar.h"

#include "components/interfaces/Montage.h"
#include "res/BroadcastCodes.h"
#include "shell/NyxarDoc.h"

CDataTypeBoxBar::CDataTypeBoxBar(int controlId, const std::string& caption, QSize initialSize)
    : CEditorGridBar(controlId, caption, initialSize, kHelpTopic)
{
    OnMessage(WM_DATATYPES_CHANGED, &CDataTypeBoxBar::OnDataTypesChanged);
}

bool CDataTypeBoxBar::OnCreate()
{
    if (!CreateGrid(m_grid))
        return false;
    // The grid posts WM_DATATYPES_CHANGED to this window; without an owner its edits would go
    // unreported.
    m_grid.SetOwner(GetSafeHwnd());
    return true;
}

CDataTypeBoxBar::~CDataTypeBoxBar() = default;

void CDataTypeBoxBar::Notify(CNyxarDoc* document, int code, std::intptr_t)
{
    switch (code)
    {
    case DN_DEVICE_CONNECTED:
        // Kept for OnDataTypesChanged, which gets no document of its own; a null one silences the
        // edit broadcasts.
        m_pDocument = document;
        if (document)
            m_grid.LoadCapabilities(document->GetDeviceCapabilities());
        break;
    case DN_CONFIG_LOADING:
        if (!document)
            break;
        // A file that does not load leaves the grid empty; the physical-inputs bar reports it.
        m_grid.LoadFromXml(document->GetConfigurationXml().get());
        m_grid.SetCurrentDataCell(0, 0);
        document->Broadcast(DN_DATA_TYPES_LOADED, 0, nullptr);
        break;
    case DN_CONFIG_CLOSED:
        m_grid.Clear();
        break;
    default:
        break;
    }
}

LRESULT CDataTypeBoxBar::OnDataTypesChanged(WPARAM, LPARAM)
{
    if (m_pDocument)
        m_pDocument->Broadcast(DN_DATA_TYPES_EDITED, 0, nullptr);
    return 0;
}

HRESULT CDataTypeBoxBar::SaveSection(ConfigSection section, XmlDocument& document, XmlNode element)
{
    if (section != ConfigSection::DataTypes)
        return E_INVALIDARG;
    m_grid.SaveSection(document, element);
    return S_SECTION_WRITTEN;
}
