#pragma once

#include <QWidget>
#include <string>
#include <utility>
#include <vector>

class QLineEdit;
class QListWidget;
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

    explicit HelpWindow(QWidget* parent = nullptr);

    // The folder of the pages, ending in "/".
    void SetFolder(const std::string& folder) { m_folder = folder; }
    const std::string& Folder() const { return m_folder; }

    // Shows a page of the folder, optionally at an anchor ("index.htm#index"); false, showing nothing,
    // when the folder has no such page.
    bool ShowPage(const std::string& page);
    // Shows the search field, with the pages that hold the text (every word of it, ignoring case).
    void ShowSearch(const QString& text = {});
    // The file name of the page shown, without an anchor; empty before the first.
    std::string CurrentPage() const;
    // The pages whose text holds every word of `text`, as (file name, title), in file-name order.
    std::vector<std::pair<std::string, QString>> FindPages(const QString& text) const;

    QTextBrowser* Browser() const { return m_browser; }
    QLineEdit* SearchField() const { return m_search; }
    QListWidget* Results() const { return m_results; }

private:
    void RunSearch();

    std::string m_folder;
    QTextBrowser* m_browser = nullptr;
    QLineEdit* m_search = nullptr;
    QListWidget* m_results = nullptr;
    QToolButton* m_back = nullptr;
    QToolButton* m_forward = nullptr;
};
