/*
 * Tests the IIR filter from two sides: the design data it reports (poles, zeros, description text,
 * frequency response) and the samples it produces. Reference Bessel poles are computed from the
 * polynomial by root finding and compared with those read back from a design, while gains are
 * measured by running a cosine through the sample-by-sample path. Frequencies are fractions of the
 * sample rate, so 0.5 is the highest usable one. The later tests cover state: a new design or a
 * non-finite sample restarts from rest, and a design that cannot run lets its input through
 * unchanged.
 */
#include "foundation/IIRFilter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace
{
using Complex = IIRFilter::Complex;
constexpr double kPi = std::numbers::pi;
// About -3.0103 dB. The factor is 10 because 0.5 is a power ratio; Db takes a magnitude and uses
// 20, so Db(sqrt(0.5)) gives the same number.
const double kHalfPowerDb = 10 * std::log10(0.5);
constexpr int kAllFamilies[] = {IIRFilter::kBessel, IIRFilter::kButterworth, IIRFilter::kChebyshev};

double Db(double magnitude)
{
    return 20 * std::log10(magnitude);
}

// Poles of the reverse Bessel polynomial of order n, scaled so that the response is -3 dB at 1 rad/s; those
// with non-negative imaginary part in ascending imaginary part.
std::vector<Complex> DerivedBesselPoles(int n)
{
    // Index k is the power of s. For n = 2 the formula gives 3, 3, 1, that is s^2 + 3s + 3. The
    // top coefficient is 1 for any n, which the root iteration below relies on because it does not
    // divide by a leading coefficient.
    std::vector<double> a(static_cast<std::size_t>(n) + 1);
    const auto factorial = [](int k) { return std::tgamma(k + 1.0); };
    for (int k = 0; k <= n; ++k)
        a[std::size_t(k)] = factorial(2 * n - k) / (std::pow(2.0, n - k) * factorial(k) * factorial(n - k));
    // Horner evaluation from the highest power down, so no powers of s are formed separately.
    const auto theta = [&](Complex s)
    {
        Complex v = 0;
        for (int k = n; k >= 0; --k)
            v = v * s + a[std::size_t(k)];
        return v;
    };
    // Durand-Kerner starting points: powers of one complex number that is neither real nor of
    // magnitude 1. They are all different, which matters because the iteration divides by the
    // differences between roots.
    std::vector<Complex> roots(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        roots[std::size_t(i)] = std::pow(Complex(0.4, 0.9), i);
    // A fixed number of sweeps with no convergence test. Roots are updated in place, so later
    // roots in a sweep already use the new values of earlier ones. For n = 1 the polynomial is s +
    // 1 and the first step lands on the answer: 1 - (1 + 1) / 1 = -1.
    for (int iteration = 0; iteration < 500; ++iteration)
        for (std::size_t i = 0; i < roots.size(); ++i)
        {
            Complex d = 1;
            for (std::size_t j = 0; j < roots.size(); ++j)
                if (j != i)
                    d *= roots[i] - roots[j];
            roots[i] -= theta(roots[i]) / d;
        }
    // Bisection for the half-power frequency. The gain is theta(0) / theta(jw), which is 1 at dc
    // and falls with w, so low stays on the side where more than half the power passes. The true
    // value has to lie below 20 for this bracket to hold.
    double low = 0, high = 20;
    for (int iteration = 0; iteration < 200; ++iteration)
    {
        // std::norm is the squared magnitude, hence the comparison with 0.5. The conditional
        // expression on the next line selects which bound is moved to mid.
        const double mid = (low + high) / 2;
        (std::norm(theta(0) / theta(Complex(0, mid))) > 0.5 ? low : high) = mid;
    }
    // Dividing by low moves the half-power point to 1 rad/s. A real root can come out of the
    // iteration with a tiny negative imaginary part, so the filter accepts down to -1e-9 and then
    // clamps to zero; a strict test against 0 could lose the real pole of an odd order.
    std::vector<Complex> poles;
    for (Complex root : roots)
        if (root.imag() > -1e-9)
            poles.emplace_back(root.real() / low, std::max(0.0, root.imag()) / low);
    // The comparison with the filter's poles goes index by index, and UpperPrototypePoles keeps
    // the filter's own order, so that order has to be ascending as well.
    std::sort(poles.begin(), poles.end(), [](Complex x, Complex y) { return x.imag() < y.imag(); });
    return poles;
}

// The Bessel prototype poles a design uses, read back through a low-pass whose scale factor is exactly 1.
std::vector<Complex> UpperPrototypePoles(int order)
{
    // The bilinear transform maps a corner alpha to 2 * tan(pi * alpha). With alpha = atan(0.5) /
    // pi, about 0.1476, this is 2 * 0.5 = 1, so the s-plane poles equal the prototype's.
    IIRFilter filter;
    filter.DesignLowpass(std::atan(0.5) / kPi, order, IIRFilter::kBessel);
    std::vector<Complex> poles;
    // Drops the lower half of each conjugate pair and keeps a real pole: order 3 leaves two
    // entries, order 10 leaves five.
    for (Complex pole : filter.SPlanePoles())
        if (pole.imag() >= 0)
            poles.push_back(pole);
    return poles;
}

// Steady-state gain at frequency f (fraction of the sample rate) measured through ProcessSample.
double SteadyGain(IIRFilter filter, double f)
{
    // The filter arrives by value, so a measurement leaves the caller's running state alone and
    // several can be made from one design. These first samples are left out of the sums to let the
    // transient die away.
    constexpr int kSettle = 6000;
    constexpr int kMeasure = 2000; // a whole number of periods for every f used here
    // Correlation sums against cosine and sine. An output A * cos(wn + p) gives c = A * cos(p) * N
    // / 2 and s = -A * sin(p) * N / 2, so 2 * hypot(c, s) / N returns A whatever the phase shift.
    double c = 0, s = 0, last = 0;
    for (int n = 0; n < kSettle + kMeasure; ++n)
    {
        const double y = filter.ProcessSample(std::cos(2 * kPi * f * n));
        if (n >= kSettle)
        {
            c += y * std::cos(2 * kPi * f * n);
            s += y * std::sin(2 * kPi * f * n);
        }
        last = y;
    }
    // At these two frequencies the input is constant 1 or alternates between 1 and -1, so its
    // cosine squared averages 1 instead of one half and the formula below would report twice the
    // gain. The last settled output is the gain itself.
    if (f == 0.0 || f == 0.5)
        return std::abs(last);
    return 2 * std::hypot(c, s) / kMeasure;
}

TEST(IIRFilter, BesselPolesAreTheNormalisedBesselPolynomialRoots)
{
    // Same order as the list of used poles below: order 1, order 2, the real pole and then the
    // pair of order 3, and the pair with the largest imaginary part of order 10.
    const Complex published[] = {{-1.0, 0.0},
                                 {-1.10160133059, 0.636009824757},
                                 {-1.32267579991, 0.0},
                                 {-1.04740916101, 0.999264436281},
                                 {-0.865756901707, 2.29260483098}};
    const std::vector<Complex> order3 = UpperPrototypePoles(3);
    const Complex used[] = {UpperPrototypePoles(1).at(0), UpperPrototypePoles(2).at(0), order3.at(0),
                            order3.at(1), UpperPrototypePoles(10).at(4)};
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_NEAR(used[i].real(), published[i].real(), 1e-9) << i;
        EXPECT_NEAR(used[i].imag(), published[i].imag(), 1e-9) << i;
    }
    for (int order = 1; order <= IIRFilter::kMaxOrder; ++order)
    {
        const std::vector<Complex> derived = DerivedBesselPoles(order);
        const std::vector<Complex> poles = UpperPrototypePoles(order);
        // Has to be fatal: the loop below indexes derived by the size of poles.
        ASSERT_EQ(poles.size(), derived.size()) << "order " << order;
        for (std::size_t i = 0; i < poles.size(); ++i)
            EXPECT_LT(std::abs(poles[i] - derived[i]), 1e-9) << "order " << order << " pole " << i;
        // The comparison above sees only the upper half plane. Counting all the poles shows that
        // the conjugates are there too.
        IIRFilter filter;
        filter.DesignLowpass(0.1, order, IIRFilter::kBessel);
        EXPECT_EQ(filter.SPlanePoles().size(), std::size_t(order));
    }
}

TEST(IIRFilter, HalfPowerAtTheCornerForButterworthAndBessel)
{
    // Point i of the response stands for frequency i / (2 * kPoints), so 0.1 * 200 = 20. Point 0
    // is dc and point kPoints is half the sample rate.
    constexpr int kPoints = 100; // alpha 0.1 falls on point 20
    for (int family : {IIRFilter::kBessel, IIRFilter::kButterworth})
        for (int order : {1, 2, 3, 4, 7, 10})
        {
            IIRFilter filter;
            filter.DesignLowpass(0.1, order, family);
            std::vector<Complex> response = filter.GetFrequencyResponse(kPoints);
            // Measured against the dc point, because the response is scaled to its own peak. The
            // high-pass below uses the last point for the same purpose.
            EXPECT_NEAR(Db(std::abs(response[20]) / std::abs(response[0])), kHalfPowerDb, 1e-6)
                << "low-pass family " << family << " order " << order;
            filter.DesignHighpass(0.1, order, family);
            response = filter.GetFrequencyResponse(kPoints);
            EXPECT_NEAR(Db(std::abs(response[20]) / std::abs(response[kPoints])), kHalfPowerDb, 1e-6)
                << "high-pass family " << family << " order " << order;
        }
}

TEST(IIRFilter, ChebyshevPassBandRipplesByHalfADecibel)
{
    // The grid is this fine so that some points fall close to the tops and bottoms of the ripple;
    // 0.01 dB is allowed below for those that fall between points.
    constexpr int kPoints = 4000; // alpha 0.1 falls on point 800
    for (int order : {2, 3, 5, 8})
    {
        IIRFilter filter;
        filter.DesignLowpass(0.1, order, IIRFilter::kChebyshev);
        const std::vector<Complex> response = filter.GetFrequencyResponse(kPoints);
        double top = -1e9, bottom = 1e9;
        for (int i = 0; i <= 800; ++i)
        {
            top = std::max(top, Db(std::abs(response[std::size_t(i)])));
            bottom = std::min(bottom, Db(std::abs(response[std::size_t(i)])));
        }
        EXPECT_NEAR(top - bottom, 0.5, 0.01) << "order " << order;
        // The corner sits on the ripple's floor: level with dc for an even order, half a decibel below it for
        // odd.
        const double dc = Db(std::abs(response[0]));
        EXPECT_NEAR(Db(std::abs(response[800])), order % 2 == 0 ? dc : dc - 0.5, 1e-9) << "order " << order;
        // Point 1200 is frequency 0.15, one and a half times the corner.
        EXPECT_LT(Db(std::abs(response[1200])), top - 3) << "order " << order; // stop band beyond the corner
    }
}

TEST(IIRFilter, UnityGainWhereEachPassTypeNormalises)
{
    // Low-pass and high-pass rows give the same corner twice; band types give both edges. The
    // frequency is the place where the gain has to be 1.
    struct Case
    {
        int passType;
        double alpha1, alpha2;
        int order;
        double frequency;
    };
    // The band-pass is held to unit gain at the arithmetic middle of its edges, 0.15, and not at
    // the warped geometric centre, which would be about 0.144. Band-stop is checked at both ends
    // of the spectrum. Even-order Chebyshev low-passes are at the floor of their ripple at dc, so
    // unit gain there puts the ripple tops above 1.
    const Case cases[] = {
        {IIRFilter::kLowpass, 0.1, 0.1, 1, 0.0},      {IIRFilter::kLowpass, 0.05, 0.05, 10, 0.0},
        {IIRFilter::kLowpass, 0.2, 0.2, 4, 0.0},      {IIRFilter::kHighpass, 0.1, 0.1, 2, 0.5},
        {IIRFilter::kHighpass, 0.02, 0.02, 7, 0.5},   {IIRFilter::kBandpass, 0.1, 0.2, 3, 0.15},
        {IIRFilter::kBandstop, 0.096, 0.104, 2, 0.0}, {IIRFilter::kBandstop, 0.096, 0.104, 2, 0.5},
    };
    for (const Case& c : cases)
        for (int family : kAllFamilies)
        {
            IIRFilter filter;
            filter.Design(c.passType, c.alpha1, c.alpha2, c.order, family);
            EXPECT_NEAR(SteadyGain(filter, c.frequency), 1.0, 1e-6)
                << "pass " << c.passType << " order " << c.order << " family " << family;
        }
}

TEST(IIRFilter, BandPassEdgesMatchAndStopBandIsRejected)
{
    IIRFilter filter;
    filter.Design(IIRFilter::kBandpass, 0.1, 0.2, 3, IIRFilter::kButterworth);
    // Each measurement works on its own copy of the filter, so all of them start from rest.
    const double low = SteadyGain(filter, 0.1);
    EXPECT_NEAR(low, SteadyGain(filter, 0.2), 1e-6);
    // The reference is the gain at 0.15, not the exact peak, so the edge is allowed 0.2 dB around
    // the half-power value.
    EXPECT_NEAR(Db(low), kHalfPowerDb, 0.2);
    EXPECT_LT(SteadyGain(filter, 0.02), 0.01);
    EXPECT_LT(SteadyGain(filter, 0.4), 0.01);
}

TEST(IIRFilter, MainsNotch)
{
    IIRFilter filter;
    // Edges of 48 and 52 Hz at 500 samples per second. A band transform doubles the order, so
    // order 1 yields two poles and two zeros.
    filter.DesignBandstop(48.0 / 500, 52.0 / 500, 1, IIRFilter::kBessel);
    ASSERT_EQ(filter.ZPlanePoles().size(), 2u);
    ASSERT_EQ(filter.ZPlaneZeros().size(), 2u);
    for (Complex zero : filter.ZPlaneZeros())
        EXPECT_NEAR(std::abs(zero), 1.0, 1e-12);
    for (Complex pole : filter.ZPlanePoles())
        EXPECT_LT(std::abs(pole), 1.0);
    // The zeros sit at the warped geometric centre of the edges, near 49.97 Hz, so the gain at 50
    // Hz is small but not zero.
    EXPECT_LT(SteadyGain(filter, 50.0 / 500), 0.02);
    EXPECT_NEAR(SteadyGain(filter, 0.0), 1.0, 1e-9);
    EXPECT_GT(SteadyGain(filter, 30.0 / 500), 0.9);
}

TEST(IIRFilter, SecondOrderButterworthLowPass)
{
    IIRFilter filter;
    filter.DesignLowpass(0.1, 2, IIRFilter::kButterworth);
    ASSERT_EQ(filter.ZPlanePoles().size(), 2u);
    ASSERT_EQ(filter.ZPlaneZeros().size(), 2u);
    for (Complex zero : filter.ZPlaneZeros())
        EXPECT_EQ(zero, Complex(-1, 0));
    const std::string text = filter.DescribeDesign();
    EXPECT_NE(text.find("Gain at dc    : mag = "), std::string::npos) << text;
    // Both zeros at -1 multiply out to (z + 1)^2 = z^2 + 2z + 1, hence the weights 1, 2, 1, listed
    // from the oldest input to the newest. The match includes spacing and line breaks, so a change
    // of format fails here.
    EXPECT_NE(text.find("y[n] = (  1 * x[n- 2])\n     + (  2 * x[n- 1])\n     + (  1 * x[n- 0])\n"),
              std::string::npos)
        << text;
    double y = 0;
    for (int n = 0; n < 200; ++n)
        y = filter.ProcessSample(1.0);
    EXPECT_NEAR(y, 1.0, 1e-12);
}

TEST(IIRFilter, ImpulseAndStepResponsesFollowTheRecurrence)
{
    for (bool step : {false, true})
    {
        IIRFilter filter;
        filter.DesignLowpass(0.05, 4, IIRFilter::kChebyshev);
        filter.ProcessSample(5.0); // running state must not leak into the responses
        const std::vector<double> response = filter.GetStepResponse(300, step);
        // The argument is the last sample index, so samples 0 to 300 make 301 values.
        ASSERT_EQ(response.size(), 301u);
        double largest = 0;
        for (double v : response)
            largest = std::max(largest, std::abs(v));
        EXPECT_DOUBLE_EQ(largest, 1.0);

        IIRFilter fresh;
        fresh.DesignLowpass(0.05, 4, IIRFilter::kChebyshev);
        std::vector<double> direct;
        // Feeds the same input by hand: a constant 1 for the step, a single 1 followed by zeros
        // for the impulse.
        for (int n = 0; n <= 300; ++n)
            direct.push_back(fresh.ProcessSample(step || n == 0 ? 1.0 : 0.0));
        // The response is scaled to a peak of 1 while the direct run is not. One sample fixes the
        // factor, and the rest must then agree with that single factor.
        const double scale = direct[10] / response[10];
        for (std::size_t n = 0; n < direct.size(); ++n)
            EXPECT_NEAR(direct[n], response[n] * scale, 1e-12) << "sample " << n << " step " << step;
        if (step)
        {
            EXPECT_NEAR(direct.back(), 1.0, 1e-6); // settles at unit dc gain
        }
    }
}

TEST(IIRFilter, RedesignRestartsFromRestAndRepeats)
{
    IIRFilter filter;
    filter.DesignHighpass(0.03, 3, IIRFilter::kBessel);
    // This text and the 50 outputs below are the reference for the repeats.
    const std::string first = filter.DescribeDesign();
    std::vector<double> once;
    for (int n = 0; n < 50; ++n)
        once.push_back(filter.ProcessSample(std::sin(0.3 * n)));
    for (int repeat = 0; repeat < 5; ++repeat)
    {
        // Redesigns the same object while it still holds the history of the previous 50 samples.
        // Leftover history would alter the first outputs, and appended poles would make the count
        // below 6 instead of 3.
        filter.DesignHighpass(0.03, 3, IIRFilter::kBessel);
        EXPECT_EQ(filter.DescribeDesign(), first);
        EXPECT_EQ(filter.ZPlanePoles().size(), 3u);
        for (int n = 0; n < 50; ++n)
            ASSERT_EQ(filter.ProcessSample(std::sin(0.3 * n)), once[std::size_t(n)]) << "repeat " << repeat;
    }
}

TEST(IIRFilter, OrderIsClampedToTheDesignRange)
{
    struct Case
    {
        int asked, designed;
    };
    // Orders above 10 become 10 and orders below 1 become 1; the description must then match that
    // of the clamped order exactly.
    for (const Case c : {Case{12, 10}, Case{1000, 10}, Case{0, 1}, Case{-3, 1}})
    {
        IIRFilter asked, designed;
        asked.DesignLowpass(0.1, c.asked, IIRFilter::kButterworth);
        designed.DesignLowpass(0.1, c.designed, IIRFilter::kButterworth);
        EXPECT_EQ(asked.ZPlanePoles().size(), std::size_t(c.designed)) << c.asked;
        EXPECT_EQ(asked.DescribeDesign(), designed.DescribeDesign()) << c.asked;
    }
}

TEST(IIRFilter, UnusableFilterPassesTheInputUnchanged)
{
    IIRFilter never;
    IIRFilter zeroCorner;
    zeroCorner.DesignLowpass(0.0, 2, IIRFilter::kButterworth); // every pole on z = 1: no finite gain
    // Pointers, so that the loop runs these two objects and not copies of them.
    for (IIRFilter* filter : {&never, &zeroCorner})
    {
        for (double x : {1.0, -2.5, 1e6})
            EXPECT_EQ(filter->ProcessSample(x), x);
        // With no usable gain the responses still have to be finite numbers, since scaling by a
        // zero or infinite peak would give NaN.
        for (Complex value : filter->GetFrequencyResponse(10))
            EXPECT_TRUE(std::isfinite(value.real()) && std::isfinite(value.imag()));
        for (double value : filter->GetStepResponse(10, true))
            EXPECT_TRUE(std::isfinite(value));
    }
}

TEST(IIRFilter, DesignsThatWouldRunAwayPassTheInputUnchanged)
{
    struct Case
    {
        const char* what;
        int passType;
        double alpha1, alpha2;
        int order, family;
    };
    // The first four rows have a corner or edge outside the open range from 0 to 0.5. The last
    // three have valid corners but a high order, which crowds the poles together, and there
    // rounding in the recurrence coefficients matters. Band-stop order 9 means 18 poles.
    const Case cases[] = {
        {"negative corner", IIRFilter::kLowpass, -0.1, -0.1, 2, IIRFilter::kButterworth},
        {"corner above half the rate", IIRFilter::kHighpass, 0.6, 0.6, 2, IIRFilter::kButterworth},
        {"corner at half the rate", IIRFilter::kLowpass, 0.5, 0.5, 4, IIRFilter::kBessel},
        {"band edge above half the rate", IIRFilter::kBandpass, 0.2, 0.7, 2, IIRFilter::kButterworth},
        {"mains band-stop of order 9", IIRFilter::kBandstop, 0.096, 0.104, 9, IIRFilter::kButterworth},
        {"mains band-stop of order 10", IIRFilter::kBandstop, 0.096, 0.104, 10, IIRFilter::kChebyshev},
        {"Chebyshev low-pass of order 10", IIRFilter::kLowpass, 0.01, 0.01, 10, IIRFilter::kChebyshev},
    };
    for (const Case& c : cases)
    {
        IIRFilter filter;
        filter.Design(c.passType, c.alpha1, c.alpha2, c.order, c.family);
        // Counts differences so that a failing design reports one number instead of thousands of
        // messages. A NaN output counts as well, because NaN differs from everything.
        int changed = 0;
        for (int n = 0; n < 20000; ++n)
        {
            // A sine plus a square wave of period 100: the jumps excite the whole spectrum, and
            // the long run gives slow growth time to show.
            const double x = std::sin(0.05 * n) + (n % 100 < 50 ? 1.0 : -1.0);
            changed += filter.ProcessSample(x) != x;
        }
        EXPECT_EQ(changed, 0) << c.what;
    }
}

TEST(IIRFilter, ANonFiniteSampleRestartsTheFilterInsteadOfPoisoningIt)
{
    for (const double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL})
    {
        IIRFilter filter, clean;
        filter.DesignLowpass(0.1, 4, IIRFilter::kButterworth);
        clean.DesignLowpass(0.1, 4, IIRFilter::kButterworth);
        // Fills the history with non-zero values; without them a restart could not be told from
        // carrying on.
        for (int n = 0; n < 10; ++n)
            filter.ProcessSample(1.0);
        filter.ProcessSample(bad);
        // From rest again: the same output as a fresh filter.
        for (int n = 0; n < 50; ++n)
            EXPECT_EQ(filter.ProcessSample(1.0), clean.ProcessSample(1.0)) << bad << " sample " << n;
    }
}

TEST(IIRFilter, FrequencyResponseSpansZeroToHalfTheRate)
{
    IIRFilter filter;
    filter.DesignBandstop(0.2, 0.3, 2, IIRFilter::kButterworth);
    // Point i is frequency i / 200, so the edges are points 40 and 60 and the notch is point 50.
    const std::vector<Complex> response = filter.GetFrequencyResponse(100);
    ASSERT_EQ(response.size(), 101u);
    double largest = 0;
    for (Complex value : response)
        largest = std::max(largest, std::abs(value));
    EXPECT_DOUBLE_EQ(largest, 1.0);
    // In numbers: tan(0.2 * pi) * tan(0.3 * pi) = 0.7265 * 1.3764 = 1, whose root is tan(pi / 4),
    // and pi / 4 belongs to frequency 0.25.
    EXPECT_LT(std::abs(response[50]), 1e-6); // notch at the geometric (warped) centre, 0.25 here by symmetry
}
} // namespace
