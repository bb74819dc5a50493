#include "editor/UsrInputOnlineBar.h"

#include "editor/UsrInputOnlineCtrl.h"
#include "recording/DataThread.h"
#include "res/FrameMessages.h"
#include "shell/NyxarDoc.h"

CUsrInputOnlineBar::CUsrInputOnlineBar(CNyxarDoc* document, QWidget* parent)
    : QDockWidget(QStringLiteral("User Inputs"), parent), m_pDocument(document)
{
    setObjectName(QStringLiteral("userInputsOnline"));
    CreateHandle(this);
    m_grid = new CUsrInputOnlineCtrl(GetSafeHwnd(), this);
    // Room for both columns and a few inputs, whatever the bars beside it take.
    m_grid->setMinimumSize(300, 110);
    setWidget(m_grid);
    OnMessage(WM_USERINPUT_VALUE, &CUsrInputOnlineBar::OnUserInputValue);
}

CUsrInputOnlineBar::~CUsrInputOnlineBar() = default;

bool CUsrInputOnlineBar::Reload()
{
    const std::string path = m_pDocument ? m_pDocument->GetConfigurationPath() : std::string();
    return m_grid->LoadFromXml(path) && !path.empty();
}

void CUsrInputOnlineBar::showEvent(QShowEvent* event)
{
    QDockWidget::showEvent(event);
    Reload();
}

LRESULT CUsrInputOnlineBar::OnUserInputValue(WPARAM row, LPARAM)
{
    std::int32_t id = -1;
    const float value = m_grid->GetValue(static_cast<int>(row), id);
    if (id >= 0 && m_pDocument)
        if (CDataThread* thread = m_pDocument->GetDataThread())
            thread->AddUserInputPoint(id, value);
    return 0;
}
