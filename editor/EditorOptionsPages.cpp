/*
 * Registers with COptionsDialog a maker that builds a new CPatientCalOptsPage and moves the
 * caller's isWritable check into it.
 */
#include "editor/EditorOptionsPages.h"

#include "editor/PatientCalOptsPage.h"
#include "shell/OptionsDialog.h"

void InstallEditorOptionsPages()
{
    COptionsDialog::SetPatientCalPageMaker([](std::function<bool(const std::string&)> isWritable)
                                           { return new CPatientCalOptsPage(std::move(isWritable)); });
}
