#pragma once

#include "editor/EditorBar.h"
#include "editor/PhysInputCtrl.h"
#include "shell/ConfigSectionWriter.h"
#include "shell/SharedChannelList.h"

#include <functional>

// The physical-inputs bar: the physical-inputs grid, fed from the document's broadcasts and from the
// data-types bar's DATATYPES text. It adds the inputs to the shared channel list.
class CInputBoxBar : public CEditorGridBar, public IChannelListContributor, public IConfigSectionWriter
{
public:
    static constexpr unsigned kHelpTopic = 30070;

    // dataTypesText: the data-types bar's DATATYPES text (the bar reads that text, never its rows).
    CInputBoxBar(int controlId, const std::string& caption, QSize initialSize,
                 std::function<std::string()> dataTypesText, CFrameNotifier* frame);
    ~CInputBoxBar() override;

    void Notify(CNyxarDoc* document, int code, std::intptr_t parameter) override;

    std::string GetChannelsText() const { return m_grid.CreateChannelsNode(); }
    bool IsModified() const override { return m_grid.IsModified(); }
    void SetModified(bool modified) override { m_grid.SetModified(modified); }

    // IConfigSectionWriter: DEVICE/CHANNELS.
    HRESULT SaveSection(ConfigSection section, XmlDocument& document, XmlNode element) override;
    bool IsSectionModified() const override { return IsModified(); }
    void SetSectionModified(bool modified) override { SetModified(modified); }
    std::vector<std::string> GetValuesNotWritten() const override { return m_grid.GetValuesNotHeld(); }
    void ForgetValuesNotWritten() override { m_grid.ForgetValuesNotHeld(); }

    // IChannelListContributor
    void AddChannels(CChannelList& list) override { m_grid.AddChannels(list); }
    bool IsChannelListChanged() override { return m_grid.IsChannelListChanged(); }
    bool IsNameInUse(const std::string& name) override { return m_grid.IsNameInUse(name); }

    CPhysInputCtrl& Grid() { return m_grid; }

protected:
    bool OnCreate() override { return CreateGrid(m_grid); }
    bool CanSizeGrid() const override { return m_bConnected; }

private:
    void OnDataTypesEdited();

    CPhysInputCtrl m_grid;
    std::function<std::string()> m_dataTypesText;
    bool m_bConnected = false;
};
