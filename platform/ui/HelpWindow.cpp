#include "platform/ui/HelpWindow.h"

#include "platform/StringConv.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QScreen>
#include <QSplitter>
#include <QTextBrowser>
#include <QTextDocument>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <array>
#include <utility>

namespace
{
// The text and title of a page file, as a reader sees them.
struct PageText
{
    QString title;
    QString text;
};

PageText ReadPage(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QTextDocument document;
    document.setHtml(QString::fromUtf8(file.readAll()));
    PageText page{document.metaInformation(QTextDocument::DocumentTitle), document.toPlainText()};
    if (page.title.isEmpty())
        page.title = QFileInfo(path).completeBaseName();
    return page;
}

// A window's frame around its client area; none known before the window is first shown.
QMargins FrameMargins(const QWidget& window)
{
    const QRect frame = window.frameGeometry();
    const QRect client = window.geometry();
    return {client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
            frame.bottom() - client.bottom()};
}

int Overlap(const QRect& a, const QRect& b)
{
    const QRect common = a.intersected(b);
    return common.isEmpty() ? 0 : common.width() * common.height();
}
} // namespace

QRect PlaceClearOf(const QRect& keepClear, const QRect& screen, QSize size, QSize minimum)
{
    minimum = minimum.boundedTo(size);
    enum Side
    {
        Right,
        Left,
        Below,
        Above
    };
    const std::array<std::pair<Side, QRect>, 4> strips{{
        {Right, QRect(QPoint(keepClear.right() + 1, screen.top()), screen.bottomRight())},
        {Left, QRect(screen.topLeft(), QPoint(keepClear.left() - 1, screen.bottom()))},
        {Below, QRect(QPoint(screen.left(), keepClear.bottom() + 1), screen.bottomRight())},
        {Above, QRect(screen.topLeft(), QPoint(screen.right(), keepClear.top() - 1))},
    }};
    QRect best;
    for (const auto& [side, strip] : strips)
    {
        const int w = std::max(std::min(size.width(), strip.width()), minimum.width());
        const int h = std::max(std::min(size.height(), strip.height()), minimum.height());
        // Next to the rectangle, level with it, and inside the screen wherever the screen is large enough.
        int x = side == Right ? strip.left() : side == Left ? strip.right() + 1 - w : keepClear.left();
        int y = side == Below ? strip.top() : side == Above ? strip.bottom() + 1 - h : keepClear.top();
        x = std::max(std::min(x, screen.right() + 1 - w), screen.left());
        y = std::max(std::min(y, screen.bottom() + 1 - h), screen.top());
        const QRect place(x, y, w, h);
        const int overlap = Overlap(place, keepClear);
        const int bestOverlap = Overlap(best, keepClear);
        if (best.isNull() || overlap < bestOverlap ||
            (overlap == bestOverlap && w * h > best.width() * best.height()))
            best = place;
    }
    return best;
}

QRect MakeRoomBeside(const QRect& keepClear, const QRect& screen, QSize size, QSize minimum)
{
    minimum = minimum.boundedTo(size);
    const int right = screen.right() - keepClear.right();
    const int left = keepClear.left() - screen.left();
    const int below = screen.bottom() - keepClear.bottom();
    const int above = keepClear.top() - screen.top();
    if (right >= minimum.width() || left >= minimum.width() || below >= minimum.height() ||
        above >= minimum.height())
        return keepClear;
    // Each way the screen holds both: the rectangle moves just far enough for the window's own size, or for
    // what the screen leaves beside the rectangle where that is less.
    QRect best = keepClear;
    int bestShift = 0;
    const auto consider = [&](QPoint shift)
    {
        const int length = shift.manhattanLength();
        if (bestShift == 0 || length < bestShift)
        {
            best = keepClear.translated(shift);
            bestShift = length;
        }
    };
    const int roomAcross = screen.width() - keepClear.width();
    if (roomAcross >= minimum.width())
    {
        const int wanted = std::min(size.width(), roomAcross);
        consider(QPoint(right - wanted, 0));
        consider(QPoint(wanted - left, 0));
    }
    const int roomDown = screen.height() - keepClear.height();
    if (roomDown >= minimum.height())
    {
        const int wanted = std::min(size.height(), roomDown);
        consider(QPoint(0, below - wanted));
        consider(QPoint(0, wanted - above));
    }
    return best;
}

