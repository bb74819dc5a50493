#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Where this user's local sockets lie. A socket lives in a folder of this user's that nobody else may enter
// (so nobody else can connect to it, nor put a socket of their own in its place). Every socket the program
// makes takes its path from SocketPathUnder or PrivateSocketPath, and holds the folders it lies in with a
// SocketFolderHold, which makes them and, once the last socket in them is gone, removes them again.

// The longest path of a socket: an address holds 108 bytes with its terminator.
inline constexpr std::size_t kMaxSocketPath = 100;

// The user's runtime folder, ending in "/" and short enough for the addresses of the sockets put in it:
// $XDG_RUNTIME_DIR when it is a folder of this user that nobody else may enter, else "run/" in the data
// home (or, when that is too deep, "$TMPDIR/tolvane-<uid>/", or "/tmp/tolvane-<uid>/" when $TMPDIR is too
// deep as well: FallbackRuntimeFolderName). The folder is not made here (a socket's SocketFolderHold makes
// it); one that is there already must be a folder of this user's. Empty, with the reason, when none can
// be private.
std::string PrivateRuntimeFolder(std::string* error = nullptr);
// When XDG_RUNTIME_DIR is not set, points it at this user's private runtime folder (PrivateRuntimeFolder,
// made when missing), so that the toolkit keeps its runtime files there rather than warning and making a
// folder of its own in /tmp. Called before the toolkit starts; left unset when no folder can be private.
void UsePrivateRuntimeFolderWhenUnset();
// The runtime folder's name in a temporary folder: "tolvane-<uid>/", in a test run with the run's mark
// (WithTestRunMark).
std::string FallbackRuntimeFolderName();
// Puts `folder` in the place of "/tmp/" for PrivateRuntimeFolder; empty restores "/tmp/".
void SetSystemTemporaryFolderForTest(const std::string& folder);

// A socket's path: `below` in `base`. The base stays as it is (the user's runtime folder, the data home,
// a temporary folder); the folders of `below` are the program's, made while a socket is in them and
// removed when none is ("tolvane-0/instances-<digest>/4711" in "/tmp/").
struct SocketPath
{
    std::string base;
    std::string below;

    bool IsEmpty() const { return below.empty(); }
    std::string Text() const { return base + below; }
    // The socket `name` in the same folder.
    SocketPath Sibling(std::string_view name) const;
};

// The rule for every socket path of the program: `below` in `base` when the whole fits an address (at most
// kMaxSocketPath bytes), else an empty path.
SocketPath SocketPathUnder(std::string base, std::string below);
// The socket `name` ("name", or "folder/name") in the private runtime folder; empty, with the reason, when
// there is no such folder or the path does not fit an address.
SocketPath PrivateSocketPath(std::string_view name, std::string* error = nullptr);

// Makes `folder` (its parent must exist) when missing, as a folder only this user may enter, and checks
// that it is one: a folder, not a link, of this user, closed to others (a folder of ours that is open to
// others is closed). False, with the reason, when it is not.
bool MakePrivateFolder(const std::string& folder, std::string* error = nullptr);
// Whether `folder` is a folder (not a link) of this user that nobody else may enter; nothing is changed.
bool IsPrivateFolder(const std::string& folder, std::string* error = nullptr);

// The folders of a socket's path, held while the socket is there: each is made private when missing and
// locked shared, so that no program of this user removes it meanwhile. Released, each that is empty and
// held by nobody else is removed, the deepest first; the base never is.
class SocketFolderHold
{
public:
    SocketFolderHold() = default;
    ~SocketFolderHold();
    SocketFolderHold(const SocketFolderHold&) = delete;
    SocketFolderHold& operator=(const SocketFolderHold&) = delete;

    // Holds the folders of `path` (releasing what was held); false, with the reason, when one cannot be
    // made private, or the base is not private where the socket lies in it directly.
    bool Take(const SocketPath& path, std::string* error = nullptr);
    // Call once the socket itself is removed.
    void Release();

private:
    struct Held
    {
        std::string folder;
        int fd;
    };
    std::vector<Held> m_held;
};
