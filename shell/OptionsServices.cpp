/*
 * Supplies a working default for each service the options pages call, so that they can call them
 * without testing for an empty function. WithDefaults keeps what the caller provided and fills the
 * gaps from the helpers above it, or with functions that do nothing.
 */
#include "shell/OptionsServices.h"

#include "foundation/AppRegistry.h"
#include "foundation/SettingsAccessors.h"
#include "platform/Files.h"
#include "platform/StringConv.h"

#include <QFileDialog>
#include <filesystem>
#include <unistd.h>

namespace
{
// Opens the registry file afresh on each call, so the answer reflects its present state.
bool IsReadOnlySettingsFile(SettingsFile file)
{
    switch (file)
    {
    case SettingsFile::Editor:
        return CAppRegistry(true, kSettingsCompany, kEditorProductFolder).IsReadOnly();
    case SettingsFile::Acquisition:
        return CAppRegistry(true, kSettingsCompany, kAcquisitionProductFolder).IsReadOnly();
    case SettingsFile::Security:
        return CAppRegistry(true, kSettingsCompany, kEditorProductFolder, "SecurityReg.xml").IsReadOnly();
    }
    return false;
}

// The file must exist already; a new path gives false even in a writable folder.
bool IsWritableExistingFile(const std::string& path)
{
    if (!FileExists(path) || ::access(path.c_str(), R_OK | W_OK) != 0)
        return false;
    // A save replaces the file through a temporary one beside it.
    const std::string folder = std::filesystem::path(path).parent_path().string();
    // A bare name such as "notes.xml" has an empty parent path, which stands for the current
    // folder.
    return ::access(folder.empty() ? "." : folder.c_str(), W_OK) == 0;
}

// Cancelling the dialog gives no value, not an empty path.
std::optional<std::string> BrowseForFolder(QWidget* owner, const std::string& start)
{
    const QString chosen = QFileDialog::getExistingDirectory(owner, QString(), ToQString(start));
    if (chosen.isEmpty())
        return std::nullopt;
    return FromQString(chosen);
}
} // namespace

// Works on a copy; the caller's object keeps its gaps.
SOptionsServices SOptionsServices::WithDefaults() const
{
    SOptionsServices services = *this;
    if (!services.restartSettingsTimer)
        services.restartSettingsTimer = [] {};
    if (!services.reloadTechnicianNotes)
        services.reloadTechnicianNotes = [] {};
    if (!services.isSettingsFileReadOnly)
        services.isSettingsFileReadOnly = IsReadOnlySettingsFile;
    if (!services.isFileWritable)
        services.isFileWritable = IsWritableExistingFile;
    if (!services.folderExists)
        services.folderExists = [](const std::string& folder)
        {
            // The overload with an error code does not throw; a folder that cannot be examined
            // counts as missing.
            std::error_code error;
            return std::filesystem::is_directory(folder, error);
        };
    if (!services.folderTakesFiles)
        services.folderTakesFiles = FolderTakesFiles;
    if (!services.browseFolder)
        services.browseFolder = BrowseForFolder;
    return services;
}
