#pragma once

#include "grid/ALXCellCtrl.h"

#include <QLineEdit>

// The text cell: a frameless line edit over the cell; arrows that would leave the text move the current
// cell instead.
class CALXEditCtrl : public QLineEdit, public CALXCellCtrl
{
public:
    CALXEditCtrl() = default;

    bool Create(unsigned style, QWidget* parent, int id) override;
    bool Show(int x, int y, int width, int height) override;
    bool Hide() override;
    void SetValue(const SGridCellText& cell) override;
    SGridCellText GetValue() override;
    bool IsModified() const override { return isModified(); }
    void SetModify(bool modified) override { setModified(modified); }
    bool Enable(bool enable) override;
    bool IsEnabled() const override { return isEnabled(); }
    bool DestroyWindow() override;
    void SetFont(const QFont* font, bool redraw) override;
    bool CanCut() const override { return hasSelectedText(); }
    bool CanCopy() const override { return hasSelectedText(); }
    bool CanPaste() const override;
    bool CanUndo() const override { return isUndoAvailable(); }
    void Cut() override { cut(); }
    void Copy() override { copy(); }
    void Paste() override { paste(); }
    void Undo() override { undo(); }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    unsigned m_style = 0;
};
