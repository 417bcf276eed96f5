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
//    Column boundaries are values of X found by bisection on XToPixel (and
//    kept while the X mapping stays the same), so the points are compared,
//    not mapped. Runs of points are taken from summaries of their Y, which
//    are renewed only where the points changed; where a boundary falls inside
//    a run, from summaries of its pieces of 16 points. The columns' values
//    are kept until the points, the X mapping or the clip change; points
//    added right of the last one are taken into them (the last column, the
//    tail, or new columns) instead; the tail's rows are kept for the Y
//    mapping and extended by the values added to it. The rows are mapped two
//    at a time, and the path goes to TCanvas::MonotonePolyline, which paints
//    each pixel column's rows as one run (the solid pen's picture is the
//    union of its segments). Those runs are kept too, and painted again in
//    the pen of the time while the columns' values, both mappings, the clip
//    and the pen style stay the same (from the second repaint on regrouped
//    by rows, a few adjacent pixels a store).
//  - At a device pixel ratio other than 1 the solid one-pixel line is placed
//    in device pixels and reduced per device pixel column the same way; the
//    canvas widens each pixel of its one-pixel rule to a square as wide as
//    the ratio, so equal one-pixel pictures stay equal.
//  - The same reduction on vector targets (metafile, printer, SVG) for a
//    solid pen of at most one unit, without the raster rules for the last
//    column and without cutting at the visible columns: the recorded
//    segments cover the same geometry as the full path's.
//  - Marks on a raster canvas are collected per pixel column, the column's
//    rows found from exact value thresholds in a tight loop. A mark that a
//    later mark at the same position covers again is skipped (it would be
//    painted over exactly), and so is a square whose rows later squares of
//    the column cover. A square is drawn as the rectangle with the same
//    pixels; squares filled in their outline's colour do not depend on their
//    order, so each column's squares merge into solid boxes.
//  - Marks on a vector target (metafile, printer, SVG) and antialiased marks
//    are collected the same way, and only the last mark at each position is
//    recorded, in the order of those last marks: marks of one series at the
//    same integer position are the same shape in the same pen and brush, and
//    the last one covers every earlier one exactly, whatever was drawn in
//    between (antialiased, drawing it again would only darken its rim).
//  - Dashed and dotted lines (and solid ones the reduction does not take)
//    take summarised runs whole where their points form one straight
//    stretch of pixels, read X once for a run inside one column, and map
//    without per-point checks where the offsets are in range. On the
//    canvas's own raster rules the polyline runs then drop repeated
//    positions and go to TCanvas::PolylineByColumns, which draws the
//    segments inside one pixel column as that column's final rows; on
//    vector devices they also join straight stretches. The same pixels and
//    dash phases either way. The polylines handed to PolylineByColumns are
//    kept per series (one set for the line, one for the fitted curve) and
//    replayed while the points, both mappings, the values' shift, the clip,
//    the device pixel ratio and the pen style stay the same.
// Wider pens draw the full data.
#include <QPaintEngine>
#include <QTransform>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <algorithm>
#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "MarkReduction.h"
#include "Numeric.h"
#include "Plotek.h"

namespace {

bool gFastRaster = true;

constexpr std::size_t kRunPoints = 15000;
constexpr int kFarPixel = 20000;  // the mappings clamp offsets beyond this

// The polylines a styled line handed to TCanvas::PolylineByColumns, in
// order: all their points, and where each one ends.
struct StyledRuns {
    std::vector<QPoint> points;
    std::vector<std::size_t> ends;
    void Clear() {
        points.clear();
        ends.clear();
    }
    void Add(std::span<const QPoint> run) {
        points.insert(points.end(), run.begin(), run.end());
        ends.push_back(points.size());
    }
    void Replay(TCanvas& canvas) const {
        std::size_t from = 0;
        for (const std::size_t end : ends) {
            canvas.PolylineByColumns(std::span<const QPoint>(points.data() + from, end - from));
            from = end;
        }
    }
};

// Hands positions to the canvas as polylines of at most kRunPoints points,
// each run beginning with the last point of the previous one. The buffer
// lives for one drawing.
//
// With merge, a run keeps its points (a styled pen starts its pattern anew
// with each polyline, so the runs stay where they are) but drops what
// changes no pixel and no geometry: a point repeating the previous position
// (a segment of no length paints nothing and moves no dash phase) and the
// middle point of a vertical or horizontal stretch running on in the same
// direction (the one segment covers the same pixels, in the same order, with
// the same dash phases, as the two).
class PolylineRuns {
public:
    // The buffer has a spare slot: a merging Add writes its point there
    // before it knows whether the point stays.
    // With device, the positions are device pixels (TCanvas::DevicePolyline).
    // With byColumns the runs go to PolylineByColumns, which draws the same
    // pixels as Polyline; repeated positions are dropped, nothing else.
    PolylineRuns(TCanvas& canvas, bool merge, bool device = false, bool byColumns = false)
        : canvas_(canvas),
          merge_(merge),
          byColumns_(byColumns),
          whole_(canvas.Antialiased()),
          device_(device),
          buffer_(kRunPoints + 1) {}
    PolylineRuns(const PolylineRuns&) = delete;
    // With byColumns: every run handed to the canvas is also kept in record.
    void Record(StyledRuns* record) { record_ = record; }
    PolylineRuns& operator=(const PolylineRuns&) = delete;

    // Inlined into the point loops: the end of a run is out of line.
    [[gnu::always_inline]] void Add(QPoint p) {
        if (byColumns_ && size_ > 0) {
            // A point repeating the previous position is written to the
            // spare slot and not counted (no branch on the data).
            buffer_[size_] = p;
            size_ += std::size_t(p != buffer_[size_ - 1]);
        } else if (!merge_ || size_ == 0) {
            buffer_[size_++] = p;
        } else {
            // Without branches on the data: a repeated point is written to
            // the spare slot and not counted, a point that runs on replaces
            // the last one, any other is appended.
            const QPoint b = buffer_[size_ - 1];
            const bool same = p == b;
            const bool runsOn = !same && size_ >= 2 && RunsOn(buffer_[size_ - 2], b, p);
            buffer_[size_ - std::size_t(runsOn)] = p;
            size_ += std::size_t(!same && !runsOn);
        }
        if (++inRun_ == kRunPoints) [[unlikely]]
            NextRun(p);
    }
    // With merge: the same as adding count points that run from `from` to
    // `to` along one vertical or horizontal line without turning back (a
    // straight stretch, which merging keeps as its two ends), when no run
    // ends inside it; false, with nothing added, otherwise.
    bool AddStretch(QPoint from, QPoint to, std::size_t count) {
        if (inRun_ + count >= kRunPoints) return false;
        Add(from);
        Add(to);
        inRun_ += count - 2;
        return true;
    }
    // The same as Add(p) count times (merge only): the repeats add nothing
    // but end runs where single points would.
    void AddRepeated(QPoint p, std::size_t count) {
        Add(p);
        for (std::size_t left = count - 1; left > 0;) {
            const std::size_t take = std::min(left, kRunPoints - inRun_);
            inRun_ += take;
            left -= take;
            if (inRun_ == kRunPoints) NextRun(p);
        }
    }
    void Finish() {
        if (inRun_ >= 2) Draw();
        if (whole_ && line_.size() >= 2) canvas_.Polyline(line_);
        line_.clear();
        size_ = 0;
        inRun_ = 0;
    }

private:
    // b lies strictly between a and c on one vertical or horizontal line
    // (a != b, b != c).
    static bool RunsOn(QPoint a, QPoint b, QPoint c) {
        const bool vertical = (a.x() == b.x()) && (b.x() == c.x()) && ((a.y() < b.y()) == (b.y() < c.y()));
        const bool horizontal = (a.y() == b.y()) && (b.y() == c.y()) && ((a.x() < b.x()) == (b.x() < c.x()));
        return vertical | horizontal;
    }
    // Draws the run that ends at p and starts the next one there.
    [[gnu::noinline]] void NextRun(QPoint p) {
        Draw();
        buffer_[0] = p;
        size_ = 1;
        inRun_ = 1;
    }
    // An antialiased canvas fills each polyline's stroke as one area, so its
    // runs are joined and handed over whole at the end: separate runs would
    // blend twice where they meet.
    void Draw() {
        if (!whole_) {
            const std::span<const QPoint> run(buffer_.data(), size_);
            if (device_)
                canvas_.DevicePolyline(run);
            else if (byColumns_) {
                canvas_.PolylineByColumns(run);
                if (record_) record_->Add(run);
            }
            else
                canvas_.Polyline(run);
            return;
        }
        // Each run after the first begins with the previous run's last point.
        line_.insert(line_.end(), buffer_.begin() + (line_.empty() ? 0 : 1), buffer_.begin() + std::ptrdiff_t(size_));
    }

