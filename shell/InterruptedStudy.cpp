#include "shell/InterruptedStudy.h"

#include "components/interfaces/StudyStore.h"
#include "platform/DataFolders.h"
#include "platform/Files.h"
#include "platform/NumberText.h"
#include "platform/com/ClassRegistry.h"
#include "res/StringIds.h"
#include "res/StringTable.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace
{
// A process that still runs may be recording the study noted: it is not interrupted.
bool ProcessRuns(long pid)
{
    if (pid <= 0 || pid == static_cast<long>(::getpid()))
        return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}
} // namespace

namespace InterruptedStudy
{
std::string NotePath()
{
    return UserDataFolder() + "StudyInProgress.txt";
}

void NoteRecording(const std::string& folder)
{
    if (folder.empty() || !CreateFolders(UserDataFolder()))
        return;
    WriteFileAtomic(NotePath(), std::to_string(::getpid()) + "\n" + folder + "\n");
}

void NoteClosed()
{
    std::string text;
    if (!ReadFileText(NotePath(), text, nullptr, 64 * 1024))
        return;
    // Another instance's note stays.
    if (std::atol(text.c_str()) != static_cast<long>(::getpid()))
        return;
    std::error_code ignored;
    std::filesystem::remove(NotePath(), ignored);
}

std::string TakeReport(const ClassRegistry& registry)
{
    std::string text;
    if (!ReadFileText(NotePath(), text, nullptr, 64 * 1024))
        return {};
    const std::size_t line = text.find('\n');
    if (ProcessRuns(std::atol(text.c_str())))
        return {};
    std::error_code ignored;
    std::filesystem::remove(NotePath(), ignored);
    std::string folder = line == std::string::npos ? std::string() : text.substr(line + 1);
    while (!folder.empty() && (folder.back() == '\n' || folder.back() == '\r'))
        folder.pop_back();
    if (folder.empty())
        return {};
    ComPtr<IQvStudyStore> store;
    std::string problem;
    // What the study names as lost while it still reads: entries a full disk kept out of its journal, seconds
    // a channel does not hold, bytes of its journal that are not read.
    std::string lost;
    HRESULT opened = E_FAIL;
    if (FAILED(registry.CreateInstance(kStudyStoreProgId, &store)) || !store)
        problem = "no study store";
    else if (opened = store->Open(folder); FAILED(opened))
    {
        store->GetLastError(&problem);
        if (problem.empty())
            problem = "it cannot be opened";
    }
    else if (opened == S_FALSE)
        store->GetLastError(&lost);
    if (!problem.empty())
        return FormatString(LoadString(IDS_STUDY_INTERRUPTED_UNREAD).c_str(), folder.c_str(),
                            problem.c_str());
    std::int32_t seconds = 0;
    store->GetRecordedSeconds(&seconds);
    const std::int32_t entries = CountStudyEntries(*store);
    const bool nothing = RecordsNothing(*store, opened);
    // The files read back as the program left them, which the disk may not hold: what its writer proved is
    // said beside them.
    std::int32_t proven = seconds, calibration = 0;
    const ComPtr<IQvStudySync> sync = QueryAs<IQvStudySync>(store.Get());
    const bool unproven = sync && sync->SyncNow(&proven, &calibration) == S_FALSE && proven < seconds;
    store->Close();
    if (nothing)
        return FormatString(LoadString(IDS_STUDY_CUT_SHORT).c_str(), folder.c_str());
    std::string recovered = FormatString(LoadString(IDS_STUDY_INTERRUPTED).c_str(), folder.c_str(),
                                         static_cast<int>(seconds), static_cast<int>(entries));
    if (unproven)
        recovered = FormatString(LoadString(IDS_STUDY_INTERRUPTED_UNPROVEN).c_str(), recovered.c_str(),
                                 FormatDuration(proven).c_str());
    return lost.empty() ? recovered
                        : FormatString(LoadString(IDS_STUDY_INTERRUPTED_SAID).c_str(), recovered.c_str(),
                                       lost.c_str());
}
} // namespace InterruptedStudy
