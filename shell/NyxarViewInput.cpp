/*
 * Turns what the user does on the trace display (clicks, drops, wheel turns, keys, menu choices)
 * into changes of the document's shared display-change record, each followed by a broadcast that
 * tells listeners to read it. The record has to be filled before its broadcast goes out, as the
 * broadcast itself carries little more than a code. Rescaling does not touch the display here: a
 * screen point is resolved to a pane and row, and the new factor goes out through the record. Menu
 * choices pass through one command dispatcher, which relies on the pane or point remembered when
 * the menu was opened.
 */
#include "components/interfaces/Montage.h"
#include "foundation/AppServices.h"
#include "foundation/Notifiers.h"
#include "foundation/SettingsAccessors.h"
#include "res/BroadcastCodes.h"
#include "res/FrameMessages.h"
#include "res/Menus.h"
#include "shell/NyxarDoc.h"
#include "shell/NyxarView.h"
#include "shell/TimebaseInfo.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QWheelEvent>
#include <cmath>

// --- Display notifications ---

LRESULT CNyxarView::OnTraceViewNotify(WPARAM code, LPARAM data)
{
    if (!m_pDoc)
        return 0;
    SPolyDisplayChange& change = m_pDoc->GetDisplayChange();
    switch (static_cast<int>(code))
    {
    case MPN_PANE_HEIGHTS_CHANGED:
        for (int i = 0; i < m_nPaneCount; ++i)
            change.SetPaneHeight(i, m_display->GetPaneHeight(i));
        m_pDoc->Broadcast(DN_PANE_HEIGHTS_CHANGED);
        PlaceDisplay();
        break;
    case MPN_TRACE_HEIGHTS_CHANGED:
    {
        const int pane = static_cast<int>(data);
        // The copy below takes kTraceCount heights however many traces the pane has, so the
        // display's array must be at least that long.
        const float* heights = m_display->GetPaneTraceHeights(pane);
        // A pane without traces has -1 in its first place.
        if (heights && heights[0] >= 0.0f)
        {
            std::array<float, SPolyDisplayChange::kTraceCount> row{};
            std::copy_n(heights, row.size(), row.begin());
            change.SetTraceHeights(pane, row);
            m_pDoc->Broadcast(DN_PANE_SPLIT_MOVED);
            PlaceDisplay();
        }
        break;
    }
    case MPN_PANE_TEXT_CLICKED:
    {
        QPoint point;
        int pane = -1;
        int field = -1;
        m_display->GetLastTextClick(&point, &pane, &field);
        // Field 2 of the pane text is the one that opens the timebase menu; clicks on other fields
        // are ignored.
        if (field == 2 && IsPane(pane))
            ShowTimebaseMenu(pane, point);
        break;
    }
    case MPN_LABEL_WIDTH_CHANGED:
        m_nLabelWidth = static_cast<int>(data);
        m_pDoc->SetLabelWidth(m_nLabelWidth);
        break;
    case MPN_LABEL_CLICKED:
    {
        // The pane is in the bits above the low 16 and the trace handle in the low 16: 0x20005 is
        // handle 5 in pane 2.
        const int pane = static_cast<int>(data >> 16);
        if (data >= 0 && IsPane(pane))
        {
            const int row = HitTestTraceRow(pane, static_cast<int>(data & 0xFFFF));
            // The mask keeps a row of -1 inside the low word, as 0xFFFF; without it the sign bits
            // would overwrite the pane number.
            m_pDoc->Broadcast(DN_TRACE_LABEL_CLICKED,
                              (static_cast<std::intptr_t>(pane) << 16) | (row & 0xFFFF));
        }
        break;
    }
    case MPN_TRACE_DROPPED:
        // Here the data word is the address of the drop's SDragInfo, handed on only when there is
        // a frame to apply it.
        if (data && m_frameNotifier)
            m_frameNotifier->ApplyPaneEdit(reinterpret_cast<const SDragInfo*>(data));
        break;
    default:
        // A label double-click has nothing to do in this program.
        break;
    }
    return 0;
}

