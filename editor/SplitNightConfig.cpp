#include "editor/SplitNightConfig.h"

#include "editor/EditorSupport.h"
#include "foundation/AppServices.h"
#include "platform/NumberText.h"
#include "platform/ui/ColourButton.h"
#include "res/BroadcastCodes.h"
#include "shell/MainFrame.h"
#include "shell/NyxarDoc.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTimeEdit>
#include <algorithm>
#include <cmath>

namespace
{
constexpr char kCriteriaCaption[] = "Less than %d criteria met";

// The "Show Alert" box of each alert text.
constexpr std::array<std::pair<int, int>, 3> kAlertPairs = {{{1169, 1172}, {1170, 1173}, {1171, 1174}}};
} // namespace

int CriteriaCaptionCount(const std::string& minCriteria)
{
    if (minCriteria.empty())
        return 3;
    return std::clamp(ParseLeadingInt(minCriteria), 2, 5);
}

double TimeToDateValue(const QTime& time)
{
    return time.msecsSinceStartOfDay() / 86400000.0;
}

QTime DateValueToTime(double value)
{
    // Only the time of day counts; whole days before or after the base date are dropped.
    double fraction = std::fmod(std::fabs(value), 1.0);
    if (!std::isfinite(fraction))
        fraction = 0;
    const int seconds = std::clamp(static_cast<int>(std::lround(fraction * 86400.0)), 0, 86399);
    return QTime::fromMSecsSinceStartOfDay(seconds * 1000);
}

CSplitNightConfig::CSplitNightConfig(int controlId, const std::string& caption, QSize initialSize)
    : CDockingBar(controlId, caption, BarKind::Dialog, initialSize)
{
}

CSplitNightConfig::~CSplitNightConfig() = default;

bool CSplitNightConfig::OnCreate()
{
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("DecisionAssistPage"));
    if (CMainFrame* frame = CMainFrame::Of(this))
    {
        QPalette palette = page->palette();
        palette.setBrush(QPalette::Window, frame->GetBackgroundBrush());
        page->setPalette(palette);
        page->setAutoFillBackground(true);
    }
    BuildPage(page);
    setWidget(page);
    SetDefaults();
    ApplyEnableState();
    SetModified(false);
    return true;
}

