#include "editor/InputBoxBar.h"

#include "editor/DataTypeBoxBar.h"
#include "editor/EditorSupport.h"
#include "shell/BroadcastCodes.h"
#include "shell/NyxarDoc.h"
#include "components/interfaces/Montage.h"

namespace
{
constexpr char kChannelsNotRead[] = "Error processing user input configuration.";
} // namespace

CInputBoxBar::CInputBoxBar(CDataTypeBoxBar* dataTypes, CFrameNotifier* frame, QWidget* parent)
    : CEditorGridBar(kHelpTopic, parent), m_grid(frame), m_pDataTypes(dataTypes)
{
    CreateGrid(m_grid);
}

CInputBoxBar::~CInputBoxBar() = default;

void CInputBoxBar::Notify(CNyxarDoc* document, int code, std::intptr_t)
{
    switch (code)
    {
    case DN_DEVICE_CONNECTED:
        m_grid.Clear();
        m_grid.SetDocument(document);
        if (document)
            m_grid.LoadCapabilities(document->GetDeviceCapabilities());
        // From now on the grid follows the bar's size; the next resize fits it.
        m_bConnected = true;
        update();
        break;
    case DN_DATA_TYPES_EDITED:
        OnDataTypesEdited();
        break;
    case DN_DATA_TYPES_LOADED:
        if (document && !m_grid.ReloadFromConfiguration(m_pDataTypes ? m_pDataTypes->GetDataTypesText() : std::string(),
                                                        document->GetConfigurationPath()))
            ShowEditorMessage(this, kChannelsNotRead);
        break;
    case DN_CONFIG_CLOSED:
        m_grid.Clear();
        break;
    default:
        break;
    }
}

void CInputBoxBar::OnDataTypesEdited()
{
    if (m_pDataTypes)
        m_grid.ApplyDataTypes(m_pDataTypes->GetDataTypesText());
}
