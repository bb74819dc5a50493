#pragma once

#include "components/interfaces/Montage.h"
#include "foundation/SettingsAccessors.h"
#include "platform/ModalService.h"
#include "platform/StringConv.h"
#include "platform/com/ClassRegistry.h"
#include "shell/AppDocumentHost.h"
#include "shell/MainFrame.h"
#include "shell/NyxarApp.h"
#include "shell/NyxarDoc.h"
#include "tests/recording/DataThreadSettle.h"
#include "tests/testmain/TempHome.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QWidget>
#include <atomic>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <string>
#include <vector>

// Runs what is posted to the windows so far.
inline void FlushPosted()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// Opens the configuration as the Open command does and waits until the data thread's reports of it have
// reached the bars: the report of the connection (when it comes after the open) and that of the file's load
// each fill them from the file, so a report still on its way would fill them again over what was edited.
inline void OpenSettled(CNyxarDoc& document, const std::string& path)
{
    ASSERT_TRUE(document.OnOpenDocument(path));
    ASSERT_NE(document.GetDataThread(), nullptr);
    SettleDataThread(*document.GetDataThread());
}

// The texts of a combo box's items, in order.
inline std::vector<std::string> Items(const QComboBox& combo)
{
    std::vector<std::string> items;
    for (int i = 0; i < combo.count(); ++i)
        items.push_back(FromQString(combo.itemText(i)));
    return items;
}

// Saves a picture of a window under the build folder, for a person to look at.
inline void SaveScreenshot(QWidget& window, const std::string& name)
{
    QDir().mkpath(QStringLiteral(TOLVANE_SCREENSHOT_DIR));
    window.grab().save(QStringLiteral(TOLVANE_SCREENSHOT_DIR "/%1.png").arg(QString::fromStdString(name)));
}

// A main frame over the program's document, with an application that knows the simulated amplifier.
// Message boxes are answered by `boxes`.
class FrameFixtureBase
{
protected:
    FrameFixtureBase()
    {
        std::string error;
        EXPECT_TRUE(registry.LoadModule(TOLVANE_SIMDEVICE_MODULE, &error)) << error;
    }

    void MakeFrame(bool withDriver)
    {
        if (withDriver)
            app.SetDriverName(kBuiltInDriverName);
        frame = std::make_unique<CMainFrame>(app, &document);
        frame->resize(1280, 860);
        frame->setCentralWidget(new QWidget(frame.get()));
        ASSERT_TRUE(frame->Create());
        frame->show();
    }

    // The data thread's: the fixture's registry, and studies that find `studyFreeMB` on their disk once a
    // test sets it.
    SDataThreadServices Services()
    {
        SDataThreadServices services;
        services.registry = &registry;
        services.study.freeSpaceMB = [this](const std::string& folder)
        { return studyFreeMB == kRealFreeSpace ? GetFreeDiskSpaceMB(folder) : studyFreeMB.load(); };
        return services;
    }
    static constexpr std::int32_t kRealFreeSpace = std::numeric_limits<std::int32_t>::min();

    TempHome home;
    ScriptedModalHandler boxes;
    ScopedModalHandler boxScope{boxes};
    ClassRegistry registry;
    std::atomic<std::int32_t> studyFreeMB{kRealFreeSpace};
    CNyxarApp app{registry};
    CAppDocumentHost host{app};
    CNyxarDoc document{&host, Services()};
    std::unique_ptr<CMainFrame> frame;
};
