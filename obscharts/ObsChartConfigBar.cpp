/*
 * Edits a chart template on a page and carries it between file and screen. Notify looks up the
 * document and leads through LoadChart to LoadTemplate, which fills the controls, the preview and
 * m_columns; SaveXML joins them again. The preview holds titles and widths, m_columns holds the
 * types, and entry i of the list belongs to preview column i, so an insertion or deletion has to
 * be made in both at the same place. Edits by the user set the modified flag, and a successful
 * save clears it.
 */
#include "obscharts/ObsChartConfigBar.h"

#include "foundation/AppServices.h"
#include "foundation/DluMapper.h"
#include "grid/ALXCellCtrl.h"
#include "obscharts/ObsChartPreviewCtrl.h"
#include "obscharts/ObsChartTemplate.h"
#include "platform/FileNames.h"
#include "platform/ModalService.h"
#include "platform/Paths.h"
#include "platform/StringConv.h"
#include "recording/RecordingConfig.h"
#include "res/BroadcastCodes.h"
#include "res/FrameMessages.h"
#include "res/StringIds.h"
#include "res/StringTable.h"
#include "shell/MainFrame.h"

#include <QContextMenuEvent>
#include <QDebug>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <fcntl.h>
#include <unistd.h>

namespace
{
constexpr unsigned kLoadedColumnStyle = kChildWindowStyle | 0x80; // ES_AUTOHSCROLL
// The page's dialog, in dialog units.
constexpr int kTemplateWidth = 246;
constexpr int kTemplateHeight = 190;
} // namespace

CObsChartConfigBar::CObsChartConfigBar(int controlId, const std::string& caption, ObsChartDocumentResolver resolver)
    : CDockingBar(controlId, caption, BarKind::Dialog, {}),
      m_resolver(resolver ? std::move(resolver) : MakeObsChartDocumentResolver())
{
    BuildPage();
    // OnCreate posts this message, so the first time column is put in the list from the message
    // handler and not while the bar is still being created.
    OnMessage(WM_OBSCONFIG_INIT, [this](Message&) {
        ResetTemplate();
        SetHasColumns(false);
        return LRESULT{0};
    });
    OnMessage(WM_OBSPREVIEW_CHANGED, [this](Message&) {
        SetModified(true);
        return LRESULT{0};
    });
}

CObsChartConfigBar::~CObsChartConfigBar()
{
    // Done in the destructor body, while the page's members still exist.
    DestroyHandle();
}

void CObsChartConfigBar::BuildPage()
{
    m_page = new QWidget(this);
    m_page->setObjectName(QStringLiteral("obsChartConfigPage"));
    // A dialog's background until the page is created: the frame chooses its colours only after it has
    // made its bars.
    SetPageBackground(QBrush(AppServices().DialogBackgroundColour()));

    m_frequencyLabel = new QLabel(QStringLiteral("Frequency (min)"), m_page);
    m_frequency = new QLineEdit(m_page);
    m_frequency->setObjectName(QString::number(IDC_FREQUENCY));
    m_notifyGroup = new QGroupBox(QStringLiteral("Notification Method"), m_page);
    m_notifyGroup->setObjectName(QString::number(IDC_NOTIFY_GROUP));
    m_openChart = new QRadioButton(QStringLiteral("Open Observation Chart"), m_page);
    m_openChart->setObjectName(QString::number(IDC_OPEN_CHART));
    m_trayMessage = new QRadioButton(QStringLiteral("Display a message in System Tray"), m_page);
    m_trayMessage->setObjectName(QString::number(IDC_TRAY_MESSAGE));
    m_addColumn = new QPushButton(QStringLiteral("Add Column"), m_page);
    m_addColumn->setObjectName(QString::number(IDC_ADD_COLUMN));
    m_deleteColumn = new QPushButton(QStringLiteral("Delete Column"), m_page);
    m_deleteColumn->setObjectName(QString::number(IDC_DELETE_COLUMN));
    m_deleteColumn->setEnabled(false);
    m_previewLabel = new QLabel(QStringLiteral("Preview"), m_page);
    m_previewLabel->setObjectName(QString::number(IDC_PREVIEW_LABEL));
    m_preview = new CObsChartPreviewCtrl(m_page);
    m_preview->Create(0x200, 0x50310000, QRect(), m_page, 0);

    // clicked comes from the user's action and not from setChecked, so loading a template can set
    // the radio buttons without marking the page as changed.
    connect(m_openChart, &QRadioButton::clicked, this, [this] { SetModified(true); });
    connect(m_trayMessage, &QRadioButton::clicked, this, [this] { SetModified(true); });
    // textChanged also fires when the program sets the text, which is why the flag has to tell the
    // page's own writes from typing.
    connect(m_frequency, &QLineEdit::textChanged, this, [this] {
        if (m_bNotifyChanges)
            SetModified(true);
    });
    connect(m_addColumn, &QPushButton::clicked, this, [this] { OnAddColumn(); });
    connect(m_deleteColumn, &QPushButton::clicked, this, [this] { OnDeleteColumn(); });
    // The filter lets the bar follow the page's resizes and lay out the controls again.
    m_page->installEventFilter(this);
    const DluMapper dlu(m_page->font());
    m_page->setMinimumSize(dlu.Rect(0, 0, kTemplateWidth, kTemplateHeight).size());
    setWidget(m_page);
    PlacePage();
}

