// A graph painted on each kind of canvas: its backing image, a metafile
// being recorded (replayed onto an image afterwards) and SVG output, the
// vector path that cuts lines at the clip. For the tests and fuzz targets
// that paint settings and data at their extremes.
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QSvgGenerator>

#include "Canvas.h"
#include "Metafile.h"
#include "Plotek.h"

// PaintGraph on another canvas; the graph's own canvas is its drawing canvas
// again afterwards, also when the paint raises.
inline void PaintGraphOn(TPlotek& g, TCanvas& canvas) {
    TCanvas* previous = g.SetDrawCanvas(&canvas);
    struct Back {
        TPlotek& g;
        TCanvas* previous;
        ~Back() { g.SetDrawCanvas(previous); }
    } back{g, previous};
    g.PaintGraph();
}

struct EveryCanvasPicture {
    QImage screen;    // the backing image after Paint
    QImage replayed;  // the recorded metafile replayed onto a white image
    QByteArray svg;
};

// Paint onto the backing image, then PaintGraph into a metafile and as SVG.
inline EveryCanvasPicture PaintEverywhere(TPlotek& g) {
    EveryCanvasPicture picture;
    g.Paint();
    picture.screen = g.Image();

    TMetafile metafile(g.width(), g.height());
    {
        TMetafileCanvas recording(metafile);
        PaintGraphOn(g, recording);
    }
    picture.replayed = QImage(g.size(), QImage::Format_RGB32);
    picture.replayed.fill(Qt::white);
    {
        TCanvas canvas(&picture.replayed);
        canvas.StretchDraw(TRect{0, 0, picture.replayed.width(), picture.replayed.height()}, metafile);
    }

    QBuffer svg(&picture.svg);
    svg.open(QIODevice::WriteOnly);
    QSvgGenerator generator;
    generator.setOutputDevice(&svg);
    generator.setSize(g.size());
    {
        TCanvas canvas(&generator);
        PaintGraphOn(g, canvas);
    }
    return picture;
}
