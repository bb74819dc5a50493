/*
 * Reads and writes registry values by walking from the chosen root through Software, the company
 * key and the product key to an optional section, afresh on each call. Only the two names and the
 * choice of root are kept between calls, so there is no open handle to look after. Getters walk
 * with the read mask and writers with the read-write mask. A walk that fails ends in a closed key,
 * which getters turn into the caller's default and writers into false.
 */
#include "foundation/WinRegistry.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr std::uint32_t kReadMask = KEY_READ;
constexpr std::uint32_t kReadWriteMask = KEY_READ | KEY_WRITE;
} // namespace

CWinRegistry::CWinRegistry(bool localMachine, std::string_view company, std::string_view product)
    : m_company(company), m_product(product), m_localMachine(localMachine ? 1 : 0)
{
}

CWinRegistry::~CWinRegistry() = default;

RegistryKey CWinRegistry::OpenProductKey(bool readOnly) const
{
    // One mask serves the whole walk. Company and product go through Create in both modes, so the
    // mask is all that tells a reading walk from a writing one.
    const std::uint32_t mask = readOnly ? kReadMask : kReadWriteMask;
    const RegistryKey root =
        RegistryKey::Root(m_localMachine ? RegistryRoot::LocalMachine : RegistryRoot::CurrentUser);
    RegistryKey software;
    RegistryKey company;
    RegistryKey product;
    // The chain stops at the first failure, so no level is tried below a parent that did not open.
    if (root.Open("Software", mask, software) != ERROR_SUCCESS ||
        software.Create(m_company, mask, company) != ERROR_SUCCESS ||
        company.Create(m_product, mask, product) != ERROR_SUCCESS)
        return {};
    return product;
}

RegistryKey CWinRegistry::OpenSectionKey(Section section, bool readOnly) const
{
    RegistryKey product = OpenProductKey(readOnly);
    // A failed product key and an absent section share this return; callers tell them apart with
    // IsOpen.
    if (!product.IsOpen() || !section)
        return product;
    RegistryKey key;
    if (product.Create(*section, readOnly ? kReadMask : kReadWriteMask, key) != ERROR_SUCCESS)
        return {};
    return key;
}

bool CWinRegistry::IsReadOnly() const
{
    // The answer comes from a real attempt to open with write access, so any failure on the way
    // counts as read-only, not just a denied write.
    return !OpenProductKey(false).IsOpen();
}

int CWinRegistry::GetInt(Section section, std::string_view valueName, int defaultValue) const
{
    const RegistryKey key = OpenSectionKey(section, true);
    RegistryValue value;
    if (!key.IsOpen() || key.QueryValue(valueName, value) != ERROR_SUCCESS || value.data.size() != 4)
        return defaultValue;
    // Lowest byte first: 2C 01 00 00 gives 0x2C + (0x01 << 8) = 300, and FF FF FF FF gives -1
    // after the final cast.
    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < 4; ++i)
        bits |= static_cast<std::uint32_t>(value.data[i]) << (8 * i);
    return static_cast<int>(bits);
}

std::string CWinRegistry::GetString(Section section, std::string_view valueName,
                                    std::string_view defaultValue) const
{
    const RegistryKey key = OpenSectionKey(section, true);
    RegistryValue value;
    if (!key.IsOpen() || key.QueryValue(valueName, value) != ERROR_SUCCESS ||
        (value.type != REG_SZ && value.type != REG_EXPAND_SZ && value.type != REG_MULTI_SZ))
        return std::string(defaultValue);
    return RegistryStringText(value.data);
}

void CWinRegistry::GetBinary(Section section, std::string_view valueName, std::span<std::uint8_t> buffer,
                             std::span<const std::uint8_t> defaultBytes) const
{
    const RegistryKey key = OpenSectionKey(section, true);
    RegistryValue value;
    // Stored data is taken whole or not at all. With an 8-byte buffer, 4 stored bytes replace the
    // first 4, while 12 stored bytes fall through to the default.
    if (key.IsOpen() && key.QueryValue(valueName, value) == ERROR_SUCCESS &&
        value.data.size() <= buffer.size())
    {
        std::copy(value.data.begin(), value.data.end(), buffer.begin());
        return;
    }
    // The default may be shorter than the buffer: never read past it.
    const std::size_t count = std::min(buffer.size(), defaultBytes.size());
    std::copy_n(defaultBytes.begin(), count, buffer.begin());
}

bool CWinRegistry::WriteInt(Section section, std::string_view valueName, std::uint32_t value)
{
    const RegistryKey key = OpenSectionKey(section, false);
    return key.IsOpen() && key.SetDword(valueName, value) == ERROR_SUCCESS;
}

bool CWinRegistry::WriteString(Section section, std::optional<std::string_view> valueName,
                               std::optional<std::string_view> text)
{
    // The section is deleted by name through its parent, so this branch opens the product key and
    // not the section. Without a section it returns false: the product key itself cannot be
    // deleted here.
    if (!valueName)
    {
        const RegistryKey product = OpenProductKey(false);
        return product.IsOpen() && section && product.DeleteKey(*section) == ERROR_SUCCESS;
    }
    const RegistryKey key = OpenSectionKey(section, false);
    if (!key.IsOpen())
        return false;
    // An absent text deletes the value, whereas an empty one is still written as a string.
    if (!text)
        return key.DeleteValue(*valueName) == ERROR_SUCCESS;
    return key.SetString(*valueName, *text) == ERROR_SUCCESS;
}

bool CWinRegistry::WriteBinary(Section section, std::string_view valueName,
                               std::span<const std::uint8_t> data)
{
    const RegistryKey key = OpenSectionKey(section, false);
    return key.IsOpen() && key.SetValue(valueName, REG_BINARY,
                                        std::vector<std::uint8_t>(data.begin(), data.end())) == ERROR_SUCCESS;
}

void CWinRegistry::BinaryToHex(const std::uint8_t* data, std::size_t count, std::string& text)
{
    text = HexByteText(data, count);
}
