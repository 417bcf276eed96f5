// Plot metrics: pixels per axis unit, the value/pixel mappings every drawing
// routine uses (and the inverse mappings of the mouse zoom), the clip
// rectangles of the plot and the graph, and the scan of the data range.
//
// A mapped offset d is rounded to the nearest pixel, halves to the even
// neighbour. Offsets beyond 20000 pixels map to +-20000 without a margin, so
// far-off values stay far outside the control on their own side and never
// reach an integer conversion out of range.
#include <cmath>
#include <cstdlib>

#include "Exceptions.h"
#include "Numeric.h"
#include "Plotek.h"

namespace {

constexpr double kFarPixel = 20000;

// Pixels per unit of the axis (per unit of ln on a logarithmic axis) for a
// plot extent of `pixels`.
double PixelScaleOf(const TAxis& axis, int pixels, const char* rangeError) {
    if (!(axis.Min() < axis.Max())) throw Exception(rangeError);
    const double span = axis.LogScale() ? Ln(axis.Max()) - Ln(axis.Min()) : CheckFinite(axis.Max() - axis.Min());
    return Divide(double(pixels), span);
}

// The offset of `value` from `origin` in pixels: (value - origin) x scale on a
// linear axis, (ln value - ln origin) x scale on a logarithmic one.
double Offset(const TAxis& axis, double value, double origin) {
    if (std::isnan(value)) throw EInvalidOp(kInvalidOpMessage);
    if (axis.LogScale()) return (Ln(value) - Ln(origin)) * axis.PixelScale;
    const double d = (value - origin) * axis.PixelScale;
    // An infinite difference times a zero scale (a plot without room): the
    // exact offset is 0, which the wider type finds.
    if (std::isnan(d)) return double((static_cast<long double>(value) - origin) * axis.PixelScale);
    return d;
}

int ToPixel(double d, int margin) {
    if (std::isnan(d)) throw EInvalidOp(kInvalidOpMessage);
    if (std::fabs(d) <= kFarPixel) return Round(d) + margin;
    return d > 0 ? int(kFarPixel) : -int(kFarPixel);
}

// The value at `pixels` pixels from the axis origin `origin` (no clamping).
double FromPixel(const TAxis& axis, double pixels, double origin) {
    const double q = Divide(pixels, axis.PixelScale);
    if (axis.LogScale()) return CheckFinite(origin * std::exp(q));
    return CheckFinite(origin + q);
}

}  // namespace

// ---------------------------------------------------------------- metrics

void TPlotek::CalcXMetrics() {
    const int pixels = int(PaintWidth) - Dimensions().LeftMargin() - Dimensions().RightMargin();
    XAxis().PixelScale = PixelScaleOf(XAxis(), pixels, "CalcXMetrics: XMin>=XMax");
}

void TPlotek::CalcYMetrics() {
    const int pixels = int(PaintHeight) - Dimensions().TopMargin() - Dimensions().BottomMargin();
    YAxis().PixelScale = PixelScaleOf(YAxis(), pixels, "CalcYMetrics: YMin>=YMax");
}

void TPlotek::CalcY2Metrics() {
    const int pixels = int(PaintHeight) - Dimensions().TopMargin() - Dimensions().BottomMargin();
    YAxis_Second().PixelScale = PixelScaleOf(YAxis_Second(), pixels, "CalcY2Metrics: YMin>=YMax");
}

void TPlotek::CalcMetrics() {
    CalcXMetrics();
    CalcYMetrics();
    CalcY2Metrics();
}

// ---------------------------------------------------------------- mappings

int TPlotek::XToPixel(double x) const {
    return ToPixel(Offset(XAxis(), x, XAxis().Min()), Dimensions().LeftMargin());
}

int TPlotek::YToPixel(double y) const {
    return ToPixel(-Offset(YAxis(), y, YAxis().Max()), Dimensions().TopMargin());
}

int TPlotek::Y2ToPixel(double y) const {
    return ToPixel(-Offset(YAxis_Second(), y, YAxis_Second().Max()), Dimensions().TopMargin());
}

namespace {
// The first device pixel of the logical coordinate v at the ratio, as the
// canvas's fills place it.
int DeviceMargin(int v, double ratio) { return ratio == 1.0 ? v : int(std::floor(v * ratio + 0.5)); }
}  // namespace

int TPlotek::XToDevicePixel(double x, double ratio) const {
    return ToPixel(Offset(XAxis(), x, XAxis().Min()) * ratio, DeviceMargin(Dimensions().LeftMargin(), ratio));
}

int TPlotek::YToDevicePixel(double y, double ratio) const {
    return ToPixel(-Offset(YAxis(), y, YAxis().Max()) * ratio, DeviceMargin(Dimensions().TopMargin(), ratio));
}

int TPlotek::Y2ToDevicePixel(double y, double ratio) const {
    return ToPixel(-Offset(YAxis_Second(), y, YAxis_Second().Max()) * ratio,
                   DeviceMargin(Dimensions().TopMargin(), ratio));
}

double TPlotek::PixelToX(int px) const {
    return FromPixel(XAxis(), double(px) - Dimensions().LeftMargin(), XAxis().Min());
}

double TPlotek::PixelToY(int py) const {
    return FromPixel(YAxis(), double(Dimensions().TopMargin()) - py, YAxis().Max());
}

double TPlotek::PixelToY2(int py) const {
    return FromPixel(YAxis_Second(), double(Dimensions().TopMargin()) - py, YAxis_Second().Max());
}

// ---------------------------------------------------------------- lines and clips

void TPlotek::DrawLine(int x1, int y1, int x2, int y2) {
    drawCanvas_->MoveTo(x1, y1);
    drawCanvas_->LineTo(x2, y2);
}

void TPlotek::ClipToPlot() {
    // The bounds are inclusive; the clip rectangle's right and bottom are not.
    drawCanvas_->SetClipRect(TRect{Dimensions().LeftMargin(), Dimensions().TopMargin(),
                                   int(PaintWidth) - Dimensions().RightMargin() + 1,
                                   int(PaintHeight) - Dimensions().BottomMargin() + 1});
}

void TPlotek::ClipToGraph() { drawCanvas_->SetClipRect(TRect{0, 0, int(PaintWidth) + 1, int(PaintHeight) + 1}); }

// ---------------------------------------------------------------- data range

void TPlotek::ScanDataBounds() {
    for (TSeries* s = seriesHead_; s != nullptr; s = s->Next())
        if (s->BoundsStale()) s->RecalcBounds();

    // Each axis takes its range from the first series that counts for it and
    // widens it with every later one. A series without points has no range.
    struct Widen {
        TAxis& axis;
        bool first = true;
        void Add(double lo, double hi) {
            if (first) {
                axis.oMin = lo;
                axis.oMax = hi;
                first = false;
                return;
            }
            if (lo < axis.oMin) axis.oMin = lo;
            if (hi > axis.oMax) axis.oMax = hi;
        }
    };
    Widen x{XAxis()}, y{YAxis()}, y2{YAxis_Second()};
    for (TSeries* s = seriesHead_; s != nullptr; s = s->Next()) {
        if (!s->Visible() || s->Count() < 1) continue;
        x.Add(s->XMin(), s->XMax());
        (&s->YAxis() == &YAxis() ? y : y2).Add(s->YMin(), s->YMax());
    }
}
