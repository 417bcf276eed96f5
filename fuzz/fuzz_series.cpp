// Drives a data series with operations read from the fuzz input: point
// additions (repeated X values, non-finite values, bursts of degenerate data),
// duplicate handling, zero settings, bounds, statistics and every fit type
// with arbitrary settings. After every step the store's invariants are
// checked. A further operation runs the Passing-Bablok slope selection on
// degenerate point sets (equal Y, equal X but two, two distinct values) of up
// to a few thousand points, against the median of all slopes sorted. Every
// fit must end within a time budget: a selection that spins aborts.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "DataSeries.h"
#include "Exceptions.h"
#include "FuzzInput.h"
#include "SlopeSelection.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

void CheckInvariants(const TDataSeries& s) {
    std::int32_t n = 0;
    double prevX = -std::numeric_limits<double>::infinity();
    std::vector<bool> seen(static_cast<std::size_t>(s.LastId()) + 1);
    double xmin = 0, xmax = 0, ymin = 0, ymax = 0;
    for (const TDataPoint& p : s.Points()) {
        Check(std::isfinite(p.X) && std::isfinite(p.Y));
        Check(p.X >= prevX);
        if (!s.AllowDuplicates()) Check(n == 0 || p.X > prevX);
        Check(p.Id >= 1 && p.Id <= s.LastId());
        Check(!seen[static_cast<std::size_t>(p.Id)]);
        seen[static_cast<std::size_t>(p.Id)] = true;
        if (n == 0) {
            xmin = xmax = p.X;
            ymin = ymax = p.Y;
        }
        xmin = std::fmin(xmin, p.X);
        xmax = std::fmax(xmax, p.X);
        ymin = std::fmin(ymin, p.Y);
        ymax = std::fmax(ymax, p.Y);
        prevX = p.X;
        ++n;
    }
    Check(n == s.Count());
    if (n > 0) {
        Check(s.First().X == xmin && s.Last().X == xmax);
        if (!s.BoundsStale()) {
            Check(s.XMin() <= xmin && s.XMax() >= xmax);
            // Relative bounds, compared the way they were computed.
            Check(s.YMin() <= ymin - s.ZeroValue() && s.YMax() >= ymax - s.ZeroValue());
        }
    }
}

// Far above what any fit here takes, even under the sanitizers.
constexpr auto kFitBudget = std::chrono::seconds(20);

template <typename F>
void WithinBudget(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    struct Check {
        std::chrono::steady_clock::time_point start;
        ~Check() {
            if (std::chrono::steady_clock::now() - start > kFitBudget) std::abort();
        }
    } check{start};
    f();
}

// Degenerate point sets of shape `kind`, ascending X.
void DegenerateSet(std::uint8_t kind, std::size_t n, std::uint32_t r, std::vector<double>& x, std::vector<double>& y) {
    x.clear();
    y.clear();
    for (std::size_t i = 0; i < n; ++i) {
        r = r * 1664525u + 1013904223u;
        const double bit = static_cast<double>((r >> 16) & 1);
        double xi = static_cast<double>(i), yi = 0;
        switch (kind % 6) {
            case 0: yi = 0; break;                                      // all Y zero
            case 1: yi = (i % 2 ? -0.0 : 0.0); break;                   // signed zeros
            case 2: xi = i == 0 ? 1 : i == 1 ? 2 : 0; yi = bit; break;  // equal X but two
            case 3: xi = bit; yi = static_cast<double>((r >> 20) & 1); break;  // two X, two Y
            case 4: yi = bit * 1e6 - 5e5; break;                        // two Y values
            default: yi = i == n / 2 ? 1 : 3.25; break;                 // equal Y but one
        }
        x.push_back(xi);
        y.push_back(yi);
    }
    std::vector<std::size_t> order(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return x[a] < x[b]; });
    std::vector<double> sx, sy;
    for (std::size_t i : order) {
        sx.push_back(x[i]);
        sy.push_back(y[i]);
    }
    x.swap(sx);
    y.swap(sy);
}

