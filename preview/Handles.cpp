/*
 * Lays a handle widget over one or more controls of the same parent, so that mouse and arrow keys
 * can move and resize them. Attach fits the handle round the selection; MouseDown or MouseMove
 * starts a drag, which shows only an outline, and MouseUp applies the result through SetBounds.
 * NewBounds computes the target for both the outline and the result. A press beside the selected
 * controls goes to the widget beneath, and captor_ with forwarding_ keeps the rest of that gesture
 * there. children_ and watches_ are parallel lists and have to change together.
 */
#include "Handles.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <algorithm>

#include "Exceptions.h"
#include "Numeric.h"

namespace {
constexpr int kDetachedSize = 24;
constexpr int kSquare = 5;  // grab squares are 5 x 5
constexpr int kMinSize = 5;  // smallest handle: a single control 0 x 0
// Geometry is kept well inside the int range, so that Qt's own rectangle
// arithmetic (right = left + width - 1) cannot overflow.
constexpr long long kCoordLimit = 1LL << 28;

int ClampCoord(long long v) { return int(std::clamp(v, -kCoordLimit, kCoordLimit)); }
int ClampSize(long long v) { return int(std::clamp(v, 0LL, kCoordLimit)); }

const char* const kBadChildMessage = "Handles can not be attached to a Form!";
}  // namespace

// The drag outline: a dotted frame in a frameless window of its own, above
// every other window and transparent for input. Its shape is masked to the
// frame, so nothing beneath it is covered or repainted when it moves.
class TStretchHandle::Outline : public QWidget {
public:
    // The flags leave focus and pointer with the handle, which still needs the moves and the
    // release while the outline is shown in mid-drag.
    Outline()
        : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                               Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus) {
        setObjectName(QStringLiteral("StretchHandleOutline"));
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }

    // Shows the frame of r (screen coordinates); an empty r hides it.
    void ShowFrame(const QRect& r) {
        if (r.isEmpty()) {
            hide();
            return;
        }
        QRegion frame(QRect(QPoint(0, 0), r.size()));
        // Cutting out the inside leaves a ring one pixel wide: a 10 x 8 rectangle loses its inner
        // 8 x 6. At a width or height of 2 or less there is no inside, and the whole rectangle
        // stays.
        if (r.width() > 2 && r.height() > 2) frame -= QRegion(QRect(1, 1, r.width() - 2, r.height() - 2));
        if (geometry() != r) setGeometry(r);
        setMask(frame);
        if (!isVisible()) show();
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        // Every other pixel black, in step with the screen's pixel grid.
        p.setBrushOrigin(-(pos().x() & 1), -(pos().y() & 1));
        p.fillRect(rect(), QBrush(Qt::black, Qt::Dense4Pattern));
    }
};

TStretchHandle::TStretchHandle(QWidget* owner) : QWidget(owner), owner_(owner) {
    setMouseTracking(true);  // the zone cursors follow the pointer without a button held
    setFocusPolicy(Qt::ClickFocus);
    setAutoFillBackground(false);  // what lies beneath shows through
    resize(kDetachedSize, kDetachedSize);
    setEnabled(false);
    hide();
}

TStretchHandle::~TStretchHandle() {
    // Cut here, while the members that ControlDestroyed uses still exist; QObject's own destructor
    // would end the connections only after those members are gone.
    for (const auto& c : watches_) disconnect(c);
    ReleaseCapture();
    EndCursorOverride();
}

// --- selection ---

