/*
 * Builds a tree of sections beside a property grid and keeps the analysis parameters behind both
 * in step with edits and document notifications. Selecting a tree row posts a message, whose
 * handler takes the current scoring mode and then refills the grid from the parameter table. An
 * edited grid row leads back to its parameter through the identifier in its data word, and the
 * edit marks the section and the channel list as changed. The same parameters yield the derived
 * channels, which go together with the epoch values into the shared channel list and the saved
 * configuration.
 */
#include "editor/AnalysisConfigBar.h"

#include "components/interfaces/Montage.h"
#include "editor/DerivedChannels.h"
#include "editor/EditorSupport.h"
#include "foundation/AppServices.h"
#include "foundation/NumberFormat.h"
#include "foundation/SettingsAccessors.h"
#include "platform/NumberText.h"
#include "platform/StringConv.h"
#include "recording/ChannelList.h"
#include "res/StringIds.h"
#include "res/StringTable.h"
#include "res/BroadcastCodes.h"
#include "res/FrameMessages.h"
#include "shell/NyxarDoc.h"
#include "shell/PSGBCGPProp.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QStyle>
#include <QHeaderView>
#include <QScrollBar>
#include <QTreeWidget>

#include <cmath>
#include <limits>
#include <optional>

namespace
{
// Item data role under which a tree row keeps its section key; ShowSection and SelectSection work
// with that key, not with the row's position.
constexpr int kKeyRole = Qt::UserRole;
constexpr char kNoChannel[] = "None";
constexpr char kSelectInput[] = "Select Input";
// Arousal types -1 to 3.
constexpr unsigned kArousalCaptions[] = {IDS_AP_USER_DEFINED, IDS_AP_RESPIRATORY, IDS_AP_LIMB_MOVEMENTS,
                                         IDS_AP_SPONTANEOUS, IDS_AP_PLM};

// Both 0 and -1 count as off here, while 1 or 2 count as on. The notch row in CreateItem tests
// differently and shows -1 as on.
bool IsOnValue(std::int32_t value)
{
    return value != 0 && value != -1;
}

// Whether a group of that scoring variant applies to the scoring mode (0 AASM, 1 R&K).
bool AppliesToMode(int variant, int scoringMode)
{
    // A scoring mode other than 0 or 1 leaves just the groups marked for both variants.
    return variant == kVariantBoth || (variant == kVariantRandk && scoringMode == 1) ||
           (variant == kVariantAasm && scoringMode == 0);
}
// A number row of the analysis settings: text that is no number, or a number the row cannot hold, is
// refused and the value stays, rather than being stored as 0.
CPSGBCGPProp* NumberRow(const QString& caption, const QVariant& value, PropertyData data)
{
    // The parser installed below replaces the row's own, so a refusal is told apart from a typed
    // zero by an empty optional.
    auto* item = new CPSGBCGPProp(caption, value, {}, data);
    // Starting from the row's present text settings keeps everything but the parse function as it
    // was.
    RealNumberText text = item->GetRealNumberText();
    text.parse = [](const QString& typed, bool fourByte) -> std::optional<double>
    {
        const NumberLocale locale = SystemNumberLocale();
        double number = 0;
        if (!ParseLocaleNumber(FromQString(typed), number))
        {
            // The locale's own negative forms, such as "(2.5)".
            number = CPSGBCGPProp::ParseReal(FromQString(typed), locale, fourByte);
            // ParseReal gives back a bare number with no success flag, so 0 from this fallback is
            // read as failure. A zero that ParseLocaleNumber accepts does not reach this test.
            if (number == 0)
                return std::nullopt;
        }
        // The range depends on the row's width: 1e39 is finite as a double but lies above the
        // float maximum of about 3.4e38, so a four-byte row refuses it and a wider one takes it.
        if (!std::isfinite(number) || (fourByte && std::fabs(number) > std::numeric_limits<float>::max()))
            return std::nullopt;
        return number;
    };
    item->SetRealNumberText(text);
    return item;
}
} // namespace

CAnalysisConfigBar::CAnalysisConfigBar(int controlId, const std::string& caption, QSize initialSize)
    : CDockingBar(controlId, caption, BarKind::Docking, initialSize)
{
    // Receives the message that the tree's selection signal posts in OnCreate.
    OnMessage(WM_ANALYSIS_TREE_SELECT, &CAnalysisConfigBar::OnTreeSelect);
}

