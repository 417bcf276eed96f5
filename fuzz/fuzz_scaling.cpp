// The axis scaling on random settings and data ranges (subnormal, huge,
// equal, reversed): the automatic range for linear, logarithmic and date
// axes, the step of the drawing and the tick walk the axis drawing makes.
// Checks: a step the routines return is finite and positive, the walk's
// ticks rise and their number stays within what the range and step allow,
// and only the system's exceptions escape. A spinning loop trips the
// runner's timeout.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <utility>

#include "Exceptions.h"
#include "FuzzInput.h"
#include "FuzzQt.h"
#include "Plotek.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

void CheckStep(double s) { Check(std::isfinite(s) && s > 0); }

// A data bound: the usual values, subnormals, or the extremes of the range.
double Bound(Input& in) {
    switch (in.Byte() % 8) {
        case 0: return std::ldexp(static_cast<double>(in.Byte()), -1074);
        case 1: return (in.Bool() ? -1 : 1) * std::numeric_limits<double>::max() / (1 + in.Byte());
        case 2: return 1 + in.Bits32() / 16.0;  // a date
        default: return in.Value();
    }
}

// Walks the ticks as the axis drawing does, with the same stopping rule.
void WalkTicks(TAxis& axis, double maxTicks) {
    const long double limit = axis.Max() + (static_cast<long double>(axis.Max()) - axis.Min()) * 0.001L;
    TTickCursor cursor = axis.TickCursor();
    double t = axis.FirstTick(cursor);
    double count = 0;
    while (t < limit) {
        Check(++count <= maxTicks);
        const TTick next = axis.NextTick(cursor, t);
        if (!(next.Value > t)) break;
        t = next.Value;
    }
}

void Scale(Input& in, TPlotek& g, TAxis& axis) {
    g.Appearance().SetMinSteps(in.U16());
    g.Appearance().SetMaxSteps(in.U16());
    axis.SetLogScale(in.Bool());
    axis.SetShowAsTime(in.Bool());
    axis.SetDateTickType(Dateticks(in.Byte() % (dt_custom + 1)));
    axis.SetAutoStepping(in.Bool());
    axis.SetLogCycleDivisions(in.U16());
    axis.StoreRange(Bound(in), Bound(in));
    axis.StoreStepSize(in.Bool() ? in.RawDouble() : in.Value());
    axis.oMin = Bound(in);
    axis.oMax = Bound(in);
    if (axis.oMin > axis.oMax && in.Bool()) std::swap(axis.oMin, axis.oMax);

    // The automatic range, as AutoSize picks it with or without data.
    if (in.Bool()) {
        axis.NoDataRange();
    } else if (axis.LogScale()) {
        if (axis.oMin > 0) axis.SetLogMinMax();
    } else if (axis.ShowAsTime()) {
        axis.SetTimeMinMax();
    } else {
        axis.SetMinMax();
    }
    if (!axis.Valid()) return;

    long double range = static_cast<long double>(axis.Max()) - axis.Min();
    // A log axis that falls back to linear ticks walks dates like a date axis.
    const bool linear = !axis.LogScale() || axis.LinearFallback;
    if (axis.ShowAsTime() && linear) {
        // As the drawing does: coarser tick types while the range holds more
        // than MaxSteps steps of the type, the range laid out anew for each.
        const long double maxSteps = g.Appearance().MaxSteps();
        axis.StoreStepSize(axis.DateStep());
        while (axis.DateTickType() != dt_custom && range / axis.StepSize() > maxSteps) {
            axis.StoreDateTickType(Dateticks(axis.DateTickType() + 1));
            axis.StoreStepSize(axis.DateStep());
            axis.SetTimeMinMax();
            range = static_cast<long double>(axis.Max()) - axis.Min();
        }
        if (!axis.Valid()) return;
        const double step = axis.StepSize();
        CheckStep(step);
        // Month steps are 28 to 31 days against a DateStep of 30. A calendar
        // type is walked whatever the range: the loop leaves about MaxSteps.
        const long double n = range / step * 1.2L + 3;
        if (n < 1e6) WalkTicks(axis, static_cast<double>(n));
    } else if (linear) {
        const double step = axis.GetStep();
        CheckStep(step);
        axis.StoreStepSize(step);
        const long double n = range / step + 3;
        if (n < 1e6) WalkTicks(axis, static_cast<double>(n));
    } else {
        axis.BuildLogTicks();
        // At most 11 ticks a decade, one more decade at either end.
        const long double decades = std::log10(static_cast<long double>(axis.Max()) / axis.Min());
        WalkTicks(axis, static_cast<double>(11 * (decades + 3)));
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    StartQtOffscreen(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in(data, size);
    auto g = std::make_unique<TPlotek>();
    g->SetPlotting(false);
    try {
        Scale(in, *g, in.Bool() ? g->XAxis() : g->YAxis());
    } catch (const Exception&) {
        // A defined failure: floating-point faults of absurd ranges, or the
        // scaling's own "GetStep entered with bad range" and the like.
    }
    return 0;
}
