/*
 * Stands in for the frame's document: what the frame tells it is kept in public lists and
 * counters, and what the frame asks is answered from public fields. The two sides are not linked,
 * so StartDataConnection only counts, and IsConnected stays false until a test sets the field.
 */
#pragma once

#include "shell/DockingBar.h"
#include "shell/FrameDocument.h"

#include <string>
#include <vector>

// A document that records what the frame asks of it.
class FakeFrameDocument : public IFrameDocument
{
public:
    void AddNotifier(CToolBarNotifier* notifier) override { notifiers.push_back(notifier); }
    void StartDataConnection() override { ++connections; }
    void ScanDisplayFiles(int kinds) override { scans.push_back(kinds); }
    bool IsConnected() const override { return connected; }
    int GetState() const override { return state; }
    std::string GetStudyTitle() const override { return studyTitle; }
    LRESULT OnDataThreadMessage(Message& message) override
    {
        messages.push_back({message.wParam, message.lParam});
        return 0;
    }
    bool OnOpenDocument(const std::string& path) override
    {
        opened.push_back(path);
        return true;
    }
    void OnCloseDocument() override { ++closes; }

    // The registered bars as "<control id> <caption>".
    std::vector<std::string> RegisteredBars() const
    {
        // Registration order is kept. The notifiers are held as plain pointers, so the bars must
        // still be alive here; a notifier that is not a CDockingBar comes out as "?".
        std::vector<std::string> bars;
        for (CToolBarNotifier* notifier : notifiers)
        {
            const auto* bar = dynamic_cast<CDockingBar*>(notifier);
            bars.push_back(bar ? std::to_string(bar->GetDlgCtrlID()) + " " + bar->Caption() : "?");
        }
        return bars;
    }

    std::vector<CToolBarNotifier*> notifiers;
    int connections = 0;
    std::vector<int> scans;
    bool connected = false;
    int state = 0;
    std::string studyTitle;
    std::vector<std::pair<WPARAM, LPARAM>> messages;
    std::vector<std::string> opened;
    int closes = 0;
};
