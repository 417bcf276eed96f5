/*
 * Buffers the corners or boxes of square, diamond and circle marks until a run is full or Flush is
 * called; other shapes are drawn at once.
 */
#include "MarkReduction.h"

#include <cstdint>

#include "Numeric.h"

namespace marks {

TRect BoxOf(int x, int y, int h) {
    // Widened before h is applied, so the sum cannot overflow int before it is saturated.
    return TRect{SaturateInt(std::int64_t(x) - h), SaturateInt(std::int64_t(y) - h), SaturateInt(std::int64_t(x) + h),
                 SaturateInt(std::int64_t(y) + h)};
}

void PolygonOf(TPointShape shape, int x, int y, int h, QPoint (&corners)[4]) {
    const TRect b = BoxOf(x, y, h);
    if (shape == pt_Diamond) {
        // Clockwise from the top: (10, 10) with h 3 gives (10, 7), (13, 10), (10, 13), (7, 10).
        corners[0] = {x, b.Top}, corners[1] = {b.Right, y}, corners[2] = {x, b.Bottom}, corners[3] = {b.Left, y};
    } else {
        corners[0] = {b.Left, b.Top}, corners[1] = {b.Right, b.Top}, corners[2] = {b.Right, b.Bottom},
        corners[3] = {b.Left, b.Bottom};
    }
}

void Run::Add(int x, int y) {
    switch (shape_) {
        case pt_Square:
        case pt_Diamond: {
            QPoint c[4];
            PolygonOf(shape_, x, y, h_, c);
            corners_.insert(corners_.end(), std::begin(c), std::end(c));
            // Four corners per mark, so 4096 marks are 16384 points.
            if (corners_.size() >= 4 * kMarks) Flush();
            return;
        }
        case pt_Circle:
            boxes_.push_back(BoxOf(x, y, h_));
            if (boxes_.size() >= kMarks) Flush();
            return;
        default: g_.DrawPointMark(shape_, x, y, h_); return;
    }
}

void Run::Flush() {
    TCanvas& canvas = *g_.DrawCanvas();
    // The shape is fixed per Run, so at most one buffer holds marks.
    if (!corners_.empty()) canvas.Polygons(corners_, 4);
    if (!boxes_.empty()) canvas.Ellipses(boxes_);
    corners_.clear();
    boxes_.clear();
}

}  // namespace marks
