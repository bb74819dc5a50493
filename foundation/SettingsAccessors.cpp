/*
 * Gives typed access to settings held in the editor and acquisition stores, and checks
 * configuration documents and free disk space. Most integer settings and the folders are cached: a
 * getter asks the store, for many settings then the registry, then takes a default, and keeps the
 * answer; a setter updates cache and store together. Timebase values are not cached here, but go
 * through the calling thread's innermost CTimebaseReadBatch when there is one. The configuration
 * functions expect a TOLVANE root and turn what they find into a device record or a message.
 */
#include "foundation/SettingsAccessors.h"

#include "foundation/AppRegistry.h"
#include "foundation/WinRegistry.h"
#include "platform/DataFolders.h"
#include "platform/NumberText.h"
#include "platform/Paths.h"
#include "platform/XmlDom.h"
#include "platform/com/ComError.h"
#include "res/StringIds.h"
#include "res/StringTable.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <mutex>
#include <sys/statvfs.h>

namespace
{
constexpr char kSection[] = "Settings";
constexpr char kTimebaseSection[] = "TIMEBASE_OPTIONS";
// The marks stand for "not read yet" in a cache and for "no entry" in a lookup, so a mark must be
// a number that is no valid value of its setting. The notch uses 0, the other settings -1.
constexpr int kNotReadMark = -1;
constexpr int kNotchNotReadMark = 0;

enum class Store
{
    Editor,
    Acquisition
};

// One cached integer setting: its entry, store, registry fallback (empty: none) and default.
struct IntSetting
{
    const char* entry;
    Store store;
    std::string_view registryProduct;
    int defaultValue;
    // Starting content of the cache and, in GetWithFallback, also the default handed to both
    // lookups, so a missing entry and a stored mark look the same.
    int mark;
    // Atomic, so getters and setters on different threads need no lock. Two first readers may both
    // do the lookup, each storing what it found.
    std::atomic<int> cache;
};

IntSetting g_notch{"NotchValue", Store::Editor,     kEditorRegistryProduct,
                   50,           kNotchNotReadMark, kNotchNotReadMark};
IntSetting g_autoScale{"AutoScalePercentage", Store::Editor, kEditorRegistryProduct, 100,
                       kNotReadMark,          kNotReadMark};
// An empty product goes with GetWithoutFallback; GetWithFallback would use it to open a registry
// key.
IntSetting g_hypnogram{"HypnogramDisplayMode", Store::Editor, {}, 0, kNotReadMark, kNotReadMark};
IntSetting g_diskLow{"DiskLowThreshold", Store::Acquisition, kAcquisitionRegistryProduct, 800,
                     kNotReadMark,       kNotReadMark};
IntSetting g_diskFull{"DiskFullThreshold", Store::Acquisition, kAcquisitionRegistryProduct, 300,
                      kNotReadMark,        kNotReadMark};
IntSetting g_radio{"RadioDisableOnClose", Store::Acquisition, kAcquisitionRegistryProduct, 0,
                   kNotReadMark,          kNotReadMark};
IntSetting g_lostPkt{"LostPktNotify", Store::Acquisition, kAcquisitionRegistryProduct, 2,
                     kNotReadMark,    kNotReadMark};
IntSetting g_ambu{"InhibitAmbuPatient", Store::Acquisition, {}, 0, kNotReadMark, kNotReadMark};

// A folder setting; the data thread reads it while the options sheet may set it, hence the lock.
struct FolderSetting
{
    FolderSetting(const char* entryName, const char* folder) : entry(entryName), defaultFolder(folder) {}
    const char* entry;
    // Relative to the common data folder; GetFolder joins the two when it needs the default.
    const char* defaultFolder;
    std::mutex mutex;
    std::string cache;
    // The data home the cached folder was read from: another home's folder is read afresh, never written
    // into after that home is gone.
    std::string cacheHome;
};

FolderSetting g_configurationPath{"ConfigurationPath", "Varnholt/Quillon Sleep/Config"};
FolderSetting g_alertSoundsPath{"AlertSounds", "Varnholt/Quillon Sleep/AlertSounds"};

std::string_view StoreFolder(Store store)
{
    return store == Store::Editor ? kEditorProductFolder : kAcquisitionProductFolder;
}

// Opens the store for this one read. Several timebase reads in a row are better made under a
// CTimebaseReadBatch, which keeps one store open for them.
int ReadStore(Store store, std::string_view section, std::string_view entry, int defaultValue)
{
    const CAppRegistry registry(true, kSettingsCompany, StoreFolder(store));
    return registry.GetInt(section, entry, defaultValue);
}

void WriteStore(Store store, std::string_view section, std::string_view entry, int value)
{
    CAppRegistry registry(true, kSettingsCompany, StoreFolder(store));
    registry.WriteInt(section, entry, value);
}

// Store, then registry, then default; the mark never comes back as a value.
int GetWithFallback(IntSetting& setting)
{
    int value = setting.cache.load();
    if (value != setting.mark)
        return value;
    // Asking with the mark as default shows whether the store has an entry. For the low-disk
    // threshold, no entry here and none in the registry ends in 800.
    value = ReadStore(setting.store, kSection, setting.entry, setting.mark);
    if (value == setting.mark)
        value = CWinRegistry(true, kSettingsCompany, setting.registryProduct)
                    .GetInt(kSection, setting.entry, setting.mark);
    if (value == setting.mark)
        value = setting.defaultValue;
    // A fallback or default is kept in the cache only and not written to the store. A change made
    // to the store by other means stays unseen until the cache is reset.
    setting.cache.store(value);
    return value;
}

// Without a fallback a stored mark is returned as it is, and read again next time.
int GetWithoutFallback(IntSetting& setting)
{
    int value = setting.cache.load();
    if (value != setting.mark)
        return value;
    // The default comes straight from the lookup, so it has to differ from the mark for the cache
    // to hold: here the defaults are 0 and the mark is -1.
    value = ReadStore(setting.store, kSection, setting.entry, setting.defaultValue);
    setting.cache.store(value);
    return value;
}

// Setting the mark itself acts like removing the setting: after a notch value of 0 the cache
// counts as unread, the stored 0 counts as absent, and the next read goes on to the registry and
// then to 50.
void Set(IntSetting& setting, int value)
{
    setting.cache.store(value);
    WriteStore(setting.store, kSection, setting.entry, value);
}

std::string GetFolder(FolderSetting& setting)
{
    // Held over the whole lookup, so that cache and cacheHome change together and a second thread
    // waits for the result instead of seeing half of it.
    std::lock_guard lock(setting.mutex);
    const std::string home = DataHomeFolder();
    // An empty cache means not read yet. A different data home also forces a new read, even though
    // a folder is cached.
    if (!setting.cache.empty() && setting.cacheHome == home)
        return setting.cache;
    const std::string defaultFolder = JoinPath(CommonDataFolder(), setting.defaultFolder);
    std::string folder =
        CAppRegistry(true, kSettingsCompany, kAcquisitionProductFolder).GetString(kSection, setting.entry);
    if (folder.empty())
        folder = CWinRegistry(true, kSettingsCompany, kAcquisitionRegistryProduct)
                     .GetString(kSection, setting.entry, {});
    if (folder.empty())
        folder = defaultFolder;
    // Whatever the source, the folder passes through FolderText, so callers get one form of it. A
    // default is cached but not stored.
    setting.cache = FolderText(folder);
    setting.cacheHome = home;
    return setting.cache;
}

void SetFolder(FolderSetting& setting, std::string_view folder)
{
    std::lock_guard lock(setting.mutex);
    setting.cache = FolderText(folder);
    // Without the current home beside it, the next GetFolder would discard the folder just set and
    // go back to the store.
    setting.cacheHome = DataHomeFolder();
    // Stores the text as cached, not as passed in, so that a later read from the store yields the
    // same folder.
    CAppRegistry(true, kSettingsCompany, kAcquisitionProductFolder)
        .WriteString(kSection, setting.entry, setting.cache);
}

bool IsDisplayTimebase(int timebase)
{
    return std::find(kDisplayTimebases.begin(), kDisplayTimebases.end(), timebase) != kDisplayTimebases.end();
}

// "MINOR" and 30 give "TIMEBASE_MINOR_30". Stored values are found by this text, so changing the
// format orphans them.
std::string TimebaseEntry(const char* kind, int timebase)
{
    return FormatString("TIMEBASE_%s_%i", kind, timebase);
}

// The editor store of the calling thread's CTimebaseReadBatch, when one lives.
thread_local CAppRegistry* t_timebaseStore = nullptr;

int GetTimebase(const char* kind, int timebase)
{
    // A timebase outside kDisplayTimebases gives -1, the same answer as a missing entry, without
    // touching the store.
    if (!IsDisplayTimebase(timebase))
        return -1;
    // The pointer is per thread: a batch on one thread does not affect reads on another, which
    // open the store each time.
    if (t_timebaseStore)
        return t_timebaseStore->GetInt(kTimebaseSection, TimebaseEntry(kind, timebase), -1);
    return ReadStore(Store::Editor, kTimebaseSection, TimebaseEntry(kind, timebase), -1);
}

void SetTimebase(const char* kind, int timebase, int value)
{
    // Unknown timebases are dropped without a sign to the caller, so no entry is created that
    // GetTimebase would refuse to read.
    if (!IsDisplayTimebase(timebase))
        return;
    // Through the batch's store, so that its held reads see the new value.
    if (t_timebaseStore)
        t_timebaseStore->WriteInt(kTimebaseSection, TimebaseEntry(kind, timebase), value);
    else
        WriteStore(Store::Editor, kTimebaseSection, TimebaseEntry(kind, timebase), value);
}
} // namespace