void TStretchHandle::Attach(QWidget* control) {
    if (!control || control == this) return;
    if (control->isWindow()) throw EBadChild(kBadChildMessage);
    for (const auto& c : children_)
        if (c == control) return;

    // Handle and controls compare their geometry directly, which needs one common parent. A
    // control from another parent therefore starts a new selection instead of joining this one.
    if (!children_.empty() && control->parentWidget() != parentWidget()) Detach();

    const QRect cg = control->geometry();
    if (children_.empty()) {
        // setParent hides a widget, so show() has to follow it.
        if (parentWidget() != control->parentWidget()) setParent(control->parentWidget());
        dragRect_ = {};
        setEnabled(true);
        show();
        // The handle reaches 2 pixels past the control at left and top and 3 at right and bottom:
        // a control at 10,20 of 30 x 40 gives a handle at 8,18 of 35 x 45.
        SetGeometryClamped(this, cg.x() - 2LL, cg.y() - 2LL, cg.width() + 5LL, cg.height() + 5LL);
    } else {
        const long long l = std::min<long long>(x(), cg.x() - 2LL);
        const long long t = std::min<long long>(y(), cg.y() - 2LL);
        // The 3 pixels of margin come off before the edges are compared and go back on in the
        // size. With a handle at 8 of width 35 the old edge is 40; a second control from 50 to 70
        // moves it to 70, and the width becomes 70 - 8 + 3 = 65.
        const long long r = std::max<long long>(x() + width() - 3LL, cg.x() + (long long)cg.width());
        const long long b = std::max<long long>(y() + height() - 3LL, cg.y() + (long long)cg.height());
        SetGeometryClamped(this, l, t, r - l + 3, b - t + 3);
    }

    children_.emplace_back(control);
    watches_.push_back(connect(control, &QObject::destroyed, this, [this](QObject* gone) { ControlDestroyed(gone); }));
    // A drag that grows out of the attaching press is thus a move, whatever zone the pointer was
    // in before.
    grabZone_ = gzMove;
    update();

    raise();
    // The handle now holds the mouse: a press that led here is no longer
    // passed on, and its moves go into a drag of the handle. Without a button
    // held there is no press to carry on, and a grab would only hide the
    // pointer's moves from the control under it (a toolbar button clicked to
    // change the page would never see the pointer leave).
    captor_ = nullptr;
    forwarding_ = false;
    if (isVisible() && QGuiApplication::mouseButtons() != Qt::NoButton) grabMouse();
    if (!isHidden() && isEnabled()) setFocus(Qt::MouseFocusReason);
}

void TStretchHandle::Detach() { Clear(true); }

// Returns to the detached state and also breaks off a drag in progress: outline, mouse grab and
// override cursor go with it. The lock ends too, so the next selection starts unlocked.
void TStretchHandle::Clear(bool reparent) {
    for (const auto& c : watches_) disconnect(c);
    watches_.clear();
    children_.clear();
    locked_ = false;
    dragging_ = false;
    clickPending_ = false;
    captor_ = nullptr;
    forwarding_ = false;
    HideOutline(false);
    ReleaseCapture();
    EndCursorOverride();
    resize(kDetachedSize, kDetachedSize);
    setEnabled(false);
    hide();
    if (reparent && parentWidget() != owner_.data()) setParent(owner_.data());
    dragRect_ = {};
}

// An attached control was destroyed: it leaves the selection. The handle is
// not moved to another parent here, because the control may be going away
// with its parent.
void TStretchHandle::ControlDestroyed(QObject* gone) {
    std::vector<QPointer<QWidget>> alive;
    std::vector<QMetaObject::Connection> watches;
    // Both lists are rebuilt in step, so that equal indexes still belong together: if the middle
    // one of three controls goes, entries 0 and 2 remain in both. While controls remain, the
    // handle keeps its bounds and only repaints.
    for (std::size_t i = 0; i < children_.size(); ++i) {
        // A widget being destroyed may still be reachable through QPointer.
        if (children_[i] && static_cast<QObject*>(children_[i].data()) != gone) {
            alive.push_back(children_[i]);
            watches.push_back(watches_[i]);
        } else {
            disconnect(watches_[i]);
        }
    }
    children_ = std::move(alive);
    watches_ = std::move(watches);
    if (children_.empty())
        Clear(false);
    else
        update();
}

QWidget* TStretchHandle::Children(int i) const {
    // With nothing attached even an index past the end gives null; otherwise such an index goes to
    // RaiseListError.
    if (children_.empty() || i < 0) return nullptr;
    if (i >= ChildCount()) RaiseListError(i);
    return children_[std::size_t(i)].data();
}

// --- bounds ---

