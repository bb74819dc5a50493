/*
 * Gives tests temporary folders and environment values that last as long as the object that made
 * them, with a few helpers on files and paths. Constructors that set a variable remember its old
 * value and their destructors put it back, so objects that overlap on one variable must end in
 * reverse order.
 */
#include "tests/testmain/TempHome.h"

#include "platform/TestRunMark.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

TempHome::TempHome()
{
    std::string pattern = (fs::temp_directory_path() / "tolvane-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a temporary folder");
    m_path = pattern + "/";
    if (const char* old = std::getenv("TOLVANE_HOME"))
    {
        m_previous = old;
        m_hadPrevious = true;
    }
    setenv("TOLVANE_HOME", m_path.c_str(), 1);
}

TempHome::~TempHome()
{
    std::error_code ec;
    // The error code overload keeps a failed removal from throwing out of the destructor, so the
    // variable is still put back.
    fs::remove_all(m_path, ec);
    if (m_hadPrevious)
        setenv("TOLVANE_HOME", m_previous.c_str(), 1);
    else
        unsetenv("TOLVANE_HOME");
}

ShortTempFolder::ShortTempFolder()
{
    std::string pattern = WithTestRunMark("/tmp/tv") + "-XXXXXX";
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a temporary folder");
    m_path = pattern + "/";
    // Close-on-exec keeps the descriptor out of programs a test starts, which could otherwise hold
    // the lock on after this object has closed it.
    m_held = open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_held >= 0)
        flock(m_held, LOCK_SH);
}

ShortTempFolder::~ShortTempFolder()
{
    std::error_code ec;
    fs::remove_all(m_path, ec);
    if (m_held >= 0)
        close(m_held);
}

ScopedVariable::ScopedVariable(const char* name, const char* value) : m_name(name)
{
    // No value here means the variable was unset, which the destructor tells from one set to an
    // empty string.
    if (const char* old = std::getenv(name))
        m_previous = old;
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

ScopedVariable::~ScopedVariable()
{
    if (m_previous)
        setenv(m_name.c_str(), m_previous->c_str(), 1);
    else
        unsetenv(m_name.c_str());
}

void UseRuntimeFolderOf(const TempHome& home)
{
    const std::string folder = home.Path() + "xdg-runtime";
    if (::mkdir(folder.c_str(), 0700) != 0)
        throw std::runtime_error("cannot create the runtime folder " + folder);
    setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
}

std::string TempHome::WriteFile(const std::string& relative, const std::string& content) const
{
    const fs::path full = fs::path(m_path) / relative;
    fs::create_directories(full.parent_path());
    std::ofstream out(full, std::ios::binary);
    out << content;
    return full.string();
}

std::string FolderClosedToOthers(const std::string& path)
{
    const std::filesystem::path full = std::filesystem::absolute(path);
    std::filesystem::path folder;
    // For "/tmp/a/b" this tries "/", "/tmp" and "/tmp/a", but not the last name itself; a folder
    // that stat fails on is passed over.
    for (const std::filesystem::path& part : full.parent_path())
    {
        folder /= part;
        struct stat status = {};
        if (::stat(folder.c_str(), &status) == 0 && (status.st_mode & S_IXOTH) == 0)
            return folder.string();
    }
    return {};
}

std::string ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool ReplaceInFile(const std::string& path, std::string_view from, std::string_view to)
{
    std::string text = ReadWholeFile(path);
    const std::size_t at = text.find(from);
    if (at == std::string::npos)
        return false;
    text.replace(at, from.size(), to);
    std::ofstream(path, std::ios::binary) << text;
    return true;
}

void EnterProgramFolder()
{
    std::error_code error;
    // A failed read_symlink gives an empty path, which current_path then refuses, so the one check
    // below covers both calls.
    fs::current_path(fs::read_symlink("/proc/self/exe", error).parent_path(), error);
    if (error)
        throw std::runtime_error("cannot enter the test program's folder: " + error.message());
}

std::string BuildPath(const std::string& path)
{
    // A relative path is resolved against the working folder, so EnterProgramFolder comes first:
    // from "/a/b", "../c" gives "/a/c".
    return fs::absolute(path).lexically_normal().string();
}
