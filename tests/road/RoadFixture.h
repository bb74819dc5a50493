#pragma once

// The real program on a fresh data folder: CNyxarApp's start-up with the editor's bars, the component
// modules from the program's components folder, the real document and data thread. Message boxes and
// dialogs are answered by `boxes`; every broadcast is logged as it reaches a bar.
#include "editor/AlertConfigBar.h"
#include "editor/DataTypeBoxBar.h"
#include "editor/DefaultPolyBar.h"
#include "editor/EditorBars.h"
#include "editor/InputBoxBar.h"
#include "editor/UsrInputConfigBar.h"
#include "foundation/SettingsAccessors.h"
#include "platform/DataFolders.h"
#include "platform/Files.h"
#include "platform/ModalService.h"
#include "platform/com/ClassRegistry.h"
#include "platform/ui/OutlookBar.h"
#include "res/BroadcastCodes.h"
#include "res/CommandIds.h"
#include "shell/FileSaver.h"
#include "shell/MainFrame.h"
#include "shell/NyxarApp.h"
#include "shell/NyxarDoc.h"
#include "shell/OutlookWrapperBar.h"
#include "shell/SavePolygraphDialog.h"
#include "shell/TracePaneBar.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/platform/gui/WindowTestSupport.h"
#include "tests/shell/FrameTestSupport.h"
#include "tests/shell/SaveFakes.h"
#include "tests/testmain/TempHome.h"
#include "trends/TrendCtrl.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QMenu>

#include <functional>
#include <string>
#include <vector>

// One notifier hearing one code, by its position in the registry when it heard it.
struct SHeard
{
    std::size_t position;
    int code;
    bool operator==(const SHeard&) const = default;
};

// A file's text, or "(missing)".
inline std::string FileText(const std::string& path)
{
    std::string text;
    return ReadFileText(path, text) ? text : std::string("(missing)");
}

class RoadTest : public ::testing::Test
{
protected:
    RoadTest()
    {
        InstallEditorBars();
        // The folder settings are read once per process; point them at this test's data folder, where a
        // first start finds them.
        SetConfigurationPath(CommonDataFolder() + "Varnholt/Quillon Sleep/Config/");
    }
    ~RoadTest() override
    {
        app.ExitInstance();
        CMainFrame::SetBarFactory({});
    }

    // Starts the program with the arguments and waits until the device is live and configured.
    void Start(const std::vector<std::string>& arguments = {})
    {
        SStartupServices services;
        services.componentsFolder = TOLVANE_COMPONENTS_DIR;
        services.helpFolder = helpFolder.empty() ? home.Path() + "help/" : helpFolder;
        services.screenArea = screenArea;
        ASSERT_TRUE(app.InitInstance(arguments, services));
        frame = app.GetMainFrame();
        document = app.GetDocument();
        ASSERT_NE(frame, nullptr);
        ASSERT_NE(document, nullptr);
        document->Notifiers().SetObserver(
            [this](const CToolBarNotifier* notifier, int code)
            {
                const CNotifierRegistry& registry = document->Notifiers();
                std::size_t position = 0;
                while (position < registry.Count() && registry.At(position) != notifier)
                    ++position;
                heard.push_back({position, code});
                if (whenHeard)
                    whenHeard(code);
            });
        // The device reports itself connected, then configured once its channels are ready; only then is
        // the start-up whole (the default trace layout, for one, is built on the second report).
        ASSERT_TRUE(
            ProcessEventsUntil([this] { return document->GetState() == CNyxarDoc::kStateConfigured; }, 20000))
            << "state " << document->GetState();
        FlushPosted();
    }

    // Opens a configuration as the Open command does and waits until the bars have it.
    void Open(const std::string& path)
    {
        heard.clear();
        ASSERT_TRUE(document->OnOpenDocument(path));
        ASSERT_TRUE(ProcessEventsUntil([this] { return Heard(DN_CONFIG_LOADED); }, 20000));
        FlushPosted();
    }

    bool Heard(int code) const
    {
        for (const SHeard& h : heard)
            if (h.code == code)
                return true;
        return false;
    }

