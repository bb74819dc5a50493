/*
 * Adapts a Qt line edit to the interface through which the grid drives its cell controls. The edit
 * state stays in QLineEdit: the modified flag, selection and undo queries and the clipboard
 * commands forward to it, so no second copy can fall out of step.
 */
#pragma once

#include "grid/CellCtrlTools.h"
#include "grid/CellWidget.h"

#include <QLineEdit>

// The text cell: a frameless line edit over the cell; arrows that would leave the text move the current
// cell instead.
class CALXEditCtrl : public CCellWidget<QLineEdit>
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
    // Cut and copy depend on a selection, while paste asks the clipboard, so it can be possible
    // with nothing selected.
    bool CanCut() const override { return hasSelectedText(); }
    bool CanCopy() const override { return hasSelectedText(); }
    bool CanPaste() const override { return CellCtrl::ClipboardHasText(); }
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
