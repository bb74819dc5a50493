/*
 * Shows one pane's settings above its row grid and keeps them in step with the document. A user's
 * edit goes through ApplyPaneSettings, which writes the settings into a new TracePane and hands it
 * to the document. Broadcasts come in through Notify, which looks up the document again each time
 * before it picks a handler; a loaded layout travels the other way, from the montage's pane into
 * the widgets and the grid. The timebase list is filled by a posted message, so m_timebaseIndex
 * holds the choice while the list is empty or being rebuilt.
 */
#include "traces/PolygraphBar.h"

#include "foundation/AppServices.h"
#include "foundation/SettingsAccessors.h"
#include "platform/StringConv.h"
#include "platform/com/ClassRegistry.h"
#include "platform/ui/ColourButton.h"
#include "res/StringIds.h"
#include "res/StringTable.h"
#include "res/BroadcastCodes.h"
#include "res/FrameMessages.h"
#include "traces/PolyDisplayChange.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>
#include <iterator>

// Minutes are whole, by integer division: 45 gives 45 in the seconds text, 60 gives 1 and 90 also
// gives 1 in the minutes text. A string without the placeholder is shown as it is.
QString TimebaseEntryText(int seconds)
{
    const bool minutes = seconds >= 60;
    std::string text = LoadString(minutes ? IDS_TIMEBASE_MINUTES : IDS_TIMEBASE_SECONDS);
    const std::size_t at = text.find("%d");
    if (at != std::string::npos)
        text.replace(at, 2, std::to_string(minutes ? seconds / 60 : seconds));
    return ToQString(text);
}

namespace
{
// Gives -1 for a timebase that is not in the table, which LoadPaneSettings takes as "keep the
// present selection".
int TimebaseIndexOf(std::int32_t seconds)
{
    const auto it = std::find(kDisplayTimebases.begin(), kDisplayTimebases.end(), seconds);
    return it == kDisplayTimebases.end() ? -1
                                         : static_cast<int>(std::distance(kDisplayTimebases.begin(), it));
}

ColourRef ColourOf(std::int32_t value)
{
    return static_cast<ColourRef>(value);
}
} // namespace

// The order matters: the handle must exist before a message can be posted to it, and BuildForm
// must have made the widgets before ResetPaneSettings uses them. The timebase list is filled only
// when the posted message is handled, so until then the combo box is empty.
CPolygraphBar::CPolygraphBar(int paneIndex, const ClassRegistry& registry, DocumentResolver resolver,
                             QWidget* parent)
    : QWidget(parent), m_paneIndex(paneIndex), m_registry(registry), m_resolver(std::move(resolver))
{
    CreateHandle(this);
    BuildForm();
    OnMessage(WM_TRACEGRID_NOTIFY, &CPolygraphBar::OnPolyGridNotify);
    OnMessage(WM_TRACEBAR_INITIALISE,
              [this](Message&) -> LRESULT
              {
                  OnInitialiseBar();
                  return 0;
              });
    ResetPaneSettings();
    PostMessage(GetSafeHwnd(), WM_TRACEBAR_INITIALISE);
}

CPolygraphBar::~CPolygraphBar()
{
    // The grid's last commit posts to this bar: end it while both still stand.
    m_grid->PrepareDestroy();
    DestroyHandle();
}

