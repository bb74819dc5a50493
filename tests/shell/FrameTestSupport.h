#pragma once

#include "platform/com/ClassRegistry.h"
#include "shell/MainFrame.h"
#include "shell/NyxarApp.h"
#include "tests/shell/FakeFrameDocument.h"
#include "tests/testmain/TempHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>
#include <string>

// Runs what is posted to the windows so far.
inline void FlushPosted()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// Saves a picture of a window under the build folder, for a person to look at.
inline void SaveScreenshot(QWidget& window, const std::string& name)
{
    QDir().mkpath(QStringLiteral(TOLVANE_SCREENSHOT_DIR));
    window.grab().save(QStringLiteral(TOLVANE_SCREENSHOT_DIR "/%1.png").arg(QString::fromStdString(name)));
}

// A main frame over a recording document, with an application that knows no drivers.
class FrameFixtureBase
{
protected:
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

    TempHome home;
    ClassRegistry registry;
    CNyxarApp app{registry};
    FakeFrameDocument document;
    std::unique_ptr<CMainFrame> frame;
};
