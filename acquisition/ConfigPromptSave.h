#pragma once

#include "foundation/BCGPDialog.h"

#include <array>
#include <string>

// Kind bits of the four files of a configuration, in every mask of the save prompt and of the saving.
constexpr int CONFIG_FILE_CONFIGURATION = 1;
constexpr int CONFIG_FILE_TRACE_LAYOUT = 2;
constexpr int CONFIG_FILE_TREND_LAYOUT = 4;
constexpr int CONFIG_FILE_OBS_CHART = 8;
constexpr int kConfigFileKindCount = 4;

// The kind of bit index 0 .. 3 (configuration, trace layout, trend layout, observation chart).
constexpr int ConfigFileBit(int index)
{
    return 1 << index;
}

// Why a typed `name` cannot be saved as the file `fileName` (the name with its kind's suffix), as a person
// reads it; empty when it can.
std::string SaveNameRefusal(const std::string& name, const std::string& fileName);

// "Save Configuration": which of the four files to save and under which names. It writes nothing; after
// IDOK the caller saves the kinds of m_nFileMask under m_strNames. "Save None" ends with IDOK and an
// empty mask, Cancel with IDCANCEL.
class CConfigPromptSave : public CBCGPDialog
{
public:
    static constexpr unsigned IDD = 447;
    static constexpr int IDC_SAVE_SELECTED = 1117;
    static constexpr int IDC_SAVE_NONE = 1118;
    static constexpr int IDC_CHECK_FIRST = 1119; // 1119 .. 1122 in bit order
    static constexpr int IDC_NAME_FIRST = 1183;  // 1183 .. 1186 in bit order
    static constexpr unsigned kHelpTopic = 30310;

    // Names without folder and without the kind's suffix; `folder` ends with a separator.
    CConfigPromptSave(int fileMask, const std::string& configurationName, const std::string& traceLayoutName,
                      const std::string& trendLayoutName, const std::string& obsChartName,
                      const std::string& folder, bool saveNoneDisabled, QWidget* parent);
    ~CConfigPromptSave() override;

    // The file a name of the kind (bit index) stands for: folder + name + infix, and ".xml" unless that
    // already ends in it.
    std::string FilePath(int index, const std::string& name) const;
    static bool FileExists(const std::string& path);

    int m_nFileMask;
    std::array<std::string, kConfigFileKindCount> m_strNames;

protected:
    bool OnInitDialog() override;
    void OnCommand(int id) override;

private:
    void OnSaveSelected();
    void OnSaveNone();
    // Shows why a typed name cannot be used; false when it can.
    bool RefuseName(int index, const std::string& name);

    std::array<std::string, kConfigFileKindCount> m_strInitialNames;
    std::string m_strFolder;
    bool m_bSaveNoneDisabled;
};
