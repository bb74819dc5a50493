/*
 * Drives real grid windows as a user would, by keys, clicks, drags and edit commands, and checks
 * which cell is current, what its control shows and what was committed. Keys go to the widget that
 * has the focus, so an open cell control gets them first and the grid acts on those it passes on.
 * Most tests build a GridWindow, act on it and compare the current cell and the CommitLog with
 * what they expect. A few create controls on their own to check their values and their place
 * inside a cell.
 */
#include "tests/grid/GridCellsTest.h"

#include "grid/ALXMultiLineEditCtrl.h"

#include <QAbstractItemView>
#include <QClipboard>
#include <QKeySequence>
#include <gtest/gtest.h>

namespace
{
// The widget that has the keyboard: what a person's key press reaches.
QWidget* Focused()
{
    return QApplication::focusWidget();
}

// The assertion ends this helper, not the test that called it. The events are run before
// returning, so a focus change that follows from the key is done when the next check runs.
void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    ASSERT_NE(Focused(), nullptr);
    PressKey(Focused(), key, QString(), modifiers);
    QApplication::processEvents();
}
} // namespace

TEST(GridWindow, FocusOpensTheTextCellAndEnterCommitsDownToTheLastRow)
{
    CommitLog log;
    GridWindow w(2, &log);
    // The same pointer is used for the whole test: one edit serves the column and is loaded again
    // for each row, as its text "t1" shows after Enter.
    auto* edit = w.grid->Cell<CALXEditCtrl>(TextColumn);
    ASSERT_NE(edit, nullptr);
    EXPECT_TRUE(edit->isVisible());
    EXPECT_EQ(Focused(), edit);
    EXPECT_EQ(edit->text(), QStringLiteral("t0"));
    // The text is selected when the cell opens, so the typing below replaces "t0" and does not add
    // to it.
    EXPECT_EQ(edit->selectedText(), QStringLiteral("t0"));

    TypeText(edit, QStringLiteral("xy"));
    Key(Qt::Key_Return);
    EXPECT_EQ(w.grid->Current(), QPoint(0, 1));
    ASSERT_EQ(log.commits.size(), 1u);
    EXPECT_EQ(log.commits[0].first, QPoint(0, 0));
    EXPECT_EQ(log.commits[0].second.m_text, QStringLiteral("xy"));
    EXPECT_EQ(edit->text(), QStringLiteral("t1"));

    // In the last row Enter commits and shows the same cell again.
    TypeText(edit, QStringLiteral("z"));
    Key(Qt::Key_Enter);
    EXPECT_EQ(w.grid->Current(), QPoint(0, 1));
    ASSERT_EQ(log.commits.size(), 2u);
    EXPECT_EQ(log.commits[1].second.m_text, QStringLiteral("z"));
    EXPECT_TRUE(edit->isVisible());
    // The control was loaded again after the commit, so the text just typed no longer counts as a
    // change.
    EXPECT_FALSE(edit->IsModified());
    EXPECT_EQ(Focused(), edit);
}

TEST(GridWindow, TabMovesAlongTheRowWithoutWrapping)
{
    GridWindow w(2);
    Key(Qt::Key_Tab);
    EXPECT_EQ(w.grid->Current(), QPoint(1, 0));
    // Qt reports Shift+Tab as Key_Backtab with the Shift modifier.
    Key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(w.grid->Current(), QPoint(0, 0));
    // This is the last column, so Tab has nowhere to go. The cell stays current, and the focus
    // stays in the grid instead of moving to the next field of the window.
    w.grid->SetCurrentDataCell(ReleaseColumn, 0);
    Key(Qt::Key_Tab);
    EXPECT_EQ(w.grid->Current(), QPoint(ReleaseColumn, 0));
    EXPECT_TRUE(w.grid->isAncestorOf(Focused()));
}

