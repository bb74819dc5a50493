/*
 * Puts the live trend view into a docking bar, passes it the document's broadcasts and keeps the
 * window caption in step with docking and study title. The constructor makes the view, and
 * OnCreate docks it and then creates its control.
 */
#include "shell/TrendDockingBar.h"

#include "platform/StringConv.h"
#include "res/BroadcastCodes.h"
#include "res/StringIds.h"
#include "res/StringTable.h"
#include "shell/MainFrame.h"
#include "shell/NyxarDoc.h"
#include "trends/TrendBar.h"

CTrendDockingBar::CTrendDockingBar(int controlId, std::string caption, QSize initialSize,
                                   const ClassRegistry& registry)
    : CDockingBar(controlId, std::move(caption), BarKind::Docking, initialSize),
      m_view(new CTrendBar(
          registry, [](CNyxarDoc* document) -> ITrendViewDocument* { return document; },
          [this]() -> CNyxarDoc*
          {
              // Looked up at each call, not at construction, so the view follows the frame's
              // present document and gets null while the bar has no frame.
              const CMainFrame* frame = CMainFrame::Of(this);
              return frame ? frame->GetDocument() : nullptr;
          },
          this))
{
    m_view->SetSender(this);
    // Docking and floating both rebuild the caption, since only a floating bar names the study.
    connect(this, &QDockWidget::topLevelChanged, this, [this](bool) { UpdateCaption(); });
}

CTrendDockingBar::~CTrendDockingBar() = default;

bool CTrendDockingBar::OnCreate()
{
    setWidget(m_view);
    m_view->CreateControl();
    return true;
}

void CTrendDockingBar::SetLayoutNumber(int number)
{
    m_view->SetLayoutNumber(number);
}

void CTrendDockingBar::Notify(CNyxarDoc* document, int code, std::intptr_t parameter)
{
    // The view handles the broadcast first, so UpdateCaption asks for LastDocument after the view
    // has seen this one.
    m_view->Notify(document, code, parameter);
    if (code == DN_TREND_VIEW_RESET)
        hide();
    else if (code == DN_STUDY_TITLE_CHANGED && isFloating())
        UpdateCaption();
}

void CTrendDockingBar::UpdateCaption()
{
    // Built from the bare title each time, so docking drops the study title and repeated calls
    // never add it twice.
    std::string caption = LoadString(IDS_TREND_VIEW);
    if (isFloating())
        if (const CNyxarDoc* document = m_view->LastDocument())
            caption += " (" + document->GetStudyTitle() + ")";
    setWindowTitle(ToQString(caption));
}
