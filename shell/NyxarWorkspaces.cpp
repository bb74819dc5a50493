// Workspaces: the registry section of the main window's layout saved per device driver and connection,
// found again through a small index.
#include "shell/NyxarApp.h"

#include "foundation/WinRegistry.h"
#include "platform/DataFolders.h"
#include "platform/FileNames.h"
#include "platform/Files.h"
#include "platform/NumberText.h"
#include "platform/RegistryStore.h"
#include "platform/StringConv.h"
#include "platform/TextUtil.h"
#include "platform/XmlDom.h"
#include "shell/MainFrame.h"

#include <QByteArray>

namespace
{
// Relative folder below the common data root that holds both the index and the workspace files;
// WorkspaceFolder resolves it.
constexpr char kWorkspacesProduct[] = "Varnholt\\Quillon Sleep\\NyxarWorkspaces";
constexpr char kIndexFile[] = "workspaces.xml";
constexpr char kWorkspaceCompany[] = "Varnholt";
constexpr char kWorkspaceProduct[] = "Nyxar";
constexpr char kWorkspaceSection[] = "Settings";
// The main window's docking layout and its placement, as the toolkit gives them.
constexpr char kFrameStateValue[] = "MainFrameState";
constexpr char kPlacementValue[] = "WindowPlacement";
// Upper bound of the numbers NewWorkspaceFileName tries, so names run from WorkspaceFile00001 to
// WorkspaceFile09999.
constexpr int kMaxWorkspaceFiles = 9999;

CWinRegistry WorkspaceRegistry()
{
    return CWinRegistry(false, kWorkspaceCompany, kWorkspaceProduct);
}

// Throws instead of returning a failure, so SaveWorkspace stops before it exports a section
// holding only part of the layout.
void WriteBytes(const RegistryKey& key, const char* name, const QByteArray& bytes)
{
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    if (key.SetValue(name, REG_BINARY, std::vector<std::uint8_t>(data, data + bytes.size())) != ERROR_SUCCESS)
        throw ComError(E_FAIL, std::string("The window layout could not be written: ") + name);
}

// A value that is missing or not REG_BINARY gives an empty array, so LoadWorkspace needs no error
// path of its own: restoreGeometry refuses an empty array and leaves the window where it is.
QByteArray ReadBytes(const RegistryKey& key, const char* name)
{
    RegistryValue value;
    if (key.QueryValue(name, value) != ERROR_SUCCESS || value.type != REG_BINARY)
        return {};
    // This constructor copies the bytes, so the result stays valid after the local value is gone.
    return QByteArray(reinterpret_cast<const char*>(value.data.data()), static_cast<qsizetype>(value.data.size()));
}

std::string IndexPath()
{
    // Folder and file name are joined without adding a separator, so this relies on
    // WorkspaceFolder ending in one, as does the file probe in NewWorkspaceFileName.
    return CNyxarApp::WorkspaceFolder() + kIndexFile;
}

// The workspace file of a name from the index; empty for a name that would lead out of the folder.
std::string WorkspacePath(const std::string& name)
{
    return FileInFolder(CNyxarApp::WorkspaceFolder(), name);
}
} // namespace

std::string CNyxarApp::WorkspaceFolder()
{
    return ProductFolder(DataRoot::Common, kWorkspacesProduct, false);
}

