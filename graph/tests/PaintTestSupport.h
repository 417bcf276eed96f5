// Helpers of the rendering tests: a graph with a known plot rectangle, pixel
// queries on its backing image, painting at a device pixel ratio, and paint
// devices that record what they are given.
#pragma once

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QPalette>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <memory>

#include "Plotek.h"

// The device pixel ratio is fixed when the application starts, so ratio-2
// cases run in a child: this test program again with QT_SCALE_FACTOR=2, the
// variable `marker` set (the child's tests check it) and a gtest filter.
// Gives the child's exit code and output (-1 when it did not finish).
struct ChildRun {
    int exitCode = -1;
    QString output;
};
inline ChildRun RunAtRatio2(const char* marker, const QString& filter) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_SCALE_FACTOR", "2");
    env.insert(marker, "1");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=" + filter});
    ChildRun run;
    if (!child.waitForFinished(120000)) return run;
    run.output = QString::fromLocal8Bit(child.readAll());
    run.exitCode = child.exitCode();
    return run;
}

// A 200 x 200 graph without border: with the default margins the plot spans
// the columns 40 to 185 and the rows 30 to 160; X and Y run from 0 to 1 in
// steps of 0.2, the control's font and both axis fonts are Arial 9 pixels.
inline std::unique_ptr<TPlotek> MakePlainGraph() {
    auto g = std::make_unique<TPlotek>();
    g->SetBorderStyle(bsNone);
    g->Paint();
    return g;
}

// Whether a pixel is ink: darker than the silver of the gridlines.
inline bool IsInk(QColor c) { return c.red() < 150 && c.green() < 150 && c.blue() < 150; }

// The bounding box of the pixels inside area for which pred holds (empty
// when there are none).
template <class Pred>
QRect BoxOf(const QImage& image, const QRect& area, Pred pred) {
    QRect box;
    const QRect a = area.intersected(image.rect());
    for (int y = a.top(); y <= a.bottom(); ++y)
        for (int x = a.left(); x <= a.right(); ++x)
            if (pred(image.pixelColor(x, y))) box |= QRect(x, y, 1, 1);
    return box;
}

inline QRect InkBox(const QImage& image, const QRect& area) { return BoxOf(image, area, IsInk); }

template <class Pred>
int CountPixels(const QImage& image, const QRect& area, Pred pred) {
    int n = 0;
    const QRect a = area.intersected(image.rect());
    for (int y = a.top(); y <= a.bottom(); ++y)
        for (int x = a.left(); x <= a.right(); ++x)
            if (pred(image.pixelColor(x, y))) ++n;
    return n;
}

inline auto ColorIs(TColor color) {
    return [q = ToQColor(color)](QColor c) { return c == q; };
}

// A dark palette as a dark desktop theme gives one.
inline QPalette DarkPalette() {
    QPalette p;
    p.setColor(QPalette::Window, QColor(53, 53, 53));
    p.setColor(QPalette::WindowText, QColor(240, 240, 240));
    p.setColor(QPalette::Base, QColor(30, 30, 30));
    p.setColor(QPalette::Text, QColor(220, 220, 220));
    return p;
}

// Installs a palette for the application for one test.
class AppPalette {
public:
    explicit AppPalette(const QPalette& p) : saved_(QApplication::palette()) { QApplication::setPalette(p); }
    ~AppPalette() { QApplication::setPalette(saved_); }
    AppPalette(const AppPalette&) = delete;
    AppPalette& operator=(const AppPalette&) = delete;

private:
    QPalette saved_;
};

// PaintGraph on an image of the graph's size at a device pixel ratio.
inline QImage PaintAt(TPlotek& graph, double ratio) {
    QImage image(QSize(int(graph.width() * ratio + 0.5), int(graph.height() * ratio + 0.5)), QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::white);
    TCanvas canvas(&image);
    TCanvas* before = graph.SetDrawCanvas(&canvas);
    graph.PaintGraph();
    graph.SetDrawCanvas(before);
    canvas.End();
    return image;
}

// The same picture with every point drawn.
inline QImage PaintFullAt(TPlotek& graph, double ratio) {
    TSeries::SetFastRaster(false);
    QImage image = PaintAt(graph, ratio);
    TSeries::SetFastRaster(true);
    return image;
}

// A paint engine that records what it is given (the derived class's draw
// functions), keeping the pen, brush and transform they are drawn with.
class RecordingEngine : public QPaintEngine {
public:
    RecordingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState& s) override {
        if (s.state() & DirtyPen) pen_ = s.pen();
        if (s.state() & DirtyBrush) brush_ = s.brush();
        if (s.state() & DirtyTransform) transform_ = s.transform();
    }
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    // Integer lines and rectangles go to the floating-point forms.
    void drawLines(const QLine* lines, int n) override {
        for (int i = 0; i < n; ++i) {
            const QLineF l(lines[i]);
            drawLines(&l, 1);
        }
    }
    void drawRects(const QRect* rects, int n) override {
        for (int i = 0; i < n; ++i) {
            const QRectF r(rects[i]);
            drawRects(&r, 1);
        }
    }
    using QPaintEngine::drawLines;
    using QPaintEngine::drawRects;
    Type type() const override { return QPaintEngine::User; }

protected:
    QPen pen_;
    QBrush brush_;
    QTransform transform_;
};

// A size x size paint device at 96 dots per inch painted by Engine, which
// is made with a reference to the device's record.
template <class Record, class Engine>
class RecordingDevice : public QPaintDevice {
public:
    explicit RecordingDevice(int size) : size_(size) {}
    Record record;
    QPaintEngine* paintEngine() const override { return &engine_; }

protected:
    int metric(PaintDeviceMetric m) const override {
        switch (m) {
            case PdmWidth: case PdmHeight: return size_;
            case PdmDpiX: case PdmDpiY: case PdmPhysicalDpiX: case PdmPhysicalDpiY: return 96;
            case PdmDepth: return 32;
            case PdmDevicePixelRatio: return 1;
            case PdmDevicePixelRatioScaled: return 1 * QPaintDevice::devicePixelRatioFScale();
            default: return 1;
        }
    }

private:
    int size_;
    mutable Engine engine_{record};
};
