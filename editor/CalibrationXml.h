#pragma once

#include <string>
#include <vector>

class CChannelCapInfo;

// The calibration text a device keeps for one input and takes back as an override: an XML document held
// as a string, root CALIBRATION, all information as element text. Linear texts carry points (a value in
// the input's unit and the device's reading for it) and a polynomial order; step texts one reading per
// step label.

constexpr int kCalTypeLinear = 1;
constexpr int kCalTypeStep = 2;
constexpr int kMaxCalPoints = 20;
constexpr int kMaxCalOrder = 3;

struct SCalPoint
{
    float m_value = 0.0f;
    float m_reading = 0.0f;
};

// How reading a device's text ended.
struct SCalReadResult
{
    enum Outcome
    {
        kEmpty,          // the device holds no calibration
        kRead,           // every check passed
        kNotWellFormed,  // dropped without a message
        kCheckFailed,    // m_message tells which check
        kWalkFailed,     // the text could not be walked; m_message is shown, the readings still start
    };
    Outcome m_outcome = kEmpty;
    unsigned m_message = 0; // string id to show, 0 for none

    // Whether the dialog goes on to take live readings.
    bool StartsReadings() const { return m_outcome == kEmpty || m_outcome == kRead || m_outcome == kWalkFailed; }
};

// The texts of an input's calibration; empty when the document cannot be built.
std::string BuildLinearCalibrationXml(const CChannelCapInfo& input, int order, const std::vector<SCalPoint>& points);
std::string BuildStepCalibrationXml(const CChannelCapInfo& input, const std::vector<std::string>& labels,
                                    const std::vector<float>& readings);

// Reads a linear text into `order` and `points` (appended, at most kMaxCalPoints in all). A check that
// fails ends the reading and keeps what earlier elements gave. ORDER is held to 1..3.
SCalReadResult ReadLinearCalibrationXml(const std::string& text, const CChannelCapInfo& input, int& order,
                                        std::vector<SCalPoint>& points);
// Reads the STEP readings of a step text into `readings` row by row; values beyond its size are dropped.
SCalReadResult ReadStepCalibrationXml(const std::string& text, const CChannelCapInfo& input,
                                      std::vector<float>& readings);

// Decimals a live reading is shown with: the linear dialog on the signed reading, the step dialog on its
// size.
int LinearReadingDecimals(float reading);
int StepReadingDecimals(float reading);