TEST(GridWindow, EscapeRestoresTheTextAndNothingIsCommitted)
{
    CommitLog log;
    GridWindow w(2, &log);
    auto* edit = w.grid->Cell<CALXEditCtrl>(TextColumn);
    TypeText(edit, QStringLiteral("oops"));
    ASSERT_TRUE(edit->IsModified());
    Key(Qt::Key_Escape);
    EXPECT_EQ(edit->text(), QStringLiteral("t0"));
    EXPECT_FALSE(edit->IsModified());
    EXPECT_TRUE(edit->isVisible());
    Key(Qt::Key_Down);
    // Leaving the cell commits nothing, because Escape had reset the modified state.
    EXPECT_EQ(w.grid->Current(), QPoint(0, 1));
    EXPECT_TRUE(log.commits.empty());
}

// Counts the key presses that reach one widget itself.
class KeyCounter : public QObject
{
public:
    explicit KeyCounter(QWidget& widget) : m_widget(widget) { widget.installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A key press its widget ignores is passed on to the parent widget. The filter on the
        // window thus sees the keys that neither the edit nor the grid took. Returning false
        // leaves them unhandled.
        if (watched == &m_widget && event->type() == QEvent::KeyPress)
            ++presses;
        return false;
    }
    int presses = 0;

private:
    QWidget& m_widget;
};

TEST(GridWindow, KeysTheOpenEditLeavesAloneCommitNothingAndGoOnToTheWindow)
{
    CommitLog log;
    GridWindow w(2, &log);
    KeyCounter window(w.window);
    auto* edit = w.grid->Cell<CALXEditCtrl>(TextColumn);
    TypeText(edit, QStringLiteral("ab"));
    // The caret stands behind "ab" with nothing selected. The loop checks after each key that this
    // is still so.
    ASSERT_FALSE(edit->hasSelectedText());
    for (const int key : {Qt::Key_F2, Qt::Key_F5, Qt::Key_F6, Qt::Key_F7, Qt::Key_F8, Qt::Key_F9,
                          Qt::Key_Insert, Qt::Key_Menu})
    {
        SCOPED_TRACE(QKeySequence(key).toString().toStdString());
        const int before = window.presses;
        Key(key);
        EXPECT_TRUE(log.commits.empty());
        EXPECT_EQ(edit->text(), QStringLiteral("ab"));
        EXPECT_FALSE(edit->hasSelectedText()); // the next key types on, it does not replace the text
        EXPECT_TRUE(edit->IsModified());
        EXPECT_EQ(Focused(), edit);
        // Exactly one more press must arrive: none would mean the key was swallowed, two that it
        // was delivered twice.
        EXPECT_EQ(window.presses, before + 1); // the program's hot keys are heard above the grid
    }
    // The keys the grid does take still reach it from the edit.
    Key(Qt::Key_Down);
    EXPECT_EQ(w.grid->Current(), QPoint(0, 1));
    ASSERT_EQ(log.commits.size(), 1u);
    EXPECT_EQ(log.commits[0].second.m_text, QStringLiteral("ab"));
}

TEST(GridWindow, ArrowsLeaveTheTextOnlyAtItsEnds)
{
    GridWindow w(2);
    auto* edit = w.grid->Cell<CALXEditCtrl>(TextColumn);
    // "t0" has two characters. From position 1 the first Right only moves the caret to 2, and the
    // second finds it at the end and leaves the cell.
    edit->setCursorPosition(1);
    Key(Qt::Key_Right);
    EXPECT_EQ(w.grid->Current(), QPoint(0, 0));
    EXPECT_EQ(edit->cursorPosition(), 2);
    Key(Qt::Key_Right); // at the end: on to the next cell
    EXPECT_EQ(w.grid->Current(), QPoint(1, 0));

    w.grid->SetCurrentDataCell(TextColumn, 1);
    // Opening a cell selects its text, so the caret is put at the start explicitly.
    edit->setCursorPosition(0);
    Key(Qt::Key_Left); // nothing to the left of the first column
    EXPECT_EQ(w.grid->Current(), QPoint(0, 1));
    Key(Qt::Key_Up);
    EXPECT_EQ(w.grid->Current(), QPoint(0, 0));
}

