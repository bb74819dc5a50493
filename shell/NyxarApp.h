#pragma once

#include "platform/WindowMessages.h"
#include "platform/com/Guid.h"
#include "shell/PreferenceValues.h"
#include "shell/QvCommandLineInfo.h"

#include <set>
#include <string>
#include <vector>

class BroadcastChannel;
class ClassRegistry;

// The application object: the command line, the device driver the program works with, and the
// preference values (members of CPreferenceValues, read and written directly by the options pages).
// User-interface thread only.
// The driver name of the simulated amplifier that ships with the program.
inline constexpr char kBuiltInDriverName[] = "TolvanePSG";

class CNyxarApp : public CPreferenceValues
{
public:
    // Drivers are looked up in `registry`; it must outlive the application object.
    explicit CNyxarApp(ClassRegistry& registry);
    CNyxarApp(const CNyxarApp&) = delete;
    CNyxarApp& operator=(const CNyxarApp&) = delete;

    // --- Command line and driver ---

    // Parses the arguments into `info` (kept by the application) and settles the driver: the one named on
    // the command line; else, without a file, the stored default, the built-in simulated amplifier when
    // it is registered or, when there is exactly one driver, that one; else the file's device identifier. False, after the message "The configuration file is
    // not valid.", only when the file cannot supply a driver.
    bool ParseCommandLineAndDriver(CQvCommandLineInfo& info, const std::vector<std::string>& arguments);
    // Fills the driver list with the device-driver classes, in registration order.
    void EnumerateDeviceDrivers();
    // The number of drivers: classes that share a driver name are one driver.
    int GetDriverCount() const;
    // Takes the simulated amplifier shipped with the program when it is registered: it is the default
    // driver until a user stores another, so a first start with several drivers still connects.
    void UseBuiltInDriver();
    // Takes the driver name of the first class of the list; nothing when it has none.
    void UseOnlyDriver();
    // Takes the driver name from the device identifier (TOLVANE/DEVICE/ID) of the file to open.
    bool GetDriverFromFile();
    // The display name of the class the driver name stands for; empty when no class does.
    void LookUpDriverDisplayName();
    // "DefaultDriver" of the acquisition product's settings store; empty when missing.
    std::string GetDefaultDriver() const;
    void StoreDefaultDriver() const;

    // The driver name of a class of the list; empty when its ProgID yields none.
    std::string DriverNameOf(const CLSID& clsid) const;

    const std::vector<CLSID>& DriverClasses() const { return m_driverClasses; }
    const std::string& GetDriverName() const { return m_strDriverName; }
    void SetDriverName(const std::string& name) { m_strDriverName = name; }
    const std::string& GetDriverDisplayName() const { return m_strDriverDisplayName; }
    const std::string& GetFileToOpen() const { return m_strFileToOpen; }
    const CQvCommandLineInfo& CommandLine() const { return m_commandLine; }
    // The m switch of the command line, read by the document once a configuration has loaded.
    bool GetSwitchM() const { return m_commandLine.m_bSwitchM; }

    // --- Preferences ---

    // Copies an older installation's registry values into the settings stores, once: true when the main
    // store existed already (nothing done), false after a migration.
    bool MigratePreferences();
    // Reads every value with its default; with registryOnly, only the user registry's values.
    void LoadPreferences(bool registryOnly);
    // Writes every value back and tells the other running instances (SettingsChangedMessage, wParam the
    // sender's instance id).
    void SavePreferences();
    bool PreferencesLoaded() const { return m_bPreferencesLoaded; }

    // The handler of SettingsChangedMessage: reloads every value unless the message came from this
    // instance. True when it reloaded.
    bool OnSettingsChanged(WPARAM sender);
    // Sends the settings broadcast through this channel instead of to HWND_BROADCAST (several instances in
    // one process). Null goes back to HWND_BROADCAST.
    void SetSettingsChannel(BroadcastChannel* channel) { m_settingsChannel = channel; }
    // This instance's id, carried by its settings broadcast.
    WPARAM InstanceId() const { return m_instanceId; }

    // The registered message "QvQuillon3SysMod**".
    static UINT SettingsChangedMessage();

private:
    // Renames a main or security store that cannot be read to "<name>.broken" (numbered when taken) and
    // tells the user once; its values then come from their defaults.
    void SetAsideBrokenStores();

    ClassRegistry& m_registry;
    CQvCommandLineInfo m_commandLine;
    std::vector<CLSID> m_driverClasses;
    std::string m_strDriverName;
    std::string m_strDriverDisplayName;
    std::string m_strFileToOpen;

    bool m_bPreferencesLoaded = false;
    BroadcastChannel* m_settingsChannel = nullptr;
    WPARAM m_instanceId = 0;
    std::set<std::string> m_reportedBrokenStores;
};
