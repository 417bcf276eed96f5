// Point marks of one series on a vector target (internal to the graph
// library): the marks the reduction keeps, handed to the canvas in runs.
#pragma once

#include <QPoint>
#include <vector>

#include "Plotek.h"

namespace marks {

// The box of a mark of half size h at (x, y), from x - h to x + h: the
// corners saturate, so that a mark far off stays far off.
TRect BoxOf(int x, int y, int h);
// The corners of a square or diamond mark of half size h at (x, y).
void PolygonOf(TPointShape shape, int x, int y, int h, QPoint (&corners)[4]);

// Marks in drawing order, drawn as TPlotek::DrawPointMark draws them. Squares,
// diamonds and circles go to the canvas in runs (TCanvas::Polygons and
// Ellipses), so that a recording holds the pen and brush once per run
// rather than once per mark. Call Flush() before anything else is drawn.
class Run {
public:
    Run(TPlotek& graph, TPointShape shape, int h) : g_(graph), shape_(shape), h_(h) {}
    void Add(int x, int y);
    void Flush();

private:
    static constexpr std::size_t kMarks = 4096;  // per run, to bound the buffer
    TPlotek& g_;
    TPointShape shape_;
    int h_;
    std::vector<QPoint> corners_;
    std::vector<TRect> boxes_;
};

}  // namespace marks