TEST(GridWindow, ControlTabMovesRowsFromInsideACell)
{
    GridWindow w(3);
    Key(Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(w.grid->Current(), QPoint(0, 1));
    // Going back is Shift+Tab with Control held, so both modifiers accompany Key_Backtab. The
    // column stays the same in both directions.
    Key(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(w.grid->Current(), QPoint(0, 0));
}

TEST(GridWindow, ControlHomeAndEndGoToTheFirstAndLastCellFromInsideACell)
{
    CommitLog log;
    GridWindow w(3, &log);
    auto* edit = w.grid->Cell<CALXEditCtrl>(TextColumn);
    TypeText(edit, QStringLiteral("kept"));
    Key(Qt::Key_End, Qt::ControlModifier);
    // With five columns and three rows the last cell is column 4, row 2.
    EXPECT_EQ(w.grid->Current(), QPoint(w.grid->GetColumnCount(-1) - 1, 2));
    ASSERT_EQ(log.commits.size(), 1u) << "leaving the cell commits its edit";
    EXPECT_EQ(log.commits[0].second.m_text, QStringLiteral("kept"));
    EXPECT_TRUE(w.grid->isAncestorOf(Focused()));
    Key(Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(w.grid->Current(), QPoint(0, 0));
    // Back in the first cell the same edit has the focus again, now opened on the row it had
    // committed.
    EXPECT_EQ(Focused(), edit);
}

TEST(GridWindow, ATwoStateCheckCellTogglesOnTheClickThatMakesItCurrent)
{
    CommitLog log;
    GridWindow w(2, &log);
    w.grid->cells[{CheckColumn, 0}] = {QString(), 2};
    ClickCell(*w.grid, CheckColumn, 0);
    auto* box = w.grid->Cell<CALXButtonCtrl>(CheckColumn);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(w.grid->Current(), QPoint(CheckColumn, 0));
    // Value 2 on a two-state box loads unchecked; the click then checked it.
    EXPECT_EQ(box->checkState(), Qt::Checked);
    EXPECT_TRUE(box->IsModified());
    // The press that made the cell current also reached the box, and it gave one click
    // notification, not two.
    EXPECT_EQ(w.grid->clicked, 1);
    const QPoint cell = w.grid->CellPoint(CheckColumn, 0, 0, 0);
    // The numbers fit a cell 40 wide: taking 3 off leaves 37, and (37 - 13) / 2 = 12 centres the
    // 13 pixel box behind the inset of 2.
    EXPECT_EQ(box->geometry(), QRect(cell.x() + 2 + 12, cell.y() + 2, 13, w.grid->GetRowHeight() - 3));

    Key(Qt::Key_Down);
    ASSERT_EQ(log.commits.size(), 1u);
    EXPECT_EQ(log.commits[0].first, QPoint(CheckColumn, 0));
    EXPECT_EQ(log.commits[0].second.m_value, 1);

    // Loading a value is not a change by the user: the box shows 2 as unchecked and is not
    // modified.
    box->SetValue({QString(), 2});
    EXPECT_EQ(box->checkState(), Qt::Unchecked);
    EXPECT_FALSE(box->IsModified());
}

// Rows read again under an open control, with nothing typed into it: making the cell current again shows
// its new value, whatever the control shows it by.
TEST(GridWindow, MakingTheCellCurrentAgainShowsItsNewValueInTheOpenControl)
{
    CommitLog log;
    GridWindow w(2, &log);
    w.grid->cells[{TextColumn, 0}] = {QStringLiteral("A"), -1};
    w.grid->cells[{CheckColumn, 0}] = {QString(), 0};
    ASSERT_TRUE(w.grid->SetCurrentDataCell(TextColumn, 0));
    auto* edit = w.grid->Cell<CALXEditCtrl>(TextColumn);
    ASSERT_NE(edit, nullptr);
    // The map is changed behind the grid's back, with no notification. Setting the same cell
    // current again is what makes the control read it.
    w.grid->cells[{TextColumn, 0}] = {QStringLiteral("B"), -1};
    ASSERT_TRUE(w.grid->SetCurrentDataCell(TextColumn, 0));
    EXPECT_EQ(edit->text(), QStringLiteral("B"));

    ASSERT_TRUE(w.grid->SetCurrentDataCell(CheckColumn, 0));
    auto* box = w.grid->Cell<CALXButtonCtrl>(CheckColumn);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->checkState(), Qt::Unchecked);
    // The text is empty both before and after, and only the number goes from 0 to 1. Comparing
    // texts alone would miss this change.
    w.grid->cells[{CheckColumn, 0}] = {QString(), 1};
    ASSERT_TRUE(w.grid->SetCurrentDataCell(CheckColumn, 0));
    EXPECT_EQ(box->checkState(), Qt::Checked);
    EXPECT_TRUE(box->isVisible());
    // Loading the controls again must not count as an edit, or the old values could be written
    // over the new ones.
    EXPECT_TRUE(log.commits.empty());
}

TEST(GridWindow, TheReleaseButtonCommitsWhenReleased)
{
    CommitLog log;
    GridWindow w(2, &log);
    w.grid->SetCurrentDataCell(ReleaseColumn, 0);
    auto* button = w.grid->Cell<CALXButtonCtrl>(ReleaseColumn);
    ASSERT_NE(button, nullptr);
    Click(button);
    QApplication::processEvents();
    // The commit comes with the click itself. Unlike the check box, this button does not wait
    // until its cell is left, and the cell stays current.
    ASSERT_EQ(log.commits.size(), 1u);
    EXPECT_EQ(log.commits[0].first, QPoint(ReleaseColumn, 0));
    EXPECT_EQ(log.commits[0].second.m_value, 1);
    EXPECT_EQ(w.grid->Current(), QPoint(ReleaseColumn, 0));
}

TEST(GridWindow, ComboCellsStoreTheirItemData)
{
    CommitLog log;
    GridWindow w(3, &log);
    w.grid->cells[{ComboColumn, 1}] = {QString(), 7};
    w.grid->SetCurrentDataCell(ComboColumn, 1);
    auto* combo = w.grid->Cell<CALXComboBoxCtrl>(ComboColumn);
    ASSERT_NE(combo, nullptr);
    // A combo with style 0x40200003 is a plain drop list, so there is no line edit to type into.
    EXPECT_EQ(combo->EditPart(), nullptr);
    // Mid at index 1 and High at index 2 both carry 7, and the search ends on the later one.
    EXPECT_EQ(combo->currentIndex(), 2); // the last item carrying 7
    EXPECT_FALSE(combo->IsModified());

    combo->SetValue({QStringLiteral("ignored"), -1}); // a drop list keeps its selection
    EXPECT_EQ(combo->currentIndex(), 2);

    Key(Qt::Key_Up, Qt::ShiftModifier); // Shift steps through the items
    EXPECT_EQ(combo->currentIndex(), 1);
    EXPECT_EQ(w.grid->Current(), QPoint(ComboColumn, 1));
    EXPECT_EQ(w.grid->selChanges, 1);
    Key(Qt::Key_Down); // Down alone moves on, committing the choice
    EXPECT_EQ(w.grid->Current(), QPoint(ComboColumn, 2));
    // The number is 7 for both items, so the step from High to Mid shows in the text alone. The
    // choice is committed all the same.
    ASSERT_EQ(log.commits.size(), 1u);
    EXPECT_EQ(log.commits[0].second.m_text, QStringLiteral("Mid"));
    EXPECT_EQ(log.commits[0].second.m_value, 7);
}

namespace
{
// A button's release goes where the window system sends it: to the open popup list, when there is one.
void ReleaseAsDelivered(QWidget* viewport, QPoint at)
{
    // An open popup receives the mouse events of the whole program, so a release sent to the
    // viewport here would test something that does not happen in use.
    QWidget* target = QApplication::activePopupWidget() ? QApplication::activePopupWidget() : viewport;
    // The popup has its own origin, so the point goes through screen coordinates into those of the
    // target.
    SendMouse(target, QEvent::MouseButtonRelease, target->mapFromGlobal(viewport->mapToGlobal(at)),
              Qt::LeftButton, Qt::NoButton);
    QApplication::processEvents();
}
} // namespace

// One click on a combo cell, in the current row or another, opens its list, and the click's own release
// leaves it open; a press dragged off the box before its release opens nothing.
TEST(GridWindow, OneClickOnAComboCellOpensItsListAndItsReleaseLeavesItOpen)
{
    struct Case
    {
        int row;
        QPoint releaseOffset;
        bool opens;
    };
    // A new window starts with row 0 current, so the first case clicks in the current row and the
    // second in another one. The third releases 60 pixels lower, off the box.
    for (const Case& c : {Case{0, {}, true}, Case{2, {}, true}, Case{1, {0, 60}, false}})
    {
        SCOPED_TRACE(c.row);
        GridWindow w(3);
        QWidget* viewport = w.grid->viewport();
        const QPoint at = w.grid->CellPoint(ComboColumn, c.row);
        SendMouse(viewport, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
        QApplication::processEvents();
        ReleaseAsDelivered(viewport, at + c.releaseOffset);
        // The combo is fetched after the click, since the click is what opens the cell.
        auto* combo = w.grid->Cell<CALXComboBoxCtrl>(ComboColumn);
        ASSERT_NE(combo, nullptr);
        EXPECT_EQ(w.grid->Current(), QPoint(ComboColumn, c.row));
        EXPECT_EQ(combo->view()->isVisible(), c.opens);
        combo->hidePopup();
    }
}

TEST(GridWindow, AComboCellWithoutSelectionReadsMinusOne)
{
    CALXComboBoxCtrl combo;
    combo.Create(0x40200003, nullptr, 1);
    combo.AddItem(QStringLiteral("A"), 1);
    combo.setCurrentIndex(-1);
    // With an empty text and -1 the drop list keeps its state, which is no selection at all.
    // GetValue() then answers -1 and not the value of an item.
    combo.SetValue({QString(), -1});
    EXPECT_EQ(combo.GetValue().m_value, -1);
    EXPECT_TRUE(combo.IsModified());

    combo.Show(100, 50, 60, 16);
    // The combo starts one pixel inside the cell's corner at (100, 50) and is one pixel narrower
    // than its 60.
    EXPECT_EQ(combo.geometry().topLeft(), QPoint(101, 51));
    EXPECT_EQ(combo.width(), 59);
    EXPECT_EQ(combo.SelectionFieldHeight(), 9);
    EXPECT_EQ(combo.DropHeight(), 112);
}

TEST(GridWindow, ADropDownComboHasAnEditPartForFreeText)
{
    CALXComboBoxCtrl combo;
    // The last digit of the style, 2 instead of 3, is what gives this combo its edit part.
    combo.Create(0x40200002, nullptr, 1);
    ASSERT_NE(combo.EditPart(), nullptr);
    combo.SetValue({QStringLiteral("free"), -1});
    EXPECT_EQ(combo.currentText(), QStringLiteral("free"));
    EXPECT_FALSE(combo.IsModified());
    // Setting the text through the edit part counts as typing and marks the control modified,
    // whereas SetValue above did not.
    combo.EditPart()->setText(QStringLiteral("other"));
    EXPECT_TRUE(combo.IsModified());
    EXPECT_EQ(combo.GetValue().m_text, QStringLiteral("other"));
}

TEST(GridWindow, TheColourCellIsModifiedOnlyByAPick)
{
    CommitLog log;
    GridWindow w(2, &log);
    w.grid->SetCurrentDataCell(ColourColumn, 0);
    auto* colour = w.grid->Cell<CALXColourCtrl>(ColourColumn);
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(colour->GetValue().m_value, 0x0000FF);
    EXPECT_FALSE(colour->IsModified());
    // A value set by the program changes the colour but leaves the control unmodified. Otherwise
    // opening a cell would already lead to a commit.
    colour->SetValue({QString(), 0x00FF00});
    EXPECT_FALSE(colour->IsModified());

    colour->ShowPopup();
    ASSERT_NE(colour->Popup(), nullptr);
    ASSERT_NE(colour->Popup()->OtherButton(), nullptr);
    EXPECT_EQ(colour->Popup()->OtherButton()->text(), QStringLiteral("Other..."));
    QAbstractButton* swatch = colour->Popup()->Swatches().at(3);
    Click(swatch);
    EXPECT_TRUE(colour->IsModified());
    // The test reads the picked colour back and does not expect a fixed one. It relies only on the
    // fourth swatch differing from 0x00FF00.
    const ColourRef picked = colour->GetValue().m_value;
    EXPECT_NE(picked, 0x00FF00);

    // The key goes straight to the control and not through Key(), so the step does not depend on
    // where the popup left the focus.
    PressKey(colour, Qt::Key_Down);
    ASSERT_EQ(log.commits.size(), 1u);
    EXPECT_EQ(log.commits[0].second.m_value, picked);
}

TEST(GridWindow, EditCommandsGoToTheCurrentCellsControl)
{
    GridWindow w(2);
    // A known text on the clipboard makes sure that the "Low" found after the copy came from the
    // copy.
    QApplication::clipboard()->setText(QStringLiteral("before"));
    w.grid->SetCurrentDataCell(ComboColumn, 0); // "Low" selected
    EXPECT_TRUE(w.grid->IsEditCommandEnabled(ID_EDIT_COPY));
    // Paste is refused here because a drop list has no text field to paste into.
    EXPECT_FALSE(w.grid->IsEditCommandEnabled(ID_EDIT_PASTE));
    EXPECT_TRUE(w.grid->OnEditCommand(ID_EDIT_COPY));
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("Low"));

    // An empty text is refused and leaves the clipboard as it was, so copying nothing does not
    // wipe what the user had copied.
    EXPECT_FALSE(CopyTextToClipboard(QString()));
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("Low"));

    w.grid->SetCurrentDataCell(TextColumn, 0); // text all selected
    EXPECT_TRUE(w.grid->IsEditCommandEnabled(ID_EDIT_CUT));
    EXPECT_TRUE(w.grid->OnEditCommand(ID_EDIT_CUT));
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("t0"));
    EXPECT_TRUE(w.grid->IsEditCommandEnabled(ID_EDIT_UNDO));

    // This grid was not created as a window and has no current cell control, so the commands are
    // reported as disabled and unhandled.
    CellGrid bare(nullptr);
    EXPECT_FALSE(bare.IsEditCommandEnabled(ID_EDIT_COPY));
    EXPECT_FALSE(bare.OnEditCommand(ID_EDIT_PASTE));
}

