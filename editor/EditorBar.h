#pragma once

#include "shell/DockingBar.h"

class CALXGridCtrl;

// A configuration bar of the main frame that hosts one grid: answers F1 with its help topic and, once
// it may, fits the grid to its whole area.
class CEditorGridBar : public CDockingBar
{
public:
    CEditorGridBar(int controlId, const std::string& caption, QSize initialSize, unsigned helpTopic);
    ~CEditorGridBar() override;

protected:
    // Whether the grid follows the bar's size yet.
    virtual bool CanSizeGrid() const { return true; }
    // Makes the grid a child with a sunken edge, both scroll bars and an empty rectangle.
    bool CreateGrid(CALXGridCtrl& grid);
    void FitGrid();

    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    unsigned m_helpTopic;
    CALXGridCtrl* m_pGrid = nullptr;
    QWidget* m_pPage = nullptr;
};
