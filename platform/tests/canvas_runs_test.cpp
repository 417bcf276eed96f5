// Runs of polygons and ellipses (TCanvas::Polygons, Ellipses) against the
// same shapes drawn one at a time, on a raster image and recorded.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPicture>
#include <limits>
#include <random>
#include <vector>

#include "Canvas.h"
#include "Metafile.h"
#include "testing/TestSupport.h"

namespace {

struct Style {
    const char* name;
    TPenStyle pen;
    int width;
    bool solidBrush;
};

// Overlapping squares, diamonds and boxes at random places, so that the
// order of the shapes shows in the picture.
struct Shapes {
    std::vector<QPoint> corners;  // 4 per polygon
    std::vector<TRect> boxes;
    explicit Shapes(unsigned seed) {
        std::mt19937 rng(seed);
        std::uniform_int_distribution<int> at(5, 75), size(0, 9);
        // An ellipse reaching far beyond the device, cut as Ellipse cuts it.
        boxes.push_back(TRect{std::numeric_limits<int>::min() + 3, 30, std::numeric_limits<int>::max() - 3, 60});
        for (int i = 0; i < 60; ++i) {
            const int x = at(rng), y = at(rng), h = size(rng);
            if (i % 2)
                corners.insert(corners.end(), {{x - h, y - h}, {x + h, y - h}, {x + h, y + h}, {x - h, y + h}});
            else
                corners.insert(corners.end(), {{x, y - h}, {x + h, y}, {x, y + h}, {x - h, y}});
            boxes.push_back(TRect{x - h, y - h, x + h + i % 3, y + h});
        }
    }
};

void Draw(TCanvas& canvas, const Style& st, const Shapes& shapes, bool runs) {
    canvas.Pen().SetStyle(st.pen);
    canvas.Pen().SetWidth(st.width);
    canvas.Pen().SetColor(clNavy);
    canvas.Brush().SetColor(clYellow);
    if (!st.solidBrush) canvas.Brush().SetStyle(bsClear);
    if (runs) {
        canvas.Polygons(shapes.corners, 4);
        canvas.Ellipses(shapes.boxes);
        return;
    }
    for (std::size_t i = 0; i < shapes.corners.size(); i += 4)
        canvas.Polygon(std::span<const QPoint>(shapes.corners).subspan(i, 4));
    for (const TRect& b : shapes.boxes) canvas.Ellipse(b);
}

TMetafile Recorded(const Style& st, const Shapes& shapes, bool runs) {
    TMetafile m(90, 90);
    TMetafileCanvas rec(m);
    Draw(rec, st, shapes, runs);
    rec.End();
    return m;
}

using testsupport::Replayed;

}  // namespace

TEST(CanvasRuns, SameAsOneShapeAtATime) {
    const Style styles[] = {
        {"solid", psSolid, 1, true},       {"solid, clear brush", psSolid, 1, false},
        {"wide", psSolid, 3, true},        {"inside frame, wide", psInsideFrame, 3, true},
        {"dashed", psDash, 1, true},       {"dotted, clear brush", psDot, 1, false},
        {"clear pen", psClear, 1, true},
    };
    const Shapes shapes(77);
    for (const Style& st : styles) {
        SCOPED_TRACE(st.name);
        QImage one(90, 90, QImage::Format_RGB32), run(90, 90, QImage::Format_RGB32);
        one.fill(Qt::white);
        run.fill(Qt::white);
        {
            TCanvas a(&one), b(&run);
            Draw(a, st, shapes, false);
            Draw(b, st, shapes, true);
        }
        EXPECT_TRUE(one == run) << "on an image";
        const TMetafile single = Recorded(st, shapes, false), runs = Recorded(st, shapes, true);
        for (double scale : {1.0, 3.0})
            EXPECT_TRUE(Replayed(single, scale) == Replayed(runs, scale)) << "recorded, replayed at scale " << scale;
        // A solid outline and brush are set once: far less to record.
        if ((st.pen == psSolid || st.pen == psInsideFrame) && st.solidBrush) {
            EXPECT_LT(runs.Picture().size() * 2, single.Picture().size());
        }
    }
}
