#include "Canvas.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainterPath>
#include <QPicture>
#include <QScreen>
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <numbers>

#include "Exceptions.h"
#include "Metafile.h"
#include "Numeric.h"

// Dash patterns of 1-pixel pens in pixels (on, off, on, off, ...); wider pens
// scale them by their width.
struct CanvasDashPattern {
    int count;
    int lengths[6];
    int period;
};

namespace {

using DashPattern = CanvasDashPattern;

const DashPattern* PatternOf(TPenStyle style) {
    static const DashPattern dash{2, {18, 6}, 24};
    static const DashPattern dot{2, {3, 3}, 6};
    static const DashPattern dashDot{4, {9, 6, 3, 6}, 24};
    static const DashPattern dashDotDot{6, {9, 3, 3, 3, 3, 3}, 24};
    switch (style) {
        case psDash: return &dash;
        case psDot: return &dot;
        case psDashDot: return &dashDot;
        case psDashDotDot: return &dashDotDot;
        default: return nullptr;
    }
}

__extension__ typedef __int128 Int128;  // exact products of two 33-bit values

std::int64_t CeilDiv(Int128 p, Int128 q) {  // q > 0
    return std::int64_t(p >= 0 ? (p + q - 1) / q : -((-p) / q));
}

// Liang-Barsky: the parameter range [t0, t1] of a -> b inside the box, and
// the edges that cut it there (edge0, edge1: 0 left, 1 right, 2 top, 3
// bottom, -1 none).
bool ClipSegment(QPointF a, QPointF b, const QRectF& box, double& t0, double& t1, int& edge0, int& edge1) {
    t0 = 0;
    t1 = 1;
    edge0 = edge1 = -1;
    const double dx = b.x() - a.x(), dy = b.y() - a.y();
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {a.x() - box.left(), box.right() - a.x(), a.y() - box.top(), box.bottom() - a.y()};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0) {
            if (q[i] < 0) return false;
        } else {
            const double r = q[i] / p[i];
            if (p[i] < 0) {
                if (r > t1) return false;
                if (r > t0) t0 = r, edge0 = i;
            } else {
                if (r < t0) return false;
                if (r < t1) t1 = r, edge1 = i;
            }
        }
    }
    return true;
}

constexpr std::size_t kPixelBatch = 8192;

// Antialiasing for one drawing call: on, with outlines through the pixel
// centres (offset by half a pixel), or off with no offset.
class AntialiasScope {
public:
    AntialiasScope(QPainter& painter, bool on) : painter_(painter), on_(on) {
        if (on_) painter_.setRenderHint(QPainter::Antialiasing, true);
    }
    ~AntialiasScope() {
        if (on_) painter_.setRenderHint(QPainter::Antialiasing, false);
    }
    AntialiasScope(const AntialiasScope&) = delete;
    AntialiasScope& operator=(const AntialiasScope&) = delete;
    QPointF Offset() const { return on_ ? QPointF(0.5, 0.5) : QPointF(0, 0); }

private:
    QPainter& painter_;
    bool on_;
};

// The first device pixel at or after the device coordinate v: the raster
// engine fills a pixel when its centre lies in (left, right], so a logical
// span [a, b) at ratio r covers the device pixels [Edge(r a), Edge(r b)).
int Edge(double v) {
    constexpr double kFar = double(1 << 30);
    return int(std::floor(std::clamp(v, -kFar, kFar) + 0.5));
}

// The steps i in [0, n) of a walk from `start` in direction step whose
// coordinate lies in [lo, hi).
void StepRange(std::int64_t start, int step, std::int64_t n, std::int64_t lo, std::int64_t hi, std::int64_t& i0,
               std::int64_t& i1) {
    i0 = std::max<std::int64_t>(step > 0 ? lo - start : start - hi + 1, 0);
    i1 = std::min<std::int64_t>(step > 0 ? hi - start : start - lo + 1, n);
}

// Shapes and text cells are kept inside this box before they reach Qt: far
// beyond any device, and small enough that no width, height or right edge of
// an integer rectangle (Qt's right() = left + width - 1 included) overflows.
// Coordinates inside it are used as they are.
constexpr int kFarCoord = 1 << 29;
int FarClamp(std::int64_t v) { return int(std::clamp<std::int64_t>(v, -kFarCoord, kFarCoord)); }
// The box [x1, x2) x [y1, y2) cut to the far box (still empty when it was).
void ClampToFarBox(int& x1, int& y1, int& x2, int& y2) {
    x1 = FarClamp(x1);
    y1 = FarClamp(y1);
    x2 = FarClamp(x2);
    y2 = FarClamp(y2);
}

}  // namespace

TCanvas::TCanvas() = default;

TCanvas::TCanvas(QPaintDevice* device) { Begin(device); }

TCanvas::~TCanvas() {
    // A derived class has ended its own painting already; this ends a plain one.
    if (painter_) TCanvas::End();
}

void TCanvas::Begin(QPaintDevice* device) {
    End();
    if (!device) throw EOutOfResources("Cannot draw: no device");
    auto painter = std::make_unique<QPainter>();
    if (!painter->begin(device)) throw EOutOfResources("Cannot draw on the device");
    ownPainter_ = std::move(painter);
    painter_ = ownPainter_.get();
    device_ = device;
    BeginCommon();
}

void TCanvas::Begin(QPainter* activePainter) {
    End();
    if (!activePainter || !activePainter->isActive()) throw EOutOfResources("Cannot draw: the painter is not active");
    painter_ = activePainter;
    device_ = activePainter->device();
    BeginCommon();
}

void TCanvas::BeginCommon() {
    QPaintEngine* engine = painter_->paintEngine();
    rasterDevice_ = engine && engine->type() == QPaintEngine::Raster;
    recording_ = dynamic_cast<QPicture*>(device_) != nullptr;
    ownImage_ = ownPainter_ && rasterDevice_ ? dynamic_cast<QImage*>(device_) : nullptr;
    ratio_ = rasterDevice_ ? device_->devicePixelRatioF() : 1.0;
    if (!(ratio_ > 0)) ratio_ = 1.0;
    clip_.reset();
    clipInPainter_ = false;
    // The base state: every clip change returns to it, so that a new clip
    // replaces the previous one without touching the clip of an outer painter.
    painter_->save();
    painter_->setRenderHint(QPainter::Antialiasing, false);
}

void TCanvas::End() {
    if (!painter_) return;
    painter_->restore();
    LetGo(true);
}

void TCanvas::Abandon() noexcept {
    if (painter_) LetGo(false);
}

void TCanvas::LetGo(bool finish) {
    if (ownPainter_) {
        // An inactive engine is not asked to end: the painter only lets go.
        if (QPaintEngine* engine = ownPainter_->paintEngine(); engine && !finish) engine->setActive(false);
        try {
            ownPainter_->end();
        } catch (...) {
            // The engine failed while finishing (out of memory writing its
            // tail): the painter lets go without it, so that nothing is left
            // bound to the device and no destructor asks the engine again.
            if (QPaintEngine* engine = ownPainter_->paintEngine()) engine->setActive(false);
            ownPainter_->end();
            ownPainter_.reset();
            LetGo(false);
            throw;
        }
        ownPainter_.reset();
    }
    painter_ = nullptr;
    device_ = nullptr;
    rasterDevice_ = false;
    recording_ = false;
    ownImage_ = nullptr;
    ratio_ = 1.0;
    clip_.reset();
    clipInPainter_ = false;
}

int TCanvas::ToDevice(int v) const { return ratio_ == 1.0 ? v : Edge(v * ratio_); }

int TCanvas::ScreenPixelsPerInch() {
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const int dpi = int(std::lround(screen->logicalDotsPerInchX()));
        if (dpi > 0) return dpi;
    }
    return 96;
}

int TCanvas::PixelsPerInch() const {
    if (device_) {
        const int dpi = device_->logicalDpiX();
        if (dpi > 0) return dpi;
    }
    return ScreenPixelsPerInch();
}

TColor TCanvas::SetBackColor(TColor color) {
    const TColor previous = backColor_;
    backColor_ = color;
    return previous;
}

QPen TCanvas::MakeQPen(StrokeKind kind) const {
    QPen pen(ToQColor(pen_.Color()));
    pen.setCosmetic(false);
    const int width = pen_.Width();
    pen.setWidth(width);
    if (width <= 1) {
        pen.setCapStyle(Qt::FlatCap);
        pen.setJoinStyle(Qt::MiterJoin);
    } else {
        pen.setCapStyle(kind == StrokeKind::Line ? Qt::RoundCap : Qt::SquareCap);
        pen.setJoinStyle(kind == StrokeKind::Line ? Qt::RoundJoin : Qt::MiterJoin);
    }
    if (pen_.Style() == psClear) {
        pen.setStyle(Qt::NoPen);
    } else if (const DashPattern* p = PatternOf(pen_.Style())) {
        QList<qreal> lengths;
        for (int i = 0; i < p->count; ++i) lengths.append(p->lengths[i]);
        pen.setDashPattern(lengths);
    }
    return pen;
}

QFont TCanvas::CurrentQFont() const {
    const int dpi = PixelsPerInch();
    if (cachedFontDpi_ != dpi || !(cachedFont_ == font_)) {
        cachedFont_ = font_;
        cachedFontDpi_ = dpi;
        cachedQFont_ = font_.ToQFont(dpi);
    }
    return cachedQFont_;
}

bool TCanvas::RasterLines() const {
    return rasterDevice_ && !antialiased_ && pen_.Width() == 1 && painter_->worldTransform().type() == QTransform::TxNone;
}

// ---------------------------------------------------------------- lines

void TCanvas::LineTo(int x, int y) {
    const QPoint a = penPos_;
    const QPoint b(x, y);
    penPos_ = b;
    if (!painter_ || pen_.Style() == psClear) return;
    if (RasterLines()) {
        BeginRasterLines();
        int phase = 0;
        RasterLine(a, b, phase);
        FlushPixels();
    } else if (AntialiasedRaster()) {
        const QPoint pts[2] = {a, b};
        AntialiasedPolyline(pts);
    } else {
        const QPoint pts[2] = {a, b};
        VectorPolyline(pts);
    }
}

void TCanvas::Polyline(std::span<const QPoint> points) {
    if (!painter_ || points.size() < 2 || pen_.Style() == psClear) return;
    if (RasterLines()) {
        BeginRasterLines();
        int phase = 0;
        for (std::size_t i = 0; i + 1 < points.size(); ++i) RasterLine(points[i], points[i + 1], phase);
        FlushPixels();
    } else if (AntialiasedRaster()) {
        AntialiasedPolyline(points);
    } else {
        VectorPolyline(points);
    }
}

void ClearUpperVectorState() {
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
    static const bool avx = __builtin_cpu_supports("avx");
    if (avx) asm volatile("vzeroupper");
#endif
}

