/*
 * Settles which device driver the program works with, and moves the preference values between the
 * application's members and their stores. The driver name comes from the command line, the file to
 * open or a chain of defaults, and is then resolved to a class for its display name. Migration,
 * loading and saving walk one key table whose entries name a store and the member that holds the
 * value. A save ends with a broadcast, and an instance that receives it reloads through
 * OnSettingsChanged unless it was the sender.
 */
#include "shell/NyxarApp.h"

#include "foundation/AppRegistry.h"
#include "foundation/SettingsAccessors.h"
#include "foundation/WinRegistry.h"
#include "platform/BroadcastChannel.h"
#include "platform/ModalService.h"
#include "platform/NumberText.h"
#include "platform/TerminationSignals.h"
#include "platform/TextUtil.h"
#include "platform/Window.h"
#include "platform/XmlDom.h"
#include "platform/com/ClassRegistry.h"
#include "platform/com/LocalServer.h"
#include "recording/DriverIdentity.h"
#include "recording/QvDevice.h"
#include "res/StringIds.h"
#include "res/StringTable.h"
#include "recording/TechNoteStore.h"
#include "shell/AppDocumentHost.h"
#include "components/interfaces/Montage.h"
#include "shell/NyxarDoc.h"
#include "shell/MainFrame.h"

#include <QObject>
#include <QTranslator>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <set>
#include <unistd.h>

namespace
{

constexpr char kSettingsSection[] = "Settings";
constexpr char kSecuritySection[] = "Security";
constexpr char kSecurityFile[] = "SecurityReg.xml";
constexpr char kUserRegistryProduct[] = "Quillon PSG 3";
constexpr char kDefaultDriverEntry[] = "DefaultDriver";

CAppRegistry MainStore()
{
    return CAppRegistry(true, kSettingsCompany, kEditorProductFolder);
}

CAppRegistry SecurityStore()
{
    return CAppRegistry(true, kSettingsCompany, kEditorProductFolder, kSecurityFile);
}

CWinRegistry UserRegistry()
{
    return CWinRegistry(false, kSettingsCompany, kUserRegistryProduct);
}

bool IsMainStoreKey(const PreferenceKey& key)
{
    return key.store == PreferenceStore::Main || key.store == PreferenceStore::MainReadOnly;
}

bool IsUserKey(const PreferenceKey& key)
{
    return key.store == PreferenceStore::User || key.store == PreferenceStore::User16;
}

// A stored value cut to 16 bits and sign-extended.
int Cut16(int value)
{
    // 65535 comes out as -1 and 40000 as -25536, while 0 to 32767 stay as they are.
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(value & 0xFFFF));
}

// The process id goes above the low 16 bits and a counter into them, so that several application
// objects in one process differ too: process 5 gives 0x50001, then 0x50002. The counter part
// repeats after 65536 ids.
WPARAM NewInstanceId()
{
    static std::atomic<unsigned> next{1};
    return (static_cast<WPARAM>(getpid()) << 16) | (next++ & 0xFFFF);
}

// The first free "<path>.broken", "<path>.broken2", ...
std::string AsideName(const std::string& path)
{
    std::error_code error;
    std::string candidate = path + ".broken";
    // With an error code passed in, a query that fails answers false and ends the loop; the
    // caller's rename then shows whether the name can be used.
    for (int n = 2; std::filesystem::exists(candidate, error); ++n)
        candidate = path + ".broken" + std::to_string(n);
    return candidate;
}

} // namespace

CNyxarApp::CNyxarApp(ClassRegistry& registry) : m_registry(registry), m_instanceId(NewInstanceId())
{
}

// --- Command line and driver ---

