/*
 * Builds the nine text boxes of the bi-level entry from one table and carries their texts between
 * the boxes and the public strings. Exchange() pairs each string with its box, and both directions
 * walk it: OnInitDialog fills the boxes, OnOK reads them back before handing on to the base class.
 * Nothing else in the class writes the strings, so Cancel leaves them as the caller set them.
 */
#include "acquisition/BipapDialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>

namespace
{
struct SBox
{
    int id;
    const char* label;
    bool digitsOnly;
    // In template units; width is that of the edit box alone. IPAP Min at x 122 has its label from
    // 122 to 180 and its box from 182 to 226.
    int x, y, width;
};

// Three rows of three, then the wide Other box.
constexpr SBox kBoxes[] = {
    {CBipapDialog::IDC_IPAP, "IPAP", false, 7, 7, 44},
    {CBipapDialog::IDC_IPAP_MIN, "IPAP Min", true, 122, 7, 44},
    {CBipapDialog::IDC_IPAP_MAX, "IPAP Max", true, 237, 7, 44},
    {CBipapDialog::IDC_EPAP, "EPAP", false, 7, 27, 44},
    {CBipapDialog::IDC_EPAP_MIN, "EPAP Min", true, 122, 27, 44},
    {CBipapDialog::IDC_EPAP_MAX, "EPAP Max", true, 237, 27, 44},
    {CBipapDialog::IDC_O2, nullptr, false, 7, 47, 44},
    {CBipapDialog::IDC_PRESSURE_SUPPORT, "Pressure Support", true, 122, 47, 44},
    {CBipapDialog::IDC_OTHER, "Other (Text)", false, 7, 72, 274},
};
} // namespace

CBipapDialog::CBipapDialog(QWidget* parent) : CBCGPPSGDialog(IDD, parent)
{
    SetTemplateSize(346, 133);
    setWindowTitle(QStringLiteral("Bi-level Entry"));
    for (const SBox& box : kBoxes)
    {
        // O2 reads as O with a small 2 set low.
        auto* label = new QLabel(box.label ? QString::fromLatin1(box.label) : QStringLiteral("O<sub>2</sub>"));
        Place(label, -1, box.x, box.y + 2, 58, 10);
        auto* edit = Place(new QLineEdit, box.id, box.x + 60, box.y, box.width, 14);
        // The pattern also matches an empty text, so a digits box may be left blank.
        if (box.digitsOnly)
            edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
    }
    AddPushButton(IDOK, QStringLiteral("OK"), 235, 110, 50, 14, true);
    AddPushButton(IDCANCEL, QStringLiteral("Cancel"), 289, 110, 50, 14);
    SetHelpID(kHelpTopic);
}

QLineEdit* CBipapDialog::Edit(int id) const
{
    // Null when the id is not a line edit. Both loops below use the result unchecked, so an id
    // listed in Exchange() must also stand in kBoxes.
    return qobject_cast<QLineEdit*>(GetDlgItem(id));
}

std::array<std::pair<QString*, int>, 9> CBipapDialog::Exchange()
{
    return {{{&m_strIpap, IDC_IPAP},
             {&m_strIpapMin, IDC_IPAP_MIN},
             {&m_strIpapMax, IDC_IPAP_MAX},
             {&m_strEpap, IDC_EPAP},
             {&m_strEpapMin, IDC_EPAP_MIN},
             {&m_strEpapMax, IDC_EPAP_MAX},
             {&m_strO2, IDC_O2},
             {&m_strPressureSupport, IDC_PRESSURE_SUPPORT},
             {&m_strOther, IDC_OTHER}}};
}

bool CBipapDialog::OnInitDialog()
{
    CBCGPPSGDialog::OnInitDialog();
    for (const auto& [text, id] : Exchange())
        Edit(id)->setText(*text);
    return true;
}

void CBipapDialog::OnOK()
{
    for (const auto& [text, id] : Exchange())
        *text = Edit(id)->text();
    CBCGPPSGDialog::OnOK();
}
