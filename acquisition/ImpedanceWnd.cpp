/*
 * Shows measured impedances as coloured bars, with a slider for the threshold that sets their
 * colours. LoadImpedanceChannels reads which channels have impedance, BuildBars matches that list
 * with the recording's channels, and SetImpedanceData fills the rows built; a newly loaded list
 * shows only after BuildBars runs again. Painting, slider and button all shift by m_nScrollPos, so
 * whatever changes it must also call MoveControls. A new threshold repaints at once, but the
 * owner's window hears of it only after a short delay.
 */
#include "acquisition/ImpedanceWnd.h"

#include "foundation/AppRegistry.h"
#include "foundation/SettingsAccessors.h"
#include "foundation/SharedUtils.h"
#include "platform/StringConv.h"
#include "platform/XmlDom.h"
#include "platform/com/ComError.h"
#include "recording/DataThreadOwner.h"
#include "recording/ImpedanceData.h"
#include "recording/RecordingConfig.h"
#include "res/FrameMessages.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <algorithm>
#include <cmath>

namespace
{
constexpr char kSection[] = "Settings";
constexpr char kThresholdEntry[] = "ImpdanceThreshold"; // the name the settings have always had
constexpr int kDefaultThresholdOhms = 10000;
constexpr int kTopRow = 60;
// The least distance from one row to the next, and the height of a bar.
constexpr int kMinRowPitch = 20;
constexpr int kRowHeight = 15;
// Between the text of one row and the next.
constexpr int kRowGap = 2;
constexpr int kLineStep = 10;
const QChar kOhm(0x03A9);

CAppRegistry OpenSettings()
{
    return CAppRegistry(true, kSettingsCompany, kAcquisitionProductFolder);
}

// k of a value: whole kOhm, rounded, at most 100.
int KiloOhms(float ohms)
{
    // Adding a half before the cut to int rounds to the nearest: 4600 ohms gives 5, 4400 gives 4,
    // and 250000 stops at 100.
    return std::min(100, static_cast<int>(ohms / 1000.0f + 0.5f));
}

QString NumberText(float ohms)
{
    const int k = KiloOhms(ohms);
    // Because of the rounding, "100+" begins at 99500 ohms.
    return k >= 100 ? QStringLiteral("100+") : QString::number(k);
}
} // namespace

// The constructor measures this font for the row height and Paint draws with it, so both must keep
// using the same one.
QFont CImpedanceWnd::TextFont()
{
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(15);
    font.setBold(true);
    return font;
}

std::uint32_t DarkenColour(std::uint32_t colour)
{
    // Takes two thirds of each colour byte, red being the lowest; multiplying first keeps the
    // precision. 0x00FF80 becomes 0x00AA55: 128 gives 85 and 255 gives 170. The top byte is
    // dropped.
    const std::uint32_t red = (colour & 0xFF) * 2 / 3;
    const std::uint32_t green = ((colour >> 8) & 0xFF) * 2 / 3;
    const std::uint32_t blue = ((colour >> 16) & 0xFF) * 2 / 3;
    return red | green << 8 | blue << 16;
}

