/*
 * Keeps the alert grid and the property list in step with the open configuration. Document
 * notifications fill or empty the grid, and the grid posts row messages back to the bar, which
 * rebuilds the property rows for the alert in that row. An edit in the property list goes through
 * the grid to the alert whose rows are shown, and may come back as another posted message that
 * rebuilds them. Unsaved changes live in two flags, the bar's own and the grid's.
 */
#include "editor/AlertConfigBar.h"

#include "editor/EditorSupport.h"
#include "platform/NumberText.h"
#include "recording/ChannelList.h"
#include "res/BroadcastCodes.h"
#include "res/StringIds.h"
#include "res/StringTable.h"
#include "shell/NyxarDoc.h"

#include <QEvent>

CAlertConfigBar::CAlertConfigBar(int controlId, const std::string& caption, QSize initialSize)
    : CEditorGridBar(controlId, caption, initialSize, kHelpTopic)
{
    OnMessage(WM_ALERTGRID_SELECT, &CAlertConfigBar::OnAlertGridSelect);
}

CAlertConfigBar::~CAlertConfigBar() = default;

bool CAlertConfigBar::OnCreate()
{
    if (!CreateGrid(m_grid))
        return false;
    m_grid.SetOwner(GetSafeHwnd());
    // The list becomes a sibling of the grid on the same page, so a resize of that page, seen in
    // eventFilter, lays out both.
    m_properties.setParent(m_grid.parentWidget());
    m_properties.EnableHeaderCtrl(true, QStringLiteral("Property"), QStringLiteral("Value"));
    m_properties.SetShadedGroups(true);
    m_properties.SetOwner(this);
    m_properties.hide();
    LayOutGridOverProperties(m_properties);
    return true;
}

bool CAlertConfigBar::eventFilter(QObject* watched, QEvent* event)
{
    // The type first: while the grid is being destroyed its page still reports the child leaving.
    if (event->type() == QEvent::Resize && watched == m_grid.parentWidget())
        LayOutGridOverProperties(m_properties);
    return CEditorGridBar::eventFilter(watched, event);
}

void CAlertConfigBar::Notify(CNyxarDoc* document, int code, std::intptr_t)
{
    m_pDocument = document;
    m_grid.SetDocument(document);
    switch (code)
    {
    case DN_CONFIG_REFRESH:
    case DN_CONFIG_LOADED:
    {
        // Without a document or a path the grid keeps what it shows.
        if (!document || document->GetConfigurationPath().empty())
            break;
        m_grid.LoadFromXml(document->GetConfigurationXml().get());
        // The rows shown belonged to alerts that are gone: those of the selected alert, if any, replace them.
        ShowAlertProperties(m_grid.GetAlert(m_grid.GetLastSelectedRow()));
        // A freshly loaded section is as saved, so an untouched configuration asks for no save.
        SetModified(false);
        break;
    }
    case DN_CONFIG_CLOSED:
        m_grid.Clear();
        m_properties.RemoveAll();
        m_properties.hide();
        SetModified(false);
        break;
    default:
        break;
    }
}

LRESULT CAlertConfigBar::OnAlertGridSelect(WPARAM what, LPARAM row)
{
    // The message was posted, so the row may be out of range by now; GetAlert then gives null and
    // the list is hidden.
    if (what == kAlertRowMoved || what == kAlertChanged)
        ShowAlertProperties(m_grid.GetAlert(static_cast<int>(row)));
    return 0;
}

void CAlertConfigBar::ShowAlertProperties(CAlertInfo* alert)
{
    const int count = alert ? alert->GetPropertyCount() : 0;
    if (count <= 0)
    {
        // With no shown alert, a late property edit is applied to nothing.
        m_grid.SetShownAlert(nullptr);
        m_properties.hide();
        return;
    }
    m_grid.SetShownAlert(alert);
    m_properties.hide();
    m_properties.RemoveAll();
    const std::shared_ptr<CChannelList> list = m_pDocument ? m_pDocument->GetChannelList() : nullptr;
    // CreateProperty may give null for a counted row, for example when a stepped input is not in
    // the channel list.
    for (int row = 0; row < count; ++row)
        if (PropertyItem* item = alert->CreateProperty(row, list.get()))
            m_properties.AddProperty(item);
    LayOutGridOverProperties(m_properties);
    m_properties.show();
}

void CAlertConfigBar::OnPropertyChanged(PropertyGrid&, PropertyItem& item)
{
    const std::shared_ptr<CChannelList> list = m_pDocument ? m_pDocument->GetChannelList() : nullptr;
    m_grid.ApplyPropertyChange(item, list.get());
    // The qualified call sets only the bar's flag, while the override would mark the grid too.
    // IsModified reports either.
    CDockingBar::SetModified(true);
}

HRESULT CAlertConfigBar::SaveSection(ConfigSection section, XmlDocument& document, XmlNode element)
{
    if (section != ConfigSection::Alerts)
        return E_INVALIDARG;
    CDockingBar::SetModified(false);
    if (m_grid.SaveToXml(document, element) != 0)
        return S_SECTION_PARTIAL;
    // Alerts without an input are left out of the file: say which, rather than lose them unannounced.
    std::vector<std::string> left;
    for (const int row : m_grid.IncompleteRows())
        left.push_back(FormatString(LoadString(IDS_ALERT_ENTRY).c_str(), row));
    ReportEntriesNotWritten(this, left);
    return S_SECTION_WRITTEN;
}
