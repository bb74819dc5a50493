/*
 * Builds the preferences sheet and moves edits between its pages and the program's values. The
 * constructor makes the pages, puts them in one list and builds the tree from it, so a page's
 * position in that list is its index in the tree, in m_active and in the order of applying. Tree
 * clicks and refused pages both go through SetActivePage, which creates a page when it is shown.
 * Pages report edits through a listener that switches the Apply button, and ShowOptionsSheet runs
 * the sheet and tells the document when it ends with OK.
 */
#include "shell/OptionsDialog.h"

#include "platform/ModalService.h"
#include "platform/StringConv.h"
#include "recording/TechNoteStore.h"
#include "res/StringIds.h"
#include "res/StringTable.h"
#include "res/BroadcastCodes.h"
#include "shell/GeneralOptionsPage.h"
#include "components/interfaces/Montage.h"
#include "shell/NyxarDoc.h"
#include "shell/PreferScoringItemHandler.h"
#include "shell/PreferUserItemHandler.h"
#include "shell/RawdataPreferencesDialog.h"
#include "shell/SecurityPage.h"
#include "shell/TechNotesOptsPage.h"
#include "shell/TimebaseOptionsPage.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QFontMetrics>
#include <QVBoxLayout>
#include <algorithm>

namespace
{
// Each tree item stores its page's index in m_pages under this role, or -1 for a category.
constexpr int kPageRole = Qt::UserRole;
}

namespace
{
// The function-local static is constructed on first use, so a maker can be installed even during
// static initialisation of another source file.
COptionsDialog::PatientCalPageMaker& PatientCalPageMakerHook()
{
    static COptionsDialog::PatientCalPageMaker maker;
    return maker;
}
} // namespace

// Takes effect for sheets constructed afterwards, since the constructor asks for the maker once.
void COptionsDialog::SetPatientCalPageMaker(PatientCalPageMaker maker)
{
    PatientCalPageMakerHook() = std::move(maker);
}

