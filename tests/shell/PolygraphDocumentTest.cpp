// The trace-pane bar on the program's document: edits mirrored into it reach the view and the bars, and
// the layout and display changes it broadcasts reach the bar.
#include "res/BroadcastCodes.h"
#include "tests/shell/DocumentFixture.h"
#include "traces/PolyGridNotify.h"
#include "traces/PolygraphBar.h"
#include "tests/testmain/ThreadedSuites.h"

#include <QCoreApplication>
#include <gmock/gmock.h>

using ::testing::ElementsAre;

namespace
{
// A configuration bar that defines two channels of the shared list.
class TwoChannels : public IChannelListContributor
{
public:
    void AddChannels(CChannelList& list) override
    {
        list.AddChannel(10, "C3", 256, 0, 0.5f, 0, 0, "V", "EEG", 0, 0);
        list.AddChannel(11, "A2", 256, 0, 0.5f, 0, 0, "V", "EEG", 0, 0);
    }
    // The two channels are fixed, so the list never needs to be rebuilt on their account.
    bool IsChannelListChanged() override { return false; }
};

class PolygraphDocumentTest : public DocumentTest
{
protected:
    PolygraphDocumentTest()
    {
        frame.channels.SetContributors({&m_channels, nullptr, nullptr, nullptr});
        m_bar = std::make_unique<CPolygraphBar>(0, registry, [](CNyxarDoc* document) { return document; });
        doc.AddNotifier(&bar); // logs the broadcasts, before the pane bar hears them
        doc.AddNotifier(m_bar.get());
        // The bar is notified directly instead of by a broadcast. What this start-up logs, at once
        // or from posted work, is then cleared so that each test begins with an empty log.
        m_bar->Notify(&doc, DN_CONFIG_LOADED, 0);
        Flush();
        log.clear();
    }
    // The document belongs to the base fixture and outlives m_bar, so the bar is taken off its
    // notifier list before it is destroyed.
    ~PolygraphDocumentTest() override { doc.RemoveNotifier(m_bar.get()); }

    static void Flush()
    {
        // Repeated passes give work that was posted during an earlier pass a chance to be
        // delivered too.
        for (int pass = 0; pass < 3; ++pass)
            QCoreApplication::sendPostedEvents();
    }
    CPolygraphControl& Grid() { return *m_bar->Grid(); }
    // Gives the document's last trace edit as "pane,row,input", for instance "0,0,C3". Without an
    // edit the numbers keep their -1 unless the document sets them, and the input stays empty.
    std::string EditedInput()
    {
        int pane = -1;
        int row = -1;
        ComPtr<IQvTrace> trace;
        doc.GetTraceEdit(&pane, &row, &trace);
        std::string input;
        if (trace)
            trace->GetInputName(&input);
        return std::to_string(pane) + "," + std::to_string(row) + "," + input;
    }

    TwoChannels m_channels;
    std::unique_ptr<CPolygraphBar> m_bar;
};

TOLVANE_THREADED_SUITE(PolygraphDocumentTest);

TEST_F(PolygraphDocumentTest, RowEditsReachTheDocumentItsViewAndItsBars)
{
    Grid().SetCurrentRow(0);
    Grid().InsertRow();
    Grid().GetRow(0)->SetInputName("C3");
    EXPECT_TRUE(log.empty()) << "posted, so the row has its input by the time the bar reports it";
    Flush();
    // ElementsAre also checks the order: the view gets its hint before the bars get their code.
    EXPECT_THAT(log, ElementsAre("hint:9", "DN:40"));
    EXPECT_EQ(EditedInput(), "0,0,C3");
    EXPECT_EQ(Grid().GetRow(0)->GetChannelList(), doc.GetChannelList(false).get()) << "the shared list";

    log.clear();
    Grid().GetRow(0)->SetReferenceName("A2");
    // The handler is called directly and reports at once, so no Flush is needed before the log is
    // checked, unlike for the inserted row above.
    m_bar->OnPolyGridNotify(PGN_CELL_CHANGED, PolyNotifyPair(0, POLY_COLUMN_REF));
    EXPECT_THAT(log, ElementsAre("hint:8", "DN:42"));
    std::string reference;
    int pane = 0;
    int row = 0;
    ComPtr<IQvTrace> trace;
    doc.GetTraceEdit(&pane, &row, &trace);
    ASSERT_TRUE(trace);
    trace->GetReferenceName(&reference);
    EXPECT_EQ(reference, "A2");
}

TEST_F(PolygraphDocumentTest, TheDocumentsLayoutAndDisplayChangesReachTheBar)
{
    const std::string path = home.Path() + "Night.pol.xml";
    // One pane with two traces: row 0 is C3 and row 1 is A2, the row looked at below.
    WriteTraceLayout(registry, path, {{"C3", "A2"}});
    ComPtr<IQvMontage> montage;
    ASSERT_TRUE(SUCCEEDED(registry.CreateInstance(kMontageProgId, &montage)));
    ASSERT_TRUE(SUCCEEDED(montage->Load(path)));
    doc.SetMontage(montage.Get(), path);
    // Drops whatever setting the montage logged, so the broadcast below is the first entry.
    log.clear();
    doc.Broadcast(DN_TRACE_LAYOUT_LOADED);
    EXPECT_EQ(Grid().Rows().GetRowCount(), 2);
    EXPECT_EQ(Grid().GetRow(1)->GetDisplayName(), "A2");
    EXPECT_TRUE(Grid().GetRow(1)->IsValid()) << "resolved against the document's channels";
    // The logging notifier was added before the pane bar, so the layout code is logged before the
    // code the bar sends in reply.
    EXPECT_THAT(log, ElementsAre("DN:13", "DN:40")) << "the bar tells the others its pane changed";

    log.clear();
    // The new height has to be in place before the broadcast, which carries no value itself; the
    // bar's pane must then show 2.0.
    doc.GetDisplayChange().SetPaneHeight(0, 2.0f);
    doc.Broadcast(DN_PANE_HEIGHTS_CHANGED);
    EXPECT_THAT(log, ElementsAre("DN:16", "hint:11", "DN:43"));
    ComPtr<IQvTracePane> pane;
    EXPECT_EQ(doc.GetPaneEdit(&pane), 0);
    ASSERT_TRUE(pane);
    double height = 0.0;
    pane->GetHeight(&height);
    EXPECT_DOUBLE_EQ(height, 2.0);
    // A height that came from the document counts as a change of the bar's layout too.
    EXPECT_TRUE(m_bar->IsModified());
}
} // namespace
