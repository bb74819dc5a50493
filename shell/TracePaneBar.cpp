/*
 * Puts a trace pane's form into a docking bar and passes the frame's calls on to it. The
 * constructor makes the form, and OnCreate later places it in the dock. Pane index, rows and
 * modified state live in the form alone, so the bar has no copy to keep in step.
 */
#include "shell/TracePaneBar.h"

#include "platform/NumberText.h"
#include "res/StringIds.h"
#include "res/StringTable.h"
#include "shell/NyxarDoc.h"
#include "traces/PolygraphBar.h"

std::string TracePaneCaption(int index)
{
    // The index counts from 0 and the caption from 1: index 0 reads "Pane 1".
    return FormatString(LoadString(IDS_PANE_FORMAT).c_str(), index + 1);
}

// The form reaches the document only as IPolyDocument. The lambda does that conversion here, where
// CNyxarDoc is a complete type. With `this` as parent, Qt deletes the form together with the bar,
// so m_form is a plain pointer.
CTracePaneBar::CTracePaneBar(int paneIndex, const ClassRegistry& registry)
    : CDockingBar(TracePaneControlId(paneIndex), TracePaneCaption(paneIndex), BarKind::Dialog, {}),
      m_form(new CPolygraphBar(
          paneIndex, registry, [](CNyxarDoc* document) -> IPolyDocument* { return document; }, this))
{
}

CTracePaneBar::~CTracePaneBar() = default;

bool CTracePaneBar::OnCreate()
{
    setWidget(m_form);
    return true;
}

CToolBarNotifier* CTracePaneBar::Notifier()
{
    return m_form;
}

int CTracePaneBar::GetPaneIndex() const
{
    return m_form->GetPaneIndex();
}

void CTracePaneBar::SetPaneIndex(int index)
{
    m_form->SetPaneIndex(index);
}

bool CTracePaneBar::IsModified() const
{
    return m_form->IsModified();
}

void CTracePaneBar::DropChannel(const SDragInfo& drag)
{
    m_form->DropChannel(drag);
}

CPolyTraceCommonInfo* CTracePaneBar::GetRow(int row) const
{
    return m_form->GetRow(row);
}

void CTracePaneBar::MoveRow(int from, int to)
{
    m_form->MoveRow(from, to);
}

void CTracePaneBar::InsertRowCopy(int position, const CPolyTraceCommonInfo& row)
{
    m_form->InsertRowCopy(position, row);
}

void CTracePaneBar::SetCurrentRow(int row)
{
    m_form->SetCurrentRow(row);
}

void CTracePaneBar::DeleteCurrentRow()
{
    m_form->DeleteCurrentRow();
}

ComPtr<IQvTracePane> CTracePaneBar::SaveToTracePane()
{
    return m_form->SaveToTracePane();
}

void CTracePaneBar::SetPaneModified(bool modified)
{
    m_form->SetModified(modified);
}
