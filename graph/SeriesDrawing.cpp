// Series drawing: appearance settings of TSeries and TSeries::Draw with its
// bound lines, fitted curve, connecting line and point marks.
//
// Lines go to the canvas as polylines of at most 15000 points; each run
// starts with the last point of the previous run, so a long series has no
// gap.
//
// Raster fast paths (the picture stays the same pixel for pixel):
//  - A solid one-pixel line on a raster canvas is reduced per pixel column.
//    All segments between points of one column are vertical and together
//    cover the rows from the column's lowest to its highest point (the last
//    point's row is painted by the segment that leaves the column), so the
//    column can be replaced by first point, top row, bottom row, last point:
//    the segments entering and leaving the column are kept exactly. Only the
//    column of the series' last point needs care, because nothing leaves it
//    and the canvas does not paint a line's end point; it is drawn as the
//    rows that the full path really covers. Columns left of the visible
//    area collapse to their last point and the path ends at the first point
//    right of it: segments outside the visible columns paint nothing.
//    Column boundaries are values of X found by bisection on XToPixel, so
//    the points are compared, not mapped.
//  - Marks on a raster canvas are collected per pixel column, the column's
//    rows found from exact value thresholds in a tight loop. A mark that a
//    later mark at the same position covers again is skipped (it would be
//    painted over exactly), and so is a square whose rows later squares of
//    the column cover. A square is drawn as the rectangle with the same
//    pixels; squares filled in their outline's colour do not depend on their
//    order, so each column's squares merge into solid boxes.
// Dashed and dotted lines, wider pens and every vector target (metafile,
// printer, SVG) draw the full data.
#include <QPaintEngine>
#include <QTransform>
#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "Numeric.h"
#include "Plotek.h"

namespace {

bool gFastRaster = true;

constexpr std::size_t kRunPoints = 15000;
constexpr int kFarPixel = 20000;  // the mappings clamp offsets beyond this

// Hands positions to the canvas as polylines of at most kRunPoints points,
// each run beginning with the last point of the previous one. The buffer
// lives for one drawing.
class PolylineRuns {
public:
    explicit PolylineRuns(TCanvas& canvas) : canvas_(canvas) { buffer_.reserve(kRunPoints + 1); }
    PolylineRuns(const PolylineRuns&) = delete;
    PolylineRuns& operator=(const PolylineRuns&) = delete;

    void Add(QPoint p) {
        buffer_.push_back(p);
        if (buffer_.size() == kRunPoints) {
            canvas_.Polyline(buffer_);
            buffer_.erase(buffer_.begin(), buffer_.end() - 1);
        }
    }
    void Finish() {
        if (buffer_.size() >= 2) canvas_.Polyline(buffer_);
        buffer_.clear();
    }

private:
    TCanvas& canvas_;
    std::vector<QPoint> buffer_;
};

// True when the canvas draws one-pixel lines with its own raster rules, so
// the reduced path gives the same pixels as the full one.
bool RasterCanvas(const TCanvas& canvas) {
    if (!canvas.Active() || canvas.IsPrinterCanvas()) return false;
    const QPainter* p = canvas.Painter();
    const QPaintEngine* engine = p->paintEngine();
    return engine && engine->type() == QPaintEngine::Raster && p->worldTransform().type() == QTransform::TxNone;
}

bool ReducibleLine(const TCanvas& canvas) {
    if (!gFastRaster || !RasterCanvas(canvas)) return false;
    const TPen& pen = canvas.Pen();
    return pen.Width() == 1 && (pen.Style() == psSolid || pen.Style() == psInsideFrame);
}

bool UsableScale(double s) { return std::isfinite(s) && s > 0; }

// The visible area lies inside the range where the mappings are monotone.
bool InsideFarLimits(const TRect& r) {
    return r.Left > -kFarPixel && r.Top > -kFarPixel && r.Right <= kFarPixel && r.Bottom <= kFarPixel;
}

// The smallest double x for which the monotone predicate holds (it holds
// for every larger x), searched from a guess close to it: -inf when it holds
// everywhere, +inf when nowhere. On a logarithmic axis only positive x are
// tried; the predicate is false for the others.
template <class Pred>
double SmallestWhere(Pred pred, double guess, bool positiveOnly) {
    constexpr double kTiny = std::numeric_limits<double>::min();
    auto holds = [&](double x) { return (!positiveOnly || x > 0) && pred(x); };
    auto ulp = [](double x) {
        const double a = std::fabs(x);
        const double u = std::nextafter(a, std::numeric_limits<double>::infinity()) - a;
        return u > 0 ? u : std::numeric_limits<double>::denorm_min();
    };
    if (!std::isfinite(guess)) guess = positiveOnly ? 1.0 : 0.0;
    if (positiveOnly && !(guess > 0)) guess = kTiny;
    double lo = guess, hi = guess;
    if (holds(guess)) {
        bool found = false;
        for (double step = ulp(guess); std::isfinite(step); step *= 2) {
            lo = guess - step;
            if (positiveOnly && !(lo > 0)) lo = kTiny;
            if (!holds(lo)) {
                found = true;
                break;
            }
            if (positiveOnly && lo == kTiny) return lo;  // every positive x
        }
        if (!found) return -std::numeric_limits<double>::infinity();
    } else {
        bool found = false;
        for (double step = ulp(guess); std::isfinite(step); step *= 2) {
            hi = guess + step;
            if (!std::isfinite(hi)) break;
            if (holds(hi)) {
                found = true;
                break;
            }
            lo = hi;
        }
        if (!found) return std::numeric_limits<double>::infinity();
    }
    // Bisection: lo does not hold, hi does.
    for (;;) {
        double mid = std::isfinite(hi - lo) ? lo + (hi - lo) / 2 : lo / 2 + hi / 2;
        if (!(mid > lo && mid < hi)) mid = std::nextafter(lo, hi);
        if (!(mid < hi)) break;
        if (holds(mid))
            hi = mid;
        else
            lo = mid;
    }
    return hi;
}

// Pixel columns as ranges of X: End(c) is the smallest X with XToPixel(X) > c,
// so for any X, X < End(c) exactly when its column is at most c. XToPixel is
// monotone below column 20000.
class Columns {
public:
    explicit Columns(const TPlotek& graph) : g_(graph), log_(graph.XAxis().LogScale()) {}

