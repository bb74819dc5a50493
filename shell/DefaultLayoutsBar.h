#pragma once

// The bar that shows the configuration's default display files: the frame has it show "None" for a kind
// when the user chooses the empty entry of that kind's toolbar combo box.
class IDefaultLayoutsBar
{
public:
    virtual void ResetTraceLayout() = 0;
    virtual void ResetTrendLayout() = 0;

protected:
    ~IDefaultLayoutsBar() = default;
};
