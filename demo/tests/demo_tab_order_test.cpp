// The demo window's Tab order is that of its layout, not creation order.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>

#include "Print_demo_form.h"

namespace {

TEST(DemoWindow, TabFollowsTheLayoutsTabOrder) {
    TForm1 form;
    form.show();
    // Focus moves by key only in an active window, so the test stops here if activation fails.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    form.Button1->setFocus();
    QStringList order{form.Button1->text()};
    // Six presses from the first button visit the other five and return to it, which also shows
    // that nothing else in the window takes Tab focus.
    for (int i = 0; i < 6; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        order << qobject_cast<QPushButton*>(QApplication::focusWidget())->text();
    }
    EXPECT_EQ(order, (QStringList{"Copy Graph1 to buffer", "Copy Graph2 to buffer", "Clear print buffer",
                                  "Show print preview", "Copy scribble to buffer", "Try me too",
                                  "Copy Graph1 to buffer"}));
}

}  // namespace
