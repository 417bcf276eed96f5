// The fit kernels on plain arrays.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "Exceptions.h"
#include "Fits.h"
#include "SlopeSelection.h"

namespace {

using ::testing::DoubleNear;
using ::testing::ElementsAre;
using ::testing::Pointwise;

// The kernels return coefficients only; this evaluates the polynomial so that fitted values can be
// compared too.
std::vector<double> Fill(const fits::Coefficients& c, const std::vector<double>& x) {
    std::vector<double> f;
    for (double v : x) f.push_back(c.Intercept + c.Slope * v + c.QuadCoef * v * v);
    return f;
}

// E is caught by reference, so a class derived from E passes as well, while an unrelated exception
// leaves the helper and fails the test. The whole message has to match. A call that returns
// normally is reported through ADD_FAILURE.
template <typename E, typename F>
void ExpectRaises(F&& f, const std::string& message) {
    try {
        f();
        ADD_FAILURE() << "no exception, expected \"" << message << "\"";
    } catch (const E& e) {
        EXPECT_EQ(e.Message(), message);
    }
}

// ---------------------------------------------------------------- least squares

struct CoefCase {
    const char* name;
    std::vector<double> x, y;
    // The expected coefficients of intercept + slope * x + quad * x * x.
    double intercept, slope, quad;
};

class LeastSquaresTest : public ::testing::TestWithParam<CoefCase> {};

TEST(LinearLeastSquares, FourPointsGiveSlope14AndTheirFittedValues) {
    const std::vector<double> x{1, 2, 3, 4}, y{2, 3, 5, 6};
    const fits::Coefficients c = fits::LinearLeastSquares(x, y);
    EXPECT_NEAR(c.Slope, 1.4, 1e-14);
    EXPECT_NEAR(c.Intercept, 0.5, 1e-14);
    EXPECT_EQ(c.QuadCoef, 0);
    // The residuals against Y 2, 3, 5 and 6 are 0.1, -0.3, 0.3 and -0.1; they sum to 0, as they
    // must for a least squares line with an intercept.
    EXPECT_THAT(Fill(c, x), Pointwise(DoubleNear(1e-13), {1.9, 3.3, 4.7, 6.1}));
}

// 0.1 has no exact double, so a mean of three such values can differ from them in the last bit and
// the spread about that mean need not come out as exactly 0. The fit must still treat equal X as
// having no spread.
TEST(LinearLeastSquares, NoSpreadOrTooFewPointsGiveZero) {
    for (const auto& [x, y] : std::vector<std::pair<std::vector<double>, std::vector<double>>>{
             {{}, {}}, {{3}, {4}}, {{2, 2}, {1, 5}}, {{0.1, 0.1, 0.1}, {1, 2, 3}}}) {
        const fits::Coefficients c = fits::LinearLeastSquares(x, y);
        EXPECT_EQ(c.Intercept, 0);
        EXPECT_EQ(c.Slope, 0);
        EXPECT_EQ(c.QuadCoef, 0);
    }
}

TEST_P(LeastSquaresTest, QuadraticCoefficients) {
    const CoefCase& k = GetParam();
    const fits::Coefficients c = fits::QuadraticLeastSquares(k.x, k.y);
    EXPECT_NEAR(c.Intercept, k.intercept, 1e-12);
    EXPECT_NEAR(c.Slope, k.slope, 1e-12);
    EXPECT_NEAR(c.QuadCoef, k.quad, 1e-12);
}

// In TwoDistinctX the two points at X 0 average to Y 2, so the line rises from 2 to 6 over a
// distance of 2: slope 2, intercept 2. With only two distinct X a parabola is not determined,
// which is why quad is 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, LeastSquaresTest,
    ::testing::Values(CoefCase{"ParabolaThroughThree", {1, 2, 3}, {1, 4, 9}, 0, 0, 1},
                      CoefCase{"AllOnes", {0, 1, 2, 3}, {1, 3, 7, 13}, 1, 1, 1},
                      CoefCase{"LeastSquaresParabola", {0, 1, 2, 3}, {1, 2, 2, 5}, 1.2, -0.3, 0.5},
                      // Fewer than three distinct X: the linear fit.
                      CoefCase{"TwoDistinctX", {0, 0, 2}, {1, 3, 6}, 2, 2, 0},
                      CoefCase{"TwoPoints", {1, 3}, {1, 5}, -1, 2, 0},
                      // No spread: all three 0.
                      CoefCase{"NoSpread", {5, 5, 5}, {1, 2, 3}, 0, 0, 0},
                      CoefCase{"OnePoint", {5}, {1}, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// X = 45000.00 ... 45000.99 (one day of day numbers): a reference solution in
// 113-bit arithmetic on the same doubles, and the textbook double sums that
// lose most digits to cancellation.
struct OffsetData {
    std::vector<double> x, y;
};

// The sine term leaves a residual that no parabola can absorb, without needing a random generator.
OffsetData DayNumbers() {
    OffsetData d;
    for (int k = 0; k < 100; ++k) {
        const double x = 45000.0 + k / 100.0;
        // Taken back from the stored x and not computed as k / 100, so that Y belongs to the
        // double actually in the data, after its rounding.
        const double t = x - 45000.0;
        d.x.push_back(x);
        d.y.push_back(3.0 + 0.5 * t - 2.0 * t * t + 0.01 * std::sin(k * 1.7));
    }
    return d;
}

using Quad = __float128;

// Least squares of degree 1 or 2 about the exact mean of X, by Cramer's rule
// in quad precision, expanded about x = 0.
fits::Coefficients QuadReference(const OffsetData& d, int degree) {
    const std::size_t n = d.x.size();
    // The mean is formed in quad precision as well, so the deviations u keep the digits that a
    // rounded double mean would take away.
    Quad mx = 0;
    for (double v : d.x) mx += v;
    mx /= static_cast<Quad>(n);
    // s0 to s4 are the sums of the powers of u and t0 to t2 the sums of those powers times y, the
    // entries of the normal equations. s1 would be 0 for an exact mean; it is carried along
    // because the quad mean is rounded too.
    Quad s0 = static_cast<Quad>(n), s1 = 0, s2 = 0, s3 = 0, s4 = 0, t0 = 0, t1 = 0, t2 = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const Quad u = d.x[i] - mx, y = d.y[i];
        s1 += u;
        s2 += u * u;
        s3 += u * u * u;
        s4 += u * u * u * u;
        t0 += y;
        t1 += u * y;
        t2 += u * u * y;
    }
    Quad a, b, c = 0;
    if (degree == 1) {
        const Quad det = s0 * s2 - s1 * s1;
        a = (t0 * s2 - s1 * t1) / det;
        b = (s0 * t1 - s1 * t0) / det;
    } else {
        // Expansion along the first row. Each coefficient is the determinant with its own column
        // replaced by t0, t1, t2, divided by the determinant of the untouched matrix.
        auto det3 = [](Quad a11, Quad a12, Quad a13, Quad a21, Quad a22, Quad a23, Quad a31, Quad a32, Quad a33) {
            return a11 * (a22 * a33 - a23 * a32) - a12 * (a21 * a33 - a23 * a31) + a13 * (a21 * a32 - a22 * a31);
        };
        const Quad det = det3(s0, s1, s2, s1, s2, s3, s2, s3, s4);
        a = det3(t0, s1, s2, t1, s2, s3, t2, s3, s4) / det;
        b = det3(s0, t0, s2, s1, t1, s3, s2, t2, s4) / det;
        c = det3(s0, s1, t0, s1, s2, t1, s2, s3, t2) / det;
    }
    fits::Coefficients r;
    // The fit is a + b * (x - mx) + c * (x - mx)^2. Multiplying it out gives the constant a - b *
    // mx + c * mx^2 and the linear factor b - 2 * c * mx. This happens in quad, so each
    // coefficient is rounded to double just once, at the end.
    r.Intercept = static_cast<double>(a - b * mx + c * mx * mx);
    r.Slope = static_cast<double>(b - 2 * c * mx);
    r.QuadCoef = static_cast<double>(c);
    return r;
}

// Relative error against the reference, which must not be 0.
double Relative(double got, double want) { return std::fabs(got - want) / std::fabs(want); }

TEST(LeastSquaresOffset, DayNumbersMatchQuadPrecisionReference) {
    const OffsetData d = DayNumbers();
    const fits::Coefficients lin = fits::LinearLeastSquares(d.x, d.y), linRef = QuadReference(d, 1);
    EXPECT_LT(Relative(lin.Slope, linRef.Slope), 1e-9);
    EXPECT_LT(Relative(lin.Intercept, linRef.Intercept), 1e-9);

    const fits::Coefficients quad = fits::QuadraticLeastSquares(d.x, d.y), quadRef = QuadReference(d, 2);
    EXPECT_LT(Relative(quad.QuadCoef, quadRef.QuadCoef), 1e-9);
    EXPECT_LT(Relative(quad.Slope, quadRef.Slope), 1e-9);
    EXPECT_LT(Relative(quad.Intercept, quadRef.Intercept), 1e-9);

    // The data is hard: the textbook sums in double miss the reference slope.
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    const double n = static_cast<double>(d.x.size());
    for (std::size_t i = 0; i < d.x.size(); ++i) {
        sx += d.x[i];
        sy += d.y[i];
        sxx += d.x[i] * d.x[i];
        sxy += d.x[i] * d.y[i];
    }
    // The denominator subtracts two numbers near 2.03e13 to leave about 833, while doubles of that
    // size are about 0.004 apart, so only some five digits can be relied on.
    const double textbook = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    EXPECT_GT(Relative(textbook, linRef.Slope), 1e-9);
}

// ---------------------------------------------------------------- curve grid

TEST(CurveGrid, EvenStepsFromMinToMax) {
    // The third argument counts intervals: 4 of them over 0 to 2 give a step of 0.5 and 5 values.
    // A count of 0 or less gives an empty grid and no error.
    EXPECT_THAT(fits::CurveGrid(0, 2, 4), ElementsAre(0, 0.5, 1, 1.5, 2));
    EXPECT_THAT(fits::CurveGrid(3, 7, 1), ElementsAre(3, 7));
    EXPECT_TRUE(fits::CurveGrid(0, 1, 0).empty());
    EXPECT_TRUE(fits::CurveGrid(0, 1, -5).empty());
    EXPECT_EQ(fits::CurveGrid(0, 1, 100).size(), 101u);
}

TEST(CurveGrid, AllowanceKeepsTheLastAccumulatedValue) {
    // 1.3 / 6 added six times overshoots 1.3 by rounding; the allowance keeps it.
    const std::vector<double> g = fits::CurveGrid(0, 1.3, 6);
    ASSERT_EQ(g.size(), 7u);
    // Repeats the additions one by one, because 6 * (1.3 / 6) may round differently from the
    // accumulated sum that the grid holds.
    double x = 0;
    for (int i = 0; i < 6; ++i) x += 1.3 / 6;
    EXPECT_EQ(g.back(), x);
    EXPECT_GT(g.back(), 1.3);
}

TEST(CurveGrid, DegenerateExtentsStop) {
    // The step is 0 here. The grid has to stop after the single value instead of adding 0 ten
    // times or without end.
    EXPECT_THAT(fits::CurveGrid(5, 5, 10), ElementsAre(5));
    // A step below the resolution of x: x never advances.
    EXPECT_THAT(fits::CurveGrid(45000, std::nextafter(45000.0, 1e9), 1000).size(), ::testing::Le(1001u));
    // The extent of 2e308 is beyond the double range, and this must surface as an error, not as a
    // grid with an infinite step.
    ExpectRaises<EOverflow>([] { fits::CurveGrid(-1e308, 1e308, 1); }, "Floating point overflow");
}

// The largest count is itself allowed and gives one value more than it has intervals; one interval
// above it raises.
TEST(CurveGrid, TooManyIntervalsRaise) {
    EXPECT_EQ(fits::CurveGrid(0, 1, fits::kMaxCurveIntervals).size(), 100001u);
    ExpectRaises<Exception>([] { fits::CurveGrid(0, 1, fits::kMaxCurveIntervals + 1); },
                            "Too many curve points (at most 100000)");
}

// ---------------------------------------------------------------- spline

struct SplineCase {
    const char* name;
    // The slope forced on both ends of the curve; a value above 9.9e29 asks for natural ends with
    // second derivative 0.
    double gradient;
    std::vector<double> second;  // at (0,0), (1,1), (2,0)
    std::vector<double> values;  // at 0, 0.5, 1, 1.5, 2
};

class SplineTest : public ::testing::TestWithParam<SplineCase> {};

// Runs the two stages in their required order: the second derivatives first, then the evaluation
// that takes them as input. For the clamped case the left end satisfies 5.85 / 3 - 6 / 6 = 0.95,
// the chord slope 1 less the wanted slope 0.05.
TEST_P(SplineTest, ThreePointArch) {
    const SplineCase& k = GetParam();
    const std::vector<double> x{0, 1, 2}, y{0, 1, 0};
    std::vector<double> s(3);
    fits::SplineSecondDerivatives(x, y, k.gradient, s);
    EXPECT_THAT(s, Pointwise(DoubleNear(1e-12), k.second));
    const std::vector<double> grid = fits::CurveGrid(0, 2, 4);
    std::vector<double> v(grid.size());
    fits::SplineEvaluate(x, y, s, grid, v);
    EXPECT_THAT(v, Pointwise(DoubleNear(1e-12), k.values));
}

INSTANTIATE_TEST_SUITE_P(Ends, SplineTest,
                         ::testing::Values(SplineCase{"Natural", 1e30, {0, -3, 0}, {0, 0.6875, 1, 0.6875, 0}},
                                           SplineCase{"ClampedDefault",
                                                      0.05,
                                                      {5.85, -6, 6.15},
                                                      {0, 0.509375, 1, 0.490625, 0}}),
                         [](const auto& info) { return std::string(info.param.name); });

// The comparison is strict. The next double above 9.9e29 gives natural ends, while 9.9e29 itself
// is still taken as a slope and drives the end derivatives to huge values of opposite sign.
TEST(Spline, NaturalOnlyAboveThreshold) {
    const std::vector<double> x{0, 1, 2}, y{0, 1, 0};
    std::vector<double> s(3);
    fits::SplineSecondDerivatives(x, y, std::nextafter(9.9e29, 1e300), s);
    EXPECT_THAT(s, Pointwise(DoubleNear(1e-12), {0, -3, 0}));
    fits::SplineSecondDerivatives(x, y, 9.9e29, s);  // still a clamped end
    EXPECT_LT(s[0], -1e29);
    EXPECT_GT(s[2], 1e29);
}

// The literal interval search: scan from the first point for each value.
double ScanValue(const std::vector<double>& x, const std::vector<double>& y, const std::vector<double>& s, double gx) {
    // Ends as the last point, other than the final one, with X below gx, or as 0 if there is none.
    // So hi stays in range, and values outside the points use the cubic of the first or last
    // interval. A value equal to an inner point takes the interval on its left. Needs at least two
    // points.
    std::size_t lo = 0;
    for (std::size_t i = 0; i + 1 < x.size(); ++i)
        if (x[i] < gx) lo = i;
    const std::size_t hi = lo + 1;
    const double h = x[hi] - x[lo];
    // a and b are the weights of the two ends and sum to 1. At an end one is 1 and the other 0,
    // both cubic terms vanish and the result is the Y of that point.
    const double a = (x[hi] - gx) / h, b = (gx - x[lo]) / h;
    return a * y[lo] + b * y[hi] + ((a * a * a - a) * s[lo] + (b * b * b - b) * s[hi]) * (h * h) / 6;
}

TEST(SplineEvaluate, MergedWalkMatchesScanFromFirstPoint) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<double> x, y;
    double at = 0;
    for (int i = 0; i < 200; ++i) {
        // Steps of at least 0.01 keep the X values distinct and ascending, as the spline needs.
        at += 0.01 + u(rng);
        x.push_back(at);
        y.push_back(u(rng) * 10);
    }
    std::vector<double> s(x.size());
    fits::SplineSecondDerivatives(x, y, 0.05, s);
    // A grid beyond both ends, through the points themselves, and a few values
    // out of order.
    std::vector<double> grid = fits::CurveGrid(x.front() - 3, x.back() + 3, 997);
    // At the points themselves two intervals meet, and taking the other one could differ in the
    // last bit, which the exact comparison below would reveal.
    grid.insert(grid.end(), x.begin(), x.end());
    grid.push_back(x[5]);
    grid.push_back(x.front() - 10);
    std::vector<double> v(grid.size());
    fits::SplineEvaluate(x, y, s, grid, v);
    // Compared bit for bit: walking the intervals may save searching but must choose the same
    // interval and calculate in the same order as the scan.
    for (std::size_t k = 0; k < grid.size(); ++k) ASSERT_EQ(v[k], ScanValue(x, y, s, grid[k])) << "at " << grid[k];
}

TEST(Spline, DegenerateInput) {
    std::vector<double> s(2);
    ExpectRaises<EZeroDivide>(
        [&] { fits::SplineSecondDerivatives(std::vector<double>{1, 1}, std::vector<double>{0, 1}, 0.05, s); },
        "Floating point division by zero");
    std::vector<double> s3(3);
    // Differences beyond the double range: an arithmetic error, not NaN.
    EXPECT_THROW(fits::SplineSecondDerivatives(std::vector<double>{0, 1, 2},
                                               std::vector<double>{-1e308, 1e308, -1e308}, 1e30, s3),
                 EMathError);
    // One point: a constant.
    std::vector<double> s1(1), v(3);
    // There is no interval to interpolate in, so the only Y, 7, is returned before, at and after
    // the point.
    fits::SplineSecondDerivatives(std::vector<double>{2}, std::vector<double>{7}, 0.05, s1);
    fits::SplineEvaluate(std::vector<double>{2}, std::vector<double>{7}, s1, std::vector<double>{1, 2, 3}, v);
    EXPECT_THAT(v, ElementsAre(7, 7, 7));
}

// ---------------------------------------------------------------- DWLS

TEST(DWLS, ReproducesALine) {
    const std::vector<double> x{0, 1, 2}, y{1, 3, 5};
    const std::vector<double> grid = fits::CurveGrid(0, 2, 4);
    std::vector<double> v(grid.size());
    // DWLS fits a weighted line around each grid value. When the points lie on a line, here 2 * x
    // + 1, any positive weights give back that same line.
    fits::DWLSEvaluate(x, y, 0, 2, 0.05, grid, v);
    EXPECT_THAT(v, Pointwise(DoubleNear(1e-12), {1, 2, 3, 4, 5}));
}

// The formulas with the library exponential, for comparison.
double DirectDWLS(const std::vector<double>& x, const std::vector<double>& y, double xmin, double xmax, double t,
                  double gx) {
    const double r = xmax - xmin;
    // Shifts and scales X so that xmin becomes 1 and xmax 2; distances are then fractions of the
    // whole extent, whatever the unit of X.
    const double u0 = (gx - xmin + r) / r;
    long double sw = 0, swu = 0, swy = 0, swuu = 0, swuy = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double u = (x[i] - xmin + r) / r;
        const double d = std::fabs(u0 - u);
        // The tension keeps the weight finite at distance 0: with t = 0.05 it is 1 / 0.05 = 20
        // there, and about 2.59 (e / 1.05) at distance 1.
        const long double w = std::exp(static_cast<long double>(d)) / (static_cast<long double>(d) * d * d + t);
        sw += w;
        swu += w * u;
        swy += w * y[i];
        swuu += w * u * u;
        swuy += w * u * y[i];
    }
    // The weighted least squares slope in the scaled X. The line is then evaluated at u0 as the
    // weighted mean of Y plus the slope times the distance of u0 from the weighted mean of u.
    const long double b = (sw * swuy - swu * swy) / (sw * swuu - swu * swu);
    return static_cast<double>(b * u0 + swy / sw - b * (swu / sw));
}