    TCanvas& canvas_;
    bool merge_;
    bool byColumns_;
    bool whole_;
    bool device_;
    std::vector<QPoint> line_;  // the joined runs (whole_ only)
    std::vector<QPoint> buffer_;
    StyledRuns* record_ = nullptr;
    std::size_t size_ = 0;   // points in the buffer
    std::size_t inRun_ = 0;  // points given for the current run
};

// The X of the point at an iterator, and value(point), read without
// building the whole point where the store and the value allow it.
template <class It>
double XAt(const It& it) {
    if constexpr (requires { it.X(); })
        return it.X();
    else
        return it->X;
}
template <class ValueOf, class It>
double ValueAt(const ValueOf& value, const It& it) {
    if constexpr (std::is_invocable_v<const ValueOf&, const It&>)
        return value(it);
    else
        return value(*it);
}

// XToPixel and the Y mappings on a linear axis without their checks, for
// every offset within the far limit: (value - origin) x scale rounded to the
// nearest pixel, halves to even, which is what the mappings compute when the
// floating-point rounding mode is the default. Everything else (a log axis,
// another rounding mode, far or undefined offsets) takes the checked mapping.
template <class Checked>
class FastMap {
public:
    FastMap(const TAxis& axis, double origin, int margin, bool down, Checked checked)
        : fast_(!axis.LogScale() && std::fegetround() == FE_TONEAREST),
          origin_(origin),
          scale_(down ? -axis.PixelScale : axis.PixelScale),  // -((v - o) s) exactly
          margin_(margin),
          checked_(checked) {}
    // Whether v maps without the checked mapping: then its row depends only
    // on the origin, the scale and the margin.
    bool Near(double v) const { return fast_ && std::fabs((v - origin_) * scale_) <= kFarPixel; }
    bool SameAs(double origin, double scale, int margin) const {
        return std::bit_cast<std::uint64_t>(origin) == std::bit_cast<std::uint64_t>(origin_) &&
               std::bit_cast<std::uint64_t>(scale) == std::bit_cast<std::uint64_t>(scale_) && margin == margin_;
    }
    double Origin() const { return origin_; }
    double Scale() const { return scale_; }
    int Margin() const { return margin_; }
    int operator()(double v) const {
        if (fast_) {
            const double d = (v - origin_) * scale_;
            // Adding and taking away 1.5 x 2^52 leaves d rounded to an
            // integer in the current (nearest, halves to even) mode.
            if (std::fabs(d) <= kFarPixel) return int((d + kRounder) - kRounder) + margin_;
        }
        return checked_(v);
    }
    // put(i, (*this)(value(i))) for every i < n. The fast rows are computed
    // two at a time without branches on the data; the values that need the
    // checked mapping are mapped again, in order, in a second loop that runs
    // only when there are any.
    template <class Value, class Put>
    void MapAll(std::size_t n, Value value, Put put) const {
        if (!fast_) {
            for (std::size_t i = 0; i < n; ++i) put(i, checked_(value(i)));
            return;
        }
        bool far = false;
        std::size_t i = 0;
#if defined(__SSE2__)
        const __m128d origin = _mm_set1_pd(origin_), scale = _mm_set1_pd(scale_), limit = _mm_set1_pd(kFarPixel),
                      rounder = _mm_set1_pd(kRounder), magnitude = _mm_castsi128_pd(_mm_set1_epi64x(INT64_MAX));
        const __m128i margin = _mm_set1_epi32(margin_);
        int nearAll = 3;
        for (; i + 2 <= n; i += 2) {
            const __m128d d = _mm_mul_pd(_mm_sub_pd(_mm_set_pd(value(i + 1), value(i)), origin), scale);
            const __m128d near = _mm_cmple_pd(_mm_and_pd(d, magnitude), limit);  // false for NaN
            nearAll &= _mm_movemask_pd(near);
            // Rounded as the scalar mapping rounds; far values become 0.
            const __m128d rounded = _mm_sub_pd(_mm_add_pd(_mm_and_pd(d, near), rounder), rounder);
            const __m128i rows = _mm_add_epi32(_mm_cvttpd_epi32(rounded), margin);
            put(i, _mm_cvtsi128_si32(rows));
            put(i + 1, _mm_cvtsi128_si32(_mm_shuffle_epi32(rows, 1)));
        }
        far = nearAll != 3;
#endif
        for (; i < n; ++i) {
            const double d = (value(i) - origin_) * scale_;
            const bool near = std::fabs(d) <= kFarPixel;  // false for NaN
            far |= !near;
            put(i, int(near ? (d + kRounder) - kRounder : 0.0) + margin_);
        }
        if (!far) return;
        for (std::size_t k = 0; k < n; ++k)
            if (!(std::fabs((value(k) - origin_) * scale_) <= kFarPixel)) put(k, checked_(value(k)));
    }

private:
    static constexpr double kRounder = 6755399441055744.0;
    bool fast_;
    double origin_, scale_;
    int margin_;
    Checked checked_;
};

template <class T>
constexpr bool kIsFastMap = false;
template <class Checked>
constexpr bool kIsFastMap<FastMap<Checked>> = true;

// True when the canvas draws one-pixel lines with its own raster rules, so
// the reduced path gives the same pixels as the full one.
bool RasterCanvas(const TCanvas& canvas) {
    if (!canvas.Active() || canvas.IsPrinterCanvas()) return false;
    const QPainter* p = canvas.Painter();
    const QPaintEngine* engine = p->paintEngine();
    return engine && engine->type() == QPaintEngine::Raster && p->worldTransform().type() == QTransform::TxNone;
}

// A recording or vector device, painted with its own (not raster) engine.
bool VectorCanvas(const TCanvas& canvas) {
    if (!canvas.Active()) return false;
    const QPaintEngine* engine = canvas.Painter()->paintEngine();
    return engine && engine->type() != QPaintEngine::Raster;
}

// How a line in the canvas's current pen may be reduced per pixel column.
//  - kRaster: the canvas's own one-pixel raster rules, so the reduced path
//    must give the same pixels (the series' last column needs care).
//  - kVector: a recording or vector device (metafile, printer, SVG). The
//    device gets integer coordinates, so the points of one pixel column lie
//    on one vertical line and first, top, bottom and last cover the same
//    segments as all of them: the same geometry at any scale, for a pen of
//    at most one unit (a wider pen's joins would depend on the order).
//  - kAntialiased: an antialiased raster canvas fills the area the pen
//    covers (round joins and caps). The points of one column lie on one
//    vertical line, so first, top, bottom and last cover the same area as
//    all of them, the series' last point included; the columns outside the
//    visible area collapse as for kRaster.
enum class Reduction { kNone, kRaster, kVector, kAntialiased };

Reduction LineReduction(const TCanvas& canvas) {
    if (!gFastRaster || !canvas.Active()) return Reduction::kNone;
    const TPen& pen = canvas.Pen();
    if (pen.Width() > 1 || !(pen.Style() == psSolid || pen.Style() == psInsideFrame)) return Reduction::kNone;
    if (RasterCanvas(canvas) && canvas.Antialiased()) return Reduction::kAntialiased;
    if (RasterCanvas(canvas)) return pen.Width() == 1 ? Reduction::kRaster : Reduction::kNone;
    const QPaintEngine* engine = canvas.Painter()->paintEngine();
    if (!engine || engine->type() == QPaintEngine::Raster) return Reduction::kNone;  // transformed raster
    return Reduction::kVector;
}

// Whether a line in the canvas's current pen may drop repeated positions
// and join straight stretches (PolylineRuns): the canvas's own one-pixel
// raster rules, or a vector device with a pen of at most one unit. Qt's
// own raster strokes (other pens, transformed images) draw every point.
bool MergeableLine(const TCanvas& canvas) {
    if (!gFastRaster || !canvas.Active() || canvas.Pen().Width() > 1) return false;
    if (RasterCanvas(canvas)) return canvas.Pen().Width() == 1;
    const QPaintEngine* engine = canvas.Painter()->paintEngine();
    return engine && engine->type() != QPaintEngine::Raster;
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
// monotone below column 20000. With a device pixel ratio other than 1 the
// columns are device pixel columns (XToDevicePixel).
//
// The boundaries depend on the X mapping alone (the axis minimum, scale and
// kind, the left margin, the ratio), so they are kept between drawings while
// it stays the same: every series of a graph, and every repaint that only
// changes data, finds them without the bisection.
class Columns {
public:
    explicit Columns(const TPlotek& graph, double ratio = 1.0)
        : g_(graph),
          log_(graph.XAxis().LogScale()),
          ratio_(ratio),
          fast_(graph.XAxis(), graph.XAxis().Min(), graph.Dimensions().LeftMargin(), false, XMapping{&graph}) {
        Cache& k = TheCache();
        const TAxis& ax = graph.XAxis();
        const Key key{ax.Min(), ax.PixelScale, graph.Dimensions().LeftMargin(), log_, std::fegetround(), ratio};
        if (!(key == k.key)) {
            k.key = key;
            if (++k.generation == 0) {  // stamps wrapped: forget them all
                std::fill(k.stamp.begin(), k.stamp.end(), 0u);
                k.generation = 1;
            }
        }
    }

    int Of(double x) const { return ratio_ == 1.0 ? fast_(x) : g_.XToDevicePixel(x, ratio_); }
    // Changes whenever the X mapping does (making a Columns for the graph
    // brings it up to date); logical and device columns count apart.
    std::uint32_t Generation() const { return TheCache().generation; }

    double End(int c) const {
        if (c <= -kFarPixel || c >= kFarPixel) return Search(c);
        Cache& k = TheCache();
        const std::size_t i = std::size_t(c + kFarPixel);
        if (k.stamp[i] != k.generation) {
            k.end[i] = Search(c);
            k.stamp[i] = k.generation;
        }
        return k.end[i];
    }

private:
    struct Key {
        double min = std::numeric_limits<double>::quiet_NaN(), scale = 0;
        int margin = 0;
        bool log = false;
        int rounding = 0;
        double ratio = 1.0;
        bool operator==(const Key& o) const {
            return min == o.min && scale == o.scale && margin == o.margin && log == o.log && rounding == o.rounding &&
                   ratio == o.ratio;
        }
    };
    struct Cache {
        Key key;
        std::uint32_t generation = 1;
        std::vector<double> end = std::vector<double>(2 * kFarPixel);
        std::vector<std::uint32_t> stamp = std::vector<std::uint32_t>(2 * kFarPixel, 0u);
    };
    // Logical and device columns have a cache each: marks and lines of one
    // drawing at a device pixel ratio use both.
    Cache& TheCache() const {
        static Cache logical, device;
        return ratio_ == 1.0 ? logical : device;
    }

    double Search(int c) const {
        const TAxis& ax = g_.XAxis();
        const double offset = (double(c) + 0.5 - g_.Dimensions().LeftMargin() * ratio_) / (ax.PixelScale * ratio_);
        const double guess = log_ ? ax.Min() * std::exp(offset) : ax.Min() + offset;
        return SmallestWhere([&](double x) { return Of(x) > c; }, guess, log_);
    }

    struct XMapping {
        const TPlotek* g;
        int operator()(double x) const { return g->XToPixel(x); }
    };

    const TPlotek& g_;
    bool log_;
    double ratio_;
    FastMap<XMapping> fast_;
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
// Each run of the points' Y is also summarised in pieces of kPiecePoints
// consecutive points (the last piece of a run may be shorter), so that where
// a column boundary falls inside a run only the points of one piece are
// looked at one by one.
constexpr std::uint32_t kPiecePoints = 16;
struct Chunks {
    std::vector<double> firstX, lastX, minY, maxY, firstY, lastY;
    std::vector<std::uint32_t> size;
    // Bit 0: the values never fall along the run; bit 1: they never rise.
    std::vector<std::uint8_t> monotone;
    // The pieces of all runs in order (none for the fitted values); a walk
    // looks at them only where a column boundary falls, so each piece is
    // kept together.
    struct Piece {
        double lastX, minY, maxY, lastY;
    };
    std::vector<Piece> pieces;
    std::size_t Count() const { return size.size(); }
    void Clear() {  // keeps the memory, for chunks made again and again
        for (auto* v : {&firstX, &lastX, &minY, &maxY, &firstY, &lastY}) v->clear();
        size.clear();
        monotone.clear();
        pieces.clear();
    }
    static std::size_t PiecesOf(std::uint32_t points) { return (points + kPiecePoints - 1) / kPiecePoints; }
};

// The Y of the point at an iterator; the store's iterators read the field
// without making the whole point (XAt above does the same for X).
template <class It>
double YAt(const It& it) {
    if constexpr (requires { it.Y(); })
        return it.Y();
    else
        return it->Y;
}

// Walks the points in X order, with the values value(point); with chunks,
// whole runs (or pieces of runs) inside a column are taken from their
// summary instead of point by point, and value(p) is p.Y - shift.
template <class It, class ValueOf, class Reposition>
class PointWalk {
public:
    PointWalk(It first, It last, ValueOf value, const Chunks* chunks, double shift, Reposition reposition)
        : it_(first), last_(last), value_(value), chunks_(chunks), shift_(shift), reposition_(reposition) {
        if (chunks_ && chunks_->Count() > 0) remain_ = chunks_->size[0];
        pieces_ = chunks_ && !chunks_->pieces.empty();
    }
    bool AtEnd() const { return it_ == last_; }
    double X() const { return XAt(it_); }
    double Value() const { return ValueAt(it_); }
    It Iterator() const { return it_; }
    void Next() {
        ++it_;
        if (InRun() && --remain_ == 0) NextRun();
    }
    // Moves past the points below xEnd: lo and hi widen to their values,
    // last and lastX become the last one's value and X.
    void TakeBelow(double xEnd, double& lo, double& hi, double& last, double& lastX) {
        // Kept in locals, so that the loop over single points runs in registers.
        double vlo = lo, vhi = hi, vlast = last, xlast = lastX;
        for (;;) {
            std::size_t left = std::numeric_limits<std::size_t>::max();
            if (InRun()) {
                const Chunks& c = *chunks_;
                const std::uint32_t offset = c.size[chunk_] - remain_;
                if (offset == 0 && c.lastX[chunk_] < xEnd) {
                    Take(c.minY[chunk_], c.maxY[chunk_], c.lastY[chunk_], c.lastX[chunk_], remain_, vlo, vhi, vlast,
                         xlast);
                    continue;
                }
                if (pieces_ && offset % kPiecePoints == 0) {
                    const Chunks::Piece& piece = c.pieces[firstPiece_ + offset / kPiecePoints];
                    if (piece.lastX < xEnd) {
                        Take(piece.minY, piece.maxY, piece.lastY, piece.lastX, std::min(remain_, kPiecePoints), vlo,
                             vhi, vlast, xlast);
                        continue;
                    }
                }
                // One by one to the end of the piece (of the run without pieces).
                left = pieces_ ? std::min(remain_, kPiecePoints - offset % kPiecePoints) : remain_;
            }
            Settle();
            It it = it_;
            std::size_t k = 0;
            for (; k < left && it != last_; ++k, ++it) {
                const double x = XAt(it);
                if (!(x < xEnd)) break;
                const double v = ValueAt(it);
                vlo = std::min(vlo, v);
                vhi = std::max(vhi, v);
                vlast = v;
                xlast = x;
            }
            it_ = it;
            if (!InRun()) break;
            remain_ -= std::uint32_t(k);
            if (k < left) break;  // stopped by xEnd
            if (remain_ == 0) NextRun();
            if (it_ == last_) break;
        }
        lo = vlo;
        hi = vhi;
        last = vlast;
        lastX = xlast;
    }

private:
    double ValueAt(const It& it) const { return chunks_ ? YAt(it) - shift_ : value_(*it); }
    bool InRun() const { return chunks_ && chunk_ < chunks_->Count(); }
    void NextRun() {
        firstPiece_ += Chunks::PiecesOf(chunks_->size[chunk_]);
        ++chunk_;
        remain_ = chunk_ < chunks_->Count() ? chunks_->size[chunk_] : 0;
    }
    // Moves past the next n points of the current run, summarised by the
    // extremes lo, hi and the last point's Y and X.
    void Take(double minY, double maxY, double lastY, double lastX, std::uint32_t n, double& lo, double& hi,
              double& last, double& xlast) {
        lo = std::min(lo, minY - shift_);
        hi = std::max(hi, maxY - shift_);
        last = lastY - shift_;
        xlast = lastX;
        skipped_ += n;
        remain_ -= n;
        if (remain_ == 0) NextRun();
        if (chunk_ < chunks_->Count()) {
            moved_ = true;
        } else {
            it_ = last_;
            moved_ = false;
            skipped_ = 0;
        }
    }
    // After runs were taken: the iterator catches up with the walk.
    void Settle() {
        if (!moved_) return;
        moved_ = false;
        it_ = reposition_(it_, skipped_);
        skipped_ = 0;
    }

    It it_, last_;
    ValueOf value_;
    const Chunks* chunks_;
    double shift_;
    Reposition reposition_;
    bool pieces_ = false;
    std::size_t chunk_ = 0;
    std::uint32_t remain_ = 0;    // points of the current run not yet passed
    std::size_t firstPiece_ = 0;  // the current run's first piece
    std::size_t skipped_ = 0;     // points taken since the iterator last moved
    bool moved_ = false;
};

// How a reduced path ends, which tells how points right of its last one
// extend it.
enum class PathEnd : std::uint8_t {
    kEmpty,   // no points
    kLeft,    // every point lies left of the visible columns: one entry
    kColumn,  // the last column's four entries (first, top, bottom, last)
    kTail,    // the raster tail column
    kClosed,  // at the first point right of the visible columns
};

// The reduced path of a line in values: per column its points' values
// (before mapping, so it holds for any Y mapping), and for the series' last
// column on a raster canvas the values of all of its points.
struct ValuePath {
    std::vector<std::pair<int, double>> points;  // (column, value) in order
    bool tail = false;
    int tailColumn = 0;
    std::vector<double> tailValues;
    PathEnd end = PathEnd::kEmpty;
    double lastX = 0;  // the X of the last point the path takes in
    // The rows the tail's values took under one unchecked Y mapping, kept
    // while the tail only grows, so that a point appended to the last
    // column maps that point alone: the start of the last run of values on
    // one row, that row, and the extremes of the values before the run and
    // of the run's own.
    struct TailRows {
        bool valid = false;
        double origin = 0, scale = 0;
        int margin = 0;
        std::size_t count = 0;  // tail values taken in
        std::size_t stretch = 0;
        int yLast = 0;
        double bodyMin = 0, bodyMax = 0, runMin = 0, runMax = 0;
    };
    mutable TailRows tailRows;
    void ClearTail() {
        tail = false;
        tailValues.clear();
        tailRows.valid = false;
    }
    void Clear() {
        points.clear();
        ClearTail();
        end = PathEnd::kEmpty;
        lastX = 0;
    }
};

// A styled line's polylines kept between drawings while its points (the
// owner makes it invalid when they change) and everything the positions and
// the drawing depend on stay the same: both mappings bit for bit, the values'
// shift, the clip, the device pixel ratio and the pen style.
struct CachedStyledLine {
    struct Key {
        std::uint64_t xOrigin = 0, xScale = 0, yOrigin = 0, yScale = 0, shift = 0, ratio = 0;
        int left = 0, top = 0, rounding = 0;
        bool xLog = false, yLog = false;
        const TAxis* yAxis = nullptr;
        TRect clip{};
        TPenStyle style = psSolid;
        bool operator==(const Key& o) const {
            return xOrigin == o.xOrigin && xScale == o.xScale && yOrigin == o.yOrigin && yScale == o.yScale &&
                   shift == o.shift && ratio == o.ratio && left == o.left && top == o.top &&
                   rounding == o.rounding && xLog == o.xLog && yLog == o.yLog && yAxis == o.yAxis &&
                   clip.Left == o.clip.Left && clip.Top == o.clip.Top && clip.Right == o.clip.Right &&
                   clip.Bottom == o.clip.Bottom && style == o.style;
        }
    };
    static Key KeyOf(const TPlotek& g, const TAxis& yAxis, const TCanvas& canvas, double shift) {
        auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v); };
        Key k;
        k.xOrigin = bits(g.XAxis().Min());
        k.xScale = bits(g.XAxis().PixelScale);
        k.yOrigin = bits(yAxis.Max());
        k.yScale = bits(yAxis.PixelScale);
        k.shift = bits(shift);
        k.ratio = bits(canvas.DeviceRatio());
        k.left = g.Dimensions().LeftMargin();
        k.top = g.Dimensions().TopMargin();
        k.rounding = std::fegetround();
        k.xLog = g.XAxis().LogScale();
        k.yLog = yAxis.LogScale();
        k.yAxis = &yAxis;
        k.clip = canvas.ClipRect();
        k.style = canvas.Pen().Style();
        return k;
    }
    StyledRuns runs;
    Key key;
    bool valid = false;
};

// The reduced path of a line kept between drawings while its points, the
// X mapping, the visible columns and the values' shift stay the same. The
// owner may keep it valid while points are only added right of
// path.lastX: the drawing then takes the points past the first `count` in
// (ExtendPath).
struct CachedValuePath {
    ValuePath path;
    bool valid = false;
    std::size_t count = 0;  // the points the path was made from
    std::uint32_t columns = 0;  // Columns::Generation() when made
    TRect visible{};
    bool raster = false;
    double shift = 0;
    std::uint64_t revision = 0;  // counts the changes of path
    // A raster path's pixels as the canvas painted them, kept while the
    // path (its revision), both mappings, the clip and the pen style stay the
    // same: a repaint then paints them without mapping the path again.
    TCanvas::TColumnRuns runs;
    std::uint64_t runsRevision = 0;
    CachedStyledLine::Key runsKey;
    bool Holds(std::uint32_t c, const TRect& v, bool r, double sh) const {
        return valid && columns == c && visible.Left == v.Left && visible.Top == v.Top && visible.Right == v.Right &&
               visible.Bottom == v.Bottom && raster == r && (shift == sh || (std::isnan(shift) && std::isnan(sh)));
    }
};

// Takes the points [first, last) (in X order, every X above out.lastX) into
// the reduced path `out` of the points before them, with the values
// value(point), drawn inside `visible`: the path that reducing all the
// points at once gives. value(p) is p.Y - shift whenever chunks are given
// (their runs start at first). The columns are device pixel columns at a
// ratio other than 1 (visible in device pixels too).
template <class It, class ValueOf, class Reposition>
void ExtendPath(const TPlotek& g, It first, It last, ValueOf value, const TRect& visible, bool raster,
                const Chunks* chunks, double shift, Reposition reposition, double ratio, ValuePath& out) {
    if (first == last || out.end == PathEnd::kClosed) return;
    const Columns columns(g, ratio);
    PointWalk<It, ValueOf, Reposition> walk(first, last, value, chunks, shift, reposition);
    auto put = [&out](int c, double v) { out.points.emplace_back(c, v); };
    auto putColumn = [&](int c, double firstV, double vmax, double vmin, double lastV) {
        put(c, firstV);
        put(c, vmax);
        put(c, vmin);
        put(c, lastV);
    };

    const double visibleStart = columns.End(visible.Left - 1);
    if (out.end == PathEnd::kEmpty || out.end == PathEnd::kLeft) {
        // Points left of the visible columns: only the last one matters.
        if (walk.X() < visibleStart) {
            double lo = 0, hi = 0, prevV = 0, prevX = 0;
            walk.TakeBelow(visibleStart, lo, hi, prevV, prevX);
            if (out.end == PathEnd::kLeft) out.points.pop_back();
            put(columns.Of(prevX), prevV);
            out.end = PathEnd::kLeft;
            out.lastX = prevX;
        }
    } else if (out.end == PathEnd::kColumn) {
        // The last column takes in the points that fall into it.
        const std::size_t n = out.points.size();
        const double end = columns.End(out.points[n - 1].first);
        if (walk.X() < end)
            walk.TakeBelow(end, out.points[n - 2].second, out.points[n - 3].second, out.points[n - 1].second,
                           out.lastX);
    } else {
        // So does the tail; a point in a later column makes it an ordinary
        // column.
        const int c = out.tailColumn;
        const double end = columns.End(c);
        for (; !walk.AtEnd() && walk.X() < end; walk.Next()) {
            out.tailValues.push_back(walk.Value());
            out.lastX = walk.X();
        }
        if (walk.AtEnd()) return;
        const auto [pmin, pmax] = std::minmax_element(out.tailValues.begin(), out.tailValues.end());
        putColumn(c, out.tailValues.front(), *pmax, *pmin, out.tailValues.back());
        out.ClearTail();
        out.end = PathEnd::kColumn;
    }

    while (!walk.AtEnd()) {
        const int c = columns.Of(walk.X());
        if (c >= visible.Right) {
            // The first point right of the visible columns ends the path.
            put(c, walk.Value());
            out.end = PathEnd::kClosed;
            out.lastX = walk.X();
            return;
        }
        const double end = columns.End(c);
        const It columnStart = walk.Iterator();
        const double firstV = walk.Value();
        double vmin = firstV, vmax = firstV, lastV = firstV, lastX = walk.X();
        walk.Next();
        if (!walk.AtEnd()) walk.TakeBelow(end, vmin, vmax, lastV, lastX);
        out.lastX = lastX;
        if (!walk.AtEnd() || !raster) {
            putColumn(c, firstV, vmax, vmin, lastV);
            out.end = PathEnd::kColumn;
            continue;
        }
        out.ClearTail();
        out.tail = true;
        out.tailColumn = c;
        for (It p = columnStart; p != last; ++p) out.tailValues.push_back(value(*p));
        out.end = PathEnd::kTail;
        return;
    }
}

// The reduced path of a polyline through the points [first, last): see
// ExtendPath.
template <class It, class ValueOf, class Reposition>
void ReducePath(const TPlotek& g, It first, It last, ValueOf value, const TRect& visible, bool raster,
                const Chunks* chunks, double shift, Reposition reposition, double ratio, ValuePath& out) {
    out.Clear();
    ExtendPath(g, first, last, value, visible, raster, chunks, shift, reposition, ratio, out);
}

// The smallest and largest of the values, or nothing when one of them is
// NaN.
std::optional<std::pair<double, double>> ValueRange(std::span<const double> v) {
    double lo = v[0], hi = v[0];
    bool nan = false;
    std::size_t i = 0;
#if defined(__SSE2__)
    // Two lanes each of minimum and maximum; NaN is found by comparing a
    // value with itself.
    __m128d lo2 = _mm_set1_pd(lo), hi2 = lo2, ordered = _mm_castsi128_pd(_mm_set1_epi32(-1));
    for (; i + 2 <= v.size(); i += 2) {
        const __m128d x = _mm_loadu_pd(v.data() + i);
        lo2 = _mm_min_pd(lo2, x);
        hi2 = _mm_max_pd(hi2, x);
        ordered = _mm_and_pd(ordered, _mm_cmpord_pd(x, x));
    }
    nan = _mm_movemask_pd(ordered) != 3;
    lo = std::min(_mm_cvtsd_f64(lo2), _mm_cvtsd_f64(_mm_unpackhi_pd(lo2, lo2)));
    hi = std::max(_mm_cvtsd_f64(hi2), _mm_cvtsd_f64(_mm_unpackhi_pd(hi2, hi2)));
#endif
    for (; i < v.size(); ++i) {
        nan |= std::isnan(v[i]);
        lo = std::min(lo, v[i]);
        hi = std::max(hi, v[i]);
    }
    if (nan) return std::nullopt;
    return std::pair{lo, hi};
}

// The path's TailRows brought up to date for mapY by the values appended
// since, or null where a value needs the checked mapping (far, NaN: the
// tail is then mapped value by value).
template <class MapY>
const ValuePath::TailRows* TailRowsOf(const ValuePath& path, const MapY& mapY) {
    ValuePath::TailRows& t = path.tailRows;
    const std::vector<double>& values = path.tailValues;
    if (!t.valid || !mapY.SameAs(t.origin, t.scale, t.margin) || t.count > values.size()) {
        t = ValuePath::TailRows{true, mapY.Origin(), mapY.Scale(), mapY.Margin()};
    }
    for (std::size_t i = t.count; i < values.size(); ++i) {
        const double v = values[i];
        if (!mapY.Near(v)) {
            t.valid = false;
            return nullptr;
        }
        const int row = mapY(v);
        if (i > 0 && row == t.yLast) {
            t.runMin = std::min(t.runMin, v);
            t.runMax = std::max(t.runMax, v);
            continue;
        }
        // A new run; the one before joins the values before it.
        if (i > 0) {
            t.bodyMin = t.stretch == 0 ? t.runMin : std::min(t.bodyMin, t.runMin);
            t.bodyMax = t.stretch == 0 ? t.runMax : std::max(t.bodyMax, t.runMax);
        }
        t.stretch = i;
        t.yLast = row;
        t.runMin = t.runMax = v;
    }
    t.count = values.size();
    return &t;
}

// The rows of a reduced path; mapY maps a value to its row and must be
// monotone non-increasing. With repeats, a point repeating the previous
// position stays (a raster line paints nothing for it); without, it is
// dropped.
template <class MapY>
void MapValuePath(const ValuePath& path, MapY mapY, std::vector<QPoint>& out, bool repeats = false) {
    const std::vector<std::pair<int, double>>& in = path.points;
    if constexpr (kIsFastMap<MapY>) {
        out.resize(in.size());
        QPoint* const o = out.data();
        mapY.MapAll(
            in.size(), [&in](std::size_t i) { return in[i].second; },
            [o, &in](std::size_t i, int row) { o[i] = QPoint(in[i].first, row); });
        if (!repeats) out.erase(std::unique(out.begin(), out.end()), out.end());
    } else {
        out.clear();
        for (const auto& [c, v] : in) Emit(out, QPoint(c, mapY(v)));
    }
    if (!path.tail) return;
    // The series' last column: its last point is not painted, so the rows
    // are the ones the full path covers. With the rows of the column's
    // points in order, the last run of equal rows contributes only the
    // segment that reaches it; every earlier row is covered, and so is
    // everything between them.
    const int c = path.tailColumn;
    const std::vector<double>& values = path.tailValues;
    // Under an unchecked mapping the rows kept from the last paint serve.
    const ValuePath::TailRows* kept = nullptr;
    if constexpr (kIsFastMap<MapY>) kept = TailRowsOf(path, mapY);
    int yLast;
    std::size_t stretch;
    if (kept) {
        yLast = kept->yLast;
        stretch = kept->stretch;
    } else {
        yLast = mapY(values.back());
        stretch = values.size() - 1;
        while (stretch > 0 && mapY(values[stretch - 1]) == yLast) --stretch;
    }
    const int yFirst = stretch == 0 ? yLast : mapY(values.front());
    Emit(out, QPoint(c, yFirst));
    if (stretch == 0) return;  // one row only: nothing inside the column
    // The mapping is monotone, so the rows' extremes are the rows of the
    // values' extremes; a NaN among them goes to the mapping (which
    // rejects it) as it comes.
    int lo, hi;
    if (kept) {
        lo = mapY(kept->bodyMax);
        hi = mapY(kept->bodyMin);
    } else if (const auto range = ValueRange(std::span(values.data(), stretch))) {
        lo = mapY(range->second);
        hi = mapY(range->first);
    } else {
        lo = hi = yFirst;
        for (std::size_t i = 1; i < stretch; ++i) {
            const int row = mapY(values[i]);
            lo = std::min(lo, row);
            hi = std::max(hi, row);
        }
    }
    if (yLast < lo) lo = yLast + 1;
    if (yLast > hi) hi = yLast - 1;
    Emit(out, QPoint(c, lo));
    Emit(out, QPoint(c, hi + 1));  // not painted: the path ends here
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
void TSeries::SetShowConfidenceLines(bool v) {
    if (Store(showConfidenceLines_, v) && RegressionType() == rt_PassingBablok) Changed(kChangeAppearance);
}

// ---------------------------------------------------------------- drawing

int TSeries::MapY(double v) const { return yAxis_ == &graph_.YAxis() ? graph_.YToPixel(v) : graph_.Y2ToPixel(v); }

namespace {

std::vector<std::uint8_t> QcFlags(TSeries& s) {
    // Per point in X order: 0 none, 1 a warning, 2 a rejection.
    std::vector<std::uint8_t> flags(static_cast<std::size_t>(s.Count()));
    for (const TQcViolation& v : s.QcViolations()) {
        std::uint8_t& f = flags[static_cast<std::size_t>(v.Position)];
        f = std::max<std::uint8_t>(f, QcIsWarning(v.Rule) ? 1 : 2);
    }
    return flags;
}

// The points that violate a control rule: a filled mark one size larger
// than the series' own, red for a rejection, yellow for a warning, over the
// points inside the plot (or all of them with PlotOffGraph).
void DrawQcMarks(TSeries& s, const std::vector<std::uint8_t>& flags) {
    TPlotek& g = s.Graph();
    TCanvas& canvas = *g.DrawCanvas();
    const TPointShape shape = s.PointShape() == pt_WidePoint ? pt_Square : s.PointShape();
    const int h = Round(((s.PointSize() + 2) / 2) * g.DrawScale);
    const bool offGraph = g.Appearance().PlotOffGraph();
    const TAxis& y = s.YAxis();
    const double zero = s.ZeroValue();
    canvas.Pen().SetStyle(psSolid);
    canvas.Brush().SetStyle(bsSolid);
    std::size_t i = 0;
    for (const TDataPoint& p : s.Points()) {
        const std::uint8_t f = flags[i++];
        if (f == 0) continue;
        const double v = p.Y - zero;
        if (!offGraph && !(p.X >= g.XAxis().Min() && p.X <= g.XAxis().Max() && v >= y.Min() && v <= y.Max()))
            continue;
        const TColor color = f == 2 ? clRed : clYellow;
        canvas.Pen().SetColor(color);
        canvas.Brush().SetColor(color);
        g.DrawPointMark(shape, g.XToPixel(p.X), &y == &g.YAxis() ? g.YToPixel(v) : g.Y2ToPixel(v), h);
    }
    canvas.Brush().SetColor(g.Color());
    canvas.Brush().SetStyle(bsClear);
}

}  // namespace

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
    // Marks may reach past the plot. Without them the plot's clip is left
    // for the next series, and the graph goes back to its own after the
    // last: setting the same clip again costs nothing.
    if (clipped) {
        if (showPoints_) g.ClipToGraph();
        g.plotClipLeft_ = !showPoints_;
    }
    if (showPoints_) DrawPointMarks();
    if (showPoints_ && QcRules() != 0) DrawQcMarks(*this, QcFlags(*this));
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

// Chunk summaries of the series' Y (raw values: the zero is applied when
// they are read) for the line reduction. The series tells which X range of
// its points changed since the summary was last brought up to date; only
// the chunks that range touches are rebuilt, so appending or prepending a
// point costs one chunk. A held-back change is not announced yet, so a
// pending one means the summary is not used.
struct TSeries::LineSummary {
    Chunks chunks;
    Chunks piece;  // the renewed chunks of a change, before they go in
    // The connecting line's reduced path, made invalid with every change of
    // the points but additions right of it (the drawing extends it by them).
    CachedValuePath line;
    CachedStyledLine styled;  // the same for a styled connecting line
    std::size_t total = 0;  // points in the chunks
    // The same of the points' Fitted values, for the fitted curve: built
    // after a computation of the fit, kept until the next one.
    Chunks fitted;
    std::size_t fittedTotal = 0;
    std::uint64_t fitRevision = 0;
    bool fittedValid = false;
    CachedStyledLine fittedStyled;  // the styled fitted curve, renewed with the fit
};

void TSeries::LineSummaryDeleter::operator()(LineSummary* summary) const { delete summary; }

namespace {
// Series shorter than this are walked point by point.
constexpr std::int32_t kSummaryMinPoints = 4096;

// Adds points in X order to the end of chunks, summarising p.Y; the first
// point added starts a chunk, and a chunk never splits points of equal X
// (ReducePath finds them by counting). With fitted, the values are p.Fitted
// and a chunk ends where they turn (it is a monotone stretch), for the
// styled path, which takes a chunk whole when its points form one straight
// stretch of pixels. A NaN value (only a fitted one can be) widens its
// chunk's extremes to the infinities, so that nothing takes the chunk whole.
class ChunkBuilder {
public:
    explicit ChunkBuilder(Chunks& c, bool fitted = false) : c_(c), fitted_(fitted) {}
    // Goes on with the last chunk of c (of p.Y), as if it had built it: the
    // points added lie right of its last one.
    struct Resume {};
    ChunkBuilder(Chunks& c, Resume) : c_(c), fitted_(false) {
        if (c_.Count() > 0) {
            start_ = c_.Count() - 1;
            prevX_ = c_.lastX.back();
        }
    }
    void Add(const TDataPoint& p) {
        const std::size_t n = c_.Count();
        const double v = fitted_ ? p.Fitted : p.Y;
        const bool nan = std::isnan(v);
        const double lo = nan ? -std::numeric_limits<double>::infinity() : v;
        const double hi = nan ? std::numeric_limits<double>::infinity() : v;
        std::uint8_t monotone = 0;
        if (n > start_) {
            const double before = c_.lastY[n - 1];
            monotone = c_.monotone[n - 1];
            if (nan || v < before) monotone &= 2;
            if (nan || v > before) monotone &= 1;
        }
        const bool full = n > start_ && (fitted_ ? c_.size[n - 1] >= kFittedChunkPoints || monotone == 0
                                                 : c_.size[n - 1] >= kChunkPoints && p.X > prevX_);
        const bool newPiece = !fitted_ && (n == start_ || full || c_.size[n - 1] % kPiecePoints == 0);
        if (newPiece) {
            c_.pieces.push_back({p.X, lo, hi, v});
        } else if (!fitted_) {
            Chunks::Piece& k = c_.pieces.back();
            k.lastX = p.X;
            k.minY = std::min(k.minY, lo);
            k.maxY = std::max(k.maxY, hi);
            k.lastY = v;
        }
        if (n == start_ || full) {
            c_.firstX.push_back(p.X);
            c_.lastX.push_back(p.X);
            c_.minY.push_back(lo);
            c_.maxY.push_back(hi);
            c_.firstY.push_back(v);
            c_.lastY.push_back(v);
            c_.size.push_back(1);
            c_.monotone.push_back(nan ? 0 : 3);
        } else {
            c_.lastX[n - 1] = p.X;
            c_.minY[n - 1] = std::min(c_.minY[n - 1], lo);
            c_.maxY[n - 1] = std::max(c_.maxY[n - 1], hi);
            c_.lastY[n - 1] = v;
            c_.monotone[n - 1] = monotone;
            ++c_.size[n - 1];
        }
        prevX_ = p.X;
        ++added_;
    }
    std::size_t Added() const { return added_; }

private:
    static constexpr std::uint32_t kFittedChunkPoints = 4096;
    Chunks& c_;
    bool fitted_;
    std::size_t start_ = c_.Count();
    double prevX_ = 0;
    std::size_t added_ = 0;
};

// Replaces the chunks [a, b) of c by those of piece.
void SpliceChunks(Chunks& c, std::size_t a, std::size_t b, const Chunks& piece) {
    // The pieces of the chunks [a, b), before the sizes change; those before
    // a are counted from the nearer end (an append splices the last chunk).
    std::size_t pa = 0;
    if (a <= c.Count() / 2) {
        for (std::size_t i = 0; i < a; ++i) pa += Chunks::PiecesOf(c.size[i]);
    } else {
        pa = c.pieces.size();
        for (std::size_t i = a; i < c.Count(); ++i) pa -= Chunks::PiecesOf(c.size[i]);
    }
    std::size_t pb = pa;
    for (std::size_t i = a; i < b; ++i) pb += Chunks::PiecesOf(c.size[i]);
    auto splice = [](auto& to, const auto& from, std::size_t a, std::size_t b) {
        const auto at = to.begin() + std::ptrdiff_t(a);
        const std::size_t removed = b - a, common = std::min(removed, from.size());
        std::copy(from.begin(), from.begin() + std::ptrdiff_t(common), at);
        if (removed > common)
            to.erase(at + std::ptrdiff_t(common), at + std::ptrdiff_t(removed));
        else
            to.insert(at + std::ptrdiff_t(common), from.begin() + std::ptrdiff_t(common), from.end());
    };
    splice(c.firstX, piece.firstX, a, b);
    splice(c.lastX, piece.lastX, a, b);
    splice(c.minY, piece.minY, a, b);
    splice(c.maxY, piece.maxY, a, b);
    splice(c.firstY, piece.firstY, a, b);
    splice(c.lastY, piece.lastY, a, b);
    splice(c.size, piece.size, a, b);
    splice(c.monotone, piece.monotone, a, b);
    splice(c.pieces, piece.pieces, pa, pb);
}
}  // namespace

const TSeries::LineSummary* TSeries::CurrentLineSummary() {
    if (Count() < kSummaryMinPoints || (holdUpdates_ && changePending_)) return nullptr;
    const TChangedRange changed = ChangedRange();
    bool whole = !lineSummary_ || changed.all;
    if (!lineSummary_) lineSummary_.reset(new LineSummary);
    LineSummary& s = *lineSummary_;
    Chunks& c = s.chunks;
    if (!whole && changed.any && c.Count() > 0 && changed.lo > c.lastX.back()) {
        // Every changed point lies right of the chunks: they go on with them.
        ChunkBuilder builder(c, ChunkBuilder::Resume{});
        for (auto it = LowerBound(changed.lo), end = Points().end(); it != end; ++it) builder.Add(*it);
        s.total += builder.Added();
        whole = s.total != std::size_t(Count());  // cannot happen; rebuilt to be safe
    } else if (!whole && changed.any) {
        // The chunks the changed range touches: from the last one starting
        // at or below its low end to the first one ending at or above its
        // high end. Chunks never split points of equal X, so the points of
        // those chunks and every changed point lie in [from, to] and no
        // other point does.
        const std::size_t n = c.Count();
        std::size_t a = std::size_t(std::upper_bound(c.firstX.begin(), c.firstX.end(), changed.lo) - c.firstX.begin());
        a = a > 0 ? a - 1 : 0;
        std::size_t b = std::size_t(std::lower_bound(c.lastX.begin(), c.lastX.end(), changed.hi) - c.lastX.begin());
        b = std::max(a, std::min(b, n - 1));
        const double from = std::min(changed.lo, c.firstX[a]), to = std::max(changed.hi, c.lastX[b]);
        std::size_t removed = 0;
        for (std::size_t i = a; i <= b; ++i) removed += c.size[i];
        Chunks& piece = s.piece;
        piece.Clear();
        ChunkBuilder builder(piece);
        for (auto it = LowerBound(from), end = Points().end(); it != end && !(it.X() > to); ++it) builder.Add(*it);
        SpliceChunks(c, a, b + 1, piece);
        s.total = s.total - removed + builder.Added();
        whole = s.total != std::size_t(Count());  // cannot happen; rebuilt to be safe
    }
    if (whole) {
        c = Chunks{};
        ChunkBuilder builder(c);
        for (const TDataPoint& p : Points()) builder.Add(p);
        s.total = builder.Added();
    }
    if (whole || changed.any) {
        s.styled.valid = false;
        // Points added right of the last one the kept path took in extend
        // it when it is drawn; any other change makes it anew.
        if (whole || changed.all || !(changed.lo > s.line.path.lastX)) s.line.valid = false;
    }
    ForgetChangedRange();
    return &s;
}

const TSeries::LineSummary* TSeries::CurrentFittedSummary() {
    if (Count() < kSummaryMinPoints || (holdUpdates_ && changePending_) || RegressionDirty()) return nullptr;
    if (!lineSummary_) lineSummary_.reset(new LineSummary);
    LineSummary& s = *lineSummary_;
    if (!s.fittedValid || s.fitRevision != FitRevision() || s.fitted.size.empty() ||
        s.fittedTotal != std::size_t(Count())) {
        s.fitted = Chunks{};
        ChunkBuilder builder(s.fitted, true);
        for (const TDataPoint& p : Points()) builder.Add(p);
        s.fittedTotal = builder.Added();
        s.fittedStyled.valid = false;
        s.fitRevision = FitRevision();
        s.fittedValid = true;
    }
    return &s;
}

namespace {

TPointStore::const_iterator AdvanceBy(TPointStore::const_iterator it, std::size_t n) {
    it.Advance(n);
    return it;
}

// A solid 1-pixel line on a raster canvas at a device pixel ratio other than
// 1: the points are placed in device pixels and drawn at the device's
// resolution (TCanvas::DevicePolyline), so the line follows the data more
// finely than the logical pixels do.
bool DeviceLines(const TCanvas& canvas) {
    if (!RasterCanvas(canvas) || canvas.Antialiased() || canvas.DeviceRatio() == 1.0) return false;
    const TPen& pen = canvas.Pen();
    return pen.Width() == 1 && (pen.Style() == psSolid || pen.Style() == psInsideFrame);
}

// DrawPath for DeviceLines: every point in device pixels, or reduced per
// device pixel column with the raster rules. The canvas paints each pixel of
// the 1-pixel rule as a square of the same colour, so equal 1-pixel pictures
// give equal pictures; the columns whose squares reach the visible device
// pixels count as visible.
template <class It, class ValueOf, class Reposition>
void DrawDevicePath(TPlotek& g, const TAxis& yAxis, It first, It last, ValueOf value, const Chunks* chunks,
                    double shift, Reposition reposition) {
    TCanvas& canvas = *g.DrawCanvas();
    const double ratio = canvas.DeviceRatio();
    const bool second = &yAxis != &g.YAxis();
    auto mapY = [&g, ratio, second](double v) {
        return second ? g.Y2ToDevicePixel(v, ratio) : g.YToDevicePixel(v, ratio);
    };
    const int width = canvas.DeviceLineWidth();
    const TRect clip = canvas.DeviceClipRect();
    const TRect visible{clip.Left - width + 1, clip.Top - width + 1, clip.Right, clip.Bottom};
    PolylineRuns runs(canvas, false, true);
    if (gFastRaster && UsableScale(g.XAxis().PixelScale) && UsableScale(yAxis.PixelScale) &&
        InsideFarLimits(visible)) {
        ValuePath values;
        ReducePath(g, first, last, value, visible, true, chunks, shift, reposition, ratio, values);
        std::vector<QPoint> path;
        MapValuePath(values, mapY, path);
        for (const QPoint& p : path) runs.Add(p);
    } else {
        for (It it = first; it != last; ++it) runs.Add(QPoint(g.XToDevicePixel(it->X, ratio), mapY(value(*it))));
    }
    runs.Finish();
}

// Brings a kept reduced path of the points [first, last) up to date (see
// DrawPath) and gives it: extended where the owner kept it valid and only
// points right of it were added, made anew otherwise.
template <class It, class ValueOf, class Reposition, class After>
const ValuePath& KeepPath(const TPlotek& g, It first, It last, ValueOf value, const TRect& visible, bool raster,
                          const Chunks* chunks, double shift, Reposition reposition, CachedValuePath& cache,
                          std::size_t total, After after) {
    const std::uint32_t generation = Columns(g).Generation();
    ValuePath& path = cache.path;
    auto extended = [&] {
        if constexpr (std::is_null_pointer_v<After>) {
            return false;
        } else {
            if (total < cache.count) return false;
            const std::size_t added = total - cache.count;
            if (path.end != PathEnd::kClosed) {
                // Past a few points the summaries' runs make the path
                // faster than a walk through the new points one by one.
                if (added > cache.count / 32) return false;
                const It from = after(path.lastX);
                std::size_t n = 0;
                for (It it = from; it != last && n <= added; ++it) ++n;
                if (n != added) return false;
                ExtendPath(g, from, last, value, visible, raster, nullptr, shift, reposition, 1.0, path);
                ++cache.revision;
            }
            cache.count = total;
            return true;
        }
    };
    if (cache.Holds(generation, visible, raster, shift) && (cache.count == total || extended())) return path;
    cache.valid = false;  // also when the reduction fails
    ++cache.revision;
    ReducePath(g, first, last, value, visible, raster, chunks, shift, reposition, 1.0, path);
    cache.count = total;
    cache.columns = generation;
    cache.visible = visible;
    cache.raster = raster;
    cache.shift = shift;
    cache.valid = true;
    return path;
}

// Draws the points [first, last) as one line in the canvas's current pen:
// reduced per column when the canvas and the mappings allow it, otherwise
// every point.
// chunks (with shift) summarise value(p) = p.Y - shift of the points;
// reposition(it, n) moves an iterator n points on.
// cache, when given, keeps the reduced path between drawings, and styled the
// polylines of a styled line; their owner makes them invalid when the points
// change. With after (after(x) gives the first point whose X is above x) and
// the points' number total, the owner may keep the path valid while points
// are only added right of the ones it was made from.
template <class It, class ValueOf, class MapY, class Reposition, class After = std::nullptr_t>
void DrawPath(TPlotek& g, const TAxis& yAxis, It first, It last, ValueOf value, MapY mapY, const Chunks* chunks,
              double shift, Reposition reposition, CachedValuePath* cache = nullptr,
              CachedStyledLine* styled = nullptr, std::size_t total = 0, After after = nullptr) {
    ClearUpperVectorState();
    TCanvas& canvas = *g.DrawCanvas();
    if (DeviceLines(canvas)) return DrawDevicePath(g, yAxis, first, last, value, chunks, shift, reposition);
    const Reduction reduction = LineReduction(canvas);
    // A vector device is given the whole line (the canvas cuts it at the
    // clip itself), so the recorded geometry is the full path's.
    // An antialiased stroke reaches into the next column on either side, and
    // at a fractional ratio the clip's edge pixels take in part of the column
    // beyond it: those columns count as visible too.
    const TRect clip = canvas.ClipRect();
    const TRect visible = reduction == Reduction::kVector        ? TRect{1 - kFarPixel, 1 - kFarPixel, kFarPixel, kFarPixel}
                          : reduction == Reduction::kAntialiased ? TRect{clip.Left - 1, clip.Top, clip.Right + 1, clip.Bottom}
                                                                 : clip;
    if (reduction != Reduction::kNone && UsableScale(g.XAxis().PixelScale) && UsableScale(yAxis.PixelScale) &&
        InsideFarLimits(visible)) {
        const bool raster = reduction == Reduction::kRaster;
        ValuePath fresh;
        const ValuePath* values = &fresh;
        if (cache) {
            values = &KeepPath(g, first, last, value, visible, raster, chunks, shift, reposition, *cache, total, after);
        } else {
            ReducePath(g, first, last, value, visible, raster, chunks, shift, reposition, 1.0, fresh);
        }
        // The kept path's pixels, painted again while nothing they depend
        // on has changed.
        CachedStyledLine::Key runsKey;
        if (raster && cache) {
            runsKey = CachedStyledLine::KeyOf(g, yAxis, canvas, shift);
            if (cache->runs.valid && cache->runsRevision == cache->revision && cache->runsKey == runsKey &&
                canvas.RepaintColumnRuns(cache->runs))
                return;
            cache->runs.valid = false;  // also when a mapping fails below
        }
        // Kept between drawings: no allocation per series once warm.
        thread_local std::vector<QPoint> path;
        MapValuePath(*values, FastMap(yAxis, yAxis.Max(), g.Dimensions().TopMargin(), true, mapY), path, raster);
        if (raster) {
            // The points go left to right; a solid line paints the union of
            // its segments, so however long, the path is one polyline.
            canvas.MonotonePolyline(path, cache ? &cache->runs : nullptr);
            if (cache) {
                cache->runsRevision = cache->revision;
                cache->runsKey = runsKey;
            }
        } else if (path.size() <= kRunPoints) {
            // One run: the polyline PolylineRuns would hand over.
            if (path.size() >= 2) canvas.Polyline(path);
        } else {
            PolylineRuns runs(canvas, false);
            for (const QPoint& p : path) runs.Add(p);
            runs.Finish();
        }
    } else if (MergeableLine(canvas)) {
        const FastMap mapX(g.XAxis(), g.XAxis().Min(), g.Dimensions().LeftMargin(), false,
                           [&g](double x) { return g.XToPixel(x); });
        const FastMap fastY(yAxis, yAxis.Max(), g.Dimensions().TopMargin(), true, mapY);
        // Styled one-pixel pens on the canvas's own raster rules go by
        // columns; stretches and repeats are still taken whole.
        const bool byColumns = RasterCanvas(canvas) && !canvas.Antialiased();
        if (!byColumns) styled = nullptr;
        CachedStyledLine::Key key;
        if (styled) {
            key = CachedStyledLine::KeyOf(g, yAxis, canvas, shift);
            if (styled->valid && styled->key == key) return styled->runs.Replay(canvas);
            styled->valid = false;  // also when a mapping fails below
            styled->runs.Clear();
        }
        PolylineRuns runs(canvas, !byColumns, false, byColumns);
        if (styled) runs.Record(&styled->runs);
        It it = first;
        if (chunks) {
            // A summarised run whose points all map to one pixel is that
            // pixel repeated: the same polyline after merging.
            // So is a run within one row (X only grows), or within one
            // column with values that never turn back: a straight stretch.
            // Runs taken whole move the iterator on once, before the next
            // point is read.
            std::size_t skipped = 0;
            for (std::size_t i = 0; i < chunks->Count() && (skipped > 0 || it != last); ++i) {
                const std::uint32_t n = chunks->size[i];
                if (n > 1) {
                    const int x0 = mapX(chunks->firstX[i]), x1 = mapX(chunks->lastX[i]);
                    const int top = fastY(chunks->maxY[i] - shift), bottom = fastY(chunks->minY[i] - shift);
                    bool taken = false;
                    if (top == bottom && x0 == x1) {
                        runs.AddRepeated(QPoint(x0, top), n);
                        taken = true;
                    } else if (top == bottom) {
                        taken = runs.AddStretch(QPoint(x0, top), QPoint(x1, top), n);
                    } else if (x0 == x1 && chunks->monotone[i] != 0) {
                        taken = runs.AddStretch(QPoint(x0, fastY(chunks->firstY[i] - shift)),
                                                QPoint(x0, fastY(chunks->lastY[i] - shift)), n);
                    }
                    if (taken) {
                        skipped += n;
                        continue;
                    }
                }
                if (skipped > 0) it = reposition(it, std::exchange(skipped, 0));
                // A run in one column (X only grows): its points need no X.
                if (n > 1 && mapX(chunks->firstX[i]) == mapX(chunks->lastX[i])) {
                    const int x = mapX(chunks->firstX[i]);
                    for (std::uint32_t k = 0; k < n && it != last; ++k, ++it) runs.Add(QPoint(x, fastY(ValueAt(value, it))));
                    continue;
                }
                for (std::uint32_t k = 0; k < n && it != last; ++k, ++it)
                    runs.Add(QPoint(mapX(XAt(it)), fastY(ValueAt(value, it))));
            }
            if (skipped > 0) it = reposition(it, skipped);
        }
        for (; it != last; ++it) runs.Add(QPoint(mapX(XAt(it)), fastY(ValueAt(value, it))));
        runs.Finish();
        if (styled) {
            styled->key = key;
            styled->valid = true;
        }
    } else {
        PolylineRuns runs(canvas, false);
        for (It it = first; it != last; ++it) runs.Add(QPoint(g.XToPixel(XAt(it)), mapY(ValueAt(value, it))));
        runs.Finish();
    }
}

}  // namespace

void TSeries::DrawFittedCurve() {
    if (Count() < 2) return;
    if (RegressionDirty()) ComputeFit();
    TCanvas& canvas = *graph_.DrawCanvas();
    canvas.Pen().SetColor(regressionColor_);
    canvas.Pen().SetStyle(regressionStyle_);
    const double zero = ZeroValue();
    // A point, or a store iterator read for its fitted value alone.
    auto value = [zero]<class P>(const P& p) requires(std::is_same_v<P, TDataPoint> || requires { p.Fitted(); }) {
        if constexpr (std::is_same_v<P, TDataPoint>)
            return p.Fitted - zero;
        else
            return p.Fitted() - zero;
    };
    auto mapY = [this](double v) { return MapY(v); };
    if (RegressionType() == rt_Spline || RegressionType() == rt_DWLS) {
        auto none = [](auto it, std::size_t) { return it; };
        DrawPath(graph_, *yAxis_, CurvePoints().begin(), CurvePoints().end(), value, mapY, nullptr, 0, none);
    } else {
        // Summaries of the fitted values serve styled curves only: a NaN
        // among them must reach the mapping, as it does point by point.
        const LineSummary* summary =
            LineReduction(canvas) == Reduction::kNone && MergeableLine(canvas) ? CurrentFittedSummary() : nullptr;
        DrawPath(graph_, *yAxis_, Points().begin(), Points().end(), value, mapY, summary ? &summary->fitted : nullptr,
                 zero, AdvanceBy, nullptr, summary ? &lineSummary_->fittedStyled : nullptr);
    }
    // The confidence interval's two lines, through the points' X like the
    // fitted line (so they follow logarithmic axes too).
    const TCompStats& cs = CompStats();
    if (!showConfidenceLines_ || RegressionType() != rt_PassingBablok || !std::isfinite(cs.SlopeLow) ||
        !std::isfinite(cs.SlopeHigh) || !std::isfinite(cs.InterceptLow) || !std::isfinite(cs.InterceptHigh) ||
        (cs.SlopeLow == 0 && cs.SlopeHigh == 0 && cs.InterceptLow == 0 && cs.InterceptHigh == 0))
        return;
    canvas.Pen().SetStyle(psDot);
    const std::pair<double, double> lines[2] = {{cs.InterceptLow, cs.SlopeHigh}, {cs.InterceptHigh, cs.SlopeLow}};
    for (const auto& ab : lines) {
        const double a = ab.first, b = ab.second;
        auto line = [a, b, zero](const TDataPoint& p) { return a + b * p.X - zero; };
        auto none = [](auto it, std::size_t) { return it; };
        DrawPath(graph_, *yAxis_, Points().begin(), Points().end(), line, mapY, nullptr, 0, none);
    }
}

void TSeries::DrawConnectingLine() {
    TCanvas& canvas = *graph_.DrawCanvas();
    canvas.Pen().SetColor(lineColor_);
    canvas.Pen().SetStyle(lineStyle_);
    const double zero = ZeroValue();
    // A point, or a store iterator read for its Y alone.
    auto value = [zero]<class P>(const P& p) requires(std::is_same_v<P, TDataPoint> || requires { p.Y(); }) {
        if constexpr (std::is_same_v<P, TDataPoint>)
            return p.Y - zero;
        else
            return p.Y() - zero;
    };
    auto mapY = [this](double v) { return MapY(v); };
    const bool summarised = LineReduction(canvas) != Reduction::kNone || MergeableLine(canvas);
    const LineSummary* summary = summarised ? CurrentLineSummary() : nullptr;
    auto after = [this](double x) { return LowerBound(std::nextafter(x, std::numeric_limits<double>::infinity())); };
    DrawPath(graph_, *yAxis_, Points().begin(), Points().end(), value, mapY, summary ? &summary->chunks : nullptr,
             zero, AdvanceBy, summary ? &lineSummary_->line : nullptr, summary ? &lineSummary_->styled : nullptr,
             std::size_t(Count()), after);
}

void TPlotek::DrawPointMark(TPointShape shape, int x, int y, int h) {
    TCanvas& c = *DrawCanvas();
    const TRect box = marks::BoxOf(x, y, h);
    const int xl = box.Left, xr = box.Right, yt = box.Top, yb = box.Bottom;
    switch (shape) {
        case pt_Square:
        case pt_Diamond: {
            QPoint pts[4];
            marks::PolygonOf(shape, x, y, h, pts);
            c.Polygon(pts);
            break;
        }
        case pt_Circle: c.Ellipse(xl, yt, xr, yb); break;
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

    // Antialiased marks blend their edges anew each time they are drawn, so
    // a mark repeated at its position darkens its own rim: they are drawn as
    // on a vector target, the last mark at each position, each once.
    const bool vector = VectorCanvas(canvas);
    const bool lastOnly = vector || (RasterCanvas(canvas) && canvas.Antialiased());
    const bool fast = gFastRaster && ((RasterCanvas(canvas) && canvas.Pen().Width() == 1) || vector) &&
                      UsableScale(g.XAxis().PixelScale) && UsableScale(yAxis_->PixelScale);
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
    // the same pixels (outline, then inside). A vector target and an
    // antialiased canvas get the marks themselves: the last at each position.
    const TColor brushColor = canvas.Brush().Color();
    const bool square = !lastOnly && pointShape_ == pt_Square && h >= 1;
    // A square filled in the pen's colour is one solid block: every mark of
    // the series paints the same colour, so the picture is the union of the
    // marks whatever their order, and each column's marks merge into boxes.
    const bool solidBlock = square && brushColor == pointColor_;
    marks::Run run(g, pointShape_, h);
    auto drawMark = [&](int x, int y) {
        if (lastOnly) {
            run.Add(x, y);
        } else if (!square) {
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
    run.Flush();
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