// A notch value of 0 is never returned from the store or registry: it is the mark, and leads on to
// the default of 50.
int GetNotchValue()
{
    return GetWithFallback(g_notch);
}
void SetNotchValue(int value)
{
    Set(g_notch, value);
}
int GetAutoScalePercentage()
{
    return GetWithFallback(g_autoScale);
}
void SetAutoScalePercentage(int value)
{
    Set(g_autoScale, value);
}
// Has no registry fallback: a missing entry means 0 at once.
int GetHypnogramDisplayMode()
{
    return GetWithoutFallback(g_hypnogram);
}
void SetHypnogramDisplayMode(int value)
{
    Set(g_hypnogram, value);
}
int GetDiskLowThreshold()
{
    return GetWithFallback(g_diskLow);
}
void SetDiskLowThreshold(int value)
{
    Set(g_diskLow, value);
}
int GetDiskFullThreshold()
{
    return GetWithFallback(g_diskFull);
}
void SetDiskFullThreshold(int value)
{
    Set(g_diskFull, value);
}
int GetRadioDisableOnClose()
{
    return GetWithFallback(g_radio);
}
void SetRadioDisableOnClose(int value)
{
    Set(g_radio, value);
}
int GetLostPktNotify()
{
    return GetWithFallback(g_lostPkt);
}
void SetLostPktNotify(int value)
{
    Set(g_lostPkt, value);
}
int GetInhibitAmbuPatient()
{
    return GetWithoutFallback(g_ambu);
}
void SetInhibitAmbuPatient(int value)
{
    Set(g_ambu, value);
}

