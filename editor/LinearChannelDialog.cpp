/*
 * Shows an input's upper limit, lower limit and unit, and writes them back on OK if its capability
 * type is 0. OnInitDialog fills the fields from the input, OnUnitChanged repeats the unit beside
 * both limits while it is typed, and OnOK checks everything before one SetLinear call. Cancel
 * leaves the input as it was.
 */
#include "editor/LinearChannelDialog.h"

#include "editor/EditorSupport.h"
#include "platform/NumberText.h"
#include "platform/StringConv.h"
#include "platform/TextUtil.h"
#include "recording/ChannelCapInfo.h"

#include <QLabel>
#include <QLineEdit>
#include <cmath>

namespace
{
constexpr char kNotValid[] = "The settings are not valid.";

// A limit as typed: a whole number text with "." as the decimal point; anything else is refused.
bool ReadLimit(const QString& text, float& value)
{
    const std::string trimmed = Trim(FromQString(text));
    std::size_t used = 0;
    // `used` tells how much of the text was read as a number: "12.5" uses 4 of 4 characters and
    // passes, "12.5x" uses 4 of 5 and is refused. The finite test is made on the float, as 1e39
    // fits a double but not a float.
    const double number = ParseLeadingDouble(trimmed, &used);
    if (trimmed.empty() || used != trimmed.size() || !std::isfinite(static_cast<float>(number)))
        return false;
    value = static_cast<float>(number);
    return true;
}
} // namespace

// The input is kept as a plain pointer and used again in OnInitDialog and OnOK, so it must not be
// null and must outlive the dialog.
CLinearChannelDialog::CLinearChannelDialog(CChannelCapInfo* input, QWidget* parent)
    : CBCGPDialog(IDD, parent), m_pInput(input)
{
    SetTemplateSize(155, 110);
    setWindowTitle(QStringLiteral("Upper Lower Settings"));
    SetHelpID(kHelpTopic);
    Place(new QLabel(QStringLiteral("Upper Limit")), -1, 7, 10, 45, 8);
    Place(new QLineEdit, IDC_UPPER, 55, 8, 55, 14);
    Place(new QLabel, IDC_UPPER_UNIT, 115, 10, 35, 8);
    Place(new QLabel(QStringLiteral("Lower Limit")), -1, 7, 32, 45, 8);
    Place(new QLineEdit, IDC_LOWER, 55, 30, 55, 14);
    Place(new QLabel, IDC_LOWER_UNIT, 115, 32, 35, 8);
    Place(new QLabel(QStringLiteral("Unit")), -1, 7, 54, 45, 8);
    auto* unit = Place(new QLineEdit, IDC_UNIT, 55, 52, 55, 14);
    AddPushButton(IDOK, QStringLiteral("OK"), 37, 89, 50, 14, true);
    AddPushButton(IDCANCEL, QStringLiteral("Cancel"), 98, 89, 50, 14);
    QObject::connect(unit, &QLineEdit::textChanged, this, [this] { OnUnitChanged(); });
}

CLinearChannelDialog::~CLinearChannelDialog() = default;

bool CLinearChannelDialog::OnInitDialog()
{
    CBCGPDialog::OnInitDialog();
    // The shortest text that reads back to the same limit, so that OK without an edit changes nothing.
    SetDlgItemText(IDC_UPPER, ToQString(FormatShortestFloat(m_pInput->GetUpper())));
    SetDlgItemText(IDC_LOWER, ToQString(FormatShortestFloat(m_pInput->GetLower())));
    SetDlgItemText(IDC_UNIT, ToQString(m_pInput->GetUnit()));
    OnUnitChanged();
    // The device fixes the settings of a typed input: they are shown, not edited.
    const bool editable = m_pInput->GetCapabilityType() == 0;
    for (int id : {IDC_LOWER, IDC_UPPER, IDC_UNIT})
        if (QWidget* edit = GetDlgItem(id))
            edit->setEnabled(editable);
    return true;
}

void CLinearChannelDialog::OnUnitChanged()
{
    const QString unit = GetDlgItemText(IDC_UNIT);
    SetDlgItemText(IDC_LOWER_UNIT, unit);
    SetDlgItemText(IDC_UPPER_UNIT, unit);
}

void CLinearChannelDialog::OnOK()
{
    // The fields of a typed input are disabled, so OK closes without parsing them or writing to
    // the input.
    if (m_pInput->GetCapabilityType() != 0)
    {
        CBCGPDialog::OnOK();
        return;
    }
    float upper = 0.0f;
    float lower = 0.0f;
    // Both limits are read into locals, so a refusal leaves the input unchanged and the dialog
    // open. Equal limits are refused too: 100 and 100 span no range.
    if (!ReadLimit(GetDlgItemText(IDC_UPPER), upper) || !ReadLimit(GetDlgItemText(IDC_LOWER), lower) ||
        !(upper > lower))
    {
        ShowEditorMessage(this, kNotValid);
        return;
    }
    // The unit is taken as typed, without a check; an empty one is passed on as well.
    m_pInput->SetLinear(upper, lower, FromQString(GetDlgItemText(IDC_UNIT)));
    CBCGPDialog::OnOK();
}
