/*
 * Lets the user edit the manual inputs of a configuration in a grid, with the property rows of one
 * chosen input beneath it, and writes them to the configuration document. Notify loads the grid
 * from the document; the grid then posts WM_USERINPUTS_CHANGED with a code and a row number, and
 * the handler here inserts, deletes or shows that input. Property edits travel the other way,
 * through the grid to the input. m_pShown only borrows an input owned by the grid's list, so it
 * must be dropped before that input is deleted or the list is replaced.
 */
#include "editor/UsrInputConfigBar.h"

#include "components/interfaces/Montage.h"
#include "editor/EditorSupport.h"
#include "platform/NumberText.h"
#include "res/StringIds.h"
#include "res/StringTable.h"
#include "res/BroadcastCodes.h"
#include "res/FrameMessages.h"
#include "shell/NyxarDoc.h"
#include "shell/PSGBCGPProp.h"

#include <QEvent>

CUsrInputConfigBar::CUsrInputConfigBar(int controlId, const std::string& caption, QSize initialSize,
                                       CFrameNotifier* frame)
    : CEditorGridBar(controlId, caption, initialSize, kHelpTopic), m_grid(frame)
{
    OnMessage(WM_USERINPUTS_CHANGED, &CUsrInputConfigBar::OnUserInputsChanged);
    OnMessage(WM_USERINPUT_SELECT, &CUsrInputConfigBar::OnUserInputSelect);
}

CUsrInputConfigBar::~CUsrInputConfigBar() = default;

bool CUsrInputConfigBar::OnCreate()
{
    if (!CreateGrid(m_grid))
        return false;
    // The grid posts nothing while it has no owner, so selections and menu commands reach this bar
    // only from here on.
    m_grid.SetOwner(GetSafeHwnd());
    QWidget* page = m_grid.parentWidget();
    m_pProperties = new PropertyGrid(page);
    m_pProperties->EnableHeaderCtrl(true, QStringLiteral("Property"), QStringLiteral("Value"));
    m_pProperties->SetOwner(this);
    m_pProperties->hide();
    // The property rows are placed by hand, so the bar has to see each resize of the page;
    // eventFilter places them again.
    page->installEventFilter(this);
    return true;
}

bool CUsrInputConfigBar::eventFilter(QObject* watched, QEvent* event)
{
    // The base goes first so that the layout of grid and property rows below has the last word on
    // a resize. Its result is passed on unchanged.
    const bool handled = CEditorGridBar::eventFilter(watched, event);
    if (event->type() == QEvent::Resize && watched == m_grid.parentWidget() && m_pProperties)
        LayOutGridOverProperties(*m_pProperties);
    return handled;
}

void CUsrInputConfigBar::SetModified(bool modified)
{
    CDockingBar::SetModified(modified);
    m_grid.SetModified(modified);
}

void CUsrInputConfigBar::Notify(CNyxarDoc* document, int code, std::intptr_t)
{
    // Done for every code, so that a later rename in the grid is reported to the current document.
    m_grid.SetDocument(document);
    switch (code)
    {
    case DN_CONFIG_REFRESH:
    case DN_CONFIG_LOADED:
    {
        m_pDocument = document;
        const std::string path = document ? document->GetConfigurationPath() : std::string();
        if (path.empty())
            break;
        // Loading replaces the inputs, so the pointer to the shown one must not outlive this
        // point.
        m_pShown = nullptr;
        const bool loaded = m_grid.LoadFromXml(document->GetConfigurationXml().get());
        // A freshly loaded section is as saved.
        SetModified(false);
        // The row number survives a reload but may lie beyond a shorter list; GetUserInput then
        // gives null and the property rows are hidden.
        if (loaded && m_grid.GetLastSelectedRow() >= 0)
            ShowProperties(m_grid.GetUserInput(m_grid.GetLastSelectedRow()));
        else if (!loaded)
            ShowProperties(nullptr);
        break;
    }
    case DN_CONFIG_CLOSED:
        m_grid.Clear();
        m_pShown = nullptr;
        if (m_pProperties)
        {
            m_pProperties->RemoveAll();
            m_pProperties->hide();
        }
        SetModified(false);
        break;
    default:
        break;
    }
}