// Not cached, unlike the settings above, so each call sees what the store holds at that moment; a
// missing entry reads as 0.
int GetUseCompatiblePolygraphs()
{
    return ReadStore(Store::Acquisition, kSection, "UseCompatiblePolygraphs", 0);
}
void SetUseCompatiblePolygraphs(int value)
{
    WriteStore(Store::Acquisition, kSection, "UseCompatiblePolygraphs", value);
}

// Returns a copy made under the setting's lock, so the caller may keep it while another thread
// sets a new folder.
std::string GetConfigurationPath()
{
    return GetFolder(g_configurationPath);
}
void SetConfigurationPath(std::string_view folder)
{
    SetFolder(g_configurationPath, folder);
}
std::string GetAlertSoundsPath()
{
    return GetFolder(g_alertSoundsPath);
}
void SetAlertSoundsPath(std::string_view folder)
{
    SetFolder(g_alertSoundsPath, folder);
}

int GetTimebaseMinor(int timebase)
{
    return GetTimebase("MINOR", timebase);
}
void SetTimebaseMinor(int timebase, int value)
{
    SetTimebase("MINOR", timebase, value);
}
int GetTimebaseMajor(int timebase)
{
    return GetTimebase("MAJOR", timebase);
}
void SetTimebaseMajor(int timebase, int value)
{
    SetTimebase("MAJOR", timebase, value);
}