CAnalysisConfigBar::~CAnalysisConfigBar() = default;

bool CAnalysisConfigBar::OnCreate()
{
    // The tree and grid are placed by LayOut, so the page has no layout to say how small it may be: it asks
    // for the least every bar's page asks for.
    auto* page = new QWidget(this);
    page->setMinimumSize(120, 60);
    m_pTree = new QTreeWidget(page);
    m_pTree->setObjectName(QString::number(IDC_TREE));
    m_pTree->setHeaderHidden(true);
    m_pTree->setDragEnabled(false);
    // A caption wider than the tree scrolls into view rather than being cut short.
    m_pTree->header()->setStretchLastSection(false);
    m_pTree->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    m_pGrid = new PropertyGrid(page);
    m_pGrid->EnableHeaderCtrl(true, QStringLiteral("Property"), QStringLiteral("Value"));
    // Makes this bar the receiver of grid edits, which arrive in OnPropertyChanged.
    m_pGrid->SetOwner(this);

    const QIcon rootIcon = style()->standardIcon(QStyle::SP_DirIcon);
    const QIcon childIcon = style()->standardIcon(QStyle::SP_FileIcon);
    std::vector<std::pair<int, QTreeWidgetItem*>> items;
    for (const SAnalysisTreeItem& row : AnalysisTree())
    {
        QTreeWidgetItem* parent = nullptr;
        // The parent is sought among the rows created so far, so AnalysisTree must list a parent
        // before its children. A row whose parent key is not found becomes a top-level row.
        for (const auto& [key, item] : items)
            if (key == row.m_parentKey)
            {
                parent = item;
                break;
            }
        auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(m_pTree);
        item->setText(0, LoadQString(row.m_caption));
        item->setData(0, kKeyRole, row.m_key);
        item->setIcon(0, parent ? childIcon : rootIcon);
        items.emplace_back(row.m_key, item);
    }
    for (int i = 0; i < m_pTree->topLevelItemCount(); ++i)
        m_pTree->topLevelItem(i)->setExpanded(true);
    // The message is posted, so the grid is refilled after the tree has finished changing its
    // selection. The handler reads the current row when it runs, so after several quick changes it
    // shows the latest one.
    connect(m_pTree, &QTreeWidget::currentItemChanged, this,
            [this] { PostMessage(GetSafeHwnd(), WM_ANALYSIS_TREE_SELECT); });
    // The page must be installed before LayOut, which returns at once while the bar has no widget.
    setWidget(page);
    LayOut();
    return true;
}

void CAnalysisConfigBar::LayOut()
{
    if (!m_pTree || !widget())
        return;
    const QSize size = widget()->size();
    // A width below 3 gives a third of 0, and there is nothing to divide between tree and grid.
    if (size.width() / 3 <= 0 || size.height() <= 0)
        return;
    // The tree takes the left third, or as much more as its captions need, up to half the bar.
    const int captions = static_cast<const QAbstractItemView*>(m_pTree)->sizeHintForColumn(0) +
                         2 * m_pTree->frameWidth() +
                         m_pTree->verticalScrollBar()->sizeHint().width();
    // For a bar 300 wide the bounds are 100 and 150: captions needing 80 give a tree of 100, 120
    // gives 120, and 180 gives 150 with a scroll bar for the rest. The inner maximum keeps the
    // upper bound from falling below the lower one, which std::clamp requires.
    const int treeWidth = std::clamp(captions, size.width() / 3, std::max(size.width() / 3, size.width() / 2));
    m_pTree->setGeometry(0, 0, treeWidth, size.height());
    m_pGrid->setGeometry(treeWidth, 0, size.width() - treeWidth, size.height());
}

void CAnalysisConfigBar::resizeEvent(QResizeEvent* event)
{
    CDockingBar::resizeEvent(event);
    LayOut();
}

std::shared_ptr<CChannelList> CAnalysisConfigBar::RefreshScoringMode()
{
    std::shared_ptr<CChannelList> list = m_pDocument ? m_pDocument->GetChannelList() : nullptr;
    // Without a document or a list the mode taken last stays in force.
    if (list)
        m_scoringMode = list->m_scoringMode;
    return list;
}

