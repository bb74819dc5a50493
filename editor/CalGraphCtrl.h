#pragma once

#include "editor/CalibrationXml.h"

#include <QWidget>
#include <array>
#include <vector>

// The normal equations of a least-squares polynomial (rows and columns 0..n, column n + 1 the right-hand
// side) and its coefficients, c0 the constant term. Every step is held in 4-byte floats.
struct SCalFit
{
    std::array<std::array<float, kMaxCalOrder + 2>, kMaxCalOrder + 1> m_matrix{};
    std::array<float, kMaxCalOrder + 1> m_coefficients{};
};

// The calibration curve of the linear calibration dialog: its points as crosses and the value fitted as a
// polynomial of the reading. A second fit, the reading as a polynomial of the value, chooses the readings
// shown so that the input's limits (marked at the left edge) fall at an eighth from the top and bottom.
class CCalGraphCtrl : public QWidget
{
public:
    static constexpr QRgb kBackground = 0xFFFFFFBF;
    static constexpr QRgb kMarkerColour = 0xFF800000;

    explicit CCalGraphCtrl(QWidget* parent = nullptr);

    // Takes copies of the points and refits both curves; at least order + 1 points.
    void SetData(int order, const std::vector<SCalPoint>& points, float upper, float lower);
    void FitPolynomial(const std::vector<float>& y, const std::vector<float>& x, SCalFit& fit) const;
    float EvalValue(float reading) const;
    float EvalReading(float value) const;
    // The reading whose value is `value`, by bracketing and bisection.
    float FindReadingForValue(float value) const;

    bool HasData() const { return m_bHasData; }
    int GetOrder() const { return m_order; }
    const SCalFit& ValueFit() const { return m_valueFit; }
    const SCalFit& ReadingFit() const { return m_readingFit; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    float Evaluate(const SCalFit& fit, float x) const;

    int m_order = 0;
    bool m_bHasData = false;
    std::vector<float> m_values;
    std::vector<float> m_readings;
    float m_upper = 0.0f;
    float m_lower = 0.0f;
    SCalFit m_valueFit;
    SCalFit m_readingFit;
};