void CSplitNightConfig::BuildPage(QWidget* page)
{
    auto makeEdit = [this](int id)
    {
        auto* edit = new QLineEdit;
        edit->setObjectName(QString::number(id));
        edit->setMaximumWidth(60);
        m_edits[id] = edit;
        QObject::connect(edit, &QLineEdit::textChanged, edit, [this, id] { OnEditChanged(id); });
        return edit;
    };
    auto makeCheck = [this](int id, const char* text)
    {
        auto* check = new QCheckBox(QString::fromUtf8(text));
        check->setObjectName(QString::number(id));
        m_checks[id] = check;
        QObject::connect(check, &QCheckBox::clicked, check, [this, id] { OnCheckClicked(id); });
        return check;
    };
    auto label = [](const char* text) { return new QLabel(QString::fromUtf8(text)); };

    auto* layout = new QGridLayout(page);
    int row = 0;
    layout->addWidget(makeCheck(IDC_ENABLE, "Enable Decision Assist"), row++, 0, 1, 4);

    auto criterion = [&](const char* text, int id, const char* after, QWidget* extra = nullptr)
    {
        layout->addWidget(label(text), row, 0);
        layout->addWidget(makeEdit(id), row, 1);
        if (after)
            layout->addWidget(label(after), row, 2);
        if (extra)
            layout->addWidget(extra, row, 3);
        ++row;
    };
    criterion("Recording time since lights out is at least:", 1151, "minutes.");
    criterion("Time asleep is at least:", 1152, "minutes.");
    criterion("Time in REM sleep is at least:", 1153, "minutes.");
    criterion("Number of Apneas and Hypopneas during sleep is at least:", 1154, nullptr,
              makeCheck(1224, "Include RERAs"));
    criterion("AHI during sleep is at least:", 1155, nullptr, makeCheck(1225, "Use RDI instead"));

    auto* frame = new QGroupBox;
    auto* frameLayout = new QGridLayout(frame);
    frameLayout->addWidget(label("AHI during sleep is at least:"), 0, 0);
    frameLayout->addWidget(makeEdit(1156), 0, 1);
    frameLayout->addWidget(makeCheck(1226, "Use RDI instead"), 0, 2);
    frameLayout->addWidget(label("Time with SpO2 <="), 1, 0);
    frameLayout->addWidget(makeEdit(1157), 1, 1);
    frameLayout->addWidget(label("is at least:"), 1, 2);
    frameLayout->addWidget(makeEdit(1158), 1, 3);
    frameLayout->addWidget(label("minutes."), 1, 4);
    frameLayout->addWidget(label("Number of desats >="), 2, 0);
    frameLayout->addWidget(makeEdit(1159), 2, 1);
    frameLayout->addWidget(label("%  is at least:"), 2, 2);
    frameLayout->addWidget(makeEdit(1160), 2, 3);
    layout->addWidget(frame, row++, 0, 1, 4);

    criterion("Time remaining until the end of study is at least:", 1161, "minutes.");
    m_endTime = new QTimeEdit;
    m_endTime->setObjectName(QString::number(IDC_END_TIME));
    m_endTime->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    layout->addWidget(m_endTime, row - 1, 3);

    // Indicator rows under a heading row for the alert texts.
    auto* indicators = new QGridLayout;
    indicators->addWidget(label("Alert Text"), 0, 5);
    for (std::size_t i = 0; i < m_colours.size(); ++i)
    {
        m_colours[i] = new ColourButton;
        m_colours[i]->setObjectName(QString::number(kColourIds[i]));
        m_colours[i]->EnableOtherButton(QStringLiteral("Other..."));
        indicators->addWidget(m_colours[i], static_cast<int>(i) + 1, 0);
    }
    indicators->addWidget(label("All criteria met"), 1, 1, 1, 3);
    indicators->addWidget(label("All within"), 2, 1);
    indicators->addWidget(makeEdit(1162), 2, 2);
    indicators->addWidget(label("%"), 2, 3);
    indicators->addWidget(label("Any"), 3, 1);
    indicators->addWidget(makeEdit(1163), 3, 2);
    indicators->addWidget(label("criteria met"), 3, 3);
    m_caption = new QLabel;
    m_caption->setObjectName(QString::number(IDC_NO_CRIT_TEXT));
    indicators->addWidget(m_caption, 4, 1, 1, 3);
    for (std::size_t i = 0; i < kAlertPairs.size(); ++i)
    {
        indicators->addWidget(makeCheck(kAlertPairs[i].first, "Show Alert"), static_cast<int>(i) + 1, 4);
        indicators->addWidget(makeEdit(kAlertPairs[i].second), static_cast<int>(i) + 1, 5);
        m_edits[kAlertPairs[i].second]->setMaximumWidth(QWIDGETSIZE_MAX);
    }
    layout->addLayout(indicators, row++, 0, 1, 4);
    layout->setRowStretch(row, 1);
}

namespace
{
template <class Control> Control* FindControl(const std::map<int, Control*>& controls, int id)
{
    const auto found = controls.find(id);
    return found == controls.end() ? nullptr : found->second;
}
} // namespace

QLineEdit* CSplitNightConfig::Edit(int id) const
{
    return FindControl(m_edits, id);
}

QCheckBox* CSplitNightConfig::Check(int id) const
{
    return FindControl(m_checks, id);
}

QWidget* CSplitNightConfig::Control(int id) const
{
    if (QLineEdit* edit = Edit(id))
        return edit;
    if (QCheckBox* check = Check(id))
        return check;
    if (id == IDC_END_TIME)
        return m_endTime;
    if (id == IDC_NO_CRIT_TEXT)
        return m_caption;
    for (std::size_t i = 0; i < kColourIds.size(); ++i)
        if (kColourIds[i] == id)
            return m_colours[i];
    return nullptr;
}

void CSplitNightConfig::SetDefaults()
{
    ApplySettings(DefaultRecord());
}

CSplitNightSettings CSplitNightConfig::DefaultRecord()
{
    // A record starts disabled, unchecked and with the default colours.
    CSplitNightSettings settings;
    for (int row = 0; row < kSplitNightControlCount; ++row)
        if (!kSplitNightControls[row].IsCheckBox())
            settings.m_entries[row].text = kSplitNightControls[row].defaultText;
    settings.m_studyEndTime = kSplitNightDefaultEndTime;
    return settings;
}

void CSplitNightConfig::UpdateCriteriaCaption()
{
    const int count = CriteriaCaptionCount(Edit(1163)->text().toStdString());
    m_caption->setText(QString::fromStdString(FormatString(kCriteriaCaption, count)));
}

