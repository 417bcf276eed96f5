// Wheel zoom, middle-button pan, the zoom history and the cursor readout,
// driven with real Qt wheel, mouse and key events on a shown graph.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QGuiApplication>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>
#include <cmath>

#include "Plotek.h"
#include "ShownGraph.h"
#include "testing/TestSupport.h"

namespace {

// A graph of 355 x 306 pixels (the shown-graph fixture): the plot spans the
// columns 40 to 340 (300 pixels) and the rows 30 to 266 (236 pixels). The
// error handler receives no message.
class GraphPointer : public ShownGraph {
protected:
    GraphPointer() : ShownGraph(355) {}

    void TearDown() override {
        ShownGraph::TearDown();
        EXPECT_TRUE(TestMessages().isEmpty()) << TestMessages().join("; ").toStdString();
    }

    // One wheel turn of `notches` notches (positive: away from the user) at
    // p, at the given event time in milliseconds. Returns whether the graph
    // took the event.
    bool Wheel(QPoint p, double notches, Qt::KeyboardModifiers m = Qt::NoModifier, unsigned long time = 0) {
        if (time == 0) time = (clock_ += 5000);
        QWheelEvent e(QPointF(p), QPointF(graph_->mapToGlobal(p)), QPoint(), QPoint(0, int(notches * 120)),
                      Qt::NoButton, m, Qt::NoScrollPhase, false);
        e.setTimestamp(time);
        e.setAccepted(false);
        QApplication::sendEvent(graph_, &e);
        return e.isAccepted();
    }
    void MiddleDrag(QPoint from, QPoint to, Qt::KeyboardModifiers m = Qt::NoModifier) {
        QTest::mousePress(graph_, Qt::MiddleButton, m, from);
        QTest::mouseMove(graph_, to);
        QTest::mouseRelease(graph_, Qt::MiddleButton, m, to);
    }
    // A pointer move without a button held.
    void Hover(QPoint p) {
        QMouseEvent e(QEvent::MouseMove, QPointF(p), QPointF(graph_->mapToGlobal(p)), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
        QApplication::sendEvent(graph_, &e);
    }
    void SetX(double min, double max) {
        graph_->XAxis().SetMin(min);
        graph_->XAxis().SetMax(max);
    }
    void ExpectX(double min, double max) {
        EXPECT_NEAR(graph_->XAxis().Min(), min, 1e-12);
        EXPECT_NEAR(graph_->XAxis().Max(), max, 1e-12);
    }

    unsigned long clock_ = 0;
};

// ---------------------------------------------------------------------------
// Off by default

// With the default settings the wheel and the middle button leave the axes
// alone, the wheel event goes on to the parent, and the graph takes no focus.
TEST_F(GraphPointer, OffByDefault) {
    EXPECT_FALSE(graph_->WheelZoom());
    EXPECT_FALSE(graph_->PanAllowed());
    EXPECT_EQ(graph_->focusPolicy(), Qt::NoFocus);
    ResetCounts();
    EXPECT_FALSE(Wheel(QPoint(190, 150), 1));
    MiddleDrag(QPoint(190, 150), QPoint(250, 100));
    ExpectX(0, 1);
    EXPECT_EQ(graph_->YAxis().Max(), 1);
    EXPECT_FALSE(graph_->Zoomed);
    EXPECT_EQ(paints_, 0);

    graph_->SetWheelZoom(true);
    EXPECT_EQ(graph_->focusPolicy(), Qt::WheelFocus);
    graph_->SetWheelZoom(false);
    EXPECT_EQ(graph_->focusPolicy(), Qt::NoFocus);
}

// ---------------------------------------------------------------------------
// Wheel zoom

// A notch away from the user keeps 0.8 of the span about the value under the
// pointer, on the axes the keys choose; each step repaints once and fires
// OnRescale once; a notch towards the user zooms out again.
TEST_F(GraphPointer, WheelZoomsAboutThePointer) {
    graph_->SetWheelZoom(true);
    struct Case {
        const char* name;
        Qt::KeyboardModifiers keys;
        bool x, y;
    };
    for (const Case& c : {Case{"all axes", Qt::NoModifier, true, true}, Case{"Ctrl: X only", Qt::ControlModifier, true, false},
                          Case{"Shift: Y only", Qt::ShiftModifier, false, true},
                          Case{"Ctrl+Shift: all axes", Qt::ControlModifier | Qt::ShiftModifier, true, true}}) {
        SCOPED_TRACE(c.name);
        for (TAxis* a : {&graph_->XAxis(), &graph_->YAxis(), &graph_->YAxis_Second()}) {
            a->SetMin(0);
            a->SetMax(1);
        }
        graph_->Zoomed = false;
        const QPoint p(115, 89);  // X 0.25, Y 0.75
        ASSERT_DOUBLE_EQ(graph_->PixelToX(p.x()), 0.25);
        const double y = graph_->PixelToY(p.y()), y2 = graph_->PixelToY2(p.y());
        ResetCounts();
        EXPECT_TRUE(Wheel(p, 1, c.keys));
        EXPECT_EQ(paints_, 1);
        EXPECT_EQ(rescales_, 1);
        EXPECT_TRUE(graph_->Zoomed);
        if (c.x)
            ExpectX(0.25 - 0.25 * 0.8, 0.25 + 0.75 * 0.8);
        else
            ExpectX(0, 1);
        const double ySpan = c.y ? 0.8 : 1.0;
        EXPECT_NEAR(graph_->YAxis().Max() - graph_->YAxis().Min(), ySpan, 1e-12);
        EXPECT_NEAR(graph_->YAxis_Second().Max() - graph_->YAxis_Second().Min(), ySpan, 1e-12);
        EXPECT_NEAR(graph_->PixelToY(p.y()), y, 1e-12) << "the value under the pointer stays";
        EXPECT_NEAR(graph_->PixelToY2(p.y()), y2, 1e-12);
        EXPECT_FALSE(graph_->XAxis().AutoSizing());

        Wheel(p, -1, c.keys);
        ExpectX(0, 1);
    }
}

// A logarithmic axis zooms in the logarithm of its values; a date/time axis
// in days, taking the finest tick type that fits the new span, which
// ZoomHome puts back with the range.
TEST_F(GraphPointer, LogAndDateAxesZoomInTheirOwnScale) {
    graph_->SetWheelZoom(true);
    TAxis& x = graph_->XAxis();
    x.SetLogScale(true);
    SetX(1, 1000);
    const QPoint p(140, 150);
    const double at = graph_->PixelToX(p.x());
    Wheel(p, 1, Qt::ControlModifier);
    EXPECT_NEAR(std::log(x.Max() / x.Min()), 0.8 * std::log(1000.0), 1e-9);
    EXPECT_NEAR(graph_->PixelToX(p.x()), at, 1e-9 * at);
    graph_->ZoomHome();
    x.SetLogScale(false);

    // Ten days from 1 January 2024 (day 45292), daily ticks.
    x.SetShowAsTime(true);
    x.SetDateTickType(dt_daily);
    SetX(45292, 45302);
    graph_->Zoomed = false;
    for (int i = 0; i < 10; ++i) Wheel(p, 1, Qt::ControlModifier);  // 0.8^10 of 10 days: 25.8 hours
    const double span = x.Max() - x.Min();
    EXPECT_NEAR(span, 10 * std::pow(0.8, 10), 1e-9);
    EXPECT_EQ(x.DateTickType(), dt_hourly) << "26 hourly steps; half-hourly ones would be 52, above MaxSteps";
    graph_->ZoomHome();
    ExpectX(45292, 45302);
    EXPECT_EQ(x.DateTickType(), dt_daily);
}

// Zooming in stops at 0.001 of the span before the first zoom, keeping the
// value under the pointer; steps beyond that change nothing and repaint
// nothing.
TEST_F(GraphPointer, WheelKeepsTheMinimumSpan) {
    graph_->SetWheelZoom(true);
    const QPoint p(190, 150);  // X 0.5
    for (int i = 0; i < 40; ++i) Wheel(p, 1, Qt::ControlModifier);
    const double min = graph_->XAxis().Min(), max = graph_->XAxis().Max();
    EXPECT_GE(max - min, 0.001);
    EXPECT_NEAR(max - min, 0.001, 1e-12);
    EXPECT_NEAR(graph_->PixelToX(p.x()), 0.5, 1e-9);
    ResetCounts();
    Wheel(p, 1, Qt::ControlModifier);
    EXPECT_EQ(graph_->XAxis().Min(), min);
    EXPECT_EQ(paints_, 0);
}

// A plot without room (the margins fill the control) cannot be mapped: the
// wheel leaves the axes alone and reports nothing.
TEST_F(GraphPointer, WheelOnAPlotWithoutRoomDoesNothing) {
    graph_->SetWheelZoom(true);
    graph_->resize(55, 70);
    graph_->Paint();
    ASSERT_EQ(graph_->XAxis().PixelScale, 0);
    Wheel(QPoint(20, 20), 1);
    ExpectX(0, 1);
}

// Wheel steps in quick succession with the same keys are one history entry;
// a pause, or other keys, starts a new one.
TEST_F(GraphPointer, QuickWheelStepsAreOneHistoryEntry) {
    graph_->SetWheelZoom(true);
    const QPoint p(190, 150);
    Wheel(p, 1, Qt::ControlModifier, 1000);
    Wheel(p, 1, Qt::ControlModifier, 1100);
    Wheel(p, 1, Qt::ControlModifier, 1200);
    const double min3 = graph_->XAxis().Min();
    Wheel(p, 1, Qt::ControlModifier, 5000);  // after a pause
    graph_->ZoomBack();
    EXPECT_EQ(graph_->XAxis().Min(), min3);
    graph_->ZoomBack();
    ExpectX(0, 1);
    EXPECT_FALSE(graph_->Zoomed);
    EXPECT_FALSE(graph_->CanZoomBack());
}

// ---------------------------------------------------------------------------
// History

// Back and forward step through rubber-band zooms; ZoomHome (the Shift-click)
// is an entry too, so Back returns to the zoom it left; a new zoom drops the
// way forward. The Alt+Left, Alt+Right and Home keys do the same.
TEST_F(GraphPointer, BackForwardAndHome) {
    ShiftDrag(QPoint(100, 50), QPoint(280, 200));  // X 0.2 to 0.8
    const double a1 = graph_->XAxis().Min(), b1 = graph_->XAxis().Max();
    ShiftDrag(QPoint(100, 50), QPoint(220, 200));
    const double a2 = graph_->XAxis().Min(), b2 = graph_->XAxis().Max();
    EXPECT_TRUE(graph_->CanZoomBack());
    EXPECT_FALSE(graph_->CanZoomForward());

    ResetCounts();
    graph_->ZoomBack();
    EXPECT_EQ(paints_, 1);
    EXPECT_EQ(rescales_, 1);
    ExpectX(a1, b1);
    EXPECT_TRUE(graph_->Zoomed);
    graph_->ZoomBack();
    ExpectX(0, 1);
    EXPECT_FALSE(graph_->Zoomed) << "the first entry is the state before the first zoom";
    graph_->ZoomBack();  // nowhere to go
    ExpectX(0, 1);
    graph_->ZoomForward();
    graph_->ZoomForward();
    ExpectX(a2, b2);
    graph_->ZoomForward();
    ExpectX(a2, b2);

    // Shift-click, then back to where it was.
    QTest::mouseClick(graph_, Qt::LeftButton, Qt::ShiftModifier, QPoint(150, 150));
    ExpectX(0, 1);
    graph_->ZoomBack();
    ExpectX(a2, b2);
    EXPECT_TRUE(graph_->Zoomed);

    // The keys.
    QTest::keyClick(graph_, Qt::Key_Left, Qt::AltModifier);
    ExpectX(a1, b1);
    QTest::keyClick(graph_, Qt::Key_Right, Qt::AltModifier);
    ExpectX(a2, b2);
    QTest::keyClick(graph_, Qt::Key_Home);
    ExpectX(0, 1);
    EXPECT_FALSE(graph_->Zoomed);

    // A new zoom after stepping back drops the way forward.
    graph_->ZoomBack();
    graph_->ZoomBack();
    ShiftDrag(QPoint(200, 50), QPoint(300, 200));
    EXPECT_FALSE(graph_->CanZoomForward());
}

// Ranges a program set after a zoom are an entry of their own: Back leaves
// them for the zoom, Forward comes back to them.
TEST_F(GraphPointer, ChangesMadeOutsideAreKept) {
    ShiftDrag(QPoint(100, 50), QPoint(280, 200));
    const double a1 = graph_->XAxis().Min(), b1 = graph_->XAxis().Max();
    SetX(3, 4);
    graph_->ZoomBack();
    ExpectX(a1, b1);
    graph_->ZoomForward();
    ExpectX(3, 4);
}

// Back to an automatically sized state sizes the axis from its data again.
TEST_F(GraphPointer, BackRestoresAutoSizing) {
    TSeries& s = graph_->Series(1);
    for (int i = 0; i <= 10; ++i) s.AddPoint(i * 3.0, i * 0.1);
    graph_->XAxis().SetAutoSizing(true);
    const double xMax = graph_->XAxis().Max();
    ShiftDrag(QPoint(100, 50), QPoint(280, 200));
    EXPECT_FALSE(graph_->XAxis().AutoSizing());
    graph_->ZoomBack();
    EXPECT_TRUE(graph_->XAxis().AutoSizing());
    EXPECT_EQ(graph_->XAxis().Max(), xMax);
}

// ---------------------------------------------------------------------------
// Pan

// The middle button drags the ranges with the pointer (Ctrl: X only, Shift:
// Y only), one repaint per move, with the grabbing cursor; the whole drag is
// one history entry and counts as a zoom for ZoomHome.
TEST_F(GraphPointer, MiddleButtonPans) {
    graph_->SetPanAllowed(true);
    ResetCounts();
    QTest::mousePress(graph_, Qt::MiddleButton, Qt::NoModifier, QPoint(190, 150));
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::ClosedHandCursor);
    QTest::mouseMove(graph_, QPoint(220, 150));
    EXPECT_EQ(paints_, 1);
    QTest::mouseMove(graph_, QPoint(250, 209));  // 60 right, 59 down: 0.2 and 0.25
    QTest::mouseRelease(graph_, Qt::MiddleButton, Qt::NoModifier, QPoint(250, 209));
    ExpectX(-0.2, 0.8);
    EXPECT_NEAR(graph_->YAxis().Min(), 0.25, 1e-12);
    EXPECT_NEAR(graph_->YAxis_Second().Max(), 1.25, 1e-12);
    EXPECT_TRUE(graph_->Zoomed);
    graph_->ZoomBack();
    ExpectX(0, 1);
    EXPECT_EQ(graph_->YAxis().Min(), 0);