TEST(GridWindow, ClosingTheWindowCommitsTheOpenEdit)
{
    CommitLog log;
    {
        // The inner block destroys the window with the edit still open, while the log lives on to
        // be read. The commit comes from the grid's destructor.
        GridWindow w(2, &log);
        TypeText(w.grid->Cell<CALXEditCtrl>(TextColumn), QStringLiteral("kept"));
    }
    ASSERT_EQ(log.commits.size(), 1u);
    EXPECT_EQ(log.commits[0].second.m_text, QStringLiteral("kept"));
}

TEST(GridWindow, ResizingKeepsTheOpenControlOverItsCell)
{
    GridWindow w(30);
    w.grid->SetCurrentDataCell(TextColumn, 10);
    auto* edit = w.grid->Cell<CALXEditCtrl>(TextColumn);
    // The smaller height no longer holds row 10 at its old place, so the grid has to scroll and
    // take the open control along.
    w.grid->resize(420, 120);
    QApplication::processEvents();
    // The cell's position is asked for after the resize, because scrolling has moved it.
    const QPoint cell = w.grid->CellPoint(TextColumn, 10, 0, 0);
    EXPECT_EQ(edit->geometry().topLeft(), cell + QPoint(2, 2));
    EXPECT_TRUE(edit->isVisible());
    EXPECT_LE(edit->geometry().bottom(), w.grid->viewport()->height());
}