void CSplitNightConfig::ApplyEnableState()
{
    SetModified(true);
    const bool enabled = Check(IDC_ENABLE)->isChecked();
    for (const SSplitNightControl& control : kSplitNightControls)
        Control(control.controlId)->setEnabled(enabled);
    for (ColourButton* colour : m_colours)
        colour->setEnabled(enabled);
    m_endTime->setEnabled(enabled);
    if (enabled)
        for (const auto& [check, edit] : kAlertPairs)
            Edit(edit)->setEnabled(Check(check)->isChecked());
}

void CSplitNightConfig::OnCheckClicked(int id)
{
    if (id == IDC_ENABLE)
    {
        ApplyEnableState();
        return;
    }
    for (const auto& [check, edit] : kAlertPairs)
        if (check == id)
            Edit(edit)->setEnabled(Check(check)->isChecked());
    if (id == 1225)
        Check(1226)->setChecked(Check(1225)->isChecked());
    else if (id == 1226)
        Check(1225)->setChecked(Check(1226)->isChecked());
    SetModified(true);
}

void CSplitNightConfig::OnEditChanged(int id)
{
    if (m_bLoading)
        return;
    SetModified(true);
    if (id == 1163)
        UpdateCriteriaCaption();
}

void CSplitNightConfig::ApplySettings(const CSplitNightSettings& settings)
{
    m_bLoading = true;
    Check(IDC_ENABLE)->setChecked(settings.m_enabled);
    for (int row = 0; row < kSplitNightControlCount; ++row)
    {
        const SSplitNightControl& control = kSplitNightControls[row];
        if (control.IsCheckBox())
            Check(control.controlId)->setChecked(settings.m_entries[row].checked);
        else
        {
            QLineEdit* edit = Edit(control.controlId);
            const QString text = QString::fromStdString(settings.m_entries[row].text);
            if (edit->text() != text)
                edit->setText(text);
        }
    }
    for (std::size_t i = 0; i < m_colours.size(); ++i)
        m_colours[i]->SetColour(static_cast<ColourRef>(settings.m_colours[i]));
    if (const QTime endTime = DateValueToTime(settings.m_studyEndTime); m_endTime->time() != endTime)
        m_endTime->setTime(endTime);
    m_bLoading = false;
    UpdateCriteriaCaption();
}

void CSplitNightConfig::Notify(CNyxarDoc* document, int code, std::intptr_t)
{
    if (code != DN_CONFIG_REFRESH && code != DN_CONFIG_LOADED && code != DN_CONFIG_CLOSED)
        return;
    if (!widget())
        return;
    // The defaults, or the file's section over them; each control is set once, and only when it changes.
    CSplitNightSettings shown = DefaultRecord();
    if (code != DN_CONFIG_CLOSED && document && !document->GetConfigurationPath().empty())
    {
        // A record that starts from the defaults: a section without a colour or end time keeps those.
        CSplitNightSettings settings;
        settings.m_studyEndTime = kSplitNightDefaultEndTime;
        if (settings.LoadFromXml(document->GetConfigurationXml().get()))
        {
            m_settings = settings;
            shown = settings;
        }
    }
    ApplySettings(shown);
    // The inputs always match the enable box, and a loaded or reset bar holds no edits.
    ApplyEnableState();
    SetModified(false);
}

HRESULT CSplitNightConfig::SaveSection(ConfigSection section, XmlDocument& document, XmlNode element)
{
    if (section != ConfigSection::SplitNight)
        return E_INVALIDARG;
    auto yesNo = [](bool checked) { return checked ? "Yes" : "No"; };
    element.AppendTextElement("WIZARD_ENABLED", yesNo(Check(IDC_ENABLE)->isChecked()));
    for (const SSplitNightControl& control : kSplitNightControls)
    {
        if (control.IsCheckBox())
            element.AppendTextElement(control.element, yesNo(Check(control.controlId)->isChecked()));
        else
            element.AppendTextElement(control.element, Edit(control.controlId)->text().toStdString());
    }
    for (std::size_t i = 0; i < m_colours.size(); ++i)
        element.AppendTextElement(kSplitNightColourElements[i], FormatInt(m_colours[i]->GetColour()));
    element.AppendTextElement("STUDY_END_TIME", FormatFixed(TimeToDateValue(m_endTime->time()), 6));
    return S_SECTION_WRITTEN;
}

void CSplitNightConfig::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_F1 && event->modifiers() == Qt::NoModifier)
    {
        ShowContextHelp(this, kHelpTopic);
        return;
    }
    CDockingBar::keyPressEvent(event);
}

void CSplitNightConfig::contextMenuEvent(QContextMenuEvent* event)
{
    event->accept(); // no context menu on this bar
}
