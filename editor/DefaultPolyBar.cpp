/*
 * Builds a panel of default display titles, scoring choices and a storage format, and moves those
 * values between the loaded configuration, the shared channel list and the saved XML. The controls
 * themselves hold the state: they are found again by object name, and saving reads back what they
 * show. Document notifications arrive in Notify, which refreshes titles, combos and rates. Two
 * flags run in parallel, one for unsaved edits and one for a channel list that no longer matches
 * the scoring choices. The combos stay empty until the message posted at creation is handled, so
 * code that runs earlier must cope with an index of -1.
 */
#include "editor/DefaultPolyBar.h"

#include "components/interfaces/Montage.h"
#include "editor/EditorSupport.h"
#include "foundation/AppServices.h"
#include "platform/NumberText.h"
#include "platform/StringConv.h"
#include "platform/TextUtil.h"
#include "recording/ChannelList.h"
#include "recording/RecordingConfig.h"
#include "res/StringIds.h"
#include "res/StringTable.h"
#include "res/BroadcastCodes.h"
#include "res/FrameMessages.h"
#include "shell/NyxarDoc.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

namespace
{
// The engine reads this word, in any case, as "no file"; it is written fixed whatever the language.
constexpr std::string_view kNoneWord = "None";
constexpr int kSecondsPerHour = 3600;
constexpr std::int64_t kBytesPerMegabyte = 1048576;

// The decimal id serves as the Qt object name, so the creation code and the lookups in Label,
// Combo and Radio must both go through this function.
QString ControlName(int id)
{
    return QString::number(id);
}

// Puts the number in place of the first "%d" of the translated text; a text without that
// placeholder is returned unchanged.
std::string StorageRateText(std::int64_t megabytes)
{
    std::string text = LoadString(IDS_STORAGE_RATE);
    const auto at = text.find("%d");
    if (at != std::string::npos)
        text.replace(at, 2, std::to_string(megabytes));
    return text;
}
} // namespace

// Adds up the bytes per hour of each channel for the three formats, then converts the sums. One
// channel at 256 samples a second, not of type 2, has 921600 samples an hour: 3686400 bytes as
// floating point, 1872000 as integers and 950400 compressed, which come out as 3, 1 and 0
// megabytes.
std::array<std::int64_t, 3> ComputeStorageRates(const CChannelList& list)
{
    // Four bytes a sample as floating point, two as integers, about one compressed, plus a block header
    // per hour for the packed formats; stepped and slow channels are always stored as floating point.
    std::array<std::int64_t, 3> bytes{};
    for (int i = 0; i < list.GetChannelCount(); ++i)
    {
        const std::int64_t rate = list.GetEntrySampleRate(i);
        if (rate <= 0)
            continue;
        const std::int64_t perHour = rate * kSecondsPerHour;
        // These channels cost the same whichever format is chosen, so the same amount goes into
        // all three totals: 10 samples a second adds 144000 bytes to each.
        if (list.GetEntryType(i) == 2 || rate < 64)
        {
            for (std::int64_t& total : bytes)
                total += perHour * 4;
        }
        else
        {
            bytes[0] += perHour * 4;
            bytes[1] += perHour * 2 + 28800;
            bytes[2] += perHour + 28800;
        }
    }
    // Dividing after the summation keeps the fractions of the single channels. Ten floating-point
    // channels at 256 samples a second give 35 megabytes; rounding each one down first would give
    // 30.
    for (std::int64_t& total : bytes)
        total /= kBytesPerMegabyte;
    return bytes;
}

CDefaultPolyBar::CDefaultPolyBar(int controlId, const std::string& caption, QSize initialSize)
    : CDockingBar(controlId, caption, BarKind::Dialog, initialSize)
{
    // Registered here so that the handler is in place before OnCreate posts the message.
    OnMessage(WM_DEFAULTS_INIT, &CDefaultPolyBar::OnDeferredInit);
}

CDefaultPolyBar::~CDefaultPolyBar() = default;