HelpWindow::HelpWindow(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("helpWindow"));
    setWindowTitle(QStringLiteral("Help"));
    m_back = new QToolButton(this);
    m_back->setText(QStringLiteral("Back"));
    m_forward = new QToolButton(this);
    m_forward->setText(QStringLiteral("Forward"));
    m_contents = new QToolButton(this);
    m_contents->setText(QStringLiteral("Contents"));
    m_close = new QToolButton(this);
    m_close->setText(QStringLiteral("Close"));
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("helpSearch"));
    m_search->setPlaceholderText(QStringLiteral("Search the help"));
    m_search->setClearButtonEnabled(true);

    auto* tools = new QHBoxLayout;
    tools->addWidget(m_back);
    tools->addWidget(m_forward);
    tools->addWidget(m_contents);
    tools->addWidget(m_search, 1);
    tools->addWidget(m_close);

    m_results = new QListWidget(this);
    m_results->setObjectName(QStringLiteral("helpResults"));
    m_results->hide();
    m_browser = new QTextBrowser(this);
    m_browser->setObjectName(QStringLiteral("helpPage"));
    m_browser->setOpenLinks(true);
    m_browser->setOpenExternalLinks(true);
    m_splitter = new QSplitter(this);
    m_splitter->addWidget(m_results);
    m_splitter->addWidget(m_browser);
    m_splitter->setStretchFactor(1, 3);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(tools);
    layout->addWidget(m_splitter, 1);
    resize(kOpeningSize);

    m_back->setEnabled(false);
    m_forward->setEnabled(false);
    connect(m_back, &QToolButton::clicked, m_browser, &QTextBrowser::backward);
    connect(m_forward, &QToolButton::clicked, m_browser, &QTextBrowser::forward);
    connect(m_contents, &QToolButton::clicked, this, [this] { ShowPage(kContentsPage); });
    connect(m_close, &QToolButton::clicked, this, &QWidget::close);
    connect(m_browser, &QTextBrowser::backwardAvailable, m_back, &QToolButton::setEnabled);
    connect(m_browser, &QTextBrowser::forwardAvailable, m_forward, &QToolButton::setEnabled);
    connect(m_browser, &QTextBrowser::sourceChanged, this,
            [this]
            {
                setWindowTitle(m_browser->documentTitle().isEmpty() ? QStringLiteral("Help")
                                                                    : m_browser->documentTitle());
            });
    connect(m_search, &QLineEdit::returnPressed, this, &HelpWindow::RunSearch);
    connect(m_search, &QLineEdit::textChanged, this,
            [this](const QString& text)
            {
                if (text.isEmpty())
                    EndSearch();
            });
    connect(m_results, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { ShowPage(FromQString(item->data(Qt::UserRole).toString())); });
    connect(m_results, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { ShowPage(FromQString(item->data(Qt::UserRole).toString())); });
}

bool HelpWindow::ShowPage(const std::string& page)
{
    const std::size_t hash = page.find('#');
    const QString file = ToQString(page.substr(0, hash));
    const QString path = ToQString(m_folder) + file;
    if (m_folder.empty() || file.isEmpty() || !QFileInfo(path).isFile())
        return false;
    QUrl url = QUrl::fromLocalFile(path);
    if (hash != std::string::npos)
        url.setFragment(ToQString(page.substr(hash + 1)));
    m_browser->setSource(url);
    if (hash != std::string::npos)
        m_browser->scrollToAnchor(url.fragment());
    return true;
}

void HelpWindow::StayUsableBeside(QWidget* modal)
{
    BelongTo(modal);
    if (m_modal && (!isVisible() || frameGeometry().intersects(m_modal->frameGeometry())))
        PlaceClearOf(*m_modal);
}

void HelpWindow::BelongTo(QWidget* modal)
{
    QWidget* dialog = modal ? modal->window() : nullptr;
    if (m_modal && m_modal != dialog)
        m_modal->removeEventFilter(this);
    m_modal = dialog;
    if (!windowHandle())
        create();
    // A window whose transient parent is the modal dialog counts as the dialog's own: the dialog does not
    // block it. Without a dialog the window belongs to none.
    windowHandle()->setTransientParent(dialog ? dialog->windowHandle() : nullptr);
    if (dialog)
        dialog->installEventFilter(this);
}