void CNyxarView::ShowTimebaseMenu(int pane, QPoint clientPoint)
{
    // Stored before the menu runs, because OnTimebaseCommand takes its pane from here and not from
    // the command.
    m_nClickedPane = pane;
    QMenu menu(this);
    const int current = m_display->GetPaneTimebase(pane);
    for (std::size_t i = 0; i < TimebaseTable.size(); ++i)
    {
        // Labels use whole units by integer division: 7200 seconds reads "2 hr", 120 reads "2 min"
        // and 30 reads "30 sec".
        const int seconds = TimebaseTable[i];
        QAction* action =
            menu.addAction(QString::fromStdString(seconds >= 3600 ? std::to_string(seconds / 3600) + " hr"
                                                  : seconds >= 60 ? std::to_string(seconds / 60) + " min"
                                                                  : std::to_string(seconds) + " sec"));
        // The command id encodes the table index, which OnTimebaseCommand gets back by
        // subtraction. The id range holds 15 entries (32896 to 32910); a longer table needs a
        // wider range, or its last items are ignored.
        action->setData(static_cast<int>(ID_TIMEBASE_FIRST + i));
        action->setCheckable(true);
        action->setChecked(seconds == current);
    }
    QWidget* display = m_display->Widget();
    const QPoint screen = display ? display->mapToGlobal(clientPoint) : mapToGlobal(clientPoint);
    // Moving left by half the menu's width centres it under the click.
    if (QAction* chosen = RunPopup(menu, screen - QPoint(menu.sizeHint().width() / 2, 0)))
        OnCommand(chosen->data().toUInt());
}

QAction* CNyxarView::RunPopup(QMenu& menu, QPoint screenPoint)
{
    QAction* chosen = m_popup ? m_popup(menu, screenPoint) : menu.exec(screenPoint);
    // A popup handler may return a disabled item, so that counts as no choice, like a cancelled
    // menu.
    return chosen && chosen->isEnabled() ? chosen : nullptr;
}

void CNyxarView::OnCommand(UINT id)
{
    switch (id)
    {
    case ID_AUTO_SCALE:
        OnAutoScale();
        break;
    case ID_FREEZE_TRACES:
        OnFreezeTraces();
        break;
    case ID_ADJUST_OFFSET:
        OnAdjustOffset();
        break;
    default:
        // Whatever is not named above is tried as a timebase; ids outside that range are dropped
        // there.
        OnTimebaseCommand(id);
        break;
    }
}

void CNyxarView::OnTimebaseCommand(UINT id)
{
    if (!m_pDoc || id < ID_TIMEBASE_FIRST || id > ID_TIMEBASE_LAST)
        return;
    // The pane's bar selects and applies the timebase; its pane edit comes back as HINT_PANE_CHANGED.
    SPolyDisplayChange& change = m_pDoc->GetDisplayChange();
    change.m_paneIndex = m_nClickedPane;
    change.m_timebaseIndex = static_cast<int>(id - ID_TIMEBASE_FIRST);
    m_pDoc->Broadcast(DN_TIMEBASE_CHANGED);
}

// --- Wheel and arrows ---

float CNyxarView::WheelFactor(bool towardUser, bool ctrl)
{
    // The factors of the two directions multiply to 1 (0.5 and 2.0, 0.8 and 1.25), so a step one
    // way is the inverse of a step back with the same Ctrl state.
    if (towardUser)
        return ctrl ? 0.8f : 0.5f;
    return ctrl ? 1.25f : 2.0f;
}

int CNyxarView::DisplayY(QPoint client) const
{
    // The display moves up inside the view as the view scrolls.
    const QWidget* widget = m_display->Widget();
    // Scrolled up by 120 pixels the display lies at y = -120, so a click at 30 in the view is 150
    // in the display. A display that is not a direct child of the view gets the height unchanged.
    return widget && widget->parentWidget() == this ? client.y() - widget->y() : client.y();
}

int CNyxarView::HitTestTraceRow(int pane, int handle) const
{
    // Negative handles are refused first, so a miss can't match a buffer that itself holds a
    // negative handle.
    if (!IsPane(pane) || handle < 0)
        return -1;
    const CTraceHelperList& list = *m_lists[pane];
    for (int r = 0; r < list.GetCount(); ++r)
        if (list.GetAt(r)->m_nTraceHandle == handle)
            return r;
    return -1;
}

