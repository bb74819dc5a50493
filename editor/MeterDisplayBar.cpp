/*
 * Keeps one meter on the meter control for each usable channel of a trace layout and writes new
 * values into it as text. Notify drives everything: layout and meter-list codes rebuild the meters
 * from names, configuration codes bind the existing ones again, and value codes fetch the latest
 * sample and pass it through ValueText to the control. Binding has to follow building, because a
 * frame meter shows nothing until Bind has given it a slot. The handles in m_meters tie each entry
 * to its counterpart on the control, and m_nFrameLayout tells which frame layout the slots belong
 * to.
 */
#include "editor/MeterDisplayBar.h"

#include "components/interfaces/Montage.h"
#include "components/meter/MeterControl.h"
#include "editor/MeterConfigBar.h"
#include "editor/MeterFont.h"
#include "foundation/AppServices.h"
#include "platform/com/SafeArray.h"
#include "recording/ChannelInfo.h"
#include "recording/ChannelList.h"
#include "recording/RecordingConfig.h"
#include "res/BroadcastCodes.h"
#include "shell/NyxarDoc.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <algorithm>
#include <bit>
#include <cmath>

CMeterHelper::CMeterHelper(std::string name, std::string unit, std::int32_t type, std::int32_t channelId,
                           bool userInput)
    : m_name(std::move(name)), m_unit(std::move(unit)), m_type(type), m_channelId(channelId)
{
    // The type doubles as the display kind: a user input of type 2 becomes kStep, while type 2
    // without the user flag becomes kPlain. Any other type stays kNone, and AddMeter turns such
    // channels away.
    if (type == 1 || type == 2)
        m_displayKind = userInput ? type : kPlain;
}

void CMeterHelper::Bind(const CChannelInfo* descriptor, const CRecordingConfig* frames)
{
    // Starting from slot 0 means that binding again never leaves a slot of an earlier layout
    // behind when the channel is not found in the new one.
    m_frameSlot = 0;
    m_sourceKind = kFrame;
    if (descriptor && descriptor->IsAsynchronous())
    {
        // An asynchronous channel needs no slot, as ShowLastValue reads its values from the
        // document by channel id.
        m_sourceKind = descriptor->IsDiscrete() ? kDiscrete : kAsync;
        return;
    }
    // The frames hold the channel as the device records it, which need not be how the configuration has
    // it; a channel with no word in a block (not recorded) has a slot that is its neighbour's.
    const CChannelInfo* recorded = frames ? frames->FindChannelById(m_channelId) : nullptr;
    // The rate test asks for at least one sample per block: at 10 blocks a second a channel
    // sampled at 10 passes, and one sampled at 5 keeps slot 0. A block rate of 0 is refused
    // separately, since a sample rate of 0 would otherwise pass the comparison.
    if (recorded && !recorded->IsAsynchronous() && recorded->GetSlot() > 0 &&
        recorded->GetSampleRate() >= frames->GetBlocksPerSecond() && frames->GetBlocksPerSecond() > 0)
        m_frameSlot = recorded->GetSlot();
}

float CMeterHelper::ClampValue(float value) const
{
    if (m_lower == -1 && m_upper == -1)
        return value;
    // The upper limit is applied last and wins if the limits are crossed: 5 with lower 10 and
    // upper 3 gives 3.
    return std::min(std::max(value, m_lower), m_upper);
}

std::string CMeterHelper::ValueText(double value, const NumberLocale& locale) const
{
    if (m_type == 2)
    {
        // Truncation goes towards zero, so 2.9 picks label 2 and -0.5 picks label 0. The range is
        // tested while the value is still a double, because converting a negative, huge or NaN
        // value to an index first would be undefined; those give an empty text.
        const double step = std::trunc(value);
        if (step >= 0 && step < static_cast<double>(m_stepLabels.size()))
            return m_stepLabels[static_cast<std::size_t>(step)];
        return {};
    }
    return MeterNumberText(value, m_unit, locale);
}

std::string MeterNumberText(double value, const std::string& unit, const NumberLocale& locale)
{
    // Negative zero compares equal to 0 as well, so it shows without a sign.
    if (value == 0)
        return "0 " + unit;
    const double magnitude = std::fabs(value);
    // The size is judged without the sign and before rounding: -12.34 gets one decimal, 0.5 gets
    // three.
    const int decimals = magnitude >= 100 ? 0 : magnitude >= 10 ? 1 : magnitude >= 1 ? 2 : 3;
    std::string text;
    FormatLocaleNumber(value, decimals, false, text, locale);
    return text + " " + unit;
}

CMeterDisplayBar::CMeterDisplayBar(int controlId, const std::string& caption, QSize initialSize)
    : CDockingBar(controlId, caption, BarKind::Dialog, initialSize)
{
}

CMeterDisplayBar::~CMeterDisplayBar()
{
    // The control is a child widget, which Qt deletes only in the base class destructor, so it
    // still exists here to take the RemoveMeter calls.
    RemoveAllMeters();
}

