// UsePalette: default colours follow the application's palette on the screen;
// colours the user set, the stored settings and the default picture stay.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPalette>

#include "PaintTestSupport.h"

namespace {

// The plot of MakePlainGraph spans the columns 40 to 185 and the rows 30 to
// 160; a gridline runs down column 69, the X axis line along row 160.
struct Probe {
    QColor margin, plot, axis, grid;
};
Probe ProbeOf(const QImage& image) {
    QColor grid;
    for (int y = 31; y < 160 && !grid.isValid(); ++y)
        if (image.pixelColor(69, y) != image.pixelColor(50, 50)) grid = image.pixelColor(69, y);
    return {image.pixelColor(5, 100), image.pixelColor(50, 50), image.pixelColor(100, 160), grid};
}

TEST(UsePalette, OffByDefaultTheDarkPaletteChangesNothing) {
    auto g = MakePlainGraph();
    const QImage light = g->Image().copy();
    EXPECT_FALSE(g->UsePalette());
    AppPalette dark(DarkPalette());
    g->Paint();
    EXPECT_EQ(g->Image(), light);
}

// On: margin Window, plot Base, axes WindowText, gridlines between Base and
// WindowText, the legend box Base; labels in WindowText. The stored colours
// read as before, also from OnPaintEnd; switching off brings the default
// picture back exactly.
TEST(UsePalette, DefaultColoursFollowTheDarkPalette) {
    auto g = MakePlainGraph();
    const QImage light = g->Image().copy();
    AppPalette dark(DarkPalette());
    TColor axesSeenByHandler = clRed;
    g->OnPaintEnd = [&](void*, TCanvas*) { axesSeenByHandler = g->Appearance().AxesColor(); };
    g->Series(1).SetLegendStatus(lg_NameOnly);
    g->Legend().Setvisible(true);
    g->SetUsePalette(true);
    const QImage& image = g->Image();
    const Probe p = ProbeOf(image);
    EXPECT_EQ(p.margin, QColor(53, 53, 53));
    EXPECT_EQ(p.plot, QColor(30, 30, 30));
    EXPECT_EQ(p.axis, QColor(240, 240, 240));
    ASSERT_TRUE(p.grid.isValid());
    EXPECT_NEAR(p.grid.red(), 30 + 0.3 * 210, 1.5);
    EXPECT_EQ(image.pixelColor(12, 12), QColor(30, 30, 30)) << "the legend box";
    const QRect labelInk = BoxOf(image, QRect(30, 164, 160, 14), [](QColor c) { return c.red() > 200; });
    EXPECT_FALSE(labelInk.isEmpty()) << "light label text";

    EXPECT_EQ(g->Color(), clWhite);
    EXPECT_EQ(g->Appearance().AxesColor(), clBlack);
    EXPECT_EQ(g->Appearance().BackgroundColor(), clWhite);
    EXPECT_EQ(g->Appearance().LabelFont().Color(), clBlack);
    EXPECT_EQ(axesSeenByHandler, clBlack);

    g->SetUsePalette(false);
    g->Legend().Setvisible(false);
    g->Series(1).SetLegendStatus(lg_NotShown);
    EXPECT_EQ(g->Image(), light);
}

// Colours the user set stay whatever the palette says.
TEST(UsePalette, ColoursTheUserSetStay) {
    auto g = MakePlainGraph();
    AppPalette dark(DarkPalette());
    g->SetUsePalette(true);
    g->Appearance().SetAxesColor(clRed);
    g->Appearance().SetBackgroundColor(clYellow);
    const Probe p = ProbeOf(g->Image());
    EXPECT_EQ(p.axis, ToQColor(clRed));
    EXPECT_EQ(p.plot, ToQColor(clYellow));
    EXPECT_EQ(p.margin, QColor(53, 53, 53));
}

// A palette change of the application (a theme switch) repaints the graph
// with the new colours at the next expose.
TEST(UsePalette, FollowsAPaletteChange) {
    auto g = MakePlainGraph();
    g->SetUsePalette(true);
    const QColor before = ProbeOf(g->Image()).plot;
    AppPalette dark(DarkPalette());
    QCoreApplication::processEvents();
    (void)g->grab();
    EXPECT_NE(ProbeOf(g->Image()).plot, before);
    EXPECT_EQ(ProbeOf(g->Image()).plot, QColor(30, 30, 30));
}

}  // namespace
