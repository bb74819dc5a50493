#pragma once

#include "platform/com/Dispatch.h"

#include <QFont>
#include <QWidget>
#include <string>
#include <vector>

// The dispatch ids of the meter control.
constexpr DISPID DISPID_METER_ADD = 1;        // AddMeter(title) -> handle
constexpr DISPID DISPID_METER_REMOVE = 2;     // RemoveMeter(handle)
constexpr DISPID DISPID_METER_SET_TEXT = 3;   // SetMeterText(handle, text)
constexpr DISPID DISPID_METER_ADD_STEP = 6;   // AddStepMeter(title, initial step, labels) -> handle
constexpr DISPID DISPID_METER_ADD_VALUE = 7;  // AddValueMeter(title, unit, initial value) -> handle

// A row of meters, each a tile with its title over its current text. A plain meter shows the text it is
// given; a value meter shows it with its unit under it; a step meter lists its labels and marks the one
// equal to its text. The widget font (the stock font) is the font of every tile.
class CMeterControl : public QWidget, public IDispatch
{
public:
    enum class Kind
    {
        Plain,
        Value,
        Step
    };
    struct SMeter
    {
        std::int32_t handle;
        Kind kind;
        std::string title;
        std::string unit;
        std::vector<std::string> labels;
        std::string text;
    };

    explicit CMeterControl(QWidget* parent = nullptr);
    ~CMeterControl() override;

    // IDispatch; the control lives as long as its parent window, so references are not counted.
    HRESULT QueryInterface(const IID& iid, void** object) override;
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT Invoke(DISPID id, unsigned short kind, std::span<const Variant> arguments, Variant* result) override;

    std::int32_t AddMeter(const std::string& title);
    std::int32_t AddValueMeter(const std::string& title, const std::string& unit, float value);
    std::int32_t AddStepMeter(const std::string& title, int step, std::vector<std::string> labels);
    // False for a handle the control does not have.
    bool RemoveMeter(std::int32_t handle);
    bool SetMeterText(std::int32_t handle, const std::string& text);

    const std::vector<SMeter>& Meters() const { return m_meters; }
    // The rectangle of a meter's tile, empty for an unknown handle.
    QRect MeterRect(std::int32_t handle) const;
    // Draws every meter onto a painter of the given size.
    void Paint(QPainter& painter, const QSize& size) const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::int32_t Append(SMeter meter);
    SMeter* Find(std::int32_t handle);
    int TileWidth() const;

    DispatchMap m_dispatch;
    std::vector<SMeter> m_meters;
    std::int32_t m_nextHandle = 1;
};
