/*
 * Shows a list of texts for multiple selection and hands back the picked ones when the user
 * confirms. OnInitDialog fills the list from m_items, each selection change updates the Select
 * button, and OnOK copies the choice to m_selectedItems. Cancelling leaves m_selectedItems as it
 * was.
 */
#include "foundation/ItemSelectionDialog.h"

#include "platform/StringConv.h"
#include "platform/TextUtil.h"

#include <QListWidget>
#include <QPushButton>
#include <algorithm>

CItemSelectionDialog::CItemSelectionDialog(const QString& caption, QWidget* parent)
    : CResizingDialog(IDD, parent, false), m_list(new QListWidget), m_caption(caption)
{
    SetTemplateSize(256, 188);
    setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    QPushButton* select = AddPushButton(IDOK, QStringLiteral("Select"), 199, 7, 50, 14, true);
    select->setEnabled(false);
    AddPushButton(IDCANCEL, QStringLiteral("Cancel"), 199, 24, 50, 14);
    Place(m_list, IDC_LIST, 7, 7, 180, 174);
    m_list->setSelectionMode(QAbstractItemView::MultiSelection);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QObject::connect(m_list, &QListWidget::itemSelectionChanged, this, [this] { OnSelChangeList(); });
    AddControl(IDC_LIST, kAnchorStretchRight | kAnchorStretchBottom);
    AddControl(IDOK, kAnchorMoveRight);
    AddControl(IDCANCEL, kAnchorMoveRight);
}

CItemSelectionDialog::~CItemSelectionDialog() = default;

bool CItemSelectionDialog::OnInitDialog()
{
    CResizingDialog::OnInitDialog();
    setWindowTitle(m_caption);
    m_list->clear();
    // A sorted list box orders its texts without regard to letter case.
    for (const QString& item : m_items)
    {
        const std::string text = FromQString(item);
        int row = 0;
        // Passing over equal texts as well (<= 0) keeps entries that differ only in case in the
        // order of m_items: "b", "A", "a" becomes "A", "a", "b".
        while (row < m_list->count() && CompareNoCase(FromQString(m_list->item(row)->text()), text) <= 0)
            ++row;
        m_list->insertItem(row, item);
    }
    OnSelChangeList();
    return true;
}

void CItemSelectionDialog::OnSelChangeList()
{
    GetDlgItem(IDOK)->setEnabled(!m_list->selectedItems().isEmpty());
}

void CItemSelectionDialog::OnOK()
{
    // Clearing first keeps the picks of an earlier run out of the result. The texts follow in list
    // order, not in the order they were clicked.
    m_selectedItems.clear();
    for (int row = 0; row < m_list->count(); ++row)
        if (m_list->item(row)->isSelected())
            m_selectedItems.append(m_list->item(row)->text());
    CResizingDialog::OnOK();
}