    int Of(double x) const { return g_.XToPixel(x); }

    double End(int c) const {
        const TAxis& ax = g_.XAxis();
        const double offset = (double(c) + 0.5 - g_.Dimensions().LeftMargin()) / ax.PixelScale;
        const double guess = log_ ? ax.Min() * std::exp(offset) : ax.Min() + offset;
        return SmallestWhere([&](double x) { return g_.XToPixel(x) > c; }, guess, log_);
    }

private:
    const TPlotek& g_;
    bool log_;
};

// Rows of a linear Y axis from the range's top row to its bottom row, found
// from exact value thresholds: Row(v) equals the Y mapping of v for every v
// in the axis range, without the cost of the mapping.
class Rows {
public:
    template <class MapY>
    Rows(const TAxis& axis, int topMargin, MapY mapY) {
        top_ = mapY(axis.Max());
        const int bottom = mapY(axis.Min());
        slope_ = -axis.PixelScale;
        intercept_ = axis.Max() * axis.PixelScale + topMargin - top_ + 0.5;
        // lower_[k]: the smallest value whose row is at most top_ + k.
        for (int r = top_; r <= bottom; ++r) {
            const double guess = axis.Max() - (double(r) + 0.5 - topMargin) / axis.PixelScale;
            lower_.push_back(SmallestWhere([&](double v) { return mapY(v) <= r; }, guess, false));
        }
    }
    // The row of a value within the axis range.
    int Of(double v) const { return top_ + Index(v); }
    // Of(v) - Top(), cheap enough for every point of a series.
    int Index(double v) const {
        const int last = int(lower_.size()) - 1;
        // A first guess from the linear mapping; the thresholds decide.
        double d = v * slope_ + intercept_;
        d = d > 0 ? (d < last ? d : last) : 0;  // also for a NaN guess
        int k = int(d);
        while (k < last && v < lower_[std::size_t(k)]) ++k;
        while (k > 0 && !(v < lower_[std::size_t(k - 1)])) --k;
        return k;
    }
    int Top() const { return top_; }

private:
    std::vector<double> lower_;
    int top_ = 0;
    double slope_ = 0, intercept_ = 0;
};

// Appends p unless it repeats the previous position.
void Emit(std::vector<QPoint>& out, QPoint p) {
    if (out.empty() || out.back() != p) out.push_back(p);
}

// Runs of about kChunkPoints consecutive points (a run never splits points of
// equal X, so a run's first point is found by LowerBound of its X) with the
// extremes and the last value of their Y.
constexpr std::uint32_t kChunkPoints = 64;
struct Chunks {
    std::vector<double> firstX, lastX, minY, maxY, lastY;
    std::vector<std::uint32_t> size;
    std::size_t Count() const { return size.size(); }
};

// Walks the points in X order; with chunks, whole runs inside a column are
// taken from their summary instead of point by point.
template <class It, class Reposition>
class PointWalk {
public:
    PointWalk(It first, It last, const Chunks* chunks, Reposition reposition)
        : it_(first), last_(last), chunks_(chunks), reposition_(reposition) {
        if (chunks_ && chunks_->Count() > 0) remain_ = chunks_->size[0];
    }
    bool AtEnd() const { return it_ == last_; }
    const TDataPoint& Point() const { return *it_; }
    It Iterator() const { return it_; }
    void Next() {
        ++it_;
        if (chunks_ && --remain_ == 0 && ++chunk_ < chunks_->Count()) remain_ = chunks_->size[chunk_];
    }
    // At the start of a run that lies wholly below xEnd: its summary, and the
    // walk moves past it.
    bool TakeRunBelow(double xEnd, double& minY, double& maxY, double& lastY, double& lastX) {
        if (!chunks_ || chunk_ >= chunks_->Count() || remain_ != chunks_->size[chunk_]) return false;
        if (!(chunks_->lastX[chunk_] < xEnd)) return false;
        minY = chunks_->minY[chunk_];
        maxY = chunks_->maxY[chunk_];
        lastY = chunks_->lastY[chunk_];
        lastX = chunks_->lastX[chunk_];
        ++chunk_;
        if (chunk_ < chunks_->Count()) {
            remain_ = chunks_->size[chunk_];
            moved_ = true;
        } else {
            it_ = last_;
            moved_ = false;
        }
        return true;
    }
    // After runs were taken: the iterator catches up with the walk.
    void Settle() {
        if (!moved_) return;
        moved_ = false;
        it_ = reposition_(chunks_->firstX[chunk_]);
    }

private:
    It it_, last_;
    const Chunks* chunks_;
    Reposition reposition_;
    std::size_t chunk_ = 0;
    std::uint32_t remain_ = 0;
    bool moved_ = false;
};

// The reduced path of a polyline through the points [first, last) (in X
// order) with the values value(point), drawn inside `visible`. mapY maps a
// value to its row and must be monotone non-increasing; value(p) is
// p.Y - shift whenever chunks are given.
template <class It, class ValueOf, class MapY, class Reposition>
void ReducePath(const TPlotek& g, It first, It last, ValueOf value, MapY mapY, const TRect& visible,
                const Chunks* chunks, double shift, Reposition reposition, std::vector<QPoint>& out) {
    out.clear();
    if (first == last) return;
    const Columns columns(g);
    PointWalk<It, Reposition> walk(first, last, chunks, reposition);

    // Points left of the visible columns: only the last one matters.
    const double visibleStart = columns.End(visible.Left - 1);
    if (walk.Point().X < visibleStart) {
        double prevX = walk.Point().X, prevV = value(walk.Point());
        for (;;) {
            double lo, hi, lastY, lastX;
            if (walk.TakeRunBelow(visibleStart, lo, hi, lastY, lastX)) {
                prevX = lastX;
                prevV = lastY - shift;
                continue;
            }
            walk.Settle();
            if (walk.AtEnd() || !(walk.Point().X < visibleStart)) break;
            prevX = walk.Point().X;
            prevV = value(walk.Point());
            walk.Next();
        }
        Emit(out, QPoint(columns.Of(prevX), mapY(prevV)));
    }

    while (!walk.AtEnd()) {
        const int c = columns.Of(walk.Point().X);
        if (c >= visible.Right) {
            // The first point right of the visible columns ends the path.
            Emit(out, QPoint(c, mapY(value(walk.Point()))));
            return;
        }
        const double end = columns.End(c);
        const It columnStart = walk.Iterator();
        const double firstV = value(walk.Point());
        double vmin = firstV, vmax = firstV, lastV = firstV;
        walk.Next();
        for (;;) {
            double lo, hi, lastY, lastX;
            if (walk.TakeRunBelow(end, lo, hi, lastY, lastX)) {
                vmin = std::min(vmin, lo - shift);
                vmax = std::max(vmax, hi - shift);
                lastV = lastY - shift;
                continue;
            }
            walk.Settle();
            if (walk.AtEnd() || !(walk.Point().X < end)) break;
            const double v = value(walk.Point());
            vmin = std::min(vmin, v);
            vmax = std::max(vmax, v);
            lastV = v;
            walk.Next();
        }
        if (!walk.AtEnd()) {
            Emit(out, QPoint(c, mapY(firstV)));
            Emit(out, QPoint(c, mapY(vmax)));
            Emit(out, QPoint(c, mapY(vmin)));
            Emit(out, QPoint(c, mapY(lastV)));
            continue;
        }
        // The series' last column: its last point is not painted, so the
        // rows are the ones the full path covers. With the rows of the
        // column's points in order, the last run of equal rows contributes
        // only the segment that reaches it; every earlier row is covered, and
        // so is everything between them.
        std::vector<int> rows;
        for (It p = columnStart; p != last; ++p) rows.push_back(mapY(value(*p)));
        const int yLast = rows.back();
        std::size_t stretch = rows.size() - 1;
        while (stretch > 0 && rows[stretch - 1] == yLast) --stretch;
        Emit(out, QPoint(c, rows.front()));
        if (stretch == 0) return;  // one row only: nothing inside the column
        const auto [pmin, pmax] = std::minmax_element(rows.begin(), rows.begin() + std::ptrdiff_t(stretch));
        int lo = *pmin, hi = *pmax;
        if (yLast < lo) lo = yLast + 1;
        if (yLast > hi) hi = yLast - 1;
        Emit(out, QPoint(c, lo));
        Emit(out, QPoint(c, hi + 1));  // not painted: the path ends here
        return;
    }
}

}  // namespace

