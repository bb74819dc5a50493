#include "editor/UsrInputOnlineBar.h"

#include "editor/EditorSupport.h"
#include "editor/UsrInputOnlineCtrl.h"
#include "foundation/AppServices.h"
#include "platform/NumberText.h"
#include "recording/DataThread.h"
#include "res/FrameMessages.h"
#include "res/StringIds.h"
#include "res/StringTable.h"
#include "shell/NyxarDoc.h"

#include <QKeyEvent>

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
    OnMessage(WM_USERINPUT_HELD,
              [this](Message& message)
              {
                  if (const auto* held = message.Payload<SUserInputHeld>())
                      ShowEditorMessage(this, FormatString(LoadString(IDS_UI_VALUE_HELD).c_str(),
                                                           held->m_name.c_str(), held->m_typed.c_str(),
                                                           held->m_stored.c_str()));
                  return LRESULT{0};
              });
    OnMessage(WM_USERINPUTS_RELOAD,
              [this](Message&)
              {
                  Reload();
                  return LRESULT{0};
              });
}

CUsrInputOnlineBar::~CUsrInputOnlineBar() = default;

std::string CUsrInputOnlineBar::ConfigurationPath() const
{
    if (!m_pDocument)
        return {};
    // A study records with the configuration New Study chose, which the document need not have open.
    if (const CDataThread* thread = m_pDocument->GetDataThread())
        if (std::string path = thread->GetStudyConfigurationPath(); !path.empty())
            return path;
    return m_pDocument->GetConfigurationPath();
}

bool CUsrInputOnlineBar::Reload()
{
    const std::string path = ConfigurationPath();
    // The values entered stand until someone enters others: the grid reports them again every few seconds,
    // so a value put back to its initial one would be recorded as if it had been entered.
    std::vector<std::pair<std::int32_t, float>> entered;
    if (path == m_loadedPath)
        for (int row = 0; row < m_grid->RowCount(); ++row)
        {
            std::int32_t id = -1;
            const float value = m_grid->GetValue(row, id);
            entered.emplace_back(id, value);
        }
    const bool loaded = m_grid->LoadFromXml(path) && !path.empty();
    m_loadedPath = path;
    for (const auto& [id, value] : entered)
        m_grid->SetValueById(id, {value});
    return loaded;
}

void CUsrInputOnlineBar::showEvent(QShowEvent* event)
{
    QDockWidget::showEvent(event);
    Reload();
}

void CUsrInputOnlineBar::keyPressEvent(QKeyEvent* event)
{
    if (!HandleHelpKey(this, *event, kHelpTopic))
        QDockWidget::keyPressEvent(event);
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