// m_nRowPitch is worked out from m_nTextHeight, so the class must declare m_nTextHeight first. A
// text height of 17 gives a pitch of 20, the minimum; a height of 22 gives 24.
CImpedanceWnd::CImpedanceWnd()
    : m_slider(new QSlider(Qt::Horizontal, this)), m_button(new QPushButton(QStringLiteral("Save\nResults"), this)),
      m_scrollBar(new QScrollBar(Qt::Vertical, this)), m_nTextHeight(QFontMetrics(TextFont()).height()),
      m_nRowPitch(std::max(kMinRowPitch, m_nTextHeight + kRowGap))
{
    // The settings hold ohms, the window holds kOhm: 10000 becomes 10. The clamp keeps an odd
    // stored number within the slider's range.
    const int stored = OpenSettings().GetInt(kSection, kThresholdEntry, kDefaultThresholdOhms);
    m_fThreshold = std::clamp(static_cast<float>(stored) / 1000.0f, 0.0f, 100.0f);
    setObjectName(QStringLiteral("impedanceWindow"));
    CreateHandle(this);
    m_scrollBar->setRange(0, 100);
    m_scrollBar->setValue(0);
    m_slider->setObjectName(QStringLiteral("impedanceThreshold"));
    m_slider->setTickPosition(QSlider::TicksBothSides);
    m_slider->setRange(0, 100);
    // Set before the slider is connected, so the stored threshold does not count as a change and
    // starts no timer. The slider drops a fraction: 7.5 shows as 7, while m_fThreshold stays 7.5
    // until the slider moves.
    m_slider->setValue(static_cast<int>(m_fThreshold));
    m_slider->setGeometry(95, 20, 130, 30);
    m_button->setObjectName(QStringLiteral("saveResults"));
    m_button->setGeometry(10, 10, 70, 40);
    m_button->setEnabled(false);
    QObject::connect(m_slider, &QSlider::valueChanged, this, [this] { OnHScroll(); });
    QObject::connect(m_button, &QPushButton::clicked, this, [this] { Notify(IMPN_SAVE_RESULTS); });
    // actionTriggered comes from scroll actions and not from setValue, so the setValue calls in
    // OnVScroll and UpdateScrollRange do not come back here. It arrives before the bar takes over
    // its new value, and the setValue in OnVScroll replaces the bar's own step with this window's.
    QObject::connect(m_scrollBar, &QScrollBar::actionTriggered, this,
                     [this](int action)
                     {
                         switch (action)
                         {
                         case QAbstractSlider::SliderSingleStepSub: OnVScroll(0); break;
                         case QAbstractSlider::SliderSingleStepAdd: OnVScroll(1); break;
                         case QAbstractSlider::SliderPageStepSub: OnVScroll(2); break;
                         case QAbstractSlider::SliderPageStepAdd: OnVScroll(3); break;
                         // value() is still the old one at this point; sliderPosition() is where
                         // the thumb has been dragged.
                         case QAbstractSlider::SliderMove: OnVScroll(5, m_scrollBar->sliderPosition()); break;
                         default: break;
                         }
                     });
}

CImpedanceWnd::~CImpedanceWnd()
{
    // Back to ohms, the unit the constructor reads.
    OpenSettings().WriteInt(kSection, kThresholdEntry, static_cast<int>(m_fThreshold * 1000.0f));
}

bool CImpedanceWnd::Create(QWidget* parent, HWND notify, int id)
{
    setParent(parent);
    setProperty("controlId", id);
    m_notify = notify;
    // Needed after setParent, which hides a widget.
    show();
    return true;
}

void CImpedanceWnd::Notify(WPARAM code) const
{
    // Posted, not sent: the call returns before the owner handles it. Without an owner's window
    // nothing happens.
    if (m_notify)
        PostMessage(m_notify, WM_IMPEDANCE_NOTIFY, code, 0);
}

void CImpedanceWnd::LoadImpedanceChannels(const std::string& capabilitiesXml)
{
    // Emptied first, so a text that does not load leaves no channels and no reference row from the
    // one before.
    m_channels.clear();
    m_bHasReference = false;
    // A ComError ends the reading quietly; channels already read stay in the list.
    try
    {
        XmlDocument document;
        if (!document.LoadXml(capabilitiesXml))
            return;
        const XmlNode reference = document.Node().SelectSingleNode("./PSGCAPABILITIES/REFIMPEDANCE");
        m_bHasReference = reference && reference.Text() == "YES";
        const XmlNode channels = document.Node().SelectSingleNode("./PSGCAPABILITIES/CHANNELS");
        if (!channels)
            return;
        for (const XmlNode& channel : channels.ChildElements())
        {
            if (channel.Name() != "CHANNEL")
                continue;
            const XmlNode id = channel.SelectSingleNode("./ID");
            const XmlNode impedance = channel.SelectSingleNode("./IMPEDANCE");
            if (!id || !impedance)
                continue;
            const int number = std::atoi(id.Text().c_str());
            // Negative numbers are left out, since kDualFlag is combined with the number as a bit
            // below and BuildBars masks it off again to compare ids.
            if (number < 0 || m_channels.size() >= static_cast<std::size_t>(kMaxBars))
                continue;
            if (impedance.Text() == "YES")
                m_channels.push_back(number);
            else if (impedance.Text() == "DUAL")
                m_channels.push_back(number | kDualFlag);
        }
    }
    catch (const ComError&)
    {
    }
}

