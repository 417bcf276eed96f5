// Mouse handling of the graph, driven with real Qt mouse events: the
// rubber-band zoom and its unzoom, the minimum span, the band on the screen,
// the corner move and resize, the designer request, the toolkit's mouse
// events and the failures a release can meet.
#include <gtest/gtest.h>

#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QTest>
#include <QWidget>
#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "Exceptions.h"
#include "Numeric.h"
#include "Plotek.h"
#include "ShownGraph.h"
#include "testing/TestSupport.h"

namespace {

// The screen cursor the graph has set, or -1 when none is set.
int OverrideShape() {
    const QCursor* c = QGuiApplication::overrideCursor();
    return c ? int(c->shape()) : -1;
}

// A graph of 390 x 306 pixels (the shown-graph fixture).
class GraphMouse : public ShownGraph {
protected:
    GraphMouse() : ShownGraph(390) {}

    // Resizes the graph and repaints it, so that the metrics follow.
    void SetSize(int w, int h) {
        graph_->resize(w, h);
        graph_->Paint();
    }

    void Press(QPoint p, Qt::KeyboardModifiers m = Qt::ShiftModifier, Qt::MouseButton b = Qt::LeftButton) {
        QTest::mousePress(graph_, b, m, p);
    }
    // With a button held QTest sends the move straight to the graph.
    void Move(QPoint p) { QTest::mouseMove(graph_, p); }
    void Release(QPoint p, Qt::KeyboardModifiers m = Qt::ShiftModifier, Qt::MouseButton b = Qt::LeftButton) {
        QTest::mouseRelease(graph_, b, m, p);
    }
};

// ---------------------------------------------------------------------------
// Zoom and unzoom

// On an X axis from 0 to 1 over the columns 40 to 340 a band from column 100
// to 200 gives 0.2 to 0.5333; all three axes take the band, whether the
// second Y axis is used or not; the release repaints twice (first without
// series) and fires OnRescale once.
TEST_F(GraphMouse, ShiftDragZoomsAllThreeAxes) {
    SetSize(355, 306);  // plot columns 40 to 340, rows 30 to 266
    ASSERT_DOUBLE_EQ(graph_->XAxis().PixelScale, 300);
    const double c = graph_->PixelToY(150), d = graph_->PixelToY(50);
    const double e = graph_->PixelToY2(150), f = graph_->PixelToY2(50);
    ResetCounts();

    Press(QPoint(100, 50));
    EXPECT_TRUE(graph_->Zooming);
    EXPECT_EQ(OverrideShape(), int(Qt::CrossCursor));
    Move(QPoint(160, 120));
    Move(QPoint(200, 150));
    EXPECT_EQ(graph_->ZoomRect, Rect(100, 50, 200, 150));
    EXPECT_EQ(paints_, 0) << "moving the band repaints nothing";
    Release(QPoint(200, 150));

    EXPECT_FALSE(graph_->Zooming);
    EXPECT_TRUE(graph_->Zoomed);
    EXPECT_EQ(graph_->ZoomRect, TRect{});
    EXPECT_EQ(OverrideShape(), -1);
    EXPECT_DOUBLE_EQ(graph_->XAxis().Min(), 0.2);
    EXPECT_DOUBLE_EQ(graph_->XAxis().Max(), 160.0 / 300);
    EXPECT_DOUBLE_EQ(graph_->YAxis().Min(), c);
    EXPECT_DOUBLE_EQ(graph_->YAxis().Max(), d);
    EXPECT_DOUBLE_EQ(graph_->YAxis().Min(), 1 - 120.0 / 236);
    EXPECT_DOUBLE_EQ(graph_->YAxis_Second().Min(), e);
    EXPECT_DOUBLE_EQ(graph_->YAxis_Second().Max(), f);
    EXPECT_TRUE(graph_->Plotting());
    EXPECT_EQ(paints_, 2);
    EXPECT_EQ(rescales_, 1);
    EXPECT_TRUE(TestMessages().isEmpty()) << TestMessages().join("; ").toStdString();
}

// A band larger than 4 pixels both ways zooms; anything else is a click
// that unzooms. A band dragged up and to the left is normalised.
TEST_F(GraphMouse, BandsOfAtMostFourPixelsUnzoom) {
    struct Case {
        const char* name;
        int dx, dy;
        bool zooms;
    };
    for (const Case& c : {Case{"5 by 5", 5, 5, true}, Case{"5 across, 4 down", 5, 4, false},
                          Case{"4 across, 5 down", 4, 5, false}, Case{"up and left", -60, -40, true},
                          Case{"click", 0, 0, false}}) {
        SCOPED_TRACE(c.name);
        graph_->XAxis().SetMin(0);
        graph_->XAxis().SetMax(1);
        graph_->Zoomed = false;
        const QPoint from(150, 150), to(150 + c.dx, 150 + c.dy);
        const double left = graph_->PixelToX(std::min(from.x(), to.x()));
        ShiftDrag(from, to);
        EXPECT_EQ(graph_->Zoomed, c.zooms);
        if (c.zooms) {
            EXPECT_DOUBLE_EQ(graph_->XAxis().Min(), left);
            EXPECT_LT(graph_->XAxis().Min(), graph_->XAxis().Max());
        } else {
            EXPECT_EQ(graph_->XAxis().Min(), 0);
            EXPECT_EQ(graph_->XAxis().Max(), 1);
        }
    }
}

// Zooming twice and Shift-clicking restores, in one step, the ranges and
// AutoSizing flags from before the first zoom; an automatically sized axis
// sizes itself again.
TEST_F(GraphMouse, ShiftClickRestoresTheAxesOfBeforeTheFirstZoom) {
    TSeries& s = graph_->Series(1);
    s.SetHoldUpdates(true);
    for (int i = 0; i <= 10; ++i) s.AddPoint(i * 3.0, i * 0.1);
    s.SetHoldUpdates(false);
    graph_->XAxis().SetAutoSizing(true);
    graph_->YAxis().SetMin(-2);
    graph_->YAxis().SetMax(2);
    graph_->YAxis_Second().SetMin(5);
    graph_->YAxis_Second().SetMax(6);
    const double xMin = graph_->XAxis().Min(), xMax = graph_->XAxis().Max();
    ASSERT_LT(xMin, xMax);

    ShiftDrag(QPoint(60, 40), QPoint(300, 250));
    ShiftDrag(QPoint(100, 80), QPoint(200, 150));
    EXPECT_FALSE(graph_->XAxis().AutoSizing());
    EXPECT_GT(graph_->XAxis().Min(), xMin);
    ResetCounts();

    Press(QPoint(120, 120));
    Release(QPoint(121, 123));
    EXPECT_FALSE(graph_->Zoomed);
    EXPECT_TRUE(graph_->XAxis().AutoSizing());
    EXPECT_DOUBLE_EQ(graph_->XAxis().Min(), xMin);
    EXPECT_DOUBLE_EQ(graph_->XAxis().Max(), xMax);
    EXPECT_FALSE(graph_->YAxis().AutoSizing());
    EXPECT_EQ(graph_->YAxis().Min(), -2);
    EXPECT_EQ(graph_->YAxis().Max(), 2);
    EXPECT_EQ(graph_->YAxis_Second().Min(), 5);
    EXPECT_EQ(graph_->YAxis_Second().Max(), 6);
    EXPECT_EQ(paints_, 2);
}

// A Shift-click with no earlier zoom writes back what it just saved: no axis
// changes, but the graph still repaints twice and fires OnRescale once.
TEST_F(GraphMouse, ShiftClickWithoutZoomRepaintsTwice) {
    ResetCounts();
    Press(QPoint(150, 150));
    Release(QPoint(150, 150));
    EXPECT_EQ(paints_, 2);
    EXPECT_EQ(rescales_, 1);
    EXPECT_EQ(graph_->XAxis().Min(), 0);
    EXPECT_EQ(graph_->XAxis().Max(), 1);
    EXPECT_FALSE(graph_->Zoomed);
}

// A zoom never makes an axis narrower than 0.001 of its span before the
// first zoom; the band's left (lower) value stays.
TEST_F(GraphMouse, MinimumSpanRefersToTheRangeBeforeTheFirstZoom) {
    struct Case {
        const char* name;
        double before, min, max;  // the X range before the first zoom, then the one zoomed in
        double span;
    };
    for (const Case& c : {Case{"range 1", 1, 0.5, 0.501, 0.001}, Case{"range 1000", 1000, 500, 500.5, 1}}) {
        SCOPED_TRACE(c.name);
        graph_->Zoomed = false;
        graph_->XAxis().SetAutoStepping(true);  // a fixed step of 0.2 would not fit every range
        graph_->XAxis().SetMin(0);
        graph_->XAxis().SetMax(c.before);
        ShiftDrag(QPoint(60, 60), QPoint(300, 240));  // first zoom: saves the axes
        graph_->XAxis().SetMin(c.min);
        graph_->XAxis().SetMax(c.max);
        const double left = graph_->PixelToX(100);
        ShiftDrag(QPoint(100, 60), QPoint(105, 240));
        EXPECT_EQ(graph_->XAxis().Min(), left);
        EXPECT_EQ(graph_->XAxis().Max(), left + c.span);
        EXPECT_LT(graph_->XAxis().Min(), graph_->XAxis().Max());
        EXPECT_TRUE(graph_->AxesValid());
        EXPECT_TRUE(TestMessages().isEmpty()) << TestMessages().join("; ").toStdString();
    }
}

// On a logarithmic axis the band converts through the exponential mapping,
// and the minimum span is added to the values, not to their logarithms.
TEST_F(GraphMouse, LogarithmicAxisZoomsInValues) {
    graph_->XAxis().SetMin(1);
    graph_->XAxis().SetMax(1000);
    graph_->XAxis().SetLogScale(true);
    const double scale = 335 / std::log(1000.0);
    ASSERT_DOUBLE_EQ(graph_->XAxis().PixelScale, scale);

    ShiftDrag(QPoint(100, 60), QPoint(200, 240));
    EXPECT_DOUBLE_EQ(graph_->XAxis().Min(), std::exp(60 / scale));
    EXPECT_DOUBLE_EQ(graph_->XAxis().Max(), std::exp(160 / scale));

    ShiftDrag(QPoint(100, 100), QPoint(100, 100));  // unzoom
    ASSERT_EQ(graph_->XAxis().Max(), 1000);
    ShiftDrag(QPoint(40, 60), QPoint(45, 240));  // 1 to 1.09: narrower than 0.001 x 999
    EXPECT_DOUBLE_EQ(graph_->XAxis().Min(), 1);
    EXPECT_DOUBLE_EQ(graph_->XAxis().Max(), 1 + 0.999);
}

// The band is an inverting outline: each move removes the band drawn before
// and shows the new one, and nothing else on the picture changes.
TEST_F(GraphMouse, BandMovesWithoutLeavingTraces) {
    const QImage before = graph_->Image().copy();
    // Pixels that differ from the picture before the zoom, and whether all of
    // them lie on the outline of r (right column and bottom row excluded).
    auto changed = [&](const TRect& r, bool& onOutline) {
        int n = 0;
        onOutline = true;
        const QImage& now = graph_->Image();
        for (int y = 0; y < now.height(); ++y)
            for (int x = 0; x < now.width(); ++x) {
                if (now.pixel(x, y) == before.pixel(x, y)) continue;
                ++n;
                const bool inside = x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom;
                const bool edge = x == r.Left || x == r.Right - 1 || y == r.Top || y == r.Bottom - 1;
                if (!inside || !edge) onOutline = false;
            }
        return n;
    };
    bool onOutline = false;
    Press(QPoint(100, 50));
    Move(QPoint(200, 150));
    EXPECT_GT(changed(Rect(100, 50, 200, 150), onOutline), 100);
    EXPECT_TRUE(onOutline);
    Move(QPoint(150, 90));
    EXPECT_GT(changed(Rect(100, 50, 150, 90), onOutline), 50);
    EXPECT_TRUE(onOutline) << "the first band was not removed";
    Release(QPoint(150, 90));
}

// Only the left button zooms; releasing any button ends a zoom in progress,
// at the position of that release.
TEST_F(GraphMouse, OtherButtons) {
    Press(QPoint(100, 50), Qt::ShiftModifier, Qt::RightButton);
    EXPECT_FALSE(graph_->Zooming);
    Move(QPoint(200, 150));
    Release(QPoint(200, 150), Qt::ShiftModifier, Qt::RightButton);
    Press(QPoint(100, 50), Qt::ShiftModifier, Qt::MiddleButton);
    Release(QPoint(200, 150), Qt::ShiftModifier, Qt::MiddleButton);
    EXPECT_FALSE(graph_->Zoomed);
    EXPECT_EQ(graph_->XAxis().Min(), 0);
    EXPECT_EQ(graph_->XAxis().Max(), 1);

    const double right = graph_->PixelToX(200);
    Press(QPoint(100, 50));
    Move(QPoint(250, 150));
    Press(QPoint(250, 150), Qt::ShiftModifier, Qt::RightButton);
    EXPECT_TRUE(graph_->Zooming);
    Release(QPoint(200, 150), Qt::ShiftModifier, Qt::RightButton);
    EXPECT_FALSE(graph_->Zooming);
    EXPECT_DOUBLE_EQ(graph_->XAxis().Max(), right);
    Release(QPoint(200, 150));  // the left button's release changes nothing more
    EXPECT_DOUBLE_EQ(graph_->XAxis().Max(), right);
}

// ---------------------------------------------------------------------------
// Failures

// With no room for the plot the mappings divide by zero: the message reaches
// the default handler, and the axes, Plotting and the cursor are as before.
TEST_F(GraphMouse, ZoomWithoutPlotRoomLeavesTheAxes) {
    graph_->Dimensions().SetLeftMargin(200);
    graph_->Dimensions().SetRightMargin(190);
    ASSERT_EQ(graph_->XAxis().PixelScale, 0);
    bool released = false;
    graph_->OnMouseUp = [&](void*, TMouseButton, TShiftState, int, int) { released = true; };
    ResetCounts();

    ShiftDrag(QPoint(100, 50), QPoint(200, 150));
    EXPECT_EQ(TestMessages(), QStringList{kZeroDivideMessage});
    EXPECT_FALSE(graph_->Zooming);
    EXPECT_TRUE(graph_->Plotting());
    EXPECT_EQ(graph_->XAxis().Min(), 0);
    EXPECT_EQ(graph_->XAxis().Max(), 1);
    EXPECT_EQ(paints_, 0);
    EXPECT_FALSE(released) << "the interrupted release does not go on to OnMouseUp";
}

// A repaint that fails while the release has switched Plotting off must not
// leave the graph without its series: Plotting comes back on.
TEST_F(GraphMouse, FailingRepaintLeavesPlottingOn) {
    graph_->XAxis().SetMin(-DBL_MAX);
    EXPECT_THROW(graph_->XAxis().SetMax(DBL_MAX), EOverflow);  // every paint now overflows
    ShiftDrag(QPoint(100, 50), QPoint(100, 50));
    EXPECT_EQ(TestMessages(), QStringList{kOverflowMessage});
    EXPECT_TRUE(graph_->Plotting());
    EXPECT_FALSE(graph_->Zooming);
}

// ---------------------------------------------------------------------------
// Corner move and resize

// A press without modifiers in the bottom-right margin corner resizes the
// control, one in the top-left corner moves it, live, until the left button
// is let go; the pointer counts only inside the parent. The drag is the
// press's own handling: OnMouseDown fires after it, when it ends, and the
// release fires OnMouseUp after that; the drag's moves fire nothing.
TEST_F(GraphMouse, CornerDragsMoveAndResize) {
    struct Case {
        const char* name;
        QPoint press;
        bool dragAllowed;
        Qt::MouseButton button;
        QPoint to;  // in the parent's coordinates
        QRect geometry;
        int cursor;
    };
    const QRect start(50, 50, 390, 306);
    for (const Case& c : {
             Case{"right edge is not inside", QPoint(375, 300), true, Qt::LeftButton, QPoint(445, 360), start, -1},
             Case{"resize", QPoint(380, 300), true, Qt::LeftButton, QPoint(450, 360), QRect(50, 50, 410, 316),
                  int(Qt::SizeFDiagCursor)},
             Case{"resize to the smallest", QPoint(380, 300), true, Qt::LeftButton, QPoint(-500, -500),
                  QRect(50, 50, 1, 1), int(Qt::SizeFDiagCursor)},
             Case{"move", QPoint(10, 10), true, Qt::LeftButton, QPoint(80, 70), QRect(70, 60, 390, 306),
                  int(Qt::SizeAllCursor)},
             Case{"move stops at the parent", QPoint(10, 10), true, Qt::LeftButton, QPoint(-300, -300),
                  QRect(-10, -10, 390, 306), int(Qt::SizeAllCursor)},
             Case{"not allowed", QPoint(380, 300), false, Qt::LeftButton, QPoint(450, 360), start, -1},
             Case{"right button", QPoint(10, 10), true, Qt::RightButton, QPoint(80, 70), start, -1},
         }) {
        SCOPED_TRACE(c.name);
        graph_->setGeometry(start);
        graph_->SetDragAllowed(c.dragAllowed);
        std::vector<std::string> events;
        QRect seenAtDown;
        graph_->OnMouseDown = [&](void*, TMouseButton, TShiftState, int x, int y) {
            events.push_back("down " + std::to_string(x) + "," + std::to_string(y));
            seenAtDown = graph_->geometry();
        };
        graph_->OnMouseMove = [&](void*, TShiftState, int, int) { events.push_back("move"); };
        QRect seenAtUp;
        graph_->OnMouseUp = [&](void*, TMouseButton, TShiftState, int, int) {
            events.push_back("up");
            seenAtUp = graph_->geometry();
        };

        QTest::mousePress(graph_, c.button, {}, c.press);
        EXPECT_EQ(OverrideShape(), c.cursor);
        // Two steps, each aimed at a point of the parent from where the
        // control is now.
        const QPoint pressInParent = start.topLeft() + c.press;
        for (QPoint target : {(pressInParent + c.to) / 2, c.to})
            QTest::mouseMove(graph_, graph_->mapFromParent(target));
        QTest::mouseRelease(graph_, c.button, {}, graph_->mapFromParent(c.to));

        EXPECT_EQ(graph_->geometry(), c.geometry);
        EXPECT_EQ(OverrideShape(), -1);
        const std::string down = "down " + std::to_string(c.press.x()) + "," + std::to_string(c.press.y());
        if (c.cursor != -1) {
            EXPECT_EQ(events, (std::vector<std::string>{down, "up"}));
            EXPECT_EQ(seenAtDown, c.geometry) << "OnMouseDown fires after the drag";
            EXPECT_EQ(seenAtUp, c.geometry);
        } else {
            EXPECT_EQ(events, (std::vector<std::string>{down, "move", "move", "up"}));
        }
    }
}

// ---------------------------------------------------------------------------
// Designer request and the toolkit's events

// Ctrl with the left button asks for the designer, with or without Shift,
// and starts no zoom; the design state is passed on; OnMouseDown follows
// the designer. Without an installed designer a Ctrl-click does nothing.
TEST_F(GraphMouse, CtrlClickRequestsTheDesigner) {
    std::vector<std::string> events;
    TPlotek::SetDesignerHook([&](TPlotek& g, bool designing) {
        EXPECT_EQ(&g, graph_);
        events.push_back(designing ? "designer (designing)" : "designer");
    });
    graph_->OnMouseDown = [&](void*, TMouseButton, TShiftState, int, int) { events.push_back("down"); };
    graph_->OnClick = [&](void*) { events.push_back("click"); };

    QTest::mouseClick(graph_, Qt::LeftButton, Qt::ControlModifier, QPoint(100, 100));
    graph_->SetDesigning(true);
    QTest::mouseClick(graph_, Qt::LeftButton, Qt::ControlModifier | Qt::ShiftModifier, QPoint(100, 100));
    EXPECT_FALSE(graph_->Zooming);
    EXPECT_FALSE(graph_->Zoomed);
    QTest::mouseClick(graph_, Qt::RightButton, Qt::ControlModifier, QPoint(100, 100));
    EXPECT_EQ(events, (std::vector<std::string>{"designer", "down", "designer (designing)", "down", "down"}));

    TPlotek::SetDesignerHook(nullptr);
    events.clear();
    QTest::mouseClick(graph_, Qt::LeftButton, Qt::ControlModifier, QPoint(100, 100));
    EXPECT_EQ(events, std::vector<std::string>{"down"});
    EXPECT_TRUE(TestMessages().isEmpty());
}

// The graph's own handling comes first: OnMouseDown sees the zoom started,
// OnMouseMove the band moved, OnMouseUp the axes zoomed. A click fires
// OnClick before the release's handling, a double click OnDblClick before
// its second press; moves without a button reach OnMouseMove too.
TEST_F(GraphMouse, ToolkitEventsFollowTheGraphsOwnHandling) {
    std::vector<std::string> events;
    graph_->OnMouseDown = [&](void*, TMouseButton b, TShiftState s, int x, int y) {
        events.push_back("down b" + std::to_string(int(b)) + " s" + std::to_string(int(s)) + " " +
                         std::to_string(x) + "," + std::to_string(y) + (graph_->Zooming ? " zooming" : ""));
    };
    graph_->OnMouseMove = [&](void*, TShiftState, int x, int y) {
        events.push_back("move " + std::to_string(x) + "," + std::to_string(y) + " band right " +
                         std::to_string(graph_->ZoomRect.Right));
    };
    graph_->OnMouseUp = [&](void*, TMouseButton, TShiftState, int, int) {
        events.push_back(graph_->XAxis().Min() > 0 ? "up zoomed" : "up");
    };
    graph_->OnClick = [&](void*) { events.push_back("click"); };
    graph_->OnDblClick = [&](void*) { events.push_back("dblclick"); };

    ShiftDrag(QPoint(100, 50), QPoint(200, 150));
    EXPECT_EQ(events, (std::vector<std::string>{"down b0 s9 100,50 zooming", "move 200,150 band right 200", "click",
                                                "up zoomed"}));

    events.clear();
    graph_->XAxis().SetMin(0);
    QTest::mousePress(graph_, Qt::LeftButton, {}, QPoint(120, 120));
    QTest::mouseRelease(graph_, Qt::LeftButton, {}, QPoint(120, 120));
    QTest::mouseDClick(graph_, Qt::LeftButton, {}, QPoint(120, 120));
    QTest::mouseRelease(graph_, Qt::LeftButton, {}, QPoint(120, 120));
    // A release outside the control completes no click.
    QTest::mousePress(graph_, Qt::LeftButton, {}, QPoint(120, 120));
    QTest::mouseRelease(graph_, Qt::LeftButton, {}, QPoint(500, 120));
    EXPECT_EQ(events, (std::vector<std::string>{"down b0 s8 120,120", "click", "up", "dblclick",
                                                "down b0 s72 120,120", "up", "down b0 s8 120,120", "up"}));

    events.clear();
    QMouseEvent hover(QEvent::MouseMove, QPointF(30, 40), graph_->mapToGlobal(QPointF(30, 40)), Qt::NoButton,
                      Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(graph_, &hover);
    EXPECT_EQ(events, std::vector<std::string>{"move 30,40 band right 0"});
    EXPECT_TRUE(graph_->hasMouseTracking());
}

// A graph destroyed in the middle of a zoom gives the screen cursor back.
TEST_F(GraphMouse, DestroyedDuringZoomRestoresTheCursor) {
    Press(QPoint(100, 50));
    ASSERT_EQ(OverrideShape(), int(Qt::CrossCursor));
    delete graph_;
    graph_ = nullptr;
    EXPECT_EQ(OverrideShape(), -1);
    QTest::mouseRelease(&window_, Qt::LeftButton, Qt::ShiftModifier, QPoint(10, 10));  // QTest's button state
}

}  // namespace
