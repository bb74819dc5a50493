/*
 * Designs recursive digital filters by carrying the poles of an analogue prototype to the z plane,
 * then runs them one sample at a time. Design takes the steps in a fixed order, because prototype
 * poles, frequency transform, bilinear mapping and polynomial expansion each read what the step
 * before left in the members. The outcome is two coefficient sets, a gain and m_usable, which
 * decides whether samples are filtered or passed through. The live filter and the step response
 * share RunRecurrence but keep separate histories, so asking for a response does not disturb a
 * running signal.
 */
#include "foundation/IIRFilter.h"

#include "platform/NumberText.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace
{
using Complex = IIRFilter::Complex;

// Poles of the Bessel low-pass prototypes of orders 1 to 10, normalised to -3 dB at 1 rad/s: for each order
// the roots of the reverse Bessel polynomial with non-negative imaginary part, in ascending imaginary part.
// The block of order n starts at n * n / 4.
constexpr std::array<Complex, 30> kBesselPoles{{
    {-1, 0},
    {-1.10160133059216, 0.636009824757034},
    {-1.32267579991044, 0},
    {-1.04740916100894, 0.999264436280638},
    {-1.37006783055144, 0.410249717493753},
    {-0.995208764350274, 1.25710573945467},
    {-1.50231627144748, 0},
    {-1.38087732586044, 0.71790958762677},
    {-0.957676548562682, 1.4711243207304},
    {-1.57149040361604, 0.320896374222606},
    {-1.38185809759656, 0.97147189071157},
    {-0.930656522946859, 1.66186326894259},
    {-1.68436817927317, 0},
    {-1.61203876622613, 0.589244506931489},
    {-1.37890321679548, 1.19156677780065},
    {-0.909867780623471, 1.83645135303639},
    {-1.75740840040166, 0.272867575102119},
    {-1.6369394181269, 0.822795625139637},
    {-1.37384121763737, 1.38835657587757},
    {-0.892869718847132, 1.9983258436413},
    {-1.8566005012279, 0},
    {-1.80717053496184, 0.512383730574583},
    {-1.65239648457878, 1.0313895669842},
    {-1.36758830979283, 1.56773371223723},
    {-0.878399276160958, 2.14980052431332},
    {-1.92761969137234, 0.241623470972031},
    {-1.84219624452476, 0.727257597756796},
    {-1.66181024136215, 1.22110021857936},
    {-1.36069227838448, 1.73350574266163},
    {-0.86575690170838, 2.29260483098246},
}};

// Square root that tolerates the slightly negative radicands rounding leaves behind.
Complex SquareRoot(Complex z)
{
    // The half-angle formulas give the principal root: for 3 - 4i, r is 5, the parts are 2 and 1,
    // and the sign of the imaginary part carries over, giving 2 - i.
    const double r = std::abs(z);
    const auto root = [](double v) { return v >= 0 ? std::sqrt(v) : 0.0; };
    const double im = root((r - z.real()) / 2);
    return {root((r + z.real()) / 2), z.imag() < 0 ? -im : im};
}

Complex EvaluatePolynomial(const Complex* coeffs, int degree, Complex z)
{
    Complex sum = 0;
    for (int i = degree; i >= 0; --i)
        sum = sum * z + coeffs[i];
    return sum;
}

// Expands the product of (z - root) into coefficients c[0..count], lowest degree first.
void ExpandRoots(const Complex* roots, int count, Complex* coeffs)
{
    coeffs[0] = 1;
    std::fill(coeffs + 1, coeffs + count + 1, Complex(0));
    for (int k = 0; k < count; ++k)
    {
        const Complex w = -roots[k];
        // Going downwards lets the update run in place, because coeffs[i - 1] must still hold its
        // value from before this root. Roots 1 and -1 take {1, 0, 0} to {-1, 1, 0} and then to
        // {-1, 0, 1}, which is z^2 - 1.
        for (int i = count; i >= 1; --i)
            coeffs[i] = w * coeffs[i] + coeffs[i - 1];
        coeffs[0] = w * coeffs[0];
    }
}

// True when every root of the monic polynomial z^n + c[n-1] z^(n-1) + ... + c[0] lies strictly inside the
// unit circle, tested on the coefficients themselves by the Schur-Cohn step-down recursion: rounding in a
// high-order expansion can move roots that were designed inside to the outside.
bool RootsInsideUnitCircle(const double* c, int n)
{
    // a[k] is the coefficient of z^-k of the polynomial divided by z^n.
    std::vector<double> a(std::size_t(n) + 1);
    for (int k = 0; k <= n; ++k)
        a[std::size_t(k)] = k == 0 ? 1.0 : c[n - k];
    for (int m = n; m >= 1; --m)
    {
        // Up to sign this is the product of the roots, so a magnitude of 1 or more proves a root
        // on or outside the circle. For z^2 - 1.5z + 0.5, with roots 1 and 0.5, the first k is
        // 0.5, the reduced row is {1, -1}, and the second k of -1 returns false.
        const double k = a[std::size_t(m)];
        // Written as a negation so that NaN fails too.
        if (!(std::abs(k) < 1))
            return false;
        const double scale = 1 - k * k;
        std::vector<double> lower(static_cast<std::size_t>(m));
        for (int i = 0; i < m; ++i)
            lower[std::size_t(i)] = (a[std::size_t(i)] - k * a[std::size_t(m - i)]) / scale;
        a = std::move(lower);
    }
    return true;
}

std::string DescribeGain(const char* label, Complex gain)
{
    std::string text = FormatString("Gain at %s: mag = %15.9e", label, std::abs(gain));
    // The phase of a gain this close to zero would be mere rounding noise.
    if (std::abs(gain) > 1e-10)
        text += FormatString("   phase = %14.10f pi", std::arg(gain) / std::numbers::pi);
    return text + "\n";
}
} // namespace