// Widgets are created with a Qt parent, which deletes them; the members only point to them.
void CPolygraphBar::BuildForm()
{
    QWidget* form = this;
    // The bars share the application's dialog background.
    QPalette colours = form->palette();
    colours.setColor(QPalette::Window, AppServices().DialogBackgroundColour());
    form->setPalette(colours);
    form->setAutoFillBackground(true);
    auto* settings = new QWidget(form);
    auto* grid = new QGridLayout(settings);

    m_timebase = new QComboBox(settings);
    m_timebase->setObjectName(QString::number(kTimebaseComboId));
    grid->addWidget(new QLabel(ToQString(LoadString(IDS_PANE_TIMEBASE_LABEL)), settings), 0, 0);
    grid->addWidget(m_timebase, 0, 1);
    m_gridMarkers = new QCheckBox(ToQString(LoadString(IDS_PANE_GRID_MARKERS)), settings);
    m_epochMarkers = new QCheckBox(ToQString(LoadString(IDS_PANE_EPOCH_MARKERS)), settings);
    grid->addWidget(m_gridMarkers, 1, 0);
    grid->addWidget(m_epochMarkers, 1, 1);

    const QString other = ToQString(LoadString(IDS_PANE_OTHER_COLOUR));
    // Holds the address of each button member, so that the loop below can create the button and
    // store it in the member.
    struct ColourRow
    {
        ColourButton** button;
        unsigned label;
        bool withOther;
    };
    const ColourRow rows[] = {{&m_backgroundColour, IDS_PANE_BACKGROUND_COLOUR, true},
                              {&m_gridColour, IDS_PANE_GRID_COLOUR, true},
                              {&m_cursorColour, IDS_PANE_CURSOR_COLOUR, true},
                              {&m_epochColour, IDS_PANE_EPOCH_COLOUR, false}};
    int line = 2;
    for (const ColourRow& row : rows)
    {
        *row.button = new ColourButton(settings);
        if (row.withOther)
            (*row.button)->EnableOtherButton(other);
        grid->addWidget(new QLabel(ToQString(LoadString(row.label)), settings), line, 0);
        grid->addWidget(*row.button, line++, 1);
        connect(*row.button, &ColourButton::colourPicked, this, [this] { ApplyPaneSettings(); });
    }
    m_applyToDataType = new QCheckBox(ToQString(LoadString(IDS_PANE_APPLY_TO_DATA_TYPE)), settings);
    grid->addWidget(m_applyToDataType, line, 0, 1, 2);
    // Column 2 is empty and takes the spare width, which keeps the controls together at the left.
    grid->setColumnStretch(2, 1);

    m_grid = new CPolygraphControl(m_registry, form);
    m_grid->Create(0, 0x50310000, QRect(), form, kGridId);

    auto* layout = new QVBoxLayout(form);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(settings);
    // The grid starts 20 pixels below the last check box and takes the rest of the bar.
    layout->addSpacing(20);
    layout->addWidget(m_grid, 1);

    // QComboBox::activated and QCheckBox::clicked fire for the user's actions, not for
    // setCurrentIndex or setChecked. Loading or resetting the pane therefore does not send these
    // settings back to the document; signals that also follow program changes would do so.
    connect(m_timebase, QOverload<int>::of(&QComboBox::activated), this, [this] { OnTimebaseSelChange(); });
    connect(m_gridMarkers, &QCheckBox::clicked, this, [this] { ApplyPaneSettings(); });
    connect(m_epochMarkers, &QCheckBox::clicked, this, [this] { ApplyPaneSettings(); });
}

// Answers null for an id that is not one of the four colour buttons.
ColourButton* CPolygraphBar::ColourButtonOf(int id) const
{
    switch (id)
    {
    case kBackgroundColourId:
        return m_backgroundColour;
    case kGridColourId:
        return m_gridColour;
    case kEpochColourId:
        return m_epochColour;
    case kCursorColourId:
        return m_cursorColour;
    default:
        return nullptr;
    }
}

// The timebase is not touched here; OnConfigClosed resets its index separately.
void CPolygraphBar::ResetPaneSettings()
{
    m_backgroundColour->SetColour(kDefaultBackground);
    m_gridColour->SetColour(kDefaultGrid);
    m_cursorColour->SetColour(kDefaultCursor);
    m_epochColour->SetColour(kDefaultEpoch);
    m_gridMarkers->setChecked(false);
    m_epochMarkers->setChecked(false);
}

// Runs from the posted message, after construction and again after a configuration closes. It may
// come before any broadcast has supplied a document, hence the test below.
void CPolygraphBar::OnInitialiseBar()
{
    m_timebase->clear();
    for (int seconds : kDisplayTimebases)
        m_timebase->addItem(TimebaseEntryText(seconds));
    // Clearing the list lost the selection, so it is restored from the stored index.
    m_timebase->setCurrentIndex(m_timebaseIndex);
    if (m_document)
        if (const CRecordingConfig* config = m_document->GetConfiguration())
            m_grid->FillChannelTable(config);
}

// Keeps the index in the member as well, because the combo box loses its own when OnInitialiseBar
// refills it.
void CPolygraphBar::OnTimebaseSelChange()
{
    m_timebaseIndex = m_timebase->currentIndex();
    ApplyPaneSettings();
}

// The new pane carries the settings only; no rows are added to it here. Without a document or a
// pane object nothing happens and the modified flag stays.
void CPolygraphBar::ApplyPaneSettings()
{
    if (!m_document)
        return;
    ComPtr<IQvTracePane> pane;
    if (FAILED(m_registry.CreateInstance(kTracePaneProgId, &pane)) || !pane)
        return;
    WritePaneSettings(pane.Get());
    m_document->PaneChanged(m_paneIndex, pane.Get());
    m_modified = true;
}

