/*
 * Lets the user describe one new column or pick columns to delete, and hands the result back
 * through references the caller supplies. The first dialog writes its strings in OnOK. The second
 * changes the caller's deletion set at once with each move between its two lists, so after a
 * cancel the set may hold entries the caller has to ignore. List items carry their column index
 * with them, which keeps the set in step with the right-hand list.
 */
#include "obscharts/ObsChartColumnDialogs.h"

#include "obscharts/ObsChartConfigBar.h"
#include "obscharts/ObsChartTemplate.h"
#include "platform/StringConv.h"
#include "recording/ChannelInfo.h"
#include "recording/RecordingConfig.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

namespace
{
// Each list item keeps the index of its column in the column list.
constexpr int kIndexRole = Qt::UserRole;
} // namespace

CNewObsChartColDlg::CNewObsChartColDlg(std::string& name, std::string& type, const CRecordingConfig* configuration,
                                       QWidget* parent)
    : CBCGPDialog(IDD, parent), m_strName(name), m_strType(type), m_pConfig(configuration), m_name(new QLineEdit),
      m_type(new QComboBox)
{
    SetTemplateSize(186, 82);
    setWindowTitle(QStringLiteral("New Column"));
    SetHelpID(CObsChartConfigBar::kHelpTopic);
    Place(new QLabel(QStringLiteral("Name:")), -1, 7, 9, 30, 8);
    Place(m_name, IDC_NAME, 40, 7, 139, 14);
    Place(new QLabel(QStringLiteral("Type:")), -1, 7, 30, 30, 8);
    m_type->setEditable(true);
    // Text typed into the editable field is not added as an item, so the list stays "(none)" plus
    // the channels.
    m_type->setInsertPolicy(QComboBox::NoInsert);
    m_type->addItem(QString::fromUtf8(kObsTypeNone));
    Place(m_type, IDC_TYPE, 40, 28, 139, 14);
    AddPushButton(IDOK, QStringLiteral("Add"), 75, 61, 50, 14, true);
    AddPushButton(IDCANCEL, QStringLiteral("Cancel"), 129, 61, 50, 14);
    // Qt emits activated for the user's choice and not for setCurrentIndex, so the preselection in
    // OnInitDialog does not run OnTypeChanged.
    QObject::connect(m_type, qOverload<int>(&QComboBox::activated), this, [this] { OnTypeChanged(); });
}

CNewObsChartColDlg::~CNewObsChartColDlg() = default;

bool CNewObsChartColDlg::OnInitDialog()
{
    CBCGPDialog::OnInitDialog();
    m_type->setCurrentIndex(m_type->findText(QString::fromUtf8(kObsTypeNone), Qt::MatchExactly));
    FillTypeList();
    return true;
}

// Channels go in after "(none)" has been selected, and appending leaves that selection in place.
// Without a configuration the list keeps its one entry.
void CNewObsChartColDlg::FillTypeList()
{
    if (!m_pConfig)
        return;
    for (std::int32_t i = 0; i < m_pConfig->GetChannelCount(); ++i)
    {
        const CChannelInfo& channel = m_pConfig->GetChannel(i);
        if (channel.GetType() == kChannelTypeLinear || channel.GetType() == kChannelTypeStepped)
            m_type->addItem(ToQString(channel.GetName()));
    }
}

void CNewObsChartColDlg::OnTypeChanged()
{
    const int item = m_type->currentIndex();
    if (item < 0)
        return;
    const QString text = m_type->itemText(item);
    if (text == QString::fromUtf8(kObsTypeNone))
    {
        m_name->setEnabled(true);
        return;
    }
    // The name stays in the field when "(none)" is chosen later; that choice just makes it
    // editable again.
    m_name->setText(text);
    m_name->setEnabled(false);
}

void CNewObsChartColDlg::OnOK()
{
    m_strName = FromQString(m_name->text());
    // A chosen list item counts; text typed into the combo box's field does not.
    const int item = m_type->currentIndex();
    // Typing does not move the current index. With "Flow" chosen and the text then changed to
    // "Flow2", the index still points at "Flow" but the texts differ, so the caller's type is left
    // as it was.
    if (item >= 0 && m_type->currentText() == m_type->itemText(item))
        m_strType = FromQString(m_type->itemText(item));
    CBCGPDialog::OnOK();
}

