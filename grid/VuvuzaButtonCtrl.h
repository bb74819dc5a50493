#pragma once

#include "grid/ALXButtonCtrl.h"

// A check-box cell whose new state is committed as soon as the button is released.
class CVuvuzaButtonCtrl : public CALXButtonCtrl
{
public:
    CVuvuzaButtonCtrl() = default;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};
