// The document's layout-manager commands.

#include "components/interfaces/Montage.h"
#include "platform/com/ClassRegistry.h"
#include "shell/NyxarDoc.h"
#include "shell/SelectPolygraphDialog.h"

// Runs the layout manager in a mode; when files changed, rescans that kind, takes the current layout's
// name after the dialog's renames and deletions, and refills that kind's combo box.
void CNyxarDoc::ManageLayouts(int mode)
{
    const bool trace = mode == CSelectPolygraphDialog::kTraceLayouts;
    const std::string current = trace ? GetTraceLayoutName() : GetTrendLayoutName();
    const ClassRegistry& registry = Registry();
    CSelectPolygraphDialog dialog(this, GetConfiguration(), mode, current, registry,
                                  m_frame ? m_frame->GetMessageOwner() : nullptr);
    dialog.DoModal();
    if (!dialog.m_bChanged)
        return;
    ScanDisplayFiles(trace, !trace, false);
    if (dialog.m_strCurrentName != current)
        trace ? SetTraceLayoutName(dialog.m_strCurrentName, false)
              : SetTrendLayoutName(dialog.m_strCurrentName, false);
    if (m_frame)
        trace ? m_frame->RefillTraceLayoutCombo() : m_frame->RefillTrendLayoutCombo();
}

void CNyxarDoc::OnManageTraceLayouts()
{
    ManageLayouts(CSelectPolygraphDialog::kTraceLayouts);
}

void CNyxarDoc::OnManageTrendLayouts()
{
    ManageLayouts(CSelectPolygraphDialog::kTrendLayouts);
}
