// The fixture of the suites that drive a graph with real Qt input events: a
// graph 306 pixels high, of the width the suite gives, at (50, 50) in a shown
// 800 x 600 window, with the default margins (left 40, right 15, top 30,
// bottom 40) and axes 0 to 1. Paints and OnRescale calls are counted.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPoint>
#include <QTest>
#include <QWidget>

#include "Plotek.h"
#include "testing/TestSupport.h"

class ShownGraph : public ::testing::Test {
protected:
    explicit ShownGraph(int width) : width_(width) {}

    void SetUp() override {
        TestMessages().clear();
        window_.resize(800, 600);
        graph_ = new TPlotek(&window_);
        graph_->setGeometry(50, 50, width_, 306);
        window_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
        graph_->Paint();
        QCoreApplication::processEvents();
        graph_->OnPaintEnd = [this](void*, TCanvas*) { ++paints_; };
        graph_->OnRescale = [this](void*) { ++rescales_; };
    }
    void TearDown() override {
        TPlotek::SetDesignerHook(nullptr);
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "the screen cursor was not given back";
    }
    void ResetCounts() { paints_ = rescales_ = 0; }

    // A rubber band with Shift and the left button held from `from` to `to`.
    void ShiftDrag(QPoint from, QPoint to) {
        QTest::mousePress(graph_, Qt::LeftButton, Qt::ShiftModifier, from);
        QTest::mouseMove(graph_, to);
        QTest::mouseRelease(graph_, Qt::LeftButton, Qt::ShiftModifier, to);
    }

    QWidget window_;
    TPlotek* graph_ = nullptr;  // owned by window_
    int paints_ = 0;
    int rescales_ = 0;

private:
    int width_;
};