IIRFilter::IIRFilter() = default;

IIRFilter::~IIRFilter() = default;

void IIRFilter::DesignLowpass(double alpha, int order, int family)
{
    // The corner goes in twice so that the centre gain, taken at the angle pi * (alpha1 + alpha2),
    // falls on the corner itself.
    Design(kLowpass, alpha, alpha, order, family);
}

void IIRFilter::DesignHighpass(double alpha, int order, int family)
{
    Design(kHighpass, alpha, alpha, order, family);
}

void IIRFilter::DesignBandstop(double alpha1, double alpha2, int order, int family)
{
    Design(kBandstop, alpha1, alpha2, order, family);
}

// Band edges are fractions of the sampling rate. One outside 0 to 0.5 is not refused here but
// leaves m_usable false.
void IIRFilter::Design(int passType, double alpha1, double alpha2, int order, int family)
{
    m_passType = passType;
    m_rawAlpha1 = alpha1;
    m_rawAlpha2 = alpha2;
    // Orders below 1 have no prototype; 1 is the nearest design.
    m_order = std::clamp(order, 1, kMaxOrder);
    m_family = family;
    ComputePrototypePoles();
    // Prewarping cancels the frequency distortion of the bilinear mapping. At alpha 0.25 the
    // tangent is 1, so w1 becomes 2, and (2 + 2i) / (2 - 2i) = i lies at a quarter turn, exactly
    // 0.25 of the sampling rate.
    m_warpedAlpha1 = std::tan(std::numbers::pi * m_rawAlpha1) / std::numbers::pi;
    m_warpedAlpha2 = std::tan(std::numbers::pi * m_rawAlpha2) / std::numbers::pi;
    TransformPrototype();
    MapToZPlane();
    ComputeCoefficients();

    m_nZeros = m_zZeroCount;
    m_nPoles = m_zPoleCount;
    // One slot more than the zeros or poles holds the newest value; refilling with zeros starts
    // each design from rest.
    m_input.assign(std::size_t(m_nZeros) + 1, 0.0);
    m_output.assign(std::size_t(m_nPoles) + 1, 0.0);
}

