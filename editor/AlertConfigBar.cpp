#include "editor/AlertConfigBar.h"

#include "recording/ChannelList.h"
#include "res/BroadcastCodes.h"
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
    m_properties.setParent(m_grid.parentWidget());
    m_properties.EnableHeaderCtrl(true, QStringLiteral("Property"), QStringLiteral("Value"));
    m_properties.SetShadedGroups(true);
    m_properties.SetOwner(this);
    m_properties.hide();
    LayoutPage();
    return true;
}

void CAlertConfigBar::LayoutPage()
{
    QWidget* page = m_grid.parentWidget();
    if (!page)
        return;
    const int width = page->width();
    const int height = page->height();
    m_grid.setGeometry(0, 0, width, height - height / 3);
    if (height / 3 > 0)
        m_properties.setGeometry(0, height - height / 3, width, height / 3);
}

bool CAlertConfigBar::eventFilter(QObject* watched, QEvent* event)
{
    // The type first: while the grid is being destroyed its page still reports the child leaving.
    if (event->type() == QEvent::Resize && watched == m_grid.parentWidget())
        LayoutPage();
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
        if (!document || document->GetConfigurationPath().empty())
            break;
        if (m_grid.LoadFromXml(document->GetConfigurationXml().get()) && m_grid.GetLastSelectedRow() >= 0)
        {
            if (const CAlertInfo* alert = m_grid.GetAlert(m_grid.GetLastSelectedRow()))
                ShowAlertProperties(alert);
            else
            {
                m_properties.hide();
                update();
            }
        }
        break;
    }
    case DN_CONFIG_CLOSED:
        m_grid.Clear();
        m_properties.RemoveAll();
        m_properties.hide();
        update();
        break;
    default:
        break;
    }
}

LRESULT CAlertConfigBar::OnAlertGridSelect(WPARAM what, LPARAM row)
{
    if (what == kAlertRowMoved || what == kAlertChanged)
        if (const CAlertInfo* alert = m_grid.GetAlert(static_cast<int>(row)))
            ShowAlertProperties(alert);
    return 0;
}

void CAlertConfigBar::ShowAlertProperties(const CAlertInfo* alert)
{
    const int count = alert ? alert->GetPropertyCount() : 0;
    if (count <= 0)
    {
        m_properties.hide();
        return;
    }
    m_properties.hide();
    m_properties.RemoveAll();
    const std::shared_ptr<CChannelList> list = m_pDocument ? m_pDocument->GetChannelList() : nullptr;
    for (int row = 0; row < count; ++row)
        if (PropertyItem* item = alert->CreateProperty(row, list.get()))
            m_properties.AddProperty(item);
    m_properties.show();
}

void CAlertConfigBar::OnPropertyChanged(PropertyGrid&, PropertyItem& item)
{
    const std::shared_ptr<CChannelList> list = m_pDocument ? m_pDocument->GetChannelList() : nullptr;
    m_grid.ApplyPropertyChange(item, list.get());
    CDockingBar::SetModified(true);
}

HRESULT CAlertConfigBar::SaveSection(ConfigSection section, XmlDocument& document, XmlNode element)
{
    if (section != ConfigSection::Alerts)
        return E_INVALIDARG;
    CDockingBar::SetModified(false);
    return m_grid.SaveToXml(document, element) == 0 ? S_SECTION_WRITTEN : S_SECTION_PARTIAL;
}