// ---------------------------------------------------------------- defaults

TColor TSeries::DefaultColor(std::int32_t number) {
    switch (number) {
        case 2: return clBlue;
        case 3: return clRed;
        case 4: return clGray;
        case 5: return clMaroon;
        default: return clGreen;
    }
}

TPointShape TSeries::DefaultPointShape(std::int32_t number) {
    switch (number) {
        case 1: return pt_Square;
        case 2: return pt_Circle;
        case 3: return pt_Diamond;
        case 4: return pt_Cross;
        case 5: return pt_Square;
        default: return pt_Circle;
    }
}

TPenStyle TSeries::DefaultLineStyle(std::int32_t number) {
    switch (number) {
        case 2: return psDash;
        case 3: return psDot;
        case 4: return psDashDot;
        case 5: return psDashDotDot;
        default: return psSolid;
    }
}

void TSeries::SetFastRaster(bool on) { gFastRaster = on; }
bool TSeries::FastRaster() { return gFastRaster; }

// ---------------------------------------------------------------- setters

namespace {
template <class T>
bool Store(T& field, T v) {
    if (field == v) return false;
    field = v;
    return true;
}

// Point sizes of shapes other than the wide point: at least 2, and even.
std::uint16_t EvenPointSize(std::uint16_t v) {
    if (v < 2) v = 2;
    if (v % 2 != 0) v = v == 0xFFFF ? 0xFFFE : std::uint16_t(v + 1);
    return v;
}
}  // namespace