// Prepares RasterLine for the current pen: the visible area, the colours and,
// on 32-bit images painted by this canvas's own painter, direct pixel access
// (what the raster engine itself would do for an opaque 1-pixel point, only
// without its per-point overhead).
void TCanvas::BeginRasterLines() {
    ClearUpperVectorState();
    RasterTarget& t = raster_;
    t.visible = ClipRect();
    t.pattern = PatternOf(pen_.Style());
    t.fillGaps = t.pattern && Opaque();
    t.bits = DirectPixels(t.stride);
    if (t.bits && ratio_ == 1.0) {
        t.visible = TRect{std::max(t.visible.Left, 0), std::max(t.visible.Top, 0),
                          std::min(t.visible.Right, ownImage_->width()), std::min(t.visible.Bottom, ownImage_->height())};
    }
    if (ratio_ != 1.0) {
        const TRect& v = t.visible;
        t.device = TRect{ToDevice(v.Left), ToDevice(v.Top), ToDevice(v.Right), ToDevice(v.Bottom)};
        if (t.bits)
            t.device = TRect{std::max(t.device.Left, 0), std::max(t.device.Top, 0),
                             std::min(t.device.Right, ownImage_->width()),
                             std::min(t.device.Bottom, ownImage_->height())};
    }
    t.penValue = ToQColor(pen_.Color()).rgba() | 0xFF000000u;
    t.gapValue = ToQColor(backColor_).rgba() | 0xFF000000u;
}

quint32* TCanvas::DirectPixels(qsizetype& stride) const {
    if (!ownImage_ || painter_->compositionMode() != QPainter::CompositionMode_SourceOver ||
        painter_->opacity() != 1.0 || painter_->worldTransform().type() != QTransform::TxNone)
        return nullptr;
    const QImage::Format f = ownImage_->format();
    if (f != QImage::Format_RGB32 && f != QImage::Format_ARGB32 && f != QImage::Format_ARGB32_Premultiplied)
        return nullptr;
    stride = ownImage_->bytesPerLine() / 4;
    // constBits: no detach while the raster engine paints into this buffer.
    return reinterpret_cast<quint32*>(const_cast<uchar*>(ownImage_->constBits()));
}

// What RasterLine and DeviceLine both need of a segment a -> b: its major
// axis (x when |dx| >= |dy|), the steps along it and the steps i in [i0, i1)
// whose major coordinate lies inside the visible area.
namespace {

struct LineSteps {
    LineSteps(QPoint a, QPoint b, const TRect& vis) {
        const std::int64_t dx = std::int64_t(b.x()) - a.x();
        const std::int64_t dy = std::int64_t(b.y()) - a.y();
        xMajor = std::llabs(dx) >= std::llabs(dy);
        n = xMajor ? std::llabs(dx) : std::llabs(dy);
        if (n == 0) return;  // nothing to walk: the rest is not used
        dMinor = xMajor ? dy : dx;
        step = (xMajor ? dx : dy) > 0 ? 1 : -1;
        aMajor = xMajor ? a.x() : a.y();
        aMinor = xMajor ? a.y() : a.x();
        minorLo = xMajor ? vis.Top : vis.Left;
        minorHi = xMajor ? vis.Bottom : vis.Right;
        StepRange(aMajor, step, n, xMajor ? vis.Left : vis.Top, xMajor ? vis.Right : vis.Bottom, i0, i1);
    }
    bool xMajor;
    int step = 0;
    std::int64_t n, dMinor = 0, aMajor = 0, aMinor = 0, minorLo = 0, minorHi = 0, i0 = 0, i1 = 0;
};

// The dash state of a styled line at one step: the pattern's current piece
// (even pieces are on) and the pixels left in it. A solid pen stays on.
struct DashState {
    DashState(const DashPattern* p, int phase, std::int64_t i) : pattern(p) {
        if (!p) return;  // on for ever: left never runs out
        int pos = i == 0 ? phase : int((phase + i) % p->period);
        while (pos >= p->lengths[piece]) pos -= p->lengths[piece++];
        left = p->lengths[piece] - pos;
    }
    bool On() const { return (piece & 1) == 0; }
    // Moves one step on.
    void Next() {
        if (--left == 0) NextPiece();
    }
    void NextPiece() {
        if (++piece == pattern->count) piece = 0;
        left = pattern->lengths[piece];
    }
    const DashPattern* pattern;
    int piece = 0;
    std::int64_t left = std::numeric_limits<std::int64_t>::max();
};

// The phase after n more pixels of a line at `phase` (both in [0, period)).
int AdvancePhase(int phase, std::int64_t n, const DashPattern* p) {
    if (!p) return phase;
    return n < p->period ? (phase + int(n)) % p->period : int((phase + n) % p->period);
}

}  // namespace

// The pixels of a 1-pixel line from a to b without b: along the major axis one
// pixel per step, the minor coordinate rounded to the nearest pixel (halves
// towards the smaller coordinate). Only the steps inside the visible area are
// walked, so far-away geometry costs nothing. `phase` counts the pixels of a
// styled line across the segments of one polyline.
void TCanvas::RasterLine(QPoint a, QPoint b, int& phase) {
    if (ratio_ != 1.0) return DeviceLine(a, b, phase);
    const RasterTarget& t = raster_;
    const LineSteps s(a, b, t.visible);
    if (s.n == 0) return;
    const bool xMajor = s.xMajor;
    const int step = s.step;
    const std::int64_t aMajor = s.aMajor, aMinor = s.aMinor, dMinor = s.dMinor, n = s.n;
    std::int64_t i0 = s.i0, i1 = s.i1;
    const DashPattern* pattern = t.pattern;
    if (i0 < i1 && dMinor == 0 && t.bits) {
        // A vertical or horizontal line on direct pixels: the minor
        // coordinate stays, so the visible steps are one straight stretch,
        // painted a dash piece at a time.
        if (aMinor < s.minorLo || aMinor >= s.minorHi) i1 = i0;
        const std::int64_t major = aMajor + step * i0;
        const std::int64_t x = xMajor ? major : aMinor, y = xMajor ? aMinor : major;
        quint32* const first = t.bits + qsizetype(y) * t.stride + qsizetype(x);
        const qsizetype stride = qsizetype(step) * (xMajor ? 1 : t.stride);
        const std::int64_t count = i1 - i0;
        if (!pattern) {
            for (std::int64_t k = 0; k < count; ++k) first[k * stride] = t.penValue;
        } else {
            DashState dash(pattern, phase, i0);
            for (std::int64_t k = 0; k < count;) {
                const std::int64_t stop = std::min(count, k + dash.left);
                const bool on = dash.On();
                if (on || t.fillGaps) {
                    const quint32 value = on ? t.penValue : t.gapValue;
                    for (; k < stop; ++k) first[k * stride] = value;
                }
                k = stop;
                dash.NextPiece();
            }
        }
    } else if (i0 < i1) {
        // minor(i) = aMinor + q with q = ceil((2 dMinor i - n) / 2n), kept
        // incrementally as q and the remainder r = q * 2n - (2 dMinor i - n).
        // Coordinates of on-screen size keep the products within 64 bits.
        const std::int64_t twoN = 2 * n, twoD = 2 * dMinor;
        std::int64_t q, r;
        constexpr std::int64_t kSmall = std::int64_t{1} << 30;
        if (i0 == 0) {
            q = 0;  // ceil(-1/2)
            r = n;
        } else if (std::llabs(dMinor) < kSmall && i0 < kSmall && n < kSmall) {
            const std::int64_t num0 = twoD * i0 - n;
            q = num0 >= 0 ? (num0 + twoN - 1) / twoN : -((-num0) / twoN);
            r = q * twoN - num0;
        } else {
            const Int128 num0 = Int128(twoD) * i0 - n;
            q = CeilDiv(num0, twoN);
            r = std::int64_t(Int128(q) * twoN - num0);
        }
        std::int64_t major = aMajor + step * i0;
        DashState dash(pattern, phase, i0);
        for (std::int64_t i = i0; i < i1; ++i) {
            const std::int64_t minor = aMinor + q;
            if (minor >= s.minorLo && minor < s.minorHi) {
                const int x = int(xMajor ? major : minor), y = int(xMajor ? minor : major);
                const bool on = dash.On();
                if (on || t.fillGaps) {
                    if (t.bits) {
                        t.bits[qsizetype(y) * t.stride + x] = on ? t.penValue : t.gapValue;
                    } else {
                        // One colour waits at a time, so that a pixel the
                        // line paints twice ends in the later colour.
                        if (!(on ? gapPixels_ : penPixels_).empty()) FlushPixels();
                        (on ? penPixels_ : gapPixels_).emplace_back(x, y);
                        if (penPixels_.size() >= kPixelBatch || gapPixels_.size() >= kPixelBatch) FlushPixels();
                    }
                }
            }
            major += step;
            r -= twoD;
            if (r < 0) {
                ++q;
                r += twoN;
            } else if (r >= twoN) {
                --q;
                r -= twoN;
            }
            dash.Next();
        }
    }
    phase = AdvancePhase(phase, n, pattern);
}

// A logical line at a device pixel ratio r other than 1, re-rasterised in
// device pixels: along the major axis the device pixels of every logical step
// the 1-pixel rule walks (dash pieces count in logical steps, so patterns
// scale too), across it the device pixels whose centres lie within r / 2 of
// the line through the centres of a and b, a band as wide as the ratio. A
// horizontal or vertical line thus covers exactly the device pixels of the
// logical pixels it covers, as a fill would. The whole block of the start
// pixel is painted as well, so a polyline covers each vertex's block
// whichever way it leaves the vertex: the picture of a path stays the union
// of its segments' vertex blocks and bands, which the per-column line
// reduction relies on.
void TCanvas::DeviceLine(QPoint a, QPoint b, int& phase) {
    const RasterTarget& t = raster_;
    const double r = ratio_;
    const LineSteps s(a, b, t.visible);
    if (s.n == 0) return;
    const bool xMajor = s.xMajor;
    const std::int64_t aMajor = s.aMajor, aMinor = s.aMinor;
    const DashPattern* pattern = t.pattern;
    DashState dash(pattern, phase, s.i0);
    if (s.i0 == 0 && s.i1 > 0) {
        const bool on = dash.On();
        if (on || t.fillGaps) {
            const int lo = ToDevice(int(aMinor)), hi = ToDevice(int(aMinor) + 1);
            for (int m = ToDevice(int(aMajor)), end = ToDevice(int(aMajor) + 1); m < end; ++m)
                DeviceSpan(m, lo, hi, xMajor, on);
        }
    }
    // Centre of the line across the major axis at the device coordinate u:
    // c0 + u * slope, in device units.
    const double slope = double(s.dMinor) / double(s.step * s.n);
    const double c0 = r * (double(aMinor) + 0.5) - slope * r * (double(aMajor) + 0.5);
    const double half = r / 2;
    for (std::int64_t i = s.i0; i < s.i1; ++i, dash.Next()) {
        const bool on = dash.On();
        if (!on && !t.fillGaps) continue;
        const int m = int(aMajor + s.step * i);
        for (int d = ToDevice(m), end = ToDevice(m + 1); d < end; ++d) {
            const double c = c0 + slope * (d + 0.5);
            DeviceSpan(d, Edge(c - half), Edge(c + half), xMajor, on);
        }
    }
    phase = AdvancePhase(phase, s.n, pattern);
}

