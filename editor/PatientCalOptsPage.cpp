/*
 * Puts the calibration grid on a property page with a note below it that gives the reason when a
 * load failed. An edit committed in the grid arrives as a message and marks the page modified,
 * while OnApply goes by the grid's own IsChanged() to decide whether to write.
 */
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
    const bool created = AddGrid(m_grid, IDC_GRID, layout, 1);
    // Created without a parent; the layout hands it to the page, which then owns it. It exists
    // even when the grid could not be added.
    m_note = new QLabel;
    m_note->setWordWrap(true);
    layout->addWidget(m_note);
    if (!created)
        return false;
    m_grid.LoadFromFile();
    m_grid.SetCurrentDataCell(0, 0);
    m_note->setText(ToQString(m_grid.LastError()));
    m_note->setVisible(!m_grid.LastError().empty());
    return true;
}

bool CPatientCalOptsPage::OnApply()
{
    // An unchanged list is not written, and a read-only one counts as saved.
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
