#pragma once

#include "components/interfaces/Montage.h"
#include "components/montage/MontageClasses.h"
#include "foundation/SettingsAccessors.h"
#include "platform/ModalService.h"
#include "recording/ChannelList.h"
#include "recording/RecordingConfig.h"
#include "recording/TechNoteStore.h"
#include "shell/NotifierRegistry.h"
#include "foundation/Notifiers.h"
#include "shell/NyxarDoc.h"
#include "shell/SharedChannelList.h"
#include "tests/recording/DataThreadFixture.h"
#include "tests/testmain/TempHome.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// Everything the document tells its surroundings, in order: "state:N", "title:T", "DN:N", "hint:N" and
// the frame calls by name.
using EventLog = std::vector<std::string>;

class LoggingNotifier : public CToolBarNotifier
{
public:
    explicit LoggingNotifier(EventLog& log) : m_log(log) {}
    void Notify(CNyxarDoc*, int code, std::intptr_t) override
    {
        m_log.push_back("DN:" + std::to_string(code));
    }

private:
    EventLog& m_log;
};

class LoggingView : public IDocumentView
{
public:
    explicit LoggingView(EventLog& log) : m_log(log) {}
    void OnUpdate(int hint, std::intptr_t) override { m_log.push_back("hint:" + std::to_string(hint)); }

private:
    EventLog& m_log;
};

// The application as the document reads it.
class FakeDocumentApp : public IDocumentApp
{
public:
    std::string GetDriverName() override { return driverName; }
    std::string GetDriverDisplayName() override { return displayName; }
    std::string GetConnectionString() override { return "Bedside 3"; }
    std::string GetFileToOpen() override { return fileToOpen; }
    bool GetSwitchM() override { return switchM; }
    std::string MakeDriverTitle(const char* text) override
    {
        return text ? "Workspace (" + std::string(text) + ")" : "Workspace";
    }
    bool IsAutomated() override { return automated; }
    CTechNoteStore* GetTechnicianNotes() override { return &notes; }
    std::string GetStudyFolder() override { return studyFolder; }

    std::string driverName = "TolvanePSG";
    std::string displayName = "Simulated PSG";
    std::string fileToOpen;
    std::string studyFolder;
    bool switchM = false;
    bool automated = false;
    CTechNoteStore notes;
};

// The main frame as the document sees it: logs every call, forwards the data thread's notifications to
// the document and keeps the shared channel list.
class FakeDocumentFrame : public QObject, public MessageWindow, public IDocumentFrame
{
public:
    FakeDocumentFrame(CNyxarDoc& document, EventLog& log) : m_document(document), m_log(log)
    {
        CreateHandle(this);
        OnMessage(WM_DATATHREAD_NOTIFY,
                  [this](Message& message)
                  {
                      codes.push_back(message.wParam == DTN_CONNECTION ? "1:" + std::to_string(message.lParam)
                                                                       : std::to_string(message.wParam));
                      return m_document.OnDataThreadMessage(message.wParam, message.lParam);
                  });
    }

