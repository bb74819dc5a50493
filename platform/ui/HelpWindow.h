#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>
#include <string>
#include <utility>
#include <vector>

class QLineEdit;
class QListWidget;
class QSplitter;
class QTextBrowser;
class QToolButton;

// The program's help viewer: one window over the pages of a help folder (HTML pages that link to each
// other), with Back, Forward, Contents and a search over the text of every page. It stands in for the
// platform's help viewer of the original program: a page is named by its file, "index.htm" is the
// contents.
class HelpWindow : public QWidget
{
public:
    static constexpr char kContentsPage[] = "index.htm";
    // The smallest the window is made to stay clear of a dialog.
    static constexpr QSize kMinimumSize{360, 240};
    // The size the window opens at.
    static constexpr QSize kOpeningSize{720, 560};

    explicit HelpWindow(QWidget* parent = nullptr);

    // The folder of the pages, ending in "/".
    void SetFolder(const std::string& folder) { m_folder = folder; }
    const std::string& Folder() const { return m_folder; }

    // Shows a page of the folder, optionally at an anchor ("index.htm#index"); false, showing nothing,
    // when the folder has no such page.
    bool ShowPage(const std::string& page);
    // Shows the search field, with the pages that hold the text (every word of it, ignoring case). The list
    // of pages found takes at most a third of the window's width; emptying the field or closing the window
    // ends the search and takes the list away.
    void ShowSearch(const QString& text = {});
    // The file name of the page shown, without an anchor; empty before the first.
    std::string CurrentPage() const;
    // The pages whose text holds every word of `text`, as (file name, title), in file-name order.
    std::vector<std::pair<std::string, QString>> FindPages(const QString& text) const;

    // Makes the window usable while `modal` (a modal dialog, or null for none) is open: the dialog no longer
    // blocks it, and a window that covers the dialog moves beside it; a dialog that leaves no side room for
    // the window moves over where the screen holds both, else the window goes into the largest part of the
    // screen the dialog leaves free. Where the window stands clear of the dialog already, both stay. When
    // the dialog closes, the window stays usable beside the modal dialog still open, if any.
    void StayUsableBeside(QWidget* modal);

    QTextBrowser* Browser() const { return m_browser; }
    QLineEdit* SearchField() const { return m_search; }
    QListWidget* Results() const { return m_results; }
    QToolButton* ContentsButton() const { return m_contents; }
    QToolButton* CloseButton() const { return m_close; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void RunSearch();
    void EndSearch();
    // Shows the list of pages found at a third of the width, beside the page.
    void ShowResults();
    // The modal dialog (or none) that does not block the window.
    void BelongTo(QWidget* modal);
    void PlaceClearOf(QWidget& dialog);

    std::string m_folder;
    QTextBrowser* m_browser = nullptr;
    QLineEdit* m_search = nullptr;
    QListWidget* m_results = nullptr;
    QSplitter* m_splitter = nullptr;
    QToolButton* m_back = nullptr;
    QToolButton* m_forward = nullptr;
    QToolButton* m_contents = nullptr;
    QToolButton* m_close = nullptr;
    // The modal dialog the window is usable beside, while it is open.
    QPointer<QWidget> m_modal;
    // The window's own size while a placement beside a dialog has made it smaller; invalid otherwise.
    QSize m_squeezedFrom;
};

// Where a window whose frame is `size` goes on `screen` so that it leaves `keepClear` uncovered: beside it,
// on the first side with room (right, left, below, above), level with it; else in the largest strip of the
// screen it leaves free, made smaller to fit but never below `minimum` (then it covers as little as it can).
QRect PlaceClearOf(const QRect& keepClear, const QRect& screen, QSize size, QSize minimum);
// Where `keepClear` goes so that a window of `size` fits beside it on `screen`, at least at `minimum`: the
// least move that frees a side for `size`, or for what the screen leaves beside it; unmoved where a side
// has room for `minimum` already, or where the screen cannot hold both either way.
QRect MakeRoomBeside(const QRect& keepClear, const QRect& screen, QSize size, QSize minimum);
