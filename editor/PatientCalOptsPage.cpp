#include "editor/PatientCalOptsPage.h"

#include "foundation/AppServices.h"
#include "platform/ModalService.h"
#include "platform/NumberText.h"
#include "platform/StringConv.h"
#include "res/StringIds.h"
#include "res/StringTable.h"

#include <QLabel>
#include <QVBoxLayout>

CPatientCalOptsPage::CPatientCalOptsPage(std::function<bool(const std::string&)> isWritable)
    : CBCGPPropertyPage(IDD, QStringLiteral("Patient Calibration")), m_grid(std::move(isWritable))
{
    SetHelpID(kHelpTopic);
    OnMessage(CPatCalConfigCtrl::kPageGridModified,
              [this](Message&)
              {
                  SetModified(true);
                  return LRESULT(0);
              });
}

bool CPatientCalOptsPage::OnInitDialog()
{
    auto* layout = new QVBoxLayout(this);
    m_grid.setParent(this);
    RegisterControl(IDC_GRID, &m_grid);
    layout->addWidget(&m_grid, 1);
    m_note = new QLabel;
    m_note->setWordWrap(true);
    layout->addWidget(m_note);
    if (!m_grid.Create(0x200, 0x10000000 | 0x00300000 | 0x00010000, QRect(), this, IDC_GRID))
        return false;
    m_grid.LoadFromFile();
    m_grid.SetCurrentDataCell(0, 0);
    m_note->setText(ToQString(m_grid.LastError()));
    m_note->setVisible(!m_grid.LastError().empty());
    return true;
}

bool CPatientCalOptsPage::OnApply()
{
    if (!m_grid.IsChanged() || m_grid.SaveToFile())
        return true;
    const std::string message = FormatString(LoadString(IDS_PATCAL_SAVE_FAILED).c_str(), m_grid.GetPath().c_str(),
                                             m_grid.LastError().c_str());
    ShowMessageBox(this, message, AppServices().AppName(), MB_OK | MB_ICONEXCLAMATION);
    return false;
}

void CPatientCalOptsPage::OnOK()
{
    OnApply();
}
