/*
 * Checks that an exception leaving a Qt event handler is reported once and that the widget goes on
 * working afterwards. The tests make handlers throw through paints, clicks and timers, then read
 * what the application's sink appended to TestMessages(). One test removes the sink to exercise
 * the message boxes instead and puts it back before its assertions. The fixture empties the shared
 * message list around each test, so the expected lists hold only that test's own errors.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <ostream>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <string>

#include "Application.h"
#include "Exceptions.h"
#include "Screen.h"
#include "testing/TestSupport.h"

// Readable failure output for Qt strings.
[[maybe_unused]] static void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

// A widget whose paint and mouse handlers raise the configured message while
// it is set, and otherwise count what they handled.
class FailingWidget : public QWidget {
public:
    FailingWidget() {
        resize(120, 80);
    }
    // The message doubles as the switch: an empty string lets the handler succeed. The counters
    // rise only after the throw has been passed, so they count completed events.
    std::string paintError;
    std::string mouseError;
    int paints = 0;
    int presses = 0;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);  // released on the way out, failures included
        if (!paintError.empty()) throw EConvertError(paintError);
        painter.fillRect(rect(), Qt::white);
        ++paints;
    }
    void mousePressEvent(QMouseEvent*) override {
        if (!mouseError.empty()) throw EInvalidOp(mouseError);
        ++presses;
    }
};

class ApplicationTest : public ::testing::Test {
protected:
    void SetUp() override {
        widget_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget_));
        QApplication::processEvents();
        // Cleared last, so anything reported while the window came up does not count towards the
        // test.
        TestMessages().clear();
    }
    void TearDown() override {
        widget_.hide();
        TestMessages().clear();
    }
    FailingWidget widget_;
};

TEST_F(ApplicationTest, ErrorFromAPaintIsShownOnceAndPaintingGoesOn) {
    widget_.paintError = "Paint failed";
    // repaint() paints before it returns, so the message can be checked on the next line without
    // running the event loop.
    widget_.repaint();
    EXPECT_EQ(TestMessages(), QStringList{"Paint failed"});
    widget_.paintError.clear();
    // Compared with a count taken here because showing the window has already painted it an
    // unknown number of times.
    const int before = widget_.paints;
    widget_.repaint();
    EXPECT_EQ(widget_.paints, before + 1);
    EXPECT_EQ(TestMessages().size(), 1);
}

TEST_F(ApplicationTest, ErrorFromAMouseHandlerIsShownOnceAndTheNextClickWorks) {
    // Declared before the widget so that it is destroyed after it and covers the widget's whole
    // life.
    QtUnwindLeaksIgnored ignored;  // covers the widget's guarded-pointer block too
    FailingWidget target;
    target.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&target));
    target.mouseError = "Mouse failed";
    QTest::mouseClick(&target, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(TestMessages(), QStringList{"Mouse failed"});
    target.mouseError.clear();
    QTest::mouseClick(&target, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(target.presses, 1);
    EXPECT_EQ(TestMessages().size(), 1);
}

TEST_F(ApplicationTest, ErrorFromAButtonClickHandlerIsShownOnceAndTheButtonIsNotStuck) {
    QtUnwindLeaksIgnored ignored;
    QPushButton button("Go");
    button.resize(80, 30);
    button.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
    int clicks = 0;
    bool fail = true;
    QObject::connect(&button, &QPushButton::clicked, [&] {
        // Counted before the throw, so the failing click and the working one add up to 2.
        ++clicks;
        if (fail) throw EConvertError("'x' is not a valid integer value");
    });
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(TestMessages(), QStringList{"'x' is not a valid integer value"});
    EXPECT_FALSE(button.isDown());
    fail = false;
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(TestMessages().size(), 1);
}

TEST_F(ApplicationTest, ExceptionsOfOtherTypesAreShownToo) {
    QTimer::singleShot(0, [] { throw std::runtime_error("Plain standard error"); });
    // An int has no message text to take, hence the fixed text expected below. The order of the
    // two messages follows the order of the timers.
    QTimer::singleShot(0, [] { throw 42; });
    QTest::qWait(20);
    EXPECT_EQ(TestMessages(), (QStringList{"Plain standard error", "Unknown exception"}));
}

// Without a sink the messages go to message boxes: identical messages that
// are waiting or on screen are not queued again, different ones follow.
TEST_F(ApplicationTest, MessageBoxesCoalesceIdenticalMessages) {
    TApplication* app = Application();
    ASSERT_NE(app, nullptr);
    app->SetMessageSink({});

    widget_.paintError = "Paint failed";
    // No event loop runs between these repaints and the check, so no box can open yet: three equal
    // errors leave one pending entry.
    for (int i = 0; i < 3; ++i) widget_.repaint();
    EXPECT_EQ(app->PendingMessages(), QStringList{"Paint failed"});

    QStringList shown;
    QStringList pendingWhileShowing;
    QTimer closer;
    closer.setInterval(10);
    // Polls every 10 ms for an open box, records its text and closes it. Only the first box
    // provokes new errors; the single pending entry seen then, "Other failure", shows that the
    // message on screen is not in the pending list and that its repetition was dropped.
    QObject::connect(&closer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        shown << box->text();
        if (shown.size() == 1) {
            // The same error again while its box is open: not queued.
            widget_.repaint();
            // A different one waits for the box to close.
            widget_.paintError = "Other failure";
            widget_.repaint();
            widget_.repaint();
            // Cleared before the box closes, since a later paint of the widget would otherwise
            // raise the error again and queue further boxes.
            widget_.paintError.clear();
            pendingWhileShowing = app->PendingMessages();
        }
        box->done(QMessageBox::Ok);
    });
    closer.start();
    // Runs the event loop until two boxes were seen, none is pending and none is open, or 5
    // seconds have passed.
    const bool settled = QTest::qWaitFor(
        [&] { return shown.size() >= 2 && app->PendingMessages().isEmpty() && !QApplication::activeModalWidget(); },
        5000);
    closer.stop();
    widget_.paintError.clear();
    // Restored before the first assertion that can leave the test, so a failure here does not
    // leave later tests without a sink.
    app->SetMessageSink([](const QString& m) { TestMessages().append(m); });

    ASSERT_TRUE(settled);
    QTest::qWait(50);  // no further box appears
    EXPECT_EQ(shown, (QStringList{"Paint failed", "Other failure"}));
    EXPECT_EQ(pendingWhileShowing, QStringList{"Other failure"});
    EXPECT_TRUE(TestMessages().isEmpty());
}

TEST(Screen, ReportsTheLogicalResolutionOfThePrimaryScreen) {
    // The offscreen platform reports 96 logical dots per inch and 800 x 800.
    EXPECT_EQ(ScreenPixelsPerInch(), 96);
    EXPECT_EQ(ScreenSize(), QSize(800, 800));
}

}  // namespace
