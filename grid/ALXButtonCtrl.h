/*
 * Declares the check-box cell, whose modified state is not a flag but a comparison between the box
 * and the state last taken as its baseline.
 */
#pragma once

#include "grid/CellWidget.h"

#include <QCheckBox>

// The check-box cell: value 0 unchecked, 1 checked, 2 indeterminate (three-state styles only).
class CALXButtonCtrl : public CCellWidget<QCheckBox>
{
public:
    CALXButtonCtrl() = default;

    bool Create(unsigned style, QWidget* parent, int id) override;
    bool Show(int x, int y, int width, int height) override;
    bool Hide() override;
    void SetValue(const SGridCellText& cell) override;
    SGridCellText GetValue() override;
    bool IsModified() const override { return checkState() != m_storedState; }
    bool Validate() override;
    void SetModify(bool modified) override;
    void ForwardClick(unsigned flags, int x, int y) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void nextCheckState() override;
    void paintEvent(QPaintEvent* event) override;
    // Show and paintEvent must agree on this answer, or the indicator is drawn for the wrong
    // geometry.
    bool IsBareBox() const;

    unsigned m_style = 0;
    // Baseline for IsModified, renewed by SetValue, Validate and SetModify.
    Qt::CheckState m_storedState = Qt::Unchecked;
};
