#include "MarkReduction.h"

namespace marks {

void PolygonOf(TPointShape shape, int x, int y, int h, QPoint (&corners)[4]) {
    if (shape == pt_Diamond) {
        corners[0] = {x, y - h}, corners[1] = {x + h, y}, corners[2] = {x, y + h}, corners[3] = {x - h, y};
    } else {
        corners[0] = {x - h, y - h}, corners[1] = {x + h, y - h}, corners[2] = {x + h, y + h}, corners[3] = {x - h, y + h};
    }
}

void Run::Add(int x, int y) {
    switch (shape_) {
        case pt_Square:
        case pt_Diamond: {
            QPoint c[4];
            PolygonOf(shape_, x, y, h_, c);
            corners_.insert(corners_.end(), std::begin(c), std::end(c));
            if (corners_.size() >= 4 * kMarks) Flush();
            return;
        }
        case pt_Circle:
            boxes_.push_back(TRect{x - h_, y - h_, x + h_, y + h_});
            if (boxes_.size() >= kMarks) Flush();
            return;
        default: g_.DrawPointMark(shape_, x, y, h_); return;
    }
}

void Run::Flush() {
    TCanvas& canvas = *g_.DrawCanvas();
    if (!corners_.empty()) canvas.Polygons(corners_, 4);
    if (!boxes_.empty()) canvas.Ellipses(boxes_);
    corners_.clear();
    boxes_.clear();
}

}  // namespace marks
