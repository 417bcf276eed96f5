// Mouse handling of the graph: the Ctrl-click that opens the Graph Designer,
// the Shift-drag rubber-band zoom with its unzoom, the corner move and resize
// of the control, and the toolkit's mouse events.
//
// The zoom works in pixels and converts to axis values with the inverse
// mappings of the plot metrics; it writes the axes only through their Min,
// Max and AutoSizing setters, bracketed by Plotting off and on, so a release
// repaints once without series and once fully, and fires OnRescale once.
#include <QGuiApplication>
#include <QMouseEvent>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <exception>

#include "GraphEvents.h"
#include "Plotek.h"

namespace {

using graph_events::Deliver;
using graph_events::kMinSpanPart;
using graph_events::ShiftOf;

// A band at most this many pixels wide or high is a click: it unzooms.
constexpr int kClickTolerance = 4;

TPlotek::TDesignerHook& DesignerHookSlot() {
    static TPlotek::TDesignerHook hook;
    return hook;
}

// The toolkit knows three buttons; others (back, forward) reach no handler.
bool ButtonOf(const QMouseEvent& e, TMouseButton& button) {
    switch (e.button()) {
        case Qt::LeftButton:
            button = mbLeft;
            return true;
        case Qt::RightButton:
            button = mbRight;
            return true;
        case Qt::MiddleButton:
            button = mbMiddle;
            return true;
        default:
            return false;
    }
}

// Mouse positions are whole pixels of the control (fractions only appear on
// scaled screens; they round to the nearest pixel).
QPoint PixelOf(const QMouseEvent& e) { return e.position().toPoint(); }
QPoint GlobalPixelOf(const QMouseEvent& e) { return e.globalPosition().toPoint(); }

// Widens a window of values narrower than s to s: from a upwards when a is
// the lower end, from b otherwise.
void KeepMinimumSpan(double& a, double& b, double s) {
    if (!(std::fabs(a - b) < s)) return;
    if (a < b)
        b = a + s;
    else
        a = b + s;
}

}  // namespace

// ---------------------------------------------------------------- state

TPlotek::MouseState::MouseState(TPlotek& graph) { graph.setMouseTracking(true); }

TPlotek::MouseState::~MouseState() {
    if (cursorSet) QGuiApplication::restoreOverrideCursor();
}

void TPlotek::SetScreenCursor(Qt::CursorShape shape) {
    if (mouse_.cursorSet)
        QGuiApplication::changeOverrideCursor(QCursor(shape));
    else
        QGuiApplication::setOverrideCursor(QCursor(shape));
    mouse_.cursorSet = true;
}

void TPlotek::RestoreScreenCursor() {
    if (!mouse_.cursorSet) return;
    mouse_.cursorSet = false;
    QGuiApplication::restoreOverrideCursor();
}

// ---------------------------------------------------------------- designer

void TPlotek::SetDesignerHook(TDesignerHook hook) { DesignerHookSlot() = std::move(hook); }

const TPlotek::TDesignerHook& TPlotek::DesignerHook() { return DesignerHookSlot(); }

void TPlotek::OpenDesigner() {
    // A copy: the designer may install another hook while it runs.
    const TDesignerHook hook = DesignerHookSlot();
    if (hook) hook(*this, Designing());
}

// ---------------------------------------------------------------- zoom

// The band as a focus rectangle on DrawCanvas: drawn twice it is gone again.
// Outside a paint the control's own canvas draws straight into the backing
// image, which is then shown.
void TPlotek::InvertZoomRect() {
    if (ZoomRect.IsEmpty()) return;
    TCanvas* canvas = drawCanvas_;
    const bool own = canvas == canvas_.get() && !canvas->Active();
    if (own) {
        if (image_.isNull()) return;
        canvas->Begin(&image_);
    }
    struct EndOwn {
        TCanvas* canvas;
        bool own;
        ~EndOwn() {
            if (own) canvas->End();
        }
    } end{canvas, own};
    canvas->DrawFocusRect(ZoomRect);
    update();
}

