/*
 * Asks which recordings to close and keeps the answer as a number in m_nChoice. The two radio
 * buttons exclude each other through handlers set up in the constructor, which also let both start
 * unchecked. OnInitDialog applies the caller's choice, each toggle brings the OK button up to
 * date, and OnOK turns the checked button back into 0 or 1.
 */
#include "acquisition/CloseOptionsDialog.h"

#include <QButtonGroup>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

CCloseOptionsDialog::CCloseOptionsDialog(int choice, QWidget* parent) : CBCGPDialog(IDD, parent), m_nChoice(choice)
{
    SetTemplateSize(253, 142);
    setWindowTitle(QStringLiteral("Close Study"));
    auto* text = new QLabel(QStringLiteral("The device has an ambulatory study under way.  What would you like to do?"));
    text->setWordWrap(true);
    Place(text, -1, 7, 7, 239, 20);
    auto* both = Place(new QRadioButton(QStringLiteral("Close both the local and ambulatory recordings.")),
                       IDC_CLOSE_BOTH, 14, 36, 225, 12);
    auto* local = Place(new QRadioButton(QStringLiteral("Close the local study, leaving the ambulatory study "
                                                        "recording.")),
                        IDC_CLOSE_LOCAL, 14, 56, 225, 20);
    // Neither is checked when the caller's choice is neither.
    auto* group = new QButtonGroup(this);
    // Qt does not let code uncheck the checked button of an exclusive group, so the handlers below
    // do the excluding instead.
    group->setExclusive(false);
    group->addButton(both);
    group->addButton(local);
    QObject::connect(group, &QButtonGroup::buttonToggled, this,
                     [both, local](QAbstractButton* button, bool checked)
                     {
                         // Unchecking the other button raises this signal again with checked
                         // false, and the chain ends there.
                         if (checked)
                             (button == both ? local : both)->setChecked(false);
                     });
    // Without exclusivity a click on the checked button would uncheck it; this checks it again.
    QObject::connect(group, &QButtonGroup::buttonClicked, this,
                     [](QAbstractButton* button) { button->setChecked(true); });
    QObject::connect(group, &QButtonGroup::buttonToggled, this, [this] { UpdateOKButton(); });
    m_okButton = AddPushButton(IDOK, QStringLiteral("OK"), 142, 121, 50, 14, true);
    AddPushButton(IDCANCEL, QStringLiteral("Cancel"), 196, 121, 50, 14);
    SetHelpID(kHelpTopic);
}

QRadioButton* CCloseOptionsDialog::Button(int choice) const
{
    return qobject_cast<QRadioButton*>(GetDlgItem(choice == 0 ? IDC_CLOSE_BOTH : IDC_CLOSE_LOCAL));
}

bool CCloseOptionsDialog::OnInitDialog()
{
    CBCGPDialog::OnInitDialog();
    Button(0)->setChecked(m_nChoice == 0);
    Button(1)->setChecked(m_nChoice == 1);
    // Needed even though toggles update the button: with a choice other than 0 or 1 nothing
    // toggles, and OK must still start disabled.
    UpdateOKButton();
    return true;
}

void CCloseOptionsDialog::UpdateOKButton()
{
    m_okButton->setEnabled(Button(0)->isChecked() || Button(1)->isChecked());
}

void CCloseOptionsDialog::OnOK()
{
    if (!Button(0)->isChecked() && !Button(1)->isChecked())
        return;
    m_nChoice = Button(0)->isChecked() ? 0 : 1;
    CBCGPDialog::OnOK();
}