void CObsChartConfigBar::SetPageBackground(const QBrush& brush)
{
    QPalette colours = m_page->palette();
    colours.setBrush(QPalette::Window, brush);
    m_page->setPalette(colours);
    // A child widget does not paint its palette's window brush by itself; without this the brush
    // would have no effect.
    m_page->setAutoFillBackground(true);
}

// Without a frame, or when the frame has no valid colour yet, the dialog background set by
// BuildPage remains.
bool CObsChartConfigBar::OnCreate()
{
    // The bars share the main frame's background.
    if (const CMainFrame* frame = CMainFrame::Of(this); frame && frame->GetBackgroundColour().isValid())
        SetPageBackground(frame->GetBackgroundBrush());
    PostMessage(GetSafeHwnd(), WM_OBSCONFIG_INIT);
    return true;
}

void CObsChartConfigBar::PlacePage()
{
    const DluMapper dlu(m_page->font());
    m_frequencyLabel->setGeometry(dlu.Rect(7, 9, 60, 8));
    m_frequency->setGeometry(dlu.Rect(70, 7, 50, 14));
    m_notifyGroup->setGeometry(dlu.Rect(7, 27, 160, 44));
    m_openChart->setGeometry(dlu.Rect(15, 39, 145, 10));
    m_trayMessage->setGeometry(dlu.Rect(15, 54, 145, 10));
    m_addColumn->setGeometry(dlu.Rect(176, 31, 62, 14));
    m_deleteColumn->setGeometry(dlu.Rect(176, 51, 62, 14));
    m_previewLabel->setGeometry(dlu.Rect(7, 78, 60, 8));
    // The preview takes the page below its label; when it would be taller than the part above it, a
    // quarter of it stays free.
    const int top = m_previewLabel->geometry().bottom() + 1 + 5;
    // With a page 600 high and top at 150, 450 remain; that is more than 150, so 450 / 4 = 112 is
    // taken off and the preview gets 338. With a page 280 high, the remaining 130 are used in
    // full. A page that ends above the top gives height 0, not a negative one.
    int height = std::max(0, m_page->height() - top);
    if (height > top)
        height -= height / 4;
    m_preview->setGeometry(0, top, m_page->width(), height);
    m_preview->update();
}

bool CObsChartConfigBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_page)
    {
        // The event still goes on to the base class after the layout, whereas the context menu
        // event ends here.
        if (event->type() == QEvent::Resize)
            PlacePage();
        else if (event->type() == QEvent::ContextMenu)
            return true; // the page has no menu
    }
    return CDockingBar::eventFilter(watched, event);
}

void CObsChartConfigBar::keyPressEvent(QKeyEvent* event)
{
    // F1 with Shift, Ctrl or Alt is left to the base class.
    if (event->key() == Qt::Key_F1 && event->modifiers() == Qt::NoModifier)
    {
        ShowContextHelp(this, kHelpTopic);
        return;
    }
    CDockingBar::keyPressEvent(event);
}

// The flag and the Delete Column button change together here, so set m_bHasColumns through this
// method.
void CObsChartConfigBar::SetHasColumns(bool hasColumns)
{
    m_bHasColumns = hasColumns;
    m_deleteColumn->setEnabled(hasColumns);
}

void CObsChartConfigBar::SetFrequencyText(const QString& text)
{
    // setText emits textChanged before it returns, so switching the flag off around this one call
    // is enough to keep the page unmodified.
    m_bNotifyChanges = false;
    m_frequency->setText(text);
    m_bNotifyChanges = true;
}