// The preference values are held by reference and must outlive the sheet. WithDefaults fills the
// missing services before any page receives the context.
COptionsDialog::COptionsDialog(CPreferenceValues& prefs, CNyxarDoc* document, SOptionsServices services,
                               QWidget* parent)
    : QDialog(parent), m_context{prefs, document, services.WithDefaults()}
{
    setWindowTitle(ToQString(LoadString(IDS_OPTIONS)));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    m_tree = new QTreeWidget;
    m_tree->setObjectName(QStringLiteral("tree"));
    m_tree->setHeaderHidden(true);
    m_stack = new QStackedWidget;

    // Construction order; the tree below fixes the order in which they are shown and applied.
    m_general = new CGeneralOptionsPage(m_context);
    m_timebase = new CTimebaseOptionsPage(m_context);
    m_traceWindow = new CRawdataPreferencesDialog(m_context);
    m_scoring = new CPreferScoringItemHandler(m_context);
    m_user = new CPreferUserItemHandler(m_context);
    if (const PatientCalPageMaker& maker = PatientCalPageMakerHook())
        m_patientCal = maker(m_context.services.isFileWritable);
    m_security = new CSecurityPage(m_context);
    m_techNotes = new CTechNotesOptsPage(m_context);
    // This list sets the page indices. Without a calibration page nothing is added for it and the
    // later pages move up: the security page has index 5 with it and 4 without.
    for (CBCGPPropertyPage* page : std::initializer_list<CBCGPPropertyPage*>{
             m_general, m_traceWindow, m_scoring, m_timebase, m_patientCal, m_security, m_techNotes, m_user})
    {
        if (page)
            AddPage(page);
    }
    // Has to follow the AddPage calls, because the tree is made from m_pages.
    BuildTree();

    auto* buttons = new QDialogButtonBox;
    m_ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    m_cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    m_apply = buttons->addButton(QStringLiteral("&Apply"), QDialogButtonBox::ApplyRole);
    m_help = buttons->addButton(QStringLiteral("Help"), QDialogButtonBox::HelpRole);
    m_ok->setDefault(true);
    m_apply->setEnabled(false);
    connect(m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
    connect(m_apply, &QPushButton::clicked, this, [this] { ApplyPages(); });
    connect(m_help, &QPushButton::clicked, this, [this] { OnHelp(); });

    auto* body = new QHBoxLayout;
    body->addWidget(m_tree);
    body->addWidget(m_stack, 1);
    // Installing this layout makes the dialog the parent of the tree, the stack and the button
    // box, which were created without one, so they are deleted with it.
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(body, 1);
    layout->addWidget(buttons);
    resize(kTreeWidth + 720, 540);

    SetActivePage(0);
}

COptionsDialog::~COptionsDialog() = default;

// The stack becomes the page's parent and owns it; m_pages holds plain pointers and must not
// delete them.
void COptionsDialog::AddPage(CBCGPPropertyPage* page)
{
    page->SetModifiedListener([this](CBCGPPropertyPage&, bool) { OnPageModified(); });
    m_pages.push_back(page);
    m_stack->addWidget(page);
}

// Puts the pages below two categories under one root: the user page goes to the user settings, the
// others to the system settings. Items are added in index order within a category, and the user
// page is last in m_pages, so the tree reads in the order in which ApplyPages runs.
void COptionsDialog::BuildTree()
{
    const QIcon categoryIcon = style()->standardIcon(QStyle::SP_DirIcon);
    const QIcon pageIcon = style()->standardIcon(QStyle::SP_FileIcon);
    auto category = [&](QTreeWidgetItem* parent, unsigned textId)
    {
        auto* item = new QTreeWidgetItem(QStringList(ToQString(LoadString(textId))));
        item->setIcon(0, categoryIcon);
        item->setData(0, kPageRole, -1);
        parent->addChild(item);
        return item;
    };
    auto* root = new QTreeWidgetItem(QStringList(ToQString(LoadString(IDS_OPTIONS_PREFERENCES))));
    root->setIcon(0, categoryIcon);
    root->setData(0, kPageRole, -1);
    m_tree->addTopLevelItem(root);
    QTreeWidgetItem* system = category(root, IDS_OPTIONS_SYSTEM_SETTINGS);
    QTreeWidgetItem* user = category(root, IDS_OPTIONS_USER_SETTINGS);
    for (int index = 0; index < GetPageCount(); ++index)
    {
        auto* item = new QTreeWidgetItem(QStringList(m_pages[static_cast<std::size_t>(index)]->GetCaption()));
        item->setIcon(0, pageIcon);
        item->setData(0, kPageRole, index);
        (m_pages[static_cast<std::size_t>(index)] == m_user ? user : system)->addChild(item);
    }
    m_tree->expandAll();
    // The navigation pane is 180 pixels wide unless the page titles need more in the user's font.
    const QFontMetrics metrics(m_tree->font());
    int needed = 0;
    for (QTreeWidgetItemIterator it(m_tree); *it; ++it)
    {
        // Depth counts the item itself, so a page below root and category has depth 3. With an
        // indentation of 20 and a title 100 pixels wide it needs (3 + 1) * 20 + 32 + 100 = 212
        // pixels, which is more than kTreeWidth and widens the pane.
        int depth = 1;
        for (const QTreeWidgetItem* parent = (*it)->parent(); parent; parent = parent->parent())
            ++depth;
        needed = std::max(needed, (depth + 1) * m_tree->indentation() + 32 + metrics.horizontalAdvance((*it)->text(0)));
    }
    m_tree->setFixedWidth(std::max(kTreeWidth, needed + 2 * m_tree->frameWidth()));
    // Connected once the tree is filled, so that filling it cannot select a page.
    connect(m_tree, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* item, QTreeWidgetItem*) { OnTreeSelection(item); });
}

// From the root the loop goes through the system category to page 0. A category without children
// keeps its -1 and changes nothing, and neither does the page already shown.
void COptionsDialog::OnTreeSelection(QTreeWidgetItem* item)
{
    if (!item)
        return;
    // A category shows its first page.
    while (item->data(0, kPageRole).toInt() < 0 && item->childCount() > 0)
        item = item->child(0);
    const int index = item->data(0, kPageRole).toInt();
    if (index >= 0 && index != m_active)
        SetActivePage(index);
}