// Makes one editor store serve the timebase calls of this thread for as long as the object lives.
// The previous pointer is kept in m_outer, so batches may be nested, and the innermost one is
// used.
CTimebaseReadBatch::CTimebaseReadBatch()
    : m_store(std::make_unique<CAppRegistry>(true, kSettingsCompany, StoreFolder(Store::Editor))),
      m_outer(t_timebaseStore)
{
    // Reads are held before the pointer is published, so each read made through the batch finds
    // the store in that state.
    m_store->HoldReads();
    t_timebaseStore = m_store.get();
}

// Puts the outer batch back, or null, before m_store is destroyed, so the pointer does not dangle.
// Batches must therefore end on the thread that began them, in reverse order.
CTimebaseReadBatch::~CTimebaseReadBatch()
{
    t_timebaseStore = m_outer;
}

std::shared_ptr<const void> CTimebaseReadBatch::Content() const
{
    return m_store->HeldContent();
}

// Megabytes that an unprivileged process may still use on the folder's file system, or -1 for an
// empty path or a failed query. Callers must test for -1 before comparing, since it lies below any
// positive threshold.
int GetFreeDiskSpaceMB(const std::string& folder)
{
    struct statvfs info = {};
    if (folder.empty() || ::statvfs(folder.c_str(), &info) != 0)
        return -1;
    // Widened before multiplying so that large disks do not overflow: 2621440 blocks of 4096 bytes
    // give 10240. The quotient is capped at INT_MAX before it is narrowed.
    const unsigned long long megabytes =
        static_cast<unsigned long long>(info.f_bavail) * info.f_frsize / 1048576ULL;
    return static_cast<int>(std::min<unsigned long long>(megabytes, INT_MAX));
}

// A file that does not load counts as not belonging to the device; ReadConfigurationDevice is the
// one that tells the reasons apart.
bool IsConfigurationForDevice(std::string_view deviceId, const std::string& configurationPath)
{
    XmlDocument document;
    return document.Load(configurationPath) && IsConfigurationForDevice(deviceId, document);
}

bool IsConfigurationForDevice(std::string_view deviceId, const XmlDocument& configuration)
{
    try
    {
        const XmlNode id = configuration.SelectSingleNode("./TOLVANE/DEVICE/ID");
        // The texts must match exactly, including case and blanks. A missing ID or a ComError
        // gives false.
        return id && id.Text() == deviceId;
    }
    catch (const ComError&)
    {
        return false;
    }
}

// If the file does not load, only the parser's message is filled in; otherwise the document
// overload does the work and marks the result as parsed.
SConfigurationDevice ReadConfigurationDevice(const std::string& configurationPath)
{
    XmlDocument document;
    if (document.Load(configurationPath))
        return ReadConfigurationDevice(document);
    SConfigurationDevice device;
    device.problem = document.ParseError();
    return device;
}

SConfigurationDevice ReadConfigurationDevice(const XmlDocument& configuration)
{
    SConfigurationDevice device;
    device.parsed = true;
    try
    {
        const XmlNode root = configuration.DocumentElement();
        if (!root || root.Name() != "TOLVANE")
        {
            // Returns here so that the message about the wrong root is not replaced below by the
            // one about a missing device. Without a root element the name in it is empty.
            device.problem = FormatString(LoadString(IDS_CONFIG_NOT_A_CONFIGURATION).c_str(),
                                          root ? root.Name().c_str() : "");
            return device;
        }
        device.configuration = true;
        if (const XmlNode id = configuration.SelectSingleNode("./TOLVANE/DEVICE/ID"))
            device.id = id.Text();
    }
    catch (const ComError&)
    {
    }
    // One message covers a missing ID, an empty one and a ComError during the query, since each
    // leaves the id empty.
    if (device.id.empty())
        device.problem = LoadString(IDS_CONFIG_NAMES_NO_DEVICE);
    return device;
}

