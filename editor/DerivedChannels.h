#pragma once

#include "platform/XmlDom.h"

#include <cstdint>
#include <string>
#include <vector>

class CAnalysisParams;
class CChannelList;

// The channels the online analyses derive from the assigned inputs, and the epoch values of the ORYX
// family, as the analysis parameters, the scoring mode and the device decide them.

// The analysis component that computes them in the acquisition program.
constexpr char kAnalysisModuleName[] = "Pellora.QvAnalysis";

// One derived channel that exists under the current parameters.
struct SDerivedChannel
{
    int m_row = 0;      // row of the fixed table
    std::string m_name; // the label given by the parameters, or the row's name
    std::string m_unit;
    int m_sampleRate = -1;      // -1: none of its own
    bool m_inheriting = false;  // takes rate and range from its two inputs
    bool m_inputsFound = false; // inheriting: the inputs were found (rate and range below are theirs)
    float m_range = 0;          // inheriting rows
    float m_upper = 0;          // ordinary rows
    float m_lower = 0;
    std::string m_config;
};

// One epoch value that exists (ORYX devices only).
struct SEpochValue
{
    std::string m_name;
    std::string m_config;
    float m_upper = 20;
    float m_lower = 0;
};

// The derived channels that pass, in table order. `inputs` is where the input channels of the inheriting
// rows are looked up (null: none found).
std::vector<SDerivedChannel> ComputeDerivedChannels(const CAnalysisParams& params, const CChannelList* inputs,
                                                    int scoringMode, bool oryx);
std::vector<SEpochValue> ComputeEpochValues(bool oryx);

// Adds them to a channel list being built, with ids from 1000 and 0xFFFF0000.
void AddDerivedChannels(CChannelList& list, const std::vector<SDerivedChannel>& channels,
                        const std::vector<SEpochValue>& epochValues);
// Appends DERIVED elements; returns the next free id. DOM failures raise ComError.
std::int32_t WriteDerivedChannels(std::int32_t firstId, const std::vector<SDerivedChannel>& channels,
                                  XmlDocument& document, XmlNode section);
// Appends EPOCHDATA elements and, with `spectrum`, the SPECTRUM element; returns the next free id.
std::uint32_t WriteEpochDatas(std::uint32_t firstId, const std::vector<SEpochValue>& values, bool spectrum,
                              XmlDocument& document, XmlNode section);
