/*
 * Shows a page of decision criteria, alert texts, colours and a study end time, and carries them
 * between the screen and the configuration. OnCreate builds the controls and files the edits and
 * check boxes in maps by number; later steps look them up there, so building must come first. On a
 * configuration message Notify picks a record, the defaults or the loaded section, and hands it to
 * ApplySettings. SaveSection reads the values straight from the controls. While m_bLoading is set,
 * text and time changes do not count as edits; ApplyEnableState marks the bar modified, so loading
 * clears that mark last.
 */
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
#include <QHBoxLayout>
#include <QVBoxLayout>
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

// The number shown in the "Less than %d criteria met" caption. An empty text counts as 3, anything
// else is held within 2 to 5: "4" gives 4, "1" gives 2 and "12" gives 5.
int CriteriaCaptionCount(const std::string& minCriteria)
{
    if (minCriteria.empty())
        return 3;
    return std::clamp(ParseLeadingInt(minCriteria), 2, 5);
}

// Gives the time of day as a fraction of a 24-hour day: 06:00:00 is 21600000 ms, so 0.25.
// DateValueToTime is the way back.
double TimeToDateValue(const QTime& time)
{
    return time.msecsSinceStartOfDay() / 86400000.0;
}

QTime DateValueToTime(double value)
{
    // Only the time of day counts; whole days before or after the base date are dropped.
    double fraction = std::fmod(std::fabs(value), 1.0);
    // The remainder of an infinite or NaN value is NaN, which must not reach lround; such a value
    // becomes midnight.
    if (!std::isfinite(fraction))
        fraction = 0;
    // Rounds to whole seconds. A fraction just below 1 can round up to a full day: 0.999999 gives
    // 86399.9 and so 86400, which is not a valid time, and the clamp turns it into 23:59:59.
    const int seconds = std::clamp(static_cast<int>(std::lround(fraction * 86400.0)), 0, 86399);
    return QTime::fromMSecsSinceStartOfDay(seconds * 1000);
}

CSplitNightConfig::CSplitNightConfig(int controlId, const std::string& caption, QSize initialSize)
    : CDockingBar(controlId, caption, BarKind::Dialog, initialSize)
{
}

CSplitNightConfig::~CSplitNightConfig() = default;

// The order matters: SetDefaults and ApplyEnableState use controls that BuildPage makes, and
// ApplyEnableState marks the bar modified, so the mark is cleared after it. Without that a fresh
// bar would count as edited.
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
    TakeWheelOnlyWhenFocused(page);
    SetDefaults();
    ApplyEnableState();
    SetModified(false);
    return true;
}

// Makes an edit and files it under its id, where Edit finds it. BuildPage must have set
// m_editWidth before. textChanged also fires when the program sets the text, which is why
// OnEditChanged looks at m_bLoading.
QLineEdit* CSplitNightConfig::MakeEdit(int id)
{
    auto* edit = new QLineEdit;
    edit->setObjectName(QString::number(id));
    // A criterion holds a few digits; the width follows the font, so that no digit is cut off.
    edit->setFixedWidth(m_editWidth);
    m_edits[id] = edit;
    QObject::connect(edit, &QLineEdit::textChanged, edit, [this, id] { OnEditChanged(id); });
    return edit;
}

QCheckBox* CSplitNightConfig::MakeCheck(int id, const char* text)
{
    auto* check = new QCheckBox(QString::fromUtf8(text));
    check->setObjectName(QString::number(id));
    m_checks[id] = check;
    // clicked comes from the user's action and not from setChecked, so neither loading a record
    // nor mirroring one box into another runs OnCheckClicked again.
    QObject::connect(check, &QCheckBox::clicked, check, [this, id] { OnCheckClicked(id); });
    return check;
}