void CObsChartConfigBar::ResetTemplate()
{
    m_openChart->setChecked(true);
    m_trayMessage->setChecked(false);
    // The time column is appended and the list is not emptied first. A caller that wants it as the
    // sole entry must clear m_columns beforehand, as ClearTemplate does.
    m_columns.push_back({kObsTimeColumn, kObsTypeNone});
}

// The returned index is also the place where the caller inserts the column's entry in m_columns.
int CObsChartConfigBar::AppendPreviewColumn(int width, const std::string& title)
{
    // A column name is shown as it stands: "&" marks no mnemonic in a header.
    const int column = m_preview->AppendColumn(width, ToQString(title), 0, TextFormat::NoPrefix, 0, 0, 0);
    m_preview->ResetRow();
    return column;
}

void CObsChartConfigBar::DeletePreviewColumn(int column)
{
    m_preview->DeleteColumn(column);
    m_preview->ResetRow();
}

void CObsChartConfigBar::Notify(CNyxarDoc* document, int code, std::intptr_t)
{
    // Looked up again on each notification, even for codes ignored below, because OnAddColumn
    // later uses the stored pointer.
    m_document = m_resolver(document);
    switch (code)
    {
    case DN_CONFIG_LOADED:
    {
        SetModified(false);
        // A missing document or configuration gives an empty chart name, which makes LoadChart
        // clear the page.
        const CRecordingConfig* config = m_document ? m_document->GetConfiguration() : nullptr;
        m_strFolder = m_document ? m_document->GetConfigurationFolder() : std::string();
        LoadChart(config ? config->GetDefaultObsChart() : std::string());
        break;
    }
    case DN_OBS_CHART_SELECTED:
        // This case shows the chart the document currently names, where a freshly loaded
        // configuration starts with its default chart.
        SetModified(false);
        if (m_document)
            m_strFolder = m_document->GetConfigurationFolder();
        LoadChart(m_document ? m_document->GetObsChartName() : std::string());
        break;
    case DN_CONFIG_CLOSED:
        ClearTemplate();
        return;
    default:
        return;
    }
    update();
}

// An empty name clears the page. A name whose file cannot be found or read leaves the earlier
// columns and controls in place, although m_strChartName already holds the new name.
void CObsChartConfigBar::LoadChart(const std::string& name)
{
    m_strChartName = name;
    if (name.empty())
    {
        ClearTemplate();
        return;
    }
    const std::string path = FileInFolder(m_strFolder, MakeTemplateFileName(name));
    if (!path.empty())
        LoadTemplate(path);
}

int CObsChartConfigBar::LoadTemplate(const std::string& path)
{
    SObsChartTemplate chart;
    // The file is read into a local template first, so a failed read returns before the page is
    // touched.
    if (!ReadObsChartTemplate(path, chart))
        return 0;
    // A template without a frequency or a notification method leaves that control as it stands.
    if (chart.m_frequency)
        SetFrequencyText(ToQString(*chart.m_frequency));
    if (chart.m_notifyMethod)
    {
        // Whatever is not kNotifyObsChart counts as the tray message, so one of the two buttons
        // ends up checked.
        const bool openChart = *chart.m_notifyMethod == kNotifyObsChart;
        m_openChart->setChecked(openChart);
        m_trayMessage->setChecked(!openChart);
    }
    // Preview and list are emptied together, so that the entries below start at the same index in
    // both.
    m_preview->RemoveAllColumns();
    m_columns.clear();
    for (std::size_t i = 0; i < chart.m_entries.size(); ++i)
    {
        const SObsChartEntry& entry = chart.m_entries[i];
        const int column = AppendPreviewColumn(entry.m_width, entry.m_name);
        m_preview->SetColumnCtrl(column, CellCtrlKind::Edit, kLoadedColumnStyle,
                                 kLoadedColumnCtrlId + static_cast<int>(i));
        // The entry goes in at the index the preview gave its column; the third entry of a
        // template lands at 2 in both.
        m_columns.insert(m_columns.begin() + column, {entry.m_name, entry.m_type});
    }
    if (!chart.m_entries.empty())
        m_preview->SetCurrentDataCell(0, 0);
    // Whatever the page held before, a template of the time column alone has nothing to delete.
    SetHasColumns(m_columns.size() > 1);
    m_preview->update();
    return 1;
}