void CImpedanceWnd::BuildBars(const CRecordingConfig& config)
{
    std::size_t rows = 0;
    // Hands out the next row, reusing a bar that exists and allocating only past the end. The bars
    // are held by pointer, so the reference stays good when the vector grows. Rows left over from
    // a longer list are cut off by the resize further down.
    const auto nextRow = [&]() -> SImpedanceBar&
    {
        if (rows == m_bars.size())
            m_bars.push_back(std::make_unique<SImpedanceBar>());
        SImpedanceBar& bar = *m_bars[rows];
        bar.threshold = &m_fThreshold;
        bar.row = static_cast<int>(rows++);
        return bar;
    };
    if (m_bHasReference)
    {
        SImpedanceBar& bar = nextRow();
        bar.label = "Ref+GND";
        // No place among the channels: the save command gets -1 for the reference row.
        bar.channelPosition = -1;
        bar.dual = false;
    }
    int position = 0;
    for (std::int32_t i = 0; i < config.GetChannelCount() && rows < static_cast<std::size_t>(kMaxBars); ++i)
    {
        const CChannelInfo& channel = config.GetChannel(i);
        if (channel.IsAsynchronous() || channel.GetSampleRate() <= 0)
            continue;
        // The position counts the synchronous channels with a sample rate, listed for impedance or
        // not. With A synchronous but unlisted, B asynchronous and C listed, C gets position 1. So
        // it must be counted before the list is searched.
        const int channelPosition = position++;
        const auto entry = std::find_if(m_channels.begin(), m_channels.end(), [&](int listed)
                                        { return (listed & ~kDualFlag) == channel.GetId(); });
        if (entry == m_channels.end())
            continue;
        SImpedanceBar& bar = nextRow();
        bar.label = channel.GetName();
        bar.channelPosition = channelPosition;
        bar.dual = (*entry & kDualFlag) != 0;
    }
    m_bars.resize(rows);
    // Eight rows at a pitch of 20 give 60 + 160 = 220 pixels.
    m_nContentHeight = kTopRow + m_nRowPitch * static_cast<int>(m_bars.size());
    UpdateScrollRange(m_nClientHeight);
    // Called in any case, because UpdateScrollRange repaints only when it has to move the scroll
    // position.
    MoveControls();
}

void CImpedanceWnd::SetImpedanceData(const CImpedanceData& data)
{
    // The flag is set by loading, before any row exists. Testing for rows as well protects
    // m_bars[0] and keeps the subtraction below from wrapping round.
    const bool reference = m_bHasReference && !m_bars.empty();
    const std::size_t first = reference ? 1 : 0;
    // A record that does not cover every bar is ignored whole, the reference row included.
    if (data.GetMeasuredCount() < static_cast<std::int32_t>(m_bars.size() - first))
        return;
    if (reference)
    {
        m_bars[0]->value = data.GetReference();
        m_bars[0]->secondValue = -1.0f;
    }
    // The reference is not among the record's pairs: with a reference row, row 1 takes pair 0. The
    // pairs are expected in the order of the rows.
    for (std::size_t row = first; row < m_bars.size(); ++row)
        data.GetPair(static_cast<std::int32_t>(row - first), &m_bars[row]->value, &m_bars[row]->secondValue);
    // Bars and values start at x 80 or further right; the names to their left do not change.
    update(QRect(80, 0, std::max(0, ClientWidth() - 80), height()));
}

void CImpedanceWnd::EnableSaveButton()
{
    m_button->setEnabled(true);
}

std::unique_ptr<TSaveImpedanceCmd> CImpedanceWnd::MakeSaveImpedanceCmd() const
{
    auto command = std::make_unique<TSaveImpedanceCmd>(static_cast<std::int32_t>(m_bars.size()));
    // Entries go in row order with the values as measured, not rounded as on the screen.
    for (const auto& bar : m_bars)
        command->AddEntry(bar->channelPosition, bar->value, bar->secondValue);
    return command;
}

void CImpedanceWnd::QueueSaveImpedance(CDataThreadOwner& document) const
{
    document.QueueCommand(MakeSaveImpedanceCmd());
}

void CImpedanceWnd::SetThreshold(int kOhm)
{
    // Goes through the slider so that OnHScroll does the rest. Setting the value it already has
    // raises no signal, and so no notice to the owner.
    m_slider->setValue(std::clamp(kOhm, 0, 100));
}

