// Helpers of the rendering tests: a graph with a known plot rectangle and
// pixel queries on its backing image.
#pragma once

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QPalette>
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
