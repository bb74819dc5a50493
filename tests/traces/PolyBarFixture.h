#pragma once

#include "grid/ALXComboBoxCtrl.h"
#include "platform/com/ClassRegistry.h"
#include "tests/traces/TraceFixtures.h"
#include "traces/PolyDisplayChange.h"
#include "traces/PolyDocument.h"
#include "traces/PolyGridNotify.h"
#include "traces/PolygraphBar.h"

#include <QAbstractButton>

#include <QCoreApplication>
#include <QLineEdit>
#include <gtest/gtest.h>

#include <string>
#include <vector>

// The document as the bars see it, recording every mirrored edit ("TraceChanged(0,2)") with the Trace
// or TracePane it was given, and every broadcast ("Broadcast(40)").
class FakePolyDocument final : public IPolyDocument
{
public:
    CRecordingConfig* GetConfiguration() override { return m_config; }
    std::shared_ptr<CChannelList> GetChannelList(bool) override { return m_list; }
    ComPtr<IQvMontage> GetMontage() const override { return m_montage; }
    SPolyDisplayChange& GetDisplayChange() override { return m_displayChange; }

    void PaneChanged(int pane, IQvTracePane* tracePane) override
    {
        Record("PaneChanged(" + std::to_string(pane) + ")");
        m_panes.emplace_back(tracePane);
    }
    void TraceChanged(int pane, int row, IQvTrace* trace) override { Keep("TraceChanged", pane, row, trace); }
    void TraceInserted(int pane, int row, IQvTrace* trace) override
    {
        Keep("TraceInserted", pane, row, trace);
    }
    void TraceDeleted(int pane, int row) override
    {
        Record("TraceDeleted(" + std::to_string(pane) + "," + std::to_string(row) + ")");
    }
    void TraceMoved(int pane, int row, int target) override
    {
        Record("TraceMoved(" + std::to_string(pane) + "," + std::to_string(row) + "," +
               std::to_string(target) + ")");
    }
    std::string GetTraceLayoutPath() const override { return m_traceLayoutPath; }
    int GetRenamedInput(std::string* name, std::string* previous) const override
    {
        *name = m_renamedInput;
        if (previous)
            *previous = m_renamedFrom;
        return m_renamedFlag;
    }
    int Broadcast(int code, std::intptr_t, const CToolBarNotifier*) override
    {
        Record("Broadcast(" + std::to_string(code) + ")");
        return 1;
    }
    bool IsGridByDivisions() const override { return m_gridByDivisions; }
    HWND GetMainFrameWindow() const override { return m_mainFrame; }

    void Record(std::string call) { m_calls.push_back(std::move(call)); }
    void Keep(const char* what, int pane, int row, IQvTrace* trace)
    {
        Record(std::string(what) + "(" + std::to_string(pane) + "," + std::to_string(row) + ")");
        m_traces.emplace_back(trace);
    }

    CRecordingConfig* m_config = nullptr;
    std::shared_ptr<CChannelList> m_list;
    ComPtr<IQvMontage> m_montage;
    SPolyDisplayChange m_displayChange;
    std::string m_renamedInput;
    std::string m_renamedFrom;
    std::string m_traceLayoutPath = "Night.pol.xml";
    int m_renamedFlag = 0;
    bool m_gridByDivisions = false;
    HWND m_mainFrame;
    std::vector<std::string> m_calls;
    std::vector<ComPtr<IQvTrace>> m_traces;
    std::vector<ComPtr<IQvTracePane>> m_panes;
};

// A window that keeps every message of one number it receives as "wParam:lParam".
class RecordingWindow : public QWidget, public MessageWindow
{
public:
    explicit RecordingWindow(UINT message)
    {
        CreateHandle(this);
        OnMessage(message,
                  [this](Message& m) -> LRESULT
                  {
                      m_posted.push_back(std::to_string(m.wParam) + ":" + std::to_string(m.lParam));
                      return 0;
                  });
    }
    std::vector<std::string> m_posted;
};

// Delivers what is posted: a cell control's notice reaches the grid as a post, and the grid's report is
// posted again.
inline void FlushPosts()
{
    for (int pass = 0; pass < 3; ++pass)
        QCoreApplication::sendPostedEvents();
}

// Appends rows with these inputs (empty: no input), as "Insert Trace" below the last row does.
inline void AppendRows(CPolygraphControl& grid, const std::vector<const char*>& inputs)
{
    for (const char* input : inputs)
    {
        grid.SetCurrentRow(grid.Rows().GetRowCount());
        grid.InsertRow();
        grid.GetRow(grid.Rows().GetRowCount() - 1)->SetInputName(input);
    }
}

// Any non-null value names the fake document in a broadcast.
inline CNyxarDoc* DocumentToken(FakePolyDocument& document)
{
    return reinterpret_cast<CNyxarDoc*>(&document);
}

// One pane bar over the sample channels, its montage objects made by the fakes of a shared call log.
class PolyBarTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(RegisterFakeMontageClasses(m_registry, m_montageCalls), S_OK);
        NewBar();
    }

    // A new bar (of pane 0) that has heard of the document once, as the main frame makes it.
    void NewBar()
    {
        m_bar.reset();
        m_document.m_list = m_list;
        m_bar = std::make_unique<CPolygraphBar>(
            0, m_registry,
            [this](CNyxarDoc* doc) { return doc ? static_cast<IPolyDocument*>(&m_document) : nullptr; });
        m_bar->resize(900, 400);
        m_bar->Notify(DocumentToken(m_document), 12, 0);
        Flush();
    }

    static void Flush() { FlushPosts(); }
    CPolygraphControl& Grid() { return *m_bar->Grid(); }

    // Appends rows with these inputs (empty: no input) and forgets what that posted.
    void AddRows(const std::vector<const char*>& inputs)
    {
        AppendRows(Grid(), inputs);
        Flush();
        m_document.m_calls.clear();
        m_document.m_traces.clear();
    }

    // Makes a cell current and gives its control; null when the cell has none.
    CALXCellCtrl* Open(int columnId, int row)
    {
        Grid().SetCurrentDataCell(columnId - kPolyFirstColumnId, row);
        return Grid().GetCellCtrl(columnId - kPolyFirstColumnId, row);
    }
    // Types a text into a cell and leaves it.
    void Type(int columnId, int row, const char* text)
    {
        auto* edit = dynamic_cast<QLineEdit*>(Open(columnId, row));
        ASSERT_NE(edit, nullptr);
        edit->setText(text);
        edit->setModified(true);
        Grid().EndEdit(false);
    }
    // Picks a combo-box item by its text, as the person does: committed at once.
    void Choose(int columnId, int row, const char* text)
    {
        auto* combo = dynamic_cast<CALXComboBoxCtrl*>(Open(columnId, row));
        ASSERT_NE(combo, nullptr);
        const int index = combo->findText(text);
        ASSERT_GE(index, 0) << text;
        combo->setCurrentIndex(index);
        emit combo->activated(index);
        Flush();
    }

    ClassRegistry m_registry;
    std::shared_ptr<FakeMontageCalls> m_montageCalls = std::make_shared<FakeMontageCalls>();
    std::shared_ptr<CChannelList> m_list = SampleChannels();
    FakePolyDocument m_document;
    std::unique_ptr<CPolygraphBar> m_bar;
};