bool CNyxarApp::ParseCommandLineAndDriver(CQvCommandLineInfo& info, const std::vector<std::string>& arguments)
{
    info.ParseCommandLine(arguments);
    m_commandLine = info;
    m_strFileToOpen = info.m_strFileName;
    m_bDriverFromFile = false;
    m_strDriverName = info.m_strDriver;
    // Must come before the fallbacks below: GetDriverCount and UseOnlyDriver read the list filled
    // here.
    EnumerateDeviceDrivers();
    if (m_strDriverName.empty())
    {
        if (m_strFileToOpen.empty())
        {
            // Each later choice is tried only while the name is still empty. With several drivers,
            // no stored default and no built-in class, it stays empty and the method still returns
            // true.
            m_strDriverName = GetDefaultDriver();
            if (m_strDriverName.empty())
                UseBuiltInDriver();
            if (m_strDriverName.empty() && GetDriverCount() == 1)
                UseOnlyDriver();
        }
        else if (std::string problem; !GetDriverFromFile(&problem))
        {
            ShowMessageBox(nullptr,
                           FileProblemText(LoadString(IDS_CONFIG_FILE_NOT_VALID), m_strFileToOpen, problem),
                           AppName(), MB_ICONERROR);
            return false;
        }
        else
            m_bDriverFromFile = true;
    }
    LookUpDriverDisplayName();
    return true;
}

void CNyxarApp::EnumerateDeviceDrivers()
{
    m_driverClasses.clear();
    for (const ClassDescription& driver : m_registry.ClassesOfCategory(CATID_DeviceDrivers))
        m_driverClasses.push_back(driver.clsid);
}

std::string CNyxarApp::DriverNameOf(const CLSID& clsid) const
{
    std::string progId;
    // A class without a ProgID gives an empty name, which GetDriverCount and UseOnlyDriver handle
    // as a case of its own.
    if (FAILED(m_registry.ProgIDFromCLSID(clsid, &progId)))
        return {};
    return DriverNameFromProgId(progId);
}

int CNyxarApp::GetDriverCount() const
{
    int count = 0;
    std::vector<std::string> names;
    for (const CLSID& clsid : m_driverClasses)
    {
        // Names are compared without regard to case, and a class without a name is not merged with
        // another: classes named "A", "a" and "" count as 2.
        const std::string name = DriverNameOf(clsid);
        if (!name.empty() && std::any_of(names.begin(), names.end(),
                                         [&](const std::string& seen) { return EqualsNoCase(seen, name); }))
            continue;
        names.push_back(name);
        ++count;
    }
    return count;
}

void CNyxarApp::UseOnlyDriver()
{
    if (m_driverClasses.empty())
        return;
    // The caller comes here when the count is 1, so the classes in the list share one name and the
    // first can stand for them. A single class without a name leaves the driver name as it was.
    const std::string name = DriverNameOf(m_driverClasses.front());
    if (!name.empty())
        m_strDriverName = name;
}

bool CNyxarApp::GetDriverFromFile(std::string* problem)
{
    const SConfigurationDevice device = ReadConfigurationDevice(m_strFileToOpen);
    // An empty identifier is the sign of failure; the driver name is then left untouched and the
    // reason is passed on for the caller's message.
    if (device.id.empty())
    {
        if (problem)
            *problem = device.problem;
        return false;
    }
    m_strDriverName = device.id;
    return true;
}

void CNyxarApp::LookUpDriverDisplayName()
{
    // The display name of the class the driver will be created from; classes sharing the driver name
    // would otherwise name another device than the one connected.
    CLSID clsid;
    ClassDescription description;
    if (ResolveDriverClass(m_registry, m_strDriverName, &clsid) && m_registry.Describe(clsid, &description) &&
        !description.displayName.empty())
        m_strDriverDisplayName = description.displayName;
}

void CNyxarApp::UseBuiltInDriver()
{
    CLSID clsid;
    // The name is taken only when a class resolves for it, so that the caller can go on to its
    // next choice otherwise.
    if (ResolveDriverClass(m_registry, kBuiltInDriverName, &clsid))
        m_strDriverName = kBuiltInDriverName;
}

