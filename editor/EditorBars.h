#pragma once

// Makes the main frame build the configuration editor's bars in their slots.
void InstallEditorBars();
