#pragma once

#include <functional>
#include <optional>
#include <string>

class QWidget;

// The settings files whose write protection disables controls of the options pages.
enum class SettingsFile
{
    Editor,      // the product family's store ("Quillon PSG\3.0")
    Acquisition, // the acquisition product's store ("Nyxar\3.0")
    Security     // "SecurityReg.xml" of the product family
};

// What the options pages need besides the preference values: the main frame's settings timer, the
// application's technician-notes reload, and the file system probes. Unset members take the real ones
// (Defaults()); tests replace the probes, since they may run with full rights.
struct SOptionsServices
{
    // Restarts the main frame's settings timer, which saves and announces the preferences.
    std::function<void()> restartSettingsTimer;
    // Makes the application read its technician-notes store anew from the configuration folder.
    std::function<void()> reloadTechnicianNotes;
    // True when the settings file exists but cannot be both read and written.
    std::function<bool(SettingsFile)> isSettingsFileReadOnly;
    // True when the file exists and can be both read and written (and replaced by a save).
    std::function<bool(const std::string& path)> isFileWritable;
    // True when the folder exists; true when files can be created in it.
    std::function<bool(const std::string& folder)> folderExists;
    std::function<bool(const std::string& folder)> folderTakesFiles;
    // The folder browser: the chosen folder, nothing when cancelled.
    std::function<std::optional<std::string>(QWidget* owner, const std::string& start)> browseFolder;

    // Fills the unset members with the real services.
    SOptionsServices WithDefaults() const;
};
