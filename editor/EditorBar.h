#pragma once

#include "platform/Window.h"
#include "shell/Notifiers.h"

#include <QWidget>

class CALXGridCtrl;

// A configuration bar that hosts one grid: hears the document's broadcasts, answers F1 with its help
// topic and, unless told otherwise, fits the grid to its whole area.
class CEditorGridBar : public QWidget, public MessageWindow, public CToolBarNotifier
{
public:
    CEditorGridBar(unsigned helpTopic, QWidget* parent);
    ~CEditorGridBar() override;

protected:
    // Makes the grid a child with a sunken edge, both scroll bars and an empty rectangle.
    void CreateGrid(CALXGridCtrl& grid);
    // Whether the grid follows the bar's size yet.
    virtual bool CanSizeGrid() const { return true; }
    void FitGrid();

    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    unsigned m_helpTopic;
    CALXGridCtrl* m_pGrid = nullptr;
};
