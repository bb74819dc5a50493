// The document's layout-manager commands.

#include "shell/NyxarDoc.h"

// Runs the frame's layout manager; when files changed, rescans that kind, takes the current layout's
// name after the manager's renames and deletions, and refills that kind's combo box.
void CNyxarDoc::ManageLayouts(bool traceLayouts)
{
    if (!m_frame)
        return;
    const std::string current = traceLayouts ? GetTraceLayoutName() : GetTrendLayoutName();
    std::string after = current;
    if (!m_frame->ManageLayouts(traceLayouts, &after))
        return;
    ScanDisplayFiles(traceLayouts, !traceLayouts, false);
    if (after != current)
        traceLayouts ? SetTraceLayoutName(after, false) : SetTrendLayoutName(after, false);
    traceLayouts ? m_frame->RefillTraceLayoutCombo() : m_frame->RefillTrendLayoutCombo();
}

void CNyxarDoc::OnManageTraceLayouts()
{
    ManageLayouts(true);
}

void CNyxarDoc::OnManageTrendLayouts()
{
    ManageLayouts(false);
}