void TSeries::SetShowLines(bool v) {
    if (Store(showLines_, v)) Changed(kChangeAppearance);
}
void TSeries::SetShowPoints(bool v) {
    if (Store(showPoints_, v)) Changed(kChangeAppearance);
}
void TSeries::SetLineColor(TColor v) {
    if (Store(lineColor_, v)) Changed(kChangeAppearance);
}
void TSeries::SetPointColor(TColor v) {
    if (Store(pointColor_, v)) Changed(kChangeAppearance);
}
void TSeries::SetBoundsColor(TColor v) {
    if (Store(boundsColor_, v)) Changed(kChangeAppearance);
}
void TSeries::SetLineStyle(TPenStyle v) {
    if (Store(lineStyle_, v)) Changed(kChangeAppearance);
}
void TSeries::SetBoundsLineStyle(TPenStyle v) {
    if (Store(boundsLineStyle_, v)) Changed(kChangeAppearance);
}
void TSeries::SetBoundsType(TBoundsType v) {
    if (Store(boundsType_, v)) Changed(kChangeAppearance);
}
void TSeries::SetLegendStatus(TLegendStatus v) {
    if (Store(legendStatus_, v)) Changed(kChangeAppearance);
}

void TSeries::SetPointShape(TPointShape v) {
    if (pointShape_ == v) return;
    pointShape_ = v;
    if (v != pt_WidePoint) pointSize_ = EvenPointSize(pointSize_);
    Changed(kChangeAppearance);
}

void TSeries::SetPointSize(std::uint16_t v) {
    if (pointSize_ == v) return;
    pointSize_ = pointShape_ == pt_WidePoint ? v : EvenPointSize(v);
    Changed(kChangeAppearance);
}

void TSeries::SetBound1(double v) {
    if (Store(bound1_, v) && boundsType_ == bt_AsSet) Changed(kChangeAppearance);
}
void TSeries::SetBound2(double v) {
    if (Store(bound2_, v) && boundsType_ == bt_AsSet) Changed(kChangeAppearance);
}
void TSeries::SetRegressionColor(TColor v) {
    if (Store(regressionColor_, v) && RegressionType() != rt_None) Changed(kChangeAppearance);
}
void TSeries::SetRegressionStyle(TPenStyle v) {
    if (Store(regressionStyle_, v) && RegressionType() != rt_None) Changed(kChangeAppearance);
}

