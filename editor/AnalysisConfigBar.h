#pragma once

#include "platform/ui/PropertyGrid.h"
#include "recording/AnalysisParams.h"
#include "shell/AnalysisChannelSource.h"
#include "shell/ConfigSectionWriter.h"
#include "shell/DockingBar.h"
#include "shell/SharedChannelList.h"

#include <memory>

class CChannelList;
class CNyxarDoc;
class QTreeWidget;
class QTreeWidgetItem;

// The analysis settings bar: a tree of sections and the parameters of the selected section, filtered by
// the scoring mode. It writes ANALYSIS_PARAMS and, from the same parameters, the derived channels and
// epoch values (DERIVED_CHANNELS, EPOCHDATAS), which it also adds to the shared channel list.
class CAnalysisConfigBar : public CDockingBar,
                           public IChannelListContributor,
                           public IConfigSectionWriter,
                           public IPropertyGridOwner,
                           public IAnalysisChannelSource
{
public:
    static constexpr unsigned kHelpTopic = 35350;
    static constexpr int IDC_TREE = 4101;
    // The online module switches; SUMMARY goes on with any of the others and takes them off with it.
    static constexpr int kFirstModuleSwitch = 1001;
    static constexpr int kLastModuleSwitch = 1005;
    static constexpr int kSummarySwitch = 1006;
    static constexpr int kHeartRateChannel = 214;

    CAnalysisConfigBar(int controlId, const std::string& caption, QSize initialSize);
    ~CAnalysisConfigBar() override;

    void Notify(CNyxarDoc* document, int code, std::intptr_t parameter) override;

    // IConfigSectionWriter: DERIVED_CHANNELS, EPOCHDATAS and ANALYSIS_PARAMS.
    HRESULT SaveSection(ConfigSection section, XmlDocument& document, XmlNode element) override;
    bool IsSectionModified() const override { return IsModified(); }
    void SetSectionModified(bool modified) override { SetModified(modified); }

    // IChannelListContributor: the derived channels and epoch values.
    void AddChannels(CChannelList& list) override;
    bool IsChannelListChanged() override { return m_bChannelListChanged; }

    // IAnalysisChannelSource
    int GetBodyPositionChannel() const override { return m_params.GetBodyPositionChannel(); }
    int GetLightChannel() const override { return m_params.GetLightChannel(); }

    // The type of the channel with that id in the shared channel list; -1 when there is none.
    int GetChannelTypeById(int id) const;

    // Shows the parameters of a tree section (0 to 10) for the scoring mode last taken from the list.
    void ShowSection(int key);
    // Selects the tree row of a section; the grid follows after the posted selection message.
    void SelectSection(int key);
    int GetScoringMode() const { return m_scoringMode; }

    CAnalysisParams& Params() { return m_params; }
    QTreeWidget& Tree() { return *m_pTree; }
    PropertyGrid& Properties() { return *m_pGrid; }

    // IPropertyGridOwner
    void OnPropertyChanged(PropertyGrid& grid, PropertyItem& item) override;

protected:
    bool OnCreate() override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    LRESULT OnTreeSelect(WPARAM, LPARAM);
    // Takes the scoring mode from the shared channel list (rebuilt when stale); the list, or null.
    std::shared_ptr<CChannelList> RefreshScoringMode();
    PropertyItem* CreateItem(const SAnalysisParamDesc& desc, const SAnalysisParamValue& value,
                             const CChannelList* channels) const;
    void SetSwitch(int id, bool on);
    void LayOut();

    CAnalysisParams m_params;
    QTreeWidget* m_pTree = nullptr;
    PropertyGrid* m_pGrid = nullptr;
    std::string m_strNotch;
    CNyxarDoc* m_pDocument = nullptr;
    bool m_bChannelListChanged = true;
    int m_scoringMode = 0;
};
