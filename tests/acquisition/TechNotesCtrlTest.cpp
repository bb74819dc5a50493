/*
 * Drives the technician notes grid and the note dialog with simulated input and checks the cells,
 * the note store and the file on disk. The fixture writes a notes file into a temporary home,
 * loads it into a store and hands the grid a plain pointer to that store, which the fixture goes
 * on owning. Clicks and keys open the in-cell controls, whose follow-up work is posted, so tests
 * run the event loop before looking at the result of a commit. Saved notes are checked by loading
 * the folder into a second store, not by asking the one that was edited.
 */
#include "acquisition/TechNotesCtrl.h"

#include "acquisition/TechNoteDialog.h"
#include "foundation/AppServices.h"
#include "grid/ALXComboBoxCtrl.h"
#include "grid/ALXEditCtrl.h"
#include "platform/ModalService.h"
#include "platform/StringConv.h"
#include "platform/Window.h"
#include "recording/TechNoteStore.h"
#include "tests/acquisition/RecordingUiTest.h"
#include "tests/testmain/TempHome.h"
#include "tests/testmain/UiInput.h"
#include "tests/testmain/ThreadedSuites.h"

#include <QAction>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <filesystem>
#include <gmock/gmock.h>

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace
{

// Builds the file the store loads. Each HotKey element stands for one key in order, F5 first, and
// holds the zero-based index of its note, or -1 for none. Notes and hot keys are put in as they
// are, so a note must not contain characters that XML needs escaped.
std::string NotesFile(const std::vector<std::string>& notes, const std::string& hotKeys)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?><TechnicianNotes><TechNoteEntries>";
    for (const std::string& note : notes)
        xml += "<TechNote>" + note + "</TechNote>";
    return xml + "</TechNoteEntries><HotKeys>" + hotKeys + "</HotKeys></TechnicianNotes>";
}

// The grid with its context menu answered by the test: the texts and states it offered are kept, and the
// action named in `choose` is taken.
class NotesGrid : public CTechNotesCtrl
{
public:
    // Text and state are copied, because the menu and its actions belong to the caller and may be
    // gone when the test looks.
    struct Offered
    {
        QString text;
        bool enabled;
    };

    QString choose;
    std::vector<Offered> offered;
    int menus = 0;

protected:
    // Answers at once instead of opening the menu. The action is picked by its text alone, even
    // when it is disabled, so a test can check that the grid itself turns down a command it does
    // not offer. With no match the result is null, as when a menu is dismissed.
    QAction* TrackPopupMenu(QMenu& menu, QPoint) override
    {
        ++menus;
        // `offered` describes the latest menu only, while `menus` keeps counting over the whole
        // test.
        offered.clear();
        QAction* chosen = nullptr;
        for (QAction* action : menu.actions())
        {
            offered.push_back({action->text(), action->isEnabled()});
            if (action->text() == choose)
                chosen = action;
        }
        return chosen;
    }
};

// The options page around the grid: counts the modified notices the grid posts to it.
class NotesPage : public QWidget, public MessageWindow
{
public:
    NotesPage()
    {
        // The page needs a window handle to receive the grid's messages. The notices are posted,
        // so modifiedNotices is up to date only after events have been processed.
        CreateHandle(this);
        OnMessage(CTechNotesCtrl::kPageGridModified,
                  [this](Message&)
                  {
                      ++modifiedNotices;
                      return LRESULT(0);
                  });
        resize(640, 420);
    }
    int modifiedNotices = 0;
};

class TechNotesCtrlTest : public ::testing::Test
{
protected:
    // Loads a notes file into the store and puts the grid on the page, as the options page does.
    void Open(const std::string& content, QSize size = QSize(640, 400), bool readOnly = false)
    {
        const std::string path =
            m_home.WriteFile(std::string("config/") + CTechNoteStore::kFileName, content);
        // The file must be written before it loses its write permission, and lose it before Load,
        // so that the store meets a file it can read but not write.
        if (readOnly)
            std::filesystem::permissions(path, std::filesystem::perms::owner_read);
        m_store->Load(Folder());
        m_grid = new NotesGrid;
        m_grid->Create(0x200, 0x50310000, QRect(QPoint(0, 0), size), &m_page, 1200);
        // The rows come from the store, so it is set before LoadRows.
        m_grid->SetTechNoteStore(m_store.get());
        m_grid->LoadRows();
        m_page.show();
        // The window is activated and the grid focused so that the keys and clicks of the tests
        // meet the grid as they would in use.
        QApplication::setActiveWindow(&m_page);
        m_grid->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
    }
    std::string Folder() const { return m_home.Path() + "config/"; }
    std::string FilePath() const { return Folder() + CTechNoteStore::kFileName; }