// The estimate as written down: every slope of distinct X sorted, -1 left
// out, the median shifted by the count below -1 (clamped to the last); and
// the confidence bounds, the order statistics M1 + K and M2 + K (0 and 0
// when unbounded).
struct Sorted {
    double median = 0, low = 0, high = 0;
    bool bounded = false;
};

Sorted SortedSlopes(const std::vector<double>& x, const std::vector<double>& y, double level) {
    std::vector<double> s;
    std::size_t k = 0;
    for (std::size_t i = 0; i < x.size(); ++i)
        for (std::size_t j = i + 1; j < x.size(); ++j) {
            if (x[i] == x[j]) continue;
            const double v = (y[i] - y[j]) / (x[i] - x[j]);
            if (v == -1.0) continue;
            k += v < -1.0;
            s.push_back(v);
        }
    Sorted r;
    const std::size_t n = s.size();
    if (n < 2) return r;
    std::sort(s.begin(), s.end());
    auto at = [&](std::size_t rank) { return s[std::min(rank, n) - 1]; };
    r.median = n % 2 ? at((n + 1) / 2 + k) : (at(n / 2 + k) + at(n / 2 + k + 1)) / 2;
    const double points = static_cast<double>(x.size());
    const double c = fits::NormalQuantile(1 - (1 - level) / 2) * std::sqrt(points * (points - 1) * (2 * points + 5) / 18);
    const double m1 = std::nearbyint((static_cast<double>(n) - c) / 2);
    if (m1 >= 1 && static_cast<double>(n) - m1 + 1 + static_cast<double>(k) <= static_cast<double>(n)) {
        const auto M1 = static_cast<std::size_t>(m1), M2 = n - M1 + 1;
        r.bounded = true;
        r.low = s[M1 + k - 1];
        r.high = s[M2 + k - 1];
    }
    return r;
}