TEST(DWLS, MatchesTheFormulasInsideAndFarOutside) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<double> x, y;
    for (int i = 0; i < 1000; ++i) {
        x.push_back(i * 0.37);
        y.push_back(std::sin(i * 0.05) * 5 + u(rng));
    }
    const double xmin = x.front(), xmax = x.back();
    for (double t : {0.05, 0.5, 3.0}) {
        // Grid values inside, and far outside the points (the library
        // exponential path).
        std::vector<double> grid = fits::CurveGrid(xmin, xmax, 50);
        // In scaled X this is -1, so the distances to the points run from 2 to 3; the value added
        // next lies at 2.5, with distances from 0.5 to 1.5.
        grid.push_back(xmin - 2 * (xmax - xmin));
        grid.push_back(xmax + 0.5 * (xmax - xmin));
        std::vector<double> v(grid.size());
        fits::DWLSEvaluate(x, y, xmin, xmax, t, grid, v);
        for (std::size_t k = 0; k < grid.size(); ++k)
            EXPECT_NEAR(v[k], DirectDWLS(x, y, xmin, xmax, t, grid[k]), 1e-11) << "t " << t << " at " << grid[k];
    }
}

// Zero, negative and NaN tensions are refused alike. The -7 entries show that nothing is written
// to the output before the tension is checked.
TEST(DWLS, TensionMustBePositive) {
    const std::vector<double> x{0, 1, 2}, y{1, 3, 5}, grid{0, 1};
    std::vector<double> v{-7, -7};
    for (double t : {0.0, -0.05, std::numeric_limits<double>::quiet_NaN()})
        ExpectRaises<Exception>([&] { fits::DWLSEvaluate(x, y, 0, 2, t, grid, v); },
                                "Fitting tension must be positive");
    EXPECT_THAT(v, ElementsAre(-7, -7));
    // Equal limits leave no extent to scale by, which is an arithmetic error of its own.
    ExpectRaises<EZeroDivide>([&] { fits::DWLSEvaluate(x, y, 1, 1, 0.05, grid, v); },
                              "Floating point division by zero");
}

