/*
 * Drives a TStretchHandle with synthetic mouse and key events and checks the geometry that results
 * for the handle and the controls it surrounds. The fixture builds a visible form holding a
 * recording parent area, one control and a detached handle; a test attaches the handle, sends
 * events and compares rectangles. Most cases send events straight to the handle in its own
 * coordinates, while two later ones go through the window, so that Qt's own hit testing and mouse
 * grabbing take part. The expected numbers rest on a margin of 2 pixels at the left and top and 3
 * at the right and bottom.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPointer>
#include <QTest>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "Exceptions.h"
#include "Handles.h"
#include "testing/TestSupport.h"

namespace {

// A control that records what reaches it.
class Probe : public QWidget {
public:
    using QWidget::QWidget;
    struct Press {
        QEvent::Type type;
        Qt::MouseButton button;
        Qt::KeyboardModifiers modifiers;
        QPoint pos;
    };
    // Presses and releases share this list in order of arrival, so an index stands for a step in
    // the sequence and the size shows that nothing extra came through.
    std::vector<Press> buttons;
    int moves = 0;
    // Showing a widget also paints and resizes it, so a test has to compare these counters with a
    // value read beforehand, not with zero.
    int paints = 0;
    int resizes = 0;
    std::function<void(Probe*)> onPress;

protected:
    // The base handler is not called: it would ignore the event, and Qt would then offer it to the
    // parent. As the area is a Probe too, a press on a control would be recorded twice.
    void mousePressEvent(QMouseEvent* e) override {
        buttons.push_back({e->type(), e->button(), e->modifiers(), e->position().toPoint()});
        // Runs after the press is recorded, so a handler that re-attaches the handle finds the
        // list already up to date.
        if (onPress) onPress(this);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        buttons.push_back({e->type(), e->button(), e->modifiers(), e->position().toPoint()});
    }
    void mouseMoveEvent(QMouseEvent*) override { ++moves; }
    void paintEvent(QPaintEvent*) override { ++paints; }
    void resizeEvent(QResizeEvent*) override { ++resizes; }
};

}  // namespace

// Readable rectangles in failure messages.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QRect& r, std::ostream* os) {
    *os << "(" << r.x() << ", " << r.y() << ", " << r.width() << " x " << r.height() << ")";
}
// GoogleTest finds PrintTo by argument-dependent lookup, so both overloads must stand in the
// namespace of the Qt types; in the unnamed namespace they would not be found.
inline void PrintTo(const QPoint& p, std::ostream* os) { *os << "(" << p.x() << ", " << p.y() << ")"; }
QT_END_NAMESPACE

namespace {

// Turns the handle's own bounds type into a QRect, so that a comparison gets Qt's operator== and
// the printer above.
QRect Geometry(const TStretchHandle::TBounds& b) { return QRect(b.Left, b.Top, b.Width, b.Height); }

// The handle bounds around a single control.
QRect AroundControl(const QRect& c) { return c.adjusted(-2, -2, 3, 3); }

// Holds the widgets shared by the tests. The area fills the form from (0, 0), so area coordinates
// equal form coordinates, and c1 at (100, 50, 200, 100) gives a handle of (98, 48, 205, 105): 2
// pixels further left and up, 2 + 3 pixels wider and higher.
class HandleTest : public ::testing::Test {
protected:
    void SetUp() override {
        form = std::make_unique<QWidget>();
        form->setGeometry(40, 30, 500, 400);
        area = new Probe(form.get());
        area->setGeometry(0, 0, 500, 400);
        c1 = new Probe(area);
        c1->setGeometry(100, 50, 200, 100);
        form->show();
        // A fatal failure here makes GoogleTest skip the test body but still run TearDown, which
        // needs nothing but the form.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        // The form becomes the handle's owner: the parent to which Detach returns it. While
        // attached, the handle is a child of the control's parent instead.
        handle = new TStretchHandle(form.get());
        handle->OnMoved = [this](void* sender) {
            EXPECT_EQ(sender, handle);
            ++movedCount;
        };
        // Counts button releases reported by the handle. The tests use it to tell a release the
        // handle took from one it passed on or dropped while locked.
        handle->OnMouseUp = [this](void*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) { ++upCount; };
    }
    void TearDown() override {
        form->hide();
        // Deleting the form deletes its widget tree, and with it the handle, whether that is a
        // child of the form or of the area at this point.
        form.reset();
    }

    // Delivers one event directly to w, past the window's hit testing and any mouse grab. The held
    // buttons are those after the event, as in Qt: a press includes its own button, a release
    // leaves it out. Delivery is synchronous, so the event can live on the stack.
    void Send(QWidget* w, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held, QPoint pos) {
        QMouseEvent e(type, QPointF(pos), QPointF(w->mapToGlobal(pos)), button, held, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    }
    // Pointer positions are in handle coordinates at the time of the event.
    void Hover(QPoint p) { Send(handle, QEvent::MouseMove, Qt::NoButton, Qt::NoButton, p); }
    void Press(QPoint p, Qt::MouseButton b = Qt::LeftButton) { Send(handle, QEvent::MouseButtonPress, b, b, p); }
    // The left button is reported as held, which is what separates a drag step from a hover.
    void DragTo(QPoint p) { Send(handle, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, p); }
    void Release(QPoint p, Qt::MouseButton b = Qt::LeftButton) {
        Send(handle, QEvent::MouseButtonRelease, b, Qt::NoButton, p);
    }
    // Hovering comes first because a move without a button picks the grab zone, and the zone
    // decides between moving and resizing. The handle stays in place until the release, so both
    // points are in the same coordinates.
    void Drag(QPoint from, QPoint to) {
        Hover(from);
        Press(from);
        DragTo(to);
        Release(to);
    }

    std::unique_ptr<QWidget> form;
    Probe* area = nullptr;
    Probe* c1 = nullptr;
    TStretchHandle* handle = nullptr;
    int movedCount = 0;
    int upCount = 0;
};

TEST_F(HandleTest, StartsDetachedWithDefaults) {
    EXPECT_EQ(handle->size(), QSize(24, 24));
    EXPECT_TRUE(handle->isHidden());
    EXPECT_FALSE(handle->isEnabled());
    EXPECT_EQ(handle->Color(), 0);
    EXPECT_EQ(handle->SecondaryColor(), 8421504);
    EXPECT_EQ(handle->GridX(), 1);
    EXPECT_EQ(handle->GridY(), 1);
    EXPECT_FALSE(handle->SnapToGrid());
    EXPECT_FALSE(handle->Locked());
    EXPECT_EQ(handle->ChildCount(), 0);
    // With an empty selection an index past the end gives null; once something is attached, the
    // same mistake throws, as the next test shows.
    EXPECT_EQ(handle->Children(0), nullptr);
    EXPECT_EQ(handle->Children(5), nullptr);
    EXPECT_TRUE(handle->DragRect().IsZero());
}

TEST_F(HandleTest, AttachSurroundsControlAndTakesMouseAndFront) {
    auto* sibling = new Probe(area);
    sibling->setGeometry(10, 10, 20, 20);
    // A child added to an already visible parent stays hidden until it is shown itself.
    sibling->show();
    // QApplication::focusWidget() reports a widget only while its window is active, so the focus
    // check below needs the activation to have finished.
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    handle->Attach(c1);
    EXPECT_EQ(QApplication::focusWidget(), handle);
    EXPECT_EQ(handle->parentWidget(), area);
    EXPECT_EQ(handle->geometry(), QRect(98, 48, 205, 105));
    EXPECT_TRUE(handle->isVisible());
    EXPECT_TRUE(handle->isEnabled());
    EXPECT_EQ(area->children().last(), handle) << "in front of its siblings";
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr) << "no button held: no press to carry into a drag";
    EXPECT_EQ(handle->ChildCount(), 1);
    EXPECT_EQ(handle->Children(0), c1);
    // A negative index gives null, while an index equal to the count throws.
    EXPECT_EQ(handle->Children(-1), nullptr);
    try {
        handle->Children(1);
        ADD_FAILURE() << "no error";
    } catch (const EListError& e) {
        EXPECT_STREQ(e.what(), "List index out of bounds (1)");
    }

    // Again, no control, or the handle itself: nothing changes.
    handle->Attach(c1);
    handle->Attach(nullptr);
    handle->Attach(handle);
    EXPECT_EQ(handle->ChildCount(), 1);
    EXPECT_EQ(handle->geometry(), QRect(98, 48, 205, 105));
}

TEST_F(HandleTest, WindowsCannotBeAttached) {
    handle->Attach(c1);
    QWidget topLevel;
    // The rule concerns being a window, not lacking a parent, so a parentless widget and a
    // parented dialog are both tried.
    QDialog dialog(form.get());  // a window even with a parent
    for (QWidget* w : {&topLevel, static_cast<QWidget*>(&dialog)}) {
        try {
            handle->Attach(w);
            ADD_FAILURE() << "no error";
        } catch (const EBadChild& e) {
            EXPECT_STREQ(e.what(), "Handles can not be attached to a Form!");
        }
    }
    // The failed calls must leave the earlier selection as it was, which is why c1 is attached
    // before them.
    EXPECT_EQ(handle->ChildCount(), 1);
    EXPECT_EQ(handle->parentWidget(), area);
    EXPECT_EQ(handle->geometry(), QRect(98, 48, 205, 105));
}

// Controls of one parent accumulate in the order they were attached, and the handle covers their
// union. Attaching a control with a different parent drops the old selection, since the handle can
// be a child of just one parent.
TEST_F(HandleTest, SelectionGrowsAndRestartsForAnotherParent) {
    auto* c2 = new Probe(area);
    c2->setGeometry(350, 200, 50, 40);
    c2->show();
    handle->Attach(c1);
    handle->Attach(c2);
    EXPECT_EQ(handle->ChildCount(), 2);
    EXPECT_EQ(handle->geometry(), QRect(98, 48, 305, 195));  // (98, 48) to (400 + 3, 240 + 3)
    EXPECT_EQ(handle->Children(1), c2);

    auto* other = new Probe(form.get());
    other->setGeometry(0, 0, 100, 100);
    auto* c3 = new Probe(other);
    c3->setGeometry(10, 20, 30, 40);
    other->show();
    handle->Attach(c3);
    EXPECT_EQ(handle->ChildCount(), 1);
    EXPECT_EQ(handle->Children(0), c3);
    EXPECT_EQ(handle->parentWidget(), other);
    // The control's (10, 20, 30, 40) widened by the margins, now in the coordinates of the new
    // parent.
    EXPECT_EQ(handle->geometry(), QRect(8, 18, 35, 45));
}

TEST_F(HandleTest, DetachReturnsToOwnerAndClearsLocked) {
    handle->Attach(c1);
    // Set so that the check below proves Detach clears it; a lock left over would freeze the next
    // selection.
    handle->SetLocked(true);
    handle->Detach();
    EXPECT_EQ(handle->ChildCount(), 0);
    EXPECT_FALSE(handle->Locked());
    EXPECT_EQ(handle->size(), QSize(24, 24));
    EXPECT_TRUE(handle->isHidden());
    EXPECT_FALSE(handle->isEnabled());
    EXPECT_EQ(handle->parentWidget(), form.get());
    EXPECT_NE(QWidget::mouseGrabber(), handle);
    EXPECT_TRUE(handle->DragRect().IsZero());
    EXPECT_EQ(c1->geometry(), QRect(100, 50, 200, 100)) << "the control stays where it is";
}

// Pixels of the handle painted alone on white.
QImage RenderHandle(TStretchHandle* handle) {
    QImage image(handle->size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    // Empty flags leave out the window background and the children that render() would include by
    // default, so the white fill shows wherever the handle itself paints nothing.
    handle->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    return image;
}

// Compares the picture pixel by pixel with eight 5 x 5 squares. For the 205 x 105 handle the
// middle squares start at (205 - 5) / 2 = 100 and (105 - 5) / 2 = 50, and the far ones at 205 - 1
// - 5 = 199 and 105 - 1 - 5 = 99, which leaves the last column and row white.
TEST_F(HandleTest, SingleControlGetsEightSquaresInColor) {
    handle->SetColor(clRed);
    handle->Attach(c1);
    const QImage image = RenderHandle(handle);
    // Corners, then the top, bottom, left and right edge squares (right and
    // bottom edges excluded).
    const std::vector<QRect> squares = {
        QRect(0, 0, 5, 5),    QRect(199, 0, 5, 5), QRect(199, 99, 5, 5), QRect(0, 99, 5, 5),
        QRect(100, 0, 5, 5),  QRect(100, 99, 5, 5), QRect(0, 50, 5, 5),  QRect(199, 50, 5, 5)};
    int wrong = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            bool expected = false;
            for (const QRect& r : squares) expected = expected || r.contains(x, y);
            const QRgb want = expected ? qRgb(255, 0, 0) : qRgb(255, 255, 255);
            // Counts each mismatch but reports just the first five, so a wholly wrong picture does
            // not flood the log.
            if (image.pixel(x, y) != want && wrong++ < 5) ADD_FAILURE() << "pixel " << x << "," << y;
        }
    EXPECT_EQ(wrong, 0);
}

TEST_F(HandleTest, SeveralControlsGetCornerSquaresInSecondaryColor) {
    auto* c2 = new Probe(area);
    c2->setGeometry(350, 200, 50, 40);
    c2->show();
    handle->SetSecondaryColor(clBlue);
    handle->Attach(c1);
    handle->Attach(c2);
    const QImage image = RenderHandle(handle);
    int blue = 0, other = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (p == qRgb(0, 0, 255))
                ++blue;
            else if (p != qRgb(255, 255, 255))
                ++other;
        }
    // 2 controls x 4 corners x 25 pixels = 200. The exact count also shows that no squares overlap
    // or are cut off at the handle's edge.
    EXPECT_EQ(blue, 8 * 25) << "four corner squares per control, no edge squares";
    EXPECT_EQ(other, 0);
    EXPECT_EQ(image.pixel(0, 0), qRgb(0, 0, 255));
    // This point lies where c1 would have its top edge square if it were selected alone.
    EXPECT_EQ(image.pixel(102, 2), qRgb(255, 255, 255));
    // c2's bottom-right corner square ends at its right and bottom edges + 2.
    EXPECT_EQ(image.pixel(350 + 50 + 2 - 1 - 98, 200 + 40 + 2 - 1 - 48), qRgb(0, 0, 255));
}

// One hover position in handle coordinates with the zone number and cursor it must produce.
struct ZoneCase {
    const char* name;
    QPoint at;
    int zone;
    Qt::CursorShape cursor;
};

// Hovering sets both the zone and the cursor. The zones follow the painted squares but reach
// slightly beyond them at the far edges: (204, 104) counts as bottom-right although that square
// ends at (203, 103). At the top, (106, 2) is already outside the square covering 100 to 104.
TEST_F(HandleTest, HoverPicksZoneAndCursor) {
    handle->Attach(c1);  // 205 x 105
    const ZoneCase cases[] = {
        {"body", {50, 50}, 0, Qt::ArrowCursor},
        {"top-left", {1, 1}, 1, Qt::SizeFDiagCursor},
        {"top-right", {203, 2}, 2, Qt::SizeBDiagCursor},
        {"bottom-left", {2, 103}, 3, Qt::SizeBDiagCursor},
        {"bottom-right", {204, 104}, 4, Qt::SizeFDiagCursor},
        {"top", {102, 2}, 5, Qt::SizeVerCursor},
        {"left", {2, 52}, 6, Qt::SizeHorCursor},
        {"bottom", {100, 103}, 7, Qt::SizeVerCursor},
        {"right", {203, 54}, 8, Qt::SizeHorCursor},
        {"beside the top square", {106, 2}, 0, Qt::ArrowCursor},
    };
    for (const ZoneCase& c : cases) {
        Hover(c.at);
        EXPECT_EQ(handle->GrabZone(), c.zone) << c.name;
        EXPECT_EQ(handle->cursor().shape(), c.cursor) << c.name;
    }
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr) << "a move without the button releases the mouse";

    // On a 5 x 5 handle every zone matches; the last test (right edge) wins.
    c1->setGeometry(100, 50, 0, 0);
    // Attaching a control that is already selected changes nothing, so the handle must be detached
    // before it can pick up the new size: 0 x 0 plus the margins gives 5 x 5.
    handle->Detach();
    handle->Attach(c1);
    Hover({2, 2});
    EXPECT_EQ(handle->GrabZone(), 8);

    // The hover after locking is needed because the cursor is checked as the result of a move over
    // the handle.
    handle->SetLocked(true);
    Hover({2, 2});
    EXPECT_EQ(handle->cursor().shape(), Qt::ForbiddenCursor);
}

// With two controls a corner is no resize zone, so a drag begun at (1, 1) moves the group.
TEST_F(HandleTest, SeveralControlsHaveNoResizeZones) {
    auto* c2 = new Probe(area);
    c2->setGeometry(350, 200, 50, 40);
    c2->show();
    handle->Attach(c1);
    handle->Attach(c2);
    Hover({1, 1});
    EXPECT_EQ(handle->GrabZone(), 0);
    EXPECT_EQ(handle->cursor().shape(), Qt::ArrowCursor);

    // A move drag moves both by the same amount.
    Drag({1, 1}, {21, 11});
    // The pointer goes (20, 10) but the handle goes from (98, 48) to (116, 56), since a move lands
    // at old position + distance - 2. Both controls therefore shift by (18, 8) and keep their
    // spacing.
    EXPECT_EQ(c1->geometry(), QRect(118, 58, 200, 100));
    EXPECT_EQ(c2->geometry(), QRect(368, 208, 50, 40));
    EXPECT_EQ(handle->geometry(), QRect(116, 56, 305, 195));
    EXPECT_EQ(movedCount, 1);
}

// One drag with its grid and the control's expected bounds. The moved flag is true for moves and
// false for resizes, which do not raise OnMoved.
struct DragCase {
    const char* name;
    int gridX, gridY;
    QPoint from, to;  // handle coordinates
    QRect control;    // expected afterwards
    bool moved;
};

TEST_F(HandleTest, DragsMoveOrResizeOnRelease) {
    // In a resize, left and top edges travel the distance less 2, right and bottom edges the
    // distance less 3: ten pixels at the left turn 100 into 108, ten at the right turn a width of
    // 200 into 207. On the grid of 8, a handle width of 205 + 10 = 215 snaps to 208, less 3 is
    // 205, so the control keeps 200; the height goes 105 + 20 = 125, 120, 117, which leaves 112.
    const DragCase cases[] = {
        // The new left is SnapX(98 + 20) - 2 = 110: the control at 112.
        {"move on a grid of 8", 8, 1, {50, 50}, {70, 50}, {112, 48, 200, 100}, true},
        // The control lands at the handle's old left + dx.
        {"move without grid", 1, 1, {50, 50}, {70, 50}, {118, 48, 200, 100}, true},
        {"move changing only top", 4, 1, {50, 50}, {52, 80}, {100, 78, 200, 100}, true},
        {"move changing only left", 1, 2, {50, 50}, {70, 52}, {118, 50, 200, 100}, true},
        {"move clamped at the parent's left", 1, 1, {50, 50}, {-500, 50}, {-50, 48, 200, 100}, true},
        {"move clamped at the parent's right", 1, 1, {50, 50}, {1000, 50}, {450, 48, 200, 100}, true},
        {"top-left corner", 1, 1, {1, 1}, {11, 21}, {108, 68, 192, 82}, false},
        {"top-right corner", 1, 1, {203, 2}, {213, 12}, {100, 58, 207, 92}, false},
        {"bottom-left corner", 1, 1, {2, 103}, {12, 113}, {108, 50, 192, 107}, false},
        {"bottom-right corner", 1, 1, {202, 102}, {212, 122}, {100, 50, 207, 117}, false},
        {"bottom-right corner on a grid of 8", 8, 8, {202, 102}, {212, 122}, {100, 50, 200, 112}, false},
        {"bottom-right corner below the smallest size", 1, 1, {202, 102}, {0, 0}, {100, 50, 0, 0}, false},
        {"top edge", 1, 1, {102, 2}, {102, 12}, {100, 58, 200, 92}, false},
        {"left edge", 1, 1, {2, 52}, {12, 52}, {108, 50, 192, 100}, false},
        {"bottom edge", 1, 1, {102, 103}, {102, 113}, {100, 50, 200, 107}, false},
        {"right edge", 1, 1, {203, 52}, {213, 52}, {100, 50, 207, 100}, false},
    };
    for (const DragCase& c : cases) {
        // Detaching first makes Attach measure the control anew; otherwise the handle would keep
        // the bounds left by the previous case.
        handle->Detach();
        c1->setGeometry(100, 50, 200, 100);
        handle->SetGridX(c.gridX);
        handle->SetGridY(c.gridY);
        handle->Attach(c1);
        movedCount = 0;
        Drag(c.from, c.to);
        EXPECT_EQ(c1->geometry(), c.control) << c.name;
        // The margins must hold after the drag too, including the case where the control shrinks
        // to 0 x 0 and the handle stays at 5 x 5.
        EXPECT_EQ(handle->geometry(), AroundControl(c.control)) << c.name;
        EXPECT_EQ(movedCount, c.moved ? 1 : 0) << c.name;
        EXPECT_FALSE(handle->Dragging()) << c.name;
        EXPECT_TRUE(handle->DragRect().IsZero()) << c.name;
    }
}

// During a drag the control and the handle keep their geometry and just the outline moves; the
// release applies the result, clears the outline and removes the override cursor.
TEST_F(HandleTest, OnlyAnOutlineFollowsThePointer) {
    handle->Attach(c1);
    // Flushes the paints caused by showing and attaching, so that the counters read next are a
    // stable base.
    QApplication::processEvents();
    const int paints = c1->paints, resizes = c1->resizes;
    Hover({50, 50});
    Press({50, 50});
    EXPECT_TRUE(handle->Dragging());
    EXPECT_EQ(handle->DragStart(), QPoint(50, 50));
    DragTo({60, 55});
    DragTo({70, 50});
    QApplication::processEvents();

    EXPECT_EQ(c1->geometry(), QRect(100, 50, 200, 100));
    EXPECT_EQ(handle->geometry(), QRect(98, 48, 205, 105));
    EXPECT_EQ(c1->paints, paints) << "the control is not repainted during the drag";
    EXPECT_EQ(c1->resizes, resizes);
    // Old position (98, 48) plus the distance (20, 0) less 2 each way. The distance counts from
    // the press, not from the previous move to (60, 55).
    EXPECT_EQ(Geometry(handle->DragRect()), QRect(116, 46, 205, 105));
    // The outline frames where the control will be, on the screen.
    EXPECT_EQ(handle->OutlineScreenRect(), QRect(area->mapToGlobal(QPoint(118, 48)), QSize(200, 100)));
    EXPECT_EQ(handle->cursor().shape(), Qt::DragMoveCursor);
    // Checked fatally because the next line dereferences the pointer.
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::DragMoveCursor);

    Release({70, 50});
    EXPECT_EQ(c1->geometry(), QRect(118, 48, 200, 100));
    EXPECT_TRUE(handle->OutlineScreenRect().isEmpty());
    EXPECT_TRUE(handle->DragRect().IsZero());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(handle->cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(upCount, 1);
}

TEST_F(HandleTest, ReleaseWhereTheDragStartedChangesNothing) {
    // The grid makes this case meaningful: 98 is off the grid and would snap to 96, so applying a
    // drag of zero distance would still shift the control from 100 to 96.
    handle->SetGridX(8);
    handle->Attach(c1);
    Hover({50, 50});
    Press({50, 50});
    // The pointer really leaves the start and comes back, so the outcome must depend on the
    // release point and not on whether any move took place.
    DragTo({90, 70});
    Release({50, 50});
    EXPECT_EQ(c1->geometry(), QRect(100, 50, 200, 100));
    EXPECT_EQ(handle->geometry(), QRect(98, 48, 205, 105));
    EXPECT_EQ(movedCount, 0);
    EXPECT_EQ(upCount, 1);
    EXPECT_TRUE(handle->DragRect().IsZero());

    int clicks = 0;
    handle->OnClick = [&](void*) { ++clicks; };
    Press({20, 20});
    Release({20, 20});
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(c1->geometry(), QRect(100, 50, 200, 100));
    EXPECT_EQ(movedCount, 0);
}

// An exception from OnMoved must not leave the drag state, the mouse grab or the override cursor
// behind. The control keeps its new position, and the error shows up in TestMessages() instead of
// leaving the event delivery.
TEST_F(HandleTest, FailingOnMovedStillEndsTheDrag) {
    QtUnwindLeaksIgnored ignored;
    // A handle made here, so that the checker also ignores its guarded-pointer
    // block, which the unwinding leaves referenced.
    delete handle;
    handle = new TStretchHandle(form.get());
    handle->Attach(c1);
    handle->OnMoved = [](void*) { throw Exception("moved handler failed"); };
    // Emptied so that the comparison below sees messages from this drag alone.
    TestMessages().clear();
    Drag({50, 50}, {70, 60});
    EXPECT_EQ(TestMessages(), QStringList{"moved handler failed"});
    EXPECT_EQ(c1->geometry(), QRect(118, 58, 200, 100));
    EXPECT_FALSE(handle->Dragging());
    EXPECT_TRUE(handle->OutlineScreenRect().isEmpty());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
}

TEST_F(HandleTest, LockedHandleMovesNothing) {
    handle->Attach(c1);
    handle->SetLocked(true);
    Hover({50, 50});
    EXPECT_EQ(handle->cursor().shape(), Qt::ForbiddenCursor);
    Press({50, 50});
    EXPECT_FALSE(handle->Dragging());
    DragTo({90, 80});
    EXPECT_FALSE(handle->Dragging());
    Release({90, 80});
    // Keys and SetBounds change geometry without a drag, so the lock has to hold on those paths as
    // well.
    QTest::keyClick(handle, Qt::Key_Right);
    handle->SetBounds(0, 0, 50, 50);
    EXPECT_EQ(c1->geometry(), QRect(100, 50, 200, 100));
    EXPECT_EQ(handle->geometry(), QRect(98, 48, 205, 105));
    EXPECT_EQ(movedCount, 0);
    EXPECT_EQ(upCount, 0);

    // Locked from a handler in the middle of a drag: nothing moves and no
    // move is reported.
    handle->SetLocked(false);
    Hover({50, 50});
    Press({50, 50});
    handle->SetLocked(true);
    // Without the lock this release, 40 pixels right and 30 down from the press, would move the
    // control.
    Release({90, 80});
    EXPECT_EQ(c1->geometry(), QRect(100, 50, 200, 100));
    EXPECT_EQ(movedCount, 0);
}

// The grid of 8 is set to show that keys ignore it. The four steps form a closed loop, so the
// control ends where it began.
TEST_F(HandleTest, ArrowKeysNudgeByOnePixel) {
    handle->SetGridX(8);
    handle->SetGridY(8);
    handle->Attach(c1);
    std::vector<int> keys;
    handle->OnKeyDown = [&](void*, int& key, Qt::KeyboardModifiers) { keys.push_back(key); };
    const struct {
        Qt::Key key;
        QPoint control;
    } steps[] = {{Qt::Key_Left, {99, 50}}, {Qt::Key_Up, {99, 49}}, {Qt::Key_Right, {100, 49}}, {Qt::Key_Down, {100, 50}}};
    for (const auto& s : steps) {
        QTest::keyClick(handle, s.key);
        EXPECT_EQ(c1->pos(), s.control) << s.key;
        EXPECT_EQ(handle->pos(), s.control - QPoint(2, 2)) << s.key;
        EXPECT_EQ(c1->size(), QSize(200, 100));
    }
    // A key that is no arrow still reaches OnKeyDown but leaves the control in place.
    QTest::keyClick(handle, Qt::Key_A);
    EXPECT_EQ(c1->pos(), QPoint(100, 50));
    EXPECT_EQ(keys, (std::vector<int>{Qt::Key_Left, Qt::Key_Up, Qt::Key_Right, Qt::Key_Down, Qt::Key_A}));
    EXPECT_EQ(movedCount, 0) << "keys raise no move notification";
}

// SnapToGrid mirrors the steps: it reads true once they are set above 1, turning it on sets both
// to 8, and turning it off sets both to 1.
TEST_F(HandleTest, GridSettings) {
    handle->SetGridX(5);
    handle->SetGridY(3);
    EXPECT_TRUE(handle->SnapToGrid());
    handle->SetSnapToGrid(true);
    EXPECT_EQ(handle->GridX(), 8);
    EXPECT_EQ(handle->GridY(), 8);
    handle->SetSnapToGrid(false);
    EXPECT_EQ(handle->GridX(), 1);
    EXPECT_EQ(handle->GridY(), 1);
    EXPECT_FALSE(handle->SnapToGrid());
    // Steps outside 1..32 would divide by zero or exceed the range: clamped.
    handle->SetGridX(0);
    handle->SetGridY(100);
    EXPECT_EQ(handle->GridX(), 1);
    EXPECT_EQ(handle->GridY(), 32);
    // The X step is 1 here, so the value passes unchanged. With a Y step of 32, -40 becomes -32;
    // rounding down would give -64.
    EXPECT_EQ(handle->SnapX(-13), -13);
    EXPECT_EQ(handle->SnapY(-40), -32) << "toward zero";
}

TEST_F(HandleTest, SetBoundsAddsChangesToEveryControl) {
    auto* c2 = new Probe(area);
    c2->setGeometry(350, 200, 50, 40);
    c2->show();
    handle->Attach(c1);
    handle->Attach(c2);  // bounds (98, 48, 305, 195)
    // Against (98, 48, 305, 195) the changes are -8, +2, +10 and -5. Each control gets these same
    // differences, not a proportional share, so c1 of 200 x 100 becomes 210 x 95 and c2 of 50 x 40
    // becomes 60 x 35.
    handle->SetBounds(90, 50, 315, 190);
    EXPECT_EQ(c1->geometry(), QRect(92, 52, 210, 95));
    EXPECT_EQ(c2->geometry(), QRect(342, 202, 60, 35));
    EXPECT_EQ(handle->geometry(), QRect(90, 50, 315, 190));
}

// The handle covers the union of its controls, so it also lies over gaps and unselected siblings.
// Such presses go to the control below, or to the parent if there is none, with positions
// converted to the receiver's coordinates.
TEST_F(HandleTest, PressesOutsideTheSelectionArePassedOn) {
    auto* between = new Probe(area);  // below the handle, in a gap of the selection
    between->setGeometry(320, 100, 20, 20);
    between->show();
    auto* c2 = new Probe(area);
    c2->setGeometry(350, 200, 50, 40);
    c2->show();
    handle->Attach(c1);
    handle->Attach(c2);  // handle at (98, 48)
    const QPoint overBetween = QPoint(325, 105) - handle->pos();

    Press(overBetween, Qt::LeftButton);
    ASSERT_EQ(between->buttons.size(), 1u);
    EXPECT_EQ(between->buttons[0].type, QEvent::MouseButtonPress);
    EXPECT_EQ(between->buttons[0].button, Qt::LeftButton);
    EXPECT_EQ(between->buttons[0].modifiers, Qt::NoModifier);
    EXPECT_EQ(between->buttons[0].pos, QPoint(5, 5));
    // The receiver keeps the moves and the release; the handle does not drag.
    DragTo(overBetween + QPoint(30, 30));
    EXPECT_EQ(between->moves, 1);
    EXPECT_FALSE(handle->Dragging());
    EXPECT_TRUE(handle->DragRect().IsZero());
    Release(overBetween + QPoint(30, 30));
    ASSERT_EQ(between->buttons.size(), 2u);
    EXPECT_EQ(between->buttons[1].type, QEvent::MouseButtonRelease);
    // The release lies outside the 20 x 20 control, yet it still arrives there: the press decides
    // the receiver, not the position under the pointer.
    EXPECT_EQ(between->buttons[1].pos, QPoint(35, 35));
    EXPECT_EQ(c1->geometry(), QRect(100, 50, 200, 100));
    EXPECT_EQ(upCount, 0);

    // Nothing under the point: the parent receives it.
    Press(QPoint(330, 180) - handle->pos(), Qt::RightButton);
    ASSERT_EQ(area->buttons.size(), 1u);
    EXPECT_EQ(area->buttons[0].button, Qt::RightButton);
    EXPECT_EQ(area->buttons[0].pos, QPoint(330, 180));
    Release(QPoint(330, 180) - handle->pos(), Qt::RightButton);

    // A right press inside the selection starts no drag; its release is
    // passed on to the control under the pointer.
    int downs = 0;
    handle->OnMouseDown = [&](void*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) { ++downs; };
    Press({50, 50}, Qt::RightButton);
    EXPECT_EQ(downs, 1);
    EXPECT_FALSE(handle->Dragging());
    Release({50, 50}, Qt::RightButton);
    ASSERT_EQ(c1->buttons.size(), 1u);
    EXPECT_EQ(c1->buttons[0].type, QEvent::MouseButtonRelease);
    // Handle point (50, 50) is (148, 98) in the area, and c1 starts at (100, 50), which gives (48,
    // 48).
    EXPECT_EQ(c1->buttons[0].pos, QPoint(48, 48));
    EXPECT_EQ(upCount, 0);
}

// The page view's way of selecting: a press on an item view attaches the
// handle to it, and the same press goes on into a drag. Real window events.
TEST_F(HandleTest, PressThatAttachesGoesOnIntoADrag) {
    auto* c2 = new Probe(area);
    c2->setGeometry(350, 200, 50, 40);
    c2->show();
    for (Probe* view : {c1, c2})
        view->onPress = [this](Probe* sender) {
            handle->Detach();
            handle->Attach(sender);
        };
    handle->Attach(c1);
    QWindow* window = form->windowHandle();
    const QPoint inC2 = area->mapTo(form.get(), QPoint(370, 220));

    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, inC2);
    EXPECT_EQ(handle->Children(0), c2);
    EXPECT_EQ(handle->ChildCount(), 1);
    // Attach takes the mouse here because the button is held; without that, the following moves
    // would keep going to the view that was pressed.
    EXPECT_EQ(QWidget::mouseGrabber(), handle);
    QTest::mouseMove(window, inC2 + QPoint(5, 0));  // the drag starts here
    EXPECT_TRUE(handle->Dragging());
    QTest::mouseMove(window, inC2 + QPoint(25, 10));
    EXPECT_EQ(c2->geometry(), QRect(350, 200, 50, 40));
    QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, inC2 + QPoint(25, 10));
    // The drag counts from the first move, not from the press, so the distance is (20, 10). The
    // handle around c2 started at (348, 198), hence 348 + 20 and 198 + 10.
    EXPECT_EQ(c2->geometry(), QRect(368, 208, 50, 40));
    EXPECT_EQ(movedCount, 1);
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);

    // A press on the selected view lands on the handle in front of it and
    // drags at once, without reaching the view.
    const std::size_t c2Presses = c2->buttons.size();
    const QPoint onC2 = area->mapTo(form.get(), QPoint(393, 228));
    QTest::mouseMove(window, onC2);
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, onC2);
    EXPECT_TRUE(handle->Dragging());
    QTest::mouseMove(window, onC2 + QPoint(10, 0));
    QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, onC2 + QPoint(10, 0));
    // This drag counts from the press itself: the handle at (366, 206) plus (10, 0) gives the
    // control's position.
    EXPECT_EQ(c2->geometry(), QRect(376, 206, 50, 40));
    EXPECT_EQ(c2->buttons.size(), c2Presses);
    EXPECT_EQ(movedCount, 2);
}

// A press on the handle's margin that lies over another view is passed on to
// that view, whose press handler re-attaches the handle: the press still goes
// on into a drag of the new selection.
TEST_F(HandleTest, PassedOnPressThatReattachesGoesOnIntoADrag) {
    auto* c2 = new Probe(area);
    c2->setGeometry(302, 50, 60, 60);  // starts in the handle's last column
    c2->show();
    for (Probe* view : {c1, c2})
        view->onPress = [this](Probe* sender) {
            handle->Detach();
            handle->Attach(sender);
        };
    handle->Attach(c1);
    // The handle must be in front of c2, or the press would hit the view directly and the passing
    // on would go untested.
    ASSERT_EQ(area->children().last(), handle);
    QWindow* window = form->windowHandle();
    const QPoint onMargin = area->mapTo(form.get(), QPoint(302, 80));

    QTest::mouseMove(window, onMargin);
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, onMargin);
    ASSERT_EQ(c2->buttons.size(), 1u);
    // Area point (302, 80) is the handle's column 204, past c1's right edge, and column 0 of c2.
    EXPECT_EQ(c2->buttons[0].pos, QPoint(0, 30));
    EXPECT_EQ(handle->Children(0), c2);
    QTest::mouseMove(window, onMargin + QPoint(0, 1));
    QTest::mouseMove(window, onMargin + QPoint(0, 21));
    QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, onMargin + QPoint(0, 21));
    // The first move, one pixel down, starts the drag, leaving a distance of (0, 20) from the new
    // handle position (300, 48). The pointer sits at (2, 33) of that 65 x 65 handle, by the middle
    // of its left edge, yet a carried-over press moves the view and does not resize it.
    EXPECT_EQ(c2->geometry(), QRect(300, 68, 60, 60));
    EXPECT_EQ(c1->geometry(), QRect(100, 50, 200, 100));
    EXPECT_EQ(movedCount, 1);
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
}

TEST_F(HandleTest, DestroyedControlsLeaveTheSelection) {
    auto* c2 = new Probe(area);
    c2->setGeometry(350, 200, 50, 40);
    c2->show();
    handle->Attach(c1);
    handle->Attach(c2);
    delete c2;
    EXPECT_EQ(handle->ChildCount(), 1);
    EXPECT_EQ(handle->Children(0), c1);
    // Painting goes through the selection, so a pointer kept to the deleted control would be used
    // here.
    RenderHandle(handle);
    delete c1;
    // Clears the fixture's pointer, which would otherwise dangle.
    c1 = nullptr;
    EXPECT_EQ(handle->ChildCount(), 0);
    EXPECT_TRUE(handle->isHidden());
    handle->Detach();
    EXPECT_EQ(handle->parentWidget(), form.get());

    // The parent going away with the handle attached takes the handle with it.
    auto* c3 = new Probe(area);
    c3->setGeometry(10, 10, 30, 30);
    c3->show();
    handle->Attach(c3);
    // The guarded pointer turns null when the handle is destroyed; the plain member cannot show
    // that.
    QPointer<TStretchHandle> watch(handle);
    delete area;
    EXPECT_TRUE(watch.isNull());
}

}  // namespace
