/*
 * Keeps a property page's created, modified and help state and a map from ids to controls, leaving
 * the contents and the stored values to subclasses through OnInitDialog and OnOK.
 */
#include "foundation/BCGPPropertyPage.h"

#include "foundation/AppServices.h"

CBCGPPropertyPage::CBCGPPropertyPage(unsigned templateId, const QString& caption, QWidget* parent)
    : QWidget(parent), m_templateId(templateId), m_caption(caption)
{
    CreateHandle(this);
}

CBCGPPropertyPage::~CBCGPPropertyPage() = default;

bool CBCGPPropertyPage::CreatePage()
{
    if (m_created)
        return true;
    // A false result leaves m_created false, so the next call runs OnInitDialog again.
    m_created = OnInitDialog();
    return m_created;
}

bool CBCGPPropertyPage::OnApply()
{
    OnOK();
    return true;
}

void CBCGPPropertyPage::OnHelpInfo()
{
    if (m_helpId != 0)
        ShowContextHelp(this, m_helpId);
}

void CBCGPPropertyPage::SetModified(bool modified)
{
    m_modified = modified;
    if (m_modifiedListener)
        m_modifiedListener(*this, modified);
}

QWidget* CBCGPPropertyPage::GetDlgItem(int id) const
{
    const auto found = m_controls.find(id);
    // The QPointer gives null for a control already deleted, the same answer as for an unknown id.
    return found != m_controls.end() ? found->second.data() : nullptr;
}

void CBCGPPropertyPage::EnableControls(std::initializer_list<int> ids, bool enable)
{
    for (const int id : ids)
        if (QWidget* control = GetDlgItem(id))
            control->setEnabled(enable);
}

void CBCGPPropertyPage::RegisterControl(int id, QWidget* control)
{
    control->setObjectName(QStringLiteral("c%1").arg(id));
    m_controls[id] = control;
}
