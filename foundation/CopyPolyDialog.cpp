/*
 * Edits one name: OnInitDialog puts the public strings into the controls, each text change decides
 * again whether OK is enabled, and OnOK copies the texts back before the dialog ends.
 */
#include "foundation/CopyPolyDialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

CCopyPolyDialog::CCopyPolyDialog(void* context, QWidget* parent)
    : CBCGPDialog(IDD, parent), m_pContext(context), m_edit(new QLineEdit)
{
    SetTemplateSize(258, 134);
    setWindowTitle(QString());
    AddPushButton(IDOK, QStringLiteral("OK"), 145, 113, 50, 14, true);
    AddPushButton(IDCANCEL, QStringLiteral("Cancel"), 201, 113, 50, 14);
    Place(new QLabel, IDC_LABEL, 31, 29, 194, 14);
    Place(m_edit, IDC_NAME, 31, 61, 194, 14);
    QObject::connect(m_edit, &QLineEdit::textChanged, this, [this] { UpdateOkButton(); });
}

CCopyPolyDialog::~CCopyPolyDialog() = default;

bool CCopyPolyDialog::OnInitDialog()
{
    CBCGPDialog::OnInitDialog();
    SetDlgItemText(IDC_LABEL, m_strLabel);
    SetDlgItemText(IDC_NAME, m_strName);
    setWindowTitle(m_strCaption);
    // Setting the text above can already have run UpdateOkButton against the previous initial
    // name, so the check is repeated once this is stored.
    m_strInitialName = m_strName;
    UpdateOkButton();
    return true;
}

void CCopyPolyDialog::UpdateOkButton()
{
    const QString name = GetDlgItemText(IDC_NAME);
    if (QWidget* ok = GetDlgItem(IDOK))
        ok->setEnabled(!name.isEmpty() && name != m_strInitialName);
}

void CCopyPolyDialog::OnOK()
{
    // Cancelling does not come through here, so m_strName then keeps the caller's value.
    m_strLabel = GetDlgItemText(IDC_LABEL);
    m_strName = GetDlgItemText(IDC_NAME);
    CBCGPDialog::OnOK();
}