int CNyxarView::TraceRowAt(QPoint client, int* pane) const
{
    *pane = -1;
    // The display can be taller than the view, so a point outside the view could otherwise hit a
    // trace scrolled out of sight. The initial remembered point (-1, -1) also ends here.
    if (!rect().contains(client))
        return -1;
    int position = -1;
    const int handle = m_display->HitTestTrace(DisplayY(client), pane, &position);
    return HitTestTraceRow(*pane, handle);
}

void CNyxarView::ScaleTraceAtPoint(QPoint screenPoint, bool towardUser, bool ctrl)
{
    if (!m_pDoc)
        return;
    int pane = -1;
    const int row = TraceRowAt(mapFromGlobal(screenPoint), &pane);
    // A row of 0 or more also proves the pane valid, since HitTestTraceRow checks it; the list
    // access below depends on that.
    if (row < 0)
        return;
    const int handle = m_lists[pane]->GetAt(row)->m_nTraceHandle;
    const float factor = WheelFactor(towardUser, ctrl);
    const auto last = static_cast<float>(m_display->GetTraceLastValue(handle));
    m_pDoc->GetDisplayChange().SetTraceScale(pane, row, factor, last);
    m_pDoc->Broadcast(DN_VIEW_TRACE_SCALED, kScaledByStep);
}

bool CNyxarView::OnMouseWheel(bool ctrl, int delta, QPoint screenPoint)
{
    // A purely sideways wheel movement has a vertical delta of 0 and must not count as a step.
    if (delta != 0)
        ScaleTraceAtPoint(screenPoint, delta < 0, ctrl);
    return true;
}

void CNyxarView::OnTraceUp()
{
    ScaleTraceAtPoint(QCursor::pos(), false, false);
}

void CNyxarView::OnTraceDown()
{
    ScaleTraceAtPoint(QCursor::pos(), true, false);
}

void CNyxarView::wheelEvent(QWheelEvent* event)
{
    // One rescale per wheel notch event: a storm of events is a storm of broadcasts the bars absorb, so
    // the view keeps no state between them.
    OnMouseWheel(event->modifiers().testFlag(Qt::ControlModifier), event->angleDelta().y(),
                 event->globalPosition().toPoint());
    event->accept();
}

// --- Auto scale ---

bool CNyxarView::CanAutoScale(const CTraceHelper& buffer, bool forced)
{
    // A ticked box is enough whatever the channel type; the type matters only for the forced
    // command.
    return buffer.m_bAutoScale || (forced && buffer.m_nChannelType == 0);
}

void CNyxarView::ScheduleAutoScale()
{
    for (int p = 0; p < m_nPaneCount; ++p)
        for (int r = 0; r < m_lists[p]->GetCount(); ++r)
            if (m_lists[p]->GetAt(r)->m_bAutoScale)
            {
                // One timer serves the whole view, so the first ticked trace settles it; with none
                // ticked it is not started.
                SetTimer(kAutoScaleTimer, kAutoScaleDelayMs);
                return;
            }
}

// Divides the buffer's scale by the data's span, after widening that span by the percentage
// setting. With data from -20 to 30 and 80 percent, the span is 50 / 0.8 = 62.5, and a buffer
// scale of 100 gives 1.6. That goes into the record where the wheel puts its factor, and the
// broadcast's argument tells the command from the ticked box.
void CNyxarView::AutoScaleTrace(int pane, int row, bool forced)
{
    if (!m_pDoc || !IsPane(pane) || row < 0 || row >= m_lists[pane]->GetCount())
        return;
    const CTraceHelper* buffer = m_lists[pane]->GetAt(row);
    if (!CanAutoScale(*buffer, forced))
        return;
    // The range is taken over half the pane's timebase, in whole numbers: 30 gives 15.
    const int window = m_display->GetPaneTimebase(pane) / 2;
    float low = 0;
    float high = 0;
    if (!m_display->GetTraceMinMax(buffer->m_nTraceHandle, window, &low, &high))
        return;
    // A percentage of 0 or below, a flat trace or a result that is not a number leaves the scale.
    const double percentage = GetAutoScalePercentage() / 100.0;
    // Written as !(x > 0) because a NaN compares false with everything and would slip past x <= 0.
    if (!(percentage > 0))
        return;
    const double span = (static_cast<double>(high) - low) / percentage;
    if (!(span > 0) || !std::isfinite(span))
        return;
    const double scale = buffer->m_fScale / span;
    if (!(scale > 0) || !std::isfinite(scale))
        return;
    m_pDoc->GetDisplayChange().SetTraceScale(pane, row, static_cast<float>(scale), 0.0f);
    m_pDoc->Broadcast(DN_VIEW_TRACE_SCALED, forced ? kScaledByAutoScale : kScaledByAutoScaleBox);
}