// The key tells apart the connections of one driver. For the two driver families whose name carries
// "Perch" (else "ValkeronPSG") after its first character, the connection string's settings after its
// first comma from index 4 on make the key (its last 6 characters when there is no such comma); for every
// other driver the whole connection string. ":", "," and blanks become "_".
std::string CNyxarApp::MakeWorkspaceName() const
{
    // For a driver of the two families, "COM3,9600, 8" has its comma at index 4, so the key is
    // "9600__8"; "USB:12345" has none, so its last six characters ":12345" become "_12345". A
    // driver name that begins with "Perch" has position 0 and takes the whole connection string.
    const std::string& driver = m_strDriverName;
    const std::string& connection = m_strConnectionString;
    std::size_t position = driver.find("Perch");
    if (position == std::string::npos)
        position = driver.find("ValkeronPSG");
    std::string key;
    if (position != std::string::npos && position > 0)
    {
        const std::size_t comma = connection.size() > 4 ? connection.find(',', 4) : std::string::npos;
        if (comma != std::string::npos)
            key = connection.substr(comma + 1);
        else
            key = connection.size() > 6 ? connection.substr(connection.size() - 6) : connection;
    }
    else
        key = connection;
    // Connections that differ only in these characters share a key: "a:b" and "a b" both give
    // "a_b". FindWorkspace compares with this form and SaveWorkspace stores it, so a change to the
    // rule orphans the entries already in an index.
    for (char& c : key)
        if (c == ':' || c == ',' || c == ' ')
            c = '_';
    return key;
}

// Compares driver and key without regard to case and takes the first entry that matches, in
// document order. The name is written only when the result is true. A ComError counts as not
// found; SaveWorkspace then loads the index again outside any try block, so there the failure
// reaches the caller.
bool CNyxarApp::FindWorkspace(std::string& name) const
{
    try
    {
        XmlDocument index;
        if (!index.Load(IndexPath()))
            return false;
        const std::string key = MakeWorkspaceName();
        const XmlNode workspaces = index.SelectSingleNode("./Workspaces");
        if (!workspaces)
            return false;
        for (const XmlNode& entry : workspaces.ChildNodes())
        {
            if (!EqualsNoCase(entry.Name(), "Workspace"))
                continue;
            const XmlNode driver = entry.SelectSingleNode("./DeviceDriver");
            const XmlNode connection = entry.SelectSingleNode("./ConnectionString");
            const XmlNode file = entry.SelectSingleNode("./WorkspaceName");
            if (!driver || !connection || !file)
                return false;
            // An entry whose name is no file of the folder counts as none: a save then adds one of its own.
            if (EqualsNoCase(m_strDriverName, driver.Text()) && EqualsNoCase(key, connection.Text()) &&
                !WorkspacePath(file.Text()).empty())
            {
                name = file.Text();
                return true;
            }
        }
    }
    catch (const ComError&)
    {
    }
    return false;
}

// Gives the lowest number whose file does not exist: with WorkspaceFile00001 and
// WorkspaceFile00003 on disk the result is WorkspaceFile00002. It asks the disk, not the index,
// and creates nothing itself; the file appears when SaveWorkspace exports to it.
bool CNyxarApp::NewWorkspaceFileName(std::string& name)
{
    const std::string folder = WorkspaceFolder();
    for (int n = 1; n <= kMaxWorkspaceFiles; ++n)
    {
        const std::string candidate = FormatString("WorkspaceFile%05d", n);
        if (!FileExists(folder + candidate))
        {
            name = candidate;
            return true;
        }
    }
    return false;
}