void CImpedanceWnd::OnHScroll()
{
    m_fThreshold = static_cast<float>(m_slider->value());
    const int s = m_nScrollPos;
    update(QRect(80, kTopRow - s, std::max(0, std::min(ClientWidth(), 275) - 80), height()));
    update(QRect(245, 30 - s, 55, 30));
    // Each move starts the wait anew, so dragging the slider posts one notice after it comes to
    // rest, not one for each step.
    if (m_nPendingTimer != 0)
        KillTimer(m_nPendingTimer);
    m_nPendingTimer = SetTimer(kThresholdTimer, kThresholdDelayMs) ? kThresholdTimer : 0;
}

void CImpedanceWnd::OnTimer(UINT_PTR id)
{
    // Also drops a tick that arrives when no change is waiting.
    if (id != kThresholdTimer || m_nPendingTimer != kThresholdTimer)
        return;
    KillTimer(id);
    m_nPendingTimer = 0;
    Notify(IMPN_THRESHOLD_CHANGED);
}

int CImpedanceWnd::ClientWidth() const
{
    return std::max(0, width() - (m_scrollBar->isVisible() ? m_scrollBar->width() : 0));
}

void CImpedanceWnd::resizeEvent(QResizeEvent*)
{
    const int barWidth = m_scrollBar->sizeHint().width();
    m_scrollBar->setGeometry(width() - barWidth, 0, barWidth, height());
    // The scroll range depends on the height alone, so a change of width is passed over. An empty
    // size is too, which keeps the last usable height as the page step.
    if (width() > 0 && height() > 0 && height() != m_nClientHeight)
    {
        m_nClientHeight = height();
        UpdateScrollRange(m_nClientHeight);
    }
}

void CImpedanceWnd::UpdateScrollRange(int height)
{
    // With 220 pixels of content in a window 150 high, the position may go up to 70; one standing
    // at 90 is pulled back to 70 before the bar is set.
    m_nMaxScrollPos = m_nContentHeight - height;
    if (m_nMaxScrollPos > 0)
    {
        if (m_nScrollPos > m_nMaxScrollPos)
        {
            m_nScrollPos = m_nMaxScrollPos;
            MoveControls();
        }
        // The range goes first, because setValue cuts its argument to the range in force.
        m_scrollBar->setRange(0, m_nMaxScrollPos);
        m_scrollBar->setPageStep(std::max(1, height));
        m_scrollBar->setValue(m_nScrollPos);
    }
    else
    {
        // Negative when the content is shorter than the window. OnVScroll clamps between 0 and
        // this, so it must not stay below 0.
        m_nMaxScrollPos = 0;
        m_scrollBar->setRange(0, 0);
        // Everything fits: what was scrolled away comes back into view.
        if (m_nScrollPos != 0)
        {
            m_nScrollPos = 0;
            MoveControls();
        }
    }
}

void CImpedanceWnd::OnVScroll(int code, int thumb)
{
    int position = m_nScrollPos;
    // Codes 0 and 1 move by a line, 2 and 3 by a window height, 5 to the thumb. A line up from
    // position 5 would give -5 and is held at 0.
    switch (code)
    {
    case 0: position -= kLineStep; break;
    case 1: position += kLineStep; break;
    case 2: position -= m_nClientHeight; break;
    case 3: position += m_nClientHeight; break;
    case 5: position = thumb; break;
    default: return;
    }
    m_nScrollPos = std::clamp(position, 0, m_nMaxScrollPos);
    m_scrollBar->setValue(m_nScrollPos);
    MoveControls();
}

void CImpedanceWnd::MoveControls()
{
    // The places given in the constructor less the scroll position, so the controls travel with
    // the painted rows.
    m_slider->move(95, 20 - m_nScrollPos);
    m_button->move(10, 10 - m_nScrollPos);
    update();
}

std::string CImpedanceWnd::SingleValueText(float ohms)
{
    if (ohms == kUnknownValue)
        return "Unknown";
    return FromQString(NumberText(ohms) + QStringLiteral(" k") + kOhm);
}

