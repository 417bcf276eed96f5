// Point marks on vector targets: the reduced recording (one mark per
// position, pen and brush once per run) against the recording of every mark.
// The two pictures must give the same shapes in an order that paints the
// same result, and the same pixels when replayed.
#include <gtest/gtest.h>

#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QPicture>
#include <cmath>
#include <random>
#include <tuple>
#include <vector>

#include "Metafile.h"
#include "testing/TestSupport.h"
#include "PaintTestSupport.h"
#include "Plotek.h"

namespace {

// One painted shape with what decides its pixels: a fill (brush colour and
// rule) or a stroke (pen colour, width, caps and joins), its kind and its
// points in device units; clips and texts are kept in the sequence too.
struct Shape {
    enum Kind { Fill, Stroke, Ellipse, EllipseStroke, Line, Clip, Text } kind;
    QRgb color = 0;
    double width = 0;
    int style = 0;  // fill rule, or cap and join
    std::vector<QPointF> points;
    bool operator==(const Shape& o) const {
        return std::tie(kind, color, width, style, points) == std::tie(o.kind, o.color, o.width, o.style, o.points);
    }
};

// An engine that lists the shapes it is given, a polygon with pen and brush
// as its fill followed by its outline (as QPainter paints it).
class ShapeEngine : public RecordingEngine {
public:
    explicit ShapeEngine(std::vector<Shape>& s) : s_(s) {}
    void updateState(const QPaintEngineState& st) override {
        RecordingEngine::updateState(st);
        if (st.state() & (DirtyClipRegion | DirtyClipPath | DirtyClipEnabled)) {
            const QRectF r = painter()->hasClipping() ? painter()->clipBoundingRect() : QRectF();
            s_.push_back({Shape::Clip, 0, 0, 0, {transform_.map(r.topLeft()), transform_.map(r.bottomRight())}});
        }
    }
    void drawTextItem(const QPointF& p, const QTextItem& t) override {
        s_.push_back({Shape::Text, pen_.color().rgb(), 0, int(t.text().size()), {transform_.map(p)}});
    }
    void drawPolygon(const QPointF* p, int n, PolygonDrawMode mode) override {
        std::vector<QPointF> pts;
        for (int i = 0; i < n; ++i) pts.push_back(transform_.map(p[i]));
        if (mode != PolylineMode && brush_.style() != Qt::NoBrush)
            s_.push_back({Shape::Fill, brush_.color().rgb(), 0, mode == OddEvenMode ? 0 : 1, pts});
        if (pen_.style() != Qt::NoPen)
            s_.push_back({mode == PolylineMode ? Shape::Line : Shape::Stroke, pen_.color().rgb(), pen_.widthF(),
                          int(pen_.capStyle()) * 1000 + int(pen_.joinStyle()) + 10 * int(pen_.style()), pts});
    }
    void drawEllipse(const QRectF& r) override {
        const std::vector<QPointF> pts{transform_.map(r.topLeft()), transform_.map(r.bottomRight())};
        if (brush_.style() != Qt::NoBrush) s_.push_back({Shape::Ellipse, brush_.color().rgb(), 0, 0, pts});
        if (pen_.style() != Qt::NoPen)
            s_.push_back({Shape::EllipseStroke, pen_.color().rgb(), pen_.widthF(), int(pen_.style()), pts});
    }
    void drawEllipse(const QRect& r) override { drawEllipse(QRectF(r)); }
    void drawLines(const QLineF* lines, int n) override {
        for (int i = 0; i < n; ++i)
            s_.push_back({Shape::Line, pen_.color().rgb(), pen_.widthF(), int(pen_.style()),
                          {transform_.map(lines[i].p1()), transform_.map(lines[i].p2())}});
    }
    void drawRects(const QRectF* rects, int n) override {
        for (int i = 0; i < n; ++i) {
            const QPolygonF poly(rects[i]);
            drawPolygon(poly.constData(), 4, OddEvenMode);
        }
    }
    using RecordingEngine::drawLines;
    using RecordingEngine::drawRects;

private:
    std::vector<Shape>& s_;
};

std::vector<Shape> ShapesOf(const TMetafile& m, double scale) {
    RecordingDevice<std::vector<Shape>, ShapeEngine> device(2000);
    QPainter p(&device);
    p.scale(scale, scale);
    QPicture picture = m.Picture();
    picture.play(&p);
    p.end();
    return device.record;
}

using testsupport::Replayed;

// Why the reduced sequence does not paint what the full one paints, or
// empty: it must keep shapes of the full one in their order, and every shape
// it leaves out must be painted again later by an identical shape it keeps.
std::string SameResult(const std::vector<Shape>& reduced, const std::vector<Shape>& full) {
    // Each reduced shape matched to the latest place it can have: the
    // reduction keeps the last of equal shapes.
    std::vector<bool> kept(full.size(), false);
    std::size_t j = full.size();
    for (std::size_t i = reduced.size(); i-- > 0;) {
        while (j > 0 && !(full[j - 1] == reduced[i])) --j;
        if (j == 0) return "shape " + std::to_string(i) + " of the reduced picture is not in order";
        kept[--j] = true;
    }
    for (std::size_t i = 0; i < full.size(); ++i) {
        if (kept[i]) continue;
        bool later = false;
        for (std::size_t k = i + 1; k < full.size() && !later; ++k) later = kept[k] && full[k] == full[i];
        if (!later) return "shape " + std::to_string(i) + " of the full picture is left out and not painted again";
    }
    return {};
}

struct FastScope {
    explicit FastScope(bool on) { TSeries::SetFastRaster(on); }
    ~FastScope() { TSeries::SetFastRaster(true); }
};

TMetafile Record(TPlotek& g, bool fast, int penWidth) {
    FastScope scope(fast);
    TMetafile m(g.width(), g.height());
    TMetafileCanvas rec(m);
    rec.Pen().SetWidth(penWidth);
    g.SetDrawCanvas(&rec);
    g.PaintGraph();
    g.SetDrawCanvas(&g.Canvas());
    rec.End();
    return m;
}

// A random walk of n points over X from x0 to x1 (against the axis 0..1),
// with a spike every `spikes` points when spikes > 0.
void Walk(TSeries& s, int n, unsigned seed, double x0, double x1, double step, int spikes = 0) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1, 1);
    double y = 0.5;
    s.SetHoldUpdates(true);
    for (int i = 0; i < n; ++i) {
        y += step * u(rng);
        s.AddPoint(x0 + (x1 - x0) * i / std::max(1, n - 1), spikes > 0 && i % spikes == 0 ? y + 2 * u(rng) : y);
    }
    s.SetHoldUpdates(false);
}

}  // namespace

