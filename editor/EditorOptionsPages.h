#pragma once

// Gives the options sheet the configuration editor's pages (the patient calibration list).
void InstallEditorOptionsPages();