void IIRFilter::ComputePrototypePoles()
{
    m_sPoleCount = 0;
    const auto take = [this](Complex pole)
    {
        // Left half-plane poles are the stable ones, and MapToZPlane carries them inside the unit
        // circle.
        if (pole.real() < 0)
            m_sPoles[std::size_t(m_sPoleCount++)] = pole;
    };
    if (m_family == kBessel)
    {
        // Order 3 starts at 9 / 4 = 2: entry 2 is its real pole, which only odd orders have, and
        // entry 3 supplies a conjugate pair. The table ends with order 10, so m_order must not
        // exceed that.
        std::size_t p = std::size_t(m_order * m_order / 4);
        if (m_order % 2 == 1)
            take(kBesselPoles[p++]);
        for (int i = 0; i < m_order / 2; ++i, ++p)
        {
            take(kBesselPoles[p]);
            take(std::conj(kBesselPoles[p]));
        }
        return;
    }
    for (int k = 0; k < 2 * m_order; ++k)
    {
        // The half step for even orders keeps the points off the imaginary axis. Order 2 gives 45,
        // 135, 225 and 315 degrees, of which take keeps 135 and 225.
        const double theta = (m_order % 2 == 1 ? k : k + 0.5) * std::numbers::pi / m_order;
        take(std::polar(1.0, theta));
    }
    // Families other than Chebyshev keep the circle, which is the Butterworth design, and so does
    // Chebyshev with a ripple of zero or more; the ripple is expected as negative decibels.
    if (m_family != kChebyshev || m_chebyshevRipple >= 0)
        return;
    // Turns the circle into an ellipse. A ripple of -3 gives an epsilon of about 0.998; at order
    // 2, y is then about 0.44, and the real parts are scaled by about 0.46, the imaginary parts by
    // about 1.10.
    const double epsilon = std::sqrt(std::pow(10.0, -m_chebyshevRipple / 10) - 1);
    const double y = std::asinh(1 / epsilon) / m_order;
    // At y = 0 the factor sinh(y) would put the poles on the imaginary axis.
    if (y <= 0)
        return;
    for (int i = 0; i < m_sPoleCount; ++i)
    {
        Complex& pole = m_sPoles[std::size_t(i)];
        pole = {pole.real() * std::sinh(y), pole.imag() * std::cosh(y)};
    }
}

// Overwrites the prototype poles, so it may run only once after each ComputePrototypePoles.
void IIRFilter::TransformPrototype()
{
    const double w1 = 2 * std::numbers::pi * m_warpedAlpha1;
    const double w2 = 2 * std::numbers::pi * m_warpedAlpha2;
    const int n = m_sPoleCount;
    m_sZeroCount = 0;
    switch (m_passType)
    {
    case kLowpass:
        for (int i = 0; i < n; ++i)
            m_sPoles[std::size_t(i)] *= w1;
        break;
    case kHighpass:
        for (int i = 0; i < n; ++i)
        {
            // Inverting the frequency axis brings the low-pass zeros from infinity to the origin,
            // where they block dc.
            m_sPoles[std::size_t(i)] = w1 / m_sPoles[std::size_t(i)];
            m_sZeros[std::size_t(i)] = 0;
        }
        m_sZeroCount = n;
        break;
    case kBandpass:
    case kBandstop:
    {
        const double w0 = std::sqrt(w1 * w2);
        const double bw = w2 - w1;
        for (int i = 0; i < n; ++i)
        {
            // Each prototype pole becomes the two roots of s^2 - 2hs + w0^2. The second goes to n
            // + i, beyond the poles still to be read.
            const Complex pole = m_sPoles[std::size_t(i)];
            const Complex h = 0.5 * (m_passType == kBandpass ? pole * bw : bw / pole);
            const Complex t = SquareRoot(1.0 - (w0 / h) * (w0 / h));
            m_sPoles[std::size_t(i)] = h * (1.0 + t);
            m_sPoles[std::size_t(n + i)] = h * (1.0 - t);
            if (m_passType == kBandpass)
            {
                m_sZeros[std::size_t(i)] = 0;
            }
            else
            {
                m_sZeros[std::size_t(i)] = {0, w0};
                m_sZeros[std::size_t(n + i)] = {0, -w0};
            }
        }
        m_sPoleCount = 2 * n;
        m_sZeroCount = m_passType == kBandpass ? n : 2 * n;
        break;
    }
    default:
        break;
    }
}

void IIRFilter::MapToZPlane()
{
    // Maps the imaginary axis onto the unit circle and the left half-plane inside it: s = 0 goes
    // to 1 and s = -2 to 0.
    const auto bilinear = [](Complex s) { return (2.0 + s) / (2.0 - s); };
    m_zPoleCount = m_sPoleCount;
    m_zZeroCount = m_sZeroCount;
    for (int i = 0; i < m_zPoleCount; ++i)
        m_zPoles[std::size_t(i)] = bilinear(m_sPoles[std::size_t(i)]);
    for (int i = 0; i < m_zZeroCount; ++i)
        m_zZeros[std::size_t(i)] = bilinear(m_sZeros[std::size_t(i)]);
    // Zeros at infinity land at -1, half the sampling rate. A third-order low-pass gets all three
    // of its zeros here, a band-pass half of them.
    while (m_zZeroCount < m_zPoleCount)
        m_zZeros[std::size_t(m_zZeroCount++)] = -1;
}

