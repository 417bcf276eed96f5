// A stretch handle: a transparent control laid over other controls of one
// parent that lets the user move and resize them at run time.
//
// Attached to one control it draws eight grab squares around it: dragging the
// body moves the control, dragging a square resizes it, optionally snapping to
// a grid; the arrow keys nudge it by one pixel, and with Shift they move its
// right or bottom edge. Attached to several controls (all children of the
// same parent) it draws four squares around each and moves them together.
// During a drag only an outline follows the pointer (a dotted frame in a
// small window of its own above everything else, so the controls are neither
// moved nor repainted); the controls change once, when the button is released.
//
// While attached, the handle is a child widget of the controls' parent, in
// front of its siblings, so destroying that parent destroys the handle too:
// detach it first. Detached, it is a hidden, disabled child of its owner. A
// control destroyed while attached leaves the selection.
//
// Presses on the handle outside the selected controls are passed on to the
// sibling control under the pointer (or the parent), so clicking another
// control selects it when that control's press handler attaches the handle.
#pragma once

#include <QEvent>
#include <QMetaObject>
#include <QPoint>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Graphics.h"
#include "Export.h"

PLOTEK_PUBLIC_BEGIN

class QMouseEvent;
class QKeyEvent;

class TStretchHandle : public QWidget {
    Q_OBJECT
public:
    using TNotifyEvent = std::function<void(void* sender)>;
    // Sender, button, modifier keys and the pointer in handle coordinates.
    using TMouseEvent =
        std::function<void(void* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y)>;
    // Sender, buttons held, modifier keys and the pointer in handle coordinates.
    using TMouseMoveEvent =
        std::function<void(void* sender, Qt::MouseButtons buttons, Qt::KeyboardModifiers shift, int x, int y)>;
    // Sender, the Qt key code (a handler may change it) and the modifier keys.
    using TKeyEvent = std::function<void(void* sender, int& key, Qt::KeyboardModifiers shift)>;
    using TKeyPressEvent = std::function<void(void* sender, QChar& key)>;

    // Bounds as left, top, width, height; all zero means "no outline".
    struct TBounds {
        int Left = 0;
        int Top = 0;
        int Width = 0;
        int Height = 0;
        bool IsZero() const { return Left == 0 && Top == 0 && Width == 0 && Height == 0; }
        bool operator==(const TBounds&) const = default;
    };

    // Grid steps are 1..32 pixels; 1 means no snapping.
    static constexpr int kMinGrid = 1;
    static constexpr int kMaxGrid = 32;

    // What a drag does, by the zone the pointer was over when it began.
    enum TGrabZone : std::uint8_t {
        gzMove = 0,
        gzTopLeft = 1,
        gzTopRight = 2,
        gzBottomLeft = 3,
        gzBottomRight = 4,
        gzTop = 5,
        gzLeft = 6,
        gzBottom = 7,
        gzRight = 8
    };

    // Detached: hidden, disabled, 24 x 24, a child of owner.
    explicit TStretchHandle(QWidget* owner = nullptr);
    ~TStretchHandle() override;

    // Adds a control to the selection. A control with another parent than
    // the current selection's starts a new selection. Does nothing for no
    // control, for one already attached and for the handle itself. Raises
    // EBadChild "Handles can not be attached to a Form!" for a window (a
    // widget with no parent or with window flags); the selection is unchanged.
    // Shows the handle in front of its siblings, grabs the mouse (so the press
    // that led to the attach goes on into a drag) and takes the focus.
    void Attach(QWidget* control);
    // Removes all controls: the handle becomes detached, Locked false.
    void Detach();
    int ChildCount() const { return int(children_.size()); }
    // Null when nothing is attached or i < 0; EListError for i >= ChildCount().
    QWidget* Children(int i) const;

    // Moves and sizes the handle, adding the change of each edge to every
    // attached control. Nothing changes while Locked.
    void SetBounds(int left, int top, int width, int height);

