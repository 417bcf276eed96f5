// Helpers of the rendering tests: a graph with a known plot rectangle and
// pixel queries on its backing image.
#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <memory>

#include "Plotek.h"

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