namespace
{
QLabel* MakeLabel(const char* text)
{
    auto* label = new QLabel(QString::fromUtf8(text));
    label->setWordWrap(true);
    return label;
}

// One line of a form of two columns: a caption that wraps (none: the line continues the one above) and
// controls that stay whole. The form is as narrow as its longest word and widest line of controls, so it
// fits its bar's width and only ever scrolls down.
void AddLine(QGridLayout* form, const char* caption, std::initializer_list<QWidget*> controls)
{
    // Read once before anything is added, because adding to the row makes rowCount grow; caption
    // and controls would otherwise land on different rows.
    const int row = form->rowCount();
    if (caption)
        form->addWidget(MakeLabel(caption), row, 0);
    auto* line = new QHBoxLayout;
    for (QWidget* control : controls)
        line->addWidget(control);
    // The stretch takes the spare width, so the controls stay together at the left.
    line->addStretch(1);
    form->addLayout(line, row, 1);
}
} // namespace

void CSplitNightConfig::BuildPage(QWidget* page)
{
    // Must come before the first MakeEdit, which takes its width from here: five zeros in the
    // page's font plus 16 pixels for the frame and margins.
    m_editWidth = page->fontMetrics().horizontalAdvance(QStringLiteral("00000")) + 16;
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(MakeCheck(IDC_ENABLE, "Enable Decision Assist"));
    layout->addLayout(BuildCriteria());
    layout->addLayout(BuildIndicators());
    layout->addStretch(1);
}

// Makes the criteria controls without a parent; they become children of the page once BuildPage
// adds the returned layout. The numbers given to MakeEdit and MakeCheck are the keys used for
// loading, enabling and saving, so a changed number must be changed there too.
QGridLayout* CSplitNightConfig::BuildCriteria()
{
    auto* form = new QGridLayout;
    form->setColumnStretch(0, 1);
    AddLine(form, "Recording time since lights out is at least:", {MakeEdit(1151), MakeLabel("minutes.")});
    AddLine(form, "Time asleep is at least:", {MakeEdit(1152), MakeLabel("minutes.")});
    AddLine(form, "Time in REM sleep is at least:", {MakeEdit(1153), MakeLabel("minutes.")});
    AddLine(form, "Number of Apneas and Hypopneas during sleep is at least:", {MakeEdit(1154)});
    AddLine(form, nullptr, {MakeCheck(1224, "Include RERAs")});
    AddLine(form, "AHI during sleep is at least:", {MakeEdit(1155)});
    AddLine(form, nullptr, {MakeCheck(1225, "Use RDI instead")});

    auto* frame = new QGroupBox;
    auto* framed = new QGridLayout(frame);
    framed->setColumnStretch(0, 1);
    AddLine(framed, "AHI during sleep is at least:", {MakeEdit(1156)});
    AddLine(framed, nullptr, {MakeCheck(1226, "Use RDI instead")});
    AddLine(framed, "Time with SpO2 <=", {MakeEdit(1157)});
    AddLine(framed, "is at least:", {MakeEdit(1158), MakeLabel("minutes.")});
    AddLine(framed, "Number of desats >=", {MakeEdit(1159)});
    AddLine(framed, "%  is at least:", {MakeEdit(1160)});
    // The group box spans both columns and takes the next free row, so the lines added after it
    // follow below.
    form->addWidget(frame, form->rowCount(), 0, 1, 2);

    AddLine(form, "Time remaining until the end of study is at least:", {MakeEdit(1161), MakeLabel("minutes.")});
    m_endTime = new QTimeEdit;
    m_endTime->setObjectName(QString::number(IDC_END_TIME));
    m_endTime->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    // timeChanged also fires when ApplySettings sets the time, so the flag is checked to keep a
    // load from counting as an edit.
    QObject::connect(m_endTime, &QTimeEdit::timeChanged, this,
                     [this]
                     {
                         if (!m_bLoading)
                             SetModified(true);
                     });
    AddLine(form, nullptr, {m_endTime});
    return form;
}