LRESULT CAnalysisConfigBar::OnTreeSelect(WPARAM, LPARAM)
{
    const QTreeWidgetItem* item = m_pTree ? m_pTree->currentItem() : nullptr;
    if (!item)
        return 0;
    // The mode must be current before ShowSection runs, because it decides which groups are shown.
    RefreshScoringMode();
    ShowSection(item->data(0, kKeyRole).toInt());
    return 0;
}

void CAnalysisConfigBar::SelectSection(int key)
{
    if (!m_pTree)
        return;
    // The iterator walks child rows as well as top-level ones. A key that matches no row leaves
    // the selection alone.
    for (QTreeWidgetItemIterator it(m_pTree); *it; ++it)
        if ((*it)->data(0, kKeyRole).toInt() == key)
        {
            // Qt signals a change of current row, so choosing the row that is already current
            // posts no message.
            m_pTree->setCurrentItem(*it);
            return;
        }
}

// Turns one table row and its stored value into a new grid row. The parameter's identifier goes
// into the data word, by which OnPropertyChanged and SetSwitch find the way between row and
// parameter.
PropertyItem* CAnalysisConfigBar::CreateItem(const SAnalysisParamDesc& desc, const SAnalysisParamValue& value,
                                             const CChannelList* channels) const
{
    const QString caption = LoadQString(desc.m_caption);
    const auto data = static_cast<PropertyData>(desc.m_id);
    // Builds a row that can be set just to one of the given options; typing is switched off.
    const auto choices = [](CPSGBCGPProp* item, std::initializer_list<QString> options)
    {
        for (const QString& option : options)
            item->AddOption(option);
        item->AllowEdit(false);
        return item;
    };
    switch (desc.m_type)
    {
    case kParamGroup:
        return new PropertyGroup(caption, data);
    case kParamInput:
    case kParamReference:
    {
        // The text for no channel stays when the identifier is -1, when the list lacks that
        // channel, or when there is no list.
        std::string shown = LoadString(IDS_DEFAULTS_NONE);
        if (channels)
            if (const SChannelListEntry* channel = channels->FindChannelById(value.m_nValue);
                channel && value.m_nValue != -1)
                shown = channel->m_name;
        auto* item = new CPSGBCGPProp(caption, ToQString(shown), QString::fromLatin1(kSelectInput), data);
        item->AddOption(QString::fromLatin1(kNoChannel));
        // Derived channels are computed from these parameters, so they are left out as inputs; the
        // heart rate row is the exception and offers them too.
        if (channels)
            for (int i = 0; i < channels->GetChannelCount(); ++i)
                if (desc.m_id == kHeartRateChannel || !channels->IsEntryDerived(i))
                    item->AddOption(ToQString(channels->GetEntryName(i)));
        item->AllowEdit(false);
        return item;
    }
    case kParamReal:
        return NumberRow(caption, QVariant(value.m_fValue), data);
    // The cast makes the variant hold an int, the type that OnPropertyChanged handles in its own
    // case.
    case kParamInteger:
        return NumberRow(caption, QVariant(static_cast<int>(value.m_nValue)), data);
    case kParamModule:
        return choices(
            new CPSGBCGPProp(caption, LoadQString(IsOnValue(value.m_nValue) ? IDS_ON : IDS_AP_OFF), {}, data),
            {LoadQString(IDS_AP_OFF), LoadQString(IDS_ON)});
    case kParamYesNo:
        return choices(
            new CPSGBCGPProp(caption, LoadQString(IsOnValue(value.m_nValue) ? IDS_YES : IDS_AP_NO), {}, data),
            {LoadQString(IDS_AP_NO), LoadQString(IDS_YES)});
    case kParamNotch:
    {
        // A notch never set is written as on, so it is shown as on.
        const QString notch = ToQString(m_strNotch);
        const bool on = value.m_nValue != 0;
        return choices(new CPSGBCGPProp(caption, on ? notch : LoadQString(IDS_AP_OFF), {}, data),
                       {LoadQString(IDS_AP_OFF), notch});
    }
    case kParamArousalType:
    {
        // Captions start at type -1, so the index is the value plus 1: -1 gives 0 and 3 gives 4. A
        // value outside that range, such as 7, falls back to the first caption.
        const int index = value.m_nValue >= -1 && value.m_nValue <= 3 ? value.m_nValue + 1 : 0;
        auto* item = new CPSGBCGPProp(caption, LoadQString(kArousalCaptions[index]), {}, data);
        for (unsigned option : kArousalCaptions)
            item->AddOption(LoadQString(option));
        item->AllowEdit(false);
        return item;
    }
    default:
        return new CPSGBCGPProp(caption, ToQString(value.m_strValue), {}, data);
    }
}