// Segments inside one pixel column are vertical: each lights rows of the
// column only, each row in the state its dash phase gives it, and the phase
// after a segment is its start phase plus its length. So a stretch of such
// segments is kept as the column's rows (what a later segment paints
// replaces an earlier one's, gaps filled or not) and painted once, each row
// in its final colour. Segments between columns are drawn as they are.
void TCanvas::PolylineByColumns(std::span<const QPoint> points) {
    if (!painter_ || points.size() < 2 || pen_.Style() == psClear) return;
    if (!RasterLines() || !PatternOf(pen_.Style())) return Polyline(points);
    BeginRasterLines();
    if (!raster_.bits) {
        FlushPixels();
        return Polyline(points);
    }
    // One spare word: a segment below the visible rows is cut to an empty
    // range at the row just below them.
    const std::size_t words = std::size_t(std::max(0, raster_.visible.Bottom - raster_.visible.Top)) / 64 + 1;
    if (columnSettled_.size() < words) {
        columnSettled_.resize(words, 0);
        columnOn_.resize(words, 0);
    }
    int phase = 0;
    const std::size_t n = points.size();
    for (std::size_t i = 0; i + 1 < n;) {
        if (points[i + 1].x() != points[i].x()) {
            RasterLine(points[i], points[i + 1], phase);
            ++i;
            continue;
        }
        i += ColumnSegments(points.subspan(i), phase);
    }
    FlushPixels();
}

void TCanvas::PaintColumnPair(std::int64_t x, std::int64_t a0, std::int64_t a1, std::int64_t b0,
                              std::int64_t b1) {
    quint32* const bits = raster_.bits;
    const qsizetype stride = raster_.stride;
    const quint32 pen = raster_.penValue;
    auto run = [&](std::int64_t column, std::int64_t from, std::int64_t to) {
        quint32* p = bits + qsizetype(from) * stride + qsizetype(column);
        for (std::int64_t y = from; y <= to; ++y, p += stride) *p = pen;
    };
    const std::int64_t both0 = std::max(a0, b0), both1 = std::min(a1, b1);
    if (both0 > both1) {
        run(x, a0, a1);
        run(x + 1, b0, b1);
        return;
    }
    // Rows both columns paint take one store for the two pixels.
    const std::uint64_t pen2 = std::uint64_t(pen) * 0x100000001u;
    run(x, a0, both0 - 1);
    run(x + 1, b0, both0 - 1);
    quint32* p = bits + qsizetype(both0) * stride + qsizetype(x);
    for (std::int64_t y = both0; y <= both1; ++y, p += stride) std::memcpy(p, &pen2, sizeof pen2);
    run(x, both1 + 1, a1);
    run(x + 1, both1 + 1, b1);
}

bool TCanvas::ColumnRunsApply() {
    if (!RasterLines() || ratio_ != 1.0 || PatternOf(pen_.Style())) return false;
    BeginRasterLines();
    if (raster_.bits) return true;
    FlushPixels();
    return false;
}

// A solid pen in copy mode paints the union of its segments' pixels, so the
// order of the segments does not matter, and the polyline is taken a pixel
// column at a time: the run of consecutive points in one column, the segment
// that leaves it and the part of the segment before it that enters it.
//  - Inside the column the segments are vertical, each painting the rows
//    from its start towards its end without the end. Together they paint
//    every row between the column's points except the last point's when only
//    the last run of equal points reaches it: the extremes of the points
//    that a moving segment starts from, widened towards the last point.
//  - A segment one column on (dx = 1) paints its start alone when |dy| <= 1
//    (x-major, one step); for |dy| >= 2 it is y-major with n = |dy| steps,
//    step i in column x + ceil((2i - n) / 2n): x while 2i <= n, x + 1 after.
//    So rows y .. y + s floor(n / 2) (s the direction) in the column it
//    leaves and the rest, up to its end without it, in the next.
//  - Wider or backward segments are drawn by RasterLine.
// Each part touches the next (a column's rows chain through its points), so
// the column's rows are one interval, written at once, cut to the visible
// area.
void TCanvas::MonotonePolyline(std::span<const QPoint> points, TColumnRuns* record) {
    if (record) {
        record->valid = false;
        record->pairs.clear();
        record->segments.clear();
        record->rowSpanStride = 0;
        record->rowSpansMade = false;
        record->repainted = false;
    }
    if (!painter_ || points.size() < 2 || pen_.Style() == psClear) return;
    if (!ColumnRunsApply()) return Polyline(points);
    const RasterTarget& t = raster_;
    const std::int64_t left = t.visible.Left, right = t.visible.Right, top = t.visible.Top,
                       bottom = t.visible.Bottom;
    // Interval ends standing for no rows: [kEmpty, -kEmpty] is empty, and so
    // is any interval widened by one from it.
    constexpr std::int64_t kEmpty = std::int64_t{1} << 40;
    const std::size_t n = points.size();
    std::int64_t enterLo = kEmpty, enterHi = -kEmpty;  // rows the segment into the column paints there
    // A visible column waits for its right neighbour, so that rows both
    // paint are written together.
    constexpr std::int64_t kNoColumn = std::numeric_limits<std::int64_t>::min() / 2;
    std::int64_t heldX = kNoColumn, heldFrom = 1, heldTo = 0;
    auto paintPair = [&](std::int64_t x, std::int64_t a0, std::int64_t a1, std::int64_t b0, std::int64_t b1) {
        if (x == kNoColumn) return;
        PaintColumnPair(x, a0, a1, b0, b1);
        if (record)
            record->pairs.push_back({std::int32_t(x), std::int32_t(std::clamp<std::int64_t>(a0, -1, bottom)),
                                     std::int32_t(std::clamp<std::int64_t>(a1, -1, bottom)),
                                     std::int32_t(std::clamp<std::int64_t>(b0, -1, bottom)),
                                     std::int32_t(std::clamp<std::int64_t>(b1, -1, bottom))});
    };
    for (std::size_t i = 0; i < n;) {
        const std::int64_t x = points[i].x();
        // The extremes of the points that start a moving segment.
        std::int64_t lo = kEmpty, hi = -kEmpty, last = points[i].y();
        std::size_t j = i + 1;
        for (; j < n && points[j].x() == x; ++j) {
            const std::int64_t y = points[j].y();
            const bool moves = y != last;
            lo = std::min(lo, moves ? last : kEmpty);
            hi = std::max(hi, moves ? last : -kEmpty);
            last = y;
        }
        // Widened towards the last point, without it; still empty when
        // nothing moved.
        lo = std::min({lo, last + 1, enterLo});
        hi = std::max({hi, last - 1, enterHi});
        enterLo = kEmpty;
        enterHi = -kEmpty;
        if (j < n) {
            const std::int64_t dx = std::int64_t(points[j].x()) - x, dy = points[j].y() - last;
            if (dx == 1) {
                const std::int64_t s = dy < 0 ? -1 : 1, m = (dy < 0 ? -dy : dy) / 2;
                const std::int64_t mid = last + s * m;  // the last row in this column
                lo = std::min({lo, last, mid});
                hi = std::max({hi, last, mid});
                if (m + 2 <= s * dy) {  // |dy| >= 3: rows in the next column too
                    enterLo = std::min(mid + s, last + dy - s);
                    enterHi = std::max(mid + s, last + dy - s);
                }
            } else {
                int phase = 0;
                RasterLine(points[j - 1], points[j], phase);
                if (record) record->segments.emplace_back(points[j - 1], points[j]);
            }
        }
        if (x >= left && x < right) {
            const std::int64_t from = std::max(lo, top), to = std::min(hi, bottom - 1);
            if (x == heldX + 1) {
                paintPair(heldX, heldFrom, heldTo, from, to);
                heldX = kNoColumn;
            } else {
                paintPair(heldX, heldFrom, heldTo, 1, 0);
                heldX = x;
                heldFrom = from;
                heldTo = to;
            }
        }
        i = j;
    }
    paintPair(heldX, heldFrom, heldTo, 1, 0);
    if (record) {
        record->visible = t.visible;
        record->valid = true;
    }
}

namespace {

// The pixels of a record's column pairs as runs along rows: a bitmap of the
// visible area is set column by column and read row by row. The runs are
// grouped by length; a solid pen paints their union, in any order.
void MakeRowSpans(TCanvas::TColumnRuns& runs) {
    const TRect& v = runs.visible;
    const std::int64_t width = std::int64_t(v.Right) - v.Left, height = std::int64_t(v.Bottom) - v.Top;
    runs.rowSpans.clear();
    runs.longRowSpans.clear();
    runs.rowSpanEnds = {};
    runs.rowSpanStride = 0;
    runs.rowSpansMade = true;
    if (width <= 0 || height <= 0) return;
    const std::size_t words = std::size_t(width + 63) / 64;
    thread_local std::vector<std::uint64_t> bitmap;
    bitmap.assign(words * std::size_t(height), 0);
    auto set = [&](std::int64_t column, std::int64_t from, std::int64_t to) {
        if (column < v.Left || column >= v.Right) return;
        from = std::max<std::int64_t>(from, v.Top);
        to = std::min<std::int64_t>(to, std::int64_t(v.Bottom) - 1);
        const std::size_t bit = std::size_t(column - v.Left);
        std::uint64_t* w = bitmap.data() + std::size_t(from - v.Top) * words + bit / 64;
        const std::uint64_t mask = std::uint64_t{1} << (bit % 64);
        for (std::int64_t y = from; y <= to; ++y, w += words) *w |= mask;
    };
    for (const auto& [x, a0, a1, b0, b1] : runs.pairs) {
        set(x, a0, a1);
        set(std::int64_t(x) + 1, b0, b1);
    }
    thread_local std::array<std::vector<std::array<std::int32_t, 2>>, 8> groups;
    for (auto& g : groups) g.clear();
    auto add = [&](std::int64_t row, std::int64_t column, std::int64_t length) {
        const std::int32_t y = std::int32_t(v.Top + row), x = std::int32_t(v.Left + column);
        if (length > 8)
            runs.longRowSpans.push_back({y, x, std::int32_t(length)});
        else
            groups[std::size_t(length - 1)].push_back({y, x});
    };
    for (std::int64_t row = 0; row < height; ++row) {
        const std::uint64_t* w = bitmap.data() + std::size_t(row) * words;
        std::int64_t start = -1;  // the column the open run starts at
        for (std::size_t i = 0; i < words; ++i) {
            std::uint64_t bits = w[i];
            std::int64_t at = std::int64_t(i) * 64;  // the column of bits' lowest bit
            while (true) {
                if (start < 0) {
                    if (!bits) break;
                    const int skip = std::countr_zero(bits);
                    at += skip;
                    bits >>= skip;  // skip < 64: bits is not 0
                    start = at;
                }
                // bits' lowest bit is set: the run goes on over its ones.
                const int ones = std::countr_one(bits);
                if (ones == 64 - (at - std::int64_t(i) * 64)) break;  // to the word's end
                at += ones;
                bits >>= ones;
                add(row, start, at - start);
                start = -1;
            }
        }
        if (start >= 0) add(row, start, std::int64_t(words) * 64 - start);
    }
    for (std::size_t g = 0; g < groups.size(); ++g) {
        runs.rowSpans.insert(runs.rowSpans.end(), groups[g].begin(), groups[g].end());
        runs.rowSpanEnds[g] = std::uint32_t(runs.rowSpans.size());
    }
}

}  // namespace

