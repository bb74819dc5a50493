#pragma once

#include <QString>
#include <QtGlobal>

#include <string>
#include <utility>
#include <vector>

// What the program writes to its log while the capture lives.
class LogCapture
{
public:
    LogCapture() : m_previous(qInstallMessageHandler(&LogCapture::Handle)) { s_lines.clear(); }
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    static void Clear() { s_lines.clear(); }
    // The lines of that kind that contain the text.
    static int Count(QtMsgType type, const std::string& text)
    {
        int count = 0;
        for (const auto& [lineType, line] : s_lines)
            count += lineType == type && line.find(text) != std::string::npos ? 1 : 0;
        return count;
    }

private:
    static void Handle(QtMsgType type, const QMessageLogContext&, const QString& text)
    {
        s_lines.emplace_back(type, text.toStdString());
    }

    static inline std::vector<std::pair<QtMsgType, std::string>> s_lines;
    QtMessageHandler m_previous;
};
