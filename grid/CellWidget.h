#pragma once

#include "grid/ALXCellCtrl.h"
#include "grid/CellCtrlTools.h"

#include <QFont>

// A cell control made of a Qt widget: the window operations of the interface are the widget's own.
template <class Widget> class CCellWidget : public Widget, public CALXCellCtrl
{
public:
    bool Enable(bool enable) override
    {
        this->setEnabled(enable);
        return true;
    }
    bool IsEnabled() const override { return this->isEnabled(); }
    bool IsShown() const override { return !this->isHidden(); }
    bool HasFocus() const override { return CellCtrl::HasFocusWithin(this); }
    bool DestroyWindow() override
    {
        this->hide();
        return true;
    }
    void SetFont(const QFont* font, bool) override { this->setFont(font ? *font : QFont()); }
};
