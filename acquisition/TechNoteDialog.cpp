/*
 * Lets the user take a stored note or type a text, and hands the result over in m_strDescription.
 * That member works both ways: OnInitDialog shows what the caller put there, and OnOK overwrites
 * it with the edited text. Picking a note goes through the same OnOK.
 */
#include "acquisition/TechNoteDialog.h"

#include "platform/StringConv.h"
#include "recording/TechNoteStore.h"

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSignalBlocker>

CTechNoteDialog::CTechNoteDialog(const CTechNoteStore* store, QWidget* parent)
    : CBCGPPSGDialog(IDD, parent), m_pStore(store), m_noteList(new QComboBox),
      m_description(new QPlainTextEdit)
{
    SetTemplateSize(250, 122);
    setWindowTitle(QStringLiteral("Technician Note"));
    Place(m_noteList, IDC_NOTE_LIST, 7, 7, 236, 14);
    Place(new QLabel(QStringLiteral("Description:")), -1, 7, 27, 80, 8);
    Place(m_description, IDC_DESCRIPTION, 7, 37, 236, 56);
    AddPushButton(IDOK, QStringLiteral("OK"), 139, 101, 50, 14, true);
    AddPushButton(IDCANCEL, QStringLiteral("Cancel"), 193, 101, 50, 14);
    SetHelpID(kHelpTopic);
    QObject::connect(m_noteList, &QComboBox::activated, this, [this](int index) { OnSelChangeNote(index); });
}

CTechNoteDialog::~CTechNoteDialog() = default;

bool CTechNoteDialog::OnInitDialog()
{
    CBCGPPSGDialog::OnInitDialog();
    m_description->setPlainText(m_strDescription);
    // Silences the list until this function returns, which covers the filling and the reset of the
    // selection.
    const QSignalBlocker quiet(m_noteList);
    m_noteList->clear();
    if (m_pStore)
        for (int i = 0; i < m_pStore->GetEntryCount(); ++i)
            m_noteList->addItem(ToQString(m_pStore->GetEntryDisplayText(i)));
    // A combo box selects the first item added to it; -1 undoes this, so no note looks chosen.
    m_noteList->setCurrentIndex(-1);
    return true;
}

void CTechNoteDialog::OnSelChangeNote(int index)
{
    if (!m_pStore || index < 0 || index >= m_pStore->GetEntryCount())
        return;
    // The list shows notes shortened; the description takes the whole one.
    m_description->setPlainText(ToQString(m_pStore->GetEntryText(index)));
    // OnOK reads the text back from the description field, so the field must be filled before this
    // call.
    OnOK();
}

void CTechNoteDialog::OnOK()
{
    m_strDescription = m_description->toPlainText();
    CBCGPPSGDialog::OnOK();
}