// ---------------------------------------------------------------- averages

TEST(RunningAverage, ExponentialSmoothing) {
    const std::vector<double> y{0, 10, 10, 10};
    std::vector<double> f(4);
    fits::RunningAverage(y, 0.5, f);
    EXPECT_THAT(f, ElementsAre(0, 5, 7.5, 8.75));
    std::vector<double> none;
    // An empty series is accepted and writes nothing.
    fits::RunningAverage(none, 0.5, none);
    ExpectRaises<EInvalidOp>([&] { fits::RunningAverage(y, std::nan(""), f); }, "Invalid floating point operation");
    // The first step already multiplies 1e308 by the difference of 10, which is past the largest
    // double.
    ExpectRaises<EOverflow>([&] { fits::RunningAverage(y, 1e308, f); }, "Floating point overflow");
}

struct WindowCase {
    double cv;
    std::size_t window;
};

class MovingAverageWindowTest : public ::testing::TestWithParam<WindowCase> {};

// The window is the whole part of the reciprocal: 0.3 gives 3.33 and so 3 points, 0.25 gives
// exactly 4.
TEST_P(MovingAverageWindowTest, ReciprocalRoundedToNineDigits) {
    EXPECT_EQ(fits::MovingAverageWindow(GetParam().cv), GetParam().window);
}