void CAnalysisConfigBar::ShowSection(int key)
{
    if (!m_pGrid)
        return;
    // Clearing comes before the search, so a key without parameters leaves an empty grid.
    m_pGrid->RemoveAll();
    // Set before rows are built, because CreateItem uses this text both as the notch row's value
    // and as its option.
    m_strNotch = FormatInt(GetNotchValue());
    const auto table = AnalysisParamTable();
    std::size_t first = 0;
    while (first < table.size() && table[first].m_groupKey != key)
        ++first;
    if (first == table.size())
        return;
    const std::shared_ptr<CChannelList> channels = m_pDocument ? m_pDocument->GetChannelList(true) : nullptr;
    // The group being filled is held back until the next group row or the end of the table, so it
    // enters the grid with its parameters already inside. With groups A for both modes, B for R&K
    // and C for AASM in mode 0, A is added on reaching B, B is skipped with its parameters, and C
    // is added last.
    PropertyItem* pending = nullptr;
    bool shown = false;
    // The index serves both the table and m_params.Entry, so the two must keep the same order.
    for (std::size_t i = first; i < table.size(); ++i)
    {
        const SAnalysisParamDesc& row = table[i];
        if (row.m_type == kParamGroup)
        {
            if (pending)
                m_pGrid->AddProperty(pending);
            pending = nullptr;
            // The groups of a section must stand together in the table, since the first group of
            // another section ends the loop.
            if (row.m_groupKey != key)
                break;
            shown = AppliesToMode(row.m_variant, m_scoringMode);
            if (shown)
                pending = CreateItem(row, m_params.Entry(i), channels.get());
            continue;
        }
        // Parameters under a group that does not apply are passed over, because no group is
        // pending for them.
        if (shown && pending)
            pending->AddSubItem(CreateItem(row, m_params.Entry(i), channels.get()));
    }
    // The last group of the table has no group row after it to add it.
    if (pending)
        m_pGrid->AddProperty(pending);
    m_pGrid->ExpandAll();
}

void CAnalysisConfigBar::SetSwitch(int id, bool on)
{
    SAnalysisParamValue* value = m_params.FindEntry(id);
    // States are compared as on or off, so a stored -1 is left as it is when the switch is to be
    // off.
    if (!value || IsOnValue(value->m_nValue) == on)
        return;
    value->m_nValue = on ? 1 : 0;
    // The switch may belong to a section not on display; then the parameter changes and there is
    // no row to update.
    if (PropertyItem* item = m_pGrid ? m_pGrid->FindItemByData(static_cast<PropertyData>(id), true) : nullptr)
        item->SetValue(LoadQString(on ? IDS_ON : IDS_AP_OFF));
}

void CAnalysisConfigBar::OnPropertyChanged(PropertyGrid&, PropertyItem& item)
{
    const int id = static_cast<int>(item.GetData());
    SAnalysisParamValue* value = m_params.FindEntry(id);
    // The list goes along with the edited value because input rows carry a channel's name, while
    // the parameter holds its identifier.
    const std::shared_ptr<CChannelList> channels = m_pDocument ? m_pDocument->GetChannelList() : nullptr;
    if (value && channels)
    {
        const QVariant& edited = item.GetValue();
        // The variant's type follows the kind of row: number rows give a float or an int, and
        // choices such as on or off, channel names and free text arrive as strings.
        switch (edited.typeId())
        {
        case QMetaType::Float:
            value->SetFromVariant(Variant(edited.toFloat()), channels.get());
            break;
        case QMetaType::Int:
            value->SetFromVariant(Variant(static_cast<std::int32_t>(edited.toInt())), channels.get());
            break;
        default:
            value->SetFromVariant(Variant(FromQString(edited.toString())), channels.get());
            break;
        }
        // Switching 1003 on also switches 1006 on, and switching 1006 off switches 1001 to 1005
        // off. Switching 1003 off again leaves 1006 as it is.
        if (id >= kFirstModuleSwitch && id <= kLastModuleSwitch && IsOnValue(value->m_nValue))
            SetSwitch(kSummarySwitch, true);
        else if (id == kSummarySwitch && !IsOnValue(value->m_nValue))
            for (int module = kFirstModuleSwitch; module <= kLastModuleSwitch; ++module)
                SetSwitch(module, false);
    }
    SetModified(true);
    // The derived channels depend on the parameters, so the list counts as out of date until
    // AddChannels runs again.
    m_bChannelListChanged = true;
}

