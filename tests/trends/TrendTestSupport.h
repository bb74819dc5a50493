#pragma once

#include "components/interfaces/StudyStore.h"
#include "components/studystore/QvStudyStore.h"
#include "platform/StringConv.h"
#include "platform/Window.h"
#include "platform/XmlDom.h"
#include "platform/com/ClassRegistry.h"
#include "recording/ChannelList.h"
#include "res/FrameMessages.h"
#include "tests/platform/gui/WindowTestSupport.h"
#include "trends/PolyTrendInfo.h"
#include "trends/TrendDocument.h"
#include "trends/TrendHelper.h"

#include <QCoreApplication>
#include <QWidget>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// Runs what is posted to the windows so far.
inline void FlushPosted()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// The channels of a small recording: a line channel, a stepped one, a fast signal, a fast line channel,
// one at the 128 Hz limit, an AC signal at 128 Hz and a user input.
inline std::shared_ptr<CChannelList> SampleChannels()
{
    auto list = std::make_shared<CChannelList>();
    list->AddChannel(1, "Flow", 32, 1, 0, 100, -100, "L/min", "", 0, 0);
    list->AddChannel(2, "Position", 1, 2, 0, 4, 0, "", "", 0, 0);
    list->AddChannel(3, "EEG C3", 256, 0, 0.0002f, 0, 0, "V", "", 0, 0);
    list->AddChannel(4, "Fast Flow", 256, 1, 0, 200, -200, "L/min", "", 0, 0);
    list->AddChannel(5, "SpO2", 128, 1, 0, 100, 50, "%", "", 0, 0);
    list->AddChannel(6, "Thorax", 128, 0, 0.001f, 0, 0, "V", "", 0, 0);
    list->AddChannel(7, "Tech note", -1, 1, 0, 10, 0, "", "", 1, 0);
    return list;
}

// A GRAPH element read from its text.
inline XmlNode GraphElement(const std::string& text)
{
    XmlDocument document;
    EXPECT_TRUE(document.LoadXml(text)) << text;
    return document.DocumentElement();
}

// The GRAPH element a record writes, as text.
inline std::string SavedGraph(const CPolyTrendInfo& record)
{
    XmlDocument document;
    XmlNode graph = document.AppendChild(document.CreateElement("GRAPH"));
    record.SaveToXml(document, graph);
    return graph.Xml();
}

// The document as the trend layout editor sees it, recording every call.
class FakeTrendDocument : public ITrendDocument
{
public:
    std::shared_ptr<CChannelList> GetChannelList(bool) override { return channels; }
    bool IsOryxDevice() const override { return oryx; }
    std::string GetTrendLayoutPath() const override { return path; }
    int GetTrendLabelWidth() const override { return labelWidth; }
    void SetSelectedTrendGraph(int row, const std::string& text) override
    {
        calls.push_back("graph " + std::to_string(row));
        graphs.emplace_back(row, text);
    }
    void NotifyTrendGraphAdded(int row) override { calls.push_back("added " + std::to_string(row)); }
    void NotifyTrendGraphRemoved(int row) override { calls.push_back("removed " + std::to_string(row)); }
    void SetTrendGridMarkers(bool on) override { calls.push_back(on ? "markers on" : "markers off"); }
    void SetTrendGridColour(std::uint32_t c) override { calls.push_back("grid colour " + std::to_string(c)); }
    void SetTrendCursorColour(std::uint32_t c) override
    {
        calls.push_back("cursor colour " + std::to_string(c));
    }
    void SetTrendBackgroundColour(std::uint32_t c) override
    {
        calls.push_back("background colour " + std::to_string(c));
    }

    std::shared_ptr<CChannelList> channels = SampleChannels();
    bool oryx = false;
    std::string path;
    int labelWidth = 0;
    std::vector<std::string> calls;
    std::vector<std::pair<int, std::string>> graphs;
};

// The window a graph grid posts to: keeps every WM_TRENDGRID_NOTIFY as (code, row).
class NotifyLog : public QWidget, public MessageWindow
{
public:
    NotifyLog()
    {
        CreateHandle(this);
        OnMessage(WM_TRENDGRID_NOTIFY,
                  [this](Message& m) -> LRESULT
                  {
                      codes.emplace_back(static_cast<int>(m.wParam), static_cast<int>(m.lParam));
                      return 0;
                  });
    }
    ~NotifyLog() override { DestroyHandle(); }

    std::vector<std::pair<int, int>> codes;
};

// A GRAPHS element with the given GRAPH elements.
inline XmlNode GraphsElement(const std::string& graphs)
{
    XmlDocument document;
    EXPECT_TRUE(document.LoadXml("<GRAPHS>" + graphs + "</GRAPHS>"));
    return document.DocumentElement();
}

// The window trend helpers post their results to: keeps every WM_TREND_DATA_READY record.
class TrendResultLog : public QWidget, public MessageWindow
{
public:
    TrendResultLog()
    {
        CreateHandle(this);
        OnMessage(WM_TREND_DATA_READY,
                  [this](Message& m) -> LRESULT
                  {
                      if (auto* result = m.Payload<STrendDataResult>())
                      {
                          m.payload.release();
                          results.emplace_back(result);
                      }
                      return 0;
                  });
    }
    ~TrendResultLog() override { DestroyHandle(); }

    // The floats of a result.
    static std::vector<float> Values(const STrendDataResult& result)
    {
        const auto* data = static_cast<const float*>(result.data);
        return result.count > 0 && data ? std::vector<float>(data, data + result.count)
                                        : std::vector<float>();
    }

    // Runs posted messages until `count` results came (from reader threads), or a generous time passed.
    bool WaitFor(std::size_t count)
    {
        return ProcessEventsUntil([&] { return results.size() >= count; }, 20000);
    }

    std::vector<std::unique_ptr<STrendDataResult>> results;
};

// The values a helper handed out.
inline std::vector<float> Floats(const float* values, int count)
{
    return values && count > 0 ? std::vector<float>(values, values + count) : std::vector<float>();
}

// A new channel of a stored study with `seconds` seconds of samples: the stored type (2 linear, 3 stepped),
// the rate and the sample of each index.
inline void AddStoredChannel(IQvChannelList* channels, const char* name, int type, int rate, int seconds,
                             float (*value)(int))
{
    ComPtr<IQvStoredChannel> stored;
    channels->CreateChannel(0, stored.Put());
    stored->SetName(name);
    stored->SetType(type);
    stored->SetSampleRate(rate);
    stored->SetUnit(type == 2 ? "L/min" : "");
    SafeArray* samples = SafeArray::CreateVector(VT_R4, 0, static_cast<unsigned long>(seconds * rate));
    for (long i = 0; i < seconds * rate; ++i)
    {
        const float v = value(static_cast<int>(i));
        samples->PutElement({i}, &v);
    }
    stored->WriteSamples(samples);
    SafeArray::Destroy(samples);
}

// Registers the real study store as reader threads create it, on the given file access.
inline void RegisterStudyStore(ClassRegistry& registry,
                               std::shared_ptr<StudyFiles> files = DefaultStudyFiles())
{
    registry.Register({CLSID_QvStudyStore,
                       kStudyStoreProgId,
                       {},
                       "Sleep study",
                       {},
                       [files](const IID& iid, void** object)
                       { return MakeComObject<CQvStudyStore>(files)->QueryInterface(iid, object); }});
}
