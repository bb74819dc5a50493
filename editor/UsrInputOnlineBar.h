#pragma once

#include "platform/Window.h"

#include <QDockWidget>

class CNyxarDoc;
class CUsrInputOnlineCtrl;

// The "User Inputs" window of a recording: the live user-input grid of the open configuration. Each value
// the grid reports is queued for the data thread as a point of its input.
class CUsrInputOnlineBar : public QDockWidget, public MessageWindow
{
public:
    CUsrInputOnlineBar(CNyxarDoc* document, QWidget* parent);
    ~CUsrInputOnlineBar() override;

    // Reads the user inputs of the document's configuration anew; false when it has none to read.
    bool Reload();
    CUsrInputOnlineCtrl& Grid() { return *m_grid; }

protected:
    // Each time the window is shown it reads the inputs of the configuration then open.
    void showEvent(QShowEvent* event) override;

private:
    LRESULT OnUserInputValue(WPARAM row, LPARAM);

    CNyxarDoc* m_pDocument;
    CUsrInputOnlineCtrl* m_grid;
};