bool CDefaultPolyBar::OnCreate()
{
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);

    auto* files = new QGridLayout;
    const std::pair<unsigned, int> titles[] = {{IDS_DEFAULT_TRACE_LAYOUT, IDC_TRACE_LAYOUT},
                                               {IDS_DEFAULT_TREND_LAYOUT, IDC_TREND_LAYOUT},
                                               {IDS_DEFAULT_OBS_CHART, IDC_OBS_CHART}};
    // The row counter runs on through both loops, so the titles take rows 0 to 2 and the combos
    // rows 3 and 4.
    int row = 0;
    for (const auto& [caption, id] : titles)
    {
        files->addWidget(new QLabel(LoadQString(caption), page), row, 0);
        auto* title = new QLabel(LoadQString(IDS_DEFAULTS_NONE), page);
        title->setObjectName(ControlName(id));
        title->setFrameShape(QFrame::StyledPanel);
        files->addWidget(title, row++, 1);
    }
    const std::pair<unsigned, int> combos[] = {{IDS_SCORING_MODE_LABEL, IDC_SCORING_MODE},
                                               {IDS_STUDY_TYPE_LABEL, IDC_STUDY_TYPE}};
    for (const auto& [caption, id] : combos)
    {
        files->addWidget(new QLabel(LoadQString(caption), page), row, 0);
        auto* combo = new QComboBox(page);
        combo->setObjectName(ControlName(id));
        files->addWidget(combo, row++, 1);
    }
    files->setColumnStretch(1, 1);
    layout->addLayout(files);

    auto* format = new QGroupBox(LoadQString(IDS_DATA_FORMAT), page);
    auto* formatLayout = new QVBoxLayout(format);
    auto* group = new QButtonGroup(format);
    const unsigned formats[] = {IDS_FORMAT_FLOAT, IDS_FORMAT_INTEGER, IDS_FORMAT_COMPRESSED};
    for (int i = 0; i < 3; ++i)
    {
        auto* radio = new QRadioButton(LoadQString(formats[i]), format);
        // The offset from the first id is the compression value itself; Compression and
        // LoadFromConfiguration rely on these ids being consecutive.
        radio->setObjectName(ControlName(IDC_FORMAT_FIRST + i));
        group->addButton(radio, i);
        formatLayout->addWidget(radio);
    }
    // The lookup searches all descendants of the bar, and the page was created as its child, so
    // the button is found before setWidget is called.
    Radio(IDC_FORMAT_FIRST)->setChecked(true);
    layout->addWidget(format);

    auto* rates = new QGroupBox(LoadQString(IDS_DATA_STORAGE_RATE), page);
    auto* ratesLayout = new QVBoxLayout(rates);
    for (int i = 0; i < 3; ++i)
    {
        // The rates read zero until UpdateStorageRates first finds a channel list.
        auto* rate = new QLabel(ToQString(StorageRateText(0)), rates);
        rate->setObjectName(ControlName(IDC_RATE_FIRST + i));
        ratesLayout->addWidget(rate);
    }
    layout->addWidget(rates);
    layout->addWidget(new QLabel(LoadQString(IDS_EPOCH_LENGTH), page));
    layout->addStretch(1);
    setWidget(page);
    TakeWheelOnlyWhenFocused(page);

    connect(Combo(IDC_STUDY_TYPE), &QComboBox::currentIndexChanged, this, [this] { OnStudyTypeChanged(); });
    connect(Combo(IDC_SCORING_MODE), &QComboBox::currentIndexChanged, this,
            [this] { OnScoringModeChanged(); });
    // Qt emits idClicked for clicks and not for setChecked, so the radio buttons can be set from
    // code without the m_bFilling guard that the combos need.
    connect(group, &QButtonGroup::idClicked, this, [this] { OnFormatClicked(); });
    PostMessage(GetSafeHwnd(), WM_DEFAULTS_INIT);
    return true;
}

// Fills the combos once the posted message arrives. Adding the first item to an empty combo moves
// its index from -1 to 0 and emits currentIndexChanged, so without m_bFilling the fill would mark
// the bar as modified and broadcast a scoring mode change.
LRESULT CDefaultPolyBar::OnDeferredInit(WPARAM, LPARAM)
{
    m_bFilling = true;
    QComboBox* type = Combo(IDC_STUDY_TYPE);
    type->clear();
    // The position in the list is the value used everywhere else: it goes into the channel list as
    // it is and picks the word from kTypes in WriteSection. Keep both orders the same.
    for (unsigned id : {IDS_STUDY_ADULT, IDS_STUDY_CHILD, IDS_STUDY_INFANT})
        type->addItem(LoadQString(id));
    QComboBox* mode = Combo(IDC_SCORING_MODE);
    mode->clear();
    // The same holds here for the order of kModes.
    for (unsigned id : {IDS_SCORING_AASM, IDS_SCORING_RANDK})
        mode->addItem(LoadQString(id));
    type->setCurrentIndex(0);
    mode->setCurrentIndex(0);
    m_bFilling = false;
    // A configuration may have been loaded before the lists were there.
    if (m_bConfigurationLoaded)
        LoadFromConfiguration();
    return 0;
}

