/*
 * Shows three save dialogs through a scripted modal handler, which checks each one's layout, saves
 * its picture and cancels it. The handler answers from within DoModal, while the dialog's controls
 * are visible, as the checks need.
 */
#include "acquisition/ConfigPromptSave.h"
#include "platform/ModalService.h"
#include "shell/SaveErrorDialog.h"
#include "shell/SavePolygraphDialog.h"

#include <QLabel>
#include <QPixmap>

#include <gtest/gtest.h>

namespace
{
// Every visible control lies inside the dialog and no two of them overlap; the screen is saved beside
// the test program for a person to look at.
void CheckAndSave(QDialog& dialog, const QString& file)
{
    std::vector<QWidget*> controls;
    // Only direct children count: the inner widgets of a composite control lie within it and would
    // be reported as overlaps.
    for (QWidget* child : dialog.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (child->isVisible())
            controls.push_back(child);
    ASSERT_FALSE(controls.empty());
    for (std::size_t i = 0; i < controls.size(); ++i)
    {
        EXPECT_TRUE(dialog.rect().contains(controls[i]->geometry()))
            << controls[i]->metaObject()->className();
        // Starting at i + 1 compares each pair once and no control with itself.
        for (std::size_t j = i + 1; j < controls.size(); ++j)
            EXPECT_FALSE(controls[i]->geometry().intersects(controls[j]->geometry()))
                << i << " and " << j << " overlap";
    }
    EXPECT_TRUE(dialog.grab().save(file));
}

TEST(SaveDialogScreens, PromptErrorsAndName)
{
    ScriptedModalHandler handler;
    ScopedModalHandler scope{handler};
    int shown = 0;
    handler.dialogAnswer = [&shown](QDialog& dialog)
    {
        const QString names[] = {"save-prompt.png", "save-errors.png", "save-trace-layout-name.png"};
        // The counter picks the file by order of showing, so the names must follow the order of
        // the DoModal calls below. The modulo keeps a fourth dialog within the array, where it
        // would overwrite the first picture.
        CheckAndSave(dialog, names[shown++ % 3]);
        return IDCANCEL;
    };
    CConfigPromptSave prompt(CONFIG_FILE_CONFIGURATION | CONFIG_FILE_TREND_LAYOUT, "Adult", "Night", "",
                             "Sleep", "/tmp/", true, nullptr);
    EXPECT_EQ(prompt.DoModal(), IDCANCEL);
    CSaveErrorDialog errors(CONFIG_FILE_CONFIGURATION | CONFIG_FILE_OBS_CHART,
                            {"Adult.xml", "", "", "Sleep.obs.xml"}, nullptr);
    errors.DoModal();
    CSavePolygraphDialog name(CSavePolygraphDialog::kTraceLayout, {"Adult", "Night", "Night long"}, "Night",
                              nullptr);
    name.DoModal();
    EXPECT_EQ(name.windowTitle(), "Save Trace Layout");
}
} // namespace