// Works in three steps: make sure the index names a file for this driver and connection, write the
// current layout to the registry section, then export that section to the file. A connection
// already in the index keeps its file name, so its earlier workspace is replaced. Failures leave
// as ComError, and the only value returned is true.
bool CNyxarApp::SaveWorkspace()
{
    std::string name;
    if (!FindWorkspace(name))
    {
        XmlDocument index;
        XmlNode workspaces;
        const std::string indexPath = IndexPath();
        if (index.Load(indexPath))
        {
            workspaces = index.SelectSingleNode("./Workspaces");
            if (!workspaces)
                throw ComError(E_FAIL, "The workspace index " + indexPath + " has no Workspaces element.");
        }
        else if (FileExists(indexPath))
            // Starting a new index would lose every workspace the old one names.
            throw ComError(E_FAIL, "The workspace index " + indexPath + " cannot be read: " + index.ParseError());
        else
        {
            // The new index exists in memory only until Save below writes it, so a failure before
            // that leaves no file behind.
            index.AppendChild(index.CreateProcessingInstruction("xml", "version=\"1.0\" encoding=\"utf-8\""));
            workspaces = index.AppendChild(index.CreateElement("Workspaces"));
        }
        if (!NewWorkspaceFileName(name))
            throw ComError(E_FAIL, "Every workspace file name in " + WorkspaceFolder() + " is taken.");
        XmlNode entry = workspaces.AppendElement("Workspace");
        entry.AppendTextElement("DeviceDriver", m_strDriverName);
        entry.AppendTextElement("ConnectionString", MakeWorkspaceName());
        entry.AppendTextElement("WorkspaceName", name);
        // On a first save the folder may not exist yet, so it is created before the index is
        // written, and Save is not tried when that fails.
        if (!CreateFolders(WorkspaceFolder()) || !index.Save(indexPath))
            throw ComError(E_FAIL, "The workspace index " + indexPath + " could not be saved: " + index.ParseError());
    }

    // The inner block ends the section key's lifetime before ExportToXml reads the same section.
    CWinRegistry registry = WorkspaceRegistry();
    {
        const RegistryKey section = registry.OpenSectionKey(std::string_view(kWorkspaceSection), false);
        if (!section.IsOpen())
            throw ComError(E_FAIL, "The window settings cannot be written.");
        // Without a main window there is no layout to take, and the section is exported with the
        // values it already holds.
        if (m_pMainFrame)
        {
            WriteBytes(section, kFrameStateValue, m_pMainFrame->saveState());
            WriteBytes(section, kPlacementValue, m_pMainFrame->saveGeometry());
        }
    }
    const std::string path = WorkspacePath(name);
    if (path.empty() || !registry.ExportToXml(kWorkspaceSection, path))
        throw ComError(E_FAIL, "The workspace " + path + " could not be written.");
    return true;
}

// Reverses SaveWorkspace: the file is imported into the registry section first, and the window
// then reads its layout from there. False means that no workspace was found or imported; a layout
// the window does not accept does not change the result. With placementOnly the window gets its
// position and size, and its docking layout stays as it is.
bool CNyxarApp::LoadWorkspace(bool placementOnly)
{
    std::string name;
    if (!FindWorkspace(name))
        return false;
    const std::string path = WorkspacePath(name);
    if (path.empty() || !FileExists(path))
        return false;
    CWinRegistry registry = WorkspaceRegistry();
    if (!registry.ImportFromXml(kWorkspaceSection, path))
        return false;
    // The import alone counts as success when there is no window to arrange yet.
    if (!m_pMainFrame)
        return true;
    const RegistryKey section = registry.OpenSectionKey(std::string_view(kWorkspaceSection), true);
    // Geometry comes before the docking layout, so the docked panes are laid out in a window that
    // already has its restored size.
    m_pMainFrame->restoreGeometry(ReadBytes(section, kPlacementValue));
    if (!placementOnly)
        m_pMainFrame->RestoreLayout(ReadBytes(section, kFrameStateValue));
    return true;
}

// Changes no privilege. The result is true only for a named privilege that is to be switched off;
// a request to switch one on, or an empty name, gives false.
bool CNyxarApp::EnablePrivilege(const std::string& privilege, bool enable)
{
    return !privilege.empty() && !enable;
}

// An empty subKey gives the product key itself, and "Recent" would give VARNHOLT\Nyxar\Recent
// below Software of the current user. If either step fails the caller gets a default-constructed
// key, so it has to check the key before use.
RegistryKey CNyxarApp::OpenProductRegistryKey(const std::string& subKey)
{
    constexpr std::uint32_t access = KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE;
    RegistryKey software;
    RegistryKey key;
    if (RegistryKey::Root(RegistryRoot::CurrentUser).Open("Software", access, software) != ERROR_SUCCESS ||
        software.Create(subKey.empty() ? std::string("VARNHOLT\\Nyxar") : "VARNHOLT\\Nyxar\\" + subKey, access,
                        key) != ERROR_SUCCESS)
        return {};
    return key;
}