    // Takes data indexes. The grid counts its header row as 0, so data row 0 is grid row 1, and
    // the column is shifted by one in the same way. The 5 pixels move the point off the cell's
    // edge to its inside.
    QPoint CellPoint(int column, int row) const
    {
        return QPoint(m_grid->GetColumnX(column + 1, -1) + 5, m_grid->GetRowY(row + 1) + 5);
    }
    void ClickCell(int column, int row) { Click(m_grid->viewport(), CellPoint(column, row)); }
    // Sends the context menu event straight to the viewport. The call returns after the menu has
    // been answered, and the events processed next deliver the notice a changed grid posts.
    void RightClick(QPoint at)
    {
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, m_grid->viewport()->mapToGlobal(at));
        QApplication::sendEvent(m_grid->viewport(), &event);
        QApplication::processEvents();
    }
    QString Cell(int column, int row) const
    {
        SGridCellText cell;
        m_grid->GetCellText(&cell, column, row);
        return cell.m_text;
    }
    // Row 0 is passed whichever row is being edited: the rows of a column share one control, which
    // is moved to the open cell. The result is null if the column has no control or one of another
    // type.
    template <class T> T* Control(int column) const
    {
        return dynamic_cast<T*>(m_grid->GetCellCtrl(column, 0));
    }
    void Screenshot(const QString& name) { m_page.grab().save(name); }

    TempHome m_home;
    // Declared before the page and so destroyed after it: the page, and what it parents, go while
    // the store still exists.
    std::unique_ptr<CTechNoteStore> m_store = std::make_unique<CTechNoteStore>();
    NotesPage m_page;
    NotesGrid* m_grid = nullptr;
};

std::vector<std::string> NotesShown(int count)
{
    std::vector<std::string> notes;
    for (int i = 0; i < count; ++i)
        notes.push_back("Note " + std::to_string(i));
    return notes;
}

TOLVANE_THREADED_SUITE(TechNotesCtrlTest);

TEST_F(TechNotesCtrlTest, ChoosingAHotKeyTakesItFromTheRowThatHadIt)
{
    // F5 belongs to note 0, F6 to note 9, and the third key is free.
    Open(NotesFile(NotesShown(12), "<HotKey>0</HotKey><HotKey>9</HotKey><HotKey>-1</HotKey>"));
    ASSERT_EQ(m_grid->GetRowCount(), 12);
    EXPECT_EQ(Cell(1, 9), "F6");
    EXPECT_EQ(Cell(1, 4), "None");

    ClickCell(1, 4);
    auto* combo = Control<CALXComboBoxCtrl>(1);
    ASSERT_NE(combo, nullptr);
    ASSERT_TRUE(combo->isVisible());
    ASSERT_EQ(combo->count(), 6);
    EXPECT_EQ(combo->currentText(), "None");
    // setCurrentIndex does not emit activated, which Qt keeps for a choice made by the user, so
    // the test emits it itself. Item 0 is "None" and item 2 is F6, the same number the store then
    // gives as the slot of note 4.
    combo->setCurrentIndex(2);
    emit combo->activated(2);
    Flush();

    EXPECT_FALSE(combo->isVisible()) << "a choice ends the edit";
    EXPECT_EQ(Cell(1, 4), "F6");
    EXPECT_EQ(Cell(1, 9), "None");
    EXPECT_EQ(m_store->GetHotKeySlot(4), 2);
    // Two rows changed, since note 9 lost the key that note 4 took, but it was one edit and gives
    // one notice.
    EXPECT_EQ(m_page.modifiedNotices, 1);
    EXPECT_TRUE(m_grid->IsModified());
    Screenshot(QStringLiteral("technotes-grid-hotkey-moved.png"));

    ClickCell(1, 0);
    combo->setCurrentIndex(0);
    emit combo->activated(0);
    Flush();
    EXPECT_EQ(Cell(1, 0), "None");
    EXPECT_EQ(m_store->GetHotKeyEntry(0), nullptr);

    EXPECT_TRUE(m_grid->SaveIfModified());
    EXPECT_FALSE(m_grid->IsModified());
    // False here means nothing to save; a failed save returns false too, and IsModified tells the
    // two apart.
    EXPECT_FALSE(m_grid->SaveIfModified()) << "nothing left to save";
    CTechNoteStore saved;
    ASSERT_TRUE(saved.Load(Folder()));
    EXPECT_EQ(saved.GetHotKeyLabel(4), "F6");
    EXPECT_EQ(saved.GetHotKeyLabel(9), "None");
}