// Lays out four conditions, the first three with an alert line below. The colour buttons and the
// caption label are made first because the two lambdas only place them. Button i takes its number
// from kColourIds[i], and the same index serves for loading and saving colours.
QGridLayout* CSplitNightConfig::BuildIndicators()
{
    // Each condition: its colour and caption, then its alert switch and text on a line of their own.
    auto* form = new QGridLayout;
    form->setColumnStretch(1, 1);
    for (std::size_t i = 0; i < m_colours.size(); ++i)
    {
        m_colours[i] = new ColourButton;
        m_colours[i]->setObjectName(QString::number(kColourIds[i]));
        m_colours[i]->EnableOtherButton(QStringLiteral("Other..."));
        // A colour chosen is an edit like any other, which the save prompt must not miss.
        QObject::connect(m_colours[i], &ColourButton::colourPicked, this, [this] { SetModified(true); });
    }
    m_caption = new QLabel;
    m_caption->setObjectName(QString::number(IDC_NO_CRIT_TEXT));
    m_caption->setWordWrap(true);
    const auto condition = [form](ColourButton* colour, std::initializer_list<QWidget*> caption)
    {
        const int row = form->rowCount();
        form->addWidget(colour, row, 0);
        auto* line = new QHBoxLayout;
        for (QWidget* part : caption)
            line->addWidget(part);
        // A caption alone takes the line; parts around an edit keep together at its start.
        if (caption.size() > 1)
            line->addStretch(1);
        else
            line->setStretch(0, 1);
        form->addLayout(line, row, 1);
    };
    const auto alert = [this, form](std::pair<int, int> ids)
    {
        QLineEdit* text = MakeEdit(ids.second);
        // MakeEdit fixed both the minimum and the maximum width. Lifting the maximum lets the
        // alert text fill the line; the stretch factor below could not widen it otherwise.
        text->setMinimumWidth(m_editWidth);
        text->setMaximumWidth(QWIDGETSIZE_MAX);
        text->setPlaceholderText(QStringLiteral("Alert Text"));
        auto* line = new QHBoxLayout;
        line->addWidget(MakeCheck(ids.first, "Show Alert"));
        line->addWidget(text, 1);
        form->addLayout(line, form->rowCount(), 1);
    };
    condition(m_colours[0], {MakeLabel("All criteria met")});
    alert(kAlertPairs[0]);
    condition(m_colours[1], {MakeLabel("All within"), MakeEdit(1162), MakeLabel("%")});
    alert(kAlertPairs[1]);
    condition(m_colours[2], {MakeLabel("Any"), MakeEdit(1163), MakeLabel("criteria met")});
    alert(kAlertPairs[2]);
    // The label is still empty here; UpdateCriteriaCaption fills it when the first record is
    // applied.
    condition(m_colours[3], {m_caption});
    return form;
}

namespace
{
// Gives null for an id that was never made. Callers in this class that use the result directly
// rely on the id having been built.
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

// Finds a control of whatever kind by its number. ApplyEnableState uses the result unchecked, so a
// row added to kSplitNightControls also needs its control made in BuildPage.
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
    // m_entries runs parallel to kSplitNightControls: entry i belongs to table row i. Check box
    // rows have no default text and stay as the record starts them.
    for (int row = 0; row < kSplitNightControlCount; ++row)
        if (!kSplitNightControls[row].IsCheckBox())
            settings.m_entries[row].text = kSplitNightControls[row].defaultText;
    settings.m_studyEndTime = kSplitNightDefaultEndTime;
    return settings;
}

// Takes the number from the "Any ... criteria met" edit, so the two conditions stay complementary:
// with 4 typed there, the last one reads "Less than 4 criteria met".
void CSplitNightConfig::UpdateCriteriaCaption()
{
    const int count = CriteriaCaptionCount(Edit(1163)->text().toStdString());
    m_caption->setText(QString::fromStdString(FormatString(kCriteriaCaption, count)));
}