void TStretchHandle::SetGeometryClamped(QWidget* w, long long left, long long top, long long width,
                                        long long height) {
    w->setGeometry(ClampCoord(left), ClampCoord(top), ClampSize(width), ClampSize(height));
}

void TStretchHandle::SetBounds(int left, int top, int width, int height) {
    if (locked_) return;
    // The differences are taken before anything moves, and the handle itself goes last. Each
    // control gets the full difference, not a share: with 10 more pixels of width, controls of 30
    // and 50 become 40 and 60.
    const long long dl = (long long)left - x(), dt = (long long)top - y();
    const long long dw = (long long)width - this->width(), dh = (long long)height - this->height();
    for (const auto& c : children_) {
        if (!c) continue;
        const QRect g = c->geometry();
        SetGeometryClamped(c, g.x() + dl, g.y() + dt, g.width() + dw, g.height() + dh);
    }
    SetGeometryClamped(this, left, top, width, height);
}

TStretchHandle::TBounds TStretchHandle::NewBounds(int px, int py) const {
    const long long dx = (long long)px - dragStart_.x(), dy = (long long)py - dragStart_.y();
    const long long L = x(), T = y(), W = width(), H = height();
    // Snapping cuts toward zero to a multiple of the step. At a step of 8, a handle at 8 dragged
    // by 13 gives 21, cut to 16, and left becomes 14; its single control, 2 pixels further in,
    // lands on 16. A value of -5 gives 0, not -8.
    auto snapX = [this](long long v) { return (v / gridX_) * gridX_; };
    auto snapY = [this](long long v) { return (v / gridY_) * gridY_; };
    long long left = L, top = T, w = W, h = H;
    switch (grabZone_) {
        case gzTopLeft:
            left = snapX(L + dx) - 2;
            top = snapY(T + dy) - 2;
            // A dragged left or top edge gives its shift back in the size, so the opposite edge
            // stays: left going from 8 to 14 turns a width of 35 into 29, and both end at 43.
            w = W - (left - L);
            h = H - (top - T);
            break;
        case gzTopRight:
            top = snapY(T + dy) - 2;
            w = snapX(W + dx) - 3;
            h = H - (top - T);
            break;
        case gzBottomLeft:
            left = snapX(L + dx) - 2;
            w = W - (left - L);
            h = snapY(H + dy) - 3;
            break;
        case gzBottomRight:
            w = snapX(W + dx) - 3;
            h = snapY(H + dy) - 3;
            break;
        case gzTop:
            top = snapY(T + dy) - 2;
            h = H - (top - T);
            break;
        case gzLeft:
            left = snapX(L + dx) - 2;
            w = W - (left - L);
            break;
        case gzBottom:
            h = snapY(H + dy) - 3;
            break;
        case gzRight:
            w = snapX(W + dx) - 3;
            break;
        default:  // a move
            left = snapX(L + dx) - 2;
            top = snapY(T + dy) - 2;
            break;
    }
    // Dragging an edge past its opposite would give a negative size. At the limit of 5, a handle
    // that was 35 wide has lost 30, which takes its control of 30 exactly to 0.
    if (w < kMinSize) w = kMinSize;
    if (h < kMinSize) h = kMinSize;
    return TBounds{ClampCoord(left), ClampCoord(top), ClampSize(w), ClampSize(h)};
}

// --- settings ---

void TStretchHandle::SetColor(TColor color) {
    color_ = color;
    update();
}

void TStretchHandle::SetSecondaryColor(TColor color) {
    secondaryColor_ = color;
    update();
}

// NewBounds divides by these steps, so kMinGrid has to stay above zero.
void TStretchHandle::SetGridX(int step) { gridX_ = std::clamp(step, kMinGrid, kMaxGrid); }
void TStretchHandle::SetGridY(int step) { gridY_ = std::clamp(step, kMinGrid, kMaxGrid); }

void TStretchHandle::SetSnapToGrid(bool snap) {
    // Replaces steps set through SetGridX and SetGridY. With a step of 1 the rounding in NewBounds
    // leaves a value as it is.
    const int step = snap ? 8 : 1;
    gridX_ = step;
    gridY_ = step;
}

