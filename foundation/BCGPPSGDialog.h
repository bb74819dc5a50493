#pragma once

#include "foundation/BCGPDialog.h"

// The program's dialog base: painted in the application's dialog background colour, which static texts,
// check boxes and other buttons show behind their text.
class CBCGPPSGDialog : public CBCGPDialog
{
public:
    explicit CBCGPPSGDialog(unsigned templateId = 0, QWidget* parent = nullptr);
    ~CBCGPPSGDialog() override;
};
