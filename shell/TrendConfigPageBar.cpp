/*
 * Puts the trend layout editor into a docking bar and hands broadcasts, the modified flag and
 * saving on to it, keeping no state of its own besides the pointer.
 */
#include "shell/TrendConfigPageBar.h"

#include "shell/NyxarDoc.h"
#include "trends/TrendConfigBar.h"

// The page is a Qt child of the bar and is deleted with it. The lambda narrows the document to
// ITrendDocument for the page.
CTrendConfigPageBar::CTrendConfigPageBar(int controlId, std::string caption)
    : CDockingBar(controlId, std::move(caption), BarKind::Dialog, {}),
      m_page(new CTrendConfigBar([](CNyxarDoc* document) -> ITrendDocument* { return document; }, this))
{
}

CTrendConfigPageBar::~CTrendConfigPageBar() = default;

bool CTrendConfigPageBar::OnCreate()
{
    setWidget(m_page);
    return true;
}

void CTrendConfigPageBar::Notify(CNyxarDoc* document, int code, std::intptr_t parameter)
{
    m_page->Notify(document, code, parameter);
}

bool CTrendConfigPageBar::IsModified() const
{
    return m_page->IsModified();
}

void CTrendConfigPageBar::SetModified(bool modified)
{
    m_page->SetModified(modified);
}

bool CTrendConfigPageBar::SaveDisplayFile(const std::string& path)
{
    return m_page->SaveTrendLayout(path);
}