// --- painting ---

void TStretchHandle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    Paint(painter);
}

void TStretchHandle::Paint(QPainter& painter) {
    const bool single = children_.size() == 1;
    const QColor brush = ToQColor(single ? color_ : secondaryColor_);
    auto fill = [&](int l, int t, int r, int b) { painter.fillRect(QRect(l, t, r - l, b - t), brush); };
    for (const auto& c : children_) {
        if (!c) continue;
        const QRect g = c->geometry();
        // Positions relative to the handle, 2 pixels outside the control: for a control at 10 of
        // width 30 under a handle at 8, rl is 0 and rr is 34, so the corner squares cover 0 to 4
        // and 29 to 33.
        const int rl = g.x() - x() - 2, rt = g.y() - y() - 2;
        const int rr = g.x() - x() + g.width() + 2, rb = g.y() - y() + g.height() + 2;
        fill(rl, rt, rl + kSquare, rt + kSquare);
        fill(rr - kSquare, rt, rr, rt + kSquare);
        fill(rr - kSquare, rb - kSquare, rr, rb);
        fill(rl, rb - kSquare, rl + kSquare, rb);
        // The squares in the middle of the edges appear for one control only, as MouseMove offers
        // resize zones only then.
        if (single) {
            const int cx = rl + Trunc((rr - rl) * 0.5), cy = rt + Trunc((rb - rt) * 0.5);
            fill(cx - 2, rt, cx + 3, rt + kSquare);
            fill(cx - 2, rb - kSquare, cx + 3, rb);
            fill(rl, cy - 2, rl + kSquare, cy + 3);
            fill(rr - kSquare, cy - 2, rr, cy + 3);
        }
    }
}

// --- mouse ---

bool TStretchHandle::InsideSelection(QPoint p) const {
    for (const auto& c : children_) {
        if (!c) continue;
        // The 2 pixels take in the outer part of the grab squares. A gap between two selected
        // controls is not inside, though the handle covers it, so a press there goes to what lies
        // beneath.
        const QRect g = c->geometry().adjusted(-2, -2, 2, 2);
        if (g.contains(p)) return true;
    }
    return false;
}

QWidget* TStretchHandle::ForwardTarget(QPoint p, QPoint* local) const {
    QWidget* parent = parentWidget();
    if (!parent) return nullptr;
    for (QObject* o : parent->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        // The handle itself lies over the point; without the skip it could send the event to
        // itself again. Windows are left out because their geometry is in screen coordinates, not
        // the parent's.
        if (!w || w->isWindow() || w->isHidden() || qobject_cast<const TStretchHandle*>(w)) continue;
        if (w->geometry().contains(p)) {
            *local = p - w->pos();
            return w;
        }
    }
    *local = p;
    return parent;
}