    MiddleDrag(QPoint(190, 150), QPoint(250, 209), Qt::ControlModifier);
    ExpectX(-0.2, 0.8);
    EXPECT_EQ(graph_->YAxis().Min(), 0);
    graph_->ZoomHome();
    MiddleDrag(QPoint(190, 150), QPoint(250, 209), Qt::ShiftModifier);
    ExpectX(0, 1);
    EXPECT_NEAR(graph_->YAxis().Min(), 0.25, 1e-12);
    graph_->ZoomHome();

    // On a logarithmic axis the range is multiplied.
    graph_->XAxis().SetLogScale(true);
    SetX(1, 1000);
    graph_->Zoomed = false;
    MiddleDrag(QPoint(190, 150), QPoint(90, 150), Qt::ControlModifier);  // a third of the plot to the left
    EXPECT_NEAR(graph_->XAxis().Min(), 10, 1e-9);
    EXPECT_NEAR(graph_->XAxis().Max(), 10000, 1e-6);
}

// The right and middle buttons never start a rubber band or open the
// designer, whatever keys are held and whatever is switched on; a release of
// any button still ends a rubber band in progress.
TEST_F(GraphPointer, RightAndMiddleButtonsNeverZoomOrOpenTheDesigner) {
    graph_->SetPanAllowed(true);
    graph_->SetWheelZoom(true);
    int designers = 0;
    TPlotek::SetDesignerHook([&](TPlotek&, bool) { ++designers; });
    for (Qt::MouseButton b : {Qt::RightButton, Qt::MiddleButton})
        for (Qt::KeyboardModifiers m : {Qt::KeyboardModifiers(Qt::ShiftModifier), Qt::KeyboardModifiers(Qt::ControlModifier)}) {
            QTest::mousePress(graph_, b, m, QPoint(100, 50));
            EXPECT_FALSE(graph_->Zooming);
            QTest::mouseRelease(graph_, b, m, QPoint(100, 50));
        }
    EXPECT_EQ(designers, 0);
    ExpectX(0, 1);

    // A middle press during a rubber band does not pan, its release ends the band.
    QTest::mousePress(graph_, Qt::LeftButton, Qt::ShiftModifier, QPoint(100, 50));
    QTest::mouseMove(graph_, QPoint(160, 120));
    QTest::mousePress(graph_, Qt::MiddleButton, Qt::ShiftModifier, QPoint(160, 120));
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::CrossCursor);
    QTest::mouseRelease(graph_, Qt::MiddleButton, Qt::ShiftModifier, QPoint(160, 120));
    EXPECT_FALSE(graph_->Zooming);
    QTest::mouseRelease(graph_, Qt::LeftButton, Qt::ShiftModifier, QPoint(160, 120));
}

