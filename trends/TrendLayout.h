#pragma once

#include "components/interfaces/StudyStore.h"
#include "platform/XmlDom.h"
#include "platform/ui/ColourRef.h"
#include "trends/TrendHelper.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CChannelList;
class ClassRegistry;

// True when the file is an XML document with the node ./QVTREND/GRAPHS.
bool IsTrendLayoutFile(const std::string& path);

// A trend layout as the live trend view uses it: one graph helper per GRAPH element, top graph first, the
// positions of the graphs that take per-epoch values, and the view settings. Built from a layout file or
// text against a study the helpers read from, or without one against the configuration's channel list.
// Shared by its holders through std::shared_ptr; it lives on the user-interface thread.
class CTrendLayout
{
public:
    static constexpr int kDefaultLabelWidth = 85;
    static constexpr ColourRef kDefaultGridColour = 0xA0A0A0;
    static constexpr ColourRef kDefaultCursorColour = 0x0000FF;
    // The codes of values for the graphs of one kind (DispatchValue).
    static constexpr std::uint32_t kHypnogramCode = 0xFF010000;
    static constexpr std::uint32_t kEmgCode = 0xFF020000;
    static constexpr std::uint32_t kRemCode = 0xFF030000;
    static constexpr std::uint32_t kAlphaCode = 0xFF040000;
    static constexpr std::uint32_t kDeltaCode = 0xFF050000;
    static constexpr std::uint32_t kCpapCode = 0xFF060000;

    // `registry` is where the channel graphs' reader threads find the study server; null is the
    // program's.
    explicit CTrendLayout(std::shared_ptr<CChannelList> channelList, ClassRegistry* registry = nullptr);
    ~CTrendLayout();
    CTrendLayout(const CTrendLayout&) = delete;
    CTrendLayout& operator=(const CTrendLayout&) = delete;

    // Graphs built from now on resolve their channels in this list; graphs built already keep theirs.
    void SetChannelList(std::shared_ptr<CChannelList> channelList) { m_channelList = std::move(channelList); }
    const std::shared_ptr<CChannelList>& GetChannelList() const { return m_channelList; }

    // Reads a layout (a file when `fromFile`, else its XML text) and appends its graphs. A file that is
    // missing or no XML reads as a layout without graphs and with every default; false only when the XML
    // component fails, keeping the graphs appended before.
    bool LoadFromXml(const std::string& text, ComPtr<IQvStudyStore> study, bool fromFile, int scoreSet);
    // One GRAPH element's helper; null when the graph is left out (a study call failed, an epoch value
    // without a channel list, a stored channel that cannot be shown).
    std::unique_ptr<CTrendHelper> CreateHelperFromXml(const XmlNode& graph);
    // Builds the graph at `index` again from the text of a GRAPH element. False when the helper in place
    // took over the new settings (it keeps its graph handle) or nothing changed; true when the helper was
    // replaced, so that its old graph must leave the trend control.
    bool ReplaceGraphFromXml(int index, const std::string& graphXml, int scoreSet);

    int GetGraphCount() const { return static_cast<int>(m_helpers.size()); }
    // Null outside the list.
    CTrendHelper* GetGraph(int index) const;
    // A blank graph of size 1 before `index`, or at the end when `index` is not below the count.
    CTrendHelper* InsertBlankGraph(int index);
    // Deletes the graph; the handle it had in the trend control, -1 when none (or outside the list).
    int RemoveGraph(int index);
    // Moves the graph at `from` so that it stands at `to`, counted after its removal; the count.
    int MoveGraph(int from, int to);
    int RebuildKindIndex();
    // The position of the graph of a kind that takes per-epoch values (the last one of that kind); -1.
    int GetKindIndex(int kind) const;
    bool HasEventGraph(int eventType) const;

    int GetLabelWidth() const { return m_labelWidth; }
    void SetLabelWidth(int width) { m_labelWidth = width; }
    bool GetShowGrid() const { return m_showGrid; }
    void SetShowGrid(bool show) { m_showGrid = show; }
    ColourRef GetGridColour() const { return m_gridColour; }
    void SetGridColour(ColourRef colour) { m_gridColour = colour; }
    ColourRef GetCursorColour() const { return m_cursorColour; }
    void SetCursorColour(ColourRef colour) { m_cursorColour = colour; }
    ColourRef GetBackgroundColour() const { return m_backgroundColour; }
    void SetBackgroundColour(ColourRef colour) { m_backgroundColour = colour; }
    int GetEpochLength() const { return m_epochLength; }
    int GetScoreSet() const { return m_scoreSet; }

    // A value of the live data path: the kind codes announce epochs to their graph; another code whose top
    // 16 bits are all set goes to the first graph that accepts it, which does nothing with it.
    void DispatchValue(std::uint32_t code, int epoch, float value, int count);
    void DispatchSpectrum(const SEpochValues& record);
    // Hands the study's scored events of a window to every event graph that shows their type; true when
    // one took an event.
    bool LoadEventsFromSource(double start, double length);
    // The stages of a window for the hypnogram graph; the values are the caller's.
    bool GetHypnogramData(double start, double length, int* graphHandle, int* firstEpoch, int* epochCount,
                          std::vector<float>* values) const;

private:
    struct SGraphSettings;
    void ReadViewSettings(const XmlDocument& document);
    std::unique_ptr<CTrendHelper> CreateChannelHelper(const SGraphSettings& graph) const;
    std::unique_ptr<CTrendHelper> CreateStoredChannelHelper(const SGraphSettings& graph) const;
    std::unique_ptr<CTrendHelper> CreateHypnogramHelper(const SGraphSettings& graph) const;
    ComPtr<IQvScoring> GetScoring() const;
    ComPtr<IQvStudyList> GetSummaries() const;
    ComPtr<IQvEpochFlags> GetStages() const;

    std::vector<std::unique_ptr<CTrendHelper>> m_helpers;
    int m_hypnogramIndex = -1;
    int m_spectrumIndex = -1;
    int m_emgIndex = -1;
    int m_remIndex = -1;
    int m_cpapIndex = -1;
    int m_alphaIndex = -1;
    int m_deltaIndex = -1;
    int m_epochLength = kTrendEpochSeconds;
    int m_scoreSet = 1;
    ComPtr<IQvStudyStore> m_study;
    std::shared_ptr<CChannelList> m_channelList;
    ClassRegistry* m_registry;
    int m_labelWidth = kDefaultLabelWidth;
    bool m_showGrid = false;
    ColourRef m_backgroundColour;
    ColourRef m_gridColour = kDefaultGridColour;
    ColourRef m_cursorColour = kDefaultCursorColour;
};
