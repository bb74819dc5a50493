// The document's layout-manager commands.

#include "components/interfaces/Montage.h"
#include "platform/com/ClassRegistry.h"
#include "shell/NyxarDoc.h"
#include "shell/SelectPolygraphDialog.h"

void CNyxarDoc::OnManageTraceLayouts()
{
    const ClassRegistry& registry = m_registry ? *m_registry : DefaultClassRegistry();
    CSelectPolygraphDialog dialog(this, GetConfiguration(), CSelectPolygraphDialog::kTraceLayouts,
                                  GetTraceLayoutName(), registry, m_frame ? m_frame->GetMessageOwner() : nullptr);
    dialog.DoModal();
    if (!dialog.m_bChanged)
        return;
    ScanDisplayFiles(true, false, false);
    if (dialog.m_strCurrentName != GetTraceLayoutName())
        SetTraceLayoutName(dialog.m_strCurrentName, false);
    if (m_frame)
        m_frame->RefillTraceLayoutCombo();
}

void CNyxarDoc::OnManageTrendLayouts()
{
    const ClassRegistry& registry = m_registry ? *m_registry : DefaultClassRegistry();
    CSelectPolygraphDialog dialog(this, GetConfiguration(), CSelectPolygraphDialog::kTrendLayouts,
                                  GetTrendLayoutName(), registry, m_frame ? m_frame->GetMessageOwner() : nullptr);
    dialog.DoModal();
    if (!dialog.m_bChanged)
        return;
    ScanDisplayFiles(false, true, false);
    if (dialog.m_strCurrentName != GetTrendLayoutName())
        SetTrendLayoutName(dialog.m_strCurrentName, false);
    if (m_frame)
        m_frame->RefillTrendLayoutCombo();
}