void TStretchHandle::SendButton(QWidget* target, QEvent::Type type, Qt::MouseButton button, QPoint local) {
    // Qt's buttons() gives the state after the event: a press includes its own button, a release
    // no longer does.
    const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::MouseButtons(button) : Qt::NoButton;
    QMouseEvent event(type, QPointF(local), QPointF(target->mapToGlobal(local)), button, held, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

void TStretchHandle::ForwardToCaptor(QMouseEvent* e) {
    QWidget* target = captor_.data();
    if (!target) return;  // the receiver is gone: the rest of the gesture goes nowhere
    const QPointF global = e->globalPosition();
    const QPointF local = target->mapFromGlobal(global);
    QMouseEvent event(e->type(), local, global, e->button(), e->buttons(), e->modifiers());
    QApplication::sendEvent(target, &event);
}

void TStretchHandle::ClampToParent(int& px, int& py) const {
    const QWidget* parent = parentWidget();
    if (!parent) return;
    const long long l = x(), t = y();
    // px and py count from the handle's corner, so the pointer's place in the parent is x() + px.
    // With the handle at 8 in a parent 100 wide, -20 becomes -8 and 120 becomes 92. During a drag
    // the mouse handlers are given these limited values too.
    if (l + px < 0) px = -x();
    if (t + py < 0) py = -y();
    if (l + px > parent->width()) px = parent->width() - x();
    if (t + py > parent->height()) py = parent->height() - y();
}

void TStretchHandle::ApplyCursor(Qt::CursorShape shape) {
    if (cursor().shape() != shape) setCursor(shape);
}

// While dragging, the cursor shows wherever the pointer is, not only over
// the handle.
void TStretchHandle::EndCursorOverride() {
    // Override cursors form a stack in Qt, so each one set needs exactly one restore; the flag
    // keeps a second call from popping a cursor set elsewhere.
    if (cursorOverridden_) {
        QGuiApplication::restoreOverrideCursor();
        cursorOverridden_ = false;
    }
}

void TStretchHandle::ReleaseCapture() {
    if (QWidget::mouseGrabber() == this) releaseMouse();
}

void TStretchHandle::mousePressEvent(QMouseEvent* e) {
    if (forwarding_) {  // another button while the receiver of the first holds the mouse
        ForwardToCaptor(e);
        e->accept();
        return;
    }
    const QPoint p = e->position().toPoint();
    MouseDown(e->button(), e->modifiers(), p.x(), p.y());
    e->accept();
}

void TStretchHandle::mouseDoubleClickEvent(QMouseEvent* e) {
    // Qt sends this event in place of the second press, so MouseDown has to run here as well.
    if (OnDblClick) OnDblClick(this);
    const QPoint p = e->position().toPoint();
    MouseDown(e->button(), e->modifiers(), p.x(), p.y());
    e->accept();
}

void TStretchHandle::MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int px, int py) {
    const QPoint parentPoint(x() + px, y() + py);
    if (InsideSelection(parentPoint)) {
        if (button == Qt::LeftButton && !locked_) {
            dragStart_ = QPoint(px, py);
            dragging_ = true;
        }
        // Set for a locked handle too, which cannot be dragged but still reports clicks.
        clickPending_ = button == Qt::LeftButton;
        if (OnMouseDown) OnMouseDown(this, button, shift, px, py);
        return;
    }
    ApplyCursor(Qt::ArrowCursor);
    clickPending_ = false;
    QPoint local;
    QWidget* target = ForwardTarget(parentPoint, &local);
    if (!target) return;
    // The receiver keeps the moves and the release of this press, unless its
    // handling attaches the handle (Attach clears captor_).
    captor_ = target;
    forwarding_ = true;
    // captor_ and forwarding_ are set before this call, because the receiver's handler runs inside
    // it and may call Attach; setting them afterwards would undo what Attach cleared.
    SendButton(target, QEvent::MouseButtonPress, button, local);
}

void TStretchHandle::mouseMoveEvent(QMouseEvent* e) {
    if (forwarding_) {
        if (e->buttons() != Qt::NoButton) {
            ForwardToCaptor(e);
            e->accept();
            return;
        }
        forwarding_ = false;
    }
    const QPoint p = e->position().toPoint();
    MouseMove(e->buttons(), e->modifiers(), p.x(), p.y());
    e->accept();
}

void TStretchHandle::MouseMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers shift, int px, int py) {
    const bool leftHeld = buttons & Qt::LeftButton;
    if (leftHeld && !dragging_ && !locked_) {
        // A press that attached the handle goes on into a drag from here.
        dragStart_ = QPoint(px, py);
        // This move only marks the start; the outline appears with the next one.
        dragging_ = true;
    } else {
        if (!leftHeld) ReleaseCapture();

        std::uint8_t zone = gzMove;
        Qt::CursorShape shape = Qt::ArrowCursor;
        if (children_.size() == 1) {
            const double W = width(), H = height();
            const double dx0 = std::abs(double(px)), dy0 = std::abs(double(py));
            const double dxW = std::abs(px - W), dyH = std::abs(py - H);
            const double dxM = std::abs(px - W / 2), dyM = std::abs(py - H / 2);
            // Later tests overrule earlier ones, so edges win over corners where the zones
            // overlap. On a handle of 5 x 5 the point 1,1 passes all eight tests and ends up as
            // gzRight.
            if (dx0 < 5 && dy0 < 5) zone = gzTopLeft, shape = Qt::SizeFDiagCursor;
            if (dxW < 5 && dyH < 5) zone = gzBottomRight, shape = Qt::SizeFDiagCursor;
            if (dxW < 5 && dy0 < 5) zone = gzTopRight, shape = Qt::SizeBDiagCursor;
            if (dx0 < 5 && dyH < 5) zone = gzBottomLeft, shape = Qt::SizeBDiagCursor;
            if (dxM < 3 && dy0 < 5) zone = gzTop, shape = Qt::SizeVerCursor;
            if (dxM < 3 && dyH < 5) zone = gzBottom, shape = Qt::SizeVerCursor;
            if (dyM < 3 && dx0 < 5) zone = gzLeft, shape = Qt::SizeHorCursor;
            if (dyM < 3 && dxW < 5) zone = gzRight, shape = Qt::SizeHorCursor;
        }
        if (locked_) shape = Qt::ForbiddenCursor;
        if (dragging_) {
            ClampToParent(px, py);
            if (grabZone_ == gzMove) shape = dragCursor_;
            ApplyCursor(shape);
            if (cursorOverridden_)
                QGuiApplication::changeOverrideCursor(QCursor(shape));
            else {
                QGuiApplication::setOverrideCursor(QCursor(shape));
                cursorOverridden_ = true;
            }
            ShowOutline(px, py);
        } else {
            ApplyCursor(shape);
            // Stored only outside a drag, so a drag holds on to the zone in which it began.
            // MouseDown does not work out the zone; it relies on the last move having done so.
            grabZone_ = zone;
        }
    }
    if (OnMouseMove) OnMouseMove(this, buttons, shift, px, py);
}