// Null for an index out of range, including the -1 that m_active holds before the first page is
// shown.
CBCGPPropertyPage* COptionsDialog::GetPage(int index) const
{
    return index >= 0 && index < GetPageCount() ? m_pages[static_cast<std::size_t>(index)] : nullptr;
}

// The page is brought to the front and recorded as active before it is created, so it stays the
// active page even when CreatePage fails and the result is false.
bool COptionsDialog::SetActivePage(int index)
{
    CBCGPPropertyPage* page = GetPage(index);
    if (!page)
        return false;
    m_stack->setCurrentWidget(page);
    m_active = index;
    const bool created = page->CreatePage();
    // Keep the tree on the page shown.
    const auto items = m_tree->findItems(page->GetCaption(), Qt::MatchExactly | Qt::MatchRecursive);
    // Captions only narrow the search; the stored index decides, so two items with the same title
    // cannot be confused.
    for (QTreeWidgetItem* item : items)
        if (item->data(0, kPageRole).toInt() == index && m_tree->currentItem() != item)
        {
            // Without the blocker, setCurrentItem would call back into OnTreeSelection while the
            // page is still being switched.
            const QSignalBlocker block(m_tree);
            m_tree->setCurrentItem(item);
        }
    return created;
}

QPushButton* COptionsDialog::Button(int id) const
{
    switch (id)
    {
    case IDOK:
        return m_ok;
    case IDCANCEL:
        return m_cancel;
    case ID_APPLY_NOW:
        return m_apply;
    case IDHELP:
        return m_help;
    default:
        return nullptr;
    }
}

// Asks all the pages instead of using the listener's argument, because one page losing its mark
// must not disable Apply while another still has edits.
void COptionsDialog::OnPageModified()
{
    bool any = false;
    for (const CBCGPPropertyPage* page : m_pages)
        any = any || page->IsModified();
    m_apply->setEnabled(any);
}

// Pages are applied one after the other with no way back: when the third refuses, the first two
// have already written and lost their modified mark, while the third keeps its mark and is shown.
bool COptionsDialog::ApplyPages()
{
    for (int index = 0; index < GetPageCount(); ++index)
    {
        CBCGPPropertyPage* page = m_pages[static_cast<std::size_t>(index)];
        // A page not yet created has had no edits, so it is passed over.
        if (!page->IsPageCreated())
            continue;
        if (!page->OnApply())
        {
            SetActivePage(index);
            return false;
        }
        page->SetModified(false);
    }
    return true;
}

// Calls QDialog::done directly, because accept is overridden to come back here and would recurse.
// If a page refuses, the sheet stays open.
void COptionsDialog::OnOK()
{
    if (ApplyPages())
        QDialog::done(IDOK);
}

// Escape and the window's close button arrive here too, through reject.
void COptionsDialog::OnCancel()
{
    for (CBCGPPropertyPage* page : m_pages)
        if (page->IsPageCreated())
            page->OnCancel();
    QDialog::done(IDCANCEL);
}

void COptionsDialog::OnHelp()
{
    if (CBCGPPropertyPage* page = GetPage(m_active))
        page->OnHelpInfo();
}

// Only a plain F1 is taken for help. The other keys must go on to QDialog, which handles Escape
// and presses the default button on Enter.
void COptionsDialog::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_F1 && event->modifiers() == Qt::NoModifier)
    {
        OnHelp();
        return;
    }
    QDialog::keyPressEvent(event);
}

int COptionsDialog::DoModal()
{
    if (m_context.document)
        m_techNotes->AttachStoreToGrid(m_context.document->GetTechnicianNotes());
    return RunModal(*this);
}

int ShowOptionsSheet(CNyxarDoc* document, CPreferenceValues& prefs, const SOptionsServices& services,
                     QWidget* parent)
{
    if (!document)
        return 0;
    COptionsDialog sheet(prefs, document, services, parent);
    const int result = sheet.DoModal();
    // With IDOK every created page has already written its values, so whoever receives the
    // broadcast can read the new ones.
    if (result == IDOK)
        document->Broadcast(DN_OPTIONS_CHANGED, 0, nullptr);
    return result;
}
