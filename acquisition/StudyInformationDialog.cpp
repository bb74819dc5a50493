/*
 * Shows a registered control for one patient record and, on OK, lets the control commit before the
 * names are read back through the study object. The constructor builds only the ProgID and a
 * placeholder frame; OnInitDialog creates the control in that frame's place. A missing control or
 * a ComError during the commit leaves the names empty, but the dialog still closes with OK.
 */
#include "acquisition/StudyInformationDialog.h"

#include "platform/com/ClassRegistry.h"
#include "platform/com/ComError.h"

#include <QFrame>

CStudyInformationDialog::CStudyInformationDialog(std::int32_t recordId, const std::string& controlPrefix,
                                                 IPatientRecords* study, QWidget* parent,
                                                 const ClassRegistry* registry)
    : CBCGPDialog(IDD, parent), m_nRecordId(recordId), m_strProgId(controlPrefix + kStudyInformationCtrlSuffix),
      m_study(study), m_registry(registry), m_frame(new QFrame)
{
    SetTemplateSize(459, 514);
    setWindowTitle(QStringLiteral("Patient Details"));
    Place(m_frame, IDC_CONTROL_FRAME, 7, 7, 445, 478);
    // The frame stays invisible: only its geometry is used, as the rectangle for the control.
    m_frame->hide();
    AddPushButton(IDOK, QStringLiteral("OK"), 348, 493, 50, 14, true);
    AddPushButton(IDCANCEL, QStringLiteral("Cancel"), 402, 493, 50, 14);
    SetHelpID(kHelpTopic);
}

CStudyInformationDialog::~CStudyInformationDialog() = default;

bool CStudyInformationDialog::OnInitDialog()
{
    CBCGPDialog::OnInitDialog();
    const ClassRegistry& registry = m_registry ? *m_registry : DefaultClassRegistry();
    // The dialog still opens without its control; OnOK asks IsCreated before using it.
    if (!m_control.Create(m_strProgId, m_frame->geometry(), this, IDC_STUDY_INFORMATION_CONTROL, registry))
        return true;
    m_control.ConnectEvents(DIID_StudyControlEvents,
                            [this](DISPID id)
                            {
                                if (id == DISPID_STUDYCTRL_CHANGED)
                                    m_bChanged = true;
                            });
    try
    {
        m_control.SetRecordId(m_nRecordId);
    }
    catch (const ComError&)
    {
    }
    // The first word typed is the patient's, as in New Study.
    m_control.FocusFirstField();
    return true;
}

void CStudyInformationDialog::ReadNames()
{
    // Cleared first, so that each early return below leaves both names empty.
    m_strSurname.clear();
    m_strGivenName.clear();
    if (!m_study)
        return;
    Variant surname;
    Variant givenName;
    if (FAILED(m_study->GetRecordField(m_nRecordId, "Surname", &surname)) ||
        FAILED(m_study->GetRecordField(m_nRecordId, "GivenName", &givenName)))
        return;
    // Both or neither: a text surname beside an empty given name Variant sets no name at all.
    if (surname.Type() == VT_BSTR && givenName.Type() == VT_BSTR)
    {
        m_strSurname = surname.Text();
        m_strGivenName = givenName.Text();
    }
}

void CStudyInformationDialog::OnOK()
{
    // Without its control there is nothing to commit: the names stay empty.
    if (m_control.IsCreated())
    {
        try
        {
            // The names come from the study object, not from the control, so the commit must go
            // first.
            m_control.Commit();
            ReadNames();
        }
        catch (const ComError&)
        {
            m_strSurname.clear();
            m_strGivenName.clear();
        }
    }
    CBCGPDialog::OnOK();
}