bool CMeterDisplayBar::OnCreate()
{
    // Until this runs m_control is null, which is why the methods that use it test it first.
    m_control = new CMeterControl(this);
    m_control->setObjectName(QStringLiteral("1111"));
    // Room for one meter while the bar is docked or floated empty.
    m_control->setMinimumSize(75, 50);
    setWidget(m_control);
    return true;
}

void CMeterDisplayBar::Notify(CNyxarDoc* document, int code, std::intptr_t parameter)
{
    // Stored before the switch because the handlers below read the member, not the argument.
    m_pDocument = document;
    // A failing meter control must not take the program down: every handler ends with no half-built meters.
    try
    {
        switch (code)
        {
        case DN_CONFIG_REFRESH:
        case DN_CONFIG_LOADED:
            // Meters built before this configuration take its word on where their values come from.
            BindMeters(document ? document->GetFrameLayout().get() : nullptr);
            // The font is set with the first configuration only; later changes arrive as
            // DN_METER_FONT_CHANGED.
            if (!m_bFontApplied)
                ApplyMeterFont();
            break;
        case DN_TRACE_LAYOUT_LOADED:
        {
            // Removed here and not just in BuildMeters, which is not reached when the layout has
            // no montage or meter bar; the old layout's meters must go even then.
            RemoveAllMeters();
            ComPtr<IQvMontage> montage = document ? document->GetMontage() : ComPtr<IQvMontage>();
            ComPtr<IQvMeterBar> meterBar;
            if (montage && SUCCEEDED(montage->GetMeterBar(meterBar.Put())))
                BuildMeters(meterBar.Get());
            break;
        }
        case DN_METER_FRAME_VALUES:
            ShowFrameValues();
            break;
        case DN_METER_ASYNC_VALUE:
        case DN_METER_DISCRETE_VALUE:
            // The parameter carries the channel id, and the code itself tells which of the two
            // series to read.
            ShowLastValue(static_cast<std::int32_t>(parameter), code == DN_METER_DISCRETE_VALUE);
            break;
        case DN_METER_FONT_CHANGED:
            ApplyMeterFont();
            break;
        case DN_METER_BAR_CHANGED:
            BuildMeters(document ? document->GetMeterBar().Get() : nullptr);
            break;
        case DN_CONFIG_CLOSED:
            RemoveAllMeters();
            update();
            break;
        default:
            break;
        }
    }
    catch (const std::exception&)
    {
        RemoveAllMeters();
    }
}

void CMeterDisplayBar::BuildMeters(IQvMeterBar* meterBar)
{
    RemoveAllMeters();
    for (const std::string& name : GetMeterNames(meterBar))
        AddMeter(name);
    BindMeters(m_pDocument ? m_pDocument->GetFrameLayout().get() : nullptr);
}

void CMeterDisplayBar::AddMeter(const std::string& name)
{
    const std::shared_ptr<CChannelList> list = m_pDocument ? m_pDocument->GetChannelList(true) : nullptr;
    const int index = list ? list->FindChannel(name) : -1;
    // A name the channel list does not know is skipped, so there can be fewer meters than names.
    if (index < 0)
        return;
    const SChannelListEntry* entry = list->GetChannel(index);
    if (!entry || (entry->m_type != 1 && entry->m_type != 2))
        return;
    auto meter = std::make_unique<CMeterHelper>(name, list->FormatRangeText(index, -1), entry->m_type, entry->m_id,
                                                entry->m_userInput != 0);
    if (!m_control)
        return;
    // A step meter lists the input's step names, so that its values can be shown.
    for (int step = 0; step < list->GetStepCount(index); ++step)
        if (const std::string* label = list->GetStepName(index, step))
            meter->m_stepLabels.push_back(*label);
    const CChannelInfo* descriptor = FindDescriptor(entry->m_id);
    const float initial = descriptor ? descriptor->GetInitialValue() : 0.0f;
    switch (meter->m_displayKind)
    {
    case CMeterHelper::kPlain:
        meter->m_handle = m_control->AddMeter(name);
        break;
    case CMeterHelper::kValue:
        meter->m_handle = m_control->AddValueMeter(name, meter->m_unit, initial);
        break;
    case CMeterHelper::kStep:
        // The initial step is truncated in the same way as in ValueText, so 2.9 starts at step 2.
        meter->m_handle = m_control->AddStepMeter(name, static_cast<int>(initial), meter->m_stepLabels);
        break;
    default:
        return;
    }
    // Stored only once the control has returned a handle, so RemoveAllMeters has a real handle for
    // each entry.
    m_meters.push_back(std::move(meter));
}

const CChannelInfo* CMeterDisplayBar::FindDescriptor(std::int32_t channelId) const
{
    const CRecordingConfig* config = m_pDocument ? m_pDocument->GetConfiguration() : nullptr;
    return config ? config->FindChannelById(channelId) : nullptr;
}

void CMeterDisplayBar::BindMeters(const SFrameLayout* frames)
{
    const CRecordingConfig* layout = frames ? frames->m_config.get() : nullptr;
    for (const auto& meter : m_meters)
        meter->Bind(FindDescriptor(meter->m_channelId), layout);
    // Without a layout the id is 0, so the first frame carrying another id makes ShowFrameValues
    // bind the meters again.
    m_nFrameLayout = layout ? frames->m_id : 0;
}