TEST_F(TechNotesCtrlTest, EditingALongNoteStartsFromItsWholeText)
{
    const std::string note = "Patient asked for water, then slept again at once; tech left";
    ASSERT_EQ(note.size(), 60u);
    Open(NotesFile({"short", note, "after"}, ""));
    // The cell shows the first 38 characters and three dots, 41 in place of 60. The edit must
    // start from the store's text, or the dots would end up in the note.
    EXPECT_EQ(Cell(0, 1), ToQString(note.substr(0, 38) + "..."));

    ClickCell(0, 1);
    auto* edit = Control<CALXEditCtrl>(0);
    ASSERT_NE(edit, nullptr);
    ASSERT_TRUE(edit->isVisible());
    EXPECT_EQ(edit->text(), ToQString(note));
    Screenshot(QStringLiteral("technotes-grid-long-note.png"));

    // Opening a cell leaves its text ready to be replaced by typing, so the cursor is put at the
    // end to add to it.
    edit->setCursorPosition(edit->text().size());
    TypeText(edit, QStringLiteral(" now"));
    EXPECT_EQ(m_store->GetEntryText(1), note + " now") << "the note follows the typing";
    // The store follows each key, but the page hears of the change only when the edit is
    // committed.
    EXPECT_EQ(m_page.modifiedNotices, 0);
    PressKey(edit, Qt::Key_Return);
    Flush();
    EXPECT_EQ(m_grid->GetCurrentDataRow(), 2) << "Enter commits and moves on";
    // It is the same edit control, now moved to row 2 and filled with that row's note.
    EXPECT_EQ(edit->text(), "after");
    EXPECT_EQ(m_store->GetEntryText(1), note + " now");
    EXPECT_EQ(Cell(0, 1), ToQString(note.substr(0, 38) + "..."));
    EXPECT_EQ(m_page.modifiedNotices, 1);

    // Opening the cell and leaving it as it was changes nothing.
    ClickCell(0, 1);
    PressKey(edit, Qt::Key_Return);
    Flush();
    EXPECT_EQ(m_store->GetEntryText(1), note + " now");
    EXPECT_EQ(m_page.modifiedNotices, 1);
}

TEST_F(TechNotesCtrlTest, ANoteStillBeingTypedIsSavedWithTheOthers)
{
    Open(NotesFile(NotesShown(3), ""));
    ClickCell(0, 2);
    auto* edit = Control<CALXEditCtrl>(0);
    ASSERT_NE(edit, nullptr);
    TypeText(edit, QStringLiteral("Replaced"));
    // Neither Enter nor Flush came before this, so the save meets an edit that is still open and
    // has to include it.
    EXPECT_TRUE(m_grid->SaveIfModified());
    CTechNoteStore saved;
    ASSERT_TRUE(saved.Load(Folder()));
    EXPECT_EQ(saved.GetEntryText(2), "Replaced");
}

TEST_F(TechNotesCtrlTest, AReloadedStoreReplacesTheEditsShown)
{
    Open(NotesFile(NotesShown(5), ""));
    // A deleted row and an open edit are both left unsaved, so the reload has to undo a change in
    // the row count as well as one in a text.
    m_grid->choose = QStringLiteral("Delete Entry");
    RightClick(CellPoint(0, 3));
    ClickCell(0, 1);
    auto* edit = Control<CALXEditCtrl>(0);
    ASSERT_NE(edit, nullptr);
    TypeText(edit, QStringLiteral("Typed"));
    ASSERT_EQ(m_grid->GetRowCount(), 4);

    // The page is cancelled: the application drops the store and loads the file again.
    m_store.reset();
    auto reloaded = std::make_unique<CTechNoteStore>();
    ASSERT_TRUE(reloaded->Load(Folder()));
    // Moving a unique_ptr leaves the object where it is, so the pointer given to the grid here
    // stays good after the next line. LoadRows is not called: setting the store is enough to bring
    // the five rows back.
    m_grid->SetTechNoteStore(reloaded.get());
    m_store = std::move(reloaded);
    Flush();
    EXPECT_FALSE(edit->isVisible());
    EXPECT_FALSE(m_grid->IsModified());
    EXPECT_EQ(m_grid->GetRowCount(), 5);
    EXPECT_EQ(Cell(0, 1), "Note 1");
    EXPECT_EQ(Cell(0, 3), "Note 3");
    EXPECT_EQ(m_store->GetEntryText(1), "Note 1");
}

