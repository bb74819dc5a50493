#pragma once

#include "editor/SplitNightSettings.h"
#include "shell/ConfigSectionWriter.h"
#include "shell/DockingBar.h"

#include <QTime>
#include <array>
#include <map>

class ColourButton;
class QAbstractButton;
class QCheckBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QTimeEdit;

// The decision-assist bar: the split-night criteria, the colour and alert of each indicator condition and
// the study end time, written as the SPLITNIGHT_WIZARD section.
class CSplitNightConfig : public CDockingBar, public IConfigSectionWriter
{
public:
    static constexpr unsigned kHelpTopic = 30190;
    static constexpr int IDC_ENABLE = 1175;
    static constexpr int IDC_NO_CRIT_TEXT = 1164;
    static constexpr int IDC_END_TIME = 1176;
    static constexpr std::array<int, 4> kColourIds = {1165, 1166, 1167, 1168};

    CSplitNightConfig(int controlId, const std::string& caption, QSize initialSize);
    ~CSplitNightConfig() override;

    void Notify(CNyxarDoc* document, int code, std::intptr_t parameter) override;

    // IConfigSectionWriter: SPLITNIGHT_WIZARD from the controls.
    HRESULT SaveSection(ConfigSection section, XmlDocument& document, XmlNode element) override;
    bool IsSectionModified() const override { return IsModified(); }
    void SetSectionModified(bool modified) override { SetModified(modified); }

    void SetDefaults();
    void ApplyEnableState();
    void UpdateCriteriaCaption();

    // The controls by their ids (null for an unknown id).
    QLineEdit* Edit(int id) const;
    QCheckBox* Check(int id) const;
    ColourButton* Colour(int index) const { return m_colours[static_cast<std::size_t>(index)]; }
    QTimeEdit* EndTime() const { return m_endTime; }
    QLabel* CriteriaCaption() const { return m_caption; }
    QWidget* Control(int id) const;

protected:
    bool OnCreate() override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void BuildPage(QWidget* page);
    QGridLayout* BuildCriteria();
    QGridLayout* BuildIndicators();
    QLineEdit* MakeEdit(int id);
    QCheckBox* MakeCheck(int id, const char* text);
    void OnCheckClicked(int id);
    void OnEditChanged(int id);
    void ApplySettings(const CSplitNightSettings& settings);
    // What SetDefaults shows, as a record.
    static CSplitNightSettings DefaultRecord();

    std::map<int, QLineEdit*> m_edits;
    std::map<int, QCheckBox*> m_checks;
    std::array<ColourButton*, 4> m_colours{};
    QTimeEdit* m_endTime = nullptr;
    QLabel* m_caption = nullptr;
    CSplitNightSettings m_settings;
    bool m_bLoading = false;
    int m_editWidth = 0;
};

// The caption of the remaining condition for a MIN_CRITERIA text: n from 2 to 5, 3 when empty.
int CriteriaCaptionCount(const std::string& minCriteria);

// A time of day as the date-time value of the picker's base date 1899-12-30, and back.
double TimeToDateValue(const QTime& time);
QTime DateValueToTime(double value);
