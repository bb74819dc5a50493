#pragma once

#include <QString>
#include <QtGlobal>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

// What the program writes to its log while the capture lives, from whichever thread writes it.
class LogCapture
{
public:
    using Line = std::pair<QtMsgType, std::string>;

    LogCapture()
    {
        Clear();
        m_previous = qInstallMessageHandler(&LogCapture::Handle);
    }
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    static void Clear()
    {
        const std::lock_guard lock(s_mutex);
        s_lines.clear();
    }
    // A copy: the program's threads may go on writing while the caller reads.
    static std::vector<Line> Lines()
    {
        const std::lock_guard lock(s_mutex);
        return s_lines;
    }
    // The lines of that kind that contain the text.
    static int Count(QtMsgType type, const std::string& text)
    {
        int count = 0;
        for (const auto& [lineType, line] : Lines())
            count += lineType == type && line.find(text) != std::string::npos ? 1 : 0;
        return count;
    }

private:
    static void Handle(QtMsgType type, const QMessageLogContext&, const QString& text)
    {
        std::string line = text.toStdString();
        const std::lock_guard lock(s_mutex);
        s_lines.emplace_back(type, std::move(line));
    }

    static inline std::mutex s_mutex;
    static inline std::vector<Line> s_lines;
    QtMessageHandler m_previous = nullptr;
};
