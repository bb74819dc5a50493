/*
 * Draws a row of meter tiles and lets a caller add, remove and update them by handle, either
 * through the C++ methods or through Invoke. The constructor fills m_dispatch with one handler per
 * dispatch id; each checks the argument count, converts the arguments and calls the matching
 * method. Those methods change m_meters, whose order is also the left-to-right order of the tiles,
 * and request a repaint. The repaint comes back through paintEvent to Paint, which places tiles by
 * the same TileWidth as sizeHint and MeterRect, so the three must stay in step.
 */
#include "components/meter/MeterControl.h"

#include "platform/StringConv.h"
#include "platform/com/SafeArray.h"

#include <QPaintEvent>
#include <QPainter>
#include <algorithm>

namespace
{
constexpr int kMinTileWidth = 90;
constexpr int kMargin = 3;

// Accepts whatever ChangeType can turn into a BSTR and writes *text only on success. The index is
// not checked here, so a handler must check arguments.size() first.
HRESULT TextArgument(std::span<const Variant> arguments, std::size_t index, std::string* text)
{
    Variant converted;
    const HRESULT hr = arguments[index].ChangeType(VT_BSTR, &converted);
    if (SUCCEEDED(hr))
        *text = converted.Text();
    return hr;
}

HRESULT IntArgument(std::span<const Variant> arguments, std::size_t index, std::int32_t* value)
{
    Variant converted;
    const HRESULT hr = arguments[index].ChangeType(VT_I4, &converted);
    if (SUCCEEDED(hr))
        *value = converted.ToInt32();
    return hr;
}
} // namespace

CMeterControl::CMeterControl(QWidget* parent) : QWidget(parent)
{
    setAutoFillBackground(true);
    // The handlers capture this, which holds because m_dispatch is a member and goes away with the
    // control. Arguments are read in declared order, the title at index 0.
    m_dispatch.AddMethod(DISPID_METER_ADD,
                         [this](std::span<const Variant> arguments, Variant* result)
                         {
                             if (arguments.size() != 1)
                                 return DISP_E_BADPARAMCOUNT;
                             std::string title;
                             if (FAILED(TextArgument(arguments, 0, &title)))
                                 return DISP_E_TYPEMISMATCH;
                             const std::int32_t handle = AddMeter(title);
                             if (result)
                                 *result = Variant(handle);
                             return S_OK;
                         });
    m_dispatch.AddMethod(DISPID_METER_REMOVE,
                         [this](std::span<const Variant> arguments, Variant*)
                         {
                             if (arguments.size() != 1)
                                 return DISP_E_BADPARAMCOUNT;
                             std::int32_t handle = 0;
                             if (FAILED(IntArgument(arguments, 0, &handle)))
                                 return DISP_E_TYPEMISMATCH;
                             return RemoveMeter(handle) ? S_OK : E_INVALIDARG;
                         });
    m_dispatch.AddMethod(DISPID_METER_SET_TEXT,
                         [this](std::span<const Variant> arguments, Variant*)
                         {
                             if (arguments.size() != 2)
                                 return DISP_E_BADPARAMCOUNT;
                             std::int32_t handle = 0;
                             std::string text;
                             if (FAILED(IntArgument(arguments, 0, &handle)) || FAILED(TextArgument(arguments, 1, &text)))
                                 return DISP_E_TYPEMISMATCH;
                             return SetMeterText(handle, text) ? S_OK : E_INVALIDARG;
                         });
    m_dispatch.AddMethod(DISPID_METER_ADD_STEP,
                         [this](std::span<const Variant> arguments, Variant* result)
                         {
                             if (arguments.size() != 3)
                                 return DISP_E_BADPARAMCOUNT;
                             std::string title;
                             std::int32_t step = 0;
                             if (FAILED(TextArgument(arguments, 0, &title)) || FAILED(IntArgument(arguments, 1, &step)))
                                 return DISP_E_TYPEMISMATCH;
                             std::vector<std::string> labels;
                             if (SafeArray* array = arguments[2].ArrayOrArrayRef())
                             {
                                 if (array->DimensionCount() != 1 || array->ElementType() != VT_BSTR)
                                     return DISP_E_TYPEMISMATCH;
                                 long first = 0;
                                 long last = -1;
                                 array->GetLBound(0, &first);
                                 array->GetUBound(0, &last);
                                 // Both bounds are inclusive and the lower one need not be 0. An
                                 // array with bounds 1 to 3 gives labels 0 to 2, so step 1 selects
                                 // the array's element 2.
                                 for (long i = first; i <= last; ++i)
                                 {
                                     std::string label;
                                     if (FAILED(array->GetElement({i}, &label)))
                                         return DISP_E_TYPEMISMATCH;
                                     labels.push_back(std::move(label));
                                 }
                             }
                             const std::int32_t handle = AddStepMeter(title, step, std::move(labels));
                             if (result)
                                 *result = Variant(handle);
                             return S_OK;
                         });
    m_dispatch.AddMethod(DISPID_METER_ADD_VALUE,
                         [this](std::span<const Variant> arguments, Variant* result)
                         {
                             if (arguments.size() != 3)
                                 return DISP_E_BADPARAMCOUNT;
                             std::string title;
                             std::string unit;
                             Variant value;
                             if (FAILED(TextArgument(arguments, 0, &title)) || FAILED(TextArgument(arguments, 1, &unit)) ||
                                 FAILED(arguments[2].ChangeType(VT_R4, &value)))
                                 return DISP_E_TYPEMISMATCH;
                             const std::int32_t handle = AddValueMeter(title, unit, value.ToFloat());
                             if (result)
                                 *result = Variant(handle);
                             return S_OK;
                         });
}

