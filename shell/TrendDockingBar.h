#pragma once

#include "shell/DockingBar.h"

class CTrendBar;
class ClassRegistry;

// The docking bar "Trend View": holds the live trend view (CTrendBar), which hears the document's
// broadcasts. Cleared by DN_TREND_VIEW_RESET, it hides; floating, it names the study in its caption.
class CTrendDockingBar : public CDockingBar
{
public:
    CTrendDockingBar(int controlId, std::string caption, QSize initialSize, const ClassRegistry& registry);
    ~CTrendDockingBar() override;

    CTrendBar* View() const { return m_view; }
    void SetLayoutNumber(int number);

    void Notify(CNyxarDoc* document, int code, std::intptr_t parameter) override;
    // "Trend View", and while the bar floats the study title in parentheses after it once a document was seen.
    void UpdateCaption();

protected:
    bool OnCreate() override;

private:
    CTrendBar* m_view;
};
