/*
 * Checks how pages of pictures are laid out, selected, resized and painted in the preview form.
 * Rectangles are kept in printer pixels, and ShowPage scales them by page area width / sheet width
 * into view bounds, while a resize or the handle's OnMoved converts the view back into its
 * rectangle. A layout happens when the page or the zoom changes, so repeated calls leave the views
 * alone. Tests set the global printer metrics and the page area before showing a page, since the
 * expected numbers follow from both.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>

#include "Canvas.h"
#include "Handles.h"
#include "Metafile.h"
#include "Panel.h"
#include "Print_preview.h"
#include "PreviewTestSupport.h"
#include "testing/TestSupport.h"

namespace {

QRect Bounds(const QWidget* w) { return w->geometry(); }

// A buffer on a 4800 x 6600 sheet at 600 printer pixels per inch, its page
// area 600 pixels wide (zoom factor 0.125).
class PageView : public ::testing::Test {
protected:
    void SetUp() override {
        // The metrics are global, so they are saved here and put back in TearDown to keep these
        // values out of other tests.
        saved_ = PrinterMetrics;
        PrinterMetrics.PageWidth = 4800;
        PrinterMetrics.PageHeight = 6600;
        PrinterMetrics.DpiX = PrinterMetrics.DpiY = 600;
        PrinterMetrics.ScreenDpiX = PrinterMetrics.ScreenDpiY = 96;
        PrinterMetrics.MarginLeft = PrinterMetrics.MarginTop = 600;
        PrinterMetrics.MarginRight = PrinterMetrics.MarginBottom = 600;
        // Sets the zoom factor: 600 / 4800 = 0.125, one view pixel for 8 printer pixels. The
        // height of 825 is 6600 at the same factor.
        form().PaintArea->SetBounds(15, 15, 600, 825);
        TestMessages().clear();
    }
    void TearDown() override {
        form().hide();
        PrinterMetrics = saved_;
    }
    TPrintPreview_form& form() { return buffer.Form(); }
    // Pages count from 1 and items from 0, as in ShowPage and the item lists. Nothing checks the
    // range, so the item must have been added first.
    TPanelWithCanvas* view(int page, int item) { return buffer.Pages[page - 1]->FControls[item].data(); }
    TRect& rect(int page, int item) { return buffer.Pages[page - 1]->FRects[item]; }
    // Page 1 holds the worked example's 400 x 300 picture at (1, 3) inches.
    void AddWorkedExample() { buffer.AddMetafile(1, Picture(400, 300, clRed), 1.0, 3.0); }

    TPrintout buffer;

private:
    TPrinterMetrics saved_;
};

}  // namespace

TEST_F(PageView, LaysOutTheItemsAtTheZoomFactorAndSelectsTheFirst) {
    AddWorkedExample();
    buffer.AddMetafile(1, Picture(96, 96, clBlue), 4.0, 0.5);
    ASSERT_EQ(rect(1, 0), (TRect{600, 1800, 3100, 3675}));
    buffer.ShowPage(1);

    // Round(387.5) = 388 and Round(459.375) = 459.
    EXPECT_EQ(Bounds(view(1, 0)), QRect(75, 225, 313, 234));
    // Edges are rounded, not sizes, and halves go to the even number: 37.5 becomes 38 and 112.5
    // becomes 112, so the height is 74 and not 75.
    EXPECT_EQ(Bounds(view(1, 1)), QRect(300, 38, 75, 74));
    EXPECT_EQ(rect(1, 0), (TRect{600, 1800, 3100, 3675}));  // not written back
    EXPECT_EQ(view(1, 0)->parentWidget(), form().PaintArea);
    EXPECT_EQ(view(1, 1)->parentWidget(), form().PaintArea);
    EXPECT_FALSE(view(1, 0)->isHidden());
    EXPECT_EQ(buffer.ShownPage, 1);
    EXPECT_EQ(buffer.LastScale, 0.125);
    EXPECT_EQ(form().CurrentPage, 1);
    EXPECT_EQ(form().Panel2->Caption(), QStringLiteral("Page 1 of 1"));
    ASSERT_EQ(form().StretchHandle1->ChildCount(), 1);
    EXPECT_EQ(form().StretchHandle1->Children(0), view(1, 0));
}

TEST_F(PageView, ItemViewsAreConfiguredPanelsThatPaintTheirPicture) {
    AddWorkedExample();
    TPanelWithCanvas* v = view(1, 0);
    EXPECT_EQ(v->parentWidget(), nullptr);  // no parent until its page is shown
    EXPECT_TRUE(v->isHidden());
    EXPECT_EQ(v->Color(), clWindow);
    EXPECT_EQ(v->BevelOuter(), bvNone);
    EXPECT_EQ(v->BevelInner(), bvNone);
    // The view's tag carries the address of the picture it paints, so that picture has to live as
    // long as the view uses it.
    EXPECT_EQ(v->Tag(), reinterpret_cast<std::intptr_t>(buffer.Pages[0]->FMetafiles[0].get()));

    buffer.ShowPage(1);
    const QImage img = v->grab().toImage();
    ASSERT_EQ(img.size(), QSize(313, 234));
    // Opposite corners and the centre show that the picture is stretched over the whole view.
    for (QPoint p : {QPoint(0, 0), QPoint(156, 117), QPoint(312, 233)})
        EXPECT_EQ(img.pixel(p), QColor(Qt::red).rgb()) << p.x() << ',' << p.y();
}

TEST_F(PageView, ResizingOrMovingAViewRecomputesItsPageRectangle) {
    AddWorkedExample();
    buffer.ShowPage(1);
    TPanelWithCanvas* v = view(1, 0);

    v->SetBounds(75, 225, 320, 234);  // resized by the handle
    // The view's edges times 8: 75 + 320 = 395 gives 3160 and 225 + 234 = 459 gives 3672. The
    // bottom was 3675 before, so a resize takes over the rounded view edge even if that edge did
    // not move.
    EXPECT_EQ(rect(1, 0), (TRect{600, 1800, 3160, 3672}));

    // A move alone raises no resize notification; the handle's OnMoved runs it.
    v->move(100, 230);
    EXPECT_EQ(rect(1, 0), (TRect{600, 1800, 3160, 3672}));
    form().StretchHandle1Moved(form().StretchHandle1);
    // Again edges times 8: 100, 230, 420 and 464 give 800, 1840, 3360 and 3712.
    EXPECT_EQ(rect(1, 0), (TRect{800, 1840, 3360, 3712}));

    // The moved rectangle is what the next layout shows and what prints.
    buffer.ShowPage(1);
    EXPECT_EQ(Bounds(v), QRect(100, 230, 320, 234));
    // Showing the same page at the same zoom would do nothing, so forgetting the shown page forces
    // a real layout from the stored rectangle.
    buffer.ShownPage = -1;
    buffer.ShowPage(1);
    EXPECT_EQ(Bounds(v), QRect(100, 230, 320, 234));
}

TEST_F(PageView, AResizeBeforeThePageAreaHasAWidthKeepsTheRectangle) {
    AddWorkedExample();
    // A width of 0 makes the zoom factor 0, from which no page coordinates can be computed, so the
    // resize below must leave the rectangle alone.
    form().PaintArea->SetBounds(15, 15, 0, 0);
    view(1, 0)->SetBounds(1, 2, 30, 40);
    EXPECT_EQ(rect(1, 0), (TRect{600, 1800, 3100, 3675}));
}

TEST_F(PageView, SamePageSameZoomChangesNothingNewZoomOnlyRelaysOut) {
    AddWorkedExample();
    buffer.ShowPage(1);
    TPanelWithCanvas* v = view(1, 0);
    // A plain move raises no resize, so the stored rectangle still has the old position. That
    // makes a second layout visible: it would put the view back at 75.
    v->move(80, 225);  // a change the page does not know of
    buffer.ShowPage(1);
    EXPECT_EQ(Bounds(v), QRect(80, 225, 313, 234));
    EXPECT_EQ(form().StretchHandle1->ChildCount(), 1);  // still selected

    form().PaintArea->SetBounds(15, 15, 1200, 1650);
    buffer.ShowPage(1);
    // At 0.25 the right edge 3100 becomes 775 and the bottom 918.75 becomes 919. The moved
    // position of 80 is lost, as the layout starts from the stored rectangle, and its own resizing
    // of the view is not written back.
    EXPECT_EQ(Bounds(v), QRect(150, 450, 625, 469));
    EXPECT_EQ(rect(1, 0), (TRect{600, 1800, 3100, 3675}));
    EXPECT_EQ(buffer.LastScale, 0.25);
    EXPECT_EQ(form().StretchHandle1->ChildCount(), 0);  // a layout drops the selection
}

TEST_F(PageView, ShowingAnotherPageSwapsTheViews) {
    AddWorkedExample();
    buffer.AddMetafile(2, Picture(96, 96, clBlue), 0, 0);
    buffer.ShowPage(1);
    buffer.ShowPage(2);
    EXPECT_EQ(view(1, 0)->parentWidget(), nullptr);
    EXPECT_EQ(view(2, 0)->parentWidget(), form().PaintArea);
    EXPECT_EQ(form().StretchHandle1->Children(0), view(2, 0));
    // Views of the previous page must lose their parent, or they would stay in the page area and
    // be counted here.
    EXPECT_EQ(form().PaintArea->findChildren<TPanelWithCanvas*>().size(), 1);
    EXPECT_EQ(form().Panel2->Caption(), QStringLiteral("Page 2 of 2"));
}

// Covers the first, middle and last page, numbers outside the range and a buffer without pages.
// Page 0 of 3 still enables both directions, while an empty buffer disables them. A page that does
// not exist hides the area and leaves ShownPage at -1.
TEST_F(PageView, NavigationButtonsFollowThePage) {
    struct Case {
        int pages, n;
        bool back, forward, areaShown;
    };
    const Case cases[] = {
        {3, 2, true, true, true},   {3, 1, false, true, true},   {3, 3, true, false, true},
        {3, 5, true, false, false}, {3, 0, true, true, false},   {1, 1, false, false, true},
        {0, 1, false, false, false}, {0, 3, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.pages << " pages, page " << c.n);
        buffer.Clear();
        PrinterMetrics.PageWidth = 4800;
        // Restores the size for each case, so all start from the same zoom factor.
        form().PaintArea->SetBounds(15, 15, 600, 825);
        for (int p = 0; p < c.pages; ++p) buffer.NewPage();
        buffer.ShowPage(c.n);
        EXPECT_EQ(form().FirstBtn->isEnabled(), c.back);
        EXPECT_EQ(form().PriorBtn->isEnabled(), c.back);
        EXPECT_EQ(form().NextBtn->isEnabled(), c.forward);
        EXPECT_EQ(form().LastBtn->isEnabled(), c.forward);
        EXPECT_EQ(!form().PaintArea->isHidden(), c.areaShown);
        EXPECT_EQ(buffer.ShownPage, c.areaShown ? c.n : -1);
        if (c.areaShown) {
            EXPECT_EQ(form().Panel2->Caption(), QString::asprintf("Page %d of %d", c.n, c.pages));
        }
    }
}

TEST_F(PageView, DrawsTheSheetWithADottedMarginFrame) {
    buffer.NewPage();  // no items: the bare sheet, nothing selected
    form().show();
    form().PaintArea->SetBounds(15, 15, 600, 825);  // showing applied the zoom mode
    buffer.ShowPage(1);
    EXPECT_EQ(form().StretchHandle1->ChildCount(), 0);
    const QImage img = form().PaintArea->grab().toImage();
    ASSERT_EQ(img.size(), QSize(600, 825));
    const QRgb shadow = ToQColor(clBtnShadow).rgb(), face = ToQColor(clBtnFace).rgb();
    EXPECT_EQ(img.pixel(0, 0), shadow);
    EXPECT_EQ(img.pixel(599, 824), shadow);
    EXPECT_EQ(img.pixel(300, 40), face);
    // Margins of 600 printer pixels at 0.125: the frame runs from 74 to 524
    // across and from 74 to 749 down, dotted.
    int dotsLeft = 0, dotsTop = 0;
    for (int y = 100; y < 700; ++y) dotsLeft += img.pixel(74, y) == shadow;
    for (int x = 100; x < 500; ++x) dotsTop += img.pixel(x, 74) == shadow;
    EXPECT_GT(dotsLeft, 200);
    EXPECT_LT(dotsLeft, 500);
    EXPECT_GT(dotsTop, 130);
    EXPECT_LT(dotsTop, 330);
    int dotsRight = 0;
    for (int y = 100; y < 700; ++y) dotsRight += img.pixel(524, y) == shadow;
    EXPECT_GT(dotsRight, 200);
    // A column through the middle of the sheet must stay blank, so nothing is drawn inside the
    // frame.
    for (int y = 100; y < 700; ++y) ASSERT_EQ(img.pixel(300, y), face);
}

TEST_F(PageView, APictureDrawnBeforeAResizeIsPaintedAgain) {
    buffer.NewPage();
    form().show();
    buffer.ShowPage(1);  // drawn outside a paint at 600 wide
    int paints = 0;
    // Replaces the paint handler with a counter, so the grabs below show whether a paint was asked
    // for.
    form().PaintArea->OnPaint = [&](void*) { ++paints; };
    form().PaintArea->SetBounds(15, 15, 1200, 1650);
    form().PaintArea->grab();
    EXPECT_EQ(paints, 1);
    paints = 0;
    // Marks the drawn picture as current, after which a grab must not call OnPaint.
    form().PaintArea->Validate();
    form().PaintArea->grab();  // only copies the picture
    EXPECT_EQ(paints, 0);
}

TEST_F(PageView, ThePageAreaShowsTheCurrentPageWhenItPaints) {
    AddWorkedExample();
    buffer.AddMetafile(2, Picture(96, 96, clBlue), 0, 0);
    // ShowPage is not called here: painting the area has to bring up the page stored in
    // CurrentPage.
    form().CurrentPage = 2;
    form().show();
    form().PaintArea->grab();
    EXPECT_EQ(buffer.ShownPage, 2);
    EXPECT_EQ(view(2, 0)->parentWidget(), form().PaintArea);
    EXPECT_EQ(form().Panel2->Caption(), QStringLiteral("Page 2 of 2"));
    EXPECT_TRUE(TestMessages().isEmpty()) << TestMessages().join('\n').toStdString();
}

TEST_F(PageView, APressOnAViewSelectsIt) {
    AddWorkedExample();
    buffer.AddMetafile(1, Picture(96, 96, clBlue), 4.0, 0.5);
    form().show();
    buffer.ShowPage(1);
    ASSERT_EQ(form().StretchHandle1->Children(0), view(1, 0));
    QTest::mousePress(view(1, 1), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    QTest::mouseRelease(view(1, 1), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    ASSERT_EQ(form().StretchHandle1->ChildCount(), 1);
    EXPECT_EQ(form().StretchHandle1->Children(0), view(1, 1));
    // Had the press written the view's rounded bounds back, the edges 38 and 112 would have given
    // 304 and 896 in place of 300 and 900.
    EXPECT_EQ(rect(1, 1), (TRect{2400, 300, 3000, 900}));  // a press alone changes nothing
}

TEST_F(PageView, ZoomModesSizeThePageArea) {
    PrinterMetrics.PageWidth = 4800;
    PrinterMetrics.PageHeight = 6600;
    form().show();  // the window lays out its panels when it is shown
    form().resize(1000, 803);
    form().WidthButtonClick();
    // The width is the window's 1000 less 45, and the height follows the sheet: 955 x 6600 / 4800
    // = 1313.125.
    EXPECT_EQ(Bounds(form().PaintArea), QRect(15, 15, 955, 1313));
    EXPECT_FALSE(form().FullPage);

    // An outer width of 1008, whatever frame the platform adds.
    const int frame = form().frameGeometry().width() - form().width();
    form().resize(1008 - frame, 803);
    // The result below rests on this height: 700 - 30 = 670, then 670 x 4800 / 6600 gives a width
    // of 487. The left edge of 261 agrees with centring in the outer width: 1008 / 2 - 487 / 2 =
    // 504 - 243.
    ASSERT_EQ(form().sb->height(), 700);
    form().FullButtonClick();
    EXPECT_EQ(Bounds(form().PaintArea), QRect(261, 15, 487, 670));
    EXPECT_TRUE(form().FullPage);
}
