#pragma once

#include "platform/Window.h"

#include <QFont>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

class CDataThreadOwner;
class CImpedanceData;
class CRecordingConfig;
class QPainter;
class QPushButton;
class QScrollBar;
class QSlider;
class TSaveImpedanceCmd;

// Codes of WM_IMPEDANCE_NOTIFY (res/FrameMessages.h) to the owner.
constexpr WPARAM IMPN_SAVE_RESULTS = 1;
constexpr WPARAM IMPN_THRESHOLD_CHANGED = 2;

// One row of the impedance window.
struct SImpedanceBar
{
    std::string label;
    const float* threshold = nullptr; // the window's, kOhm
    float value = 0.0f;               // ohms
    float secondValue = -1.0f;        // ohms
    int row = 0;
    int channelPosition = 0; // -1 for the reference row
    bool dual = false;
};

// One bar per electrode of an impedance measurement, coloured against a threshold the user sets with
// the slider; "Save Results" and a threshold that has rested 300 ms are posted to the parent as
// WM_IMPEDANCE_NOTIFY. The owner: LoadImpedanceChannels with the device's capabilities, BuildBars with
// the configuration, then SetImpedanceData and EnableSaveButton on each DTN_IMPEDANCE; on
// IMPN_SAVE_RESULTS QueueSaveImpedance, on IMPN_THRESHOLD_CHANGED the data thread's threshold request.
class CImpedanceWnd : public QWidget, public MessageWindow
{
public:
    static constexpr int kMaxBars = 100;
    static constexpr int kDualFlag = 0x10000000;
    static constexpr int IDC_SLIDER = 1000;
    static constexpr int IDC_SAVE = 1001;
    static constexpr UINT_PTR kThresholdTimer = 12;
    static constexpr UINT kThresholdDelayMs = 300;
    static constexpr float kUnknownValue = -10.0f;
    static constexpr unsigned kHelpTopic = 40060;

    // Loads the threshold from the settings ("ImpdanceThreshold", ohms).
    CImpedanceWnd();
    // Stores the threshold back.
    ~CImpedanceWnd() override;

    // Makes the window a child of `parent` (whose handle gets the notifications) with the control id.
    bool Create(QWidget* parent, HWND notify, int id);

    void LoadImpedanceChannels(const std::string& capabilitiesXml);
    void BuildBars(const CRecordingConfig& config);
    void SetImpedanceData(const CImpedanceData& data);
    void EnableSaveButton();
    void QueueSaveImpedance(CDataThreadOwner& document) const;
    // The save request: one entry per bar in row order {channel position, value, second value}.
    std::unique_ptr<TSaveImpedanceCmd> MakeSaveImpedanceCmd() const;

    float GetThreshold() const { return m_fThreshold; }
    // As the slider sets it: 0..100 kOhm.
    void SetThreshold(int kOhm);
    const std::vector<int>& ImpedanceChannels() const { return m_channels; }
    bool HasReference() const { return m_bHasReference; }
    const std::vector<std::unique_ptr<SImpedanceBar>>& Bars() const { return m_bars; }
    int GetContentHeight() const { return m_nContentHeight; }
    // From the top of one row to the next: the text's height and a gap, at least 20 pixels.
    int GetRowPitch() const { return m_nRowPitch; }
    int GetScrollPos() const { return m_nScrollPos; }
    int GetMaxScrollPos() const { return m_nMaxScrollPos; }
    QSlider* Slider() const { return m_slider; }
    QPushButton* SaveButton() const { return m_button; }
    // Scrolls as the scroll bar's codes do (SB_LINEUP 0, SB_LINEDOWN 1, SB_PAGEUP 2, SB_PAGEDOWN 3,
    // SB_THUMBTRACK 5 with `thumb`).
    void OnVScroll(int code, int thumb = 0);
    // Draws the client area (the size given) as the window shows it.
    void Paint(QPainter& painter, const QSize& size) const;

    // The bar text of a single row's value ("%d kΩ", "100+ kΩ", "Unknown").
    static std::string SingleValueText(float ohms);
    // The font of the rows and of the threshold.
    static QFont TextFont();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void OnTimer(UINT_PTR id) override;

private:
    void OnHScroll();
    void UpdateScrollRange(int height);
    void MoveControls();
    int ClientWidth() const;
    void PaintBar(QPainter& painter, float ohms, int x0, double w, int extentEnd, int rowTop) const;
    void PaintThresholdLabel(QPainter& painter) const;
    void Notify(WPARAM code) const;

    int m_nScrollPos = 0;
    int m_nMaxScrollPos = 0;
    int m_nContentHeight = 250;
    int m_nClientHeight = 0;
    std::vector<int> m_channels;
    std::vector<std::unique_ptr<SImpedanceBar>> m_bars;
    float m_fThreshold = 10.0f;
    QSlider* m_slider;
    QPushButton* m_button;
    QScrollBar* m_scrollBar;
    int m_nTextHeight;
    int m_nRowPitch;
    UINT_PTR m_nPendingTimer = 0;
    bool m_bHasReference = false;
    HWND m_notify{};
};

// Each of red, green and blue times 2/3.
std::uint32_t DarkenColour(std::uint32_t colour);