void IIRFilter::ComputeCoefficients()
{
    std::array<Complex, kMaxCoefficients> numerator{};
    std::array<Complex, kMaxCoefficients> denominator{};
    ExpandRoots(m_zZeros.data(), m_zZeroCount, numerator.data());
    ExpandRoots(m_zPoles.data(), m_zPoleCount, denominator.data());
    const auto response = [&](Complex z)
    {
        return EvaluatePolynomial(numerator.data(), m_zZeroCount, z) /
               EvaluatePolynomial(denominator.data(), m_zPoleCount, z);
    };
    m_dcGain = response(1.0);
    m_fcGain = response(std::polar(1.0, std::numbers::pi * (m_rawAlpha1 + m_rawAlpha2)));
    m_hfGain = response(-1.0);

    const double d = denominator[std::size_t(m_zPoleCount)].real();
    m_xCoeffs.fill(0);
    m_yCoeffs.fill(0);
    // Complex roots come in conjugate pairs, so the imaginary parts dropped here are only
    // rounding.
    for (int i = 0; i <= m_zZeroCount; ++i)
        m_xCoeffs[std::size_t(i)] = numerator[std::size_t(i)].real() / d;
    // The sign turns because the recurrence adds its output terms. The top entry becomes -1, which
    // RunRecurrence does not read but GetFrequencyResponse needs to rebuild the denominator.
    for (int i = 0; i <= m_zPoleCount; ++i)
        m_yCoeffs[std::size_t(i)] = -(denominator[std::size_t(i)].real() / d);

    // ProcessSample divides by this gain to bring the passband to 1. A first-order Butterworth
    // low-pass at alpha 0.25 has its pole at 0 and its zero at -1, so the gain is 2 and the filter
    // is y[n] = (x[n] + x[n-1]) / 2.
    switch (m_passType)
    {
    case kLowpass:
        m_gain = std::abs(m_dcGain);
        break;
    case kHighpass:
        m_gain = std::abs(m_hfGain);
        break;
    case kBandpass:
        m_gain = std::abs(m_fcGain);
        break;
    case kBandstop:
        // A band-stop passes both ends, so their geometric mean serves: gains of 4 and 1 give 2.
        m_gain = std::abs(std::sqrt(m_dcGain * m_hfGain));
        break;
    default:
        m_gain = 1;
        break;
    }
    const auto finite = [](double v) { return std::isfinite(v); };
    const auto inRange = [](double alpha) { return alpha > 0 && alpha < 0.5; };
    const bool bands = m_passType == kBandpass || m_passType == kBandstop;
    // Band edges in the wrong order need no check of their own: bw turns negative, the poles move
    // to the right half-plane, and the unit circle test below rejects them.
    m_usable = inRange(m_rawAlpha1) && (!bands || inRange(m_rawAlpha2)) && std::isfinite(m_gain) &&
               m_gain > 0 && std::all_of(m_xCoeffs.begin(), m_xCoeffs.end(), finite) &&
               std::all_of(m_yCoeffs.begin(), m_yCoeffs.end(), finite);
    // An unstable recurrence grows without bound and ends in NaN: such a design is not usable either.
    if (m_usable)
    {
        std::array<double, kMaxCoefficients> monic{};
        for (int i = 0; i < m_zPoleCount; ++i)
            monic[std::size_t(i)] = -m_yCoeffs[std::size_t(i)];
        const auto inside = [](Complex pole) { return std::abs(pole) < 1; };
        m_usable = std::all_of(m_zPoles.begin(), m_zPoles.begin() + m_zPoleCount, inside) &&
                   RootsInsideUnitCircle(monic.data(), m_zPoleCount);
    }
}