bool TCanvas::RepaintColumnRuns(TColumnRuns& runs) {
    if (!runs.valid || !painter_ || pen_.Style() == psClear || !ColumnRunsApply()) return false;
    const TRect& v = raster_.visible;
    if (v.Left != runs.visible.Left || v.Top != runs.visible.Top ||
        v.Right != runs.visible.Right || v.Bottom != runs.visible.Bottom)
        return false;
    // The first repaint paints the column pairs; later ones the runs along
    // rows, at offsets made for the image's row length, where 32 bits reach
    // every pixel of the visible area.
    if (!runs.rowSpansMade && runs.repainted) MakeRowSpans(runs);
    if (runs.rowSpansMade && runs.rowSpanStride != raster_.stride &&
        (std::int64_t(v.Bottom) - 1) * raster_.stride + v.Right <= std::int64_t{UINT32_MAX}) {
        runs.rowSpanOffsets.resize(runs.rowSpans.size());
        for (std::size_t k = 0; k < runs.rowSpans.size(); ++k)
            runs.rowSpanOffsets[k] = std::uint32_t(qsizetype(runs.rowSpans[k][0]) * raster_.stride + runs.rowSpans[k][1]);
        runs.rowSpanStride = raster_.stride;
    }
    if (runs.rowSpanStride != raster_.stride) {
        runs.repainted = true;
        for (const auto& [x, a0, a1, b0, b1] : runs.pairs) PaintColumnPair(x, a0, a1, b0, b1);
    } else {
        PaintRowSpans(runs);
    }
    int phase = 0;
    for (const auto& [a, b] : runs.segments) RasterLine(a, b, phase);
    return true;
}

void TCanvas::PaintRowSpans(const TColumnRuns& runs) {
    quint32* const bits = raster_.bits;
    const qsizetype stride = raster_.stride;
    const quint32 pen = raster_.penValue;
    const std::uint64_t pen2 = std::uint64_t(pen) * 0x100000001u;
    const quint32 pen4[4] = {pen, pen, pen, pen};
    const std::uint32_t* const offsets = runs.rowSpanOffsets.data();
    // Each length by overlapping stores of 1, 2 or 4 pixels.
    std::size_t k = 0;
    auto group = [&]<int Length>(std::integral_constant<int, Length>) {
        for (const std::size_t end = runs.rowSpanEnds[Length - 1]; k < end; ++k) {
            quint32* const p = bits + offsets[k];
            if constexpr (Length == 1) {
                *p = pen;
            } else if constexpr (Length == 2) {
                std::memcpy(p, &pen2, sizeof pen2);
            } else if constexpr (Length <= 4) {
                std::memcpy(p, &pen2, sizeof pen2);
                std::memcpy(p + Length - 2, &pen2, sizeof pen2);
            } else {
                std::memcpy(p, pen4, sizeof pen4);
                std::memcpy(p + Length - 4, pen4, sizeof pen4);
            }
        }
    };
    [&]<int... L>(std::integer_sequence<int, L...>) {
        (group(std::integral_constant<int, L + 1>{}), ...);
    }(std::make_integer_sequence<int, 8>{});
    for (const auto& [y, x, length] : runs.longRowSpans) {
        quint32* const p = bits + qsizetype(y) * stride + x;
        for (std::int32_t i = 0; i < length - 4; i += 4) std::memcpy(p + i, pen4, sizeof pen4);
        std::memcpy(p + length - 4, pen4, sizeof pen4);
    }
}

namespace {

// v modulo the period, in [0, period); Period is the period when it is
// known at compile time (a multiplication instead of a division), else 0.
template <int Period>
std::int64_t PhaseAt(std::int64_t v, std::int64_t period) {
    const std::int64_t m = Period ? v % Period : v % period;
    return m < 0 ? m + period : m;
}

// The on pieces of a dash pattern as 64-bit row masks: bit k of Down(o) is
// set when position (o + k) of the pattern is on, bit k of Up(o) when
// position (o - k) is (positions modulo the period).
class PatternMasks {
public:
    static const PatternMasks& Of(const DashPattern* p) {
        static const PatternMasks masks[4] = {PatternMasks(PatternOf(psDash)), PatternMasks(PatternOf(psDot)),
                                              PatternMasks(PatternOf(psDashDot)),
                                              PatternMasks(PatternOf(psDashDotDot))};
        for (const PatternMasks& m : masks)
            if (m.pattern_ == p) return m;
        return masks[0];  // not reached: every pattern is listed
    }
    // Both directions: [0, period) down, [period, 2 period) up.
    const std::uint64_t* Table() const { return table_; }

private:
    explicit PatternMasks(const DashPattern* p) : pattern_(p) {
        bool on[24] = {};
        for (int i = 0, pos = 0; i < p->count; pos += p->lengths[i++])
            for (int k = 0; k < p->lengths[i]; ++k) on[pos + k] = (i & 1) == 0;
        const int period = p->period;
        for (int o = 0; o < period; ++o)
            for (int k = 0; k < 64; ++k) {
                table_[o] |= std::uint64_t(on[(o + k) % period]) << k;
                table_[period + o] |= std::uint64_t(on[((o - k) % period + period) % period]) << k;
            }
    }
    const DashPattern* pattern_;
    std::uint64_t table_[48] = {};
};

// The rows of one column a stretch of vertical segments paints: bit r of
// on / settled for the row top + r. Without filled gaps only on counts.
struct ColumnRows {
    std::uint64_t* on;
    std::uint64_t* settled;
    const std::uint64_t* masks;  // PatternMasks::Table
    std::int64_t period;
    bool fillGaps;
    std::int64_t firstWord = INT64_MAX, lastWord = -1;  // the words touched
    std::uint64_t fresh = 0;  // rows newly lit (without filled gaps), not 0 when any
    std::size_t segments = 0;  // walked by Walk

    // The rows [lo, hi] within word w of a segment whose pattern position
    // at the word's bit 0 is pos; `range` is their mask (maybe empty).
    template <int Period>
    void Paint(std::int64_t w, std::uint64_t range, std::int64_t pos, bool down) {
        const std::uint64_t pattern = masks[PhaseAt<Period>(pos, period) + (down ? 0 : period)];
        if (fillGaps) {
            on[w] = (on[w] & ~range) | (pattern & range);
            settled[w] |= range;
        } else {
            fresh |= pattern & range & ~on[w];
            on[w] |= pattern & range;
        }
        // Empty ranges leave the touched words alone (no branch).
        firstWord = range ? std::min(firstWord, w) : firstWord;
        lastWord = range ? std::max(lastWord, w) : lastWord;
    }

    // The segment y0 -> y1 (rows relative to the visible top, `rows` rows
    // visible) with the pattern position `walked` at y0.
    template <int Period>
    void Segment(std::int64_t y0, std::int64_t y1, std::int64_t walked, int rows) {
        // Rows y0 + step * i for i in [0, len): [lo, hi], empty for a
        // segment of no length, cut to the visible rows.
        const std::int64_t same = y0 == y1;
        const std::int64_t lo = std::clamp<std::int64_t>(std::min(y0, y1 + 1) + same, 0, rows);
        const std::int64_t hi = std::min<std::int64_t>(std::max(y0, y1 - 1), rows - 1);
        const bool down = y1 > y0;
        // The pattern position of row r is walked + (r - y0) going down,
        // walked + (y0 - r) going up.
        const std::int64_t w = lo >> 6, a = lo & 63, b = hi - 64 * w;
        if (b < 64) [[likely]] {
            // Within one word: no branch on the data.
            const std::uint64_t upTo = ((std::uint64_t{1} << std::clamp<std::int64_t>(b, 0, 63)) << 1) - 1;
            const std::uint64_t range = (~std::uint64_t{0} << a) & upTo & -std::uint64_t(b >= 0);
            Paint<Period>(w, range, down ? walked + 64 * w - y0 : walked + y0 - 64 * w, down);
            return;
        }
        for (std::int64_t v = w; v <= hi >> 6; ++v) {
            const std::int64_t from = std::max(lo - 64 * v, std::int64_t{0});
            const std::int64_t to = std::min(hi - 64 * v, std::int64_t{63});
            const std::uint64_t range = (~std::uint64_t{0} << from) & (~std::uint64_t{0} >> (63 - to));
            Paint<Period>(v, range, down ? walked + 64 * v - y0 : walked + y0 - 64 * v, down);
        }
    }

    // Lit rows: the lowest row l with [l, r] all lit, the highest h with
    // [r, h] all lit (row r lit).
    std::int64_t LitDown(std::int64_t r) const {
        std::int64_t w = r >> 6;
        const int n = std::countl_one(on[w] << (63 - (r & 63)));
        if (n <= (r & 63)) return r - n + 1;
        for (std::int64_t l = 64 * w; --w >= 0; l -= 64)
            if (on[w] != ~std::uint64_t{0}) return l - std::countl_one(on[w]);
        return 0;
    }
    std::int64_t LitUp(std::int64_t r) const {
        std::int64_t w = r >> 6;
        const int n = std::countr_one(on[w] >> (r & 63));
        if (n < 64 - (r & 63)) return r + n - 1;
        for (std::int64_t h = 64 * w + 63; ++w <= lastWord; h += 64)
            if (on[w] != ~std::uint64_t{0}) return h + std::countr_one(on[w]);
        return 64 * (lastWord + 1) - 1;
    }

