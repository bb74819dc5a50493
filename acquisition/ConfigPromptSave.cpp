/*
 * Asks which of the four configuration files to save and under which names, and leaves the answer
 * in m_nFileMask and m_strNames. One index from 0 to 3 selects the check box, the name box, the
 * infix and the mask bit of a kind, so the tables and the control ids must keep the same order.
 * Save Selected checks a changed name for usability, then for a clash in letter case, then for a
 * file to overwrite, and ends the dialog only when no checked kind lacks a name.
 */
#include "acquisition/ConfigPromptSave.h"

#include "foundation/AppServices.h"
#include "platform/FileNames.h"
#include "platform/Files.h"
#include "platform/NumberText.h"
#include "platform/Paths.h"
#include "platform/StringConv.h"
#include "platform/TextUtil.h"
#include "res/StringIds.h"
#include "res/StringTable.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace
{
constexpr std::array<const char*, kConfigFileKindCount> kCheckCaptions = {
    "Hardware Configuration File:", "Trace Layout Configuration File:", "Trend Layout Configuration File:",
    "Observation Chart File:"};
// The infix keeps files of one name apart: "night" becomes night.xml as the configuration and
// night.pol.xml as the trace layout.
constexpr std::array<const char*, kConfigFileKindCount> kInfixes = {"", ".pol", ".tnd", ".obs"};
} // namespace

std::string SaveNameRefusal(const std::string& name, const std::string& fileName)
{
    switch (CheckFileName(fileName))
    {
    case FileNameCheck::Usable: return {};
    case FileNameCheck::TooLong:
        // size() counts bytes, not letters, and the suffix is included in what is held against the
        // limit.
        return FormatString(LoadString(IDS_SAVE_NAME_TOO_LONG).c_str(), name.c_str(),
                            static_cast<int>(fileName.size()), static_cast<int>(kMaxSavedFileNameBytes));
    case FileNameCheck::NotAName: break;
    }
    return ReplaceAll(LoadString(IDS_SAVE_NAME_NOT_USABLE), "%s", name);
}

// m_strInitialNames is copied from m_strNames, which works because the class declares m_strNames
// first. The copy stays unchanged, so OnSaveSelected can tell a typed name from the one handed in.
CConfigPromptSave::CConfigPromptSave(int fileMask, const std::string& configurationName,
                                     const std::string& traceLayoutName, const std::string& trendLayoutName,
                                     const std::string& obsChartName, const std::string& folder,
                                     bool saveNoneDisabled, QWidget* parent)
    : CBCGPDialog(IDD, parent),
      m_nFileMask(fileMask), m_strNames{configurationName, traceLayoutName, trendLayoutName, obsChartName},
      m_strInitialNames(m_strNames), m_strFolder(folder), m_bSaveNoneDisabled(saveNoneDisabled)
{
    SetTemplateSize(282, 185);
    setWindowTitle(QStringLiteral("Save Configuration"));
    SetHelpID(kHelpTopic);
    Place(new QLabel(QStringLiteral("Check the configuration files you would like saved:")), -1, 7, 7, 268,
          8);
    for (int i = 0; i < kConfigFileKindCount; ++i)
    {
        // Rows lie 22 units apart: the third has its check box at y 68 and its name box at 67, one
        // unit higher and two units taller, so their middles agree.
        const int y = 24 + i * 22;
        Place(new QCheckBox(QString::fromLatin1(kCheckCaptions[i])), IDC_CHECK_FIRST + i, 14, y, 124, 12);
        Place(new QLineEdit, IDC_NAME_FIRST + i, 140, y - 1, 135, 14);
    }
    Place(new QLabel(QStringLiteral("What would you like to do?")), -1, 7, 124, 268, 8);
    AddPushButton(IDC_SAVE_SELECTED, QStringLiteral("Save Selected"), 36, 148, 64, 14);
    AddPushButton(IDC_SAVE_NONE, QStringLiteral("Save None"), 109, 148, 64, 14);
    AddPushButton(IDCANCEL, QStringLiteral("Cancel"), 182, 148, 64, 14);
    // No default button: Enter in a name box must not save.
    for (QPushButton* button : findChildren<QPushButton*>())
    {
        // Qt makes push buttons in a dialog auto-default, so clearing the default flag alone would
        // still let Enter press one.
        button->setAutoDefault(false);
        button->setDefault(false);
    }
}

CConfigPromptSave::~CConfigPromptSave() = default;