QLabel* CDefaultPolyBar::Label(int id) const
{
    return findChild<QLabel*>(ControlName(id));
}

QComboBox* CDefaultPolyBar::Combo(int id) const
{
    return findChild<QComboBox*>(ControlName(id));
}

QRadioButton* CDefaultPolyBar::Radio(int id) const
{
    return findChild<QRadioButton*>(ControlName(id));
}

std::string CDefaultPolyBar::MakeLayoutTitle(const std::string& name)
{
    std::string title = name;
    if (EndsWithNoCase(title, ".xml"))
    {
        title.resize(title.size() - 4);
        if (EndsWithNoCase(title, ".pol") || EndsWithNoCase(title, ".tnd"))
            title.resize(title.size() - 4);
    }
    return title;
}

std::string CDefaultPolyBar::MakeObsChartTitle(const std::string& name)
{
    return WithoutSuffixNoCase(WithoutSuffixNoCase(name, ".xml"), ".obs");
}

// An empty title shows the translated word for no file. WriteSection recognises that word by
// comparing the label with the same string resource, so the two must keep using the same one.
void CDefaultPolyBar::ShowTitle(int id, const std::string& title)
{
    if (QLabel* label = Label(id))
        label->setText(title.empty() ? LoadQString(IDS_DEFAULTS_NONE) : ToQString(title));
}

void CDefaultPolyBar::ResetTraceLayout()
{
    ShowTitle(IDC_TRACE_LAYOUT, {});
}

void CDefaultPolyBar::ResetTrendLayout()
{
    ShowTitle(IDC_TREND_LAYOUT, {});
}

// The buttons are asked in order and the first checked one gives the value; with none checked the
// result is 0, floating point.
int CDefaultPolyBar::Compression() const
{
    for (int i = 0; i < 3; ++i)
        if (QRadioButton* radio = Radio(IDC_FORMAT_FIRST + i); radio && radio->isChecked())
            return i;
    return 0;
}

void CDefaultPolyBar::OnStudyTypeChanged()
{
    if (m_bFilling)
        return;
    SetModified(true);
    m_bChannelListChanged = true;
}

void CDefaultPolyBar::OnFormatClicked()
{
    SetModified(true);
    m_bChannelListChanged = true;
}

void CDefaultPolyBar::OnScoringModeChanged()
{
    if (m_bFilling)
        return;
    // Both flags are set before the broadcast, because receivers may ask for the channel list
    // while it is still running.
    SetModified(true);
    m_bChannelListChanged = true;
    // Receivers read the new mode from the channel list, which is rebuilt because it is now stale.
    if (m_pDocument)
        m_pDocument->Broadcast(DN_SCORING_MODE_CHANGED, 0, this);
}

// Hands the scoring choices to the list and remembers what was given, so that later loads and
// resets can tell whether the list is out of date. An index outside the range, such as the -1 of
// an empty combo, is stored as 0.
void CDefaultPolyBar::ApplyToChannelList(CChannelList& list)
{
    const int mode = Combo(IDC_SCORING_MODE) ? Combo(IDC_SCORING_MODE)->currentIndex() : 0;
    const int type = Combo(IDC_STUDY_TYPE) ? Combo(IDC_STUDY_TYPE)->currentIndex() : 0;
    list.m_scoringMode = mode >= 0 && mode <= 1 ? mode : 0;
    list.m_scoringType = type >= 0 && type <= 2 ? type : 0;
    m_appliedMode = list.m_scoringMode;
    m_appliedType = list.m_scoringType;
    m_bChannelListChanged = false;
}