    // The segments between consecutive points while they stay in the first
    // point's column (rows relative to the visible top, `rows` visible
    // rows), the pattern at `phase` at the first; the phase after the last.
    // Counts them in segments.
    template <int Period>
    std::int64_t Walk(std::span<const QPoint> points, std::int64_t phase, int top, int rows) {
        std::int64_t walked = phase;  // pixels walked since the pattern began
        const int x = points[0].x();
        if (fillGaps) {
            // Each segment's rows replace what earlier ones left.
            for (std::size_t k = 1; k < points.size() && points[k].x() == x; ++k, ++segments) {
                const std::int64_t y0 = std::int64_t(points[k - 1].y()) - top, y1 = std::int64_t(points[k].y()) - top;
                Segment<Period>(y0, y1, walked, rows);
                walked += std::llabs(y1 - y0);
            }
            return PhaseAt<Period>(walked, period);
        }
        // Without filled gaps a lit row stays lit: a segment between two
        // points inside a lit stretch [litLo, litHi] of rows only moves the
        // phase. (A far row stands for no stretch.)
        constexpr std::int64_t kNone = -(std::int64_t{1} << 40);
        std::int64_t litLo = kNone, litSpan = 0;
        auto inLit = [&](std::int64_t y) { return std::uint64_t(y - litLo) <= std::uint64_t(litSpan); };
        std::int64_t y0 = std::int64_t(points[0].y()) - top;
        bool y0Lit = false;
        for (std::size_t k = 1; k < points.size() && points[k].x() == x; ++k, ++segments) {
            const std::int64_t y1 = std::int64_t(points[k].y()) - top;
            const bool y1Lit = inLit(y1);
            if (!(y0Lit & y1Lit)) {
                fresh = 0;
                Segment<Period>(y0, y1, walked, rows);
                // The stretch of lit rows around the segment's end, or
                // around the old stretch, which may have grown (only when
                // the segment lit a row).
                const std::int64_t r = !fresh ? kNone : y1 >= 0 && y1 < rows && ((on[y1 >> 6] >> (y1 & 63)) & 1) ? y1 : litLo;
                if (r != kNone) {
                    litLo = LitDown(r);
                    litSpan = LitUp(r) - litLo;
                }
            }
            walked += std::llabs(y1 - y0);
            y0 = y1;
            y0Lit = inLit(y1);
        }
        return PhaseAt<Period>(walked, period);
    }
};

}  // namespace

// The segments between consecutive points while they stay in the first
// point's column (at least one): their rows collected, then painted as runs
// of one colour. Returns how many segments were drawn.
std::size_t TCanvas::ColumnSegments(std::span<const QPoint> points, int& phase) {
    const RasterTarget& t = raster_;
    const int x = points[0].x();
    const int top = t.visible.Top, rows = t.visible.Bottom - t.visible.Top;
    ColumnRows c{columnOn_.data(), columnSettled_.data(), PatternMasks::Of(t.pattern).Table(), t.pattern->period,
                 t.fillGaps};
    if (x < t.visible.Left || x >= t.visible.Right || rows <= 0) {
        std::int64_t walked = phase;
        std::size_t k = 1;
        for (; k < points.size() && points[k].x() == x; ++k)
            walked += std::llabs(std::int64_t(points[k].y()) - points[k - 1].y());
        phase = int(PhaseAt<0>(walked, c.period));
        return k - 1;
    }
    phase = int(c.period == 24  ? c.Walk<24>(points, phase, top, rows)
                : c.period == 6 ? c.Walk<6>(points, phase, top, rows)
                                : c.Walk<0>(points, phase, top, rows));
    // The rows as runs of one colour, then the bits cleared again.
    int runFrom = 0, runTo = 0;  // the pending run [runFrom, runTo), relative
    bool runOn = false;
    for (std::int64_t w = c.firstWord; w <= c.lastWord; ++w) {
        const std::uint64_t o = c.on[w];
        std::uint64_t s = t.fillGaps ? c.settled[w] : o;
        c.on[w] = 0;
        c.settled[w] = 0;
        while (s) {
            const int b = std::countr_zero(s);
            const bool bitOn = (o >> b) & 1;
            // The run of bits from b in the same colour.
            const std::uint64_t fromB = ((bitOn ? o : ~o) & s) >> b;
            const int len = fromB == ~std::uint64_t{0} ? 64 - b : std::countr_one(fromB);
            const int from = int(w) * 64 + b, to = from + len;
            if (runTo == from && runOn == bitOn && runTo > runFrom) {
                runTo = to;
            } else {
                if (runTo > runFrom) ColumnRun(x, runFrom + top, runTo + top, runOn);
                runFrom = from;
                runTo = to;
                runOn = bitOn;
            }
            s &= b + len >= 64 ? 0 : ~std::uint64_t{0} << (b + len);
        }
    }
    if (runTo > runFrom) ColumnRun(x, runFrom + top, runTo + top, runOn);
    return c.segments;
}

// The rows [from, to) of column x in the pen's colour or the gaps' (visible,
// on direct pixels).
void TCanvas::ColumnRun(int x, int from, int to, bool on) {
    const RasterTarget& t = raster_;
    const quint32 value = on ? t.penValue : t.gapValue;
    if (ratio_ == 1.0) {
        quint32* p = t.bits + qsizetype(from) * t.stride + x;
        for (int y = from; y < to; ++y, p += t.stride) *p = value;
        return;
    }
    const int lo = ToDevice(from), hi = ToDevice(to);
    for (int d = ToDevice(x), end = ToDevice(x + 1); d < end; ++d) DeviceSpan(d, lo, hi, true, on);
}

// The device pixels [lo, hi) across the major coordinate `major`, clipped to
// the visible device pixels.
void TCanvas::DeviceSpan(int major, int lo, int hi, bool xMajor, bool on) {
    const RasterTarget& t = raster_;
    const TRect& v = t.device;
    if (major < (xMajor ? v.Left : v.Top) || major >= (xMajor ? v.Right : v.Bottom)) return;
    lo = std::max(lo, xMajor ? v.Top : v.Left);
    hi = std::min(hi, xMajor ? v.Bottom : v.Right);
    for (int k = lo; k < hi; ++k) {
        const int x = xMajor ? major : k, y = xMajor ? k : major;
        if (t.bits) {
            t.bits[qsizetype(y) * t.stride + x] = on ? t.penValue : t.gapValue;
        } else {
            (on ? penPixels_ : gapPixels_).emplace_back(x, y);
            if (penPixels_.size() >= kPixelBatch || gapPixels_.size() >= kPixelBatch) FlushPixels();
        }
    }
}

int TCanvas::DeviceLineWidth() const { return std::max(1, int(std::lround(ratio_))); }

TRect TCanvas::DeviceClipRect() const {
    const TRect c = ClipRect();
    return TRect{ToDevice(c.Left), ToDevice(c.Top), ToDevice(c.Right), ToDevice(c.Bottom)};
}

void TCanvas::DevicePolyline(std::span<const QPoint> points) {
    if (ratio_ == 1.0) return Polyline(points);
    if (!painter_ || points.size() < 2 || pen_.Style() == psClear) return;
    if (!RasterLines() || PatternOf(pen_.Style())) {
        // Another pen: the logical pixels of the points, drawn as usual.
        std::vector<QPoint> logical;
        logical.reserve(points.size());
        for (const QPoint& p : points)
            logical.emplace_back(int(std::floor(p.x() / ratio_)), int(std::floor(p.y() / ratio_)));
        return Polyline(logical);
    }
    BeginRasterLines();
    // Line pixels whose squares can reach the visible device pixels.
    const int width = DeviceLineWidth();
    const TRect& v = raster_.device;
    const TRect reach{v.Left - width + 1, v.Top - width + 1, v.Right, v.Bottom};
    for (std::size_t i = 0; i + 1 < points.size(); ++i) WideDeviceLine(points[i], points[i + 1], reach, width);
    FlushPixels();
}

// The 1-pixel rule of RasterLine (one pixel per major step, the minor
// coordinate rounded to the nearest pixel, halves towards the smaller one,
// b left out) in device pixels, only the steps inside `reach`, each pixel's
// width x width square painted.
void TCanvas::WideDeviceLine(QPoint a, QPoint b, const TRect& reach, int width) {
    const std::int64_t dx = std::int64_t(b.x()) - a.x();
    const std::int64_t dy = std::int64_t(b.y()) - a.y();
    const bool xMajor = std::llabs(dx) >= std::llabs(dy);
    const std::int64_t n = xMajor ? std::llabs(dx) : std::llabs(dy);
    if (n == 0) return;
    const std::int64_t dMinor = xMajor ? dy : dx;
    const int step = (xMajor ? dx : dy) > 0 ? 1 : -1;
    const std::int64_t aMajor = xMajor ? a.x() : a.y();
    const std::int64_t aMinor = xMajor ? a.y() : a.x();
    const std::int64_t minorLo = xMajor ? reach.Top : reach.Left, minorHi = xMajor ? reach.Bottom : reach.Right;
    std::int64_t i0, i1;
    StepRange(aMajor, step, n, xMajor ? reach.Left : reach.Top, xMajor ? reach.Right : reach.Bottom, i0, i1);
    const Int128 twoN = 2 * Int128(n);
    for (std::int64_t i = i0; i < i1; ++i) {
        // minor(i) = aMinor + ceil((2 dMinor i - n) / 2n)
        const std::int64_t minor = aMinor + CeilDiv(2 * Int128(dMinor) * i - n, twoN);
        if (minor < minorLo || minor >= minorHi) continue;
        const int m = int(aMajor + step * i), k = int(minor);
        for (int d = m; d < m + width; ++d) DeviceSpan(d, k, k + width, xMajor, true);
    }
}

void TCanvas::PutPixel(QPoint p) {
    const RasterTarget& t = raster_;
    if (ratio_ != 1.0) {
        if (p.x() < t.visible.Left || p.x() >= t.visible.Right) return;
        for (int x = ToDevice(p.x()), end = ToDevice(p.x() + 1); x < end; ++x)
            DeviceSpan(x, ToDevice(p.y()), ToDevice(p.y() + 1), true, true);
        return;
    }
    if (p.x() < t.visible.Left || p.x() >= t.visible.Right || p.y() < t.visible.Top || p.y() >= t.visible.Bottom) return;
    if (t.bits) {
        t.bits[qsizetype(p.y()) * t.stride + p.x()] = t.penValue;
    } else {
        if (!gapPixels_.empty()) FlushPixels();
        penPixels_.push_back(p);
    }
}

void TCanvas::FlushPixels() {
    auto draw = [this](std::vector<QPoint>& pixels, TColor color) {
        if (pixels.empty()) return;
        if (ratio_ != 1.0) {
            // Device pixels: each one's own square of 1 / ratio logical pixels.
            const QColor c = ToQColor(color);
            const double s = 1.0 / ratio_;
            for (const QPoint& p : pixels) painter_->fillRect(QRectF(p.x() * s, p.y() * s, s, s), c);
            pixels.clear();
            return;
        }
        QPen pen(ToQColor(color));
        pen.setWidth(1);
        pen.setCapStyle(Qt::FlatCap);
        painter_->setPen(pen);
        painter_->drawPoints(pixels.data(), int(pixels.size()));
        pixels.clear();
    };
    draw(gapPixels_, backColor_);
    draw(penPixels_, pen_.Color());
}