void CMeterDisplayBar::RemoveAllMeters()
{
    // The control's meters go first, since the handles needed to remove them are lost with the
    // entries.
    if (m_control)
        for (const auto& meter : m_meters)
            m_control->RemoveMeter(meter->m_handle);
    m_meters.clear();
}

void CMeterDisplayBar::ApplyMeterFont()
{
    if (!m_control)
        return;
    m_control->setFont(ReadMeterFont().ToControlFont());
    m_control->updateGeometry();
    m_bFontApplied = true;
}

void CMeterDisplayBar::ShowFrameValues()
{
    const SDataFrame* frame = m_pDocument ? m_pDocument->GetCurrentFrame() : nullptr;
    if (!frame || !m_control)
        return;
    // A frame of another layout than the meters know (the device was configured anew): they find their
    // words in it first.
    if (frame->m_layout != m_nFrameLayout)
        BindMeters(m_pDocument->GetCurrentFrameLayout());
    const std::span<const std::uint32_t> words = frame->Data();
    for (const auto& meter : m_meters)
    {
        // Word 0 is the block's sequence number, never a channel's sample.
        const auto slot = static_cast<std::size_t>(meter->m_frameSlot);
        // The slot is tested for being below 1 in its signed form, and against the word count
        // because a frame may be shorter than the slot expects.
        if (meter->m_sourceKind != CMeterHelper::kFrame || meter->m_frameSlot < 1 || slot >= words.size())
            continue;
        // Each word holds the bit pattern of a 32-bit float, not an integer: 0x3F800000 is 1.0,
        // which a linear meter shows as 1 with two decimals.
        m_control->SetMeterText(meter->m_handle,
                                meter->ValueText(std::bit_cast<float>(words[slot]), m_locale));
    }
}

void CMeterDisplayBar::ShowLastValue(std::int32_t channelId, bool discrete)
{
    const auto found =
        std::find_if(m_meters.begin(), m_meters.end(),
                     [channelId](const auto& meter) { return meter->m_channelId == channelId; });
    if (found == m_meters.end() || !m_control || !m_pDocument)
        return;
    const CMeterHelper& meter = **found;
    // A notification of the kind the meter is not bound to is ignored, so a discrete meter never
    // shows a value from the asynchronous series.
    if (meter.m_sourceKind != (discrete ? CMeterHelper::kDiscrete : CMeterHelper::kAsync))
        return;
    double value = 0;
    if (discrete)
    {
        const std::span<const double> series = m_pDocument->GetDiscreteValues(channelId);
        if (series.empty())
            return;
        // Just the newest value is shown; earlier ones in the series are passed over.
        value = series.back();
    }
    else
    {
        const std::span<const float> samples = m_pDocument->GetAsyncValues(channelId);
        if (samples.empty())
            return;
        value = samples.back();
    }
    m_control->SetMeterText(meter.m_handle, meter.ValueText(value, m_locale));
}

void CMeterDisplayBar::keyPressEvent(QKeyEvent* event)
{
    if (!HandleHelpKey(this, *event, CMeterConfigBar::kHelpTopic))
        CDockingBar::keyPressEvent(event);
}

void CMeterDisplayBar::contextMenuEvent(QContextMenuEvent* event)
{
    auto* frame = qobject_cast<QMainWindow*>(parentWidget());
    if (!frame)
        return;
    const Qt::DockWidgetArea current = frame->dockWidgetArea(this);
    QMenu menu(this);
    const struct
    {
        const char* text;
        Qt::DockWidgetArea area;
    } sides[] = {{"Dock Right", Qt::RightDockWidgetArea},
                 {"Dock Left", Qt::LeftDockWidgetArea},
                 {"Dock Top", Qt::TopDockWidgetArea},
                 {"Dock Bottom", Qt::BottomDockWidgetArea}};
    for (const auto& side : sides)
    {
        QAction* action = menu.addAction(QString::fromLatin1(side.text));
        action->setCheckable(true);
        action->setChecked(side.area == current);
        action->setData(static_cast<int>(side.area));
    }
    // exec returns null when the menu is dismissed. The chosen action belongs to the menu, which
    // lives until the end of this method, so its data can still be read.
    if (QAction* chosen = menu.exec(event->globalPos()))
        DockAt(static_cast<Qt::DockWidgetArea>(chosen->data().toInt()));
}

void CMeterDisplayBar::DockAt(Qt::DockWidgetArea area)
{
    auto* frame = qobject_cast<QMainWindow*>(parentWidget());
    if (!frame)
        return;
    // A strip along the side: 75 pixels wide at the left or right, 50 high at the top or bottom.
    frame->addDockWidget(area, this);
    // resizeDocks sets sizes along one direction, so a bar at the left or right needs
    // Qt::Horizontal to change its width. The bar must already be in its new area for the size to
    // apply there.
    const bool vertical = area == Qt::LeftDockWidgetArea || area == Qt::RightDockWidgetArea;
    frame->resizeDocks({this}, {vertical ? 75 : 50}, vertical ? Qt::Horizontal : Qt::Vertical);
}
