/*
 * Asks for the name under which to save a layout or chart, offering the existing names in an
 * editable list. The mode selects the caption and prompt, and OnInitDialog preselects an entry
 * that begins with the current name. OnOK copies the text to m_strEnteredName, where the caller
 * finds it.
 */
#include "shell/SavePolygraphDialog.h"

#include "platform/StringConv.h"
#include "platform/TextUtil.h"
#include "res/StringIds.h"
#include "res/StringTable.h"

#include <QComboBox>
#include <QLabel>

namespace
{
struct ModeTexts
{
    unsigned caption;
    unsigned prompt;
};
// Indexed by Mode, so the rows must keep the order of that enum.
constexpr ModeTexts kModeTexts[] = {{IDS_SAVE_TRACE_CAPTION, IDS_SAVE_TRACE_PROMPT},
                                    {IDS_SAVE_TREND_CAPTION, IDS_SAVE_TREND_PROMPT},
                                    {IDS_SAVE_OBS_CHART_CAPTION, IDS_SAVE_OBS_CHART_PROMPT}};
} // namespace

CSavePolygraphDialog::CSavePolygraphDialog(int mode, std::vector<std::string> fileNames,
                                           const std::string& currentName, QWidget* parent)
    : CBCGPDialog(IDD, parent), m_nMode(mode), m_fileNames(std::move(fileNames)),
      m_strCurrentName(currentName), m_names(new QComboBox)
{
    SetTemplateSize(220, 86);
    SetHelpID(kHelpTopic);
    m_names->setEditable(true);
    // Pressing Enter in the edit field must not add the typed text to the list.
    m_names->setInsertPolicy(QComboBox::NoInsert);
    Place(new QLabel, IDC_PROMPT, 10, 10, 200, 10);
    Place(m_names, IDC_NAMES, 10, 28, 200, 14);
    AddPushButton(IDOK, QStringLiteral("OK"), 104, 64, 50, 14, true);
    AddPushButton(IDCANCEL, QStringLiteral("Cancel"), 160, 64, 50, 14);
}

CSavePolygraphDialog::~CSavePolygraphDialog() = default;

bool CSavePolygraphDialog::OnInitDialog()
{
    CBCGPDialog::OnInitDialog();
    // A mode outside 0 to 2 falls back to the trace layout texts.
    const ModeTexts& texts = kModeTexts[m_nMode >= 0 && m_nMode <= 2 ? m_nMode : 0];
    setWindowTitle(ToQString(LoadString(texts.caption)));
    SetDlgItemText(IDC_PROMPT, ToQString(LoadString(texts.prompt)));
    for (const std::string& name : m_fileNames)
        m_names->addItem(ToQString(name));
    // Adding the first item to an empty combo box selects it, so the selection is cleared; without
    // a match below the field stays empty.
    m_names->setCurrentIndex(-1);
    m_names->setEditText(QString());
    if (!m_strCurrentName.empty())
    {
        // The list's own search: from the second entry to the end, then the first.
        const int count = static_cast<int>(m_fileNames.size());
        // With three names the order is 1, 2, 0; with one, 1 % 1 = 0 still reaches it. The first
        // match wins.
        for (int step = 1; step <= count; ++step)
        {
            const int index = step % count;
            if (StartsWithNoCase(m_fileNames[index], m_strCurrentName))
            {
                m_names->setCurrentIndex(index);
                break;
            }
        }
    }
    return true;
}

void CSavePolygraphDialog::OnOK()
{
    // Taken over as typed, with no trimming or check for an existing name.
    m_strEnteredName = FromQString(m_names->currentText());
    CBCGPDialog::OnOK();
}
