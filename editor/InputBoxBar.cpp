/*
 * Keeps the physical-inputs grid in step with the document's broadcasts. A connected device
 * supplies the rows, edited data types are applied to them, loaded data types trigger a reload
 * from the configuration, and a closed configuration empties the grid. The data types are fetched
 * as text through m_dataTypesText at the moment they are needed, and saving hands the work to the
 * grid.
 */
#include "editor/InputBoxBar.h"

#include "components/interfaces/Montage.h"
#include "editor/EditorSupport.h"
#include "res/BroadcastCodes.h"
#include "shell/NyxarDoc.h"

namespace
{
constexpr char kChannelsNotRead[] = "Error processing user input configuration.";
} // namespace

CInputBoxBar::CInputBoxBar(int controlId, const std::string& caption, QSize initialSize,
                           std::function<std::string()> dataTypesText, CFrameNotifier* frame)
    : CEditorGridBar(controlId, caption, initialSize, kHelpTopic), m_grid(frame),
      m_dataTypesText(std::move(dataTypesText))
{
}

CInputBoxBar::~CInputBoxBar() = default;

void CInputBoxBar::Notify(CNyxarDoc* document, int code, std::intptr_t)
{
    switch (code)
    {
    case DN_DEVICE_CONNECTED:
        // The old rows go before the document changes; with a null document the grid then stays
        // empty.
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
        // Without a data-types source the reload still runs, with an empty text.
        if (document && !m_grid.ReloadFromConfiguration(m_dataTypesText ? m_dataTypesText() : std::string(),
                                                        document->GetConfigurationXml().get()))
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
    // Calling an empty std::function would throw, so a bar without a source skips the update.
    if (m_dataTypesText)
        m_grid.ApplyDataTypes(m_dataTypesText());
}

HRESULT CInputBoxBar::SaveSection(ConfigSection section, XmlDocument& document, XmlNode element)
{
    // This bar writes the channels section alone and refuses others before the document is
    // touched.
    if (section != ConfigSection::Channels)
        return E_INVALIDARG;
    m_grid.SaveSection(document, element);
    return S_SECTION_WRITTEN;
}
