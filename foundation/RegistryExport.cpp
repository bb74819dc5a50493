// Export of a registry section to the WINDOWS_REGISTRY file and import back.
#include "foundation/WinRegistry.h"

#include "platform/NumberText.h"
#include "platform/com/ComError.h"

namespace
{
// The element names are the contract between both directions: the import compares the root with
// the first, descends only into children named by the second and reads values only from the third,
// skipping everything else. Changing one makes files already exported unreadable or partly
// ignored.
constexpr char kRootElement[] = "WINDOWS_REGISTRY";
constexpr char kKeyElement[] = "KEY";
constexpr char kValueElement[] = "DATAVALUE";
constexpr char kExportDeclaration[] = "version=\"1.0\" encoding=\"utf-8\"";

// Builds the number from little-endian bytes, lowest first: 2C 01 00 00 gives 300. Data shorter
// than four bytes leaves the upper bits zero, and bytes after the fourth are ignored.
std::uint32_t DwordOf(const std::vector<std::uint8_t>& data)
{
    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < 4 && i < data.size(); ++i)
        bits |= static_cast<std::uint32_t>(data[i]) << (8 * i);
    return bits;
}

// The VALUE text of the three exported types; false for the others.
bool ValueText(const RegistryValue& value, std::string& text)
{
    switch (value.type)
    {
    case REG_SZ:
        text = RegistryStringText(value.data);
        return true;
    case REG_BINARY:
        text = HexByteText(value.data.data(), value.data.size());
        return true;
    case REG_DWORD:
        // Written as a signed decimal, so FF FF FF FF goes out as "-1"; the import casts the
        // parsed number back to unsigned, which restores the same bits.
        text = FormatInt(static_cast<std::int32_t>(DwordOf(value.data)));
        return true;
    default:
        return false;
    }
}

// Writes one exported value into an open key. An item lacking any of its three children is
// skipped, and the rest of the import goes on.
void ImportValue(const XmlNode& item, const RegistryKey& key)
{
    const XmlNode name = item.SelectSingleNode("./NAME");
    const XmlNode type = item.SelectSingleNode("./TYPE");
    const XmlNode value = item.SelectSingleNode("./VALUE");
    if (!name || !type || !value)
        return;
    const std::string text = value.Text();
    // TYPE holds the numeric registry type that ExportKey wrote: 1 for a string, 3 for binary, 4
    // for a DWORD.
    switch (ParseLeadingInt(type.Text()))
    {
    case static_cast<int>(REG_SZ):
        key.SetString(name.Text(), text);
        break;
    case static_cast<int>(REG_BINARY):
    {
        std::vector<std::uint8_t> bytes;
        // Text that does not parse as hex bytes leaves the value unwritten instead of storing part
        // of it.
        if (ParseHexByteText(text, bytes))
            key.SetValue(name.Text(), REG_BINARY, bytes);
        break;
    }
    case static_cast<int>(REG_DWORD):
        key.SetDword(name.Text(), static_cast<std::uint32_t>(ParseLeadingInt(text)));
        break;
    default:
        break;
    }
}
} // namespace

// Puts the whole section under one root element and saves it. The result is false when the section
// key does not open, when building the document throws or when the save fails.
bool CWinRegistry::ExportToXml(std::string_view section, const std::string& filePath) const
{
    const RegistryKey key = OpenSectionKey(section, true);
    if (!key.IsOpen())
        return false;
    try
    {
        XmlDocument document;
        document.SetPreserveWhiteSpace(true);
        document.AppendChild(document.CreateProcessingInstruction("xml", kExportDeclaration));
        XmlNode root = document.AppendChild(document.CreateElement(kRootElement));
        // The section name becomes the name of the top KEY, and the import creates its key under
        // that name. An import therefore replaces a section only if it is given the same name the
        // file was exported with.
        ExportKey(document, root, std::string(section), key);
        return document.Save(filePath);
    }
    catch (const ComError&)
    {
        return false;
    }
}

// Walks the registry depth first, a key's values before its subkeys. Each level catches its own
// ComError, so a failure ends that key's subtree while the level above goes on with its next
// subkey.
bool CWinRegistry::ExportKey(XmlDocument& document, XmlNode& parent, const std::string& keyName,
                             const RegistryKey& key)
{
    try
    {
        XmlNode element = parent.AppendChild(document.CreateElement(kKeyElement));
        element.SetAttribute("name", keyName);
        // Every value goes out, whatever its size: a layout must not lose its later values.
        RegistryValue value;
        // The index also advances past skipped values. The loop ends at the first result other
        // than success, which includes the normal end of the list.
        for (std::size_t index = 0; key.EnumValue(index, value) == ERROR_SUCCESS; ++index)
        {
            std::string text;
            if (!ValueText(value, text))
                continue;
            // Created only once the value is known to have a text, so an unsupported type leaves
            // no empty element behind.
            XmlNode item = element.AppendChild(document.CreateElement(kValueElement));
            item.AppendChild(document.CreateElement("NAME")).SetText(value.name);
            item.AppendChild(document.CreateElement("TYPE")).SetText(FormatInt(value.type));
            item.AppendChild(document.CreateElement("VALUE")).SetText(text);
        }
        std::string subName;
        for (std::size_t index = 0; key.EnumKey(index, subName) == ERROR_SUCCESS; ++index)
        {
            RegistryKey sub;
            // A subkey that cannot be opened for reading is left out together with everything
            // below it.
            if (key.Open(subName, KEY_READ, sub) == ERROR_SUCCESS)
                ExportKey(document, element, subName, sub);
        }
        return true;
    }
    catch (const ComError&)
    {
        return false;
    }
}

bool CWinRegistry::ImportFromXml(std::string_view section, const std::string& filePath)
{
    try
    {
        // White space is kept so that string values come back exactly as they were exported.
        XmlDocument document;
        document.SetPreserveWhiteSpace(true);
        if (!document.Load(filePath))
            return false;
        const XmlNode root = document.DocumentElement();
        if (!root || root.Name() != kRootElement)
            return false;
        // The whole import is one change of the registry file, written once.
        RegistryBatch batch(m_localMachine ? RegistryRoot::LocalMachine : RegistryRoot::CurrentUser);
        const RegistryKey product = OpenProductKey(false);
        if (!product.IsOpen())
            return false;
        // Deleting first makes the import a replacement, not a merge: values added since the
        // export disappear. It must stay after the load and the root check, so that a wrong or
        // broken file leaves the section as it was.
        product.DeleteTree(section);
        for (const XmlNode& child : root.ChildElements())
            if (child.Name() == kKeyElement)
                ImportKey(child, product);
        return batch.Commit() == ERROR_SUCCESS;
    }
    catch (const ComError&)
    {
        return false;
    }
}

// Creates the key before visiting its children, because they are written through its handle. An
// element without a name is skipped with its whole subtree, and its siblings are still imported.
bool CWinRegistry::ImportKey(const XmlNode& element, const RegistryKey& parent)
{
    try
    {
        if (!element.HasAttribute("name"))
            return false;
        RegistryKey key;
        if (parent.Create(element.Attribute("name"), KEY_WRITE, key) != ERROR_SUCCESS)
            return false;
        for (const XmlNode& child : element.ChildElements())
        {
            if (child.Name() == kKeyElement)
                ImportKey(child, key);
            else if (child.Name() == kValueElement)
                ImportValue(child, key);
        }
        return true;
    }
    catch (const ComError&)
    {
        return false;
    }
}
