#pragma once

#include "platform/Window.h"

#include <QDockWidget>

#include <string>

class CNyxarDoc;
class CUsrInputOnlineCtrl;

// The "User Inputs" window of a recording: the live user-input grid of the configuration the study records
// with (the open configuration while there is no study). Each value the grid reports is queued for the data
// thread as a point of its input.
class CUsrInputOnlineBar : public QDockWidget, public MessageWindow
{
public:
    static constexpr unsigned kHelpTopic = 40280;

    CUsrInputOnlineBar(CNyxarDoc* document, QWidget* parent);
    ~CUsrInputOnlineBar() override;

    // Reads the user inputs anew; false when there are none to read. Read again from the same file, every
    // input keeps the value entered last.
    bool Reload();
    // The configuration whose inputs the window shows.
    std::string ConfigurationPath() const;
    CUsrInputOnlineCtrl& Grid() { return *m_grid; }

protected:
    // Each time the window is shown it reads the inputs of the configuration then used.
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    LRESULT OnUserInputValue(WPARAM row, LPARAM);

    CNyxarDoc* m_pDocument;
    CUsrInputOnlineCtrl* m_grid;
    std::string m_loadedPath;
};