void TStretchHandle::mouseReleaseEvent(QMouseEvent* e) {
    if (forwarding_) {
        if (e->buttons() == Qt::NoButton) forwarding_ = false;
        ForwardToCaptor(e);
        e->accept();
        return;
    }
    const QPoint p = e->position().toPoint();
    if (clickPending_ && e->button() == Qt::LeftButton) {
        clickPending_ = false;
        if (rect().contains(p) && OnClick) {
            // The handler may delete the handle, after which no member may be touched.
            QPointer<TStretchHandle> self(this);
            OnClick(this);
            if (!self) return;
        }
    }
    MouseUp(e->button(), e->modifiers(), p.x(), p.y());
    e->accept();
}

void TStretchHandle::MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, int px, int py) {
    // A release that ends no drag, such as one of the right button or on a locked handle, goes to
    // the widget beneath.
    if (!dragging_ || button != Qt::LeftButton) {
        QPoint local;
        if (QWidget* target = ForwardTarget(QPoint(x() + px, y() + py), &local))
            SendButton(target, QEvent::MouseButtonRelease, button, local);
        return;
    }
    ClampToParent(px, py);
    bool moved = false;
    // Without this test a plain click would already snap: at a step of 8, a handle at 8 released
    // where it was pressed would go to 8 - 2 = 6.
    if (QPoint(px, py) != dragStart_) {
        update();
        const TBounds n = NewBounds(px, py);
        const QRect before = geometry();
        const bool pureMove = (n.Left != before.x() || n.Top != before.y()) && n.Width == before.width() &&
                              n.Height == before.height();
        SetBounds(n.Left, n.Top, n.Width, n.Height);
        // Locked during the drag: nothing moved, so nothing is reported.
        moved = pureMove && geometry() != before;
    }
    // Ends the drag: outline off, focus back, mouse released. Runs also when
    // an OnMoved handler fails, so no outline or mouse grab is left behind.
    auto finish = [this] {
        HideOutline(true);
        if (!isHidden() && isEnabled()) setFocus(Qt::MouseFocusReason);
        dragging_ = false;
        ApplyCursor(Qt::ArrowCursor);
        EndCursorOverride();
        ReleaseCapture();
    };
    // OnMoved runs while dragging_ is still set and the outline still up, and it may delete the
    // handle; so self is asked before finish, also after an exception.
    QPointer<TStretchHandle> self(this);
    if (moved && OnMoved) {
        try {
            OnMoved(this);
        } catch (...) {
            if (self) finish();
            throw;
        }
        if (!self) return;
    }
    finish();
    if (OnMouseUp) OnMouseUp(this, button, shift, px, py);
}