    HWND GetDataThreadReceiver() override { return GetSafeHwnd(); }
    QWidget* GetMessageOwner() override { return nullptr; }
    void OnDocumentTitleChanged(const std::string& title) override { m_log.push_back("title:" + title); }
    void RefreshStatus() override { m_log.push_back("state:" + std::to_string(m_document.GetState())); }
    void ShowLiveDataNotice(const std::string& text) override { liveDataNotice = text; }
    void RegisterBarNotifiers() override
    {
        ++registrations;
        for (CToolBarNotifier* bar : bars)
            m_document.AddNotifier(bar);
    }
    void RefillTraceLayoutCombo() override { m_log.push_back("RefillTraceLayoutCombo"); }
    void RefillTrendLayoutCombo() override { m_log.push_back("RefillTrendLayoutCombo"); }
    void SelectTraceLayoutItem(const std::string& name) override
    {
        m_log.push_back("SelectTraceLayoutItem:" + name);
    }
    void SelectTrendLayoutItem(const std::string& name) override
    {
        m_log.push_back("SelectTrendLayoutItem:" + name);
    }
    void SelectObsChartItem(const std::string& name) override
    {
        m_log.push_back("SelectObsChartItem:" + name);
    }
    void ResetDisplayCombos() override { m_log.push_back("ResetDisplayCombos"); }
    void LoadTraceLayoutByName(const std::string& name) override
    {
        m_log.push_back("LoadTraceLayoutByName:" + name);
    }
    void LoadTrendLayoutByName(const std::string& name) override
    {
        m_log.push_back("LoadTrendLayoutByName:" + name);
    }
    void LoadTracePanes(IQvMontage* montage) override
    {
        m_log.push_back(montage ? "LoadTracePanes" : "LoadTracePanes:none");
    }
    void ClearDefaultsModified() override { m_log.push_back("ClearDefaultsModified"); }
    bool AreDefaultsModified() override { return defaultsModified; }
    bool WriteConfigurationFile(const std::string& path) override
    {
        m_log.push_back("WriteConfigurationFile:" + path);
        return true;
    }
    void SaveAllFiles(bool saveAs) override { m_log.push_back(saveAs ? "SaveAllFiles:as" : "SaveAllFiles"); }
    bool IsAnyFileModified() override { return modified; }
    std::shared_ptr<CChannelList> RebuildChannelList(bool* rebuilt, bool keepCurrent) override
    {
        return channels.RebuildChannelList(rebuilt, keepCurrent);
    }
    int GetBodyPositionChannel() override { return 4; }
    int GetLightChannel() override { return 5; }
    bool ManageLayouts(bool traceLayouts, std::string* currentName) override
    {
        m_log.push_back(std::string(traceLayouts ? "ManageLayouts:trace:" : "ManageLayouts:trend:") +
                        *currentName);
        return layoutManager && layoutManager(traceLayouts, currentName);
    }

    std::vector<CToolBarNotifier*> bars;
    // What the layout manager does in place of a person; unset: nothing changes.
    std::function<bool(bool traceLayouts, std::string* currentName)> layoutManager;
    int registrations = 0;
    bool modified = false;         // any file
    bool defaultsModified = false; // the defaults bar's own change
    CSharedChannelList channels;
    std::vector<std::string> codes; // the notifications as they arrived, DTN_CONNECTION as "1:<value>"
    std::string liveDataNotice;

private:
    CNyxarDoc& m_document;
    EventLog& m_log;
};

// The channel list of the document's configuration, as the configuration bars give it: the synchronous
// channels, then the user inputs (with their flag) and the other asynchronous channels.
class ConfigurationChannels : public IChannelListContributor
{
public:
    explicit ConfigurationChannels(CNyxarDoc& doc) : m_doc(doc) {}
    void AddChannels(CChannelList& list) override
    {
        CRecordingConfig* config = m_doc.GetConfiguration();
        if (!config)
            return;
        for (std::int32_t i = 0; i < config->GetChannelCount(); ++i)
            Add(list, config->GetChannel(i));
        for (std::int32_t i = 0; i < config->GetAsyncChannelCount(); ++i)
            Add(list, config->GetAsyncChannel(i));
    }
    bool IsChannelListChanged() override { return m_changed.exchange(false); }
    void Changed() { m_changed = true; }
    // Lists every range times this factor, as an editor showing other settings than the device runs would.
    float rangeFactor = 1.0f;

private:
    void Add(CChannelList& list, const CChannelInfo& channel) const
    {
        SChannelListEntry* entry = list.AddChannel(
            channel.GetId(), channel.GetName(), channel.IsUserInput() ? -1 : channel.GetSampleRate(),
            channel.GetType(), channel.GetRange() * rangeFactor, channel.GetUpper(), channel.GetLower(),
            channel.GetUnit(), channel.GetDataType(), channel.IsUserInput() ? 1 : 0, 0);
        for (std::int32_t s = 0; entry && s < channel.GetStepCount(); ++s)
            entry->AddStep(channel.GetStepName(s));
    }

    CNyxarDoc& m_doc;
    std::atomic<bool> m_changed{false};
};

// Writes a configuration file for a device.
inline std::string ConfigurationText(const std::string& deviceId, const std::string& defaults = {})
{
    return "<?xml version=\"1.0\"?><TOLVANE><DEVICE><ID>" + deviceId + "</ID></DEVICE>" + defaults +
           "</TOLVANE>";
}