bool CConfigPromptSave::OnInitDialog()
{
    CBCGPDialog::OnInitDialog();
    for (int i = 0; i < kConfigFileKindCount; ++i)
    {
        static_cast<QCheckBox*>(GetDlgItem(IDC_CHECK_FIRST + i))
            ->setChecked((m_nFileMask & ConfigFileBit(i)) != 0);
        SetDlgItemText(IDC_NAME_FIRST + i, ToQString(m_strNames[i]));
    }
    GetDlgItem(IDC_SAVE_NONE)->setEnabled(!m_bSaveNoneDisabled);
    return true;
}

void CConfigPromptSave::OnCommand(int id)
{
    if (id == IDC_SAVE_SELECTED)
        OnSaveSelected();
    else if (id == IDC_SAVE_NONE)
        OnSaveNone();
    else
        CBCGPDialog::OnCommand(id);
}

std::string CConfigPromptSave::FilePath(int index, const std::string& name) const
{
    // The ending is tested after the infix is added, and with case. For index 0 "night.xml" stays
    // as it is; for index 1 it becomes night.xml.pol.xml.
    std::string path = m_strFolder + name + kInfixes[index];
    if (!path.ends_with(".xml"))
        path += ".xml";
    return path;
}

bool CConfigPromptSave::FileExists(const std::string& path)
{
    return ::FileExists(path);
}

bool CConfigPromptSave::RefuseName(int index, const std::string& name)
{
    const std::string path = FilePath(index, name);
    // A separator shows in the name itself (the path's last part would hide it); the length counts the
    // whole file name.
    std::string text =
        SaveNameRefusal(name, CheckFileName(name) == FileNameCheck::NotAName ? name : FileNamePart(path));
    if (text.empty())
    {
        // A file of exactly this name is no clash: OnSaveSelected asks about overwriting it. Only
        // when there is none is the folder searched for a name that differs in case.
        const std::string clash =
            FileExists(path) ? std::string() : FindNameInOtherCase(m_strFolder, FileNamePart(path));
        if (clash.empty())
            return false;
        text = FormatString(LoadString(IDS_SAVE_NAME_CASE_CLASH).c_str(), clash.c_str(),
                            FileNamePart(path).c_str());
    }
    ShowMessageBox(AppServices().ActiveWindow(), text, AppServices().AppName(), MB_OK | MB_ICONEXCLAMATION);
    return true;
}

void CConfigPromptSave::OnSaveSelected()
{
    // Rebuilt from nothing at each press, so a press that ended early leaves no bits behind for
    // the next one.
    m_nFileMask = 0;
    int emptyNames = 0;
    for (int i = 0; i < kConfigFileKindCount; ++i)
    {
        if (!static_cast<QCheckBox*>(GetDlgItem(IDC_CHECK_FIRST + i))->isChecked())
            continue;
        m_nFileMask |= ConfigFileBit(i);
        const std::string text = FromQString(GetDlgItemText(IDC_NAME_FIRST + i));
        // A name left as it was handed in skips the checks and the overwrite question, even when
        // its file exists. The comparison uses the initial names, not m_strNames, which an earlier
        // press may have changed.
        if (!text.empty() && text != m_strInitialNames[i])
        {
            if (RefuseName(i, text))
                return;
            if (FileExists(FilePath(i, text)))
            {
                const int answer =
                    ShowMessageBox(nullptr, ReplaceAll(LoadString(IDS_SAVE_OVERWRITE_QUESTION), "%s", text),
                                   "Warning", MB_YESNOCANCEL);
                // Cancel goes back to the open dialog. No only drops this kind and the loop goes
                // on: with kinds 1 and 2 checked, No for the second turns mask 3 into 1.
                if (answer == IDCANCEL)
                    return;
                if (answer == IDNO)
                    m_nFileMask &= ~ConfigFileBit(i);
            }
        }
        // Counted rather than stopped at, so several missing names give a single message after the
        // loop.
        if (text.empty())
            ++emptyNames;
        m_strNames[i] = text;
    }
    if (emptyNames == 0)
    {
        EndDialog(IDOK);
        return;
    }
    ShowMessageBox(AppServices().ActiveWindow(), LoadString(IDS_SAVE_NAME_MISSING), AppServices().AppName(),
                   MB_OK);
}

void CConfigPromptSave::OnSaveNone()
{
    m_nFileMask = 0;
    EndDialog(IDOK);
}