// Lines on vector devices and wide pens: one stroke per visible run. Without a
// clip the points go to the painter as they are; with one (on devices that are
// not raster images) each segment is cut at the clip rectangle, widened by the
// pen's half width, and the dash pattern continues where the cut left it.
void TCanvas::VectorPolyline(std::span<const QPoint> points) {
    const bool cut = clip_.has_value() && !rasterDevice_;
    if (!cut) {
        runBuffer_.clear();
        for (const QPoint& p : points) runBuffer_.emplace_back(p);
        DrawRun(runBuffer_.data(), int(runBuffer_.size()), 0);
        return;
    }
    const double margin = 1.0 + (pen_.Width() - 1) / 2.0;
    const TRect& c = *clip_;
    const QRectF box(QPointF(c.Left - margin, c.Top - margin),
                     QPointF(double(c.Right) - 1 + margin, double(c.Bottom) - 1 + margin));
    const bool dashed = PatternOf(pen_.Style()) != nullptr;
    double travelled = 0;   // length along the polyline before the current segment
    double runStart = 0;    // length at the first point of the current run
    runBuffer_.clear();
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        const QPointF a(points[i]), b(points[i + 1]);
        const double length = dashed ? std::hypot(b.x() - a.x(), b.y() - a.y()) : 0;
        double t0, t1;
        int edge0, edge1;
        if (ClipSegment(a, b, box, t0, t1, edge0, edge1)) {
            // A cut end lies on its edge exactly: a + (b - a) t may miss it
            // by a rounding that depends on the far end, and the segments of
            // one line cut at one edge end in one place.
            auto onEdge = [&box](QPointF p, int edge) {
                if (edge == 0) p.setX(box.left());
                if (edge == 1) p.setX(box.right());
                if (edge == 2) p.setY(box.top());
                if (edge == 3) p.setY(box.bottom());
                return p;
            };
            const QPointF pa = onEdge(a + (b - a) * t0, edge0), pb = onEdge(a + (b - a) * t1, edge1);
            if (runBuffer_.empty() || t0 > 0) {
                if (!runBuffer_.empty()) DrawRun(runBuffer_.data(), int(runBuffer_.size()), runStart);
                runBuffer_.clear();
                runBuffer_.push_back(pa);
                runStart = travelled + length * t0;
            }
            runBuffer_.push_back(pb);
            if (t1 < 1) {
                DrawRun(runBuffer_.data(), int(runBuffer_.size()), runStart);
                runBuffer_.clear();
            }
        } else if (!runBuffer_.empty()) {
            DrawRun(runBuffer_.data(), int(runBuffer_.size()), runStart);
            runBuffer_.clear();
        }
        travelled += length;
    }
    if (!runBuffer_.empty()) DrawRun(runBuffer_.data(), int(runBuffer_.size()), runStart);
    runBuffer_.clear();
}

// Antialiased lines on raster devices go through the pixel centres, so that
// a horizontal or vertical 1-pixel line stays one pixel wide. A solid pen
// paints the area it covers with round joins and caps, filled once: the
// union of the segments' capsules, whatever the order of the points and
// however often a pixel is crossed, which lets the line reduction keep the
// picture. So the segments can be taken apart: a run of vertical segments is
// one capsule from its top to its bottom, and at a whole ratio the rows
// inside a 1-pixel capsule are fully covered, so they are filled directly
// and only their ends go to the antialiasing rasteriser. A segment from one
// column's run to the next one's has its ends on those runs, whose capsules
// hold the round caps it would have: it is filled as a plain quadrilateral.
// Capsules are polygons with their vertices on the arcs, fine enough at the
// device's resolution, built directly (no stroker, no curves). The
// rasteriser's cost grows faster than the number of pieces, so the area is
// filled in bands of columns, each under a clip of its columns with every
// piece that reaches into it: each pixel is still filled once, with the
// union's coverage. Styled pens go to the painter as they are.
void TCanvas::AntialiasedPolyline(std::span<const QPoint> points) {
    if (points.size() < 2) return;
    const QPointF centre(0.5, 0.5);
    const AntialiasScope aa(*painter_, true);
    if (PatternOf(pen_.Style())) {
        runBuffer_.clear();
        for (const QPoint& p : points) runBuffer_.push_back(QPointF(p) + centre);
        DrawRun(runBuffer_.data(), int(runBuffer_.size()), 0);
        runBuffer_.clear();
        return;
    }
    const bool fillInside = pen_.Width() == 1 && ratio_ == std::floor(ratio_);
    struct Capsule {
        QPoint a, b;
        bool round;  // round ends, or a plain quadrilateral between runs
    };
    std::vector<Capsule> capsules;
    std::vector<QRect> inside;
    auto capsule = [&](QPoint a, QPoint b, bool round = true) { capsules.push_back({a, b, round}); };
    // The runs of points in one column: [first, last] and their rows.
    struct Run {
        std::size_t first, last;
        int top, bottom;
    };
    std::vector<Run> runs;
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (runs.empty() || points[i].x() != points[runs.back().last].x()) {
            runs.push_back({i, i, points[i].y(), points[i].y()});
        } else {
            Run& r = runs.back();
            r.last = i;
            r.top = std::min(r.top, points[i].y());
            r.bottom = std::max(r.bottom, points[i].y());
        }
    }
    for (std::size_t k = 0; k < runs.size(); ++k) {
        const Run& r = runs[k];
        const int x = points[r.first].x();
        if (r.first != r.last) {
            if (fillInside && r.bottom - r.top >= 2) {
                capsule(QPoint(x, r.top), QPoint(x, r.top + 1));
                capsule(QPoint(x, r.bottom - 1), QPoint(x, r.bottom));
                inside.emplace_back(x, r.top + 1, 1, r.bottom - r.top - 1);
            } else {
                capsule(QPoint(x, r.top), QPoint(x, r.bottom));
            }
        } else if (runs.size() > 1) {
            // A lone point: the disc that the segments through it round off.
            capsule(points[r.first], points[r.first]);
        }
        if (k + 1 == runs.size()) break;
        // The segment to the next column. Between neighbouring columns a
        // segment whose box (rows a half pixel beyond its ends) lies inside
        // both columns' strokes adds nothing to the area.
        const Run& n = runs[k + 1];
        const QPoint a = points[r.last], b = points[n.first];
        const int lo = std::min(a.y(), b.y()), hi = std::max(a.y(), b.y());
        if (pen_.Width() == 1 && std::abs(b.x() - a.x()) == 1 && lo >= std::max(r.top, n.top) + 1 &&
            hi <= std::min(r.bottom, n.bottom) - 1)
            continue;
        capsule(a, b, false);
    }
    // Half an arc in `steps` chords whose distance from the arc stays within
    // 0.05 device pixels (Qt's own stroker allows 0.25).
    const double half = pen_.Width() / 2.0;
    const double radius = half * ratio_;
    constexpr double pi = std::numbers::pi;
    const int steps = std::clamp(int(std::ceil(pi / (2 * std::acos(std::max(0.0, 1 - 0.05 / radius))))), 4, 256);
    std::vector<QPointF> arc(std::size_t(steps) + 1);
    for (int i = 0; i <= steps; ++i) {
        const double t = pi / 2 - pi * i / steps;
        arc[std::size_t(i)] = QPointF(std::cos(t), std::sin(t)) * half;
    }
    // Each piece as one polygon, counter-clockwise in the frame of its
    // direction u and normal n (so overlapping pieces add up, never cancel):
    // pieces[i] for capsules[i].
    std::vector<QPolygonF> pieces(capsules.size());
    for (std::size_t i = 0; i < capsules.size(); ++i) {
        const Capsule& c = capsules[i];
        QPolygonF& corners = pieces[i];
        const QPointF a = QPointF(c.a) + centre, b = QPointF(c.b) + centre;
        const double dx = b.x() - a.x(), dy = b.y() - a.y(), length = std::hypot(dx, dy);
        const QPointF u = length > 0 ? QPointF(dx / length, dy / length) : QPointF(0, 1);
        const QPointF n(-u.y(), u.x());
        if (!c.round) {
            corners << b + n * half << b - n * half << a - n * half << a + n * half;
        } else {
            corners.reserve(2 * qsizetype(arc.size()));
            for (const QPointF& p : arc) corners << b + u * p.x() + n * p.y();
            for (const QPointF& p : arc) corners << a - u * p.x() - n * p.y();
        }
    }
    const QColor color = ToQColor(pen_.Color());
    // Columns [lo, hi] a capsule reaches (its pen's half width around it).
    const int reach = pen_.Width() / 2 + 1;
    auto lo = [&](const Capsule& c) { return std::min(c.a.x(), c.b.x()) - reach; };
    auto hi = [&](const Capsule& c) { return std::max(c.a.x(), c.b.x()) + reach; };
    const TRect visible = ClipRect();
    int first = visible.Right, last = visible.Left - 1;
    for (const Capsule& c : capsules) {
        first = std::min(first, std::max(lo(c), visible.Left));
        last = std::max(last, std::min(hi(c), visible.Right - 1));
    }
    // Bands pay off for many pieces; a few (a sparse line, a gridline) are
    // filled at once, since each band's fill has its own set-up.
    const int kBand = capsules.size() < 64 ? std::max(1, last - first + 1) : 16;
    std::vector<std::vector<std::uint32_t>> bands;
    if (first <= last) bands.resize(std::size_t((last - first) / kBand + 1));
    for (std::size_t i = 0; i < capsules.size(); ++i) {
        const int from = std::max(lo(capsules[i]), first), to = std::min(hi(capsules[i]), last);
        for (int b = from > to ? 1 : (from - first) / kBand, end = from > to ? 0 : (to - first) / kBand; b <= end; ++b)
            bands[std::size_t(b)].push_back(std::uint32_t(i));
    }
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    for (std::size_t b = 0; b < bands.size(); ++b) {
        if (bands[b].empty()) continue;
        path.clear();
        for (std::uint32_t i : bands[b]) {
            path.addPolygon(pieces[i]);
            path.closeSubpath();
        }
        const int x0 = first + int(b) * kBand;
        painter_->save();
        painter_->setClipRect(QRect(x0, visible.Top, kBand, visible.Bottom - visible.Top), Qt::IntersectClip);
        painter_->fillPath(path, color);
        painter_->restore();
    }
    // Opaque, after the antialiased area: blending a colour over itself
    // could round a level off.
    qsizetype stride = 0;
    quint32* const bits = DirectPixels(stride);
    if (!bits) {
        for (const QRect& r : inside) painter_->fillRect(r, color);
        return;
    }
    // Written straight into the pixels: each logical pixel's device block,
    // as the fill would paint it.
    const quint32 value = color.rgba() | 0xFF000000u;
    const int left = std::max(ToDevice(visible.Left), 0), right = std::min(ToDevice(visible.Right), ownImage_->width());
    const int top = std::max(ToDevice(visible.Top), 0), bottom = std::min(ToDevice(visible.Bottom), ownImage_->height());
    for (const QRect& r : inside) {
        const int x1 = std::max(ToDevice(r.left()), left), x2 = std::min(ToDevice(r.left() + r.width()), right);
        const int y1 = std::max(ToDevice(r.top()), top), y2 = std::min(ToDevice(r.top() + r.height()), bottom);
        if (x1 >= x2) continue;
        for (int y = y1; y < y2; ++y) std::fill(bits + qsizetype(y) * stride + x1, bits + qsizetype(y) * stride + x2, value);
    }
}

