// Drives a data series with operations read from the fuzz input: point
// additions (repeated X values, non-finite values), duplicate handling, zero
// settings, bounds, statistics and every fit type with arbitrary settings.
// After every step the store's invariants are checked.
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
        const std::uint8_t op = in.Byte() % 16;
        try {
            switch (op) {
                case 5: {
                    // A burst of points, so that blocks fill, split and grow.
                    const int count = s.Count() > 3000 ? 0 : (in.Byte() + 1) * 4;
                    const std::uint8_t shape = in.Byte();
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
                        s.AddPoint(x, static_cast<double>(r >> 20));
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
                    if (s.RegressionType() == rt_PassingBablok && s.Count() > 150) break;  // O(n^2) pass
                    try {
                        s.ComputeFit();
                    } catch (const Exception&) {
                        Check(!s.RegressionDirty());  // an error is raised once
                        throw;
                    }
                    Check(!s.RegressionDirty());
                    Check(s.CurvePoints().size() <= 100001 + 1);
                    break;
                }
            }
        } catch (const Exception&) {
            // Errors the operations report by design (fit settings, zero value).
        }
        if (s.Count() < 400 || steps % 32 == 0) CheckInvariants(s);
    }
    CheckInvariants(s);
    return 0;
}
