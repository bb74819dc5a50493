// Entry point of Tolvane.
#include "editor/EditorBars.h"
#include "editor/EditorOptionsPages.h"
#include "foundation/CrashReporter.h"
#include "obscharts/ObsChartBars.h"
#include "platform/Files.h"
#include "platform/RuntimeFolder.h"
#include "platform/SharedMemory.h"
#include "platform/StringConv.h"
#include "platform/com/ClassRegistry.h"
#include "res/StringIds.h"
#include "res/StringTable.h"
#include "shell/NyxarApp.h"

#include <QApplication>
#include <QMessageBox>

namespace
{
// Run in a fresh process after a crash when the diagnostics tool could not be started.
int ShowCrashNotice(int argc, char** argv)
{
    QApplication app(argc, argv);
    const std::string name = argv[2];
    QMessageBox box(QMessageBox::NoIcon, ToQString(name), ToQString(FormatCrashNotice(name)),
                    QMessageBox::Ok);
    box.exec();
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    UsePrivateRuntimeFolderWhenUnset();
    if (argc == 3 && argv[1] == kCrashNoticeArgument)
        return ShowCrashNotice(argc, argv);

    CrashReporter crashReporter;
    // A program of ours that was killed left its blocks behind; a later one with its process id could not
    // make its own.
    SharedMemory::RemoveOrphanedBlocks();
    QApplication application(argc, argv);
    QApplication::setApplicationName(ToQString(LoadString(IDS_APP_TITLE)));

    InstallEditorOptionsPages();
    InstallEditorBars();
    InstallObsChartBars();
    CNyxarApp app(DefaultClassRegistry());
    SStartupServices services;
    services.componentsFolder = ComponentsFolder();
    services.translationsFolder = FromQString(QApplication::applicationDirPath()) + "/translations/";
    if (!app.InitInstance(std::vector<std::string>(argv + 1, argv + argc), services))
        return app.ExitInstance();
    QApplication::exec();
    return app.ExitInstance();
}
