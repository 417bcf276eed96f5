// AvoidLabelOverlap: tick labels that would collide or be cut at the edge of
// the picture are left out; everything else stays as drawn without it.
#include <gtest/gtest.h>

#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <algorithm>
#include <vector>

#include "PaintTestSupport.h"

namespace {

// A paint device that keeps the texts drawn on it with their rectangles.
class TextRecorder : public QPaintDevice {
public:
    struct Text {
        QString text;
        QRectF rect;
    };
    explicit TextRecorder(QSize size) : size_(size), engine_(*this) {}
    QPaintEngine* paintEngine() const override { return &engine_; }
    const std::vector<Text>& Texts() const { return texts_; }

protected:
    int metric(PaintDeviceMetric m) const override {
        switch (m) {
            case PdmWidth: return size_.width();
            case PdmHeight: return size_.height();
            case PdmDpiX: case PdmDpiY: case PdmPhysicalDpiX: case PdmPhysicalDpiY: return 96;
            case PdmDepth: return 32;
            case PdmDevicePixelRatio: return 1;
            case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
            default: return 0;
        }
    }

private:
    class Engine : public QPaintEngine {
    public:
        explicit Engine(TextRecorder& owner) : QPaintEngine(AllFeatures), owner_(owner) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState&) override {}
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawTextItem(const QPointF& p, const QTextItem& item) override {
            const QPointF at = painter()->transform().map(p);
            owner_.texts_.push_back({item.text(), QRectF(at.x(), at.y() - item.ascent(), item.width(),
                                                         item.ascent() + item.descent())});
        }
        Type type() const override { return User; }

    private:
        TextRecorder& owner_;
    };
    QSize size_;
    mutable Engine engine_;
    std::vector<Text> texts_;
};

// The texts PaintGraph draws, in drawing order.
std::vector<TextRecorder::Text> TextsOf(TPlotek& g) {
    TextRecorder device(g.size());
    {
        TCanvas canvas;
        canvas.Begin(&device);
        TCanvas* before = g.SetDrawCanvas(&canvas);
        g.PaintGraph();
        g.SetDrawCanvas(before);
        canvas.End();
    }
    return device.Texts();
}

// The numbers among the texts whose rectangle lies in band (tick labels, not
// titles), sorted along it.
std::vector<QRectF> LabelsIn(const std::vector<TextRecorder::Text>& texts, const QRectF& band, bool vertical) {
    std::vector<QRectF> labels;
    for (const auto& t : texts)
        if (band.contains(t.rect.center()) && !t.text.isEmpty() && (t.text[0].isDigit() || t.text[0] == '-'))
            labels.push_back(t.rect);
    std::sort(labels.begin(), labels.end(), [vertical](const QRectF& a, const QRectF& b) {
        return vertical ? a.top() < b.top() : a.left() < b.left();
    });
    return labels;
}

// The smallest distance between neighbouring labels (negative: an overlap).
double SmallestGap(const std::vector<QRectF>& labels, bool vertical) {
    double gap = 1e9;
    for (std::size_t i = 1; i < labels.size(); ++i)
        gap = std::min(gap, vertical ? labels[i].top() - labels[i - 1].bottom()
                                     : labels[i].left() - labels[i - 1].right());
    return gap;
}

// The image with band painted over: what must not change.
QImage Without(const QImage& image, const QRect& band) {
    QImage copy = image.copy();
    for (int y = band.top(); y <= band.bottom(); ++y)
        for (int x = band.left(); x <= band.right(); ++x) copy.setPixelColor(x, y, Qt::magenta);
    return copy;
}

// X labels that touch today: scientific labels, and 31 labels on a reversed
// axis. Off, neighbours overlap; on, the drawn labels keep a space apart and
// gridlines, ticks, title and the rest stay as they were.
TEST(AvoidLabelOverlap, CollidingXLabels) {
    struct Case {
        const char* name;
        double min, max, step;
        bool reversed;
        std::size_t labels;
        QRect band;  // the rows of the labels
    };
    for (const Case& c : {Case{"scientific", 10000, 40000, 2000, false, 16, QRect(0, 165, 400, 12)},
                          Case{"31 on a reversed axis", 0, 3, 0.1, true, 31, QRect(0, 143, 400, 12)}}) {
        SCOPED_TRACE(c.name);
        auto g = MakePlainGraph();
        g->resize(400, 200);
        g->YAxis().SetShowAxis(false);
        g->XAxis().SetMin(c.min);
        g->XAxis().SetMax(c.max);
        g->XAxis().SetStepSize(c.step);
        g->XAxis().SetReversed(c.reversed);
        const QImage off = g->Image().copy();
        const auto collided = LabelsIn(TextsOf(*g), c.band, false);
        ASSERT_EQ(collided.size(), c.labels);
        EXPECT_LT(SmallestGap(collided, false), 0) << "neighbours overlap without the setting";

        g->XAxis().SetAvoidLabelOverlap(true);
        EXPECT_TRUE(g->XAxis().AvoidLabelOverlap());
        const auto labels = LabelsIn(TextsOf(*g), c.band, false);
        EXPECT_GE(labels.size(), c.labels / 3);
        EXPECT_LT(labels.size(), c.labels);
        EXPECT_GE(SmallestGap(labels, false), g->Canvas().TextWidth(" "));
        EXPECT_EQ(Without(g->Image(), c.band), Without(off, c.band));
    }
}

// A label cut by the right edge of the control (a right margin of 2 pixels)
// is left out, the one before it stays; Y labels that would overlap
// (51 labels on 130 rows) keep apart too.
TEST(AvoidLabelOverlap, EdgesAndYLabels) {
    auto g = MakePlainGraph();
    g->Dimensions().SetRightMargin(2);
    const QRect band(0, 165, 200, 12);
    auto labels = LabelsIn(TextsOf(*g), band, false);
    ASSERT_EQ(labels.size(), 6u);
    EXPECT_GT(labels.back().right(), 200) << "the last label is cut at the edge";
    g->XAxis().SetAvoidLabelOverlap(true);
    labels = LabelsIn(TextsOf(*g), band, false);
    ASSERT_EQ(labels.size(), 5u);
    EXPECT_LE(labels.back().right(), 200);

    g->YAxis().SetStepSize(0.02);
    const QRect yBand(0, 20, 34, 150);
    const QImage off = g->Image().copy();
    labels = LabelsIn(TextsOf(*g), yBand, true);
    ASSERT_EQ(labels.size(), 51u);
    EXPECT_LT(SmallestGap(labels, true), 0);
    g->YAxis().SetAvoidLabelOverlap(true);
    labels = LabelsIn(TextsOf(*g), yBand, true);
    EXPECT_GE(labels.size(), 8u);
    EXPECT_LT(labels.size(), 51u);
    EXPECT_GT(SmallestGap(labels, true), -0.5) << "rows apart (the text item measures fractions)";
    EXPECT_EQ(Without(g->Image(), yBand), Without(off, yBand));
}

}  // namespace