// Saves a trace layout through the montage server: one pane per entry, one trace per input name, the Auto
// Scale box ticked for the inputs named in `autoScaled`.
inline void WriteTraceLayout(const ClassRegistry& registry, const std::string& path,
                             const std::vector<std::vector<std::string>>& panes,
                             const std::vector<std::string>& autoScaled = {})
{
    ComPtr<IQvMontage> montage;
    ASSERT_TRUE(SUCCEEDED(registry.CreateInstance(kMontageProgId, &montage)));
    ComPtr<IQvCollection> paneList;
    ASSERT_TRUE(SUCCEEDED(montage->GetTracePanes(paneList.Put())));
    for (const std::vector<std::string>& inputs : panes)
    {
        ComPtr<IQvTracePane> pane;
        ASSERT_TRUE(SUCCEEDED(registry.CreateInstance(kTracePaneProgId, &pane)));
        ComPtr<IQvCollection> traces;
        ASSERT_TRUE(SUCCEEDED(pane->GetTraces(traces.Put())));
        for (const std::string& input : inputs)
        {
            ComPtr<IQvTrace> trace;
            ASSERT_TRUE(SUCCEEDED(registry.CreateInstance(kTraceProgId, &trace)));
            ASSERT_TRUE(SUCCEEDED(trace->SetInputName(input)));
            if (std::find(autoScaled.begin(), autoScaled.end(), input) != autoScaled.end())
            {
                ASSERT_TRUE(SUCCEEDED(trace->SetAutoScale(VARIANT_TRUE)));
            }
            ASSERT_TRUE(SUCCEEDED(traces->Add(trace.Get())));
        }
        ASSERT_TRUE(SUCCEEDED(paneList->Add(pane.Get())));
    }
    ASSERT_TRUE(SUCCEEDED(montage->Save(path)));
}

// A document wired to a fake frame and application, with a real data thread on the simulated amplifier
// (registered as TolvanePSG and, for a second driver, TolvaneHST) and the montage server, over a
// configuration folder of its own.
class DocumentTest : public DataThreadTest
{
protected:
    DocumentTest()
    {
        registry.Register({CLSID_SimulatedHst,
                           "TolvaneHST.Simulated",
                           {},
                           "simulated recorder",
                           {CATID_DeviceDrivers},
                           [this](const IID& iid, void** object) { return Create(iid, object); }});
        EXPECT_TRUE(SUCCEEDED(RegisterMontageClasses(&registry)));
        std::filesystem::create_directories(folder);
        m_previousFolder = GetConfigurationPath();
        SetConfigurationPath(folder);
        doc.SetFrame(&frame);
        doc.AddView(&view);
        frame.bars = {&bar};
    }
    ~DocumentTest() override
    {
        doc.OnCloseDocument();
        SetConfigurationPath(m_previousFolder);
    }

    SDataThreadServices Services()
    {
        SDataThreadServices services;
        services.registry = &registry;
        services.tick = [clock = clock] { return clock->NowMs(); };
        return services;
    }

    std::string Write(const std::string& name, const std::string& content)
    {
        return home.WriteFile("config/" + name, content);
    }

    // Waits until the document's data thread has run every request and device event queued so far and
    // their notifications have reached the document.
    void SettleDocument()
    {
        CDataThread* dataThread = doc.GetDataThread();
        ASSERT_NE(dataThread, nullptr);
        SettleDataThread(*dataThread);
    }
    // One pass of the simulated device, then SettleDocument.
    void PumpDocument()
    {
        Device().Sim().Pump();
        SettleDocument();
    }

    // The entries of the log that start with one of the prefixes.
    EventLog Filtered(const std::vector<std::string>& prefixes) const
    {
        EventLog kept;
        for (const std::string& entry : log)
            for (const std::string& prefix : prefixes)
                if (entry.starts_with(prefix))
                {
                    kept.push_back(entry);
                    break;
                }
        return kept;
    }

    TempHome home;
    std::string folder = home.Path() + "config/";
    EventLog log;
    FakeDocumentApp app;
    CNyxarDoc doc{&app, Services()};
    FakeDocumentFrame frame{doc, log};
    LoggingView view{log};
    LoggingNotifier bar{log};
    ScriptedModalHandler boxes;
    ScopedModalHandler boxScope{boxes};

private:
    std::string m_previousFolder;
};