std::string CNyxarApp::GetDefaultDriver() const
{
    return CAppRegistry(true, kSettingsCompany, kAcquisitionProductFolder)
        .GetString(kSettingsSection, kDefaultDriverEntry, "");
}

void CNyxarApp::StoreDefaultDriver() const
{
    CAppRegistry(true, kSettingsCompany, kAcquisitionProductFolder)
        .WriteString(kSettingsSection, kDefaultDriverEntry, m_strDriverName);
}

// --- Preferences ---

UINT CNyxarApp::SettingsChangedMessage()
{
    // RegisterWindowMessage gives the same number for the same text, which is how separate
    // instances agree on the message. Changing the text would cut this instance off from those
    // that use the old one.
    return RegisterWindowMessage("QvQuillon3SysMod**");
}

void CNyxarApp::SetAsideBrokenStores()
{
    for (const bool security : {false, true})
    {
        const CAppRegistry store = security ? SecurityStore() : MainStore();
        const std::string path = store.Path();
        XmlDocument document;
        // A missing store is not a broken one: its values come from their defaults. Only a file
        // that exists and does not parse goes on to be renamed.
        if (!store.Exists() || document.Load(path))
            continue;
        const std::string aside = AsideName(path);
        std::error_code error;
        std::filesystem::rename(path, aside, error);
        // A file that could not be moved is read (as defaults) on every reload; tell the user once.
        if (error && !m_reportedBrokenStores.insert(path).second)
            continue;
        const std::string text = error ? FormatString(LoadString(IDS_PREFERENCES_UNREADABLE).c_str(), path.c_str())
                                       : FormatString(LoadString(IDS_PREFERENCES_SET_ASIDE).c_str(),
                                                      path.c_str(), aside.c_str());
        ShowMessageBox(nullptr, text, AppName(), MB_ICONWARNING | MB_OK);
    }
}

bool CNyxarApp::MigratePreferences()
{
    // Comes before the test for the main store: a broken one renamed here no longer counts as
    // existing, so the old registry values are migrated again into a new file.
    SetAsideBrokenStores();
    CAppRegistry main = MainStore();
    if (main.Exists())
        return true;
    const CWinRegistry oldMachine(true, kSettingsCompany, kEditorRegistryProduct);
    main.Open();
    for (const PreferenceKey& key : PreferenceKeys())
    {
        // Keys of the other stores are not copied here; LoadPreferences reads them with their own
        // defaults.
        if (key.store != PreferenceStore::Main)
            continue;
        if (key.realMember)
        {
            // The text is stored just as it was read and parsed only for the member, so migration
            // does not round the number as the "%g" of SavePreferences can.
            const std::string text = oldMachine.GetString(kSettingsSection, key.name, key.defaultText);
            this->*key.realMember = ParseLeadingDouble(text);
            main.WriteString(kSettingsSection, key.name, text);
        }
        else
        {
            this->*key.intMember = oldMachine.GetInt(kSettingsSection, key.name, key.defaultValue);
            main.WriteInt(kSettingsSection, key.name, this->*key.intMember);
        }
    }
    const CWinRegistry oldProduct(true, kSettingsCompany, kAcquisitionRegistryProduct);
    CAppRegistry product(true, kSettingsCompany, kAcquisitionProductFolder);
    // Two rounds over the same table: the first copies the editor's entries into the main store,
    // the second the acquisition product's entries into that product's store. The main store is
    // closed as the second begins, when nothing more is written to it.
    for (const bool productStore : {false, true})
    {
        if (productStore)
        {
            main.Close();
            product.Open();
        }
        CAppRegistry& target = productStore ? product : main;
        const CWinRegistry& source = productStore ? oldProduct : oldMachine;
        for (const MigratedEntry& entry : MigratedEntries())
        {
            if (entry.productStore != productStore)
                continue;
            if (entry.isText)
                target.WriteString(entry.section, entry.entry,
                                   source.GetString(entry.section, entry.entry, entry.defaultText));
            else
                target.WriteInt(entry.section, entry.entry,
                                source.GetInt(entry.section, entry.entry, entry.defaultValue));
        }
    }
    product.Close();
    return false;
}