// ---------------------------------------------------------------- drawing

int TSeries::MapY(double v) const { return yAxis_ == &graph_.YAxis() ? graph_.YToPixel(v) : graph_.Y2ToPixel(v); }

void TSeries::Draw() {
    if (!visible_ || Count() < 1) return;
    TPlotek& g = graph_;
    const bool xLog = g.XAxis().LogScale(), yLog = yAxis_->LogScale();
    if (xLog || yLog) {
        if (BoundsStale()) RecalcBounds();
        if ((xLog && !(XMin() > 0)) || (yLog && !(YMin() > 0))) {
            if (g.OnLogError) g.OnLogError(this, number_);
            return;
        }
    }
    const bool clipped = !g.Appearance().PlotOffGraph();
    if (clipped) g.ClipToPlot();
    DrawBoundLines();
    if (RegressionType() != rt_None) DrawFittedCurve();
    if (showLines_) DrawConnectingLine();
    if (clipped) g.ClipToGraph();
    if (showPoints_) DrawPointMarks();
}

void TSeries::DrawBoundLines() {
    if (boundsType_ == bt_None) return;
    double values[6];
    int n = 0;
    if (boundsType_ == bt_AsSet) {
        values[n++] = bound1_;
        values[n++] = bound2_;
    } else {
        // Statistics are taken over the stored Y values; the lines are drawn
        // in plotted units (Y - ZeroValue), like the points.
        const TDataStats s = GetYStats();
        const double m = s.Mean - ZeroValue();
        auto pair = [&](double k) {
            values[n++] = m + k * s.SD;
            values[n++] = m - k * s.SD;
        };
        switch (boundsType_) {
            case bt_1SD: pair(1); break;
            case bt_2SD: pair(2); break;
            case bt_3SD: pair(3); break;
            case bt_123SD:
                pair(1);
                pair(2);
                pair(3);
                break;
            default: return;
        }
    }
    if (BoundsStale()) RecalcBounds();
    TCanvas& canvas = *graph_.DrawCanvas();
    const int x1 = graph_.XToPixel(XMin()), x2 = graph_.XToPixel(XMax());
    for (int i = 0; i < n; ++i) {
        canvas.Pen().SetColor(boundsColor_);
        canvas.Pen().SetStyle(boundsLineStyle_);
        const int y = MapY(values[i]);
        graph_.DrawLine(x1, y, x2, y);
    }
}

// Chunk summaries of the series' Y for the line reduction. A listener marks
// them stale on every change of the points or the zero (the flag outlives
// the series, whose base announces its destruction after the summary is
// gone); a held-back change is not announced yet, so a pending one means the
// summary is not used.
struct TSeries::LineSummary {
    Chunks chunks;
    std::shared_ptr<bool> stale = std::make_shared<bool>(true);
    std::int32_t count = -1;
};

void TSeries::LineSummaryDeleter::operator()(LineSummary* summary) const { delete summary; }

namespace {
// Series shorter than this are walked point by point.
constexpr std::int32_t kSummaryMinPoints = 4096;
}  // namespace

const TSeries::LineSummary* TSeries::CurrentLineSummary() {
    if (Count() < kSummaryMinPoints || (holdUpdates_ && changePending_)) return nullptr;
    if (!lineSummary_) {
        lineSummary_.reset(new LineSummary);
        SetListener(lineSummary_.get(), [stale = lineSummary_->stale](TDataSeries&, std::uint8_t code) {
            if (code != kChangeAppearance) *stale = true;
        });
    }
    LineSummary& s = *lineSummary_;
    const bool same = !*s.stale && s.count == Count() && !s.chunks.lastX.empty() && s.chunks.lastX.back() == Last().X &&
                      s.chunks.lastY.back() == Last().Y && s.chunks.firstX.front() == First().X;
    if (same) return &s;
    Chunks& c = s.chunks;
    c = Chunks{};
    double prevX = 0;
    for (const TDataPoint& p : Points()) {
        const std::size_t n = c.Count();
        if (n == 0 || (c.size[n - 1] >= kChunkPoints && p.X > prevX)) {
            c.firstX.push_back(p.X);
            c.lastX.push_back(p.X);
            c.minY.push_back(p.Y);
            c.maxY.push_back(p.Y);
            c.lastY.push_back(p.Y);
            c.size.push_back(1);
        } else {
            c.lastX[n - 1] = p.X;
            c.minY[n - 1] = std::min(c.minY[n - 1], p.Y);
            c.maxY[n - 1] = std::max(c.maxY[n - 1], p.Y);
            c.lastY[n - 1] = p.Y;
            ++c.size[n - 1];
        }
        prevX = p.X;
    }
    s.count = Count();
    *s.stale = false;
    return &s;
}