// Brings the controls in line with the enable box. It marks the bar modified even when nothing was
// edited, so a caller that loads or resets must clear the mark afterwards.
void CSplitNightConfig::ApplyEnableState()
{
    SetModified(true);
    const bool enabled = Check(IDC_ENABLE)->isChecked();
    for (const SSplitNightControl& control : kSplitNightControls)
        Control(control.controlId)->setEnabled(enabled);
    for (ColourButton* colour : m_colours)
        colour->setEnabled(enabled);
    m_endTime->setEnabled(enabled);
    // An alert text is usable only while its "Show Alert" box is ticked. The pass is skipped when
    // the page is disabled, since a ticked box would otherwise enable its text again.
    if (enabled)
        for (const auto& [check, edit] : kAlertPairs)
            Edit(edit)->setEnabled(Check(check)->isChecked());
}

void CSplitNightConfig::OnCheckClicked(int id)
{
    if (id == IDC_ENABLE)
    {
        // Sets the modified mark itself, so returning early loses nothing.
        ApplyEnableState();
        return;
    }
    for (const auto& [check, edit] : kAlertPairs)
        if (check == id)
            Edit(edit)->setEnabled(Check(check)->isChecked());
    // The two "Use RDI instead" boxes follow each other when clicked. A load does not come through
    // here, so each then shows its own stored value.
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

// Puts a record on the screen without counting it as an edit. It does not touch which controls are
// enabled, so ApplyEnableState has to follow when the enable box or an alert box may have changed.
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
            // QLineEdit's setText moves the cursor and clears the undo history, so an unchanged
            // text is left alone.
            if (edit->text() != text)
                edit->setText(text);
        }
    }
    for (std::size_t i = 0; i < m_colours.size(); ++i)
        m_colours[i]->SetColour(static_cast<ColourRef>(settings.m_colours[i]));
    if (const QTime endTime = DateValueToTime(settings.m_studyEndTime); m_endTime->time() != endTime)
        m_endTime->setTime(endTime);
    m_bLoading = false;
    // OnEditChanged returned early during the load, so the caption has to be refreshed here by
    // hand.
    UpdateCriteriaCaption();
}

void CSplitNightConfig::Notify(CNyxarDoc* document, int code, std::intptr_t)
{
    if (code != DN_CONFIG_REFRESH && code != DN_CONFIG_LOADED && code != DN_CONFIG_CLOSED)
        return;
    // A message may arrive before OnCreate has set the page; there are no controls to fill yet.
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
            // Reached only when the section loaded; otherwise the defaults chosen above are shown.
            m_settings = settings;
            shown = settings;
        }
    }
    ApplySettings(shown);
    // The inputs always match the enable box, and a loaded or reset bar holds no edits.
    ApplyEnableState();
    SetModified(false);
}

// Writes what the controls show at this moment, not m_settings, so unsaved edits are included. Any
// section other than SplitNight is refused with E_INVALIDARG before anything is written.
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
    // Six decimals are enough for whole seconds: one step is 0.0864 s, so DateValueToTime rounds
    // back to the same second. 06:00:00 is written as 0.25 with trailing zeros.
    element.AppendTextElement("STUDY_END_TIME", FormatFixed(TimeToDateValue(m_endTime->time()), 6));
    return S_SECTION_WRITTEN;
}

void CSplitNightConfig::keyPressEvent(QKeyEvent* event)
{
    // Only a plain F1 opens the help; with a modifier such as Shift, the key goes on to the base
    // class.
    if (event->key() == Qt::Key_F1 && event->modifiers() == Qt::NoModifier)
    {
        ShowContextHelp(this, kHelpTopic);
        return;
    }
    CDockingBar::keyPressEvent(event);
}

void CSplitNightConfig::contextMenuEvent(QContextMenuEvent* event)
{
    // An event left unaccepted would be passed on to the parent widget, which could then show a
    // menu of its own.
    event->accept(); // no context menu on this bar
}