// ---------------------------------------------------------------------------
// Cursor readout

// Off by default: a pointer move shows nothing over the picture.
TEST_F(GraphPointer, ReadoutOffByDefault) {
    EXPECT_FALSE(graph_->ShowCursorReadout());
    Hover(QPoint(190, 150));
    EXPECT_TRUE(graph_->CursorReadoutText().isEmpty());
    EXPECT_EQ(graph_->grab().toImage().convertToFormat(QImage::Format_RGB32), graph_->Image());
}

// The crosshair and the box follow the pointer over the shown control only:
// the backing image stays as painted and no paint runs. The box gives X and
// Y with one decimal more than the labels, and the nearest point within 8
// pixels with its series' name; leaving the control hides it all.
TEST_F(GraphPointer, CrosshairAndReadoutOverTheImage) {
    TSeries& s = graph_->Series(1);
    s.AddPoint(0.5, 0.2502);  // pixel (190, 207)
    s.AddPoint(0.9, 0.5);
    const QImage before = graph_->Image().copy();
    graph_->SetShowCursorReadout(true);
    ResetCounts();

    Hover(QPoint(193, 211));  // 5 pixels from the point
    EXPECT_EQ(graph_->CursorReadoutText(), "X: 0.51\nY: 0.23\nSeries 1: 0.50, 0.2502");
    QCoreApplication::processEvents();
    EXPECT_EQ(paints_, 0);
    EXPECT_EQ(graph_->Image(), before);
    const QImage shown = graph_->grab().toImage();
    const QColor grey(128, 128, 128);
    EXPECT_EQ(shown.pixelColor(60, 211), grey) << "crosshair row";
    EXPECT_EQ(shown.pixelColor(193, 40), grey) << "crosshair column";
    EXPECT_EQ(shown.pixelColor(193, 280), graph_->Image().pixelColor(193, 280)) << "nothing below the plot";
    EXPECT_EQ(shown.pixelColor(193 + 13, 211 + 13), QColor(255, 255, 225)) << "the box right of and below the pointer";

    Hover(QPoint(199, 207));  // 9 pixels away
    EXPECT_EQ(graph_->CursorReadoutText(), "X: 0.53\nY: 0.25");
    Hover(QPoint(20, 100));  // in the margin
    EXPECT_TRUE(graph_->CursorReadoutText().isEmpty());
    Hover(QPoint(190, 207));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(graph_, &leave);
    EXPECT_TRUE(graph_->CursorReadoutText().isEmpty());
    EXPECT_EQ(graph_->grab().toImage().convertToFormat(QImage::Format_RGB32), graph_->Image());

    // A date axis reads in its date format; a shown second Y axis adds its value.
    graph_->XAxis().SetShowAsTime(true);
    graph_->XAxis().SetDateTimeFormat("dd-mmm-yyyy");
    SetX(45292, 45302);  // 1 to 11 January 2024
    graph_->YAxis_Second().SetShowAxis(true);
    ResetCounts();
    Hover(QPoint(190, 150));
    EXPECT_EQ(graph_->CursorReadoutText().section('\n', 0, 0), "X: 06-Jan-2024");
    EXPECT_TRUE(graph_->CursorReadoutText().section('\n', 2, 2).startsWith("Y2: "));
    EXPECT_EQ(paints_, 0);
}

}  // namespace