void TPlotek::StartZoom(int x, int y) {
    // A zoom whose release never arrived (the pointer grab was lost): its
    // band goes, and the new zoom starts from here.
    if (Zooming) InvertZoomRect();
    ZoomRect = TRect{};
    Zooming = true;
    ZoomStart = QPoint(x, y);
    SetScreenCursor(Qt::CrossCursor);
    SaveAxesBeforeFirstZoom();
}

// Ends the zoom in progress at the release position (x, y).
void TPlotek::EndZoom(int x, int y) {
    // The band is not erased: the repaint below covers it.
    ZoomRect = TRect{};
    Zooming = false;
    RestoreScreenCursor();

    // Distances in 64 bits: press and release may lie anywhere.
    const bool click = std::llabs(std::int64_t(x) - ZoomStart.x()) <= kClickTolerance ||
                       std::llabs(std::int64_t(y) - ZoomStart.y()) <= kClickTolerance;
    if (click) {
        ZoomHome();
        return;
    }
    // The new ranges come first: when the plot has no room the mappings
    // fail here, and the axes and Plotting stay as they were.
    const int xl = std::min(ZoomStart.x(), x), xr = std::max(ZoomStart.x(), x);
    const int yb = std::max(ZoomStart.y(), y), yt = std::min(ZoomStart.y(), y);
    double a = PixelToX(xl), b = PixelToX(xr);
    double c = PixelToY(yb), d = PixelToY(yt);
    double e = PixelToY2(yb), f = PixelToY2(yt);

    NoteViewBeforeZoom();
    ChangeAxesBetweenRepaints([&] {
        KeepMinimumSpan(a, b, kMinSpanPart * (SavedAxes.XMax - SavedAxes.XMin));
        XAxis().SetMin(a);
        XAxis().SetMax(b);
        KeepMinimumSpan(c, d, kMinSpanPart * (SavedAxes.YMax - SavedAxes.YMin));
        YAxis().SetMin(c);
        YAxis().SetMax(d);
        KeepMinimumSpan(e, f, kMinSpanPart * (SavedAxes.Y2Max - SavedAxes.Y2Min));
        YAxis_Second().SetMin(e);
        YAxis_Second().SetMax(f);
    });
    NoteViewAfterZoom();
}

// ---------------------------------------------------------------- corner drag

// The drag is the press's own handling: its inherited handling (OnMouseDown)
// follows when the drag ends, and the release's (OnMouseUp) after it, as for
// every other press and release.
void TPlotek::EndCornerDrag(TMouseButton button, TShiftState shift, QPoint release) {
    mouse_.drag = MouseState::kNoDrag;
    RestoreScreenCursor();
    if (OnMouseDown) OnMouseDown(this, mouse_.pressButton, mouse_.pressShift, mouse_.pressPos.x(), mouse_.pressPos.y());
    if (OnMouseUp) OnMouseUp(this, button, shift, release.x(), release.y());
}

// ---------------------------------------------------------------- handlers

void TPlotek::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
    if (button == mbMiddle) {
        StartPan(shift, x, y);
    } else if (button == mbLeft) {
        if (shift & ssCtrl) {
            // The release goes to the designer's window: no click follows.
            mouse_.clickPending = false;
            OpenDesigner();
        } else if (shift & ssShift) {
            StartZoom(x, y);
        } else if (dragAllowed_ && mouse_.drag == MouseState::kNoDrag) {
            const auto& dims = Dimensions();
            MouseState::DragKind kind = MouseState::kNoDrag;
            if (std::int64_t(width()) - x < dims.RightMargin() && std::int64_t(height()) - y < dims.BottomMargin())
                kind = MouseState::kResizeDrag;
            else if (x < dims.LeftMargin() && y < dims.TopMargin())
                kind = MouseState::kMoveDrag;
            if (kind != MouseState::kNoDrag) {
                // The drag runs until the left button is let go; the press's
                // inherited handling runs then (EndCornerDrag).
                mouse_.drag = kind;
                mouse_.pressButton = button;
                mouse_.pressShift = shift;
                mouse_.pressPos = QPoint(x, y);
                mouse_.dragGeometry = geometry();
                mouse_.clickPending = false;
                SetScreenCursor(kind == MouseState::kResizeDrag ? Qt::SizeFDiagCursor : Qt::SizeAllCursor);
                return;
            }
        }
    }
    if (OnMouseDown) OnMouseDown(this, button, shift, x, y);
}