void CObsChartConfigBar::ClearTemplate()
{
    // Every column goes, and the standard time column comes back: the preview and the column list then
    // hold the same single column, whatever the template held.
    m_preview->RemoveAllColumns();
    m_preview->AppendTimeColumn();
    m_preview->ResetRow();
    m_columns.clear();
    ResetTemplate();
    SetFrequencyText(QString());
    SetHasColumns(false);
    // Comes last, so that the page ends unmodified whatever the steps above did to the flag.
    SetModified(false);
}

void CObsChartConfigBar::OnAddColumn()
{
    std::string name;
    std::string type;
    CNewObsChartColDlg dialog(name, type, m_document ? m_document->GetConfiguration() : nullptr, this);
    if (dialog.DoModal() != IDOK)
        return;
    // The check runs before anything is changed, so a refused name leaves the template as it was.
    // It covers the time column as well, and the comparison is exact: "flow" is accepted beside
    // "Flow".
    for (const COLUMN_INFORMATION& column : m_columns)
    {
        if (column.m_name == name)
        {
            ShowMessageBox(this, LoadString(IDS_OBS_COLUMN_EXISTS), LoadString(IDS_OBS_COLUMN_EXISTS_CAPTION),
                           MB_OK | MB_ICONEXCLAMATION);
            return;
        }
    }
    const int column = AppendPreviewColumn(kObsNewColumnWidth, name);
    m_preview->SetColumnCtrl(column, CellCtrlKind::None, 0, 0);
    m_preview->SetCurrentDataCell(column, 0);
    // The limit keeps the insertion inside the list: if the preview answered 4 while the list held
    // 3 entries, the new one would go in at 3, the end.
    m_columns.insert(m_columns.begin() + std::min<std::size_t>(column, m_columns.size()), {name, type});
    SetHasColumns(true);
    SetModified(true);
}

void CObsChartConfigBar::OnDeleteColumn()
{
    std::vector<DeleteObsChartDlg::SDeletion> deletions;
    DeleteObsChartDlg dialog(m_columns, deletions, this);
    if (dialog.DoModal() != IDOK)
        return;
    // Each column goes by its place, so that of two columns with one title the chosen one goes; the places
    // stay valid when the later ones go first.
    std::vector<int> indexes;
    for (const DeleteObsChartDlg::SDeletion& deletion : deletions)
        indexes.push_back(deletion.m_index);
    // The user may have picked columns in the order 1, 4, 2; they are deleted as 4, 2, 1.
    std::sort(indexes.begin(), indexes.end(), std::greater<>());
    // unique drops neighbours only, so it relies on the sort. An index left in twice would delete
    // the column that moved into the gap as well.
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    for (const int index : indexes)
    {
        // Index 0 is the time column and stays. The place must exist in both the preview and the
        // list, since the next two steps remove it from both.
        if (index <= 0 || index >= static_cast<int>(m_columns.size()) ||
            index >= m_preview->GetColumnCount(-1))
            continue;
        DeletePreviewColumn(index);
        m_columns.erase(m_columns.begin() + index);
    }
    // The time column alone is left, so there is nothing more to delete.
    if (m_columns.size() == 1)
        SetHasColumns(false);
    SetModified(true);
}

int CObsChartConfigBar::SaveXML(const std::string& path)
{
    const int count = m_preview->GetColumnCount(-1);
    // Each preview column takes its type from the list by index. With 4 columns and 3 entries the
    // fourth would read past the end, so nothing is written. Surplus list entries do no harm and
    // are left out of the file.
    if (count > static_cast<int>(m_columns.size()))
    {
        qDebug() << "SaveXML Failed..!!";
        return 0;
    }
    std::vector<SObsChartEntry> entries;
    // Title and width come from the preview as it now stands, the type from the list.
    for (int i = 0; i < count; ++i)
        entries.push_back({FromQString(m_preview->ColumnTitle(i)), m_columns[static_cast<std::size_t>(i)].m_type,
                           m_preview->GetColumnWidth(i, 0)});
    std::string error;
    if (!WriteObsChartTemplate(path, entries, FromQString(m_frequency->text()), m_trayMessage->isChecked(), &error))
    {
        qDebug() << "SaveXML Failed..!!" << error.c_str();
        return 0;
    }
    // Reached only after a successful write; a failed one keeps the page marked as it was.
    SetModified(false);
    return 1;
}

// The answer comes from opening the file, so one that exists without read permission counts as
// absent.
bool CObsChartConfigBar::FileExists(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}