TEST_F(TechNotesCtrlTest, ContextMenuInsertsAndDeletesNotes)
{
    Open(NotesFile(NotesShown(4), "<HotKey>3</HotKey>"));

    m_grid->choose = QStringLiteral("Delete Entry");
    RightClick(CellPoint(0, 1));
    EXPECT_EQ(m_grid->GetContextRow(), 1);
    ASSERT_EQ(m_grid->offered.size(), 2u);
    EXPECT_EQ(m_grid->offered[0].text, "Insert Entry");
    EXPECT_TRUE(m_grid->offered[1].enabled);
    EXPECT_EQ(m_grid->GetRowCount(), 3);
    EXPECT_EQ(Cell(0, 1), "Note 2");
    // Note 3 moved up from row 3 to row 2 and F5 went with it; the insert below moves both back to
    // row 3.
    EXPECT_EQ(Cell(1, 2), "F5") << "the key stays with its note";
    EXPECT_EQ(m_page.modifiedNotices, 1);

    m_grid->choose = QStringLiteral("Insert Entry");
    RightClick(CellPoint(0, 0));
    EXPECT_EQ(m_grid->GetRowCount(), 4);
    EXPECT_EQ(Cell(0, 0), "");
    EXPECT_EQ(Cell(0, 1), "Note 0");
    EXPECT_EQ(Cell(1, 3), "F5");

    // Below the last row: nothing to delete, and a new note goes at the end.
    RightClick(QPoint(20, m_grid->GetRowY(6) + 5));
    EXPECT_EQ(m_grid->GetContextRow(), 5);
    EXPECT_FALSE(m_grid->offered[1].enabled);
    EXPECT_EQ(m_grid->GetRowCount(), 5);
    EXPECT_EQ(m_store->GetEntryCount(), 5);
    EXPECT_EQ(m_store->GetEntryText(4), "");
    m_grid->choose = QStringLiteral("Delete Entry");
    // The test's menu returns the disabled delete all the same, so it is the grid that has to
    // ignore it.
    RightClick(QPoint(20, m_grid->GetRowY(7) + 5));
    EXPECT_EQ(m_store->GetEntryCount(), 5);

    // On the header: no menu.
    const int menus = m_grid->menus;
    // Three pixels from the top lies in the header row, where the grid does not even ask for a
    // menu.
    RightClick(QPoint(20, 3));
    EXPECT_EQ(m_grid->menus, menus);
}

TEST_F(TechNotesCtrlTest, AFullStoreGetsNoRowForANoteItRefuses)
{
    Open(NotesFile(NotesShown(100), ""));
    m_grid->choose = QStringLiteral("Insert Entry");
    // The store holds at most 100 notes. A row added in spite of its refusal would put the rows
    // out of step with the notes, so row 2 must still show note 2.
    RightClick(CellPoint(0, 2));
    EXPECT_EQ(m_store->GetEntryCount(), 100);
    EXPECT_EQ(m_grid->GetRowCount(), 100);
    EXPECT_EQ(Cell(0, 2), "Note 2");
}

TEST_F(TechNotesCtrlTest, AReadOnlyStoreShowsNotesWithoutEditing)
{
    Open(NotesFile(NotesShown(3), "<HotKey>1</HotKey>"), QSize(640, 400), true);
    ASSERT_TRUE(m_grid->IsReadOnly());
    EXPECT_EQ(Cell(1, 1), "F5");
    ClickCell(0, 1);
    // Without in-cell controls a click has nothing to open, yet the hot key column still shows its
    // keys.
    EXPECT_EQ(m_grid->GetCellCtrl(0, 1), nullptr);
    EXPECT_EQ(m_grid->GetCellCtrl(1, 1), nullptr);
    m_grid->choose = QStringLiteral("Delete Entry");
    RightClick(CellPoint(0, 1));
    EXPECT_EQ(m_grid->menus, 0);
    // The commands are off as well as the menu, so reaching them another way does not change the
    // notes.
    EXPECT_FALSE(m_grid->IsCommandEnabled(CTechNotesCtrl::ID_INSERT_ENTRY));
    EXPECT_FALSE(m_grid->IsCommandEnabled(CTechNotesCtrl::ID_DELETE_ENTRY));
    EXPECT_EQ(m_store->GetEntryCount(), 3);
    EXPECT_FALSE(m_grid->SaveIfModified());
}

