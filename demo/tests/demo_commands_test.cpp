/*
 * Presses the demo form's six buttons and checks what reaches the print buffer: how many pages,
 * how many pictures on each and where they sit. Each test gets a new form from SetUp, with the
 * generator's state and the message list reset first, so messages found later belong to that test.
 * A click goes through Qt's event delivery and an error in it ends up in TestMessages; a handler
 * called directly throws to the test.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include "Exceptions.h"
#include "Metafile.h"
#include "Numeric.h"
#include "Plotek.h"
#include "Print_demo_form.h"
#include "Print_preview.h"
#include "Printer.h"
#include "Random.h"
#include "testing/TestSupport.h"

namespace {

class DemoCommands : public ::testing::Test {
protected:
    void SetUp() override {
        // Reset before the form is made, because its constructor already draws the 200 graph
        // points from this generator.
        RandSeed() = 0;
        TestMessages().clear();
        form = std::make_unique<TForm1>();
    }
    // This makes the buffer when there is none, so a test for its absence has to read
    // form->Printout instead.
    TPrintout& buffer() { return form->Buffer(); }
    // Pages count from 1 here as in the form's handlers, items from 0.
    TRect rect(int page, int item) { return buffer().Pages[page - 1]->FRects[item]; }
    int items(int page) { return buffer().Pages[page - 1]->obj_count(); }
    // The page rectangle a w x h picture gets x, y inches into the sheet.
    static TRect Expected(double x, double y, int w, int h) {
        // Inches scale by the printer's resolution, pixels by printer over screen resolution. With
        // 600 and 96 dots per inch, a picture 192 wide at x = 1 gets left 600 and right 600 + 1200
        // = 1800. Corner and size are rounded separately, so the size does not depend on the
        // position.
        const TPrinterMetrics& m = PrinterMetrics;
        const int left = Round(m.DpiX * x), top = Round(m.DpiY * y);
        return TRect{left, top, left + Round(double(w) / m.ScreenDpiX * m.DpiX),
                     top + Round(double(h) / m.ScreenDpiY * m.DpiY)};
    }

    std::unique_ptr<TForm1> form;
};

TEST_F(DemoCommands, TheBufferAndItsPreviewAreMadeOnFirstUse) {
    EXPECT_EQ(form->Printout, nullptr);
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    ASSERT_NE(form->Printout, nullptr);
    EXPECT_EQ(buffer().PageCount(), 1);
    EXPECT_EQ(Printer().Orientation(), poLandscape);
    EXPECT_EQ(buffer().PreviewForm, nullptr) << "no preview window until it is shown";
    // Set before the press, because the click returns only after the preview is closed; the timer
    // fires inside it and presses the close button.
    QTimer::singleShot(100, [this] { buffer().Form().CloseButton->click(); });
    QTest::mouseClick(form->Button4, Qt::LeftButton);
    ASSERT_NE(buffer().PreviewForm, nullptr);
    EXPECT_EQ(buffer().PreviewForm->Printout, &buffer());
    EXPECT_TRUE(TestMessages().isEmpty()) << TestMessages().join('\n').toStdString();
}

TEST_F(DemoCommands, BothGraphsSideBySideOnPageOne) {
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    QTest::mouseClick(form->Button2, Qt::LeftButton);
    ASSERT_TRUE(TestMessages().isEmpty()) << TestMessages().join('\n').toStdString();
    ASSERT_EQ(buffer().PageCount(), 1);
    ASSERT_EQ(items(1), 2);
    EXPECT_EQ(rect(1, 0), Expected(1.0, 3.0, form->Plotek1->width(), form->Plotek1->height()));
    EXPECT_EQ(rect(1, 1), Expected(4.0, 3.0, form->Plotek2->width(), form->Plotek2->height()));
    // The graph's picture came through: it is not blank.
    const TMetafile& mf = *buffer().Pages[0]->FMetafiles[0];
    EXPECT_EQ(mf.Width(), form->Plotek1->width());
    EXPECT_FALSE(mf.Empty());

    // A second press places a second picture at the same spot.
    form->Button1Click();
    ASSERT_EQ(items(1), 3);
    EXPECT_EQ(rect(1, 2), rect(1, 0));
}

TEST_F(DemoCommands, TryMeTooOnAnEmptyBufferLeavesThreePages) {
    QTest::mouseClick(form->Button6, Qt::LeftButton);
    ASSERT_TRUE(TestMessages().isEmpty()) << TestMessages().join('\n').toStdString();
    ASSERT_EQ(buffer().PageCount(), 3);
    // The handler starts at page 2, so page 1 exists only to fill the gap and stays empty.
    EXPECT_EQ(items(1), 0);
    ASSERT_EQ(items(2), 1);
    ASSERT_EQ(items(3), 1);
    EXPECT_EQ(rect(2, 0), Expected(1.0, 3.0, form->Plotek1->width(), form->Plotek1->height()));
    EXPECT_EQ(rect(3, 0), Expected(4.0, 3.0, form->Plotek2->width(), form->Plotek2->height()));
}

TEST_F(DemoCommands, ScribbleIsANewRandomDrawingWithItsCaption) {
    // Read after the form has drawn its points; the window is never shown, so no strip paint moves
    // the state in between. One scribble takes 51 x 7 = 357 draws.
    const std::uint32_t before = RandSeed();
    QTest::mouseClick(form->Button5, Qt::LeftButton);
    ASSERT_TRUE(TestMessages().isEmpty()) << TestMessages().join('\n').toStdString();
    EXPECT_NE(RandSeed(), before);  // drew from the generator
    ASSERT_EQ(buffer().PageCount(), 1);
    ASSERT_EQ(items(1), 1);
    EXPECT_EQ(rect(1, 0), Expected(1.0, 1.0, form->PaintBox1->width(), form->PaintBox1->height()));

    const TMetafile& mf = *buffer().Pages[0]->FMetafiles[0];
    EXPECT_EQ(mf.Width(), form->PaintBox1->width());
    EXPECT_EQ(mf.Height(), form->PaintBox1->height());
    QImage img(mf.Width(), mf.Height(), QImage::Format_RGB32);
    img.fill(Qt::white);
    {
        // The scope ends the painter before the pixels are read.
        QPainter p(&img);
        p.drawPicture(0, 0, mf.Picture());
    }
    // Red text right of x = 100 in the rows below y = 20; nothing the
    // scribble draws is pure red there in every pixel it touches, so count.
    int red = 0, coloured = 0;
    // The box covers at most 25 rows by 300 columns, and the count has to pass 100 of those
    // pixels.
    for (int y = 20; y < std::min(img.height(), 45); ++y)
        for (int x = 100; x < std::min(img.width(), 400); ++x)
            if (img.pixel(x, y) == qRgb(255, 0, 0)) ++red;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixel(x, y) != qRgb(255, 255, 255)) ++coloured;
    EXPECT_GT(red, 100);
    // Each red pixel is also counted as coloured, so a larger total proves that something besides
    // the red text was drawn.
    EXPECT_GT(coloured, red);  // the lines as well
}

TEST_F(DemoCommands, ClearThenPreviewOpensOnAnEmptyBuffer) {
    form->Button6Click();
    QTest::mouseClick(form->Button3, Qt::LeftButton);
    EXPECT_EQ(buffer().PageCount(), 0);
    TPrintPreview_form& preview = buffer().Form();
    bool open = false, areaHidden = false;
    // Both flags start false, so they also show that the timer ran during the press.
    QTimer::singleShot(100, [&] {
        open = preview.isVisible();
        // The paint handler is called directly, so the result does not depend on a paint having
        // arrived by then.
        preview.PaintAreaPaint(preview.PaintArea);
        areaHidden = preview.PaintArea->isHidden();
        preview.CloseButton->click();
    });
    QTest::mouseClick(form->Button4, Qt::LeftButton);
    EXPECT_TRUE(open);
    EXPECT_TRUE(areaHidden);
    EXPECT_FALSE(preview.isVisible());
    EXPECT_TRUE(TestMessages().isEmpty()) << TestMessages().join('\n').toStdString();
}

TEST_F(DemoCommands, WithoutABufferTheButtonsReportItAndChangeNothing) {
    // The errors unwind through Qt's click delivery; the buttons are made
    // while the checker looks away, so that their guarded-pointer blocks are too.
    QtUnwindLeaksIgnored ignored;
    form.reset();
    form = std::make_unique<TForm1>();
    // The destructor runs FormDestroy again later; resetting an empty pointer and setting the flag
    // twice changes nothing.
    form->FormDestroy();
    EXPECT_EQ(form->Printout, nullptr);
    EXPECT_THROW(form->Button1Click(), EPrinter);
    for (QPushButton* b : {form->Button1, form->Button2, form->Button3, form->Button4, form->Button5, form->Button6})
        QTest::mouseClick(b, Qt::LeftButton);
    // One message for each click; the direct call above threw to the test and left none.
    ASSERT_EQ(TestMessages().size(), 6);
    for (const QString& m : TestMessages())
        EXPECT_EQ(m, QStringLiteral("There is no print buffer"));
}

TEST_F(DemoCommands, FormDestroyReleasesTheBufferAndItsPreview) {
    form->Button1Click();
    // QPointer turns null when its object is destroyed. No event loop runs between the reset and
    // the checks, so a deletion merely queued for later would fail them.
    QPointer<TPrintPreview_form> preview = &form->Printout->Form();
    QPointer<TPanelWithCanvas> view = form->Printout->Pages[0]->FControls[0].data();
    form.reset();
    EXPECT_TRUE(preview.isNull());
    EXPECT_TRUE(view.isNull());
}

}  // namespace
