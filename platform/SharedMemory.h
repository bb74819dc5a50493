#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// A named block of memory that every part of the program (and other processes of the same user and data
// home) can reach by its name. Names are private to the data home, so two installations or two tests
// never share a block by accident.
//
// The block lives while its creator holds it: Close (or destruction) of the object that created it
// removes the name, while mappings made by others stay valid until they are unmapped. The creator's
// process holds a lock on the block, so that a block whose creator ended without closing it (a program
// that was killed) is known and removed at the next start.
class SharedMemory
{
public:
    SharedMemory() = default;
    ~SharedMemory();
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;

    // Creates the block with `size` bytes (zero-filled), or opens it when it exists already (then
    // AlreadyExisted() is true and its own size holds). False on failure; Close() runs first.
    bool Create(std::string_view name, std::size_t size);
    // Opens an existing block; false when there is none.
    bool Open(std::string_view name);
    // Maps the whole block read-write; the same address on later calls. Null on failure.
    void* Map();
    void Unmap();
    void Close();

    bool IsOpen() const { return m_fd >= 0; }
    bool AlreadyExisted() const { return m_existed; }
    std::size_t Size() const { return m_size; }
    void* Data() const { return m_data; }

    // The system name a block name gets (for diagnostics and tests).
    static std::string SystemName(std::string_view name);
    // Removes the blocks of this user, of any data home, whose creators ended without closing them; a
    // program calls it as it starts. Blocks of other users, blocks whose creator runs (whatever process id
    // their names hold), and blocks a running program has open or mapped stay. How many were removed.
    static int RemoveOrphanedBlocks();

private:
    bool OpenFd(std::string_view name, bool create, std::size_t size);

    int m_fd = -1;
    std::size_t m_size = 0;
    void* m_data = nullptr;
    bool m_existed = false;
    bool m_owner = false;
    std::string m_systemName;
};
