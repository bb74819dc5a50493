#pragma once

#include <optional>
#include <string>
#include <string_view>

// A fresh data home for one test: TOLVANE_HOME points at an empty temporary folder while it lives,
// and the folder is removed afterwards.
class TempHome
{
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    // The folder, ending in "/".
    const std::string& Path() const { return m_path; }

    // Writes a file below the folder (creating sub-folders) and returns its full path.
    std::string WriteFile(const std::string& relative, const std::string& content) const;

private:
    std::string m_path;
    std::string m_previous;
    bool m_hadPrevious = false;
};

// An empty folder with a short path ("/tmp/tv-XXXXXX/", in a test run "/tmp/tv-<mark>-XXXXXX/": see
// TestRunMark), for what must fit a socket address whatever $TMPDIR is; removed with all it holds at the
// end. It is held (a shared lock) while it lives, so that a check after a test run tells it from one that a
// test left.
class ShortTempFolder
{
public:
    ShortTempFolder();
    ~ShortTempFolder();
    ShortTempFolder(const ShortTempFolder&) = delete;
    ShortTempFolder& operator=(const ShortTempFolder&) = delete;

    // The folder, ending in "/".
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
    int m_held = -1;
};

// Sets an environment variable (or removes it, for null) while it lives.
class ScopedVariable
{
public:
    ScopedVariable(const char* name, const char* value);
    ~ScopedVariable();
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_previous;
};

// Points XDG_RUNTIME_DIR at a new folder of the home that only this user may enter: the sockets and runtime
// files the program and Qt keep there go with the home, rather than staying in the user's runtime folder or,
// where none is set, in the temporary folder. The test mains call it for the run's home.
void UseRuntimeFolderOf(const TempHome& home);

// The first folder on the way to `path` that users other than its owner may not pass (no search bit for
// others), or empty when another user may reach it: a test that acts as another user cannot run below a
// temporary folder that only its owner may enter (mktemp -d makes one).
std::string FolderClosedToOthers(const std::string& path);

// Reads a whole file; empty when it cannot be read.
std::string ReadWholeFile(const std::string& path);
// Replaces the first `from` in a file with `to`, rewriting the file in place as another program would (the
// same file, not a new one); false when it holds no `from`.
bool ReplaceInFile(const std::string& path, std::string_view from, std::string_view to);

// Makes the test program's own folder the working folder, wherever the program was started from: the paths
// the build gives the tests (modules, helper programs, golden files, the screenshots' folder) are relative to
// it, so that every clone compiles the tests alike and shares the compiler cache. The test mains call it
// first.
void EnterProgramFolder();
// A path the build gives the tests, made absolute, as a program names its own file or folder.
std::string BuildPath(const std::string& path);