void TPlotek::MouseMove(TShiftState shift, int x, int y) {
    MovePan(shift, x, y);
    MoveCursorReadout(true, x, y);
    if (Zooming) {
        InvertZoomRect();
        ZoomRect = TRect{std::min(ZoomStart.x(), x), std::min(ZoomStart.y(), y), std::max(ZoomStart.x(), x),
                         std::max(ZoomStart.y(), y)};
        InvertZoomRect();
    }
    if (OnMouseMove) OnMouseMove(this, shift, x, y);
}

void TPlotek::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
    if (Zooming) EndZoom(x, y);
    if (button == mbMiddle) EndPan(x, y);
    if (OnMouseUp) OnMouseUp(this, button, shift, x, y);
}

void TPlotek::Click() {
    if (OnClick) OnClick(this);
}

void TPlotek::DblClick() {
    if (OnDblClick) OnDblClick(this);
}

// ---------------------------------------------------------------- Qt events

void TPlotek::mousePressEvent(QMouseEvent* event) {
    event->accept();
    Deliver([&] {
        TMouseButton button;
        if (!ButtonOf(*event, button)) return;
        const QPoint p = PixelOf(*event);
        if (mouse_.drag != MouseState::kNoDrag) return;  // other buttons during a drag do nothing
        if (button == mbLeft) mouse_.clickPending = true;
        mouse_.dragOrigin = GlobalPixelOf(*event);
        MouseDown(button, ShiftOf(*event), p.x(), p.y());
    });
}

void TPlotek::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();
    Deliver([&] {
        TMouseButton button;
        if (!ButtonOf(*event, button)) return;
        if (mouse_.drag != MouseState::kNoDrag) return;
        // The second press of a double click completes no single click.
        mouse_.clickPending = false;
        if (button == mbLeft) DblClick();
        const QPoint p = PixelOf(*event);
        mouse_.dragOrigin = GlobalPixelOf(*event);
        MouseDown(button, TShiftState(ShiftOf(*event) | ssDouble), p.x(), p.y());
    });
}

void TPlotek::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    Deliver([&] {
        if (mouse_.drag != MouseState::kNoDrag) {
            // The release went elsewhere (the grab was lost): the drag is over.
            if (!(event->buttons() & Qt::LeftButton)) {
                EndCornerDrag(mbLeft, ShiftOf(*event), PixelOf(*event));
                return;
            }
            // The pointer counts only inside the parent, so the control cannot
            // be dragged out of reach.
            QPoint g = GlobalPixelOf(*event);
            if (QWidget* parent = parentWidget()) {
                const QPoint local = parent->mapFromGlobal(g);
                const QRect area = parent->rect();
                g = parent->mapToGlobal(QPoint(std::clamp(local.x(), area.left(), area.right()),
                                               std::clamp(local.y(), area.top(), area.bottom())));
            }
            const QPoint delta = g - mouse_.dragOrigin;
            const QRect start = mouse_.dragGeometry;
            if (mouse_.drag == MouseState::kMoveDrag) {
                move(start.topLeft() + delta);
            } else {
                const int minW = std::max(minimumWidth(), 1), minH = std::max(minimumHeight(), 1);
                resize(std::clamp(start.width() + delta.x(), minW, std::max(minW, maximumWidth())),
                       std::clamp(start.height() + delta.y(), minH, std::max(minH, maximumHeight())));
            }
            return;
        }
        const QPoint p = PixelOf(*event);
        MouseMove(ShiftOf(*event), p.x(), p.y());
    });
}

void TPlotek::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    Deliver([&] {
        TMouseButton button;
        if (!ButtonOf(*event, button)) return;
        if (mouse_.drag != MouseState::kNoDrag) {
            if (button == mbLeft) EndCornerDrag(button, ShiftOf(*event), PixelOf(*event));
            return;
        }
        const QPoint p = PixelOf(*event);
        if (button == mbLeft && mouse_.clickPending) {
            mouse_.clickPending = false;
            if (rect().contains(p)) Click();
        }
        MouseUp(button, ShiftOf(*event), p.x(), p.y());
    });
}
