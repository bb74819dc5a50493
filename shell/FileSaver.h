#pragma once

#include "acquisition/ConfigPromptSave.h"
#include "shell/ConfigFileWriter.h"
#include "shell/FileSaveInterfaces.h"

#include <array>
#include <string>
#include <utility>
#include <vector>

class ClassRegistry;

// The main frame's saving of the four kinds of file of a configuration: the modified tests, the prompt
// before the configuration is closed, Save and Save As, the three save-as commands of the display files
// and the trace layout's writer. Kinds that fail stay modified and are offered again.
class CFileSaver
{
public:
    // Montage server objects come from `registry`.
    CFileSaver(ISaveFrame& frame, IConfigSectionSource& sections, const ClassRegistry& registry);

    // Null while there is no document: then nothing is saved and nothing counts as modified.
    void SetDocument(ISaveDocument* document) { m_document = document; }
    ISaveDocument* GetDocument() const { return m_document; }
    CConfigFileWriter& ConfigWriter() { return m_configWriter; }

    bool IsConfigurationModified();
    bool IsTraceLayoutModified();
    bool IsTrendLayoutModified();
    bool IsObsChartModified();
    bool IsAnyFileModified();

    // Before the configuration goes: asks which modified files to save and saves them. False when the
    // user cancelled; true when nothing is left unsaved, the user chose to save nothing, or there is no
    // document (nothing to lose).
    bool PromptSaveModified();
    // Save (false) and Save As (true).
    void SaveAllFiles(bool forcePrompt);
    void OnSaveTraceLayout();
    void OnSaveTrendLayout();
    void OnSaveObsChart();

    // The writers of the four kinds; true when the file was written.
    bool WriteConfigurationFile(const std::string& path);
    bool SaveTraceLayout(const std::string& path);
    bool SaveTrendLayout(const std::string& path);
    bool SaveObsChart(const std::string& path);
    // The trace layout as the panes and the meter list show it, as the text of a layout file; empty when
    // it cannot be made. The panes and the meter list stay modified as they were.
    std::string MontageText();

private:
    // The modified flags of the panes and the meter list, which making the layout's objects clears.
    struct LayoutFlags
    {
        std::vector<bool> panes;
        bool meters = false;
    };
    LayoutFlags ReadLayoutFlags();
    void RestoreLayoutFlags(const LayoutFlags& flags);
    // The layout of the panes and the meter list; raises ComError when a part cannot be made.
    ComPtr<IQvMontage> BuildMontage();

    using KindNames = std::array<std::string, kConfigFileKindCount>;
    struct Failures
    {
        int mask = 0;
        KindNames names;
    };

    // What the user chose for files that changed on disk since the document read or wrote them.
    enum class ChangedFiles
    {
        Write,       // none changed, or overwrite them
        AnotherName, // ask for names again
        Cancel       // save nothing
    };

    int ModifiedMask();
    KindNames CurrentNames() const;
    // Asks, file by file, about those of `paths` that another program or instance changed since the
    // document read or wrote them; stops at the first answer that is not to overwrite.
    ChangedFiles AskAboutChangedFiles(const std::vector<std::string>& paths);
    // The same, then, when the configuration is among the kinds of `mask` and the pages cannot write some
    // values of the file they read, says which and asks whether to write it without them.
    ChangedFiles AskBeforeWriting(const std::vector<std::string>& paths, int mask);
    // The kinds the prompt chose, with the name (without a typed configuration ending) and the path of each.
    std::vector<std::pair<int, std::string>> ChosenNames(const CConfigPromptSave& prompt) const;
    std::vector<std::string> ChosenPaths(const CConfigPromptSave& prompt) const;
    bool WriteKind(int index, const std::string& path);
    // Every writer's end: a written file's version becomes the one the document knows.
    bool Written(const std::string& path, bool written);
    void MarkModifiedAgain(int index);
    void RecordFailure(Failures& failures, int index, const std::string& name);
    // Saves the kinds the prompt chose under its names (trace, trend, chart, configuration); returns
    // the display kinds that were saved.
    int SaveChosen(const CConfigPromptSave& prompt, Failures& failures);
    void ShowFailures(const Failures& failures);
    // Rescans the folder for the display kinds, refills their combo boxes and broadcasts the save.
    void AnnounceSavedDisplayFiles(int kinds);
    void SaveDisplayFileAs(int index);
    void ShowMessage(const std::string& text, const std::string& caption, unsigned flags);

    ISaveFrame& m_frame;
    const ClassRegistry& m_registry;
    CConfigFileWriter m_configWriter;
    ISaveDocument* m_document = nullptr;
};