// --- outline ---

QRect TStretchHandle::OutlineScreenRect() const {
    if (!outline_ || !outline_->isVisible()) return QRect();
    return outline_->geometry();
}

void TStretchHandle::ShowOutline(int px, int py) {
    // The outline from the last move is replaced, not drawn over.
    dragRect_ = {};
    const TBounds n = NewBounds(px, py);
    const QWidget* parent = parentWidget();
    if (!parent) return;
    // Where a single attached control will end up.
    const QRect inParent(n.Left + 2, n.Top + 2, n.Width - 5, n.Height - 5);
    // The 2 and 5 undo the margins of Attach: a target at 14,18 of 35 x 45 gives a frame at 16,20
    // of 30 x 40. The outline is a window of its own and needs screen coordinates. The smallest
    // target, 5 x 5, gives an empty frame, which ShowFrame hides.
    const QRect onScreen(parent->mapToGlobal(inParent.topLeft()), inParent.size());
    if (!outline_) outline_ = std::make_unique<Outline>();
    outline_->ShowFrame(onScreen);
    dragRect_ = n;
}

void TStretchHandle::HideOutline(bool repaint) {
    dragRect_ = {};
    if (outline_ && outline_->isVisible()) outline_->hide();
    if (!repaint) return;
    if (QWidget* parent = parentWidget()) parent->update();
    update();
}

// --- keys ---

void TStretchHandle::keyPressEvent(QKeyEvent* e) {
    int key = e->key();
    // Settled before KeyDown, which takes key by reference, so that accepting or ignoring the
    // event rests on the key really pressed.
    const bool arrow = key == Qt::Key_Left || key == Qt::Key_Up || key == Qt::Key_Right || key == Qt::Key_Down;
    QPointer<TStretchHandle> self(this);
    KeyDown(key, e->modifiers());
    if (!self) return;
    if (OnKeyPress && !e->text().isEmpty()) {
        QChar ch = e->text().at(0);
        OnKeyPress(this, ch);
    }
    // Other keys go on to the window (Escape closes a dialog, Return presses
    // its default button).
    if (arrow)
        e->accept();
    else
        e->ignore();
}

void TStretchHandle::keyReleaseEvent(QKeyEvent* e) {
    int key = e->key();
    if (OnKeyUp) OnKeyUp(this, key, e->modifiers());
    e->ignore();
}

void TStretchHandle::KeyDown(int& key, Qt::KeyboardModifiers shift) {
    int dx = 0, dy = 0;
    switch (key) {
        case Qt::Key_Left: dx = -1; break;
        case Qt::Key_Up: dy = -1; break;
        case Qt::Key_Right: dx = 1; break;
        case Qt::Key_Down: dy = 1; break;
        default: break;
    }
    if ((dx || dy) && (shift & Qt::ShiftModifier)) {
        // Shift with an arrow moves the right or bottom edge instead; the
        // handle keeps its smallest size.
        const int w = std::max(kMinSize, width() + dx), h = std::max(kMinSize, height() + dy);
        // At a width of 5, Shift with Left gives max(5, 4) = 5, so nothing changes and SetBounds
        // is not called.
        if (w != width() || h != height()) {
            update();
            SetBounds(x(), y(), w, h);
        }
    } else if (dx || dy) {
        update();
        // Arrow keys move by single pixels and do not use the grid.
        SetBounds(ClampCoord((long long)x() + dx), ClampCoord((long long)y() + dy), width(), height());
    }
    // Runs for other keys as well, and also when the lock kept SetBounds from moving anything.
    if (OnKeyDown) OnKeyDown(this, key, shift);
}
