#pragma once

#include "editor/EditorBar.h"
#include "editor/UsrInputConfigCtrl.h"
#include "platform/ui/PropertyGrid.h"
#include "shell/ConfigSectionWriter.h"
#include "shell/SharedChannelList.h"

class CNyxarDoc;

// The user-inputs bar ("Manual Inputs"): the user-inputs grid over the upper two thirds and the property
// rows of the selected input in the bottom third. It writes USERINPUTS and adds the user inputs to the
// shared channel list.
class CUsrInputConfigBar : public CEditorGridBar,
                           public IChannelListContributor,
                           public IConfigSectionWriter,
                           public IPropertyGridOwner
{
public:
    static constexpr unsigned kHelpTopic = 30140;

    CUsrInputConfigBar(int controlId, const std::string& caption, QSize initialSize, CFrameNotifier* frame);
    ~CUsrInputConfigBar() override;

    void Notify(CNyxarDoc* document, int code, std::intptr_t parameter) override;

    bool IsModified() const override { return CDockingBar::IsModified() || m_grid.IsModified(); }
    void SetModified(bool modified) override;

    // IConfigSectionWriter: USERINPUTS.
    HRESULT SaveSection(ConfigSection section, XmlDocument& document, XmlNode element) override;
    bool IsSectionModified() const override { return IsModified(); }
    void SetSectionModified(bool modified) override { SetModified(modified); }

    // IChannelListContributor
    void AddChannels(CChannelList& list) override { m_grid.AddChannels(list); }
    bool IsChannelListChanged() override { return m_grid.IsChannelListChanged(); }
    bool IsNameInUse(const std::string& name) override { return m_grid.IsNameInUse(name); }

    // Fills the property rows with those of an input; null or an input without rows hides them.
    void ShowProperties(CUsrInpSetting* input);
    CUsrInpSetting* ShownInput() const { return m_pShown; }

    CUsrInputConfigCtrl& Grid() { return m_grid; }
    PropertyGrid& Properties() { return *m_pProperties; }

    // IPropertyGridOwner
    void OnPropertyChanged(PropertyGrid& grid, PropertyItem& item) override;

protected:
    bool OnCreate() override;
    bool CanSizeGrid() const override { return false; }
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    LRESULT OnUserInputsChanged(WPARAM code, LPARAM row);
    LRESULT OnUserInputSelect(WPARAM row, LPARAM);

    CUsrInputConfigCtrl m_grid;
    PropertyGrid* m_pProperties = nullptr;
    CUsrInpSetting* m_pShown = nullptr;
    CNyxarDoc* m_pDocument = nullptr;
};