void HelpWindow::PlaceClearOf(QWidget& dialog)
{
    QRect avoid = dialog.frameGeometry();
    const QRect screen = dialog.screen() ? dialog.screen()->availableGeometry() : avoid;
    // Before the window was first shown its frame is not known; the dialog's stands in for it.
    const QMargins frame = FrameMargins(isVisible() ? *this : dialog);
    const QSize own = m_squeezedFrom.isValid() ? m_squeezedFrom : size();
    const QSize wanted = own.grownBy(frame);
    const QSize minimum = kMinimumSize.grownBy(frame);
    // A dialog too wide (or tall) to leave the window room on either side makes room where the screen holds
    // both, rather than have its buttons covered.
    const QRect moved = MakeRoomBeside(avoid, screen, wanted, minimum);
    if (moved != avoid)
    {
        dialog.move(moved.topLeft());
        avoid = moved;
    }
    const QRect placed = ::PlaceClearOf(avoid, screen, wanted, minimum).marginsRemoved(frame);
    m_squeezedFrom = placed.size() == own ? QSize() : own;
    setGeometry(placed);
}

bool HelpWindow::eventFilter(QObject* watched, QEvent* event)
{
    // The dialog closed: the window passes to the modal dialog still open under it (the one that opened the
    // closed one), which would block it otherwise; with none open it is nobody's.
    if (watched == m_modal && event->type() == QEvent::Hide)
    {
        QWidget* next = QApplication::activeModalWidget();
        BelongTo(next == m_modal ? nullptr : next);
        if (m_modal && isVisible() && frameGeometry().intersects(m_modal->frameGeometry()))
            PlaceClearOf(*m_modal);
    }
    return QWidget::eventFilter(watched, event);
}

void HelpWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier)
    {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void HelpWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The layout has sized the splitter already; a window made narrower takes from the list as well.
    const QList<int> sizes = m_splitter->sizes();
    if (!m_results->isHidden() && sizes.size() == 2 && sizes[0] > (sizes[0] + sizes[1]) / 3)
        ShowResults();
}

void HelpWindow::ShowResults()
{
    m_results->show();
    // However narrow the window, the page keeps two thirds of it beside the list of pages found.
    const int room = std::max(0, m_splitter->width() - m_splitter->handleWidth());
    m_splitter->setSizes({room / 3, room - room / 3});
}

void HelpWindow::closeEvent(QCloseEvent* event)
{
    // Help opened next (F1 over another dialog) shows its page at the window's own size, without the list
    // of an earlier search.
    EndSearch();
    if (m_squeezedFrom.isValid())
        resize(std::exchange(m_squeezedFrom, QSize()));
    QWidget::closeEvent(event);
}

std::string HelpWindow::CurrentPage() const
{
    const QUrl source = m_browser->source();
    return source.isEmpty() ? std::string() : FromQString(QFileInfo(source.toLocalFile()).fileName());
}

void HelpWindow::ShowSearch(const QString& text)
{
    // An emptied field ends a search: the text goes in before the list shows.
    m_search->setText(text);
    ShowResults();
    m_search->setFocus();
    if (!text.isEmpty())
        RunSearch();
}

std::vector<std::pair<std::string, QString>> HelpWindow::FindPages(const QString& text) const
{
    std::vector<std::pair<std::string, QString>> found;
    const QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty() || m_folder.empty())
        return found;
    const QDir folder(ToQString(m_folder));
    for (const QString& name : folder.entryList({QStringLiteral("*.htm")}, QDir::Files, QDir::Name))
    {
        const PageText page = ReadPage(folder.filePath(name));
        bool all = true;
        for (const QString& word : words)
            all = all && page.text.contains(word, Qt::CaseInsensitive);
        if (all)
            found.emplace_back(FromQString(name), page.title);
    }
    return found;
}

void HelpWindow::EndSearch()
{
    m_results->clear();
    m_results->hide();
    if (!m_search->text().isEmpty())
        m_search->clear();
}

void HelpWindow::RunSearch()
{
    m_results->clear();
    if (m_results->isHidden())
        ShowResults();
    const auto found = FindPages(m_search->text());
    for (const auto& [file, title] : found)
    {
        auto* item = new QListWidgetItem(title, m_results);
        item->setData(Qt::UserRole, ToQString(file));
    }
    if (found.empty() && !m_search->text().trimmed().isEmpty())
        m_results->addItem(QStringLiteral("No page holds \"%1\".").arg(m_search->text().trimmed()));
}
