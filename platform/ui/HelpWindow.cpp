#include "platform/ui/HelpWindow.h"

#include "platform/StringConv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QSplitter>
#include <QTextBrowser>
#include <QTextDocument>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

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
} // namespace

HelpWindow::HelpWindow(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("helpWindow"));
    setWindowTitle(QStringLiteral("Help"));
    m_back = new QToolButton(this);
    m_back->setText(QStringLiteral("Back"));
    m_forward = new QToolButton(this);
    m_forward->setText(QStringLiteral("Forward"));
    auto* contents = new QToolButton(this);
    contents->setText(QStringLiteral("Contents"));
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("helpSearch"));
    m_search->setPlaceholderText(QStringLiteral("Search the help"));
    m_search->setClearButtonEnabled(true);

    auto* tools = new QHBoxLayout;
    tools->addWidget(m_back);
    tools->addWidget(m_forward);
    tools->addWidget(contents);
    tools->addWidget(m_search, 1);

    m_results = new QListWidget(this);
    m_results->setObjectName(QStringLiteral("helpResults"));
    m_results->hide();
    m_browser = new QTextBrowser(this);
    m_browser->setObjectName(QStringLiteral("helpPage"));
    m_browser->setOpenLinks(true);
    m_browser->setOpenExternalLinks(true);
    auto* splitter = new QSplitter(this);
    splitter->addWidget(m_results);
    splitter->addWidget(m_browser);
    splitter->setStretchFactor(1, 3);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(tools);
    layout->addWidget(splitter, 1);
    resize(720, 560);

    m_back->setEnabled(false);
    m_forward->setEnabled(false);
    connect(m_back, &QToolButton::clicked, m_browser, &QTextBrowser::backward);
    connect(m_forward, &QToolButton::clicked, m_browser, &QTextBrowser::forward);
    connect(contents, &QToolButton::clicked, this, [this] { ShowPage(kContentsPage); });
    connect(m_browser, &QTextBrowser::backwardAvailable, m_back, &QToolButton::setEnabled);
    connect(m_browser, &QTextBrowser::forwardAvailable, m_forward, &QToolButton::setEnabled);
    connect(m_browser, &QTextBrowser::sourceChanged, this,
            [this] { setWindowTitle(m_browser->documentTitle().isEmpty() ? QStringLiteral("Help")
                                                                         : m_browser->documentTitle()); });
    connect(m_search, &QLineEdit::returnPressed, this, &HelpWindow::RunSearch);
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

std::string HelpWindow::CurrentPage() const
{
    const QUrl source = m_browser->source();
    return source.isEmpty() ? std::string() : FromQString(QFileInfo(source.toLocalFile()).fileName());
}

void HelpWindow::ShowSearch(const QString& text)
{
    m_results->show();
    m_search->setText(text);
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

void HelpWindow::RunSearch()
{
    m_results->clear();
    m_results->show();
    const auto found = FindPages(m_search->text());
    for (const auto& [file, title] : found)
    {
        auto* item = new QListWidgetItem(title, m_results);
        item->setData(Qt::UserRole, ToQString(file));
    }
    if (found.empty() && !m_search->text().trimmed().isEmpty())
        m_results->addItem(QStringLiteral("No page holds \"%1\".").arg(m_search->text().trimmed()));
}
