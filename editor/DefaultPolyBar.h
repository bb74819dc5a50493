#pragma once

#include "shell/ConfigSectionWriter.h"
#include "shell/DefaultLayoutsBar.h"
#include "shell/DockingBar.h"
#include "shell/SharedChannelList.h"

#include <array>
#include <cstdint>
#include <string>

class CChannelList;
class CNyxarDoc;
class CRecordingConfig;
class QComboBox;
class QLabel;
class QRadioButton;

// Megabytes per hour the channels of a list take in each storage format: floating point, integer,
// compressed. Channels without a sample rate (derived, epoch and user-input entries) take nothing.
std::array<std::int64_t, 3> ComputeStorageRates(const CChannelList& list);

// The defaults bar: the configuration's default display files, scoring type and mode, and storage format
// with the storage rates. It writes DEFAULTCONFIG and puts the scoring mode and type into the shared
// channel list; a new scoring mode is announced to the other bars (DN_SCORING_MODE_CHANGED).
class CDefaultPolyBar : public CDockingBar,
                        public IChannelListContributor,
                        public IConfigSectionWriter,
                        public IDefaultLayoutsBar
{
public:
    static constexpr unsigned kHelpTopic = 30370;
    enum : int
    {
        IDC_TRACE_LAYOUT = 1189,
        IDC_TREND_LAYOUT = 1190,
        IDC_OBS_CHART = 1191,
        IDC_STUDY_TYPE = 1197,
        IDC_SCORING_MODE = 1198,
        IDC_FORMAT_FIRST = 1227, // 1227..1229: compression 0..2
        IDC_RATE_FIRST = 1230,   // 1230..1232: storage rate of compression 0..2
    };

    CDefaultPolyBar(int controlId, const std::string& caption, QSize initialSize);
    ~CDefaultPolyBar() override;

    void Notify(CNyxarDoc* document, int code, std::intptr_t parameter) override;

    // "Adult.pol.xml" and "Adult.POL" give "Adult"; a bare title is unchanged.
    static std::string MakeLayoutTitle(const std::string& name);
    // "Sleep.obs.xml" and "Sleep.OBS" give "Sleep".
    static std::string MakeObsChartTitle(const std::string& name);

    // Show "None" for that kind, as when the user chooses no layout; the bar stays as modified as it was.
    void ResetTraceLayout() override;
    void ResetTrendLayout() override;

    // DEFAULTCONFIG, clearing the modified flag; E_FAIL, writing nothing, while no document is known.
    HRESULT SaveToXml(XmlDocument& document, XmlNode element);

    // IConfigSectionWriter: DEFAULTCONFIG.
    HRESULT SaveSection(ConfigSection section, XmlDocument& document, XmlNode element) override;
    bool IsSectionModified() const override { return IsModified(); }
    void SetSectionModified(bool modified) override { SetModified(modified); }

    // IChannelListContributor: the scoring mode and type.
    void AddChannels(CChannelList& list) override { ApplyToChannelList(list); }
    bool IsChannelListChanged() override { return m_bChannelListChanged; }
    void ApplyToChannelList(CChannelList& list);

    // The controls, by their ids.
    QLabel* Label(int id) const;
    QComboBox* Combo(int id) const;
    QRadioButton* Radio(int id) const;

protected:
    bool OnCreate() override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    LRESULT OnDeferredInit(WPARAM, LPARAM);
    void LoadFromConfiguration();
    void UpdateStorageRates();
    void ShowTitle(int id, const std::string& title);
    void OnStudyTypeChanged();
    void OnScoringModeChanged();
    void OnFormatClicked();
    void ResetControls();
    int Compression() const;
    HRESULT WriteSection(XmlDocument& document, XmlNode element) const;

    // A configuration was loaded; its values are read from the document's snapshot when needed, which
    // the document replaces whenever the device reports itself configured.
    bool m_bConfigurationLoaded = false;
    CNyxarDoc* m_pDocument = nullptr;
    bool m_bChannelListChanged = true;
    // What the channel list was last given, so that a load of other values marks the list stale.
    int m_appliedMode = -1;
    int m_appliedType = -1;
    // Set while the bar fills its controls itself, so that the fill is not taken for a user edit.
    bool m_bFilling = false;
};