void CNyxarView::AutoScaleAll()
{
    for (int p = 0; p < m_nPaneCount; ++p)
        for (int r = 0; r < m_lists[p]->GetCount(); ++r)
            AutoScaleTrace(p, r, false);
}

void CNyxarView::OnAutoScale()
{
    int pane = -1;
    // Uses the point where the context menu was opened, as the mouse has moved by the time an item
    // is chosen. When no trace is there, the row is -1 and AutoScaleTrace returns at once.
    const int row = TraceRowAt(m_ptRemembered, &pane);
    AutoScaleTrace(pane, row, true);
}

// --- Context menu ---

void CNyxarView::OnContextMenu(QPoint client)
{
    // Remembered before the early return, so a later Auto Scale uses this point even when no menu
    // is shown.
    m_ptRemembered = client;
    const std::vector<MenuItem>& popups = LoadMenuResource(IDR_TRACE_VIEW_MENU);
    if (popups.empty() || !rect().contains(client))
        return;
    int pane = -1;
    const int row = TraceRowAt(client, &pane);
    // Needed only to set up the items before the menu runs; OnAutoScale looks the trace up again,
    // so no buffer pointer is kept while the menu is open.
    const CTraceHelper* buffer = row >= 0 ? m_lists[pane]->GetAt(row) : nullptr;
    QMenu menu(this);
    for (const MenuItem& item : popups.front().items)
    {
        QAction* action = menu.addAction(QString::fromStdString(item.text));
        action->setData(item.command);
        if (item.command == ID_AUTO_SCALE)
            action->setEnabled(buffer && CanAutoScale(*buffer, true));
        else if (item.command == ID_FREEZE_TRACES)
        {
            action->setCheckable(true);
            action->setChecked(IsFreezeChecked());
        }
    }
    if (QAction* chosen = RunPopup(menu, mapToGlobal(client)))
        OnCommand(chosen->data().toUInt());
}

void CNyxarView::contextMenuEvent(QContextMenuEvent* event)
{
    // A right-click in the display reaches the view, which the display lies in.
    OnContextMenu(mapFromGlobal(event->globalPos()));
    event->accept();
}

// --- Other commands ---

void CNyxarView::OnFreezeTraces()
{
    m_display->ToggleFreeze();
}

bool CNyxarView::IsFreezeChecked() const
{
    // The display holds the frozen state and the view keeps no copy, so the menu's tick can't
    // disagree with it.
    return m_display->IsFrozen();
}

void CNyxarView::OnAdjustOffset()
{
    m_display->AdjustOffsets(2);
}

void CNyxarView::OnKeyDown(int key)
{
    if (key == Qt::Key_Escape && m_bDisplayCreated)
        m_display->CancelDrag();
}

void CNyxarView::keyPressEvent(QKeyEvent* event)
{
    // Escape is not accepted here, so after cancelling a drag it still goes on to QWidget's
    // handling below.
    OnKeyDown(event->key());
    // The arrows rescale the trace under the mouse pointer, as a wheel notch would.
    if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down)
    {
        if (event->key() == Qt::Key_Up)
            OnTraceUp();
        else
            OnTraceDown();
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_F1)
    {
        OnHelp();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool CNyxarView::OnHelp()
{
    ShowContextHelp(this, kHelpTopic);
    return true;
}

bool CNyxarView::IsCommandEnabled(UINT id) const
{
    return id != ID_FILE_PRINT;
}
