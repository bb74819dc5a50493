#pragma once

#include "shell/DockingBar.h"

class CALXGridCtrl;
class PropertyGrid;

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
    // Places the grid over the property rows of its selected row: the rows take the bottom third of the
    // page, or as much more as they need to show whole while the grid keeps its header and a few rows.
    void LayOutGridOverProperties(PropertyGrid& properties);

    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    unsigned m_helpTopic;
    CALXGridCtrl* m_pGrid = nullptr;
    QWidget* m_pPage = nullptr;
};
