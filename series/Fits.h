// Numerical kernels of the fitted curves, on plain arrays of X and Y values in
// ascending X order, or on the points of a store read in place (the same
// arithmetic in the same order, so the same results). TDataSeries calls the
// store forms and writes the results into its points and its curve list.
#pragma once

#include <cstddef>
#include <span>
#include <vector>
#include "PointStore.h"
#include "Export.h"

PLOTEK_PUBLIC_BEGIN

namespace fits {

// Coefficients of Intercept + Slope x + QuadCoef x^2.
struct Coefficients {
    double Intercept = 0;
    double Slope = 0;
    double QuadCoef = 0;
};

// Linear least squares on centred X in extended precision. With fewer than two
// points or no spread in X: all coefficients 0.
Coefficients LinearLeastSquares(std::span<const double> x, std::span<const double> y);

// Quadratic least squares on centred X in extended precision, turned back into
// coefficients about x = 0. Degenerate data (fewer than three distinct X)
// gives the linear fit with QuadCoef 0; no spread gives all three 0.
Coefficients QuadraticLeastSquares(std::span<const double> x, std::span<const double> y);
Coefficients LinearLeastSquares(const TPointStore& points);
Coefficients QuadraticLeastSquares(const TPointStore& points);

struct PassingBablokResult {
    double Slope = 0;
    double SlopeSD = 0;      // SD of the slopes used for the median
    double Intercept = 0;    // median of y - Slope x
    double InterceptSD = 0;  // SD of those intercepts
    // Confidence interval of the slope: the order statistics M1 + K and
    // M2 + K of the N used slopes (Passing and Bablok, 1983), and of the
    // intercept: [median(y - SlopeHigh x), median(y - SlopeLow x)]. When too
    // few slopes bound it (M1 < 1 or M2 + K > N), Bounded is false and the
    // bounds are -inf / +inf.
    bool Bounded = false;
    double SlopeLow = 0, SlopeHigh = 0;
    double InterceptLow = 0, InterceptHigh = 0;
    // The CUSUM test for linearity at the 5 % level (CusumLinear).
    bool CusumPassed = false;
};

inline constexpr const char* kConfidenceLevelMessage = "The confidence level must lie between 0 and 1";

// Passing-Bablok estimator: pairs with equal X and slopes of exactly -1 left
// out; the median of the N remaining slopes shifted by K, the number of slopes
// below -1. Fewer than two slopes: Slope and SlopeSD 0. x ascending. A shifted
// rank beyond N (more than half the slopes below -1) is clamped to N, the
// largest slope used. Fewer than two points: all 0. The confidence intervals
// are at confidenceLevel (in (0, 1), else EInvalidOp kConfidenceLevelMessage).
// O(n log n)-class selection in O(n) memory; counts, mean and SD in one
// O(n^2) pass.
PassingBablokResult PassingBablok(std::span<const double> x, std::span<const double> y,
                                  double confidenceLevel = 0.95);

// The quantile function of the standard normal distribution, to full double
// precision, for 0 < p < 1 (NaN otherwise).
double NormalQuantile(double p);

// The CUSUM test for linearity of Passing and Bablok: with l points above the
// line y = a + b x and L below, each point scores +sqrt(L / l) above,
// -sqrt(l / L) below and 0 on it; in the order of their distance along the
// line, D = (y + x / b - a) / sqrt(1 + 1 / b^2), the test passes when
// max |cumulative sum| / sqrt(L + 1) < 1.36 (the 5 % level).
bool CusumLinear(std::span<const double> x, std::span<const double> y, double a, double b);

// The curve grid: N intervals from xmin to xmax, step (xmax - xmin) / N added
// repeatedly while x <= xmax + step * 0.00001. N < 1 gives an empty grid. At
// most N + 1 values; stops when x no longer advances (xmin == xmax gives one).
// N above kMaxCurveIntervals raises "Too many curve points (at most 100000)".
std::vector<double> CurveGrid(double xmin, double xmax, int n);

// Cubic spline second derivatives through (x, y) (x strictly ascending, at
// least two points): clamped with gradient g at both ends, natural when
// g > 9.9e29. Writes one value per point into s.
void SplineSecondDerivatives(std::span<const double> x, std::span<const double> y, double g, std::span<double> s);
void SplineSecondDerivatives(const TPointStore& points, double g, std::span<double> s);

// Spline values at ascending grid positions by one merged walk (O(N + n)):
// x outside the points uses the first or last interval.
void SplineEvaluate(std::span<const double> x, std::span<const double> y, std::span<const double> s,
                    std::span<const double> grid, std::span<double> values);
void SplineEvaluate(const TPointStore& points, std::span<const double> s, std::span<const double> grid,
                    std::span<double> values);

// Distance-weighted least squares at each grid position, tension t > 0
// (raises "Fitting tension must be positive" otherwise). xmin < xmax.
void DWLSEvaluate(std::span<const double> x, std::span<const double> y, double xmin, double xmax, double tension,
                  std::span<const double> grid, std::span<double> values);

// Exponential smoothing with weight a: fitted[0] = y[0], then y a + (1 - a) s.
void RunningAverage(std::span<const double> y, double a, std::span<double> fitted);
void RunningAverage(const TPointStore& points, double a, std::span<double> fitted);

// The moving-average window for ControlValue2 = cv: the integer part of 1 / cv
// after rounding the quotient to 9 significant digits. Raises "Invalid
// Running Average limit" when cv is not above 0, NaN, or the window is below 2.
std::size_t MovingAverageWindow(double cv);

// Mean of the trailing window of w values (fewer at the start).
void MovingAverage(std::span<const double> y, std::size_t w, std::span<double> fitted);
void MovingAverage(const TPointStore& points, std::size_t w, std::span<double> fitted);

// Raised by the spline and DWLS when ControlValue1 exceeds this:
// "Too many curve points (at most 100000)".
inline constexpr int kMaxCurveIntervals = 100000;

}  // namespace fits

PLOTEK_PUBLIC_END