TEST(VectorMarks, ReducedRecordingPaintsTheSameShapes) {
    // Every shape, filled and hollow; dense columns, spikes beyond the plot
    // with and without PlotOffGraph, a logarithmic second axis, a zero value,
    // a wide pen and a drawing scale; other series' marks underneath and on
    // top, so that the order shows.
    struct Case {
        const char* name;
        int number;  // 1 filled, 5 hollow
        TPointShape shape;
        int size;
        int n;
        double step;
        int spikes = 0;
        bool offGraph = false;
        bool logSecond = false;
        double zero = 0;
        int penWidth = 1;
        double drawScale = 1;
    };
    const Case cases[] = {
        {"filled squares dense", 1, pt_Square, 4, 50000, 0.002},
        {"hollow squares dense", 5, pt_Square, 6, 50000, 0.002},
        {"circles spiky off graph", 2, pt_Circle, 6, 30000, 0.001, 7, true},
        {"hollow circles", 5, pt_Circle, 4, 30000, 0.003},
        {"diamonds spiky", 3, pt_Diamond, 8, 30000, 0.001, 5},
        {"crosses", 4, pt_Cross, 8, 20000, 0.002, 11},
        {"squares log second axis", 1, pt_Square, 4, 30000, 0.002, 9, true, true},
        {"squares zero value, wide pen", 5, pt_Square, 4, 30000, 0.002, 0, false, false, 0.3, 3},
        {"circles at a drawing scale", 2, pt_Circle, 4, 30000, 0.002, 0, false, false, 0, 1, 2.5},
        {"few points", 1, pt_Square, 4, 40, 0.1, 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto g = MakePlainGraph();
        g->Appearance().SetPlotOffGraph(c.offGraph);
        g->Appearance().SetPrintLineStyle(false);  // the canvas's pen width stays
        g->DrawScale = c.drawScale;
        TSeries& s = g->Series(c.number);
        s.SetShowLines(false);
        s.SetPointShape(c.shape);
        s.SetPointSize(std::uint16_t(c.size));
        s.SetZeroValue(c.zero);
        if (c.logSecond) {
            g->YAxis_Second().SetMin(0.05);
            g->YAxis_Second().SetMax(3);
            g->YAxis_Second().SetLogScale(true);
            s.SetYAxis(g->YAxis_Second());
        }
        Walk(s, c.n, 7u + unsigned(c.n), 0, 1, c.step, c.spikes);
        TSeries& under = g->Series(c.number == 1 ? 7 : 1);
        under.SetShowLines(false);
        Walk(under, 3000, 55, -0.1, 1.1, 0.03);
        TSeries& over = g->Series(8);
        over.SetShowLines(false);  // (lines are reduced to other polylines)
        over.SetPointShape(c.shape);
        Walk(over, 500, 56, 0, 1, 0.05);

        const TMetafile reduced = Record(*g, true, c.penWidth), full = Record(*g, false, c.penWidth);
        // Many marks share a position (spikes each have their own).
        const bool dense = c.n >= 30000 && c.spikes == 0;
        // At the recording's scale and at a printer's.
        for (double scale : {1.0, 6.25}) {
            const auto r = ShapesOf(reduced, scale), f = ShapesOf(full, scale);
            EXPECT_EQ(SameResult(r, f), "") << "at scale " << scale;
            if (dense) {
                EXPECT_LT(r.size() * 5, f.size()) << "at scale " << scale;
            }
        }
        for (double scale : {1.0, 2.5}) EXPECT_TRUE(Replayed(reduced, scale) == Replayed(full, scale)) << "replayed at scale " << scale;
        if (dense) {
            EXPECT_LT(reduced.Picture().size() * 10, full.Picture().size());
        }
    }
}

// Antialiased marks: a mark drawn again at its position blends its rim
// again, so only the last mark at each position is drawn. A series with
// every point three times then paints what the series with each point once
// paints, while drawing every mark darkens the rims.
TEST(AntialiasedMarks, RepeatedPositionsAreDrawnOnce) {
    struct Case {
        int number;  // 1 filled, 5 hollow
        TPointShape shape;
    };
    const Case cases[] = {{1, pt_Square}, {5, pt_Square}, {2, pt_Circle}, {3, pt_Diamond}, {4, pt_Cross}};
    for (const Case& c : cases)
        for (double ratio : {1.0, 2.0}) {
            SCOPED_TRACE(testing::Message() << "shape " << int(c.shape) << " series " << c.number << " at " << ratio);
            auto once = MakePlainGraph(), thrice = MakePlainGraph();
            for (TPlotek* g : {once.get(), thrice.get()}) {
                g->SetAntialiased(true);
                g->SetAllowDuplicates(true);
                TSeries& s = g->Series(c.number);
                s.SetShowLines(false);
                s.SetPointShape(c.shape);
                s.SetPointSize(6);
                // One point every 1.5 columns: no two share a position.
                for (int i = 0; i < 90; ++i)
                    for (int k = 0; k < (g == thrice.get() ? 3 : 1); ++k) s.AddPoint(i / 90.0, 0.5 + 0.4 * std::sin(i * 0.7));
            }
            const QImage reference = PaintAt(*once, ratio);
            EXPECT_TRUE(PaintAt(*thrice, ratio) == reference);
            // (Squares on whole device pixels have no rim to darken.)
            if (!(c.shape == pt_Square && ratio == 2.0)) {
                EXPECT_FALSE(PaintFullAt(*thrice, ratio) == reference);
            }
        }
}