// Lists the range and limit entries that StoreFiniteFloat refuses, one text per entry. If it
// refuses 1e40 as the upper limit of an item named Flow, the text is "Flow: UPPER 1e40"; an item
// without a NAME starts with the colon. A document with another root gives an empty list.
std::vector<std::string> NumbersBeyondAFloat(const XmlDocument& configuration)
{
    struct Section
    {
        // An empty second part means the items sit directly in the first element.
        std::array<std::string_view, 2> path; // below TOLVANE
        std::string_view item;
        std::array<std::string_view, 3> reals;
    };
    static constexpr Section kSections[] = {
        {{"DEVICE", "CHANNELS"}, "CHANNEL", {"RANGE", "UPPER", "LOWER"}},
        {{"DERIVED_CHANNELS", ""}, "DERIVED", {"RANGE", "UPPER", "LOWER"}},
        {{"USERINPUTS", ""}, "INPUT", {"UPPER", "LOWER", "INITIALVALUE"}},
    };
    // Read on every open, so one pass over each item's children, without allocating for a number that fits.
    std::vector<std::string> beyond;
    const XmlNodeView root = configuration.DocumentElement().View();
    if (!root || !root.HasName("TOLVANE"))
        return beyond;
    std::string scratch;
    for (const Section& section : kSections)
    {
        XmlNodeView list = root.ChildElement(section.path[0]);
        if (list && !section.path[1].empty())
            list = list.ChildElement(section.path[1]);
        if (!list)
            continue;
        for (const XmlNodeView item : list.Elements())
        {
            if (!item.HasName(section.item))
                continue;
            // The readers take the first element of each name.
            std::array<XmlNodeView, 3> fields;
            // A slot is filled once, so a later duplicate of the same name is not checked, just as
            // it is not read.
            for (const XmlNodeView field : item.Elements())
                for (std::size_t i = 0; i < fields.size(); ++i)
                    if (!fields[i] && field.HasName(section.reals[i]))
                        fields[i] = field;
            for (std::size_t i = 0; i < fields.size(); ++i)
            {
                float kept = 0.0f;
                // An absent field is no problem and is passed over, like one that fits.
                if (!fields[i] || StoreFiniteFloat(fields[i].Text(scratch), kept))
                    continue;
                // Copied out before scratch is used again for the NAME, because the returned text
                // may lie in that buffer.
                std::string entry(fields[i].Text(scratch));
                std::string name;
                if (const XmlNodeView named = item.ChildElement("NAME"))
                    name = named.Text(scratch);
                beyond.push_back(name + ": " + std::string(section.reals[i]) + " " + entry);
            }
        }
    }
    return beyond;
}

// An empty result means the configuration suits the device. A problem found while reading comes
// first, since the id says nothing useful then.
std::string ConfigurationMismatch(std::string_view deviceId, const SConfigurationDevice& device)
{
    if (!device.problem.empty())
        return device.problem;
    if (device.id != deviceId)
        return FormatString(LoadString(IDS_CONFIG_FOR_OTHER_DEVICE).c_str(), device.id.c_str(),
                            std::string(deviceId).c_str());
    return {};
}

std::string FileProblemText(std::string_view heading, const std::string& path, const std::string& problem)
{
    std::string text(heading);
    text += "\n\n";
    // The path gets its own line only if the problem text does not already contain it, so that it
    // is not shown twice.
    if (problem.find(path) == std::string::npos)
        text += path + "\n";
    return text + problem;
}

// Makes the next read of these two settings go to the store again. Stored values and the other
// caches, the hypnogram mode included, stay as they are.
void ResetDisplaySettingsCache()
{
    g_notch.cache.store(kNotchNotReadMark);
    g_autoScale.cache.store(kNotReadMark);
}

void ResetAllSettingsCachesForTest()
{
    // Each cache goes back to its own setting's mark, because the notch's differs from the others.
    // A new cached setting has to be added to these lists by hand.
    for (IntSetting* setting :
         {&g_notch, &g_autoScale, &g_hypnogram, &g_diskLow, &g_diskFull, &g_radio, &g_lostPkt, &g_ambu})
        setting->cache.store(setting->mark);
    for (FolderSetting* setting : {&g_configurationPath, &g_alertSoundsPath})
    {
        std::lock_guard lock(setting->mutex);
        // Clearing the folder is enough: GetFolder reads afresh on an empty cache, whatever
        // cacheHome holds.
        setting->cache.clear();
    }
}