void CUsrInputConfigBar::ShowProperties(CUsrInpSetting* input)
{
    m_pShown = input;
    if (!m_pProperties)
        return;
    // Hiding is enough here: the old rows stay in the hidden grid until the next input is shown,
    // and with m_pShown null an edit finds no input to change.
    if (!input || input->GetPropertyCount() <= 0)
    {
        m_pProperties->hide();
        return;
    }
    int hint = CUsrInpSetting::kHintNone;
    if (m_pDocument)
    {
        if (input->GetId() == m_pDocument->GetBodyPositionChannel())
            hint = CUsrInpSetting::kHintBodyPosition;
        else if (input->GetId() == m_pDocument->GetLightChannel())
            hint = CUsrInpSetting::kHintLight;
    }
    // Hidden while the rows are exchanged and laid out, so that no half-built set is visible.
    m_pProperties->hide();
    m_pProperties->RemoveAll();
    for (int row = 0; row < input->GetPropertyCount(); ++row)
        m_pProperties->AddProperty(input->CreateProperty(row, hint));
    LayOutGridOverProperties(*m_pProperties);
    m_pProperties->show();
}

void CUsrInputConfigBar::OnPropertyChanged(PropertyGrid&, PropertyItem& item)
{
    m_grid.ApplyPropertyChange(m_pShown, item);
    // Only the bar's own flag is set; IsModified combines it with the grid's, so either one marks
    // the section as changed.
    CDockingBar::SetModified(true);
}

LRESULT CUsrInputConfigBar::OnUserInputsChanged(WPARAM code, LPARAM row)
{
    const int dataRow = static_cast<int>(row);
    switch (static_cast<int>(code))
    {
    case UIC_ROW_SELECTED:
        ShowProperties(m_grid.GetUserInput(dataRow));
        break;
    case UIC_INSERT:
        // The list holds pointers, so inserting moves no input object in memory and m_pShown stays
        // valid.
        m_grid.InsertUserInput(dataRow);
        break;
    case UIC_DELETE:
        // The comparison must come before the deletion, which frees the input m_pShown may point
        // to.
        if (m_grid.GetUserInput(dataRow) == m_pShown)
            ShowProperties(nullptr);
        m_grid.DeleteUserInput(dataRow);
        break;
    case UIC_TYPE_CHANGED:
        if (CUsrInpSetting* input = m_grid.GetUserInput(dataRow))
            ShowProperties(input);
        break;
    case UIC_ROWS_CHANGED:
        // The rebuild is put off to another message instead of being done here. The row is looked
        // up again on arrival, and one that no longer exists leaves the display as it is.
        PostMessage(GetSafeHwnd(), WM_USERINPUT_SELECT, static_cast<WPARAM>(dataRow), 0);
        break;
    default:
        break;
    }
    return 0;
}

LRESULT CUsrInputConfigBar::OnUserInputSelect(WPARAM row, LPARAM)
{
    if (CUsrInpSetting* input = m_grid.GetUserInput(static_cast<int>(row)))
        ShowProperties(input);
    return 0;
}

HRESULT CUsrInputConfigBar::SaveSection(ConfigSection section, XmlDocument& document, XmlNode element)
{
    if (section != ConfigSection::UserInputs)
        return E_INVALIDARG;
    // A DOM failure raises ComError, which fails the whole file; the writer clears the flags only once
    // the file is safely on disk.
    WriteUserInputs(m_grid.Inputs(), document, element);
    // Incomplete inputs are left out of the file: say which, rather than lose them unannounced. An input
    // that would start outside its limits is saved, but the person hears of it before a study records it.
    std::vector<std::string> left;
    std::vector<std::string> outside;
    for (const auto& input : m_grid.Inputs())
    {
        // An input without a name is listed by its id, for example "(400)".
        const std::string name =
            input->GetName().empty() ? "(" + FormatInt(input->GetId()) + ")" : input->GetName();
        // An input lands in one list at most. A new one with no name and limits 0 and 0 is invalid
        // and goes to the first; a named one with limits 0 and 100 and initial value 120 is
        // written and goes to the second.
        if (!input->IsValid())
            left.push_back(name);
        else if (input->IsInitialValueOutsideLimits())
            outside.push_back(name);
    }
    ReportEntriesNotWritten(this, left);
    ReportEntries(this, IDS_UI_INITIAL_OUTSIDE, outside);
    return S_SECTION_WRITTEN;
}