bool CPolygraphBar::WritePaneSettings(IQvTracePane* pane)
{
    // An empty combo box reports -1. The range test then skips the timebase without failing, and
    // the other settings are still written.
    const int selection = m_timebase->currentIndex();
    if (selection >= 0 && selection < static_cast<int>(kDisplayTimebases.size()) &&
        FAILED(pane->SetTimebase(kDisplayTimebases[static_cast<std::size_t>(selection)])))
        return false;
    // The markers travel as 16-bit booleans: VARIANT_TRUE when checked, as the server gives them back.
    const auto marker = [](const QCheckBox* box) { return box->isChecked() ? VARIANT_TRUE : VARIANT_FALSE; };
    // ColourOf makes the opposite conversion when a pane is loaded.
    const auto colour = [](const ColourButton* button)
    { return static_cast<std::int32_t>(button->GetColour()); };
    // The calls are wrapped in functions so that they run one by one in the loop below and stop at
    // the first failure; written directly in the list, all of them would run. A height weight that
    // is not positive counts as unknown and is left out, with S_OK so that the loop goes on.
    const std::function<HRESULT()> writes[] = {
        [&] { return pane->SetBackgroundColour(colour(m_backgroundColour)); },
        [&] { return pane->SetGridMarkers(marker(m_gridMarkers)); },
        [&] { return pane->SetEpochMarkers(marker(m_epochMarkers)); },
        [&] { return pane->SetGridColour(colour(m_gridColour)); },
        [&] { return pane->SetEpochColour(colour(m_epochColour)); },
        [&] { return pane->SetCursorColour(colour(m_cursorColour)); },
        [&] { return m_heightWeight > 0.0 ? pane->SetHeight(m_heightWeight) : S_OK; },
    };
    for (const auto& write : writes)
        if (FAILED(write()))
            return false;
    return true;
}

// Each value goes into its widget as soon as it is read, so an error partway leaves the earlier
// settings changed and the later ones, with the rows, as they were.
void CPolygraphBar::LoadPaneSettings(IQvTracePane* pane)
{
    std::int32_t value = 0;
    ThrowIfFailed(pane->GetTimebase(&value));
    const int index = TimebaseIndexOf(value);
    if (index >= 0)
    {
        m_timebase->setCurrentIndex(index);
        // Stored besides being selected: if the list has not been filled yet, the selection has no
        // effect and OnInitialiseBar makes it from this index.
        m_timebaseIndex = index;
    }
    ThrowIfFailed(pane->GetBackgroundColour(&value));
    m_backgroundColour->SetColour(ColourOf(value));
    ThrowIfFailed(pane->GetCursorColour(&value));
    m_cursorColour->SetColour(ColourOf(value));
    ThrowIfFailed(pane->GetEpochColour(&value));
    m_epochColour->SetColour(ColourOf(value));
    ThrowIfFailed(pane->GetGridColour(&value));
    m_gridColour->SetColour(ColourOf(value));
    // The height is read untested; a failed read must not leave a made-up weight to be written back.
    double height = -1.0;
    m_heightWeight = SUCCEEDED(pane->GetHeight(&height)) ? height : -1.0;
    VARIANT_BOOL shown = VARIANT_FALSE;
    ThrowIfFailed(pane->GetGridMarkers(&shown));
    m_gridMarkers->setChecked(shown != VARIANT_FALSE);
    ThrowIfFailed(pane->GetEpochMarkers(&shown));
    m_epochMarkers->setChecked(shown != VARIANT_FALSE);
    ComPtr<IQvCollection> traces;
    ThrowIfFailed(pane->GetTraces(traces.Put()));
    m_grid->LoadFromTracePane(traces.Get());
    // The next scheduled apply is dropped, so that it does not write the values just loaded back
    // to the document.
    m_skipNextApply = true;
}

// The grid creates the pane with its rows, and the settings are then added to the same object.
// Without a pane the bar's flag is left alone.
ComPtr<IQvTracePane> CPolygraphBar::SaveToTracePane()
{
    ComPtr<IQvTracePane> pane = m_grid->SaveToTracePane();
    if (!pane)
        return nullptr;
    WritePaneSettings(pane.Get());
    m_modified = false;
    return pane;
}

// Each request restarts the wait: requests at 0 and 1000 ms lead to one apply at about 2500 ms.
// The skip flag swallows a single request and does not stop a timer that is already running.
void CPolygraphBar::ScheduleApplyPaneSettings()
{
    if (m_skipNextApply)
    {
        m_skipNextApply = false;
        return;
    }
    if (m_deferredTimer)
        KillTimer(m_deferredTimer);
    // If the timer cannot be set, 0 is stored, which means that none is pending.
    m_deferredTimer = SetTimer(kDeferredApplyTimer, kDeferredApplyMs) ? kDeferredApplyTimer : 0;
}

// The help key is tried first; a key it does not handle goes on to the base class.
void CPolygraphBar::keyPressEvent(QKeyEvent* event)
{
    if (!HandleHelpKey(this, *event, kHelpTopic))
        QWidget::keyPressEvent(event);
}