INSTANTIATE_TEST_SUITE_P(Limits, MovingAverageWindowTest,
                         ::testing::Values(WindowCase{0.05, 20}, WindowCase{0.1, 10}, WindowCase{0.2, 5},
                                           WindowCase{0.01, 100}, WindowCase{0.3, 3}, WindowCase{0.25, 4},
                                           WindowCase{0.5, 2}, WindowCase{1.0 / 3, 3}, WindowCase{0.001, 1000},
                                           // No 16-bit cut.
                                           WindowCase{1.0 / 65536, 65536}, WindowCase{1e-7, 10000000}));

// 0.5, a window of 2, is still accepted in the table above, while 0.6 and 1.0 are refused although
// their reciprocals are at least 1. NaN and both infinities are refused as well.
TEST(MovingAverageWindow, InvalidLimitsRaise) {
    for (double cv : {0.6, 1.0, 0.0, -0.1, -1e-9, std::numeric_limits<double>::quiet_NaN(),
                      std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()})
        ExpectRaises<Exception>([&] { fits::MovingAverageWindow(cv); }, "Invalid Running Average limit");
    // Reciprocals past every count: a window longer than any series.
    EXPECT_GE(fits::MovingAverageWindow(1e-300), std::size_t{1} << 62);
    // The reciprocal of the smallest positive double is infinite. Converting it to an integer has
    // no defined result, so the function has to cap it first.
    EXPECT_GE(fits::MovingAverageWindow(std::numeric_limits<double>::denorm_min()), std::size_t{1} << 62);
}

// Until the window is full the mean is taken over the points present: 1, then (1 + 2) / 2 = 1.5.
// From the third point on, exactly three values count.
TEST(MovingAverage, TrailingWindowMeans) {
    const std::vector<double> y{1, 2, 3, 4, 5, 6};
    std::vector<double> f(6);
    fits::MovingAverage(y, 3, f);
    EXPECT_THAT(f, ElementsAre(1, 1.5, 2, 3, 4, 5));
    // A window longer than the series: the running mean of all points.
    fits::MovingAverage(y, 1000000, f);
    EXPECT_THAT(f, ElementsAre(1, 1.5, 2, 2.5, 3, 3.5));
}

TEST(MovingAverage, LongSeriesWithOffsetDoesNotDrift) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<double> y;
    // A large offset with small noise of changing size. Adding and removing 200000 such values in
    // one running sum would pile up rounding errors, which is what the check of the last 50
    // results looks for.
    for (int i = 0; i < 200000; ++i) y.push_back(1e9 + u(rng) * 1e-3 * (i % 97));
    std::vector<double> f(y.size());
    const std::size_t w = 7;
    fits::MovingAverage(y, w, f);
    for (std::size_t i = y.size() - 50; i < y.size(); ++i) {
        long double s = 0;
        // Sums the window afresh in long double. i is close to 200000, so i + 1 - w cannot wrap
        // below 0.
        for (std::size_t k = i + 1 - w; k <= i; ++k) s += y[k];
        EXPECT_NEAR(f[i], static_cast<double>(s / w), 2.5e-7) << i;  // one ulp of 1e9 is 1.2e-7
    }
}

// ---------------------------------------------------------------- Passing-Bablok

struct Brute {
    double slope = 0, slopeSD = 0, intercept = 0, interceptSD = 0;
};

// The sample deviation with n - 1 as divisor; fewer than two values have none and give 0.
double SD(const std::vector<double>& v) {
    if (v.size() < 2) return 0;
    long double m = 0;
    for (double a : v) m += a;
    m /= v.size();
    long double q = 0;
    for (double a : v) q += (a - m) * (a - m);
    return static_cast<double>(std::sqrt(q / (v.size() - 1)));
}

