#pragma once

#include <QWidget>
#include <vector>

class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

// A page container in the style of an outlook bar: one button per page, stacked above the current page,
// in the order the pages were added. Adding a page never changes the current page, except that the first
// page becomes current because there is no other. Each page sits in a scroll area of its own, and the
// buttons scroll with the current page in a container lower than both, so that neither the tallest page
// nor the number of pages sets the least height of the container (and of the window that holds it).
class OutlookBar : public QWidget
{
public:
    explicit OutlookBar(QWidget* parent = nullptr);
    ~OutlookBar() override;

    // Adds `page` under `caption` (the page's window title when empty); the container takes it over. A
    // page that is not visible keeps its place but shows no button.
    void AddPage(QWidget* page, const QString& caption = {}, bool visible = true);
    // Takes the page out (its button goes); the page itself stays its owner's. A page that is destroyed
    // leaves by itself.
    void RemovePage(QWidget* page);
    // The caption of the page's button.
    void SetPageCaption(QWidget* page, const QString& caption);
    // Shows the page; nothing for a widget that is not a page.
    void SetCurrentPage(QWidget* page);

    int PageCount() const { return static_cast<int>(m_pages.size()); }
    QWidget* Page(int index) const;
    QString PageCaption(int index) const;
    QWidget* CurrentPage() const;
    int IndexOf(const QWidget* page) const;
    QToolButton* PageButton(int index) const;
    // The least height at which the buttons and the current page show without scrolling together (the page
    // may still scroll on its own).
    int UnscrolledHeight() const;

private:
    struct Entry
    {
        QWidget* page;
        QToolButton* button;
        QScrollArea* holder;
    };

    void UpdateButtons();
    void RemoveEntry(int index, bool live);

    QScrollArea* m_scroller;
    QVBoxLayout* m_buttons;
    QStackedWidget* m_stack;
    std::vector<Entry> m_pages;
};
