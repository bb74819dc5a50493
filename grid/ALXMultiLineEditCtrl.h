#pragma once

#include "grid/CellCtrlTools.h"
#include "grid/CellWidget.h"

#include <QPlainTextEdit>

// The text cell of a column whose edit style asks for several lines (rows of more than one text line): the
// text wraps inside the cell and the keys behave as in the one-line text cell.
class CALXMultiLineEditCtrl : public CCellWidget<QPlainTextEdit>
{
public:
    CALXMultiLineEditCtrl() = default;

    bool Create(unsigned style, QWidget* parent, int id) override;
    bool Show(int x, int y, int width, int height) override;
    bool Hide() override;
    void SetValue(const SGridCellText& cell) override;
    SGridCellText GetValue() override;
    bool IsModified() const override { return document()->isModified(); }
    void SetModify(bool modified) override { document()->setModified(modified); }
    bool CanCut() const override { return textCursor().hasSelection() && !isReadOnly(); }
    bool CanCopy() const override { return textCursor().hasSelection(); }
    bool CanPaste() const override { return CellCtrl::ClipboardHasText(); }
    bool CanUndo() const override { return document()->isUndoAvailable(); }
    void Cut() override { cut(); }
    void Copy() override { copy(); }
    void Paste() override { paste(); }
    void Undo() override { undo(); }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    unsigned m_style = 0;
    QString m_loaded;
};