TEST_F(TechNotesCtrlTest, AFailedSaveIsReportedAndTheEditsStayModified)
{
    ScriptedModalHandler handler;
    ScopedModalHandler seam(handler);
    Open(NotesFile(NotesShown(3), ""));
    ClickCell(0, 0);
    auto* edit = Control<CALXEditCtrl>(0);
    ASSERT_NE(edit, nullptr);
    TypeText(edit, QStringLiteral("Kept"));
    PressKey(edit, Qt::Key_Return);
    Flush();

    // The file is spoilt after it was loaded. The save is then refused and leaves the file as it
    // found it, instead of writing over content it cannot read.
    m_home.WriteFile(std::string("config/") + CTechNoteStore::kFileName, "<TechnicianNotes><broken");
    EXPECT_FALSE(m_grid->SaveIfModified());
    ASSERT_EQ(handler.boxes.size(), 1u);
    EXPECT_THAT(handler.boxes[0].text, HasSubstr("The technician notes could not be saved."));
    EXPECT_THAT(handler.boxes[0].text, HasSubstr(CTechNoteStore::kFileName));
    EXPECT_TRUE(m_grid->IsModified());
    EXPECT_EQ(ReadWholeFile(FilePath()), "<TechnicianNotes><broken");

    // A well-formed file lets the same edit be saved without typing it again, and no second
    // message appears.
    m_home.WriteFile(std::string("config/") + CTechNoteStore::kFileName, NotesFile({}, ""));
    EXPECT_TRUE(m_grid->SaveIfModified());
    EXPECT_EQ(handler.boxes.size(), 1u);
    CTechNoteStore saved;
    ASSERT_TRUE(saved.Load(Folder()));
    EXPECT_EQ(saved.GetEntryText(0), "Kept");
}

TEST_F(TechNotesCtrlTest, ColumnsAreNarrowedOnceToANarrowWindow)
{
    Open(NotesFile(NotesShown(2), ""), QSize(400, 200));
    const int client = m_grid->GetHost()->ClientRect().Width();
    EXPECT_LT(m_grid->GetColumnWidth(0, -1), 400);
    // Narrowing leaves the note column 200 wider than the hot key column, and together they fit
    // the window.
    EXPECT_EQ(m_grid->GetColumnWidth(0, -1) - m_grid->GetColumnWidth(1, -1), 200);
    EXPECT_LE(m_grid->GetTotalSize().width(), client);
    const int note = m_grid->GetColumnWidth(0, -1);
    // Halving the grid's width afterwards must not narrow the columns again.
    m_grid->resize(200, 200);
    QApplication::processEvents();
    EXPECT_EQ(m_grid->GetColumnWidth(0, -1), note);
}

TEST_F(TechNotesCtrlTest, NoteDialogTakesAChosenNoteWhole)
{
    const std::string note = "Patient asked for water, then slept again at once; tech left";
    Open(NotesFile({"LIGHTS OUT", note}, ""));
    CDefaultAppServices services;
    ScopedAppServices app(services);
    ScriptedModalHandler handler;
    ScopedModalHandler seam(handler);

    CTechNoteDialog dialog(m_store.get(), nullptr);
    // Runs in place of the dialog's modal loop while DoModal is on the stack, so it can work the
    // live dialog; what it returns becomes the answer.
    handler.dialogAnswer = [&](QDialog& shown)
    {
        QComboBox* list = dialog.NoteList();
        EXPECT_EQ(shown.windowTitle(), "Technician Note");
        EXPECT_EQ(list->count(), 2);
        EXPECT_EQ(list->itemText(1), ToQString(note.substr(0, 38) + "..."));
        dialog.grab().save(QStringLiteral("technote-dialog.png"));
        // F1 comes before the choice, because choosing a note closes the dialog with IDOK without
        // a click on the button.
        PressKey(&shown, Qt::Key_F1);
        list->setCurrentIndex(1);
        emit list->activated(1);
        return shown.result();
    };
    EXPECT_EQ(dialog.DoModal(), IDOK);
    // The list shows the note shortened, but the dialog hands back all 60 characters.
    EXPECT_EQ(dialog.m_strDescription, ToQString(note));
    ASSERT_EQ(services.HelpCalls().size(), 1u);
    EXPECT_EQ(services.HelpCalls()[0].data, 40210u);

    // Without a store the dialog still opens: its list is empty and the description can be typed
    // by hand, in which case OK has to be clicked.
    CTechNoteDialog typed(nullptr, nullptr);
    handler.dialogAnswer = [&](QDialog& shown)
    {
        EXPECT_EQ(typed.NoteList()->count(), 0);
        typed.Description()->setPlainText(QStringLiteral("Snoring loudly"));
        static_cast<QPushButton*>(typed.GetDlgItem(IDOK))->click();
        return shown.result();
    };
    EXPECT_EQ(typed.DoModal(), IDOK);
    EXPECT_EQ(typed.m_strDescription, "Snoring loudly");
}

} // namespace
