/*
 * Checks what the demo window starts with: the place of each control, the graph settings, the
 * random points and the scribble. StartProgram plays one start from generator state 0 and returns
 * its data; the second test compares two such runs and then recomputes the points with a generator
 * of its own. The draws must keep their order: first graph, second graph, scribble.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <vector>

#include "Canvas.h"
#include "Plotek.h"
#include "Print_demo_form.h"
#include "Random.h"

namespace {

TEST(DemoWindow, ControlsComeOutAtTheirGivenSizes) {
    RandSeed() = 0;
    TForm1 form;
    EXPECT_EQ(form.windowTitle(),
              QStringLiteral("You know you've been working too hard when you can smell your own trousers"));
    struct Row {
        const char* name;
        QWidget* control;
        QRect geometry;  // relative to the parent
    } rows[] = {
        {"Panel3", form.Panel3, {0, 0, 668, 41}},         {"Button1", form.Button1, {6, 8, 121, 25}},
        {"Button2", form.Button2, {132, 8, 121, 25}},     {"Button5", form.Button5, {258, 8, 121, 25}},
        {"Button6", form.Button6, {384, 8, 75, 25}},      {"Button3", form.Button3, {466, 8, 91, 25}},
        {"Button4", form.Button4, {560, 8, 103, 25}},     {"Panel2", form.Panel2, {0, 41, 668, 387}},
        {"GraphPanel", form.GraphPanel, {4, 4, 660, 73}}, {"PaintBox1", form.PaintBox1, {0, 0, 660, 73}},
        {"Panel4", form.Panel4, {4, 77, 660, 306}},       {"Panel5", form.Panel5, {390, 0, 4, 306}},
        {"Plotek1", form.Plotek1, {0, 0, 390, 306}},      {"Plotek2", form.Plotek2, {394, 0, 266, 306}},
    };
    // The window is never shown: the constructor has already aligned the children. The widths in
    // the lower row add up to their panel's, 390 + 4 + 266 = 660.
    for (const Row& r : rows) EXPECT_EQ(r.control->geometry(), r.geometry) << r.name;

    EXPECT_EQ(form.Button1->text(), QStringLiteral("Copy Graph1 to buffer"));
    EXPECT_EQ(form.Button4->text(), QStringLiteral("Show print preview"));
    EXPECT_EQ(form.Plotek2->Appearance().GraphTitle(), QStringLiteral("Dummy Graph"));
    // The form sets no title on this graph, so this is the default one.
    EXPECT_EQ(form.Plotek1->Appearance().GraphTitle(), QStringLiteral("Plotek 2.30"));
    EXPECT_FALSE(form.Plotek1->Legend().visible());
    EXPECT_TRUE(form.Plotek2->Legend().visible());
    EXPECT_EQ(form.Plotek2->Legend().top(), 50);
    EXPECT_EQ(form.Plotek1->Font().Color(), RGB(255, 0, 0));
    EXPECT_EQ(form.Plotek1->Appearance().LabelFont().Color(), RGB(128, 128, 0));
    EXPECT_TRUE(form.Plotek1->XAxis().AutoSizing());
    EXPECT_TRUE(form.Plotek2->YAxis().AutoStepping());
}

struct RunResult {
    std::vector<std::vector<double>> ys;  // per graph
    QImage scribble;
};

RunResult StartProgram() {
    RandSeed() = 0;  // the program starts from this state
    RunResult result;
    TForm1 form;
    for (TPlotek* g : {form.Plotek1, form.Plotek2}) {
        std::vector<double> ys;
        double x = 1;
        for (const TDataPoint& p : g->Series(1).Points()) {
            // EXPECT, since ASSERT works only in functions returning void. The x values must run
            // 1, 2, 3 and so on without a gap.
            EXPECT_EQ(p.X, x++);
            ys.push_back(p.Y);
        }
        result.ys.push_back(ys);
    }
    // Drawn on an image of the strip's size, not through the paint box, so the scribble takes up
    // the generator right after the 200 points.
    QImage strip(660, 73, QImage::Format_RGB32);
    strip.fill(Qt::white);
    TCanvas canvas(&strip);
    TForm1::DrawScribble(canvas, strip.width(), strip.height());
    canvas.End();
    result.scribble = strip;
    return result;
}

TEST(DemoWindow, EveryRunShowsTheSameDataAndScribble) {
    const RunResult a = StartProgram();
    const RunResult b = StartProgram();
    ASSERT_EQ(a.ys.size(), 2u);
    for (const auto& ys : a.ys) {
        ASSERT_EQ(ys.size(), 100u);
        for (double y : ys) {
            EXPECT_GE(y, -128);
            EXPECT_LE(y, 127);
            // The round trip through int shows that the value is whole.
            EXPECT_EQ(y, double(int(y)));
        }
    }
    EXPECT_EQ(a.ys, b.ys);
    EXPECT_EQ(a.scribble, b.scribble);
    EXPECT_NE(a.ys[0], a.ys[1]);  // the second graph continues the sequence

    // The first draws of the generator from state 0, independently: the
    // state sequence 1, 134775814, ... gives the high words of state * 256.
    std::uint32_t state = 0;
    auto draw = [&state](std::uint32_t n) {
        // Unsigned arithmetic wraps at 32 bits, which the generator relies on. With n = 256 the
        // result is the top eight bits of the state: the second state, 134775814, gives 8, so the
        // second point is 8 - 128 = -120.
        state = state * 134775813u + 1u;
        return int((std::uint64_t(state) * n) >> 32);
    };
    for (int i = 0; i < 100; ++i) EXPECT_EQ(a.ys[0][std::size_t(i)], draw(256) - 128) << i;
    // The state carries over from the loop above, so these are draws 101 to 200.
    for (int i = 0; i < 100; ++i) EXPECT_EQ(a.ys[1][std::size_t(i)], draw(256) - 128) << i;
    EXPECT_EQ(a.ys[0][0], -128);  // state 1 gives 0
}

}  // namespace