void CImpedanceWnd::PaintBar(QPainter& painter, float ohms, int x0, double w, int extentEnd, int rowTop) const
{
    // The bar stands level with the text beside it.
    const int y = rowTop + (m_nTextHeight - kRowHeight) / 2;
    const int k = KiloOhms(ohms);
    int drawnTo = x0;
    for (int step = 0; step < k; ++step)
    {
        // Each kOhm is a strip w wide, and both edges are computed from the step number, so
        // neighbours meet and rounding does not add up. With w 1.2 and x0 100, step 4 runs from
        // 104 to 106.
        const int left = static_cast<int>(step * w) + x0;
        const int right = static_cast<int>((step + 1) * w) + x0;
        // At w 0.6 some steps get no pixel: step 0 runs from 0 to 0, step 1 from 0 to 1.
        if (right <= left)
            continue;
        // A strip is coloured by its own place against the threshold, not by the bar's total: at
        // threshold 10, step 5 is 50 percent and step 20 is 200. A threshold of 0 would divide by
        // zero, so every strip then counts as 100.
        const int percent = m_fThreshold == 0.0f ? 100 : static_cast<int>(step * 100 / m_fThreshold);
        painter.fillRect(QRect(left, y, right - left, kRowHeight), ToQColor(PercentToColour(percent)));
        drawnTo = right;
    }
    // The rest of the scale is filled blank, so the full length of 100 kOhm stays visible behind a
    // short bar.
    if (drawnTo < extentEnd)
        painter.fillRect(QRect(drawnTo, y, extentEnd - drawnTo, kRowHeight), palette().color(QPalette::Base));
}

void CImpedanceWnd::Paint(QPainter& painter, const QSize& size) const
{
    painter.fillRect(QRect(QPoint(0, 0), size), palette().color(QPalette::Button));
    painter.setFont(TextFont());
    painter.setPen(palette().color(QPalette::ButtonText));
    const int s = m_nScrollPos;
    // A text is as high as its font draws it: the rows are spaced by the font's height, not a fixed one.
    const int h = m_nTextHeight;
    const auto text = [&](const QRect& clip, const QString& line)
    {
        // The clip must not outlive this text, or the bars drawn next would be cut to it.
        painter.save();
        painter.setClipRect(clip);
        painter.drawText(clip, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, line);
        painter.restore();
    };
    for (const auto& bar : m_bars)
    {
        const int y = kTopRow + m_nRowPitch * bar->row - s;
        // A row wholly above the window is skipped; one partly above is still drawn.
        if (y <= -h)
            continue;
        if (!bar->dual)
        {
            text(QRect(10, y, 80, h), ToQString(bar->label));
            // An unknown value gets no bar, only the word beside it.
            if (bar->value != kUnknownValue)
                PaintBar(painter, bar->value, 100, 1.2, 220, y);
            text(QRect(225, y, 200, h), ToQString(SingleValueText(bar->value)));
        }
        else
        {
            text(QRect(10, y, 60, h), ToQString(bar->label));
            // Two bars share the row at half the scale: 100 steps of 0.6 make 60 pixels, from 80
            // to 140 and from 175 to 235. The numbers carry no unit.
            PaintBar(painter, bar->value, 80, 0.6, 140, y);
            text(QRect(143, y, 29, h), NumberText(bar->value));
            PaintBar(painter, bar->secondValue, 175, 0.6, 235, y);
            text(QRect(240, y, 100, h), NumberText(bar->secondValue));
        }
    }
    PaintThresholdLabel(painter);
}

void CImpedanceWnd::PaintThresholdLabel(QPainter& painter) const
{
    const QString label = QString::number(static_cast<double>(m_fThreshold), 'f', 0) + QStringLiteral(" k") + kOhm;
    const QSize extent = painter.fontMetrics().size(Qt::TextSingleLine, label);
    const int s = m_nScrollPos;
    // The frame fits the text with two pixels on each side, which is why the text starts at 247
    // and 32 instead of 245 and 30. Dark edges above and left with light ones below and right make
    // it look sunken.
    const QRect frame(245, 30 - s, extent.width() + 4, extent.height() + 4);
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawLine(frame.topLeft(), frame.topRight());
    painter.drawLine(frame.topLeft(), frame.bottomLeft());
    painter.setPen(palette().color(QPalette::Light));
    painter.drawLine(frame.bottomLeft(), frame.bottomRight());
    painter.drawLine(frame.topRight(), frame.bottomRight());
    painter.setPen(palette().color(QPalette::ButtonText));
    // drawText at a point takes the baseline, so the ascent is added to the top edge.
    painter.drawText(QPoint(247, 32 - s + painter.fontMetrics().ascent()), label);
}

void CImpedanceWnd::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    Paint(painter, QSize(ClientWidth(), height()));
}
