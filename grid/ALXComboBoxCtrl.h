#pragma once

#include "grid/CellWidget.h"

#include <QComboBox>
#include <QLineEdit>

// The edit part of a drop-down combo cell: keys that would leave the text move the current cell.
class CALXComboEditCtrl : public QLineEdit
{
public:
    CALXComboEditCtrl(QWidget* combo) : QLineEdit(combo) {}

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// The combo-box cell: every item carries the value the cell stores (its item data); the closed box is
// drawn by the cell itself, with the grid's focus frame.
class CALXComboBoxCtrl : public CCellWidget<QComboBox>
{
public:
    CALXComboBoxCtrl() = default;

    bool Create(unsigned style, QWidget* parent, int id) override;
    bool Show(int x, int y, int width, int height) override;
    bool Hide() override;
    void SetValue(const SGridCellText& cell) override;
    SGridCellText GetValue() override;
    bool IsModified() const override;
    // Selects no entry and takes that as the loaded state, so that any entry chosen afterwards, the first
    // one included, is a change. (Filling an empty list selects its first entry.)
    void SelectNone();
    void SetModify(bool modified) override;
    void ForwardClick(unsigned flags, int x, int y) override;
    bool DestroyWindow() override;
    bool CanCut() const override;
    bool CanCopy() const override;
    bool CanPaste() const override;
    bool CanUndo() const override;
    void Cut() override;
    void Copy() override;
    void Paste() override;
    void Undo() override;

    // Adds an item with the value a cell stores when it is chosen.
    void AddItem(const QString& text, int value) { addItem(text, value); }
    // The edit part; null for a drop-down list.
    QLineEdit* EditPart() const { return lineEdit(); }
    int SelectionFieldHeight() const { return m_fieldHeight; }
    // The height the box may take with its list open.
    int DropHeight() const { return m_dropHeight; }

    void showPopup() override;
    void hidePopup() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void OpenLater();
    void StopWaitingForRelease();

    unsigned m_style = 0;
    int m_fieldHeight = 0;
    int m_dropHeight = 0;
    bool m_dropped = false;
    // The click that made the cell current is still held: the list opens when it ends over the box.
    bool m_bWaitingForRelease = false;
    QString m_reference;
};