namespace {

// Draws the points [first, last) as one line in the canvas's current pen:
// reduced per column when the canvas and the mappings allow it, otherwise
// every point.
// chunks (with shift) summarise value(p) = p.Y - shift of the points; reposition
// finds the first point not below an X.
template <class It, class ValueOf, class MapY, class Reposition>
void DrawPath(TPlotek& g, const TAxis& yAxis, It first, It last, ValueOf value, MapY mapY, const Chunks* chunks,
              double shift, Reposition reposition) {
    TCanvas& canvas = *g.DrawCanvas();
    const TRect visible = canvas.ClipRect();
    PolylineRuns runs(canvas);
    if (ReducibleLine(canvas) && UsableScale(g.XAxis().PixelScale) && UsableScale(yAxis.PixelScale) &&
        InsideFarLimits(visible)) {
        std::vector<QPoint> path;
        ReducePath(g, first, last, value, mapY, visible, chunks, shift, reposition, path);
        for (const QPoint& p : path) runs.Add(p);
    } else {
        for (It it = first; it != last; ++it) runs.Add(QPoint(g.XToPixel(it->X), mapY(value(*it))));
    }
    runs.Finish();
}

}  // namespace

void TSeries::DrawFittedCurve() {
    if (Count() < 2) return;
    if (RegressionDirty()) ComputeFit();
    TCanvas& canvas = *graph_.DrawCanvas();
    canvas.Pen().SetColor(regressionColor_);
    canvas.Pen().SetStyle(regressionStyle_);
    const double zero = ZeroValue();
    auto value = [zero](const TDataPoint& p) { return p.Fitted - zero; };
    auto mapY = [this](double v) { return MapY(v); };
    if (RegressionType() == rt_Spline || RegressionType() == rt_DWLS) {
        auto none = [this](double) { return CurvePoints().end(); };
        DrawPath(graph_, *yAxis_, CurvePoints().begin(), CurvePoints().end(), value, mapY, nullptr, 0, none);
    } else {
        auto none = [this](double) { return Points().end(); };
        DrawPath(graph_, *yAxis_, Points().begin(), Points().end(), value, mapY, nullptr, 0, none);
    }
}

void TSeries::DrawConnectingLine() {
    TCanvas& canvas = *graph_.DrawCanvas();
    canvas.Pen().SetColor(lineColor_);
    canvas.Pen().SetStyle(lineStyle_);
    const double zero = ZeroValue();
    auto value = [zero](const TDataPoint& p) { return p.Y - zero; };
    auto mapY = [this](double v) { return MapY(v); };
    const LineSummary* summary = ReducibleLine(canvas) ? CurrentLineSummary() : nullptr;
    auto reposition = [this](double x) { return LowerBound(x); };
    DrawPath(graph_, *yAxis_, Points().begin(), Points().end(), value, mapY, summary ? &summary->chunks : nullptr,
             zero, reposition);
}

void TPlotek::DrawPointMark(TPointShape shape, int x, int y, int h) {
    TCanvas& c = *DrawCanvas();
    // Corners of any size at any position saturate: a mark far off stays far off.
    const int xl = SaturateInt(std::int64_t(x) - h), xr = SaturateInt(std::int64_t(x) + h);
    const int yt = SaturateInt(std::int64_t(y) - h), yb = SaturateInt(std::int64_t(y) + h);
    switch (shape) {
        case pt_Square: {
            const QPoint pts[4] = {{xl, yt}, {xr, yt}, {xr, yb}, {xl, yb}};
            c.Polygon(pts);
            break;
        }
        case pt_Circle: c.Ellipse(xl, yt, xr, yb); break;
        case pt_Diamond: {
            const QPoint pts[4] = {{x, yt}, {xr, y}, {x, yb}, {xl, y}};
            c.Polygon(pts);
            break;
        }
        case pt_Cross:
            DrawLine(xl, y, xr, y);
            DrawLine(x, yt, x, yb);
            break;
        case pt_WidePoint: break;
    }
}