    // Saves under a name through the save prompt, configuration only.
    void SaveAs(const std::string& name)
    {
        // A failed save prompts again: the second prompt is cancelled.
        boxes.dialogAnswer = [name, prompts = 0](QDialog& dialog) mutable
        {
            if (!dynamic_cast<CConfigPromptSave*>(&dialog))
                return IDOK;
            if (++prompts > 1)
                return IDCANCEL;
            SetPromptKind(dialog, 0, true, name);
            for (int kind = 1; kind < 4; ++kind)
                SetPromptKind(dialog, kind, false, "");
            return PressButton(dialog, CConfigPromptSave::IDC_SAVE_SELECTED);
        };
        const std::size_t before = boxes.dialogs.size();
        ASSERT_TRUE(frame->ExecuteCommand(ID_FILE_SAVE_AS));
        boxes.dialogAnswer = nullptr;
        ASSERT_EQ(boxes.dialogs.size(), before + 1)
            << "a failure was shown: " << frame->Saver().ConfigWriter().LastError();
    }

    // Layouts > Save Trend Layout under a name, through its dialog.
    void SaveTrendLayoutAs(const std::string& name) { SaveLayoutAs(ID_SAVE_TREND_LAYOUT, name); }

    // A save-as command of the Layouts menu under a name, through its dialog.
    void SaveLayoutAs(unsigned command, const std::string& name)
    {
        boxes.dialogAnswer = [name](QDialog& dialog)
        {
            if (!dynamic_cast<CSavePolygraphDialog*>(&dialog))
                return IDCANCEL;
            dialog.findChild<QComboBox*>()->setEditText(ToQString(name));
            return PressButton(dialog, IDOK);
        };
        EXPECT_TRUE(frame->ExecuteCommand(command));
        boxes.dialogAnswer = nullptr;
        FlushPosted();
    }

    // Rows added through the trend grid's menu, each below the last row.
    static void AddTrendRows(CTrendCtrl& grid, int count)
    {
        grid.SetMenuRunner([](QMenu& menu, QPoint) { return menu.actions().front(); });
        for (int graph = 0; graph < count; ++graph)
        {
            int below = 0;
            while (below < grid.height() && grid.DataRowAt(QPoint(5, below)) < grid.GetGraphCount())
                ++below;
            grid.OnContextMenu(QPoint(5, below), grid.mapToGlobal(QPoint(5, below)));
            FlushPosted();
        }
    }

    CDataTypeBoxBar& DataTypes() { return dynamic_cast<CDataTypeBoxBar&>(*frame->Bar(BarSlot::DataTypes)); }
    CDefaultPolyBar& Defaults() { return dynamic_cast<CDefaultPolyBar&>(*frame->Bar(BarSlot::Defaults)); }
    CUsrInputConfigBar& UserInputs()
    {
        return dynamic_cast<CUsrInputConfigBar&>(*frame->Bar(BarSlot::UserInputs));
    }
    CAlertConfigBar& Alerts() { return dynamic_cast<CAlertConfigBar&>(*frame->Bar(BarSlot::Alerts)); }
    CInputBoxBar& Inputs() { return dynamic_cast<CInputBoxBar&>(*frame->Bar(BarSlot::PhysicalInputs)); }

    // Shows a page of the recording-configuration group and keeps a picture of the window.
    void Screenshot(const std::string& name, BarSlot page = BarSlot::PhysicalInputs)
    {
        frame->Group(0)->GetOutlookBar()->SetCurrentPage(frame->Bar(page));
        FlushPosted();
        SaveScreenshot(*frame, "road-" + name);
    }

    TempHome home;
    ClassRegistry registry;
    ScriptedModalHandler boxes;
    ScopedModalHandler scope{boxes};
    CNyxarApp app{registry};
    CMainFrame* frame = nullptr;
    CNyxarDoc* document = nullptr;
    std::string helpFolder; // the program's help pages; empty: an empty folder of the test's own
    QRect screenArea;       // the screen's area the window may take; empty: the screen's own
    std::vector<SHeard> heard;
    std::function<void(int code)> whenHeard; // called as each bar hears a code
};
