#include "Fits.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <utility>

#include "Exceptions.h"
#include "Numeric.h"

namespace fits {

namespace {

void RequireSameSize(std::size_t a, std::size_t b) {
    if (a != b) throw Exception("internal error: fit arrays of different lengths");
}

// a / b in extended precision with the same failures as Divide.
long double DivideL(long double a, long double b) {
    if (std::isnan(a) || std::isnan(b)) throw EInvalidOp(kInvalidOpMessage);
    if (b == 0.0L) {
        if (a == 0.0L) throw EInvalidOp(kInvalidOpMessage);
        throw EZeroDivide(kZeroDivideMessage);
    }
    return CheckFinite(a / b);
}

// The (x, y) pairs a fit reads, in order: two plain arrays, or the points of
// a store read in place (no copy of either column). Each(f) calls f(x, y)
// for every pair until f returns false.
struct ArrayColumns {
    std::span<const double> x, y;
    std::size_t size() const { return x.size(); }
    template <class F>
    void Each(F f) const {
        for (std::size_t i = 0; i < x.size(); ++i)
            if (!f(x[i], y[i])) return;
    }
    bool NoSpread() const {
        for (double v : x)
            if (v != x[0]) return false;
        return true;
    }
};

struct StoreColumns {
    const TPointStore& points;
    std::size_t size() const { return points.size(); }
    template <class F>
    void Each(F f) const {
        points.EachXY(f);
    }
    // The points are in ascending X order.
    bool NoSpread() const { return points.empty() || points.front().X == points.back().X; }
};

template <class C>
std::size_t DistinctCount(const C& c, std::size_t enough) {
    // x is ascending, so equal values are neighbours.
    std::size_t count = c.size() == 0 ? 0 : 1;
    bool first = true;
    double previous = 0;
    c.Each([&](double x, double) {
        if (!first && x != previous) ++count;
        first = false;
        previous = x;
        return count < enough;
    });
    return count;
}

struct Means {
    long double x = 0, y = 0;
};

template <class C>
Means MeansOf(const C& c) {
    long double sx = 0, sy = 0;
    c.Each([&](double x, double y) {
        sx += x;
        sy += y;
        return true;
    });
    const long double n = static_cast<long double>(c.size());
    return {sx / n, sy / n};
}

template <class C>
Coefficients Linear(const C& c) {
    if (c.size() < 2 || c.NoSpread()) return {};
    const Means m = MeansOf(c);
    // Centred sums; the residual means of d and e (rounding only) are kept so
    // the result is the exact least-squares line of the centred data.
    long double sd = 0, se = 0, sdd = 0, sde = 0;
    c.Each([&](double x, double y) {
        const long double d = x - m.x;
        const long double e = y - m.y;
        sd += d;
        se += e;
        sdd += d * d;
        sde += d * e;
        return true;
    });
    const long double n = static_cast<long double>(c.size());
    const long double md = sd / n, me = se / n;
    const long double cdd = sdd - n * md * md;
    const long double cde = sde - n * md * me;
    const long double b = DivideL(cde, cdd);
    const long double a = me - b * md;  // e = a + b d
    Coefficients k;
    k.Slope = static_cast<double>(CheckFinite(b));
    k.Intercept = static_cast<double>(CheckFinite(m.y + a - b * m.x));
    k.QuadCoef = 0;
    return k;
}

template <class C>
Coefficients Quadratic(const C& c) {
    if (c.size() < 2 || c.NoSpread()) return {};
    if (DistinctCount(c, 3) < 3) return Linear(c);
    const Means m = MeansOf(c);
    long double sd = 0, se = 0, sdd = 0, sd3 = 0, sd4 = 0, sde = 0, sdde = 0;
    c.Each([&](double x, double y) {
        const long double d = x - m.x;
        const long double e = y - m.y;
        const long double q = d * d;
        sd += d;
        se += e;
        sdd += q;
        sd3 += q * d;
        sd4 += q * q;
        sde += d * e;
        sdde += q * e;
        return true;
    });
    // Fit e = a + b d + c q with q = d^2, from covariances about the means of
    // d, q and e.
    const long double n = static_cast<long double>(c.size());
    const long double md = sd / n, mq = sdd / n, me = se / n;
    const long double cdd = sdd - n * md * md;
    const long double cdq = sd3 - n * md * mq;
    const long double cqq = sd4 - n * mq * mq;
    const long double cde = sde - n * md * me;
    const long double cqe = sdde - n * mq * me;
    const long double det = cdd * cqq - cdq * cdq;
    const long double qc = DivideL(cqe * cdd - cde * cdq, det);
    const long double b = DivideL(cde * cqq - cqe * cdq, det);
    const long double a = me - b * md - qc * mq;
    // y = my + a + b (x - mx) + qc (x - mx)^2, expanded about x = 0.
    Coefficients k;
    k.QuadCoef = static_cast<double>(CheckFinite(qc));
    k.Slope = static_cast<double>(CheckFinite(b - 2 * qc * m.x));
    k.Intercept = static_cast<double>(CheckFinite(m.y + a - b * m.x + qc * m.x * m.x));
    return k;
}

// Spline second derivatives in one forward walk over the pairs (a window of
// three) and the back substitution over s.
template <class C>
void SplineSecond(const C& c, double first, double last, double g, std::span<double> s) {
    const std::size_t n = c.size();
    RequireSameSize(n, s.size());
    if (n == 0) return;
    if (n == 1) {
        s[0] = 0;
        return;
    }
    // Every interval must be positive and the whole extent representable;
    // then the pivots below stay in (1, 2] and no other division can fail.
    CheckFinite(last - first);

    const bool natural = g > 9.9e29;
    // Written before read: no zero fill.
    const std::unique_ptr<double[]> u = std::make_unique_for_overwrite<double[]>(n);
    // Window: points i - 1, i, i + 1 as (x0, y0), (x1, y1), (x2, y2).
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    std::size_t i = 0;
    bool ascending = true;  // checked on the way; s and u are scratch until the end
    c.Each([&](double x2, double y2) {
        if (i > 0 && !(x2 - x1 > 0)) {
            ascending = false;
            return false;
        }
        if (i == 1) {
            if (natural) {
                s[0] = 0;
                u[0] = 0;
            } else {
                const double h = x2 - x1;
                s[0] = -0.5;
                u[0] = (3 / h) * ((y2 - y1) / h - g);
            }
        } else if (i >= 2) {
            // Point i - 1 of the recurrence, with its neighbours.
            const std::size_t k = i - 1;
            const double sig = (x1 - x0) / (x2 - x0);
            const double p = sig * s[k - 1] + 2;
            s[k] = (sig - 1) / p;
            double uk = (y2 - y1) / (x2 - x1) - (y1 - y0) / (x1 - x0);
            u[k] = (6 * uk / (x2 - x0) - sig * u[k - 1]) / p;
        }
        x0 = x1;
        y0 = y1;
        x1 = x2;
        y1 = y2;
        ++i;
        return true;
    });
    if (!ascending) throw EZeroDivide(kZeroDivideMessage);
    // Now (x0, y0) and (x1, y1) are the last two points.
    double qn = 0, un = 0;
    if (!natural) {
        const double h = x1 - x0;
        qn = 0.5;
        un = (3 / h) * (g - (y1 - y0) / h);
    }
    s[n - 1] = (un - qn * u[n - 2]) / (qn * s[n - 2] + 1);
    for (std::size_t k = n - 1; k-- > 0;) s[k] = s[k] * s[k + 1] + u[k];

    bool finite = true;
    for (double v : s) finite &= std::isfinite(v);
    if (!finite)
        for (double v : s) CheckFinite(v);
}

}  // namespace

Coefficients LinearLeastSquares(std::span<const double> x, std::span<const double> y) {
    RequireSameSize(x.size(), y.size());
    return Linear(ArrayColumns{x, y});
}

Coefficients QuadraticLeastSquares(std::span<const double> x, std::span<const double> y) {
    RequireSameSize(x.size(), y.size());
    return Quadratic(ArrayColumns{x, y});
}

Coefficients LinearLeastSquares(const TPointStore& points) { return Linear(StoreColumns{points}); }

Coefficients QuadraticLeastSquares(const TPointStore& points) { return Quadratic(StoreColumns{points}); }

double NormalQuantile(double p) {
    if (!(p > 0 && p < 1)) return std::numeric_limits<double>::quiet_NaN();
    // Rational approximations of P. J. Acklam (relative error 1.2e-9), then
    // Halley steps on the normal distribution function to full precision.
    static constexpr double a[] = {-3.969683028665376e+01, 2.209460984245205e+02, -2.759285104469687e+02,
                                   1.383577518672690e+02,  -3.066479806614716e+01, 2.506628277459239e+00};
    static constexpr double b[] = {-5.447609879822406e+01, 1.615858368580409e+02, -1.556989798598866e+02,
                                   6.680131188771972e+01, -1.328068155288572e+01};
    static constexpr double c[] = {-7.784894002430293e-03, -3.223964580411365e-01, -2.400758277161838e+00,
                                   -2.549732539343734e+00, 4.374664141464968e+00,  2.938163982698783e+00};
    static constexpr double d[] = {7.784695709041462e-03, 3.224671290700398e-01, 2.445134137142996e+00,
                                   3.754408661907416e+00};
    constexpr double kLow = 0.02425;
    double z;
    if (p < kLow || p > 1 - kLow) {
        const double q = std::sqrt(-2 * std::log(p < kLow ? p : 1 - p));
        z = (((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
            ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1);
        if (p > 1 - kLow) z = -z;
    } else {
        const double q = p - 0.5, r = q * q;
        z = (((((a[0] * r + a[1]) * r + a[2]) * r + a[3]) * r + a[4]) * r + a[5]) * q /
            (((((b[0] * r + b[1]) * r + b[2]) * r + b[3]) * r + b[4]) * r + 1);
    }
    constexpr double kSqrt2Pi = 2.50662827463100050242;
    for (int step = 0; step < 2; ++step) {
        // e = Phi(z) - p, from the tail where it is small so that the
        // difference keeps its digits on both sides.
        const double e = p < 0.5 ? 0.5 * std::erfc(-z / std::sqrt(2.0)) - p
                                 : (1 - p) - 0.5 * std::erfc(z / std::sqrt(2.0));
        const double u = e * kSqrt2Pi * std::exp(z * z / 2);
        z = z - u / (1 + z * u / 2);
    }
    return z;
}

bool CusumLinear(std::span<const double> x, std::span<const double> y, double a, double b) {
    RequireSameSize(x.size(), y.size());
    const std::size_t n = x.size();
    // Position along the line: D times the positive factor |b| / sqrt(1 + b^2),
    // which needs no division and tends to x as b tends to 0.
    std::vector<std::pair<double, int>> points(n);  // (position, side)
    std::size_t above = 0, below = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double r = y[i] - (a + b * x[i]);
        const int side = r > 0 ? 1 : r < 0 ? -1 : 0;
        above += side > 0;
        below += side < 0;
        points[i] = {std::fabs(b) * (y[i] - a) + (b < 0 ? -x[i] : x[i]), side};
    }
    std::stable_sort(points.begin(), points.end(), [](const auto& p, const auto& q) { return p.first < q.first; });
    const double up = above > 0 ? std::sqrt(static_cast<double>(below) / static_cast<double>(above)) : 0;
    const double down = below > 0 ? std::sqrt(static_cast<double>(above) / static_cast<double>(below)) : 0;
    double sum = 0, most = 0;
    for (const auto& [position, side] : points) {
        sum += side > 0 ? up : side < 0 ? -down : 0;
        most = std::max(most, std::fabs(sum));
    }
    return most / std::sqrt(static_cast<double>(below) + 1) < 1.36;
}

std::vector<double> CurveGrid(double xmin, double xmax, int n) {
    std::vector<double> grid;
    if (n < 1) return grid;
    if (n > kMaxCurveIntervals) throw Exception("Too many curve points (at most 100000)");
    const double step = CheckFinite((xmax - xmin) / n);
    const double limit = xmax + step * 0.00001;
    const std::size_t most = static_cast<std::size_t>(n) + 1;
    grid.reserve(most);
    // Repeated additions as the curve has always been built; the count cap
    // and the stop when x no longer advances (xmin == xmax, or a step below
    // the resolution of x) keep degenerate extents from running away.
    double x = xmin;
    while (x <= limit && grid.size() < most) {
        grid.push_back(x);
        const double next = x + step;
        if (next == x) break;
        x = next;
    }
    return grid;
}

void SplineSecondDerivatives(std::span<const double> x, std::span<const double> y, double g, std::span<double> s) {
    RequireSameSize(x.size(), y.size());
    RequireSameSize(x.size(), s.size());
    if (x.size() < 2) return SplineSecond(ArrayColumns{x, y}, 0, 0, g, s);
    SplineSecond(ArrayColumns{x, y}, x.front(), x.back(), g, s);
}

void SplineSecondDerivatives(const TPointStore& points, double g, std::span<double> s) {
    if (points.size() < 2) return SplineSecond(StoreColumns{points}, 0, 0, g, s);
    SplineSecond(StoreColumns{points}, points.front().X, points.back().X, g, s);
}

namespace {

// The spline through (x0, y0) and (x1, y1) with second derivatives s0, s1 at gx.
double SplineValue(double x0, double y0, double s0, double x1, double y1, double s1, double gx) {
    const double h = x1 - x0;
    const double a = (x1 - gx) / h;
    const double b = (gx - x0) / h;
    return CheckFinite(a * y0 + b * y1 + ((a * a * a - a) * s0 + (b * b * b - b) * s1) * (h * h) / 6);
}

}  // namespace

void SplineEvaluate(std::span<const double> x, std::span<const double> y, std::span<const double> s,
                    std::span<const double> grid, std::span<double> values) {
    RequireSameSize(x.size(), y.size());
    RequireSameSize(x.size(), s.size());
    RequireSameSize(grid.size(), values.size());
    const std::size_t n = x.size();
    if (n == 0) return;
    if (n == 1) {
        std::fill(values.begin(), values.end(), y[0]);
        return;
    }
    // below = number of points whose X is below the grid value; it only grows
    // along an ascending grid, so the walk over the points is shared.
    std::size_t below = 0;
    double previous = -std::numeric_limits<double>::infinity();
    for (std::size_t k = 0; k < grid.size(); ++k) {
        const double gx = grid[k];
        if (gx < previous)  // not ascending: find the place again
            below = static_cast<std::size_t>(std::lower_bound(x.begin(), x.end(), gx) - x.begin());
        while (below < n && x[below] < gx) ++below;
        previous = gx;
        const std::size_t lo = below == 0 ? 0 : std::min(below - 1, n - 2);
        const std::size_t hi = lo + 1;
        values[k] = SplineValue(x[lo], y[lo], s[lo], x[hi], y[hi], s[hi], gx);
    }
}

void SplineEvaluate(const TPointStore& points, std::span<const double> s, std::span<const double> grid,
                    std::span<double> values) {
    RequireSameSize(points.size(), s.size());
    RequireSameSize(grid.size(), values.size());
    const std::size_t n = points.size();
    if (n == 0) return;
    if (n == 1) {
        std::fill(values.begin(), values.end(), points.front().Y);
        return;
    }
    // The same walk as over arrays: it stands at point below, with the two
    // points before it at hand.
    std::size_t below = 0;
    TPointStore::const_iterator it = points.begin();
    struct XY {
        double x = 0, y = 0;
    };
    XY last1, last2;  // points below - 1 and below - 2
    double previous = -std::numeric_limits<double>::infinity();
    for (std::size_t k = 0; k < grid.size(); ++k) {
        const double gx = grid[k];
        if (gx < previous) {  // not ascending: walk again from the first point
            below = 0;
            it = points.begin();
        }
        while (below < n && it.X() < gx) {
            last2 = last1;
            last1 = XY{it.X(), it.Y()};
            ++it;
            ++below;
        }
        previous = gx;
        XY lo, hi;
        std::size_t l;
        if (below == 0) {
            TPointStore::const_iterator next = it;
            ++next;
            lo = XY{it.X(), it.Y()};
            hi = XY{next.X(), next.Y()};
            l = 0;
        } else if (below < n) {
            lo = last1;
            hi = XY{it.X(), it.Y()};
            l = below - 1;
        } else {
            lo = last2;
            hi = last1;
            l = n - 2;
        }
        values[k] = SplineValue(lo.x, lo.y, s[l], hi.x, hi.y, s[l + 1], gx);
    }
}

namespace {

// e^d for 0 <= d <= 1.25 without a library call, so the weight loop
// vectorises: Taylor series about 0.5 (|r| <= 0.75), degree 16, error below
// half an ulp before rounding of the evaluation.
constexpr int kExpDegree = 16;
constexpr double kExpLimit = 1.25;

struct ExpCoefficients {
    double c[kExpDegree + 1];
    constexpr ExpCoefficients() : c() {
        const double sqrtE = 1.6487212707001281468;  // e^0.5
        double f = 1;
        for (int k = 0; k <= kExpDegree; ++k) {
            if (k > 0) f *= k;
            c[k] = sqrtE / f;
        }
    }
};
constexpr ExpCoefficients kExp;
static_assert(kExpDegree == 16, "the vector evaluation spells out 17 coefficients");

inline double ExpNear(double d) {
    const double r = d - 0.5;
    double p = kExp.c[kExpDegree];
    for (int k = kExpDegree - 1; k >= 0; --k) p = p * r + kExp.c[k];
    return p;
}

struct WeightedSums {
    double w = 0, wu = 0, wy = 0, wuu = 0, wuy = 0;
};

// The DWLS sums over all points for grid values whose distances stay within
// the polynomial's range. Vectors of four weights (two SSE2 registers, or one
// AVX2 register in the clone picked at run time on processors that have it),
// with one accumulator per sum, so the loop has no branch and no serial
// dependency.
typedef double Vec __attribute__((vector_size(32)));
constexpr std::size_t kWidth = sizeof(Vec) / sizeof(double);

__attribute__((target_clones("avx2", "default"))) void SumWeightsNear(const double* u, const double* y,
                                                                        std::size_t n, double u0, double t,
                                                                        WeightedSums& out) {
    const Vec zero{};
    const Vec vu0 = zero + u0, vt = zero + t, half = zero + 0.5;
    Vec sw{}, swu{}, swy{}, swuu{}, swuy{};
    std::size_t i = 0;
    for (; i + kWidth <= n; i += kWidth) {
        Vec ui, yi;
        std::memcpy(&ui, u + i, sizeof ui);
        std::memcpy(&yi, y + i, sizeof yi);
        const Vec diff = vu0 - ui;
        const Vec d = diff < zero ? -diff : diff;
        // Estrin's scheme: the same polynomial as ExpNear with a short
        // dependency chain.
        const Vec r = d - half;
        const Vec r2 = r * r, r4 = r2 * r2, r8 = r4 * r4;
        const double* c = kExp.c;
        const Vec q0 = (c[0] + c[1] * r) + (c[2] + c[3] * r) * r2;
        const Vec q1 = (c[4] + c[5] * r) + (c[6] + c[7] * r) * r2;
        const Vec q2 = (c[8] + c[9] * r) + (c[10] + c[11] * r) * r2;
        const Vec q3 = (c[12] + c[13] * r) + (c[14] + c[15] * r) * r2;
        const Vec p = (q0 + q1 * r4) + ((q2 + q3 * r4) + c[16] * r8) * r8;
        const Vec w = p / (d * d * d + vt);
        const Vec wu = w * ui;
        sw += w;
        swu += wu;
        swy += w * yi;
        swuu += wu * ui;
        swuy += wu * yi;
    }
    WeightedSums s;
    for (; i < n; ++i) {
        const double d = std::fabs(u0 - u[i]);
        const double w = ExpNear(d) / (d * d * d + t);
        s.w += w;
        s.wu += w * u[i];
        s.wy += w * y[i];
        s.wuu += w * u[i] * u[i];
        s.wuy += w * u[i] * y[i];
    }
    for (std::size_t l = 0; l < kWidth; ++l) {
        s.w += sw[l];
        s.wu += swu[l];
        s.wy += swy[l];
        s.wuu += swuu[l];
        s.wuy += swuy[l];
    }
    out = s;
}

WeightedSums SumWeightsFar(const double* u, const double* y, std::size_t n, double u0, double t) {
    WeightedSums s;
    for (std::size_t i = 0; i < n; ++i) {
        const double d = std::fabs(u0 - u[i]);
        const double w = std::exp(d) / (d * d * d + t);
        s.w += w;
        s.wu += w * u[i];
        s.wy += w * y[i];
        s.wuu += w * u[i] * u[i];
        s.wuy += w * u[i] * y[i];
    }
    return s;
}

}  // namespace

void DWLSEvaluate(std::span<const double> x, std::span<const double> y, double xmin, double xmax, double tension,
                  std::span<const double> grid, std::span<double> values) {
    RequireSameSize(x.size(), y.size());
    RequireSameSize(grid.size(), values.size());
    if (!(tension > 0)) throw Exception("Fitting tension must be positive");
    const double range = CheckFinite(xmax - xmin);
    if (x.empty()) throw EInvalidOp(kInvalidOpMessage);
    const std::size_t n = x.size();
    std::vector<double> u(n);
    double umin = std::numeric_limits<double>::infinity(), umax = -umin;
    for (std::size_t i = 0; i < n; ++i) {
        u[i] = Divide(x[i] - xmin + range, range);
        umin = std::min(umin, u[i]);
        umax = std::max(umax, u[i]);
    }
    for (std::size_t k = 0; k < grid.size(); ++k) {
        const double u0 = Divide(grid[k] - xmin + range, range);
        const double reach = std::max(std::fabs(u0 - umin), std::fabs(u0 - umax));
        WeightedSums s;
        if (reach <= kExpLimit)
            SumWeightsNear(u.data(), y.data(), n, u0, tension, s);
        else
            s = SumWeightsFar(u.data(), y.data(), n, u0, tension);
        const double b = Divide(s.w * s.wuy - s.wu * s.wy, s.w * s.wuu - s.wu * s.wu);
        values[k] = CheckFinite(b * u0 + Divide(s.wy, s.w) - b * Divide(s.wu, s.w));
    }
}

namespace {

// A forward cursor over Y values: an array's, or the store's points read in
// place. *c is the current value, ++c moves on.
struct StoreYCursor {
    TPointStore::const_iterator it;
    double operator*() const { return it.Y(); }
    StoreYCursor& operator++() {
        ++it;
        return *this;
    }
};

template <class Cursor>
void RunningAverageOf(Cursor y, std::size_t n, double a, std::span<double> fitted) {
    RequireSameSize(n, fitted.size());
    if (n == 0) return;
    CheckFinite(a);
    double s = *y;
    fitted[0] = s;
    bool finite = std::isfinite(s);
    for (std::size_t i = 1; i < n; ++i) {
        s = *++y * a + (1 - a) * s;
        fitted[i] = s;
        finite &= std::isfinite(s);
    }
    if (!finite) throw EOverflow(kOverflowMessage);
}

// Trailing window read from the values themselves (a second cursor w values
// behind); the running sum is compensated (Neumaier) so that a long series
// does not drift.
template <class Cursor>
void MovingAverageOf(Cursor y, std::size_t n, std::size_t w, std::span<double> fitted) {
    RequireSameSize(n, fitted.size());
    if (n == 0) return;
    if (w < 1) throw Exception("Invalid Running Average limit");
    double sum = 0, comp = 0;
    auto add = [&](double v) {
        const double t = sum + v;
        if (std::fabs(sum) >= std::fabs(v))
            comp += (sum - t) + v;
        else
            comp += (v - t) + sum;
        sum = t;
    };
    bool finite = true;
    Cursor behind = y;
    for (std::size_t i = 0; i < n; ++i, ++y) {
        if (i >= w) {
            add(-*behind);
            ++behind;
        }
        add(*y);
        const std::size_t count = i < w ? i + 1 : w;
        fitted[i] = (sum + comp) / static_cast<double>(count);
        finite &= std::isfinite(fitted[i]);
    }
    if (!finite) throw EOverflow(kOverflowMessage);
}

}  // namespace

void RunningAverage(std::span<const double> y, double a, std::span<double> fitted) {
    RunningAverageOf(y.data(), y.size(), a, fitted);
}

void RunningAverage(const TPointStore& points, double a, std::span<double> fitted) {
    RunningAverageOf(StoreYCursor{points.begin()}, points.size(), a, fitted);
}

std::size_t MovingAverageWindow(double cv) {
    static const char* const kMessage = "Invalid Running Average limit";
    if (!(cv > 0)) throw Exception(kMessage);
    const double q = 1 / cv;
    // Windows beyond 2^62 values all mean "every point so far".
    constexpr double kCap = 4611686018427387904.0;  // 2^62
    if (!(q < kCap)) return static_cast<std::size_t>(kCap);
    // Round the quotient to 9 significant digits in decimal, so that the
    // reciprocals of decimal limits such as 0.05 give the intended 20.
    char text[64];
    std::snprintf(text, sizeof text, "%.8e", q);
    const double rounded = std::strtod(text, nullptr);
    const std::int64_t w = Trunc64(std::floor(rounded));
    if (w < 2) throw Exception(kMessage);
    return static_cast<std::size_t>(w);
}

void MovingAverage(std::span<const double> y, std::size_t w, std::span<double> fitted) {
    MovingAverageOf(y.data(), y.size(), w, fitted);
}

void MovingAverage(const TPointStore& points, std::size_t w, std::span<double> fitted) {
    MovingAverageOf(StoreYCursor{points.begin()}, points.size(), w, fitted);
}

}  // namespace fits
