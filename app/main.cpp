// Entry point of Tolvane.
#include "foundation/CrashReporter.h"
#include "platform/StringConv.h"

#include <QApplication>
#include <QMainWindow>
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
    if (argc == 3 && argv[1] == kCrashNoticeArgument)
        return ShowCrashNotice(argc, argv);

    CrashReporter crashReporter;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tolvane"));

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Tolvane"));
    window.resize(1024, 700);
    window.show();
    return app.exec();
}