void TSeries::DrawPointMarks() {
    TPlotek& g = graph_;
    TCanvas& canvas = *g.DrawCanvas();
    // Brush and pen width are left as the drawing found them, on every path.
    struct Restore {
        TPlotek& g;
        TCanvas& canvas;
        int width;
        bool wide;
        ~Restore() {
            canvas.Brush().SetColor(g.Color());
            canvas.Brush().SetStyle(bsClear);
            if (wide) canvas.Pen().SetWidth(width);
        }
    } restore{g, canvas, canvas.Pen().Width(), pointShape_ == pt_WidePoint};

    canvas.Pen().SetColor(pointColor_);
    canvas.Pen().SetStyle(psSolid);
    canvas.Brush().SetStyle(bsSolid);
    canvas.Brush().SetColor(fillPoints_ ? pointColor_ : g.Color());
    // Beyond this half size a mark covers every device alike; the bound keeps
    // the mark arithmetic below far from the integer limits.
    constexpr int kMaxHalfSize = 1 << 24;
    const int h = std::min(RoundSaturated((pointSize_ / 2) * g.DrawScale), kMaxHalfSize);
    if (pointShape_ == pt_WidePoint) {
        canvas.Pen().SetWidth(h);
        canvas.Pen().SetColor(pointColor_);
        DrawWidePoints();
        return;
    }

    const bool offGraph = g.Appearance().PlotOffGraph();
    const double zero = ZeroValue();
    const double yMin = yAxis_->Min(), yMax = yAxis_->Max(), xMax = g.XAxis().Max();
    auto first = offGraph ? Points().begin() : LowerBound(g.XAxis().Min());
    const auto last = Points().end();

    const bool fast = gFastRaster && RasterCanvas(canvas) && UsableScale(g.XAxis().PixelScale) &&
                      UsableScale(yAxis_->PixelScale) && canvas.Pen().Width() == 1;
    if (!fast) {
        for (auto it = first; it != last; ++it) {
            if (!offGraph && it->X > xMax) break;
            const double v = it->Y - zero;
            if (!offGraph && !(v >= yMin && v <= yMax)) continue;
            g.DrawPointMark(pointShape_, g.XToPixel(it->X), MapY(v), h);
        }
        return;
    }

    // Raster: the marks are collected per pixel column. Marks of one column
    // differ only in their row; a mark that a later mark of the column covers
    // again is painted over exactly, so only the last mark at each row is
    // drawn, in the order of those last marks. A square is the rectangle with
    // the same pixels (outline, then inside).
    const TColor brushColor = canvas.Brush().Color();
    const bool square = pointShape_ == pt_Square && h >= 1;
    // A square filled in the pen's colour is one solid block: every mark of
    // the series paints the same colour, so the picture is the union of the
    // marks whatever their order, and each column's marks merge into boxes.
    const bool solidBlock = square && brushColor == pointColor_;
    auto drawMark = [&](int x, int y) {
        if (!square) {
            g.DrawPointMark(pointShape_, x, y, h);
        } else if (solidBlock) {
            canvas.FillRect(TRect{x - h, y - h, x + h + 1, y + h + 1});
        } else {
            canvas.Rectangle(x - h, y - h, x + h + 1, y + h + 1);
        }
    };
    auto mapY = [this](double v) { return MapY(v); };
    std::optional<Rows> rows;
    if (!yAxis_->LogScale() && yMin < yMax) rows.emplace(*yAxis_, g.Dimensions().TopMargin(), mapY);
    // Rows inside the band of the axis range are collected per column; a
    // mark outside the band is drawn at once.
    const int bandTop = g.Dimensions().TopMargin() - 1;
    const int bandSize = std::max(0, int(g.PaintHeight) - g.Dimensions().TopMargin() - g.Dimensions().BottomMargin() + 3);
    // Solid blocks: the rows present in the column, as bits.
    const std::size_t words = std::size_t(bandSize) / 64 + 1;
    std::vector<std::uint64_t> present(words, 0);
    bool anyPresent = false;
    // Other marks: the column's rows in drawing order, and scratch flags.
    std::vector<int> columnRows;
    std::vector<int> latestFirst;
    std::vector<std::uint8_t> seen(std::size_t(bandSize), 0);
    // Rows already covered by later marks of the column (squares up to a
    // modest size; larger ones are simply all drawn).
    const bool trackCover = square && h <= 64;
    std::vector<std::uint8_t> covered(trackCover ? std::size_t(bandSize + 2 * h) : 0, 0);
    int column = 0;
    auto flush = [&] {
        if (solidBlock) {
            if (!anyPresent) return;
            anyPresent = false;
            // Marks whose boxes touch or overlap (rows at most 2h + 1 apart)
            // form one box.
            int runLo = -1, runHi = -1;
            for (std::size_t w = 0; w < words; ++w) {
                std::uint64_t bits = present[w];
                present[w] = 0;
                while (bits) {
                    const int k = int(w) * 64 + std::countr_zero(bits);
                    bits &= bits - 1;
                    if (runHi >= 0 && k - runHi <= 2 * h + 1) {
                        runHi = k;
                        continue;
                    }
                    if (runHi >= 0)
                        canvas.FillRect(TRect{column - h, bandTop + runLo - h, column + h + 1, bandTop + runHi + h + 1});
                    runLo = runHi = k;
                }
            }
            canvas.FillRect(TRect{column - h, bandTop + runLo - h, column + h + 1, bandTop + runHi + h + 1});
            return;
        }
        if (columnRows.empty()) return;
        // From the column's last mark backwards: each row at its last mark.
        latestFirst.clear();
        for (std::size_t i = columnRows.size(); i-- > 0;) {
            const int k = columnRows[i];
            if (!seen[std::size_t(k)]) {
                seen[std::size_t(k)] = 1;
                latestFirst.push_back(k);
            }
        }
        columnRows.clear();
        for (int k : latestFirst) seen[std::size_t(k)] = 0;
        if (trackCover) {
            // A square whose rows later squares of the column all cover is
            // painted over exactly: they span the same columns.
            std::size_t kept = 0;
            for (int k : latestFirst) {
                std::uint8_t* rowsOf = covered.data() + k;  // rows k - h .. k + h, shifted by h
                if (std::find(rowsOf, rowsOf + 2 * h + 1, 0) == rowsOf + 2 * h + 1) continue;
                std::fill(rowsOf, rowsOf + 2 * h + 1, 1);
                latestFirst[kept++] = k;
            }
            latestFirst.resize(kept);
            for (int k : latestFirst) std::fill(covered.data() + k, covered.data() + k + 2 * h + 1, 0);
        }
        for (std::size_t i = latestFirst.size(); i-- > 0;) drawMark(column, bandTop + latestFirst[i]);
    };
    // A mark of a point whose row is not found from the thresholds: outside
    // the axis range (off the graph) or on an axis without them.
    auto otherMark = [&](double v) {
        const int y = MapY(v);
        const int k = y - bandTop;
        if (k < 0 || k >= bandSize) {
            if (!solidBlock) flush();  // solid blocks do not depend on the order
            drawMark(column, y);
        } else if (solidBlock) {
            present[std::size_t(k) / 64] |= std::uint64_t{1} << (k % 64);
            anyPresent = true;
        } else {
            columnRows.push_back(k);
        }
    };
    const int rowOffset = rows ? rows->Top() - bandTop : 0;
    const bool rowsInBand = rows && rowOffset >= 0 && rows->Of(yMin) - bandTop < bandSize;
    // The points of one column: those from `it` with X below xStop, at least
    // the first. The common case (a row inside the band from the thresholds)
    // stays in a tight loop.
    auto visitColumn = [&]<bool kSolid>(auto& it, double xStop) {
        do {
            const double v = it->Y - zero;
            if (v >= yMin && v <= yMax && rowsInBand) {
                const int k = rows->Index(v) + rowOffset;
                if constexpr (kSolid) {
                    present[std::size_t(k) / 64] |= std::uint64_t{1} << (k % 64);
                    anyPresent = true;
                } else {
                    columnRows.push_back(k);
                }
            } else if (offGraph || (v >= yMin && v <= yMax)) {
                otherMark(v);
            }
            ++it;
        } while (it != last && it->X < xStop);
    };
    const Columns columns(g);
    // Points beyond the X axis end the visit: X below the next double.
    const double xLimit = offGraph ? std::numeric_limits<double>::infinity()
                                   : std::nextafter(xMax, std::numeric_limits<double>::infinity());
    for (auto it = first; it != last;) {
        const double x = it->X;
        if (!(x < xLimit) && !offGraph) break;
        column = columns.Of(x);
        // Past the monotone range every point is its own column.
        const double columnEnd = column < kFarPixel - 1 && column > -kFarPixel
                                     ? columns.End(column)
                                     : -std::numeric_limits<double>::infinity();
        const double xStop = std::min(columnEnd, xLimit);
        if (solidBlock)
            visitColumn.template operator()<true>(it, xStop);
        else
            visitColumn.template operator()<false>(it, xStop);
        flush();
    }
}

void TSeries::DrawWidePoints() {
    TPlotek& g = graph_;
    const bool offGraph = g.Appearance().PlotOffGraph();
    const double zero = ZeroValue(), xMax = g.XAxis().Max();
    auto it = offGraph ? Points().begin() : LowerBound(g.XAxis().Min());
    const auto last = Points().end();
    while (it != last) {
        const TDataPoint& p = *it;
        const int x = g.XToPixel(p.X), y = MapY(p.Y - zero);
        ++it;
        if (it != last && (offGraph || it->X < xMax)) {
            g.DrawLine(x, y, g.XToPixel(it->X), y);
            continue;
        }
        // The last point visited: its bar runs to the end of the X axis.
        if (p.X < xMax) g.DrawLine(x, y, g.XToPixel(xMax), y);
        break;
    }
}
