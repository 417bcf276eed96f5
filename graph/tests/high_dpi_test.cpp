// The graph on a screen with a device pixel ratio of 2. The ratio is fixed
// when the application starts, so the parent test runs this program again
// with QT_SCALE_FACTOR=2 for the HighDpiAtRatio2 cases, which fail when the
// ratio they find is not 2 and are skipped in an ordinary run.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <random>

#include "PaintTestSupport.h"

namespace {

bool IsChild() { return qEnvironmentVariableIsSet("PLOTEK_HIGH_DPI_CHILD"); }

TEST(HighDpi, CasesPassAtRatio2) {
    if (IsChild()) GTEST_SKIP();
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_SCALE_FACTOR", "2");
    env.insert("PLOTEK_HIGH_DPI_CHILD", "1");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=HighDpiAtRatio2.*"});
    ASSERT_TRUE(child.waitForFinished(120000));
    const QString out = QString::fromLocal8Bit(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("[  PASSED  ] 3 tests")) << out.toStdString();
}

class HighDpiAtRatio2 : public ::testing::Test {
protected:
    void SetUp() override {
        if (!IsChild()) GTEST_SKIP() << "runs in the child of HighDpi.CasesPassAtRatio2";
        graph_ = MakePlainGraph();
        ASSERT_EQ(graph_->devicePixelRatioF(), 2.0);
    }
    std::unique_ptr<TPlotek> graph_;
};

// The image has the screen's pixels; a 1-pixel line (the X axis line on
// logical row 160) is 2 device pixels wide.
TEST_F(HighDpiAtRatio2, ImageHasDevicePixelsAndLinesAsWideAsTheRatio) {
    const QImage& image = graph_->Image();
    EXPECT_EQ(image.size(), QSize(400, 400));
    EXPECT_EQ(image.devicePixelRatio(), 2.0);
    for (int x : {100, 160, 220, 280, 340})  // between the ticks
        EXPECT_EQ(CountPixels(image, QRect(x, 314, 1, 12), ColorIs(clBlack)), 2) << x;
}

// The picture is not a pixel-doubled 1x picture: the text is drawn at the
// screen's resolution. The lines and fills are where doubling puts them.
TEST_F(HighDpiAtRatio2, DiffersFromTheUpscaledPictureInTheText) {
    QImage one(200, 200, QImage::Format_RGB32);
    one.fill(Qt::white);
    {
        TCanvas canvas;
        canvas.Begin(&one);
        TCanvas* before = graph_->SetDrawCanvas(&canvas);
        graph_->PaintGraph();
        graph_->SetDrawCanvas(before);
    }
    const QImage doubled = one.scaled(400, 400, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    const QImage& image = graph_->Image();
    // The labels below the X axis: 1x text doubled has only whole 2 x 2
    // blocks; text drawn at the screen's resolution does not.
    const QRect labels(60, 330, 320, 26);
    int differing = 0, brokenBlocks = 0;
    for (int y = labels.top(); y <= labels.bottom(); y += 2)
        for (int x = labels.left(); x <= labels.right(); x += 2) {
            const QRgb a = image.pixel(x, y);
            if (a != doubled.pixel(x, y)) ++differing;
            if (a != image.pixel(x + 1, y) || a != image.pixel(x, y + 1)) ++brokenBlocks;
        }
    EXPECT_GT(differing, 50);
    EXPECT_GT(brokenBlocks, 50);
}

// The raster line reduction draws the same picture as full drawing at ratio 2.
TEST_F(HighDpiAtRatio2, LineReductionIsIdenticalToFullDrawing) {
    TSeries& s = graph_->Series(1);
    std::mt19937 random(7);
    std::uniform_real_distribution<double> y(0, 1);
    s.SetHoldUpdates(true);
    for (int i = 0; i < 20000; ++i) s.AddPoint(i / 20000.0, y(random));
    s.SetHoldUpdates(false);
    s.SetShowPoints(false);
    const QImage reduced = graph_->Image().copy();
    TSeries::SetFastRaster(false);
    graph_->Paint();
    TSeries::SetFastRaster(true);
    EXPECT_EQ(graph_->Image(), reduced);
}

}  // namespace