void CPolygraphBar::OnTimer(UINT_PTR id)
{
    // The test for 0 is needed because m_deferredTimer is also 0 when nothing is pending, so the
    // first comparison alone would let that id through.
    if (id != m_deferredTimer || id == 0)
        return;
    // The timer would repeat, so it is stopped and forgotten before the settings are applied.
    KillTimer(id);
    m_deferredTimer = 0;
    ApplyPaneSettings();
}

// The document is resolved for each broadcast and may become null, in which case only the closing
// of the configuration is still handled.
void CPolygraphBar::Notify(CNyxarDoc* document, int code, std::intptr_t parameter)
{
    m_document = m_resolver ? m_resolver(document) : nullptr;
    m_grid->SetDocument(m_document);
    if (code == DN_CONFIG_CLOSED)
    {
        OnConfigClosed();
        return;
    }
    if (!m_document)
        return;
    switch (code)
    {
    case DN_TRACE_LAYOUT_LOADED:
        OnTraceLayoutLoaded();
        break;
    case DN_PANE_HEIGHTS_CHANGED:
        // No pane test is needed here, unlike in the cases below: each bar fetches the height of
        // its own pane.
        m_heightWeight = m_document->GetDisplayChange().GetPaneHeight(m_paneIndex);
        ApplyPaneSettings();
        break;
    case DN_PANE_SPLIT_MOVED:
        if (m_document->GetDisplayChange().m_paneIndex == m_paneIndex)
        {
            m_grid->SetRowSizes(m_document->GetDisplayChange().m_traceHeights);
            // Row heights go to the grid only and no pane is sent to the document, so the change
            // is just marked for the next save.
            m_modified = true;
        }
        break;
    case DN_VIEW_TRACE_SCALED:
        if (m_document->GetDisplayChange().m_paneIndex == m_paneIndex)
            OnTraceScaled(static_cast<int>(parameter));
        break;
    case DN_TIMEBASE_CHANGED:
    {
        // An index outside the table would leave the combo box without a selection.
        const int index = m_document->GetDisplayChange().m_timebaseIndex;
        if (m_document->GetDisplayChange().m_paneIndex == m_paneIndex && index >= 0 &&
            index < static_cast<int>(kDisplayTimebases.size()))
        {
            m_timebaseIndex = index;
            m_timebase->setCurrentIndex(m_timebaseIndex);
            // Called by hand because setCurrentIndex does not emit activated.
            OnTimebaseSelChange();
        }
        break;
    }
    case DN_INPUT_CHANGED:
    {
        std::string name;
        std::string previous;
        // The flag tells new settings from a new name; any other value is ignored. Only a rename
        // uses the previous name.
        const int flag = m_document->GetRenamedInput(&name, &previous);
        if (flag == kInputSettingsChanged)
            OnInputSettingsChanged(name);
        else if (flag == kInputRenamed)
            OnInputRenamed(previous, name);
        break;
    }
    default:
        break;
    }
}

// Stops a pending apply, so that settings of the closed configuration are not sent later. The
// timebase index is set before the message is posted, because OnInitialiseBar selects from it when
// it refills the list.
void CPolygraphBar::OnConfigClosed()
{
    m_grid->ClearRows();
    m_timebaseIndex = kInitialTimebaseIndex;
    if (m_deferredTimer)
        KillTimer(m_deferredTimer);
    m_deferredTimer = 0;
    m_skipNextApply = true;
    m_modified = false;
    ResetPaneSettings();
    PostMessage(GetSafeHwnd(), WM_TRACEBAR_INITIALISE);
}

// Loads this bar's pane from the montage. A ComError from any step, including LoadPaneSettings,
// ends the work without the broadcast and without clearing the modified flag.
void CPolygraphBar::OnTraceLayoutLoaded()
{
    try
    {
        const ComPtr<IQvMontage> montage = m_document->GetMontage();
        if (!montage)
            return;
        ComPtr<IQvCollection> panes;
        ThrowIfFailed(montage->GetTracePanes(panes.Put()));
        ThrowIfFailed(panes ? S_OK : E_POINTER);
        std::int32_t count = 0;
        ThrowIfFailed(panes->Count(&count));
        // Pane indices start at 0 but Item counts from 1: with three panes, index 2 reads item 3.
        // For index 3 nothing is loaded, yet the broadcast below is still sent.
        if (m_paneIndex < count)
        {
            ComPtr<IUnknown> item;
            ThrowIfFailed(panes->Item(m_paneIndex + 1, item.Put()));
            const ComPtr<IQvTracePane> pane = QueryAs<IQvTracePane>(item.Get());
            ThrowIfFailed(pane ? S_OK : E_NOINTERFACE);
            LoadPaneSettings(pane.Get());
            m_modified = false;
        }
        m_document->Broadcast(DN_PANES_CHANGED, 0, nullptr);
    }
    catch (const ComError&)
    {
        // The pane keeps what it had; the layout's other panes load on their own.
    }
}
