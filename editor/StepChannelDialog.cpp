/*
 * Edits the step labels of an input on a private copy and writes them back on OK. The copy in
 * m_labels is the truth: the list is drawn from it with decorations added, and the edit box shows
 * the plain label at m_selected. Adding and deleting change the copy and the selection first, then
 * redraw the list and the edit box. Typing changes one label and its list item in place.
 */
#include "editor/StepChannelDialog.h"

#include "editor/EditorSupport.h"
#include "editor/StepCalDialog.h"
#include "platform/StringConv.h"
#include "recording/ChannelCapInfo.h"
#include "recording/ChannelInfo.h"
#include "res/StringIds.h"
#include "res/StringTable.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>

CStepChannelDialog::CStepChannelDialog(CChannelCapInfo* input, int mode, QWidget* parent)
    : CBCGPDialog(IDD, parent), m_pInput(input), m_mode(mode), m_pList(new QListWidget),
      m_pEdit(new QLineEdit)
{
    SetTemplateSize(182, 161);
    setWindowTitle(QStringLiteral("Step Settings"));
    SetHelpID(CStepCalDialog::kHelpTopic);
    Place(new QLabel(QStringLiteral("Step Labels:")), -1, 7, 7, 80, 8);
    Place(m_pList, IDC_LABELS, 7, 18, 110, 90);
    Place(new QLabel(QStringLiteral("Label Text:")), -1, 7, 114, 80, 8);
    Place(m_pEdit, IDC_LABEL_TEXT, 7, 124, 110, 14);
    AddPushButton(IDC_ADD_STEP, QStringLiteral("Add Step"), 125, 18, 50, 14);
    AddPushButton(IDC_DELETE_STEP, QStringLiteral("Delete Step"), 125, 36, 50, 14);
    AddPushButton(IDOK, QStringLiteral("OK"), 66, 142, 50, 14, true);
    AddPushButton(IDCANCEL, QStringLiteral("Cancel"), 125, 142, 50, 14);
    QObject::connect(m_pList, &QListWidget::currentRowChanged, this, [this] { OnSelectionChanged(); });
    // textEdited is emitted for typing but not for setText, so ShowSelectedLabel can fill the box
    // without the text coming back as an edit.
    QObject::connect(m_pEdit, &QLineEdit::textEdited, this, [this] { OnLabelEdited(); });
}

CStepChannelDialog::~CStepChannelDialog() = default;

QString CStepChannelDialog::DecorateLabel(const std::string& label, int index) const
{
    // The name depends on the index, not on the label text, so a label that moves to another index
    // gets another name beside it. Zero means no name, as in plain step mode, and the label is
    // shown bare.
    const unsigned name = m_mode == kModePosition ? BodyPositionStepName(index)
                          : m_mode == kModeLight  ? LightStepName(index)
                                                  : 0;
    if (!name)
        return ToQString(label);
    return ToQString(label + " (" + LoadString(name) + ")");
}

bool CStepChannelDialog::OnInitDialog()
{
    CBCGPDialog::OnInitDialog();
    // Taken as a copy, so Cancel leaves the input's labels as they were.
    m_labels = m_pInput->GetStepNames();
    FillList();
    // The device fixes the labels of a step input: they are shown, not edited.
    const bool editable = m_pInput->GetCapabilityType() != kChannelTypeStepped;
    for (int id : {IDC_LABEL_TEXT, IDC_ADD_STEP, IDC_DELETE_STEP})
        if (QWidget* control = GetDlgItem(id))
            control->setEnabled(editable);
    return true;
}

void CStepChannelDialog::FillList()
{
    // clear() and setCurrentRow() change the current row, and the signal would make
    // OnSelectionChanged overwrite m_selected, with -1 after the clear, before it is used below.
    // As the signal is blocked, callers that change the selection must call ShowSelectedLabel
    // themselves.
    const QSignalBlocker blocker(m_pList);
    m_pList->clear();
    for (std::size_t i = 0; i < m_labels.size(); ++i)
        m_pList->addItem(DecorateLabel(m_labels[i], static_cast<int>(i)));
    m_pList->setCurrentRow(m_selected);
}

void CStepChannelDialog::ShowSelectedLabel()
{
    // An index of -1 or past the end empties the box instead of reading outside the labels.
    const bool valid = m_selected >= 0 && m_selected < static_cast<int>(m_labels.size());
    m_pEdit->setText(valid ? ToQString(m_labels[static_cast<std::size_t>(m_selected)]) : QString());
}

void CStepChannelDialog::OnSelectionChanged()
{
    m_selected = m_pList->currentRow();
    ShowSelectedLabel();
}

void CStepChannelDialog::OnLabelEdited()
{
    // Text typed while no step is selected has no label to go to and is not stored.
    if (m_selected < 0 || m_selected >= static_cast<int>(m_labels.size()))
        return;
    // The plain text is stored and the decoration is added for the list item alone; otherwise the
    // name in brackets would become part of the label.
    m_labels[static_cast<std::size_t>(m_selected)] = FromQString(m_pEdit->text());
    const QSignalBlocker blocker(m_pList);
    m_pList->item(m_selected)
        ->setText(DecorateLabel(m_labels[static_cast<std::size_t>(m_selected)], m_selected));
}

void CStepChannelDialog::OnAddStep()
{
    m_labels.push_back(LoadString(IDS_NEW_STEP));
    // The new step goes to the end, so the existing steps keep their indices, and it is selected
    // ready for typing.
    m_selected = static_cast<int>(m_labels.size()) - 1;
    FillList();
    ShowSelectedLabel();
}

void CStepChannelDialog::OnDeleteStep()
{
    if (m_selected < 0 || m_selected >= static_cast<int>(m_labels.size()))
        return;
    m_labels.erase(m_labels.begin() + m_selected);
    // The steps after it move up: each shows what its new index stands for.
    m_selected = -1;
    FillList();
    ShowSelectedLabel();
}

void CStepChannelDialog::OnCommand(int id)
{
    switch (id)
    {
    case IDC_ADD_STEP:
        OnAddStep();
        break;
    case IDC_DELETE_STEP:
        OnDeleteStep();
        break;
    default:
        CBCGPDialog::OnCommand(id);
        break;
    }
}

void CStepChannelDialog::OnOK()
{
    // The labels and the stepped type are written just for an input whose capability type is 0.
    // With any other type, OK closes the dialog and leaves the input unchanged.
    if (m_pInput->GetCapabilityType() == 0)
    {
        m_pInput->SetStepNames(m_labels);
        m_pInput->SetType(kChannelTypeStepped);
    }
    CBCGPDialog::OnOK();
}