void TCanvas::DrawRun(const QPointF* points, int count, double dashStart) {
    if (count < 2) return;
    QPen pen = MakeQPen(StrokeKind::Line);
    if (pen.style() == Qt::CustomDashLine) {
        if (Opaque()) {
            QPen gap = pen;
            gap.setStyle(Qt::SolidLine);
            gap.setColor(ToQColor(backColor_));
            painter_->setPen(gap);
            painter_->drawPolyline(points, count);
        }
        pen.setDashOffset(dashStart / pen_.Width());
    }
    painter_->setPen(pen);
    painter_->drawPolyline(points, count);
}

// ---------------------------------------------------------------- shapes

namespace {
void Normalize(int& x1, int& y1, int& x2, int& y2) {
    if (x2 < x1) std::swap(x1, x2);
    if (y2 < y1) std::swap(y1, y2);
}

// The stroke path of a w x h box at (x1, y1): the outer pixels, or for an
// inside-frame pen wider than one pixel the path that keeps the stroke inside.
QRectF OutlineGeometry(int x1, int y1, int w, int h, TPenStyle style, int penWidth) {
    if (style == psInsideFrame && penWidth > 1)
        return QRectF(x1 + (penWidth - 1) / 2.0, y1 + (penWidth - 1) / 2.0, w - penWidth, h - penWidth);
    return QRectF(x1, y1, w - 1, h - 1);
}

// A solid pen in the background colour, drawn under a dashed outline so its
// gaps show the background.
QPen GapPen(const QPen& dashed, TColor background) {
    QPen gap = dashed;
    gap.setStyle(Qt::SolidLine);
    gap.setColor(ToQColor(background));
    return gap;
}
}  // namespace

void TCanvas::Rectangle(int x1, int y1, int x2, int y2) {
    if (!painter_) return;
    Normalize(x1, y1, x2, y2);
    ClampToFarBox(x1, y1, x2, y2);
    const int w = x2 - x1, h = y2 - y1;
    if (w <= 0 || h <= 0) return;
    if (pen_.Style() == psClear) {
        if (Opaque() && !DirectRectangle(x1, y1, x2, y2, false, true))
            painter_->fillRect(QRect(x1, y1, w, h), ToQColor(brush_.Color()));
        return;
    }
    const QColor brush = ToQColor(brush_.Color());
    if (RasterLines()) {
        if (!PatternOf(pen_.Style()) && DirectRectangle(x1, y1, x2, y2, true, Opaque())) return;
        if (Opaque() && w > 2 && h > 2) painter_->fillRect(QRect(x1 + 1, y1 + 1, w - 2, h - 2), brush);
        BeginRasterLines();
        int phase = 0;
        const QPoint corners[5] = {{x1, y1}, {x2 - 1, y1}, {x2 - 1, y2 - 1}, {x1, y2 - 1}, {x1, y1}};
        if (w == 1 || h == 1) {
            // A single row or column: one line including its far end.
            RasterLine(corners[0], QPoint(x2 - 1 + (h == 1 ? 1 : 0), y2 - 1 + (h == 1 ? 0 : 1)), phase);
        } else {
            for (int i = 0; i < 4; ++i) RasterLine(corners[i], corners[i + 1], phase);
        }
        FlushPixels();
        return;
    }
    const AntialiasScope aa(*painter_, AntialiasedRaster());
    const QRectF geom = OutlineGeometry(x1, y1, w, h, pen_.Style(), pen_.Width()).translated(aa.Offset());
    if (Opaque()) painter_->fillRect(QRect(x1, y1, w, h), brush);
    QPen pen = MakeQPen(StrokeKind::Outline);
    painter_->setBrush(Qt::NoBrush);
    if (pen.style() == Qt::CustomDashLine && Opaque()) {
        painter_->setPen(GapPen(pen, backColor_));
        painter_->drawRect(geom);
    }
    painter_->setPen(pen);
    painter_->drawRect(geom);
}

void TCanvas::Ellipse(int x1, int y1, int x2, int y2) {
    if (!painter_) return;
    Normalize(x1, y1, x2, y2);
    ClampToFarBox(x1, y1, x2, y2);
    const int w = x2 - x1, h = y2 - y1;
    if (w <= 0 || h <= 0) return;
    const AntialiasScope aa(*painter_, AntialiasedRaster());
    QRectF geom = OutlineGeometry(x1, y1, w, h, pen_.Style(), pen_.Width()).translated(aa.Offset());
    painter_->setBrush(Opaque() ? QBrush(ToQColor(brush_.Color())) : QBrush(Qt::NoBrush));
    QPen pen = MakeQPen(StrokeKind::Outline);
    if (pen.style() == Qt::CustomDashLine && Opaque()) {
        painter_->setPen(GapPen(pen, backColor_));
        painter_->drawEllipse(geom);
        painter_->setBrush(Qt::NoBrush);
    }
    if (pen_.Style() == psClear) {
        // Without an outline the fill covers the whole box.
        painter_->setPen(Qt::NoPen);
        geom = QRectF(x1, y1, w, h);
    } else {
        painter_->setPen(pen);
    }
    painter_->drawEllipse(geom);
    painter_->setBrush(Qt::NoBrush);
}

void TCanvas::Polygon(std::span<const QPoint> points) {
    if (!painter_ || points.empty()) return;
    const int n = int(points.size());
    if (AntialiasedRaster()) {
        // Fill and outline through the pixel centres, in one antialiased call.
        const AntialiasScope aa(*painter_, true);
        QPolygonF shape;
        for (const QPoint& p : points) shape << QPointF(p) + aa.Offset();
        painter_->setBrush(Opaque() ? QBrush(ToQColor(brush_.Color())) : QBrush(Qt::NoBrush));
        painter_->setPen(pen_.Style() == psClear ? QPen(Qt::NoPen) : MakeQPen(StrokeKind::Outline));
        painter_->drawPolygon(shape, Qt::OddEvenFill);
        painter_->setBrush(Qt::NoBrush);
        return;
    }
    if (Opaque()) {
        painter_->setPen(Qt::NoPen);
        painter_->setBrush(ToQColor(brush_.Color()));
        painter_->drawPolygon(points.data(), n, Qt::OddEvenFill);
        painter_->setBrush(Qt::NoBrush);
    }
    if (pen_.Style() == psClear) return;
    if (RasterLines()) {
        BeginRasterLines();
        int phase = 0;
        for (int i = 0; i < n; ++i) RasterLine(points[i], points[(i + 1) % n], phase);
        if (n == 1) PutPixel(points[0]);
        FlushPixels();
    } else {
        painter_->setBrush(Qt::NoBrush);
        QPen pen = MakeQPen(StrokeKind::Outline);
        if (pen.style() == Qt::CustomDashLine && Opaque()) {
            QPen gap = pen;
            gap.setStyle(Qt::SolidLine);
            gap.setColor(ToQColor(backColor_));
            painter_->setPen(gap);
            painter_->drawPolygon(points.data(), n);
        }
        painter_->setPen(pen);
        painter_->drawPolygon(points.data(), n);
    }
}

void TCanvas::FillRect(const TRect& r) {
    if (!painter_ || brush_.Style() == bsClear) return;
    int x1 = r.Left, y1 = r.Top, x2 = r.Right, y2 = r.Bottom;
    Normalize(x1, y1, x2, y2);
    ClampToFarBox(x1, y1, x2, y2);
    if (x2 <= x1 || y2 <= y1) return;
    if (DirectRectangle(x1, y1, x2, y2, false, true)) return;
    painter_->fillRect(QRect(x1, y1, x2 - x1, y2 - y1), ToQColor(brush_.Color()));
}

bool TCanvas::SharedShapeState() const {
    const QPaintEngine* engine = painter_ ? painter_->paintEngine() : nullptr;
    return engine && engine->type() != QPaintEngine::Raster && pen_.Style() != psClear && !PatternOf(pen_.Style());
}

void TCanvas::Polygons(std::span<const QPoint> points, int sides) {
    if (!painter_ || sides <= 0) return;
    const std::size_t n = std::size_t(sides), count = points.size() / n;
    if (!SharedShapeState()) {
        for (std::size_t i = 0; i < count; ++i) Polygon(points.subspan(i * n, n));
        return;
    }
    // One command fills (alternate rule) and then outlines each polygon, as
    // the separate fill and outline of Polygon do.
    painter_->setPen(MakeQPen(StrokeKind::Outline));
    painter_->setBrush(Opaque() ? QBrush(ToQColor(brush_.Color())) : QBrush(Qt::NoBrush));
    for (std::size_t i = 0; i < count; ++i) painter_->drawPolygon(points.data() + i * n, sides, Qt::OddEvenFill);
    painter_->setBrush(Qt::NoBrush);
}

void TCanvas::Ellipses(std::span<const TRect> boxes) {
    if (!painter_) return;
    if (!SharedShapeState()) {
        for (const TRect& b : boxes) Ellipse(b);
        return;
    }
    painter_->setPen(MakeQPen(StrokeKind::Outline));
    painter_->setBrush(Opaque() ? QBrush(ToQColor(brush_.Color())) : QBrush(Qt::NoBrush));
    for (TRect b : boxes) {
        Normalize(b.Left, b.Top, b.Right, b.Bottom);
        ClampToFarBox(b.Left, b.Top, b.Right, b.Bottom);
        const int w = b.Right - b.Left, h = b.Bottom - b.Top;
        if (w > 0 && h > 0) painter_->drawEllipse(OutlineGeometry(b.Left, b.Top, w, h, pen_.Style(), pen_.Width()));
    }
    painter_->setBrush(Qt::NoBrush);
}

