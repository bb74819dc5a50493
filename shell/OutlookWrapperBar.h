#pragma once

#include "shell/DockingBar.h"

class OutlookBar;

// A group of configuration bars: a docking bar holding an outlook bar, with one page per added bar.
// Index 0 is "Recording Configuration", index 1 "View Configuration". Both notifier interfaces are
// present and do nothing.
class COutlookWrapperBar : public CDockingBar, public CPropertiesNotifier
{
public:
    // `controlId` 421 for group 0, 420 for group 1.
    COutlookWrapperBar(int index, int controlId, QSize initialSize);

    // Adds the bar as a page under its own caption. The page is never made the current one by adding.
    bool AddBar(QDockWidget* bar, bool visible, bool activate, bool detachable);
    // Takes the bar's page out; the bar stays its owner's.
    void RemoveBar(QDockWidget* bar);
    // The page's caption follows the bar's.
    void UpdateBarCaption(QDockWidget* bar);

    int Index() const { return m_nIndex; }
    OutlookBar* GetOutlookBar() const { return m_wndOutlookBar; }

    void Notify(CNyxarDoc* document, int code, std::intptr_t parameter) override {}
    bool FillObjectList(QComboBox*, PropertyGrid*) override { return false; }
    void OnPropertyChanged(PropertyGrid*, QComboBox*, PropertyItem*) override {}
    void OnObjectSelected(PropertyGrid*, QComboBox*) override {}

    // The caption after docking: from the index.
    void OnAfterDock();

protected:
    bool OnCreate() override;

private:
    OutlookBar* m_wndOutlookBar = nullptr;
    int m_nIndex;
};

// The caption of a group by its index.
std::string GroupCaption(int index);