DeleteObsChartDlg::DeleteObsChartDlg(const std::vector<COLUMN_INFORMATION>& columns,
                                     std::vector<SDeletion>& deletionSet, QWidget* parent)
    : CBCGPDialog(IDD, parent), m_columns(columns), m_deletionSet(deletionSet), m_available(new QListWidget),
      m_deletionList(new QListWidget)
{
    SetTemplateSize(262, 150);
    setWindowTitle(QStringLiteral("Select Columns to Delete"));
    SetHelpID(CObsChartConfigBar::kHelpTopic);
    Place(new QLabel(QStringLiteral("Available Columns")), -1, 7, 7, 100, 8);
    Place(new QLabel(QStringLiteral("Deletion Set")), -1, 155, 7, 100, 8);
    for (QListWidget* list : {m_available, m_deletionList})
        list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    Place(m_available, IDC_AVAILABLE, 7, 18, 100, 104);
    Place(m_deletionList, IDC_DELETION_SET, 155, 18, 100, 104);
    AddPushButton(IDC_ADD, QStringLiteral(">"), 116, 35, 30, 14);
    AddPushButton(IDC_REMOVE, QStringLiteral("<"), 116, 55, 30, 14);
    AddPushButton(IDC_DELETE_ALL, QStringLiteral("Delete All"), 111, 85, 40, 14);
    AddPushButton(IDOK, QStringLiteral("OK"), 151, 129, 50, 14, true);
    AddPushButton(IDCANCEL, QStringLiteral("Cancel"), 205, 129, 50, 14);
}

DeleteObsChartDlg::~DeleteObsChartDlg() = default;

bool DeleteObsChartDlg::OnInitDialog()
{
    CBCGPDialog::OnInitDialog();
    m_available->clear();
    m_deletionList->clear();
    // The time column, the first, is never offered.
    for (std::size_t i = 1; i < m_columns.size(); ++i)
    {
        auto* item = new QListWidgetItem(ToQString(m_columns[i].m_name), m_available);
        // The index tells two columns with the same title apart, and it travels with the item from
        // list to list.
        item->setData(kIndexRole, static_cast<int>(i));
    }
    return true;
}

void DeleteObsChartDlg::OnCommand(int id)
{
    switch (id)
    {
    case IDC_ADD:
        OnAdd();
        break;
    case IDC_REMOVE:
        OnRemove();
        break;
    case IDC_DELETE_ALL:
        OnDeleteAll();
        break;
    default:
        CBCGPDialog::OnCommand(id);
        break;
    }
}

std::vector<DeleteObsChartDlg::SDeletion> DeleteObsChartDlg::MoveItems(QListWidget* from, QListWidget* to, bool all)
{
    std::vector<SDeletion> moved;
    // The row advances only past items that stay, because taking one moves the next into its
    // place. With A and C selected in A, B, C: A is taken at row 0, B slides to row 0 and is
    // skipped, and C is taken at row 1.
    for (int row = 0; row < from->count();)
    {
        QListWidgetItem* item = from->item(row);
        if (!all && !item->isSelected())
        {
            ++row;
            continue;
        }
        // Recorded before takeItem, while the item still stands in its old list.
        moved.push_back({FromQString(item->text()), item->data(kIndexRole).toInt()});
        to->addItem(from->takeItem(row));
    }
    to->clearSelection();
    return moved;
}

void DeleteObsChartDlg::OnAdd()
{
    for (SDeletion& deletion : MoveItems(m_available, m_deletionList, false))
        m_deletionSet.push_back(std::move(deletion));
}

// Name and index must both match, and an index belongs to a single item, so one entry leaves the
// set for each item moved. The item returns to the end of the available list, not to its old
// place.
void DeleteObsChartDlg::OnRemove()
{
    for (const SDeletion& back : MoveItems(m_deletionList, m_available, false))
        std::erase(m_deletionSet, back);
}

// Columns moved earlier keep their place at the front of the set; the remaining ones follow in
// list order.
void DeleteObsChartDlg::OnDeleteAll()
{
    for (SDeletion& deletion : MoveItems(m_available, m_deletionList, true))
        m_deletionSet.push_back(std::move(deletion));
}

int DeleteObsChartDlg::FindColumn(const std::string& name) const
{
    // Starts at 1 like the list itself, so the time column's title is not found unless a later
    // column shares it.
    for (std::size_t i = 1; i < m_columns.size(); ++i)
        if (m_columns[i].m_name == name)
            return static_cast<int>(i);
    return -1;
}