// The box [x1, x2) x [y1, y2) (normalised, not empty): with `outline` its
// border rows and columns in the pen's colour (a solid 1-pixel pen covers
// exactly these), with `fill` the rest in the brush's colour.
bool TCanvas::DirectRectangle(int x1, int y1, int x2, int y2, bool outline, bool fill) {
    qsizetype stride = 0;
    quint32* bits = DirectPixels(stride);
    if (!bits) return false;
    // In device pixels: each logical row and column its block (the same at
    // ratio 1).
    const TRect clip = ClipRect();
    const int X1 = ToDevice(x1), X2 = ToDevice(x2), Y1 = ToDevice(y1), Y2 = ToDevice(y2);
    const int left = std::max({X1, ToDevice(clip.Left), 0}), right = std::min({X2, ToDevice(clip.Right), ownImage_->width()});
    const int top = std::max({Y1, ToDevice(clip.Top), 0}), bottom = std::min({Y2, ToDevice(clip.Bottom), ownImage_->height()});
    if (left >= right || top >= bottom) return true;
    const quint32 penValue = ToQColor(pen_.Color()).rgba() | 0xFF000000u;
    const quint32 brushValue = ToQColor(brush_.Color()).rgba() | 0xFF000000u;
    if (!outline) {
        for (int y = top; y < bottom; ++y) {
            quint32* row = bits + qsizetype(y) * stride;
            std::fill(row + left, row + right, brushValue);
        }
        return true;
    }
    // The border: the blocks of rows y1 and y2 - 1 and of columns x1 and
    // x2 - 1; inside them the device columns [innerX1, innerX2).
    const int innerX1 = ToDevice(x1 + 1), innerX2 = std::max(innerX1, ToDevice(x2 - 1));
    const int innerY1 = ToDevice(y1 + 1), innerY2 = ToDevice(y2 - 1);
    const int innerLeft = std::max(left, innerX1), innerRight = std::min(right, innerX2);
    for (int y = top; y < bottom; ++y) {
        quint32* row = bits + qsizetype(y) * stride;
        if (y < innerY1 || y >= innerY2) {
            std::fill(row + left, row + right, penValue);
            continue;
        }
        if (fill && innerLeft < innerRight) std::fill(row + innerLeft, row + innerRight, brushValue);
        std::fill(row + left, row + std::min(right, std::max(left, innerX1)), penValue);
        std::fill(row + std::max(left, std::min(right, innerX2)), row + right, penValue);
    }
    return true;
}

void TCanvas::DrawFocusRect(const TRect& r) {
    if (!painter_) return;
    int x1 = r.Left, y1 = r.Top, x2 = r.Right, y2 = r.Bottom;
    Normalize(x1, y1, x2, y2);
    ClampToFarBox(x1, y1, x2, y2);
    if (x2 <= x1 || y2 <= y1) return;
    if (!rasterDevice_ || !painter_->paintEngine()->hasFeature(QPaintEngine::RasterOpModes)) {
        QPen pen(Qt::black);
        pen.setWidth(1);
        pen.setStyle(Qt::DotLine);
        painter_->setPen(pen);
        painter_->setBrush(Qt::NoBrush);
        painter_->drawRect(QRect(x1, y1, x2 - x1 - 1, y2 - y1 - 1));
        return;
    }
    // Every other pixel of the outline, each exactly once, inverted.
    penPixels_.clear();
    auto add = [this](int x, int y) {
        if (((x + y) & 1) == 0) penPixels_.emplace_back(x, y);
    };
    const TRect vis = ClipRect();
    const int left = std::max(x1, vis.Left - 1), right = std::min(x2, vis.Right + 1);
    const int top = std::max(y1, vis.Top - 1), bottom = std::min(y2, vis.Bottom + 1);
    for (int x = left; x < right; ++x) {
        add(x, y1);
        if (y2 - 1 > y1) add(x, y2 - 1);
    }
    for (int y = std::max(top, y1 + 1); y < std::min(bottom, y2 - 1); ++y) {
        add(x1, y);
        if (x2 - 1 > x1) add(x2 - 1, y);
    }
    painter_->save();
    painter_->setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    if (ratio_ != 1.0) {
        // Each logical pixel's block of device pixels, each exactly once.
        for (const QPoint& p : penPixels_)
            painter_->fillRect(QRectF(ToDevice(p.x()) / ratio_, ToDevice(p.y()) / ratio_,
                                      (ToDevice(p.x() + 1) - ToDevice(p.x())) / ratio_,
                                      (ToDevice(p.y() + 1) - ToDevice(p.y())) / ratio_),
                               QColor(255, 255, 255));
    } else {
        QPen pen(QColor(255, 255, 255));
        pen.setWidth(1);
        painter_->setPen(pen);
        if (!penPixels_.empty()) painter_->drawPoints(penPixels_.data(), int(penPixels_.size()));
    }
    painter_->restore();
    penPixels_.clear();
}

// ---------------------------------------------------------------- text

int TCanvas::TextWidth(const QString& text) const { return TextExtent(text).width(); }

int TCanvas::TextHeight(const QString& text) const { return TextExtent(text).height(); }

QSize TCanvas::TextExtent(const QString& text) const {
    const QFont font = CurrentQFont();
    const QFontMetrics fm = device_ ? QFontMetrics(font, device_) : QFontMetrics(font);
    return QSize(fm.horizontalAdvance(text), fm.height());
}

void TCanvas::TextOut(int x, int y, const QString& text) {
    const QFont font = CurrentQFont();
    if (!painter_) {
        penPos_ = QPoint(SaturateInt(std::int64_t(x) + TextWidth(text)), y);
        return;
    }
    const QFontMetrics fm(font, device_);
    const int w = fm.horizontalAdvance(text);
    const std::int64_t right = std::int64_t(x) + w, bottom = std::int64_t(y) + fm.height();
    penPos_ = QPoint(SaturateInt(right), y);
    // A text cell wholly beyond the far box cannot be seen anywhere.
    if (x > kFarCoord || y > kFarCoord || right < -kFarCoord || bottom < -kFarCoord) return;
    if (Opaque() && w > 0) {
        int x1 = x, y1 = y, x2 = SaturateInt(right), y2 = SaturateInt(bottom);
        ClampToFarBox(x1, y1, x2, y2);
        painter_->fillRect(QRect(x1, y1, x2 - x1, y2 - y1), ToQColor(backColor_));
    }
    painter_->setFont(font);
    painter_->setPen(ToQColor(font_.Color()));
    painter_->drawText(QPointF(x, double(y) + fm.ascent()), text);
}

void TCanvas::TextOutRotated(int x, int y, const QString& text) {
    if (!painter_) return;
    const QFont font = CurrentQFont();
    const QFontMetrics fm(font, device_);
    const int w = fm.horizontalAdvance(text);
    painter_->save();
    painter_->translate(x, y);
    painter_->rotate(-90);
    // Turned by -90 degrees the text runs upwards from (x, y), its top to the
    // left: (x, y) is the bottom-left corner of what is seen.
    if (Opaque() && w > 0) painter_->fillRect(QRect(0, 0, w, fm.height()), ToQColor(backColor_));
    painter_->setFont(font);
    painter_->setPen(ToQColor(font_.Color()));
    painter_->drawText(QPoint(0, fm.ascent()), text);
    painter_->restore();
}

// ---------------------------------------------------------------- clipping

void TCanvas::SetClipRect(const TRect& r) {
    if (painter_ && clipInPainter_ && clip_ == r) return;
    clip_ = r;
    clipInPainter_ = false;
    if (!painter_) return;
    clipInPainter_ = true;
    painter_->restore();
    painter_->save();
    painter_->setRenderHint(QPainter::Antialiasing, false);
    // IntersectClip: recorded into a picture, it respects the clip of
    // whoever replays it; here it meets only the outer painter's clip.
    int x1 = r.Left, y1 = r.Top, x2 = r.Right, y2 = r.Bottom;
    ClampToFarBox(x1, y1, x2, y2);
    const QRect q = r.IsEmpty() ? QRect(x1, y1, 0, 0) : QRect(x1, y1, x2 - x1, y2 - y1);
    painter_->setClipRect(q, Qt::IntersectClip);
}

void TCanvas::ClearClip() {
    clip_.reset();
    clipInPainter_ = false;
    if (!painter_) return;
    painter_->restore();
    painter_->save();
    painter_->setRenderHint(QPainter::Antialiasing, false);
}

TRect TCanvas::ClipRect() const {
    constexpr int kFar = 1 << 30;
    // A picture being recorded has no bounds of its own.
    // An image's size is in device pixels; the canvas works in logical ones.
    QSize size = device_ ? QSize(device_->width(), device_->height()) : QSize();
    if (const QImage* image = dynamic_cast<const QImage*>(device_); image && image->devicePixelRatio() != 1.0)
        size = QSize(int(std::ceil(image->deviceIndependentSize().width())),
                     int(std::ceil(image->deviceIndependentSize().height())));
    const TRect device = (device_ && !recording_) ? TRect{0, 0, size.width(), size.height()}
                                                 : TRect{-kFar, -kFar, kFar, kFar};
    if (!clip_) return device;
    return TRect{std::max(clip_->Left, device.Left), std::max(clip_->Top, device.Top),
                 std::min(clip_->Right, device.Right), std::min(clip_->Bottom, device.Bottom)};
}

// ---------------------------------------------------------------- metafiles

namespace {

// Replays the metafile so that its frame fills r. drawPicture scales by itself
// by the device's resolution over the screen's (a picture unit is 1/96 inch
// everywhere): that factor is taken out of the scale.
void Replay(QPainter& painter, const TRect& r, const TMetafile& metafile) {
    const QPicture reference;
    const double autoX = double(painter.device()->logicalDpiX()) / reference.logicalDpiX();
    const double autoY = double(painter.device()->logicalDpiY()) / reference.logicalDpiY();
    const double sx = (double(r.Right) - r.Left) / (metafile.Width() * autoX);
    const double sy = (double(r.Bottom) - r.Top) / (metafile.Height() * autoY);
    painter.save();
    painter.translate(r.Left, r.Top);
    painter.scale(sx, sy);
    painter.drawPicture(0, 0, metafile.Picture());
    painter.restore();
}

}  // namespace

void TCanvas::StretchDraw(const TRect& r, const TMetafile& metafile) {
    if (!painter_ || metafile.Empty() || metafile.Width() <= 0 || metafile.Height() <= 0) return;
    if (r.Right == r.Left || r.Bottom == r.Top) return;
    if (clip_ && rasterDevice_ && painter_->worldTransform().type() == QTransform::TxNone) {
        // A picture that changes its own clip switches the replayer's clip off
        // (QPicture records a restore as "no clip"): on raster devices the
        // picture is therefore replayed into a layer that is then drawn
        // under this canvas's clip.
        int x1 = r.Left, y1 = r.Top, x2 = r.Right, y2 = r.Bottom;
        if (x2 < x1) std::swap(x1, x2);
        if (y2 < y1) std::swap(y1, y2);
        ClampToFarBox(x1, y1, x2, y2);
        const QRect area = QRect(x1, y1, x2 - x1, y2 - y1) & ClipRect().ToQRect();
        if (area.isEmpty()) return;
        QImage layer(area.size(), QImage::Format_ARGB32_Premultiplied);
        layer.setDotsPerMeterX(int(std::lround(device_->logicalDpiX() / 0.0254)));
        layer.setDotsPerMeterY(int(std::lround(device_->logicalDpiY() / 0.0254)));
        layer.fill(Qt::transparent);
        {
            QPainter lp(&layer);
            lp.setRenderHint(QPainter::Antialiasing, false);
            lp.translate(-area.left(), -area.top());
            Replay(lp, r, metafile);
        }
        painter_->drawImage(area.topLeft(), layer);
        return;
    }
    Replay(*painter_, r, metafile);
}
