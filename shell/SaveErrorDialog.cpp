/*
 * Shows which configuration files of a save pass failed, one line for each bit set in the failure
 * mask. The constructor lays out a line for every kind of file, and OnInitDialog fills as many as
 * there are failures.
 */
#include "shell/SaveErrorDialog.h"

#include "acquisition/ConfigPromptSave.h"
#include "platform/StringConv.h"
#include "res/StringIds.h"
#include "res/StringTable.h"

#include <QLabel>

namespace
{
// Indexed by the same number as ConfigFileBit and the failed names, so the order here must follow
// the bits.
constexpr std::array<unsigned, kConfigFileKindCount> kSuffixIds = {
    IDS_SAVE_SUFFIX_CONFIGURATION, IDS_SAVE_SUFFIX_TRACE_LAYOUT, IDS_SAVE_SUFFIX_TREND_LAYOUT,
    IDS_SAVE_SUFFIX_OBS_CHART};
} // namespace

CSaveErrorDialog::CSaveErrorDialog(int failureMask,
                                   const std::array<std::string, kConfigFileKindCount>& failedNames,
                                   QWidget* parent)
    : CBCGPDialog(IDD, parent), m_nFailureMask(failureMask), m_strFailedNames(failedNames)
{
    SetTemplateSize(300, 124);
    setWindowTitle(QStringLiteral("Save Error"));
    SetHelpID(CConfigPromptSave::kHelpTopic);
    auto* header = Place(new QLabel, IDC_HEADER, 10, 8, 280, 24);
    header->setWordWrap(true);
    // The fourth line ends at 38 + 3 * 14 + 10 = 90, above the button at 102. A fifth would reach
    // 104 and overlap it.
    for (int i = 0; i < kConfigFileKindCount; ++i)
        Place(new QLabel, IDC_LINE_FIRST + i, 20, 38 + i * 14, 270, 10);
    AddPushButton(IDOK, QStringLiteral("OK"), 125, 102, 50, 14, true);
}

CSaveErrorDialog::~CSaveErrorDialog() = default;

bool CSaveErrorDialog::OnInitDialog()
{
    CBCGPDialog::OnInitDialog();
    int failures = 0;
    for (int i = 0; i < kConfigFileKindCount; ++i)
        if (m_nFailureMask & ConfigFileBit(i))
            ++failures;
    SetDlgItemText(IDC_HEADER,
                   ToQString(LoadString(failures < 2 ? IDS_SAVE_ERROR_ONE : IDS_SAVE_ERROR_MANY)));
    int line = IDC_LINE_FIRST;
    for (int i = 0; i < kConfigFileKindCount; ++i)
        if (m_nFailureMask & ConfigFileBit(i))
            SetDlgItemText(line++, ToQString(m_strFailedNames[i] + LoadString(kSuffixIds[i])));
    return true;
}