    // Published settings.
    TColor Color() const { return color_; }  // squares with one control attached
    void SetColor(TColor color);
    TColor SecondaryColor() const { return secondaryColor_; }  // squares with several
    void SetSecondaryColor(TColor color);
    bool Locked() const { return locked_; }  // nothing can be moved or resized
    void SetLocked(bool locked) { locked_ = locked; }
    int GridX() const { return gridX_; }
    int GridY() const { return gridY_; }
    // Values outside 1..32 are clamped into that range.
    void SetGridX(int step);
    void SetGridY(int step);
    // True when either grid step is above 1. Writing true sets both to 8,
    // writing false sets both to 1.
    bool SnapToGrid() const { return gridX_ > 1 || gridY_ > 1; }
    void SetSnapToGrid(bool snap);
    // Cursor shown while a move drag is in progress.
    Qt::CursorShape DragCursor() const { return dragCursor_; }
    void SetDragCursor(Qt::CursorShape shape) { dragCursor_ = shape; }

    // Drag state, in handle coordinates.
    QPoint DragStart() const { return dragStart_; }
    std::uint8_t GrabZone() const { return grabZone_; }
    bool Dragging() const { return dragging_; }
    // The handle bounds the outline was last drawn for; zero when none is shown.
    TBounds DragRect() const { return dragRect_; }

    // Grid snapping of a coordinate: truncated toward zero to a multiple of
    // the step.
    int SnapX(int v) const { return (v / gridX_) * gridX_; }
    int SnapY(int v) const { return (v / gridY_) * gridY_; }
    // The handle bounds a release at (x, y) would give, from the current
    // bounds, DragStart and GrabZone; width and height at least 5.
    TBounds NewBounds(int x, int y) const;

    // The outline's frame on the screen (global coordinates), or an empty
    // rectangle while no outline is shown.
    QRect OutlineScreenRect() const;

    TNotifyEvent OnClick;  // left press inside the selection and release inside the handle
    TNotifyEvent OnDblClick;
    TMouseEvent OnMouseDown;
    TMouseMoveEvent OnMouseMove;
    TMouseEvent OnMouseUp;  // only at the end of a drag
    TKeyEvent OnKeyDown;
    TKeyEvent OnKeyUp;
    TKeyPressEvent OnKeyPress;
    TNotifyEvent OnMoved;  // after a drag that moved without resizing

protected:
    // The toolkit-style handlers behind Qt's events; each ends with the
    // matching event.
    virtual void Paint(QPainter& painter);
    virtual void MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    virtual void MouseMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers shift, int x, int y);
    virtual void MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    virtual void KeyDown(int& key, Qt::KeyboardModifiers shift);

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    class Outline;

    bool InsideSelection(QPoint parentPoint) const;
    // Where a press or release outside the selection goes: the first sibling
    // control (in the parent's child order) under the point in parent
    // coordinates, or else the parent; local receives the point in the
    // receiver's coordinates.
    QWidget* ForwardTarget(QPoint parentPoint, QPoint* local) const;
    static void SendButton(QWidget* target, QEvent::Type type, Qt::MouseButton button, QPoint local);
    void ForwardToCaptor(QMouseEvent* event);
    void ClampToParent(int& x, int& y) const;
    void ShowOutline(int x, int y);
    // Removes the outline; with repaint, also repaints the parent and the
    // handle (the end of a drag).
    void HideOutline(bool repaint);
    void ApplyCursor(Qt::CursorShape shape);
    void EndCursorOverride();
    void ReleaseCapture();
    void ControlDestroyed(QObject* gone);
    // Empties the selection and hides the handle; with reparent, also moves
    // it back to its owner.
    void Clear(bool reparent);
    void SetGeometryClamped(QWidget* w, long long left, long long top, long long width, long long height);

    QPoint dragStart_;
    std::uint8_t grabZone_ = gzMove;
    bool dragging_ = false;
    TBounds dragRect_;
    bool locked_ = false;
    TColor color_ = clBlack;
    TColor secondaryColor_ = clGray;
    int gridX_ = 1;
    int gridY_ = 1;
    Qt::CursorShape dragCursor_ = Qt::DragMoveCursor;

    std::vector<QPointer<QWidget>> children_;  // attached controls, in attach order
    std::vector<QMetaObject::Connection> watches_;
    QPointer<QWidget> owner_;
    // A press passed on to another control keeps that control as the
    // receiver of the moves and the release that follow (as if it held the
    // mouse), unless it attached the handle in the meantime.
    QPointer<QWidget> captor_;
    bool forwarding_ = false;
    bool clickPending_ = false;
    bool cursorOverridden_ = false;
    std::unique_ptr<Outline> outline_;
};

PLOTEK_PUBLIC_END