// Takes its argument by value because it sorts it. The list must not be empty: with n = 0 the
// index n / 2 - 1 would wrap around.
double PlainMedian(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Every slope, sorted: the estimator as written down.
Brute BrutePassingBablok(const std::vector<double>& x, const std::vector<double>& y) {
    Brute b;
    std::vector<double> slopes;
    std::size_t k = 0;
    for (std::size_t i = 0; i < x.size(); ++i)
        for (std::size_t j = i + 1; j < x.size(); ++j) {
            // Two points at the same X have no slope and are left out.
            if (x[i] == x[j]) continue;
            const double s = (y[i] - y[j]) / (x[i] - x[j]);
            // A slope of exactly -1 is dropped altogether. It neither enters the list nor counts
            // towards k, which holds the number of slopes below -1 and shifts the median upwards.
            if (s == -1.0) continue;
            if (s < -1.0) ++k;
            slopes.push_back(s);
        }
    std::sort(slopes.begin(), slopes.end());
    const std::size_t n = slopes.size();
    if (n >= 2) {
        // Ranks start at 1 and are cut to the last slope when the shift runs past it. With n = 4
        // and k = 1 the slope is the mean of ranks 3 and 4; with k = 2 ranks 4 and 5 both become
        // 4.
        auto at = [&](std::size_t rank) { return slopes[std::min(rank, n) - 1]; };
        b.slope = n % 2 ? at((n + 1) / 2 + k) : (at(n / 2 + k) + at(n / 2 + k + 1)) / 2;
        b.slopeSD = SD(slopes);
    }
    std::vector<double> icp;
    // One intercept for each point, from the slope just found. With fewer than two slopes b.slope
    // is still 0 and these are simply the Y values.
    for (std::size_t i = 0; i < x.size(); ++i) icp.push_back(y[i] - b.slope * x[i]);
    if (x.size() >= 2) {
        b.intercept = PlainMedian(icp);
        b.interceptSD = SD(icp);
    }
    return b;
}

// Slope and intercept are picked from the data or averaged from two picks, so they must match
// exactly. The deviations are sums whose rounding depends on how they are added up, hence a
// tolerance that grows with the value.
void ExpectSame(const fits::PassingBablokResult& r, const Brute& b, const std::string& what) {
    EXPECT_EQ(r.Slope, b.slope) << what;
    EXPECT_EQ(r.Intercept, b.intercept) << what;
    EXPECT_NEAR(r.SlopeSD, b.slopeSD, 1e-12 * std::max(1.0, b.slopeSD)) << what;
    EXPECT_NEAR(r.InterceptSD, b.interceptSD, 1e-12 * std::max(1.0, b.interceptSD)) << what;
}

struct PointsXY {
    std::vector<double> x, y;
};

// Point sets for the comparison with all slopes sorted: integer grids with
// many equal X, ties and slopes of exactly -1; continuous noise; steeply
// falling data whose shift runs past the last slope; lines.
PointsXY MakePoints(const std::string& kind, std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    PointsXY p;
    std::uniform_int_distribution<int> small(0, 12);
    std::normal_distribution<double> noise(0, 1);
    for (std::size_t i = 0; i < n; ++i) {
        double x, y;
        if (kind == "integers") {
            x = small(rng);
            // The slope of two points is the difference of their random parts over the X
            // difference, less 1, so it is exactly -1 whenever the random parts are equal.
            y = small(rng) - x;  // slopes of -1 are common
        } else if (kind == "noisy") {
            x = i * 0.01;
            y = 2 * x + 1 + noise(rng);
        } else if (kind == "falling") {
            x = i * 0.5 + small(rng) * 0.01;
            // Nearly all slopes lie below -1, so k comes close to n and the shifted rank passes
            // the end of the list.
            y = -3 * x + noise(rng);
        } else if (kind == "line") {
            x = static_cast<double>(small(rng) * 1000 + static_cast<int>(i));
            y = 2 * x + 1;
        } else if (kind == "minusOne") {
            x = static_cast<double>(i);
            // Every slope is -1 and is dropped, which leaves an empty list and a slope of 0.
            y = 5 - x;
        } else {  // "offset": day numbers with small steps
            x = 45000 + small(rng) / 100.0;
            y = 0.3 * (x - 45000) + noise(rng) * 0.01;
        }
        p.x.push_back(x);
        p.y.push_back(y);
    }
    // Sorting indexes keeps each Y with its X. The kernel refuses X that are not ascending, and
    // the stable sort leaves points with equal X in the order they were drawn, so a seed gives the
    // same data each time.
    std::vector<std::size_t> order(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return p.x[a] < p.x[b]; });
    PointsXY sorted;
    for (std::size_t i : order) {
        sorted.x.push_back(p.x[i]);
        sorted.y.push_back(p.y[i]);
    }
    return sorted;
}

TEST(PassingBablok, TwoPointsHaveOneSlopeOnly) {
    const fits::PassingBablokResult r =
        fits::PassingBablok(std::vector<double>{0, 1}, std::vector<double>{0, 2});
    EXPECT_EQ(r.Slope, 0);
    EXPECT_EQ(r.SlopeSD, 0);
    EXPECT_EQ(r.Intercept, 1);  // median of 0 and 2
    // The intercepts 0 and 2 have mean 1 and squared deviations of 1 + 1, divided by n - 1 = 1.
    EXPECT_NEAR(r.InterceptSD, std::sqrt(2.0), 1e-15);
}

TEST(PassingBablok, SmallCasesByHand) {
    // Slopes 1, 1.5, 2: median 1.5; intercepts 0, -0.5, 0.
    auto r = fits::PassingBablok(std::vector<double>{0, 1, 2}, std::vector<double>{0, 1, 3});
    EXPECT_EQ(r.Slope, 1.5);
    EXPECT_EQ(r.Intercept, 0);
    EXPECT_EQ(r.SlopeSD, 0.5);
    // Slopes -1 are left out: (0,0),(1,-1),(2,5): slopes -1 (out), 2.5, 6 ->
    // N = 2, K = 0: mean of the 1st and 2nd.
    r = fits::PassingBablok(std::vector<double>{0, 1, 2}, std::vector<double>{0, -1, 5});
    EXPECT_EQ(r.Slope, 4.25);
    // Slopes -2, -2.5, -3 (K = 3, N = 3): rank (3 + 1) / 2 + 3 = 5 is
    // clamped to 3, the largest slope.
    r = fits::PassingBablok(std::vector<double>{0, 1, 2}, std::vector<double>{0, -2, -5});
    EXPECT_EQ(r.Slope, -2);
    // Slopes -2, 1/3, 1.5 (K = 1): rank 3.
    r = fits::PassingBablok(std::vector<double>{0, 1, 3}, std::vector<double>{0, -2, 1});
    EXPECT_EQ(r.Slope, 1.5);
    // Equal X only, or slopes of -1 only: fewer than two slopes.
    r = fits::PassingBablok(std::vector<double>{1, 1, 1}, std::vector<double>{1, 2, 4});
    EXPECT_EQ(r.Slope, 0);
    // With the slope at 0 the intercepts are the Y values 1, 2 and 4, whose median is 2.
    EXPECT_EQ(r.Intercept, 2);
    r = fits::PassingBablok(std::vector<double>{0, 1, 2, 3}, std::vector<double>{3, 2, 1, 0});
    EXPECT_EQ(r.Slope, 0);
    EXPECT_EQ(r.SlopeSD, 0);
    EXPECT_EQ(r.Intercept, 1.5);
    // Fewer than two points.
    r = fits::PassingBablok(std::vector<double>{1}, std::vector<double>{1});
    EXPECT_EQ(r.Slope, 0);
    EXPECT_EQ(r.Intercept, 0);
}

// Whole numbers keep each slope and intercept exact, so both deviations must be exactly 0 and not
// just small.
TEST(PassingBablok, EqualSlopesHaveNoSpread) {
    const PointsXY p = MakePoints("line", 300, 5);
    const fits::PassingBablokResult r = fits::PassingBablok(p.x, p.y);
    EXPECT_EQ(r.Slope, 2);
    EXPECT_EQ(r.SlopeSD, 0);
    EXPECT_EQ(r.Intercept, 1);
    EXPECT_EQ(r.InterceptSD, 0);
}

struct SelectionCase {
    const char* name;
    fits::slopes::Options options;
};

class SlopeSelectionTest : public ::testing::TestWithParam<SelectionCase> {};

// Each way through the selection (all slopes in one interval, narrowing,
// narrowing with too small an interval or margin, bisection) on each kind of
// data gives exactly what sorting all slopes gives.
TEST_P(SlopeSelectionTest, MatchesAllSlopesSorted) {
    const SelectionCase& k = GetParam();
    for (const char* kind : {"integers", "noisy", "falling", "line", "minusOne", "offset"}) {
        for (std::size_t n : {2u, 3u, 7u, 60u, 401u, 900u}) {
            for (unsigned seed : {1u, 2u}) {
                // The seed mixes in n, so the data sets of different sizes are not simply longer
                // copies of each other.
                const PointsXY p = MakePoints(kind, n, seed * 100 + static_cast<unsigned>(n));
                fits::slopes::Trace trace;
                const fits::PassingBablokResult r = fits::slopes::PassingBablok(p.x, p.y, k.options, &trace);
                ExpectSame(r, BrutePassingBablok(p.x, p.y),
                           std::string(kind) + " n=" + std::to_string(n) + " seed=" + std::to_string(seed));
            }
        }
    }
}

