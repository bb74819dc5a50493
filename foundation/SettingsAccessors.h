#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CAppRegistry;
class XmlDocument;

// Machine-wide preferences that are not part of a recording configuration. A getter reads the settings
// store, for most settings then the machine's registry where older installations kept the value, then its
// built-in default, and keeps the result in a process-wide cache; a setter writes the store and the cache.
// All functions are safe to call from any thread and never throw.

// The 15 display timebases in seconds, in menu order.
constexpr std::array<int, 15> kDisplayTimebases = {1,   2,   5,   10,  15,   20,   30,  60,
                                                   120, 180, 300, 600, 1200, 1800, 3600};

// Company and product folders of the two settings stores and the two registry fallbacks.
constexpr std::string_view kSettingsCompany = "Varnholt";
constexpr std::string_view kEditorProductFolder = "Quillon PSG\\3.0";
constexpr std::string_view kAcquisitionProductFolder = "Nyxar\\3.0";
constexpr std::string_view kEditorRegistryProduct = "Quillon PSG\\3.0";
constexpr std::string_view kAcquisitionRegistryProduct = "Nyxar";

int GetNotchValue();
void SetNotchValue(int value);
int GetAutoScalePercentage();
void SetAutoScalePercentage(int value);
int GetHypnogramDisplayMode();
void SetHypnogramDisplayMode(int value);
int GetDiskLowThreshold();
void SetDiskLowThreshold(int value);
int GetDiskFullThreshold();
void SetDiskFullThreshold(int value);
int GetRadioDisableOnClose();
void SetRadioDisableOnClose(int value);
int GetLostPktNotify();
void SetLostPktNotify(int value);
int GetInhibitAmbuPatient();
void SetInhibitAmbuPatient(int value);
int GetUseCompatiblePolygraphs();
void SetUseCompatiblePolygraphs(int value);

// Folders end in exactly one "/".
std::string GetConfigurationPath();
void SetConfigurationPath(std::string_view folder);
std::string GetAlertSoundsPath();
void SetAlertSoundsPath(std::string_view folder);

// -1 when nothing is stored or the timebase is not a display timebase (which never touches the store).
int GetTimebaseMinor(int timebase);
void SetTimebaseMinor(int timebase, int value);
int GetTimebaseMajor(int timebase);
void SetTimebaseMajor(int timebase, int value);

// While one lives, the timebase getters of its thread read the store once, at the first of them, rather
// than once per value: for a caller that reads the whole table.
class CTimebaseReadBatch
{
public:
    CTimebaseReadBatch();
    ~CTimebaseReadBatch();
    CTimebaseReadBatch(const CTimebaseReadBatch&) = delete;
    CTimebaseReadBatch& operator=(const CTimebaseReadBatch&) = delete;

    // The batch's settings content (CAppRegistry::HeldContent).
    std::shared_ptr<const void> Content() const;

private:
    std::unique_ptr<CAppRegistry> m_store;
    CAppRegistry* m_outer = nullptr;
};

// Megabytes free on the folder's disk for the calling user; -1 when that cannot be told.
int GetFreeDiskSpaceMB(const std::string& folder);
// True when the configuration file's TOLVANE/DEVICE/ID equals the identifier exactly.
bool IsConfigurationForDevice(std::string_view deviceId, const std::string& configurationPath);
bool IsConfigurationForDevice(std::string_view deviceId, const XmlDocument& configuration);

// What a configuration file says of its device: the text of its TOLVANE/DEVICE/ID, or why none can be had.
struct SConfigurationDevice
{
    bool parsed = false;        // the file could be read and is well-formed
    bool configuration = false; // and its root element is TOLVANE
    std::string id;             // empty when it names none
    std::string problem;        // the reader's or parser's reason, or what the file lacks; empty with an id
};
SConfigurationDevice ReadConfigurationDevice(const std::string& configurationPath);
SConfigurationDevice ReadConfigurationDevice(const XmlDocument& configuration);
// Why the file is no configuration for `deviceId` (another device's, or its problem); empty when it is one.
std::string ConfigurationMismatch(std::string_view deviceId, const SConfigurationDevice& device);
// The numbers of a configuration's inputs, derived channels and user inputs that no setting can hold (beyond
// a float, such as 1e400), each as "<name>: <ELEMENT> <text>"; the readers keep those settings' defaults.
std::vector<std::string> NumbersBeyondAFloat(const XmlDocument& configuration);
// A message about a file: the heading, then the file and the reason on lines of their own (the file only
// once when the reason names it already).
std::string FileProblemText(std::string_view heading, const std::string& path, const std::string& problem);

// Makes the next notch and auto-scale getters read the stores again (after another instance saved).
void ResetDisplaySettingsCache();
// Test only: empties every cache, as at program start.
void ResetAllSettingsCachesForTest();