void CNyxarApp::LoadPreferences(bool registryOnly)
{
    if (!registryOnly)
    {
        // Broken files are moved away before the stores are read, so the user learns why the
        // values went back to their defaults.
        SetAsideBrokenStores();
        const CAppRegistry main = MainStore();
        const CAppRegistry security = SecurityStore();
        for (const PreferenceKey& key : PreferenceKeys())
        {
            // MainReadOnly keys are read here as well, though SavePreferences never writes them. A
            // real member is considered for these two stores only, so a key of the security or
            // user stores must have an int member.
            if (key.realMember && IsMainStoreKey(key))
                this->*key.realMember = ParseLeadingDouble(main.GetString(kSettingsSection, key.name, key.defaultText));
            else if (IsMainStoreKey(key))
                this->*key.intMember = main.GetInt(kSettingsSection, key.name, key.defaultValue);
            else if (key.store == PreferenceStore::Security)
                this->*key.intMember = security.GetInt(kSecuritySection, key.name, key.defaultValue);
        }
    }
    const CWinRegistry user = UserRegistry();
    for (const PreferenceKey& key : PreferenceKeys())
    {
        if (!IsUserKey(key))
            continue;
        const int value = user.GetInt(kSettingsSection, key.name, key.defaultValue);
        this->*key.intMember = key.store == PreferenceStore::User16 ? Cut16(value) : value;
    }
    // Set after a registryOnly load too, which leaves the main and security members as they were.
    m_bPreferencesLoaded = true;
    ResetDisplaySettingsCache();
}

void CNyxarApp::SavePreferences()
{
    CAppRegistry main = MainStore();
    CAppRegistry security = SecurityStore();
    CWinRegistry user = UserRegistry();
    main.Open();
    for (const PreferenceKey& key : PreferenceKeys())
    {
        switch (key.store)
        {
        case PreferenceStore::Main:
            // "%g" keeps six significant digits: 1234.5678 is stored as 1234.57, and other
            // instances reload that rounded value while this one keeps its own.
            if (key.realMember)
                main.WriteString(kSettingsSection, key.name, FormatString("%g", this->*key.realMember));
            else
                main.WriteInt(kSettingsSection, key.name, this->*key.intMember);
            break;
        case PreferenceStore::Security:
            security.WriteInt(kSecuritySection, key.name, this->*key.intMember);
            break;
        // Read-only values are left out altogether; the user values are written in a second loop,
        // after the main store is closed.
        case PreferenceStore::MainReadOnly:
        case PreferenceStore::User:
        case PreferenceStore::User16:
            break;
        }
    }
    main.Close();
    // Negative values go out as their 32-bit pattern: -1 is written as 0xFFFFFFFF, and for a
    // User16 key Cut16 makes -1 again from the low 16 bits.
    for (const PreferenceKey& key : PreferenceKeys())
        if (IsUserKey(key))
            user.WriteInt(kSettingsSection, key.name, static_cast<std::uint32_t>(this->*key.intMember));
    // Comes after the writes because receivers reload from the stores and would otherwise find the
    // old values. The instance id goes along so that this instance can ignore its own message.
    if (m_settingsChannel)
        m_settingsChannel->Broadcast(SettingsChangedMessage(), m_instanceId, 0);
    else
        PostMessage(HWND_BROADCAST, SettingsChangedMessage(), m_instanceId, 0);
}

bool CNyxarApp::OnSettingsChanged(WPARAM sender)
{
    // The sender's id decides, not a flag set by our own save: a flag left set by a broadcast whose echo
    // never came would swallow the next instance's change.
    if (sender == m_instanceId)
        return false;
    // The message does not say which value changed, so the files and the user registry are both
    // read again.
    LoadPreferences(false);
    return true;
}