CMeterControl::~CMeterControl() = default;

// Answers for IDispatch and IUnknown with the same pointer, as COM identity requires. The cast
// matters: QWidget is the first base, so a plain this stored in a void pointer would not point at
// the IDispatch part. No AddRef is needed, since references are not counted here.
HRESULT CMeterControl::QueryInterface(const IID& iid, void** object)
{
    if (!object)
        return E_POINTER;
    if (iid == IDispatch::kIid || iid == IUnknown::kIid)
    {
        *object = static_cast<IDispatch*>(this);
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

HRESULT CMeterControl::Invoke(DISPID id, unsigned short kind, std::span<const Variant> arguments, Variant* result)
{
    return m_dispatch.Invoke(id, kind, arguments, result);
}

// The three Add methods end here. The handle they pass is a placeholder, 0, and is replaced by the
// next number. Numbers count up from 1 and are not reused after a removal, so a stale handle finds
// nothing rather than a newer meter. updateGeometry tells a layout that sizeHint has changed;
// update queues the repaint.
std::int32_t CMeterControl::Append(SMeter meter)
{
    meter.handle = m_nextHandle++;
    m_meters.push_back(std::move(meter));
    updateGeometry();
    update();
    return m_meters.back().handle;
}

std::int32_t CMeterControl::AddMeter(const std::string& title)
{
    return Append({0, Kind::Plain, title, {}, {}, {}});
}

// The number becomes text with QString's default of six significant digits, so 0.1 is stored as
// "0.1" and 1234567 as "1.23457e+06".
std::int32_t CMeterControl::AddValueMeter(const std::string& title, const std::string& unit, float value)
{
    // Until the first value arrives the meter shows its initial one.
    return Append({0, Kind::Value, title, unit, {}, FromQString(QString::number(value))});
}

// The step is a zero-based position that only picks the initial text; it is not stored. With
// labels A, B and C, step 1 gives B, while step -1 or 3 gives an empty text. The text is copied
// before the labels are moved into the meter.
std::int32_t CMeterControl::AddStepMeter(const std::string& title, int step, std::vector<std::string> labels)
{
    std::string text;
    if (step >= 0 && static_cast<std::size_t>(step) < labels.size())
        text = labels[static_cast<std::size_t>(step)];
    return Append({0, Kind::Step, title, {}, std::move(labels), std::move(text)});
}

// The pointer refers into m_meters and is valid only until a meter is added or removed.
CMeterControl::SMeter* CMeterControl::Find(std::int32_t handle)
{
    const auto found =
        std::find_if(m_meters.begin(), m_meters.end(), [handle](const SMeter& meter) { return meter.handle == handle; });
    return found == m_meters.end() ? nullptr : &*found;
}

bool CMeterControl::RemoveMeter(std::int32_t handle)
{
    SMeter* meter = Find(handle);
    if (!meter)
        return false;
    // The distance from the start of the vector is the meter's index. Erasing it moves the tiles
    // on its right one place to the left, so the whole widget is repainted and not just one
    // rectangle.
    m_meters.erase(m_meters.begin() + (meter - m_meters.data()));
    updateGeometry();
    update();
    return true;
}

bool CMeterControl::SetMeterText(std::int32_t handle, const std::string& text)
{
    SMeter* meter = Find(handle);
    if (!meter)
        return false;
    // Live values arrive a few times a second and mostly repeat: only a change is painted.
    if (meter->text == text)
        return true;
    meter->text = text;
    update(MeterRect(handle));
    return true;
}

// Room for twelve digits in the current font, but at least 90 pixels: a digit 7 pixels wide gives
// 84, hence 90; one of 9 pixels gives 108.
int CMeterControl::TileWidth() const
{
    return std::max(kMinTileWidth, QFontMetrics(font()).horizontalAdvance(QLatin1Char('0')) * 12);
}

QRect CMeterControl::MeterRect(std::int32_t handle) const
{
    for (std::size_t i = 0; i < m_meters.size(); ++i)
        if (m_meters[i].handle == handle)
            return QRect(static_cast<int>(i) * TileWidth(), 0, TileWidth(), std::max(height(), sizeHint().height()));
    return {};
}

QSize CMeterControl::sizeHint() const
{
    const QFontMetrics metrics(font());
    // Three lines hold title, text and unit. A step meter needs its title plus one line per label,
    // so five labels make six lines, and the tallest meter sets the height of the row.
    int lines = 3;
    for (const SMeter& meter : m_meters)
        if (meter.kind == Kind::Step)
            lines = std::max(lines, 1 + static_cast<int>(meter.labels.size()));
    return QSize(std::max<int>(1, static_cast<int>(m_meters.size())) * TileWidth(),
                 lines * metrics.height() + 3 * kMargin);
}

void CMeterControl::Paint(QPainter& painter, const QSize& size) const
{
    painter.fillRect(QRect(QPoint(0, 0), size), palette().window());
    painter.setFont(font());
    const QFontMetrics metrics(font());
    const int lineHeight = metrics.height();
    const int width = TileWidth();
    for (std::size_t i = 0; i < m_meters.size(); ++i)
    {
        const SMeter& meter = m_meters[i];
        const QRect tile(static_cast<int>(i) * width, 0, width, size.height());
        const QRect face = tile.adjusted(kMargin, kMargin, -kMargin, -kMargin);
        painter.fillRect(face, QColor(16, 24, 32));
        painter.setPen(QColor(90, 110, 130));
        // With a one-pixel pen drawRect covers one pixel more than the rectangle's width and
        // height, so the rectangle is shrunk to keep the frame inside the face.
        painter.drawRect(face.adjusted(0, 0, -1, -1));
        const QRect titleRect(face.left() + 2, face.top(), face.width() - 4, lineHeight);
        painter.setPen(QColor(200, 210, 220));
        painter.drawText(titleRect, Qt::AlignHCenter | Qt::AlignVCenter,
                         metrics.elidedText(ToQString(meter.title), Qt::ElideRight, titleRect.width()));
        QRect body(face.left() + 2, face.top() + lineHeight, face.width() - 4, face.height() - lineHeight);
        if (meter.kind == Kind::Step)
        {
            // Every label, the current one lit.
            for (std::size_t l = 0; l < meter.labels.size(); ++l)
            {
                const QRect line(body.left(), body.top() + static_cast<int>(l) * lineHeight, body.width(), lineHeight);
                // The comparison is by text, not by position: duplicate labels light up together,
                // and a text that matches none leaves them all unlit.
                const bool current = meter.labels[l] == meter.text;
                if (current)
                    painter.fillRect(line, QColor(40, 170, 80));
                painter.setPen(current ? QColor(255, 255, 255) : QColor(120, 130, 140));
                painter.drawText(line, Qt::AlignHCenter | Qt::AlignVCenter, ToQString(meter.labels[l]));
            }
            continue;
        }
        painter.setPen(QColor(120, 240, 140));
        if (meter.kind == Kind::Value)
        {
            // QRect::bottom() is top + height - 1, hence the + 1. With a body from 20 to 59 and a
            // line height of 16, the unit takes 44 to 59 and the value keeps 20 to 43.
            const QRect unitRect(body.left(), body.bottom() - lineHeight + 1, body.width(), lineHeight);
            body.setBottom(unitRect.top() - 1);
            painter.setPen(QColor(160, 170, 180));
            painter.drawText(unitRect, Qt::AlignHCenter | Qt::AlignVCenter, ToQString(meter.unit));
            painter.setPen(QColor(120, 240, 140));
        }
        // A text that is too long loses its start, so its last characters stay visible; a title
        // loses its end instead.
        painter.drawText(body, Qt::AlignHCenter | Qt::AlignVCenter,
                         metrics.elidedText(ToQString(meter.text), Qt::ElideLeft, body.width()));
    }
}

void CMeterControl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    Paint(painter, size());
}
