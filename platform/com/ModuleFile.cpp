/*
 * Judges whether an ELF shared library can be mapped, reading only its headers and never loading
 * it. CheckModuleFile works outward from the fixed ELF header to the program header table, the
 * segments that table describes and the section header table, so each offset is used only after
 * the bytes that hold it have been checked. Inside does the range arithmetic, while CutShort and
 * Fail turn the first failed check into the reason handed back.
 */
#include "platform/com/ModuleFile.h"

#include <cstdint>
#include <cstring>
#include <elf.h>
#include <fstream>
#include <link.h>
#include <vector>

namespace
{
using Header = ElfW(Ehdr);
using ProgramHeader = ElfW(Phdr);
using SectionHeader = ElfW(Shdr);

#if __ELF_NATIVE_CLASS == 64
constexpr unsigned char kNativeClass = ELFCLASS64;
#else
constexpr unsigned char kNativeClass = ELFCLASS32;
#endif

unsigned char NativeByteOrder()
{
    // Stored little-endian, the value 1 is the bytes 01 00, so a first byte of 1 means
    // ELFDATA2LSB.
    const std::uint16_t probe = 1;
    unsigned char first = 0;
    std::memcpy(&first, &probe, 1);
    return first == 1 ? ELFDATA2LSB : ELFDATA2MSB;
}

// Returns false so that a check can report and leave in one statement; a null `reason` is allowed
// and drops the text.
bool Fail(std::string* reason, std::string text)
{
    if (reason)
        *reason = std::move(text);
    return false;
}

// Whether [offset, offset + count * size) lies inside a file of `fileSize` bytes, without overflow.
bool Inside(std::uint64_t offset, std::uint64_t count, std::uint64_t size, std::uint64_t fileSize,
            std::uint64_t* end)
{
    // Dividing the room left keeps count * size from wrapping round to a small number. With count
    // 1, size 56 and an offset 10 below the maximum, 10 / 56 is 0 and 1 > 0 refuses the range. A
    // size of 0 skips the division, and then only the offset has to lie within the file.
    if (size != 0 && count > (UINT64_MAX - offset) / size)
        return false;
    *end = offset + count * size;
    return *end <= fileSize;
}

std::string CutShort(const std::string& what, std::uint64_t end, std::uint64_t fileSize)
{
    return "the file is cut short: " + what + " ends at byte " + std::to_string(end) + " but the file has " +
           std::to_string(fileSize) + " bytes";
}
} // namespace

bool CheckModuleFile(const std::string& path, std::string* reason)
{
    // Opened at the end so that tellg gives the size; the seek below goes back for the header.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return Fail(reason, "the file cannot be read");
    const std::uint64_t fileSize = static_cast<std::uint64_t>(in.tellg());
    Header header{};
    in.seekg(0);
    in.read(reinterpret_cast<char*>(&header), sizeof header);
    // The magic is tested before the length, so a tiny text file is called no library, while a
    // 20-byte file that starts with the magic is called cut short.
    if (fileSize < SELFMAG || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0)
        return Fail(reason, "the file is not a shared library (it has no ELF header)");
    if (fileSize < sizeof header)
        return Fail(reason, CutShort("the ELF header", sizeof header, fileSize));
    if (header.e_ident[EI_CLASS] != kNativeClass || header.e_ident[EI_DATA] != NativeByteOrder())
        return Fail(reason, "the module was built for another kind of system");
    if (header.e_type != ET_DYN)
        return Fail(reason, "the file is not a shared library");
    // The table is read straight into an array of ProgramHeader, so the file's entry size must
    // match that type exactly.
    if (header.e_phnum == 0 || header.e_phentsize != sizeof(ProgramHeader))
        return Fail(reason, "the module has no valid program headers");

    std::uint64_t end = 0;
    // For example, 13 entries of 56 bytes at offset 64 end at byte 792, which a file of 700 bytes
    // fails.
    if (!Inside(header.e_phoff, header.e_phnum, sizeof(ProgramHeader), fileSize, &end))
        return Fail(reason, CutShort("the program header table", end, fileSize));
    std::vector<ProgramHeader> segments(header.e_phnum);
    in.seekg(static_cast<std::streamoff>(header.e_phoff));
    if (!in.read(reinterpret_cast<char*>(segments.data()),
                 static_cast<std::streamsize>(segments.size() * sizeof(ProgramHeader))))
        return Fail(reason, "the program headers cannot be read");
    for (std::size_t i = 0; i < segments.size(); ++i)
    {
        const ProgramHeader& segment = segments[i];
        if (!Inside(segment.p_offset, 1, segment.p_filesz, fileSize, &end))
            return Fail(reason, CutShort("segment " + std::to_string(i), end, fileSize));
        // The opposite is normal: memory beyond the file's bytes is zero-filled, as for
        // uninitialised data.
        if (segment.p_type == PT_LOAD && segment.p_filesz > segment.p_memsz)
            return Fail(reason, "segment " + std::to_string(i) + " is larger in the file than in memory");
    }
    // Loading does not need section headers, so a file without them passes.
    if (header.e_shoff != 0 && header.e_shnum != 0)
    {
        if (header.e_shentsize != sizeof(SectionHeader))
            return Fail(reason, "the module's section headers are not valid");
        if (!Inside(header.e_shoff, header.e_shnum, sizeof(SectionHeader), fileSize, &end))
            return Fail(reason, CutShort("the section header table", end, fileSize));
    }
    return true;
}
