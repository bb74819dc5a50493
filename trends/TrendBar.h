#pragma once

#include "components/interfaces/StudyStore.h"
#include "foundation/Notifiers.h"
#include "platform/com/Variant.h"
#include "trends/QvTrend.h"

#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

class CTrendHelper;
class CTrendLayout;
class ClassRegistry;
class ITrendViewDocument;

// What DN_TREND_EVENT_WINDOW and DN_TREND_HYPNOGRAM_WINDOW carry: a time window in seconds.
struct STrendWindow
{
    double start = 0.0;
    double length = 0.0;
};

// The content of the docking bar "Trend View": the document's trend layout shown live in the trend control
// (CQvTrend). It adds one graph per graph helper of the layout, feeds the graphs with what the helpers read,
// follows every edit of the trend layout editor that reaches it through the document, and reports what the
// person does in the control: moved graphs and new heights go out as broadcasts (the editor takes them
// over), a new label width goes into the layout. Without a control (its class missing, its creation
// failing) the bar still follows the document and the calls do nothing.
class CTrendBar : public QWidget, public CToolBarNotifier
{
public:
    // Turns the document of a broadcast into the services the bar uses.
    using DocumentResolver = std::function<ITrendViewDocument*(CNyxarDoc*)>;
    // The active document of the frame the bar sits in; where the control's events are broadcast.
    using FrameDocument = std::function<CNyxarDoc*()>;

    static constexpr int kMaxReportedGraphs = 150;
    static constexpr int kSpanStep = 300;
    static constexpr unsigned kHelpTopic = 40170;

    CTrendBar(const ClassRegistry& registry, DocumentResolver resolver, FrameDocument frameDocument,
              QWidget* parent = nullptr);
    ~CTrendBar() override;

    // Creates the trend control over the whole bar. The bar goes on without it; false then.
    bool CreateControl();
    // The notifier under which the bar is registered with the document: its broadcasts pass it by.
    void SetSender(const CToolBarNotifier* sender) { m_sender = sender; }

    void Notify(CNyxarDoc* document, int code, std::intptr_t parameter) override;

    // DN_TREND_LAYOUT_LOADED is applied only for this number (-1 until the frame sets one).
    void SetLayoutNumber(int number) { m_layoutNumber = number; }
    int GetLayoutNumber() const { return m_layoutNumber; }

    void ApplyTrendLayout(CNyxarDoc* document);
    void RemoveAllGraphs();
    void ReadNewData(int upTo);
    void ShowEventWindow(double start, double length);
    void ShowHypnogramWindow(double start, double length);
    void RebuildGraph(int index, const std::string& graphXml);
    // Study values for the window selected in the control (a position step 0 to 4; the light on or off).
    void SetPositionForWindow(int value);
    void SetStageLightForWindow(bool on);
    // The study's first stored channel whose name is exactly the name; null when it has none or the study
    // cannot list its channels.
    static ComPtr<IQvStoredChannel> FindStoredChannel(const std::string& name, IQvStudyStore* study);

    CQvTrend& Control() { return m_control; }
    const std::shared_ptr<CTrendLayout>& Layout() const { return m_layout; }
    CNyxarDoc* LastDocument() const { return m_document; }
    int EventSpan() const { return m_eventSpan; }
    int NextPosition() const { return m_nextPosition; }
    int DataLength() const { return m_dataLength; }
    int WindowStart() const { return m_windowStart; }
    int WindowEnd() const { return m_windowEnd; }
    int EpochLength() const { return m_epochLength; }

    // The wheel's zoom factor for a delta in eighths of a degree: 1.1 per notch of 120 forward, 1 / 1.1 per
    // notch back, partial notches (touchpads) in proportion; always positive.
    static double ZoomFactor(int delta);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Handle(CNyxarDoc* document, int code, std::intptr_t parameter);
    // Adds the helper's graph at the position with the add operation of its kind and stores the handle in
    // the helper; true when the control took it. Existing values and events follow a taken graph.
    bool AddGraph(CTrendHelper& helper, int position);
    void AppendExistingValues(CTrendHelper& helper);
    void UpdateGraph(CTrendHelper& helper);
    // Sets a study value for the selected window's epochs in the first graph of the helper's class, then
    // hands the graph its values again.
    template <class Helper, class Set, class Count> void SetForWindow(Set set, Count count);
    void OnControlEvent(DISPID id, std::span<const Variant> arguments);
    void BroadcastFromBar(int code, std::intptr_t parameter);
    ITrendViewDocument* Resolve(CNyxarDoc* document) const;

    const ClassRegistry& m_registry;
    DocumentResolver m_resolver;
    FrameDocument m_frameDocument;
    const CToolBarNotifier* m_sender = this;
    CQvTrend m_control;
    int m_layoutNumber = -1;
    int m_eventSpan = 0;
    int m_nextPosition = 0;
    CNyxarDoc* m_document = nullptr;
    // What the control writes the graph heights into: one more than it may report, so that a -1 always
    // ends them for the reader.
    std::array<float, kMaxReportedGraphs + 1> m_graphSizes{};
    std::shared_ptr<CTrendLayout> m_layout;
    int m_epochLength = 30;
    int m_dataLength = 0;
    int m_windowStart = -1;
    int m_windowEnd = -1;
};
