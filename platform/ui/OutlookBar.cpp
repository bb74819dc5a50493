/*
 * Keeps a column of checkable buttons in step with a stack of pages. Each page is wrapped in a
 * scroll area, its holder, and the stack switches between holders, so m_pages ties page, button
 * and holder together and IndexOf leads from a page to the other two. A button click runs
 * SetCurrentPage. Adding, removing and switching all end in UpdateButtons, which asks the stack
 * which button should be down.
 */
#include "platform/ui/OutlookBar.h"

#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

OutlookBar::OutlookBar(QWidget* parent) : QWidget(parent)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroller = new QScrollArea(this);
    m_scroller->setFrameShape(QFrame::NoFrame);
    m_scroller->setWidgetResizable(true);
    m_scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(m_scroller);
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    m_buttons = new QVBoxLayout;
    m_buttons->setSpacing(1);
    layout->addLayout(m_buttons);
    m_stack = new QStackedWidget(content);
    layout->addWidget(m_stack, 1);
    m_scroller->setWidget(content);
}

// m_pages is gone before the QWidget base deletes the child widgets, so a page destroyed at that
// point would make RemoveEntry work on a dead vector.
OutlookBar::~OutlookBar()
{
    // The pages die with the stack after this body; they must not reach back into it.
    for (const Entry& entry : m_pages)
        disconnect(entry.page, &QObject::destroyed, this, nullptr);
}

void OutlookBar::AddPage(QWidget* page, const QString& caption, bool visible)
{
    auto* button = new QToolButton(this);
    button->setText(caption.isEmpty() ? page->windowTitle() : caption);
    button->setCheckable(true);
    button->setAutoRaise(false);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setVisible(visible);
    m_buttons->addWidget(button);
    auto* holder = new QScrollArea(m_stack);
    holder->setFrameShape(QFrame::NoFrame);
    holder->setWidgetResizable(true);
    holder->setWidget(page);
    m_stack->addWidget(holder);
    m_pages.push_back({page, button, holder});
    // A click toggles a checkable button, even that of the current page; UpdateButtons at the end
    // of SetCurrentPage sets it down again.
    connect(button, &QToolButton::clicked, this, [this, page] { SetCurrentPage(page); });
    connect(page, &QObject::destroyed, this, [this, page] { RemoveEntry(IndexOf(page), false); });
    UpdateButtons();
}

void OutlookBar::RemovePage(QWidget* page)
{
    RemoveEntry(IndexOf(page), true);
}

// A destroyed page has already left the stack.
void OutlookBar::RemoveEntry(int index, bool live)
{
    if (index < 0)
        return;
    // Copied, because the erase that follows would leave a reference to the entry dangling.
    const Entry entry = m_pages[index];
    m_pages.erase(m_pages.begin() + index);
    if (live)
    {
        disconnect(entry.page, &QObject::destroyed, this, nullptr);
        // takeWidget gives the page back without a parent, so deleting the holder does not delete
        // the page with it.
        entry.holder->takeWidget();
        delete entry.holder;
    }
    else
    {
        // The page is still being destroyed inside its holder.
        m_stack->removeWidget(entry.holder);
        entry.holder->deleteLater();
    }
    delete entry.button;
    UpdateButtons();
}

void OutlookBar::SetPageCaption(QWidget* page, const QString& caption)
{
    if (const int index = IndexOf(page); index >= 0)
        m_pages[index].button->setText(caption);
}

void OutlookBar::SetCurrentPage(QWidget* page)
{
    if (IndexOf(page) < 0)
        return;
    m_stack->setCurrentWidget(m_pages[IndexOf(page)].holder);
    UpdateButtons();
}

QWidget* OutlookBar::Page(int index) const
{
    return index >= 0 && index < PageCount() ? m_pages[index].page : nullptr;
}

QString OutlookBar::PageCaption(int index) const
{
    return index >= 0 && index < PageCount() ? m_pages[index].button->text() : QString();
}

QWidget* OutlookBar::CurrentPage() const
{
    const QWidget* current = m_stack->currentWidget();
    for (const Entry& entry : m_pages)
        if (entry.holder == current)
            return entry.page;
    return nullptr;
}

int OutlookBar::IndexOf(const QWidget* page) const
{
    // Compares addresses without looking into the page, so it also works for a page that is just
    // being destroyed.
    for (int i = 0; i < PageCount(); ++i)
        if (m_pages[i].page == page)
            return i;
    return -1;
}

QToolButton* OutlookBar::PageButton(int index) const
{
    return index >= 0 && index < PageCount() ? m_pages[index].button : nullptr;
}

int OutlookBar::UnscrolledHeight() const
{
    // Asks the content widget rather than the scroller, whose own minimum does not grow with what
    // it holds.
    return m_scroller->widget()->minimumSizeHint().height();
}

void OutlookBar::UpdateButtons()
{
    const QWidget* current = m_stack->currentWidget();
    for (const Entry& entry : m_pages)
        entry.button->setChecked(entry.holder == current);
}