// The braces fill the options in the order bandCapacity, margin, exactBisection. Only the path may
// change between these cases, not the result.
INSTANTIATE_TEST_SUITE_P(Paths, SlopeSelectionTest,
                         ::testing::Values(SelectionCase{"Default", {}},
                                           SelectionCase{"SmallBand", {64, 0, false}},
                                           SelectionCase{"MarginOne", {0, 1, false}},
                                           SelectionCase{"TinyBandAndMargin", {8, 1, false}},
                                           SelectionCase{"Bisection", {0, 0, true}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Looks at the path through the trace and not only at the result: 3000 points have 4498500 slopes,
// and one pass of narrowing has to leave fewer than 48000 of them in the band.
TEST(SlopeSelection, NarrowsWithOnePassOnNoisyData) {
    const PointsXY p = MakePoints("noisy", 3000, 9);
    fits::slopes::Trace trace;
    const fits::PassingBablokResult r = fits::slopes::PassingBablok(p.x, p.y, {}, &trace);
    EXPECT_EQ(trace.passes, 1);
    EXPECT_FALSE(trace.bisected);
    EXPECT_GT(trace.counts, 0);
    EXPECT_LT(trace.band, 16u * 3000);  // far fewer than the 4.5 million slopes
    EXPECT_EQ(r.Slope, BrutePassingBablok(p.x, p.y).slope);
}

// The comparison is strict. The whole-number data has many slopes equal to thresholds such as -1
// and 0, and those must not be counted; neither may pairs with equal X.
TEST(SlopeSelection, CountBelowMatchesPairs) {
    const PointsXY p = MakePoints("integers", 200, 4);
    for (double t : {-3.0, -1.0, -0.5, 0.0, 0.25, 1.0, 7.0}) {
        std::uint64_t want = 0;
        for (std::size_t i = 0; i < p.x.size(); ++i)
            for (std::size_t j = i + 1; j < p.x.size(); ++j)
                if (p.x[i] != p.x[j] && (p.y[j] - p.y[i]) / (p.x[j] - p.x[i]) < t) ++want;
        EXPECT_EQ(fits::slopes::CountBelow(p.x, p.y, t), want) << t;
    }
    // No finite slope lies at or above infinity, so this is the number of all slopes, and a
    // threshold of 1e300 must give the same count for this data.
    const std::uint64_t all = fits::slopes::CountBelow(p.x, p.y, std::numeric_limits<double>::infinity());
    EXPECT_EQ(fits::slopes::CountBelow(p.x, p.y, -std::numeric_limits<double>::infinity()), 0u);
    EXPECT_EQ(all, fits::slopes::CountBelow(p.x, p.y, 1e300));
}

// Ascending X is a precondition that the kernel checks itself instead of returning a wrong slope.
TEST(PassingBablok, UnorderedPointsAreRefused) {
    EXPECT_THROW(fits::PassingBablok(std::vector<double>{0, 2, 1}, std::vector<double>{0, 1, 2}), Exception);
}

TEST(PassingBablok, OverflowingSlopesRaise) {
    ExpectRaises<EOverflow>(
        [] {
            // The first two points have a slope of 1e300 / 1e-300, far beyond the double range.
            fits::PassingBablok(std::vector<double>{0, 1e-300, 1}, std::vector<double>{0, 1e300, 2});
        },
        "Floating point overflow");
}

}  // namespace

// ---------------------------------------------------------------- degenerate slope sets

struct DegenerateCase {
    const char* name;
    std::size_t n;
    // Draws point i. The generator is handed in so that one fixed seed determines the whole set;
    // cases that need no chance ignore it.
    std::function<std::pair<double, double>(std::size_t, std::mt19937&)> point;  // (x, y) of point i
};

PointsXY MakeDegenerate(const DegenerateCase& c) {
    std::mt19937 rng(77);
    std::vector<std::pair<double, double>> v;
    for (std::size_t i = 0; i < c.n; ++i) v.push_back(c.point(i, rng));
    // Sorts by X alone and stably: points with equal X keep the order in which they were made.
    std::stable_sort(v.begin(), v.end(), [](auto a, auto b) { return a.first < b.first; });
    PointsXY p;
    for (auto [x, y] : v) {
        p.x.push_back(x);
        p.y.push_back(y);
    }
    return p;
}

class DegenerateSlopes : public ::testing::TestWithParam<DegenerateCase> {};

// Data whose slopes are nearly all equal (signed zeros above all) leave the
// selection's interval with nothing to narrow; every way through it still
// ends, with the value that sorting all slopes gives.
TEST_P(DegenerateSlopes, EndWithTheMedianOfAllSlopes) {
    const PointsXY p = MakeDegenerate(GetParam());
    const Brute want = BrutePassingBablok(p.x, p.y);
    for (const fits::slopes::Options& o :
         {fits::slopes::Options{}, fits::slopes::Options{64, 0, false}, fits::slopes::Options{8, 1, false},
          fits::slopes::Options{0, 0, true}}) {
        const fits::PassingBablokResult r = fits::slopes::PassingBablok(p.x, p.y, o);
        ExpectSame(r, want, "band " + std::to_string(o.bandCapacity) + " margin " + std::to_string(o.margin) +
                                (o.exactBisection ? " bisection" : ""));
        // The exact comparison in ExpectSame takes -0 and 0 as equal, so the sign needs its own
        // check.
        EXPECT_FALSE(std::signbit(r.Slope)) << "a zero slope is +0";
    }
}

// AllXEqualButTwo leaves 798 points at X 0, one at 1 and one at 2, so only 2 * 798 + 1 = 1597 of
// its 319600 pairs have a slope. SubnormalSteps uses Y of 0 to 3 times the smallest positive
// double, so dividing by the X distance rounds most slopes to 0 or to a few tiny values.
INSTANTIATE_TEST_SUITE_P(
    Cases, DegenerateSlopes,
    ::testing::Values(
        DegenerateCase{"AllYZero130", 130, [](std::size_t i, auto&) { return std::pair{double(i), 0.0}; }},
        DegenerateCase{"AllYEqual1000", 1000, [](std::size_t i, auto&) { return std::pair{i * 0.5 - 200, 7.0}; }},
        DegenerateCase{"SignedZeroY", 600,
                       [](std::size_t i, auto&) { return std::pair{double(i), i % 3 ? 0.0 : -0.0}; }},
        DegenerateCase{"AllXEqualButTwo", 800,
                       [](std::size_t i, auto& rng) {
                           const double x = i == 0 ? 1.0 : i == 1 ? 2.0 : 0.0;
                           return std::pair{x, double(rng() % 5)};
                       }},
        DegenerateCase{"AllXEqualButTwoFlatY", 800,
                       [](std::size_t i, auto&) { return std::pair{i == 0 ? 1.0 : i == 1 ? 2.0 : 0.0, 3.0}; }},
        DegenerateCase{"TwoDistinctXAndY", 700,
                       [](std::size_t, auto& rng) { return std::pair{double(rng() % 2), double(rng() % 2)}; }},
        DegenerateCase{"TwoDistinctY", 700,
                       [](std::size_t i, auto& rng) { return std::pair{double(i), rng() % 2 ? 1e9 : -1e9}; }},
        DegenerateCase{"AllYEqualButOne", 500,
                       [](std::size_t i, auto&) { return std::pair{double(i), i == 250 ? 1.0 : 0.0}; }},
        DegenerateCase{"SubnormalSteps", 400,
                       [](std::size_t i, auto&) { return std::pair{double(i), double(i % 4) * 5e-324}; }}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- Passing-Bablok intervals

// Exact reference of the confidence intervals on integer points: the slopes
// as fractions, sorted by cross-multiplication; the intercept bounds as
// medians of fractions. Only the final values are rounded to doubles.
struct Fraction {
    long long num, den;  // den > 0
    double Value() const { return static_cast<double>(num) / static_cast<double>(den); }
};
// Multiplying across is exact in integers, but it keeps the direction of the comparison only
// because both denominators are positive.
bool Less(const Fraction& a, const Fraction& b) { return a.num * b.den < b.num * a.den; }

struct ExactIntervals {
    // N counts the slopes other than -1 and K those below -1. When bounded is false the four
    // limits keep their 0 and must not be read.
    std::size_t N = 0, K = 0;
    bool bounded = false;
    double slopeLow = 0, slopeHigh = 0, interceptLow = 0, interceptHigh = 0;
};

// The median of y - (p / q) x as a double.
double ExactInterceptMedian(const std::vector<long long>& x, const std::vector<long long>& y, Fraction b) {
    std::vector<Fraction> v;
    // y - (num / den) * x is written as (den * y - num * x) / den, so nothing is rounded before
    // the median is chosen.
    for (std::size_t i = 0; i < x.size(); ++i) v.push_back({b.den * y[i] - b.num * x[i], b.den});
    std::sort(v.begin(), v.end(), Less);
    const std::size_t n = v.size();
    if (n % 2) return v[n / 2].Value();
    // For an even count the mean of the two middle fractions is their sum over twice the shared
    // denominator.
    return Fraction{v[n / 2 - 1].num + v[n / 2].num, 2 * b.den}.Value();
}

ExactIntervals ExactPassingBablokIntervals(const std::vector<long long>& x, const std::vector<long long>& y,
                                           double z) {
    std::vector<Fraction> s;
    ExactIntervals e;
    for (std::size_t i = 0; i < x.size(); ++i)
        for (std::size_t j = i + 1; j < x.size(); ++j) {
            const long long dx = x[j] - x[i], dy = y[j] - y[i];
            // X is ascending, so dx is never negative: 0 means equal X, and dy == -dx is a slope
            // of exactly -1. For the rest, dy < -dx says that the slope is below -1.
            if (dx == 0 || dy == -dx) continue;
            e.K += dy < -dx;
            s.push_back({dy, dx});
        }
    std::sort(s.begin(), s.end(), Less);
    e.N = s.size();
    const double n = static_cast<double>(x.size());
    // c is the half width of the interval in ranks. For 11 points at 95 % it is 1.96 * sqrt(11 *
    // 10 * 27 / 18), about 25.2. With N = 55 that gives m1 = 14.9 rounded to 15, and m2 = 55 - 15
    // + 1 = 41.
    const double c = z * std::sqrt(n * (n - 1) * (2 * n + 5) / 18);
    const long long m1 = static_cast<long long>(std::nearbyint((static_cast<double>(e.N) - c) / 2));  // ties to even
    const long long m2 = static_cast<long long>(e.N) - m1 + 1;
    // Both ranks have to fall inside the list after the shift by K. This also keeps the two
    // indexes below in range.
    e.bounded = m1 >= 1 && m2 + static_cast<long long>(e.K) <= static_cast<long long>(e.N);
    if (!e.bounded) return e;
    const Fraction low = s[static_cast<std::size_t>(m1) + e.K - 1], high = s[static_cast<std::size_t>(m2) + e.K - 1];
    e.slopeLow = low.Value();
    e.slopeHigh = high.Value();
    // The bounds cross over: these tests use no negative X, so the steeper slope gives the lower
    // intercept.
    e.interceptLow = ExactInterceptMedian(x, y, high);
    e.interceptHigh = ExactInterceptMedian(x, y, low);
    return e;
}

// The CUSUM test as written down: D = (y + x / b - a) / sqrt(1 + 1 / b^2).
bool ReferenceCusum(const std::vector<double>& x, const std::vector<double>& y, double a, double b) {
    std::vector<std::pair<double, int>> d;
    double l = 0, L = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double fit = a + b * x[i];
        const int side = y[i] > fit ? 1 : y[i] < fit ? -1 : 0;
        // l counts the points above the line and L those below; points on the line count in
        // neither.
        l += side > 0;
        L += side < 0;
        // Points are ordered by their position along the fitted line. A slope of 0 would divide by
        // zero, and along a horizontal line the position is X itself.
        d.push_back({b == 0 ? x[i] : (y[i] + x[i] / b - a) / std::sqrt(1 + 1 / (b * b)), side});
    }
    std::stable_sort(d.begin(), d.end(), [](auto p, auto q) { return p.first < q.first; });
    double sum = 0, most = 0;
    for (auto [pos, side] : d) {
        // The steps are weighted so that the sum returns to 0 at the end. With 4 points above and
        // 1 below, each one above adds 0.5 and the one below takes away 2. Neither division can be
        // by 0, because a point on that side has been counted.
        sum += side > 0 ? std::sqrt(L / l) : side < 0 ? -std::sqrt(l / L) : 0;
        most = std::max(most, std::fabs(sum));
    }
    return most / std::sqrt(L + 1) < 1.36;
}

struct IntervalCase {
    const char* name;
    std::size_t n;
    int shape;  // 0 noisy rising line, 1 falling, 2 few X values (ties), 3 parabola, 4 noise only
    // z has to belong to level: it is the normal quantile at (1 + level) / 2, so 0.975 for a level
    // of 0.95. The kernel gets the level, the exact reference gets z.
    double level, z;
};

class PassingBablokIntervals : public ::testing::TestWithParam<IntervalCase> {};

TEST_P(PassingBablokIntervals, MatchExactFractions) {
    const IntervalCase& c = GetParam();
    // Depends only on n and shape, which lets the coverage test below draw the same points again.
    std::mt19937 rng(static_cast<unsigned>(c.n * 31 + c.shape));
    std::uniform_int_distribution<int> noise(-6, 6), small(0, 5);
    std::vector<std::pair<long long, long long>> pts;
    for (std::size_t i = 0; i < c.n; ++i) {
        const long long xi = c.shape == 2 ? small(rng) : static_cast<long long>(i);
        long long yi;
        switch (c.shape) {
            case 0: yi = 2 * xi + noise(rng); break;
            case 1: yi = -3 * xi + noise(rng); break;
            // Integer division reduces the noise to -2 to 2. With only six X values this gives
            // many equal slopes.
            case 2: yi = xi + noise(rng) / 3; break;
            case 3: yi = (xi - 3) * (xi - 3); break;
            default: yi = noise(rng); break;
        }
        pts.push_back({xi, yi});
    }
    std::stable_sort(pts.begin(), pts.end(), [](auto a, auto b) { return a.first < b.first; });
    std::vector<long long> xi, yi;
    std::vector<double> x, y;
    for (auto [a, b] : pts) {
        xi.push_back(a);
        yi.push_back(b);
        x.push_back(static_cast<double>(a));
        y.push_back(static_cast<double>(b));
    }
    const ExactIntervals e = ExactPassingBablokIntervals(xi, yi, c.z);
    RecordProperty("N", static_cast<int>(e.N));
    for (const fits::slopes::Options& base :
         {fits::slopes::Options{}, fits::slopes::Options{16, 1, false}, fits::slopes::Options{0, 0, true}}) {
        fits::slopes::Options o = base;
        o.confidenceLevel = c.level;
        const fits::PassingBablokResult r = fits::slopes::PassingBablok(x, y, o);
        const std::string what = std::string(c.name) + (o.exactBisection ? " bisection" : o.bandCapacity ? " narrow" : "");
        EXPECT_EQ(r.Slope, BrutePassingBablok(x, y).slope) << what;
        // Has to hold before the limits are compared, because the reference fills them in only
        // when it is bounded.
        ASSERT_EQ(r.Bounded, e.bounded) << what << " N " << e.N << " K " << e.K;
        // Uses the slope and intercept the kernel returned, so this checks the CUSUM decision
        // alone and not the line.
        EXPECT_EQ(r.CusumPassed, ReferenceCusum(x, y, r.Intercept, r.Slope)) << what;
        if (!e.bounded) {
            EXPECT_EQ(r.SlopeLow, -std::numeric_limits<double>::infinity()) << what;
            EXPECT_EQ(r.SlopeHigh, std::numeric_limits<double>::infinity()) << what;
            EXPECT_EQ(r.InterceptLow, -std::numeric_limits<double>::infinity()) << what;
            EXPECT_EQ(r.InterceptHigh, std::numeric_limits<double>::infinity()) << what;
            continue;
        }
        // Exact equality is possible here: the coordinates are small whole numbers, so a slope is
        // a single rounded division on both sides.
        EXPECT_EQ(r.SlopeLow, e.slopeLow) << what;
        EXPECT_EQ(r.SlopeHigh, e.slopeHigh) << what;
        EXPECT_LE(r.SlopeLow, r.Slope) << what;
        EXPECT_GE(r.SlopeHigh, r.Slope) << what;
        // The implementation subtracts the rounded slope times x.
        const double tol = 1e-12 * (1 + std::fabs(e.interceptLow) + std::fabs(e.interceptHigh));
        EXPECT_NEAR(r.InterceptLow, e.interceptLow, tol) << what;
        EXPECT_NEAR(r.InterceptHigh, e.interceptHigh, tol) << what;
    }
}

// The quantiles at 0.975, 0.95 and 0.995, because an interval leaves half of the remaining
// probability on each side.
constexpr double kZ95 = 1.959963984540054, kZ90 = 1.6448536269514722, kZ99 = 2.5758293035489004;

// Odd and even N take different ways to the median slope. The last two cases have many more points
// than the others, so with a band of 16 the selection really has to narrow.
INSTANTIATE_TEST_SUITE_P(
    Cases, PassingBablokIntervals,
    ::testing::Values(IntervalCase{"RisingOddN", 11, 0, 0.95, kZ95},    // N = 55
                      IntervalCase{"RisingEvenN", 12, 0, 0.95, kZ95},   // N = 66 less the -1 slopes
                      IntervalCase{"NoiseWithSlopesBelowMinusOne", 25, 4, 0.95, kZ95},
                      IntervalCase{"FallingUnbounded", 20, 1, 0.95, kZ95},  // K near N: M2 + K > N
                      IntervalCase{"TiedX", 40, 2, 0.95, kZ95},
                      IntervalCase{"Parabola", 21, 3, 0.95, kZ95},
                      IntervalCase{"FourPointsUnbounded", 4, 0, 0.95, kZ95},
                      IntervalCase{"Level90", 15, 0, 0.90, kZ90},
                      IntervalCase{"Level99", 15, 0, 0.99, kZ99},
                      IntervalCase{"NarrowedRising", 200, 0, 0.95, kZ95},
                      IntervalCase{"NarrowedTies", 300, 2, 0.95, kZ95}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PassingBablokIntervals, CoverEvenAndOddNAndSlopesBelowMinusOne) {
    // The table above reaches each of these.
    auto counts = [](std::size_t n, int shape) {
        // Seed, noise range and order of drawing must stay the same as in MatchExactFractions;
        // otherwise this would count slopes of other points than the table uses. Only shapes 0 and
        // 4 are reproduced here.
        std::mt19937 rng(static_cast<unsigned>(n * 31 + shape));
        std::uniform_int_distribution<int> noise(-6, 6);
        std::vector<long long> x, y;
        for (std::size_t i = 0; i < n; ++i) {
            x.push_back(static_cast<long long>(i));
            y.push_back(shape == 0 ? 2 * static_cast<long long>(i) + noise(rng) : noise(rng));
        }
        return ExactPassingBablokIntervals(x, y, kZ95);
    };
    const ExactIntervals odd = counts(11, 0), even = counts(12, 0), k = counts(25, 4);
    EXPECT_EQ(odd.N % 2, 1u) << odd.N;
    EXPECT_EQ(even.N % 2, 0u) << even.N;
    EXPECT_GT(k.K, 0u);
    EXPECT_TRUE(odd.bounded && even.bounded && k.bounded);
}

// Around a straight line the noise changes sides often and the sum stays small. The points of the
// parabola lie on one side of the line in long runs, so the sum climbs far from 0.
TEST(PassingBablokIntervals, CusumPassesALineAndFailsAParabola) {
    std::vector<double> x, line, parabola;
    std::mt19937 rng(3);
    std::normal_distribution<double> noise(0, 1);
    for (int i = 0; i < 60; ++i) {
        x.push_back(i);
        line.push_back(2 * i + 1 + noise(rng));
        parabola.push_back((i - 10.0) * (i - 10.0) / 10 + noise(rng) * 0.1);
    }
    EXPECT_TRUE(fits::PassingBablok(x, line).CusumPassed);
    EXPECT_FALSE(fits::PassingBablok(x, parabola).CusumPassed);
    // All points on the line: nothing above or below.
    EXPECT_TRUE(fits::CusumLinear(x, x, 0, 1));
}

// The function is antisymmetric about 0.5, where it is exactly 0. At 0 and 1 the quantile would be
// infinite, and it returns NaN there without raising.
TEST(NormalQuantile, KnownValuesAndTails) {
    EXPECT_NEAR(fits::NormalQuantile(0.975), kZ95, 1e-15);
    EXPECT_NEAR(fits::NormalQuantile(0.95), kZ90, 1e-15);
    EXPECT_NEAR(fits::NormalQuantile(0.995), kZ99, 1e-15);
    EXPECT_EQ(fits::NormalQuantile(0.5), 0);
    EXPECT_NEAR(fits::NormalQuantile(0.025), -kZ95, 1e-15);
    EXPECT_NEAR(fits::NormalQuantile(1e-10), -6.361340902404056, 1e-13);
    EXPECT_NEAR(fits::NormalQuantile(1 - 1e-10), 6.361340889697422, 1e-6);  // 1 - 1e-10 is rounded
    EXPECT_TRUE(std::isnan(fits::NormalQuantile(0)));
    EXPECT_TRUE(std::isnan(fits::NormalQuantile(1)));
}

// The three points are valid and give a slope of 1.5 in the cases by hand, so the level alone
// causes the error. NaN has to be refused too, although it compares false with both limits.
TEST(PassingBablokIntervals, LevelOutsideTheOpenUnitIntervalRaises) {
    for (double level : {0.0, 1.0, -0.5, 1.5, std::numeric_limits<double>::quiet_NaN()})
        ExpectRaises<EInvalidOp>(
            [&] {
                fits::PassingBablok(std::vector<double>{0, 1, 2}, std::vector<double>{0, 1, 3}, level);
            },
            "The confidence level must lie between 0 and 1");
}
