#pragma once

#include <QFont>
#include <QHash>
#include <QRect>
#include <QString>
#include <memory>

class QPainter;
class QTextLayout;

// Cell texts laid out once and drawn again from the layout: the same pixels as QPainter::drawText(QRect,
// flags, text), without shaping and laying the text out on every paint.
class CCellTextCache
{
public:
    CCellTextCache();
    ~CCellTextCache();
    CCellTextCache(const CCellTextCache&) = delete;
    CCellTextCache& operator=(const CCellTextCache&) = delete;

    // Draws text in rect with the painter's font and pen; elide shortens it at the right end to the rect's
    // width.
    void Draw(QPainter& painter, const QRect& rect, int flags, const QString& text, bool elide);
    void Clear();
    int Size() const { return static_cast<int>(m_entries.size()); }

    // A few screens of cells; past it the layouts are dropped and laid out again as they are drawn.
    static constexpr int kMaxEntries = 1024;

    struct SKey
    {
        QString text;
        QFont font;
        int dpi = 0; // font equality leaves out the resolution of the device the font is bound to
        int direction = 0;
        int flags = 0;
        bool elide = false;
        QSize size;
        bool operator==(const SKey& other) const;
    };

private:
    struct SEntry;
    static std::unique_ptr<SEntry> LayOut(QPainter& painter, const SKey& key);

    QHash<SKey, std::shared_ptr<SEntry>> m_entries;
};

size_t qHash(const CCellTextCache::SKey& key, size_t seed = 0);