// The caller supplies the histories, oldest value first, with m_nZeros + 1 and m_nPoles + 1
// entries.
double IIRFilter::RunRecurrence(std::vector<double>& input, std::vector<double>& output, double x) const
{
    const std::size_t nz = std::size_t(m_nZeros);
    const std::size_t np = std::size_t(m_nPoles);
    double* in = input.data();
    double* out = output.data();
    double y = 0;
    for (std::size_t i = 0; i < nz; ++i)
    {
        // After the shift, in[i] is the input from nz - i samples ago, which is what coefficient i
        // belongs to.
        in[i] = in[i + 1];
        y += m_xCoeffs[i] * in[i];
    }
    in[nz] = x;
    y += m_xCoeffs[nz] * x;
    for (std::size_t i = 0; i < np; ++i)
    {
        out[i] = out[i + 1];
        y += m_yCoeffs[i] * out[i];
    }
    out[np] = y;
    return y;
}

double IIRFilter::ProcessSample(double x)
{
    if (!m_usable)
        return x;
    const double y = RunRecurrence(m_input, m_output, x / m_gain);
    if (std::isfinite(y))
        return y;
    // A non-finite input (or an overflow) would stay in the history for good: start again from rest.
    std::fill(m_input.begin(), m_input.end(), 0.0);
    std::fill(m_output.begin(), m_output.end(), 0.0);
    return x;
}

std::vector<IIRFilter::Complex> IIRFilter::GetFrequencyResponse(int points) const
{
    // Value i lies at i / (2 * points) of the sampling rate, so 4 points give five values from dc
    // to one half. An unusable design yields zeros.
    points = std::max(points, 1);
    std::vector<Complex> out(std::size_t(points) + 1);
    if (!m_usable)
        return out;
    std::array<Complex, kMaxCoefficients> numerator{};
    std::array<Complex, kMaxCoefficients> denominator{};
    for (int i = 0; i <= m_nZeros; ++i)
        numerator[std::size_t(i)] = m_xCoeffs[std::size_t(i)];
    for (int i = 0; i <= m_nPoles; ++i)
        denominator[std::size_t(i)] = -m_yCoeffs[std::size_t(i)];
    double largest = 0;
    for (int i = 0; i <= points; ++i)
    {
        const Complex z = std::polar(1.0, 2 * std::numbers::pi * 0.5 * i / points);
        out[std::size_t(i)] = EvaluatePolynomial(numerator.data(), m_nZeros, z) /
                              EvaluatePolynomial(denominator.data(), m_nPoles, z);
        largest = std::max(largest, std::abs(out[std::size_t(i)]));
    }
    // Only the shape relative to the peak is returned, so m_gain plays no part. Dividing by a zero
    // peak would give NaN.
    if (largest > 0 && std::isfinite(largest))
        for (Complex& value : out)
            value /= largest;
    return out;
}

std::vector<double> IIRFilter::GetStepResponse(int count, bool step) const
{
    count = std::max(count, 0);
    std::vector<double> out(std::size_t(count) + 1);
    if (!m_usable)
        return out;
    std::vector<double> input(std::size_t(m_nZeros) + 1, 0.0);
    std::vector<double> output(std::size_t(m_nPoles) + 1, 0.0);
    double largest = 0;
    for (int n = 0; n <= count; ++n)
    {
        // With step false only the first input is 1, which gives the impulse response.
        out[std::size_t(n)] = RunRecurrence(input, output, step || n == 0 ? 1.0 : 0.0);
        largest = std::max(largest, std::abs(out[std::size_t(n)]));
    }
    // The peak becomes 1, not the final value, so a step response that overshoots settles below 1.
    if (largest > 0 && std::isfinite(largest))
        for (double& value : out)
            value /= largest;
    return out;
}

std::string IIRFilter::DescribeDesign() const
{
    std::string text = DescribeGain("dc    ", m_dcGain) + DescribeGain("centre", m_fcGain) +
                       DescribeGain("hf    ", m_hfGain);
    for (int i = 0; i <= m_nZeros; ++i)
    {
        const double coeff = m_xCoeffs[std::size_t(i)];
        // Whole coefficients print short. The fraction is tested at both ends because rounding can
        // leave 3 just below itself, where floor gives 2 and the fraction is almost 1.
        const double fraction = coeff - std::floor(coeff);
        text += i == 0 ? "y[n] = " : "     + ";
        text += fraction < 1e-10 || fraction > 0.9999999999 ? FormatString("(%3g", coeff)
                                                            : FormatString("(%14.10f", coeff);
        // Coefficients are stored with the oldest input first, so the lag falls from m_nZeros to
        // 0.
        text += FormatString(" * x[n-%2d])\n", m_nZeros - i);
    }
    return text;
}
