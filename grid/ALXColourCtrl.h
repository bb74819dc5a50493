#pragma once

#include "grid/CellWidget.h"
#include "platform/ui/ColourButton.h"

// The colour cell: the program's colour button, storing a ColourRef; only a pick by the person marks it
// changed.
class CALXColourCtrl : public CCellWidget<ColourButton>
{
public:
    CALXColourCtrl() = default;

    bool Create(unsigned style, QWidget* parent, int id) override;
    bool Show(int x, int y, int width, int height) override;
    bool Hide() override;
    void SetValue(const SGridCellText& cell) override;
    SGridCellText GetValue() override;
    // The button keeps its own font.
    void SetFont(const QFont*, bool) override {}
    bool IsModified() const override { return m_modified != 0; }
    void SetModify(bool modified) override { m_modified = modified ? 1 : 0; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    int m_modified = 0;
};