// Copies the configuration's defaults into the controls without touching the modified flag; with
// no document or configuration the controls stay as they are. Values outside the known ranges
// select the first choice, so a score type of 5 shows as type 0.
void CDefaultPolyBar::LoadFromConfiguration()
{
    const CRecordingConfig* snapshot = m_pDocument ? m_pDocument->GetConfiguration() : nullptr;
    if (!snapshot)
        return;
    const CRecordingConfig& config = *snapshot;
    ShowTitle(IDC_TRACE_LAYOUT, MakeLayoutTitle(config.GetDefaultTraceLayout()));
    ShowTitle(IDC_TREND_LAYOUT, MakeLayoutTitle(config.GetDefaultTrendLayout()));
    ShowTitle(IDC_OBS_CHART, MakeObsChartTitle(config.GetDefaultObsChart()));
    m_bFilling = true;
    const int type = config.GetScoreType();
    const int mode = config.GetScoreMode();
    if (QComboBox* combo = Combo(IDC_STUDY_TYPE))
        combo->setCurrentIndex(type >= 0 && type <= 2 ? type : 0);
    if (QComboBox* combo = Combo(IDC_SCORING_MODE))
        combo->setCurrentIndex(mode >= 0 && mode <= 1 ? mode : 0);
    m_bFilling = false;
    const int compression = config.GetCompression();
    if (QRadioButton* radio =
            Radio(IDC_FORMAT_FIRST + (compression >= 0 && compression <= 2 ? compression : 0)))
        radio->setChecked(true);
}

// Without a document or channel list the labels keep their last numbers.
void CDefaultPolyBar::UpdateStorageRates()
{
    if (!m_pDocument)
        return;
    const std::shared_ptr<CChannelList> list = m_pDocument->GetChannelList();
    if (!list)
        return;
    const std::array<std::int64_t, 3> rates = ComputeStorageRates(*list);
    for (int i = 0; i < 3; ++i)
        if (QLabel* label = Label(IDC_RATE_FIRST + i))
            label->setText(ToQString(StorageRateText(rates[static_cast<std::size_t>(i)])));
}

// Puts the bar back to its empty state: no files, first choices, floating point. The combos change
// under m_bFilling, so no scoring mode broadcast goes out.
void CDefaultPolyBar::ResetControls()
{
    for (int id : {IDC_TREND_LAYOUT, IDC_TRACE_LAYOUT, IDC_OBS_CHART})
        ShowTitle(id, {});
    m_bFilling = true;
    for (int id : {IDC_STUDY_TYPE, IDC_SCORING_MODE})
        if (QComboBox* combo = Combo(id); combo && combo->count() > 0)
            combo->setCurrentIndex(0);
    m_bFilling = false;
    if (QRadioButton* radio = Radio(IDC_FORMAT_FIRST))
        radio->setChecked(true);
    // Both combos now stand for 0, so the list is stale if it was last given anything else.
    // Applied values of mode 1 and type 0 mark it stale, 0 and 0 do not, and the initial -1 counts
    // as stale.
    m_bChannelListChanged = m_appliedMode != 0 || m_appliedType != 0;
    SetModified(false);
}

void CDefaultPolyBar::Notify(CNyxarDoc* document, int code, std::intptr_t)
{
    // Stored before the switch because LoadFromConfiguration and UpdateStorageRates, called from
    // the cases below, read the member and not the parameter.
    m_pDocument = document;
    switch (code)
    {
    case DN_TREND_LAYOUT_LOADED:
    case DN_TREND_LAYOUT_NAMED:
        // The shown title is what gets saved as the default, so a newly loaded or named layout
        // counts as an unsaved change here.
        SetModified(true);
        if (document)
            ShowTitle(IDC_TREND_LAYOUT, MakeLayoutTitle(document->GetTrendLayoutName()));
        break;
    case DN_TRACE_LAYOUT_LOADED:
    case DN_TRACE_LAYOUT_NAMED:
        SetModified(true);
        if (document)
            ShowTitle(IDC_TRACE_LAYOUT, MakeLayoutTitle(document->GetTraceLayoutName()));
        break;
    case DN_OBS_CHART_SELECTED:
    case DN_OBS_CHART_NAMED:
        SetModified(true);
        if (document)
            ShowTitle(IDC_OBS_CHART,
                      WithoutSuffixNoCase(MakeLayoutTitle(document->GetObsChartName()), ".obs"));
        break;
    case DN_DATA_TYPES_EDITED:
    case DN_INPUT_CHANGED:
        UpdateStorageRates();
        break;
    case DN_DEVICE_CONNECTED:
        // A new configuration gets its inputs from the device, but no DN_CONFIG_LOADED: the rates follow
        // once every bar has heard of the device (the physical inputs hear of it after this bar).
        QMetaObject::invokeMethod(this, [this] { UpdateStorageRates(); }, Qt::QueuedConnection);
        break;
    case DN_CONFIG_LOADED:
        // The controls are about to take the values of the loaded configuration, so earlier edits
        // no longer count.
        SetModified(false);
        m_bConfigurationLoaded = document && document->GetConfiguration();
        if (m_bConfigurationLoaded)
        {
            LoadFromConfiguration();
            // The list is stale only when the loaded mode or type differs from what it holds.
            m_bChannelListChanged = Combo(IDC_SCORING_MODE)->currentIndex() != m_appliedMode ||
                                    Combo(IDC_STUDY_TYPE)->currentIndex() != m_appliedType;
            UpdateStorageRates();
        }
        break;
    case DN_CONFIG_CLOSED:
        ResetControls();
        // Queued, so the rates are worked out after the current notification call has returned.
        QMetaObject::invokeMethod(this, [this] { UpdateStorageRates(); }, Qt::QueuedConnection);
        break;
    default:
        break;
    }
}