void CheckDegenerateSelection(Input& in) {
    const std::uint8_t kind = in.Byte();
    const std::uint8_t path = in.Byte();
    const std::size_t n = 2 + (static_cast<std::size_t>(in.Byte()) << 2 | in.Byte() % 4);  // up to 1025
    std::vector<double> x, y;
    DegenerateSet(kind, n, in.Byte() * 2654435761u + 7, x, y);
    fits::slopes::Options options;
    switch (path % 4) {
        case 1: options.bandCapacity = 8 + path; break;
        case 2: options.margin = 1 + path % 8; break;
        case 3: options.exactBisection = n <= 300; break;  // one O(n^2) pass per step
        default: break;
    }
    static constexpr double kLevels[] = {0.95, 0.9, 0.99, 0.5};
    options.confidenceLevel = kLevels[path / 4 % 4];
    fits::PassingBablokResult r;
    WithinBudget([&] { r = fits::slopes::PassingBablok(x, y, options); });
    const Sorted want = SortedSlopes(x, y, options.confidenceLevel);
    Check(r.Slope == want.median);
    Check(r.Bounded == want.bounded);
    if (r.Bounded) Check(r.SlopeLow == want.low && r.SlopeHigh == want.high && r.SlopeLow <= r.Slope && r.Slope <= r.SlopeHigh);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Small deferral sizes, so that short inputs reach the deferred paths.
    TPointStore::Deferral().from = 32;
    TPointStore::Deferral().batch = 8;
    Input in(data, size);
    TDataSeries s;
    s.SetMaxPoints(2000);
    int limitCalls = 0;
    s.OnPointLimit = [&](TDataSeries&) { ++limitCalls; };
    int steps = 0;
    while (!in.Empty() && steps++ < 400) {
        const std::uint8_t op = in.Byte() % 17;
        try {
            switch (op) {
                case 5: {
                    // A burst of points, so that blocks fill, split and grow.
                    const int count = s.Count() > 3000 ? 0 : (in.Byte() + 1) * 4;
                    const std::uint8_t shape = in.Byte();
                    const std::uint8_t yShape = in.Byte();
                    std::uint32_t r = in.Byte() * 2654435761u + 1;
                    const int range = 1 + (shape >> 2) * 16;
                    for (int i = 0; i < count; ++i) {
                        r = r * 1664525u + 1013904223u;
                        double x;
                        switch (shape & 3) {
                            case 0: x = i; break;
                            case 1: x = -i; break;
                            case 2: x = static_cast<double>((r >> 8) % static_cast<std::uint32_t>(range)); break;
                            default: x = (i % 2 ? i : -i) * 0.5; break;
                        }
                        // Random Y, or degenerate: all equal, two values, all equal but a few.
                        double y;
                        switch (yShape & 3) {
                            case 0: y = static_cast<double>(r >> 20); break;
                            case 1: y = 0; break;
                            case 2: y = static_cast<double>((r >> 20) & 1); break;
                            default: y = (r >> 24) == 0 ? 1.0 : 2.0; break;
                        }
                        s.AddPoint(x, y);
                    }
                    break;
                }
                case 0: case 1: case 2: case 3: case 4: {
                    const double x = in.Value();
                    const double y = in.Value();
                    const std::int32_t before = s.Count();
                    const bool finite = std::isfinite(x) && std::isfinite(y);
                    try {
                        s.AddPoint(x, y);
                        Check(finite);
                    } catch (const EInvalidOp&) {
                        Check(!finite && s.Count() == before);
                    }
                    break;
                }
                case 6: s.SetAllowDuplicates(in.Byte() & 1); break;
                case 7: s.DeleteDuplicates(); break;
                case 8: s.SetAutoZero(in.Byte() & 1); break;
                case 9: s.SetZeroValue(in.Value()); break;
                case 10: s.RecalcBounds(); break;
                case 11: {
                    const TDataStats x = s.GetXStats();
                    const TDataStats y = s.GetYStats();
                    Check(x.Valid && y.Valid);
                    if (!x.Failed && s.Count() >= 2) Check(!(x.SD < 0));
                    break;
                }
                case 12: s.SetRegressionType(static_cast<TRegressionType>(in.Byte() % 10)); break;
                case 13: {
                    const std::uint8_t sel = in.Byte();
                    std::int32_t v = static_cast<std::int32_t>(sel % 40) - 3;
                    if (sel >= 250) v = sel == 255 ? std::numeric_limits<std::int32_t>::max() : 100000 + (sel - 252);
                    s.SetControlValue1(v);
                    break;
                }
                case 14: {
                    static constexpr double kTable[] = {0.05, 0.1, 0.3, 0.5, 0.6, 0, -1, 1e30, 1e-12, 2};
                    const std::uint8_t sel = in.Byte();
                    s.SetControlValue2(sel < 200 ? kTable[sel % 10] : in.RawDouble());
                    break;
                }
                case 15: {
                    // Large curves only on small series keep each input fast.
                    if (s.ControlValue1() > 2000 && s.ControlValue1() <= 100000 && s.Count() > 8) break;
                    // Passing-Bablok's O(n^2) pass: far beyond the sizes where the
                    // selection narrows (about 110 points), short of slowing
                    // every input down.
                    if (s.RegressionType() == rt_PassingBablok && s.Count() > 2000) break;
                    try {
                        WithinBudget([&] { s.ComputeFit(); });
                    } catch (const Exception&) {
                        Check(!s.RegressionDirty());  // an error is raised once
                        throw;
                    }
                    Check(!s.RegressionDirty());
                    Check(s.CurvePoints().size() <= 100001 + 1);
                    break;
                }
                case 16: CheckDegenerateSelection(in); break;
            }
        } catch (const Exception&) {
            // Errors the operations report by design (fit settings, zero value).
        }
        if (s.Count() < 400 || steps % 32 == 0) CheckInvariants(s);
    }
    CheckInvariants(s);
    return 0;
}
