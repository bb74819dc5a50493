#pragma once

#include "platform/RegistryStore.h"
#include "platform/XmlDom.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// Values below Software\<company>\<product>\<section> of the machine's or the current user's registry.
// Each operation opens the keys it needs and closes them again. A section of std::nullopt addresses the
// product key itself.
class CWinRegistry
{
public:
    using Section = std::optional<std::string_view>;

    CWinRegistry(bool localMachine, std::string_view company, std::string_view product);
    ~CWinRegistry();

    // A closed key when it cannot be opened. Read-only opens never create keys.
    RegistryKey OpenProductKey(bool readOnly) const;
    RegistryKey OpenSectionKey(Section section, bool readOnly) const;
    bool IsReadOnly() const;

    // Four bytes of any type; a missing value, or data of another size, gives the default.
    int GetInt(Section section, std::string_view valueName, int defaultValue) const;
    // The text up to its first null character; a missing value or one of a non-string type gives the default.
    std::string GetString(Section section, std::string_view valueName, std::string_view defaultValue) const;
    // The stored bytes when they fit the buffer (bytes past them keep their content); otherwise as many
    // bytes of the default as both hold.
    void GetBinary(Section section, std::string_view valueName, std::span<std::uint8_t> buffer,
                   std::span<const std::uint8_t> defaultBytes) const;

    bool WriteInt(Section section, std::string_view valueName, std::uint32_t value);
    // No value name: deletes the section key (which must have no sub-keys). No text: deletes the value.
    bool WriteString(Section section, std::optional<std::string_view> valueName,
                     std::optional<std::string_view> text);
    bool WriteBinary(Section section, std::string_view valueName, std::span<const std::uint8_t> data);

    // A section with its values and sub-keys to and from the WINDOWS_REGISTRY file.
    bool ExportToXml(std::string_view section, const std::string& filePath) const;
    bool ImportFromXml(std::string_view section, const std::string& filePath);

    static void BinaryToHex(const std::uint8_t* data, std::size_t count, std::string& text);

private:
    static bool ExportKey(XmlDocument& document, XmlNode& parent, const std::string& keyName,
                          const RegistryKey& key);
    static bool ImportKey(const XmlNode& element, const RegistryKey& parent);

    std::string m_company;
    std::string m_product;
    int m_localMachine = 0;
};