int CAnalysisConfigBar::GetChannelTypeById(int id) const
{
    // An identifier of -1 stands for no channel and is not looked up.
    if (id == -1 || !m_pDocument)
        return -1;
    const std::shared_ptr<CChannelList> list = m_pDocument->GetChannelList();
    const SChannelListEntry* channel = list ? list->FindChannelById(id) : nullptr;
    return channel ? channel->m_type : -1;
}

void CAnalysisConfigBar::AddChannels(CChannelList& list)
{
    if (m_pDocument)
    {
        const bool oryx = m_pDocument->IsOryxDevice();
        // The mode comes from the list being filled, not from m_scoringMode, which may still hold
        // the mode of an earlier list.
        AddDerivedChannels(list, ComputeDerivedChannels(m_params, &list, list.m_scoringMode, oryx),
                           ComputeEpochValues(oryx));
    }
    // The flag is cleared even without a document, when nothing is added.
    m_bChannelListChanged = false;
}

HRESULT CAnalysisConfigBar::SaveSection(ConfigSection section, XmlDocument& document, XmlNode element)
{
    switch (section)
    {
    case ConfigSection::DerivedChannels:
        if (m_pDocument)
        {
            // This call also updates m_scoringMode, which the computation below uses. The list may
            // be null.
            const std::shared_ptr<CChannelList> list = RefreshScoringMode();
            WriteDerivedChannels(
                kFirstDerivedChannelId,
                ComputeDerivedChannels(m_params, list.get(), m_scoringMode, m_pDocument->IsOryxDevice()),
                document, element);
        }
        // The section counts as written even without a document, when the element gets no
        // children.
        return S_SECTION_WRITTEN;
    case ConfigSection::EpochDatas:
        if (m_pDocument)
            WriteEpochDatas(kFirstEpochDataId, ComputeEpochValues(m_pDocument->IsOryxDevice()),
                            m_params.IsSummaryEnabled() != 0, document, element);
        return S_SECTION_WRITTEN;
    case ConfigSection::AnalysisParams:
        // The mode of the list the derived channels were written for, or of the list now.
        RefreshScoringMode();
        return m_params.SaveToXml(document, element, m_scoringMode);
    default:
        return E_INVALIDARG;
    }
}

void CAnalysisConfigBar::Notify(CNyxarDoc* document, int code, std::intptr_t)
{
    // The document is replaced on every notification, whatever its code, and may become null; the
    // other methods test it for that reason.
    m_pDocument = document;
    switch (code)
    {
    case DN_CONFIG_REFRESH:
    case DN_CONFIG_LOADED:
    {
        const std::string path = document ? document->GetConfigurationPath() : std::string();
        // A configuration without a path leaves the present parameters and the modified flag
        // untouched.
        if (!path.empty())
        {
            m_params.LoadFromXml(document->GetConfigurationXml().get());
            SetModified(false);
            m_bChannelListChanged = true;
            // The selected row does not change when a configuration is read, so no selection
            // message would come; the grid is refilled directly.
            if (m_pTree && m_pTree->currentItem())
            {
                RefreshScoringMode();
                ShowSection(m_pTree->currentItem()->data(0, kKeyRole).toInt());
            }
        }
        // A load returns to the first section, while a refresh keeps the user's place.
        if (code == DN_CONFIG_LOADED)
            SelectSection(0);
        break;
    }
    case DN_CONFIG_CLOSED:
        // Closing puts the parameters back to their defaults, which count as unmodified.
        m_params = CAnalysisParams();
        SetModified(false);
        m_bChannelListChanged = true;
        SelectSection(0);
        break;
    case DN_SCORING_MODE_CHANGED:
        SelectSection(0);
        break;
    default:
        break;
    }
}

void CAnalysisConfigBar::keyPressEvent(QKeyEvent* event)
{
    // The help key is tried first; other keys go on to the base class.
    if (HandleHelpKey(this, *event, kHelpTopic))
        return;
    CDockingBar::keyPressEvent(event);
}

void CAnalysisConfigBar::contextMenuEvent(QContextMenuEvent* event)
{
    // Accepting the event stops Qt from passing it on to the parent widget, so no menu opens from
    // there.
    event->accept();
}