namespace
{
// A window elsewhere on the screen that answers the drag question.
class DropTarget : public QWidget, public MessageWindow
{
public:
    DropTarget(LRESULT answer, QPoint at) : QWidget(nullptr)
    {
        // The handle is what makes this widget reachable for messages. Without it the drag query
        // could not be delivered.
        CreateHandle(this);
        OnMessage(WM_GRID_DRAGQUERY,
                  [this, answer](Message& m)
                  {
                      // wParam carries the address of the drag's SDragInfo. The test later
                      // compares it with its own object.
                      queries.push_back(reinterpret_cast<SDragInfo*>(m.wParam));
                      return answer;
                  });
        setGeometry(QRect(at, QSize(100, 100)));
        show();
    }
    std::vector<SDragInfo*> queries;
};
} // namespace

TEST(GridWindow, ARowDragIsDroppedOnlyOnAWindowThatAccepts)
{
    // The second answer is not zero and must still be a refusal, so the grid has to compare with
    // GRID_DRAG_ACCEPT exactly.
    for (const LRESULT answer : {GRID_DRAG_ACCEPT, LRESULT(1)})
    {
        SCOPED_TRACE(answer);
        GridWindow w(3);
        DropTarget target(answer, QPoint(600, 50));
        SDragInfo info;
        w.grid->dragInfo = &info;
        w.grid->SetDragColumn(1);
        QWidget* viewport = w.grid->viewport();
        const QPoint start = w.grid->CellPoint(TextColumn, 1);
        SendMouse(viewport, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
        // Moving 6 pixels with the left button held is enough to turn the press into a drag.
        SendMouse(viewport, QEvent::MouseMove, start + QPoint(6, 0), Qt::NoButton, Qt::LeftButton);
        ASSERT_TRUE(w.grid->IsDragging());

        // The target covers the screen from (600, 50) to (699, 149), so (640, 90) lies inside it.
        // The events still go to the grid's viewport, hence the mapping into its coordinates.
        const QPoint overTarget = viewport->mapFromGlobal(QPoint(640, 90));
        SendMouse(viewport, QEvent::MouseMove, overTarget, Qt::NoButton, Qt::LeftButton, Qt::ControlModifier);
        // Only this second move counts as a query, as the first was not yet over the target.
        ASSERT_EQ(target.queries.size(), 1u);
        EXPECT_EQ(target.queries[0], &info);
        EXPECT_EQ(info.m_keyFlags, MouseKey::LeftButton | MouseKey::Control);
        EXPECT_EQ(viewport->cursor().shape(),
                  answer == GRID_DRAG_ACCEPT ? Qt::DragCopyCursor : Qt::ForbiddenCursor);

        SendMouse(viewport, QEvent::MouseButtonRelease, overTarget + QPoint(1, 2), Qt::LeftButton,
                  Qt::NoButton, Qt::ShiftModifier);
        EXPECT_EQ(target.queries.size(), 2u);
        // The release lies (1, 2) further on, at (641, 92). Seeing these numbers proves that the
        // target is asked once more with the place of the release itself, not that of the last
        // move.
        EXPECT_EQ(info.m_screenX, 641);
        EXPECT_EQ(info.m_screenY, 92);
        // The left button is already up at the release, so Shift is the only flag left.
        EXPECT_EQ(info.m_keyFlags, MouseKey::Shift);
        EXPECT_FALSE(w.grid->IsDragging());
        EXPECT_EQ(w.grid->drops.size(), answer == GRID_DRAG_ACCEPT ? 1u : 0u);
        // A refused release ends in OnDragCancelled, so each drag reports either one drop or one
        // cancel.
        EXPECT_EQ(w.grid->dragCancels, answer == GRID_DRAG_ACCEPT ? 0 : 1);
    }
}

TEST(GridWindow, NotificationsReachTheContainingWindowAsMessages)
{
    struct Container : QWidget, MessageWindow
    {
        Container()
        {
            CreateHandle(this);
            OnMessage(WM_GRID_CURCELL_CHANGED,
                      [this](Message& m)
                      {
                          grids.push_back(m.wParam);
                          return LRESULT(0);
                      });
        }
        std::vector<WPARAM> grids;
    } container;
    // Declared after the container, the grid is destroyed first. A parent widget deletes the
    // children it still has, which must not happen to an object on the stack.
    CellGrid grid(nullptr);
    grid.cells[{TextColumn, 0}] = {QStringLiteral("a"), -1};
    grid.SetRowCount(2, false);
    grid.Create(0, 0x50310000, QRect(0, 0, 300, 200), &container, 7);
    grid.SetCurrentDataCell(1, 1);
    ASSERT_FALSE(container.grids.empty());
    // The grid names itself by its window id in wParam, which lets a container with several grids
    // tell them apart.
    EXPECT_EQ(container.grids.back(), grid.GetSafeHwnd().id);
}

TEST(GridWindow, EachControlSitsInsideItsCell)
{
    // The cell at (100, 50), 60 x 16, and a bare check box in a cell 40 wide.
    QWidget parent;
    CALXEditCtrl edit;
    CALXButtonCtrl box;
    CALXComboBoxCtrl combo;
    CALXColourCtrl colour;
    CALXMultiLineEditCtrl lines;
    struct Case
    {
        const char* name;
        // Both pointers refer to the same object through its two bases: Show() and Hide() belong
        // to the cell control, the geometry to the widget.
        CALXCellCtrl* control;
        QWidget* widget;
        unsigned style;
        int width;
        // The controls keep different distances in a cell of 60 x 16 at (100, 50). The edits start
        // 2 pixels in and lose 3 of each size, giving 57 x 13. The combo starts 1 pixel in and
        // loses 1, giving 59 x 15, while the colour control moves by 1 and keeps its full size.
        QRect expected;
    } cases[] = {
        {"edit", &edit, &edit, 0x40000080, 60, QRect(102, 52, 57, 13)},
        {"bare check box", &box, &box, 0x40008003, 40, QRect(114, 52, 13, 13)},
        {"combo box", &combo, &combo, 0x40200003, 60, QRect(101, 51, 59, 15)},
        {"colour", &colour, &colour, 0x40000000, 60, QRect(101, 51, 60, 16)},
        {"multi-line edit", &lines, &lines, 0x40200044, 60, QRect(102, 52, 57, 13)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.control->Create(c.style, &parent, 1));
        EXPECT_FALSE(c.widget->isVisible());
        c.control->Show(100, 50, c.width, 16);
        EXPECT_EQ(c.widget->geometry(), c.expected);
        EXPECT_TRUE(c.control->IsEnabled());
        c.control->Hide();
        // The parent is not shown, so isVisible() would be false whatever the control did.
        // isVisibleTo() tells whether the control itself is hidden.
        EXPECT_FALSE(c.widget->isVisibleTo(&parent));
        EXPECT_FALSE(c.control->IsEnabled());
    }
    edit.SetValue({QStringLiteral("abc"), -1});
    edit.Show(100, 50, 60, 16);
    // Showing the edit selects its text, which is why the first key typed into a cell replaces it.
    EXPECT_EQ(edit.selectedText(), QStringLiteral("abc"));
}

TEST(GridWindow, AMultiLineCellWrapsAndLeavesEnterAndArrowsToTheGrid)
{
    // The window comes first so that the grid and the line edit, its children on the stack, are
    // destroyed before it.
    QWidget window;
    CellGrid grid(nullptr);
    // This replaces the single-line control from the constructor. It precedes Create(), so the
    // column's control is made with the new style.
    ASSERT_TRUE(grid.SetColumnCtrl(TextColumn, CellCtrlKind::Edit, 0x40200044, 0));
    grid.SetLinesPerRow(2);
    grid.cells[{TextColumn, 0}] = {QStringLiteral("first line and more"), -1};
    grid.cells[{TextColumn, 1}] = {QStringLiteral("second"), -1};
    grid.SetRowCount(2, false);
    window.resize(420, 300);
    QLineEdit before(&window);
    grid.Create(0, 0x50310000, QRect(0, 30, 420, 270), &window, 1);
    window.show();
    QApplication::setActiveWindow(&window);
    before.setFocus();
    grid.setFocus(Qt::TabFocusReason);
    QApplication::processEvents();

    auto* lines = grid.Cell<CALXMultiLineEditCtrl>(TextColumn);
    ASSERT_NE(lines, nullptr);
    ASSERT_EQ(Focused(), lines);
    // Long text is broken at the width of the cell, and two lines per row give it room.
    EXPECT_EQ(lines->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    TypeText(lines, QStringLiteral("new"));
    EXPECT_TRUE(lines->IsModified());
    Key(Qt::Key_Escape);
    EXPECT_EQ(lines->toPlainText(), QStringLiteral("first line and more"));
    EXPECT_FALSE(lines->IsModified());

    // After Escape the caret is at the end with nothing selected, so the "x" is added and the cell
    // holds "morex". Return then goes to the grid and puts no line break into the text.
    TypeText(lines, QStringLiteral("x"));
    Key(Qt::Key_Return);
    EXPECT_EQ(grid.Current(), QPoint(0, 1));
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ((grid.cells[{TextColumn, 0}].m_text), QStringLiteral("first line and morex"));
    Key(Qt::Key_Up);
    EXPECT_EQ(grid.Current(), QPoint(0, 0));
}
