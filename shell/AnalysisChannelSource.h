#pragma once

// The bar that knows which channels the analysis settings assign to the body position and the light
// (the analysis settings bar); the main frame passes them on for the document.
class IAnalysisChannelSource
{
public:
    // -1 when none is assigned.
    virtual int GetBodyPositionChannel() const = 0;
    virtual int GetLightChannel() const = 0;

protected:
    ~IAnalysisChannelSource() = default;
};
