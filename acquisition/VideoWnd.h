#pragma once

#include "acquisition/QvVideoView.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QAction;
class QLabel;
class QTimer;
class QToolBar;

// The video window of a study: previews the video server's picture through the local engine and records
// on the server with times taken from the study's start. Its bar's commands follow the record view's
// command states; a failing or vanished server is reported in the window's status line.
class CVideoWnd : public QWidget
{
public:
    static constexpr unsigned kHelpTopic = 40290;

    // The study's start as local 100 ns units since 1601, or 0 while no study records.
    using StudyStartFn = std::function<std::int64_t()>;

    CVideoWnd(const ClassRegistry& registry, StudyStartFn studyStart, QWidget* parent = nullptr,
              SVideoClock clock = SVideoClock::System());
    ~CVideoWnd() override;

    void OnPreview();
    void OnStopPreview();
    // Records from now: the offset from the study's start (or from now without a study) at this tick.
    void OnRecord();
    void OnStopRecording();
    void OnMark();
    void OnRefresh();
    // Takes the engine's next picture; the timer calls it while the preview runs.
    void OnFrame();

    bool IsPreviewing() const { return m_view && m_view->IsRunning(); }
    bool IsRecording() const { return m_view && m_view->IsRecording(); }
    const QImage& Picture() const { return m_picture; }
    std::string StatusText() const;
    // The server reached, or null.
    IQvVideoServer* Server() const { return m_server.Get(); }
    QAction* PreviewAction() const { return m_preview; }
    QAction* StopAction() const { return m_stop; }
    QAction* RecordAction() const { return m_record; }
    QAction* StopRecordingAction() const { return m_stopRecording; }
    QAction* MarkAction() const { return m_mark; }
    // Where the picture goes: below the bar, above the status line.
    QRect VideoArea() const;
    // The picture's place in the video area: the largest rectangle of the video's shape that fits.
    QRect PictureRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Connects to the server and makes the record view; false (reported) when the server cannot be had.
    bool EnsureView();
    void Report(const std::string& text);
    void ReportError(const char* what, HRESULT hr);
    void UpdateCommands();

    const ClassRegistry& m_registry;
    StudyStartFn m_studyStart;
    SVideoClock m_clock;
    ComPtr<IQvVideoServer> m_server;
    ComPtr<IQvVideoServerClient> m_client;
    std::unique_ptr<CQvVVRecord> m_view;
    QImage m_picture;
    QToolBar* m_bar = nullptr;
    QLabel* m_status = nullptr;
    QTimer* m_timer = nullptr;
    QAction* m_preview = nullptr;
    QAction* m_stop = nullptr;
    QAction* m_record = nullptr;
    QAction* m_stopRecording = nullptr;
    QAction* m_mark = nullptr;
    QAction* m_refresh = nullptr;
};