// Clears the modified flag as soon as the elements are written, whereas SaveSection leaves it for
// the caller to clear.
HRESULT CDefaultPolyBar::SaveToXml(XmlDocument& document, XmlNode element)
{
    const HRESULT result = WriteSection(document, element);
    if (SUCCEEDED(result))
        SetModified(false);
    return result;
}

HRESULT CDefaultPolyBar::WriteSection(XmlDocument& document, XmlNode element) const
{
    // Tested before anything is appended, so a failure leaves the element untouched.
    if (!m_pDocument)
        return E_FAIL;
    static constexpr const char* kTypes[] = {"ADULT", "CHILD", "INFANT"};
    static constexpr const char* kModes[] = {"AASM", "RANDK"};
    const auto textOf = [this](int id)
    {
        QLabel* label = Label(id);
        return label ? FromQString(label->text()) : std::string(kNoneWord);
    };
    // The word shown for no file is written as the engine reads it, whatever the language shown.
    const auto fileText = [&](int id)
    {
        const std::string text = textOf(id);
        return text == LoadString(IDS_DEFAULTS_NONE) ? std::string(kNoneWord) : text;
    };
    element.AppendTextElement("POLYGRAPH", fileText(IDC_TRACE_LAYOUT));
    element.AppendTextElement("TREND1", fileText(IDC_TREND_LAYOUT));
    std::string chart = fileText(IDC_OBS_CHART);
    // The label shows the chart without its extension, so it is put back here: "Sleep" is written
    // as "Sleep.obs", while "None" stays as it is. The two layout titles above are written as
    // shown.
    if (!EqualsNoCase(chart, kNoneWord) && !EndsWithNoCase(chart, ".obs"))
        chart += ".obs";
    element.AppendTextElement("OBSERVATIONCHART", chart);
    const int type = Combo(IDC_STUDY_TYPE)->currentIndex();
    const int mode = Combo(IDC_SCORING_MODE)->currentIndex();
    // An index of -1, from a combo not yet filled, is written as the first word, as in
    // ApplyToChannelList.
    element.AppendTextElement("SCORETYPE", kTypes[type >= 0 && type <= 2 ? type : 0]);
    element.AppendTextElement("SCOREMODE", kModes[mode >= 0 && mode <= 1 ? mode : 0]);
    element.AppendTextElement("COMPRESSION", FormatInt(Compression()));
    return S_OK;
}

HRESULT CDefaultPolyBar::SaveSection(ConfigSection section, XmlDocument& document, XmlNode element)
{
    // Any other section is refused before the element is touched.
    if (section != ConfigSection::DefaultConfig)
        return E_INVALIDARG;
    // The writer clears the flag once the whole file is on disk.
    return WriteSection(document, element);
}

void CDefaultPolyBar::keyPressEvent(QKeyEvent* event)
{
    // The help key is tried first; keys it does not handle go on to the base class.
    if (HandleHelpKey(this, *event, kHelpTopic))
        return;
    CDockingBar::keyPressEvent(event);
}

void CDefaultPolyBar::contextMenuEvent(QContextMenuEvent* event)
{
    // An accepted event is not passed on to the parent widget, so a right click on the bar opens
    // no menu from there.
    event->accept();
}
