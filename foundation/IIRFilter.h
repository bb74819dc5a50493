#pragma once

#include <array>
#include <complex>
#include <span>
#include <string>
#include <vector>

// A recursive (IIR) digital filter: Bessel, Butterworth or Chebyshev prototypes turned into low-pass,
// high-pass, band-pass or band-stop filters by the pre-warped bilinear transform, run one sample at a time.
class IIRFilter
{
public:
    using Complex = std::complex<double>;

    static constexpr int kBessel = 0;
    static constexpr int kButterworth = 1;
    static constexpr int kChebyshev = 2;

    static constexpr int kLowpass = 0;
    static constexpr int kHighpass = 1;
    static constexpr int kBandpass = 2;
    static constexpr int kBandstop = 3;

    static constexpr int kMaxOrder = 10;

    IIRFilter();
    virtual ~IIRFilter();
    IIRFilter(const IIRFilter&) = default;
    IIRFilter& operator=(const IIRFilter&) = default;

    // Alphas are corner frequencies divided by the sample rate (0 to 0.5). The order is clamped to 1..10.
    void DesignLowpass(double alpha, int order, int family);
    void DesignHighpass(double alpha, int order, int family);
    void DesignBandstop(double alpha1, double alpha2, int order, int family);
    // Designs the filter and restarts it from rest.
    void Design(int passType, double alpha1, double alpha2, int order, int family);

    // The next output sample. Until a usable design exists the input passes unchanged.
    double ProcessSample(double x);

    // points + 1 values from 0 to half the sample rate, scaled so that the largest magnitude is 1.
    std::vector<Complex> GetFrequencyResponse(int points) const;
    // count + 1 samples of the impulse (or step) response, scaled so that the largest magnitude is 1. The
    // running state is left alone.
    std::vector<double> GetStepResponse(int count, bool step) const;

    // The gains and the input half of the recurrence of the last design, as text.
    std::string DescribeDesign() const;

    std::span<const Complex> SPlanePoles() const { return {m_sPoles.data(), std::size_t(m_sPoleCount)}; }
    std::span<const Complex> ZPlanePoles() const { return {m_zPoles.data(), std::size_t(m_zPoleCount)}; }
    std::span<const Complex> ZPlaneZeros() const { return {m_zZeros.data(), std::size_t(m_zZeroCount)}; }

private:
    static constexpr int kMaxRoots = 22;
    static constexpr int kMaxCoefficients = 23;

    void ComputePrototypePoles();
    void TransformPrototype();
    void MapToZPlane();
    void ComputeCoefficients();
    double RunRecurrence(std::vector<double>& input, std::vector<double>& output, double x) const;

    std::array<Complex, kMaxRoots> m_sPoles{};
    std::array<Complex, kMaxRoots> m_sZeros{};
    int m_sPoleCount = 0;
    int m_sZeroCount = 0;
    std::array<Complex, kMaxRoots> m_zPoles{};
    std::array<Complex, kMaxRoots> m_zZeros{};
    int m_zPoleCount = 0;
    int m_zZeroCount = 0;
    int m_family = kButterworth;
    int m_passType = kLowpass;
    int m_order = 2;
    double m_chebyshevRipple = -0.5;
    double m_warpedAlpha1 = 0;
    double m_warpedAlpha2 = 0;
    double m_rawAlpha1 = 0.4;
    double m_rawAlpha2 = 0.4;
    Complex m_dcGain{};
    Complex m_fcGain{};
    Complex m_hfGain{};
    std::array<double, kMaxCoefficients> m_xCoeffs{};
    std::array<double, kMaxCoefficients> m_yCoeffs{};
    int m_nZeros = 0;
    int m_nPoles = 0;
    double m_gain = 0;
    // False until a design gave finite coefficients and a usable gain.
    bool m_usable = false;
    std::vector<double> m_input;
    std::vector<double> m_output;
};
