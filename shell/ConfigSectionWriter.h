#pragma once

#include "platform/XmlDom.h"
#include "platform/com/ComError.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The sections of the configuration file that the configuration bars fill, in file order.
enum class ConfigSection
{
    DefaultConfig,   // DEFAULTCONFIG: the defaults bar
    DataTypes,       // DEVICE/DATATYPES: the data-types bar
    Channels,        // DEVICE/CHANNELS: the physical-inputs bar
    UserInputs,      // USERINPUTS: the user-inputs bar
    DerivedChannels, // DERIVED_CHANNELS: the analysis settings bar
    EpochDatas,      // EPOCHDATAS: the analysis settings bar
    AnalysisParams,  // ANALYSIS_PARAMS: the analysis settings bar
    SplitNight,      // SPLITNIGHT_WIZARD: the decision-assist bar
    Alerts,          // ALERTS: the alerts bar
};
constexpr int kConfigSectionCount = 9;

// The element name of a section.
std::string_view ConfigSectionName(ConfigSection section);

// First identifiers the editor gives to derived channels and to epoch values.
constexpr std::int32_t kFirstDerivedChannelId = 1000;
constexpr std::uint32_t kFirstEpochDataId = 0xFFFF0000u;

// A section writer's answers besides failure codes (negative results, which fail the whole file):
// the section is whole;
constexpr HRESULT S_SECTION_WRITTEN = S_OK;
// the writer stopped at an error of its own and the section holds only what came before it: the file
// is not written, so the old one is kept whole instead of being replaced by a truncated one;
constexpr HRESULT S_SECTION_PARTIAL = S_FALSE;
// DATATYPES and CHANNELS only: the bar has no such element and the file goes without it.
constexpr HRESULT S_SECTION_NONE = 0x00040200;

// What a configuration bar does for the configuration writer. A bar may fill several sections (the
// analysis settings bar fills three). The writer creates each section element and hands it over; the
// writer fills it with element nodes carrying text only, in its fixed order, through the document it
// is given. A failing DOM call raises ComError, which fails the whole file as a failure code does.
class IConfigSectionWriter
{
public:
    virtual HRESULT SaveSection(ConfigSection section, XmlDocument& document, XmlNode element) = 0;
    // The bar's modified flag. The configuration writer clears it once the file holding the bar's
    // sections is safely on disk; a write that fails leaves it set.
    virtual bool IsSectionModified() const = 0;
    virtual void SetSectionModified(bool modified) = 0;
    // Values of the file the bar read that it cannot hold and so does not write, one line each; a save says
    // them before it writes. Once a file is written without them the bar forgets them.
    virtual std::vector<std::string> GetValuesNotWritten() const { return {}; }
    virtual void ForgetValuesNotWritten() {}

protected:
    ~IConfigSectionWriter() = default;
};

// Where the configuration writer finds the writer of each section: the main frame answers with its bar,
// or null while the bar of that section does not exist.
class IConfigSectionSource
{
public:
    virtual IConfigSectionWriter* GetSectionWriter(ConfigSection section) = 0;

protected:
    ~IConfigSectionSource() = default;
};
