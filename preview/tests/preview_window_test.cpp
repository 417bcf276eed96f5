/*
 * Drives the preview window through its buttons, keys, mouse and dialogs, and then tests the
 * toolbar button class alone. The fixture owns a buffer whose form is the window: Fill() puts
 * pictures on pages, an input changes page, zoom or selection, and the result is read from the
 * form, the buffer's pages and PrinterMetrics. Page rectangles are held in printer units and the
 * views in pixels; the paint area's width over PageWidth converts between them. Calls that run a
 * modal window block, so a timer that closes it is queued first. Messages, metrics and the printer
 * are shared state, which the fixtures reset where a test depends on it.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include "Canvas.h"
#include "Exceptions.h"
#include "ExplorerButton.h"
#include "Handles.h"
#include "Metafile.h"
#include "Numeric.h"
#include "Panel.h"
#include "PgSetup.h"
#include "Print_preview.h"
#include "Printer.h"
#include "PreviewTestSupport.h"
#include "testing/TestSupport.h"

namespace {

// Gives a colour in the form QImage::pixel() returns, so the two can be compared directly.
QRgb Rgb(TColor c) { return ToQColor(c).rgb(); }

// The product is formed in 64 bits, because two pixel and printer-unit sizes multiplied can pass
// the range of an int. The quotient is cut, not rounded: 7 * 3 / 2 gives 10.
int MulDivTruncForTest(int a, int b, int c) { return int(std::int64_t(a) * b / c); }

// A buffer with the printer's real metrics, its window shown.
class PreviewWindow : public ::testing::Test {
protected:
    void SetUp() override {
        // Many tests end by checking that no message was reported, so the list has to start empty.
        TestMessages().clear();
        form().show();
    }
    void TearDown() override { form().hide(); }
    TPrintPreview_form& form() { return buffer.Form(); }
    // Pages count from 1 and items from 0. Both must exist, as nothing is checked here.
    TPanelWithCanvas* view(int page, int item) { return buffer.Pages[page - 1]->FControls[item].data(); }
    // Pages 1 to n, one picture each 1 inch from the left, 1 inch down.
    void Fill(int n) {
        for (int p = 1; p <= n; ++p) buffer.AddMetafile(p, Picture(192, 96, clRed), 1.0, 1.0);
    }

    // gtest builds a new fixture object for each test, so each one starts with a buffer and a
    // window of its own.
    TPrintout buffer;
};

TEST_F(PreviewWindow, LayoutOfTheWindowAndItsToolbar) {
    TPrintPreview_form& f = form();
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Print preview"));
    EXPECT_EQ(f.objectName(), QStringLiteral("PrintPreview_form"));
    EXPECT_EQ(f.Panel3->height(), 73);
    EXPECT_EQ(f.Panel2->height(), 30);
    EXPECT_EQ(f.sb->geometry().top(), 73);
    // QRect::bottom() is the last row inside the rectangle, so one is added to get the row where
    // the next widget begins. The three areas must meet without a gap.
    EXPECT_EQ(f.sb->geometry().bottom() + 1, f.Panel2->geometry().top());

    struct Row {
        TExplorerButton* button;
        const char* caption;
        int left;
    } rows[] = {
        {f.FirstBtn, "First   page", 8},       {f.LastBtn, "Last  page", 62},
        {f.PriorBtn, "Previous page", 116},    {f.NextBtn, "Next  page", 171},
        {f.WidthButton, "Page  width", 225},   {f.FullButton, "Full   page", 279},
        {f.ThisPageBtn, "Print this page", 333}, {f.PrintBtn, "Print all  pages", 387},
        {f.SetupBtn, "Printer  setup", 442},   {f.ClearBtn, "Clear  buffer", 496},
        {f.CloseButton, "Close preview", 550},
    };
    for (const Row& r : rows) {
        ASSERT_NE(r.button, nullptr) << r.caption;
        EXPECT_EQ(r.button->parentWidget(), f.Panel3) << r.caption;
        EXPECT_EQ(r.button->Caption(), QString::fromUtf8(r.caption));
        // The buttons share one size and one top edge; only the left position comes from the
        // table.
        EXPECT_EQ(r.button->geometry(), QRect(r.left, 8, 51, 57)) << r.caption;
        EXPECT_EQ(r.button->Layout(), blBitmapBottom) << r.caption;
        EXPECT_EQ(r.button->Options(), (TExplorerButtonOptions{boMonoDisplay, boPopupMark})) << r.caption;
        EXPECT_TRUE(r.button->WordWrap()) << r.caption;
        EXPECT_FALSE(r.button->Glyph().isNull()) << r.caption;
        EXPECT_EQ(r.button->font().family(), QStringLiteral("Arial")) << r.caption;
        EXPECT_EQ(r.button->font().pixelSize(), 11) << r.caption;
    }

    EXPECT_EQ(f.SnapToGrid->text(), QStringLiteral("Snap to grid"));
    EXPECT_EQ(f.SnapToGrid->geometry(), QRect(410, 6, 97, 17));
    EXPECT_FALSE(f.SnapToGrid->isChecked());
    EXPECT_EQ(f.Edit1->text(), QStringLiteral("8"));
    EXPECT_EQ(f.Edit1->geometry(), QRect(500, 4, 27, 23));
    EXPECT_EQ(f.UpDown1->geometry(), QRect(527, 4, 9, 23));
    EXPECT_EQ(f.UpDown1->Position(), 8);
    EXPECT_EQ(f.UpDown1->Min, 1);
    EXPECT_EQ(f.UpDown1->Max, 32);
    EXPECT_FALSE(f.UpDown1->Wrap);
    EXPECT_EQ(f.UpDown1->Associate, f.Edit1);
    ASSERT_NE(f.PageSetupDialog1, nullptr);
    EXPECT_EQ(f.PageSetupDialog1->Margins, (TRect{1000, 1000, 1000, 1000}));
    // A grid of 1 pixel means no snapping, in step with the unticked box.
    EXPECT_EQ(f.StretchHandle1->GridX(), 1);
}

TEST_F(PreviewWindow, NavigationButtonsWalkThePages) {
    Fill(3);
    // Starting in the middle keeps the First button enabled; click() on a disabled button would do
    // nothing.
    buffer.ShowPage(2);
    form().FirstBtn->click();
    EXPECT_EQ(form().CurrentPage, 1);
    EXPECT_FALSE(form().FirstBtn->isEnabled());
    EXPECT_FALSE(form().PriorBtn->isEnabled());
    EXPECT_TRUE(form().NextBtn->isEnabled());
    form().NextBtn->click();
    EXPECT_EQ(form().CurrentPage, 2);
    EXPECT_EQ(form().Panel2->Caption(), QStringLiteral("Page 2 of 3"));
    form().LastBtn->click();
    EXPECT_EQ(form().CurrentPage, 3);
    EXPECT_FALSE(form().NextBtn->isEnabled());
    EXPECT_FALSE(form().LastBtn->isEnabled());
    EXPECT_TRUE(form().PriorBtn->isEnabled());
    form().PriorBtn->click();
    EXPECT_EQ(form().CurrentPage, 2);
    // The freshly shown page has its first item selected.
    ASSERT_EQ(form().StretchHandle1->ChildCount(), 1);
    EXPECT_EQ(form().StretchHandle1->Children(0), view(2, 0));
}

// After the buffer shrank (cleared and refilled) the window shows a page
// that exists; an empty buffer says so and offers nothing to print.
TEST_F(PreviewWindow, TheCurrentPageFollowsTheBufferAndAnEmptyOneSaysSo) {
    Fill(3);
    buffer.ShowPage(3);
    // Clearing takes the current page back to 1 even though no page 1 exists. The caption and the
    // disabled buttons are what tell the user that the buffer is empty.
    buffer.Clear();
    EXPECT_EQ(form().CurrentPage, 1);
    EXPECT_EQ(form().Panel2->Caption(), QStringLiteral("No pages"));
    for (QWidget* b : {form().ThisPageBtn, form().PrintBtn, form().FirstBtn, form().PriorBtn, form().NextBtn,
                       form().LastBtn})
        EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
    // The paint handler is called directly, so the test need not wait for a paint event. With no
    // page to show it hides the area; the same call after the refill brings it back.
    form().PaintAreaPaint(form().PaintArea);
    EXPECT_TRUE(form().PaintArea->isHidden());
    EXPECT_EQ(form().Panel2->Caption(), QStringLiteral("No pages"));

    Fill(2);
    EXPECT_TRUE(form().ThisPageBtn->isEnabled());
    EXPECT_TRUE(form().PrintBtn->isEnabled());
    EXPECT_EQ(form().Panel2->Caption(), QStringLiteral("Page 1 of 2"));
    form().PaintAreaPaint(form().PaintArea);
    EXPECT_FALSE(form().PaintArea->isHidden());
    EXPECT_EQ(buffer.ShownPage, 1);

    // Pages added behind the shown one: the count in the status follows.
    buffer.AddMetafile(4, Picture(10, 10, clRed), 0, 0);
    // A picture added to page 4 of a two-page buffer brings page 3 into being as well, so the
    // count goes from 2 to 4 while page 1 stays on show.
    EXPECT_EQ(form().Panel2->Caption(), QStringLiteral("Page 1 of 4"));
    EXPECT_TRUE(TestMessages().isEmpty()) << TestMessages().join('\n').toStdString();
}

TEST_F(PreviewWindow, ReopeningOnAShorterBufferShowsItsLastPage) {
    Fill(3);
    buffer.ShowPage(3);
    form().hide();
    form().CurrentPage = 5;  // as if left there by a buffer since shortened
    form().show();
    // Showing the window brings a page number past the end down to the last page: 5 becomes 3.
    EXPECT_EQ(form().CurrentPage, 3);
    // grab() paints the area at once, without waiting for the event loop.
    form().PaintArea->grab();
    EXPECT_EQ(buffer.ShownPage, 3);
    EXPECT_EQ(form().Panel2->Caption(), QStringLiteral("Page 3 of 3"));
}

TEST_F(PreviewWindow, ZoomModeChangesDropTheSelectionOnlyWhenTheModeChanges) {
    Fill(1);
    buffer.ShowPage(1);
    ASSERT_TRUE(form().FullPage);
    ASSERT_EQ(form().StretchHandle1->ChildCount(), 1);
    form().FullButton->click();  // already full page
    // Pressing the button of the mode already in use changes no layout, so the selection may stay.
    // After a real change the views no longer fit the new zoom until the page is laid out again,
    // so the selection is dropped.
    EXPECT_EQ(form().StretchHandle1->ChildCount(), 1);
    form().WidthButton->click();
    EXPECT_FALSE(form().FullPage);
    EXPECT_EQ(form().StretchHandle1->ChildCount(), 0);
    EXPECT_EQ(form().PaintArea->geometry().topLeft(), QPoint(15, 15));
    // Page-width mode follows the window's width less 45 pixels: a window 900 wide gives an area
    // of 855. Full-page mode follows the height of the scroll area less 30.
    EXPECT_EQ(form().PaintArea->width(), form().width() - 45);
    buffer.ShowPage(1);  // lays the page out again at the new zoom
    form().FullButton->click();
    EXPECT_TRUE(form().FullPage);
    EXPECT_EQ(form().PaintArea->height(), form().sb->height() - 30);
}

TEST_F(PreviewWindow, ClearEmptiesTheBufferAndRereadsTheMetrics) {
    Fill(2);
    buffer.ShowPage(1);
    const TPrinterMetrics real = PrinterMetrics;
    // The metrics are spoiled on purpose. A PageWidth of 1 cannot come from a real printer, so the
    // right value below proves that they were read again.
    PrinterMetrics.PageWidth = 1;
    PrinterMetrics.PageHeight = 1;
    form().ClearBtn->click();
    EXPECT_EQ(buffer.PageCount(), 0);
    EXPECT_EQ(PrinterMetrics.PageWidth, real.PageWidth);
    // The zoom is worked out again after the metrics were read, and the window stays in full-page
    // mode.
    EXPECT_EQ(form().PaintArea->height(), form().sb->height() - 30);
    form().PaintAreaPaint(form().PaintArea);
    EXPECT_TRUE(form().PaintArea->isHidden());
    for (QWidget* b : {form().FirstBtn, form().PriorBtn, form().NextBtn, form().LastBtn})
        EXPECT_FALSE(b->isEnabled());
}

TEST_F(PreviewWindow, CancelledPageSetupStillRereadsTheMetricsAndConfirmedMarginsCount) {
    Fill(1);
    form().WidthButton->click();
    // Spoiled as in the Clear test, to show that the metrics are read again even when the dialog
    // is cancelled.
    PrinterMetrics.PageWidth = 1;
    PrinterMetrics.PageHeight = 1;
    // Fires inside the modal loop that the click on SetupBtn starts. The click returns only after
    // this has rejected the dialog, so the timer has to be queued first.
    QTimer::singleShot(100, [] {
        if (auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dlg->reject();
    });
    form().SetupBtn->click();
    EXPECT_GT(PrinterMetrics.PageWidth, 1);
    // Zoom re-applied with the metrics read again.
    EXPECT_GT(form().PaintArea->height(), 1);
    EXPECT_FALSE(form().FullPage);

    // Margins the dialog holds are the ones the metrics use.
    form().PageSetupDialog1->Margins = TRect{500, 250, 1250, 2000};
    buffer.RefreshPrinterMetrics();
    EXPECT_DOUBLE_EQ(PrinterMetrics.MarginLeftIn, 0.5);
    EXPECT_EQ(PrinterMetrics.MarginTop, Round(PrinterMetrics.DpiY * 0.25));
}

TEST_F(PreviewWindow, GridSettingFollowsTheCheckBoxAndTheUpDown) {
    TPrintPreview_form& f = form();
    // The size is typed before the box is ticked; ticking reads the text and applies it to both
    // directions of the grid.
    f.Edit1->setText(QStringLiteral("16"));
    f.SnapToGrid->click();
    EXPECT_EQ(f.StretchHandle1->GridX(), 16);
    EXPECT_EQ(f.StretchHandle1->GridY(), 16);

    // The step must start from the text in the box, not from the up-down's earlier position of 8,
    // which would give 9 instead of 17.
    f.UpDown1->Step(true);  // from the 16 typed into the box
    EXPECT_EQ(f.Edit1->text(), QStringLiteral("17"));
    EXPECT_EQ(f.StretchHandle1->GridX(), 17);
    f.UpDown1->Step(false);
    f.UpDown1->Step(false);
    EXPECT_EQ(f.StretchHandle1->GridY(), 15);

    // The up-down stays within the grid sizes the handle can snap to.
    f.Edit1->setText(QStringLiteral("32"));
    // At the ends of the range a step changes nothing. It neither leaves 1 to 32 nor wraps round
    // to the other end.
    f.UpDown1->Step(true);
    EXPECT_EQ(f.Edit1->text(), QStringLiteral("32"));
    EXPECT_EQ(f.StretchHandle1->GridX(), 32);
    f.Edit1->setText(QStringLiteral("1"));
    f.UpDown1->Step(false);
    EXPECT_EQ(f.Edit1->text(), QStringLiteral("1"));
    EXPECT_EQ(f.StretchHandle1->GridX(), 1);
    EXPECT_FALSE(f.GridError->isVisibleTo(&f));
    // Unticking the box returns the grid to 1 pixel.
    f.SnapToGrid->click();
    EXPECT_FALSE(f.SnapToGrid->isChecked());
    EXPECT_EQ(f.StretchHandle1->GridX(), 1);
}

// A typed grid size is checked as it is typed and applied when the entry
// ends; one the grid cannot take is refused beside the box (no message box)
// and the grid and the check box stay as they were.
TEST_F(PreviewWindow, ARefusedGridSizeIsShownBesideTheBoxAndChangesNothing) {
    TPrintPreview_form& f = form();
    f.Edit1->setText(QStringLiteral("12"));
    f.SnapToGrid->click();
    ASSERT_EQ(f.StretchHandle1->GridX(), 12);

    // The rows build on each other: a refused entry keeps the grid of the row before it. That is
    // why the first six rows expect 12 and the last, "12abc", expects the 32 set just before.
    // Moving a row means working out the expected sizes again.
    struct Case {
        const char* text;
        bool refused;
        int grid;  // the grid once the entry ends
    } cases[] = {
        {"abc", true, 12}, {"0", true, 12},   {"33", true, 12}, {"128", true, 12}, {"", true, 12},
        {"-4", true, 12},  {"20", false, 20}, {" 9", false, 9}, {"32", false, 32}, {"12abc", true, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const int before = f.StretchHandle1->GridX();
        f.Edit1->selectAll();
        QTest::keyClick(f.Edit1, Qt::Key_Backspace);
        // The keys arrive one by one and the entry is checked at each, so "128" passes through the
        // acceptable 1 and 12 before it is refused. The checks below look at the state after the
        // last key.
        QTest::keyClicks(f.Edit1, QString::fromUtf8(c.text));
        EXPECT_EQ(f.GridError->isVisibleTo(&f), c.refused);
        if (c.refused) {
            EXPECT_EQ(f.GridError->text(), QStringLiteral("The grid size is a whole number from 1 to 32"));
        }
        EXPECT_EQ(f.StretchHandle1->GridX(), before) << "applied only when the entry ends";
        // Return ends the entry. A good size takes effect now; a refused one leaves the grid
        // alone, and snapping stays ticked in both cases.
        QTest::keyClick(f.Edit1, Qt::Key_Return);
        EXPECT_EQ(f.StretchHandle1->GridX(), c.grid);
        EXPECT_EQ(f.StretchHandle1->GridY(), c.grid);
        EXPECT_TRUE(f.SnapToGrid->isChecked());
    }

    // Ticking the box while it holds a refused entry: no snapping, and the
    // check box says so.
    f.SnapToGrid->click();
    // The last click unticked the box, so the grid is back at 1 and the next click will try to
    // turn snapping on.
    ASSERT_EQ(f.StretchHandle1->GridX(), 1);
    f.Edit1->setText(QStringLiteral("abc"));
    f.SnapToGrid->click();
    EXPECT_FALSE(f.SnapToGrid->isChecked());
    EXPECT_FALSE(f.StretchHandle1->SnapToGrid());
    EXPECT_TRUE(f.GridError->isVisibleTo(&f));
    f.UpDown1->Step(true);  // the up-down replaces the entry with a size
    EXPECT_FALSE(f.GridError->isVisibleTo(&f));
    EXPECT_TRUE(TestMessages().isEmpty()) << TestMessages().join('\n').toStdString();
}

TEST_F(PreviewWindow, AMoveReportedByTheHandleUpdatesThePageRectangle) {
    Fill(1);
    buffer.ShowPage(1);
    TPanelWithCanvas* v = view(1, 0);
    ASSERT_EQ(form().StretchHandle1->Children(0), v);
    // A copy, not a reference, so it keeps the old place for comparison once the page's rectangle
    // has been updated.
    const TRect before = buffer.Pages[0]->FRects[0];
    v->move(v->x() + 20, v->y());  // a pure move: no resize notification
    // A plain move reaches the view but not the page. The rectangle changes only when the handle
    // reports the move, which the next statement does by hand.
    EXPECT_EQ(buffer.Pages[0]->FRects[0], before);
    form().StretchHandle1->OnMoved(form().StretchHandle1);
    // Pixels per printer unit. With an area 600 pixels wide and a page 4800 units wide the scale
    // is 0.125, so a view at x = 120 is stored as 120 / 0.125 = 960.
    const double scale = double(form().PaintArea->width()) / PrinterMetrics.PageWidth;
    EXPECT_EQ(buffer.Pages[0]->FRects[0].Left, Round(v->x() / scale));
    EXPECT_GT(buffer.Pages[0]->FRects[0].Left, before.Left);
    EXPECT_EQ(buffer.Pages[0]->FRects[0].Top, Round(v->y() / scale));
    // With nothing held the notification does nothing.
    form().StretchHandle1->Detach();
    form().StretchHandle1Moved(form().StretchHandle1);
}

// A drag on the stretch handle with real mouse events, in handle coordinates.
void DragHandle(TStretchHandle* h, QPoint from, QPoint to) {
    // sendEvent delivers at once, so each step has been handled before the next begins. The global
    // position is worked out anew for each event, because the handle may have moved with the drag.
    auto send = [h](QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held, QPoint pos) {
        QMouseEvent e(type, QPointF(pos), QPointF(h->mapToGlobal(pos)), button, held, Qt::NoModifier);
        QApplication::sendEvent(h, &e);
    };
    // A full drag as Qt reports it: a move with no button held, the press, a move with the button
    // held, and the release, whose held set no longer contains the button.
    send(QEvent::MouseMove, Qt::NoButton, Qt::NoButton, from);
    send(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, from);
    send(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, to);
    send(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, to);
}

TEST_F(PreviewWindow, DraggingAnItemSidewaysStoresItsNewPlaceAndSnapsToTheGrid) {
    Fill(1);
    form().WidthButton->click();
    buffer.ShowPage(1);
    TPanelWithCanvas* v = view(1, 0);
    TStretchHandle* h = form().StretchHandle1;
    ASSERT_EQ(h->Children(0), v);
    const TRect before = buffer.Pages[0]->FRects[0];
    const QPoint grip = h->rect().center();
    // The drag starts at the handle's centre, so that it moves the item instead of pulling at an
    // edge. It goes sideways only, a pure move with no change of size.
    DragHandle(h, grip, grip + QPoint(37, 0));
    ASSERT_NE(v->x(), 0);
    const double scale = double(form().PaintArea->width()) / PrinterMetrics.PageWidth;
    // A reference this time, so the checks after the second drag could not read a stale copy.
    const TRect& r = buffer.Pages[0]->FRects[0];
    EXPECT_EQ(r.Left, Round(v->x() / scale));
    EXPECT_GT(r.Left, before.Left);
    EXPECT_EQ(r.Right - r.Left, Round(v->width() / scale));
    EXPECT_EQ(r.Top, Round(v->y() / scale));
    // It prints where it is shown: a re-layout keeps it there.
    const QRect shown = v->geometry();
    buffer.LayoutPage(1, scale);
    // The place goes from pixels to printer units and back again. The rounding on the way must not
    // shift the view by a pixel, or the item would creep with each layout.
    EXPECT_EQ(v->geometry(), shown);

    form().Edit1->setText(QStringLiteral("16"));
    form().SnapToGrid->click();
    // The view is attached again after the layout, so that the second drag surely works on it.
    h->Attach(v);
    DragHandle(h, h->rect().center(), h->rect().center() + QPoint(21, 0));
    // Snapping is judged by where the item ends up, a multiple of 16 such as 48 or 64, and not by
    // the 21 pixels the mouse travelled.
    EXPECT_EQ(v->x() % 16, 0) << v->x();
    EXPECT_EQ(buffer.Pages[0]->FRects[0].Left, Round(v->x() / scale));
}

TEST_F(PreviewWindow, PageSetupSampleShowsTheCurrentPage) {
    Fill(1);
    form().CurrentPage = 1;
    QImage img(200, 100, QImage::Format_RGB32);
    img.fill(Qt::white);
    TCanvas c;
    c.Begin(&img);
    const TRect whole{0, 0, 200, 100};
    // The result tells the dialog whether the part is taken care of. The sample text is claimed,
    // so no placeholder covers the page; the other parts stay with the dialog.
    EXPECT_FALSE(form().PageSetupDialog1PaintPage(nullptr, pwFullPage, &c, whole));
    EXPECT_TRUE(form().PageSetupDialog1PaintPage(nullptr, pwSampleText, &c, whole));
    for (TPSPaintWhat w : {pwMinimumMargins, pwMargins, pwEnvelopeStamp, pwReturnAddress})
        EXPECT_FALSE(form().PageSetupDialog1PaintPage(nullptr, w, &c, whole));
    c.End();
    // The picture sits 1 inch in: at this scale left of the middle, near the top.
    const double sx = 200.0 / PrinterMetrics.PageWidth, sy = 100.0 / PrinterMetrics.PageHeight;
    const QPoint inside(int(sx * (PrinterMetrics.DpiX + 1.0 * PrinterMetrics.DpiX)),
                        int(sy * (PrinterMetrics.DpiY + 0.5 * PrinterMetrics.DpiY)));
    EXPECT_EQ(img.pixel(inside), Rgb(clRed));
    EXPECT_EQ(img.pixel(199, 99), Rgb(clWhite));

    form().CurrentPage = 4;  // no such page: nothing drawn
    img.fill(Qt::white);
    c.Begin(&img);
    EXPECT_FALSE(form().PageSetupDialog1PaintPage(nullptr, pwFullPage, &c, whole));
    c.End();
    EXPECT_EQ(img.pixel(inside), Rgb(clWhite));
    // False from the first handler lets the sample go ahead; true would suppress it.
    EXPECT_FALSE(form().PageSetupDialog1InitPaintPage(nullptr, 0, ptPaper, ppoPortrait, prtFilePrinter, nullptr));
}

TEST_F(PreviewWindow, ShowPreviewRunsModallyUntilCloseAndShowsThePageArea) {
    // SetUp has already shown the window. It is hidden so that ShowPreview() can open it for its
    // modal run.
    form().hide();
    Fill(2);
    // Hidden beforehand, so that finding it shown during the run proves that opening the preview
    // brings it back.
    form().PaintArea->hide();
    bool areaShown = false;
    // ShowPreview() blocks until the window closes, so the look inside has to come from a timer
    // running in its loop, and that timer must also close the window.
    QTimer::singleShot(100, [&] {
        areaShown = !form().PaintArea->isHidden();
        form().CloseButton->click();
    });
    buffer.ShowPreview();
    EXPECT_TRUE(areaShown);
    EXPECT_FALSE(form().isVisible());
    EXPECT_TRUE(TestMessages().isEmpty()) << TestMessages().join('\n').toStdString();

    // It reopens on the page it showed last.
    buffer.ShowPage(2);
    int pageOnOpen = 0;
    QTimer::singleShot(100, [&] {
        pageOnOpen = form().CurrentPage;
        // Closed through the window itself this time, not with the Close button; either way ends
        // the modal run.
        form().close();
    });
    buffer.ShowPreview();
    EXPECT_EQ(pageOnOpen, 2);
}

// The arrow keys move the selected picture (with Shift they resize it) and
// its page rectangle follows, as after a drag: a re-layout keeps it there.
TEST_F(PreviewWindow, KeyboardMovesAndResizesAreRecordedInThePageRectangle) {
    Fill(1);
    buffer.ShowPage(1);
    TPanelWithCanvas* v = view(1, 0);
    TStretchHandle* h = form().StretchHandle1;
    ASSERT_EQ(h->Children(0), v);
    const QRect start = v->geometry();
    const TRect before = buffer.Pages[0]->FRects[0];
    // With the grid at 1, each key press moves the view by one pixel: 20 to the right and 10 down.
    for (int i = 0; i < 20; ++i) QTest::keyClick(h, Qt::Key_Right);
    for (int i = 0; i < 10; ++i) QTest::keyClick(h, Qt::Key_Down);
    ASSERT_EQ(v->pos(), start.topLeft() + QPoint(20, 10));
    const double scale = double(form().PaintArea->width()) / PrinterMetrics.PageWidth;
    // A reference, so the checks after the resize below read the rectangle as it is by then.
    const TRect& r = buffer.Pages[0]->FRects[0];
    EXPECT_EQ(r.Left, Round(v->x() / scale));
    EXPECT_EQ(r.Top, Round(v->y() / scale));
    EXPECT_EQ(r.Right - r.Left, Round(v->width() / scale));
    EXPECT_GT(r.Left, before.Left);
    EXPECT_GT(r.Top, before.Top);

    // With Shift the top left corner stays put and the far edges move: six presses of Right add 6
    // to the width, and one of Up takes 1 from the height.
    for (int i = 0; i < 6; ++i) QTest::keyClick(h, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(h, Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(v->pos(), start.topLeft() + QPoint(20, 10));
    EXPECT_EQ(v->size(), start.size() + QSize(6, -1));
    // The right edge is the stored left edge plus the rounded width, not the rounded pixel edge.
    // The two can differ by one: a left of 10.4 and a width of 10.4 give 10 + 10 = 20, while 20.8
    // rounds to 21.
    EXPECT_EQ(r.Right, r.Left + Round(v->width() / scale));
    EXPECT_EQ(r.Bottom, r.Top + Round(v->height() / scale));

    // A page change and back lays the page out from the rectangles: the
    // picture stays where the keys put it.
    const QRect shown = v->geometry();
    // A second page is needed so that page 1 can be left and shown again.
    buffer.NewPage();
    buffer.ShowPage(2);
    buffer.ShowPage(1);
    EXPECT_EQ(v->geometry(), shown);
}

// The window opens maximised: the page is laid out for the size it opens
// at, and again whenever it is resized, in the zoom mode it is in.
TEST_F(PreviewWindow, ThePageFollowsTheWindowSizeInItsZoomMode) {
    form().hide();
    Fill(1);
    // Filled in while the window is open, because by the time ShowPreview() returns it has been
    // closed.
    QRect area, scroll;
    QSize window;
    QTimer::singleShot(200, [&] {
        area = form().PaintArea->geometry();
        scroll = form().sb->geometry();
        window = form().size();
        form().close();
    });
    buffer.ShowPreview();
    ASSERT_GT(window.width(), 666) << "opened maximised";
    EXPECT_EQ(area.height(), scroll.height() - 30);
    // The width follows from the height and the page's proportions, cut to a whole pixel. An area
    // 1000 high for a page of 4800 by 6600 units would be 727 wide, from 727.27.
    EXPECT_EQ(area.width(), MulDivTruncForTest(area.height(), PrinterMetrics.PageWidth, PrinterMetrics.PageHeight));

    form().show();
    form().WidthButton->click();
    form().resize(900, 700);
    EXPECT_FALSE(form().FullPage);
    // Resizing keeps the mode and applies its rule to the new size: 900 - 45 = 855 here, and the
    // height rule after the switch to full page.
    EXPECT_EQ(form().PaintArea->width(), 900 - 45);
    form().FullButton->click();
    form().resize(700, 640);
    EXPECT_TRUE(form().FullPage);
    EXPECT_EQ(form().PaintArea->height(), form().sb->height() - 30);
}

// Keys for the toolbar: pages, zoom, print all, close; each does nothing
// while its button is disabled.
TEST_F(PreviewWindow, ToolbarShortcutsAndTabFocus) {
    Fill(3);
    form().activateWindow();
    // Shortcuts and focus work only in the active window, and activation may arrive late, so the
    // test waits for it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form()));
    buffer.ShowPage(1);
    QWidget* w = &form();
    QTest::keyClick(w, Qt::Key_PageDown);
    EXPECT_EQ(form().CurrentPage, 2);
    QTest::keyClick(w, Qt::Key_End);
    EXPECT_EQ(form().CurrentPage, 3);
    QTest::keyClick(w, Qt::Key_PageDown);  // no next page
    // On the last page the Next button is disabled, and its key must be ignored with it rather
    // than run past the end.
    EXPECT_EQ(form().CurrentPage, 3);
    QTest::keyClick(w, Qt::Key_PageUp);
    EXPECT_EQ(form().CurrentPage, 2);
    QTest::keyClick(w, Qt::Key_Home);
    EXPECT_EQ(form().CurrentPage, 1);
    QTest::keyClick(w, Qt::Key_PageUp);  // no previous page
    EXPECT_EQ(form().CurrentPage, 1);
    EXPECT_EQ(buffer.ShownPage, 1);
    QTest::keyClick(w, Qt::Key_1, Qt::ControlModifier);
    EXPECT_FALSE(form().FullPage);
    QTest::keyClick(w, Qt::Key_0, Qt::ControlModifier);
    EXPECT_TRUE(form().FullPage);

    // Tab walks the toolbar; Space presses the focused button, which shows
    // that it has the focus.
    const QImage unfocused = form().NextBtn->grab().toImage();
    form().LastBtn->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), form().LastBtn);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);  // past the disabled "Previous page"
    EXPECT_EQ(QApplication::focusWidget(), form().NextBtn);
    EXPECT_NE(form().NextBtn->grab().toImage(), unfocused);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(form().CurrentPage, 2);
    // TabFocus lets Tab reach a button while a mouse click does not move the focus to it.
    for (TExplorerButton* b : {form().PriorBtn, form().PrintBtn, form().CloseButton})
        EXPECT_EQ(b->focusPolicy(), Qt::TabFocus) << b->objectName().toStdString();
    EXPECT_TRUE(TestMessages().isEmpty()) << TestMessages().join('\n').toStdString();
}

// A page change by a toolbar click selects the new page's first picture;
// the clicked button still sees the pointer leave afterwards and is not
// left drawn raised.
TEST_F(PreviewWindow, AClickedToolbarButtonSeesThePointerLeaveAfterAPageChange) {
    Fill(3);
    form().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form()));
    buffer.ShowPage(1);
    // The mouse events go to the native window, so Qt works out which widget is under the pointer
    // and sends the enter and leave events itself. Events sent straight to the button would skip
    // what this test is about.
    QWindow* window = form().windowHandle();
    const QPoint onNext = form().NextBtn->mapTo(&form(), QPoint(25, 28));
    // A point to the right of the last button, which ends at 550 + 51 = 601. The next move then
    // really enters the Next button.
    QTest::mouseMove(window, form().Panel3->mapTo(&form(), QPoint(640, 30)));
    QTest::mouseMove(window, onNext);
    ASSERT_TRUE(form().NextBtn->underMouse());
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, onNext);
    ASSERT_EQ(form().CurrentPage, 2);
    ASSERT_EQ(form().StretchHandle1->ChildCount(), 1);
    const QPoint onPanel = form().Panel2->mapTo(&form(), QPoint(200, 15));
    QTest::mouseMove(window, onPanel);
    QTest::mouseMove(window, onPanel + QPoint(5, 0));
    EXPECT_FALSE(form().NextBtn->underMouse());
    // A widget still holding the mouse would receive the pointer's events in place of the one
    // beneath it, and the button would not learn that the pointer had left.
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
}

// ---- Printing from the toolbar

int PdfPages(const QString& file) { return testsupport::ReadPdfInfo(file).pages; }

// The window printing to "Print to PDF", into files of a folder of its own.
class PreviewWindowPdf : public PreviewWindow {
protected:
    void SetUp() override {
        // Skipped before the window or the printer is touched. gtest still calls TearDown(), which
        // recognises this case by savedIndex_ being -1.
        if (!testsupport::HaveTool(QStringLiteral("pdfinfo"))) GTEST_SKIP() << "no pdfinfo";
        ASSERT_TRUE(dir.isValid());
        PreviewWindow::SetUp();
        TPrinter& pr = Printer();
        savedIndex_ = pr.PrinterIndex();
        pr.SetPrinterIndex(int(pr.Printers().indexOf(TPrinter::PdfPrinterName())));
        // The metrics belong to the chosen printer, so they are read again after the switch and
        // before a test places pictures.
        buffer.RefreshPrinterMetrics();
    }
    void TearDown() override {
        if (savedIndex_ < 0) return;  // skipped before anything changed
        Printer().SetOutputFileName(QString());
        // The printer is restored for the tests that follow, and the base class then hides the
        // window.
        Printer().SetPrinterIndex(savedIndex_);
        PreviewWindow::TearDown();
    }
    // A file of the folder, made the PDF printer's output.
    QString Target(const char* name) {
        const QString file = dir.filePath(QString::fromUtf8(name));
        // The file name stays set on the shared printer until the next call, so a test asks for a
        // new target before each job to keep the outputs apart.
        Printer().SetOutputFileName(file);
        return file;
    }

    QTemporaryDir dir;

private:
    // -1 until SetUp has chosen the PDF printer, which tells TearDown whether there is anything to
    // restore.
    int savedIndex_ = -1;
};

TEST_F(PreviewWindowPdf, PrintButtonsPrintThisPageOrAllPagesToPdf) {
    Fill(3);
    buffer.ShowPage(2);
    // Set to a known text, so that the check after printing shows whether the status line is back
    // as it was.
    form().Panel2->SetCaption(QStringLiteral("Page 2 of 3"));

    const QString one = Target("one.pdf");
    form().ThisPageBtn->click();
    EXPECT_EQ(PdfPages(one), 1);
    EXPECT_EQ(form().Panel2->Caption(), QStringLiteral("Page 2 of 3"));

    const QString all = Target("all.pdf");
    form().PrintBtn->click();
    // The same three-page buffer gave one page above. Counting the pages in the files is what
    // tells the two buttons apart.
    EXPECT_EQ(PdfPages(all), 3);
    EXPECT_FALSE(Printer().Printing());
    EXPECT_TRUE(TestMessages().isEmpty()) << TestMessages().join('\n').toStdString();
}

TEST_F(PreviewWindowPdf, CtrlPPrintsAllPagesAndEscapeCloses) {
    // The output file is named before the preview opens, because Ctrl+P prints while ShowPreview()
    // is still running.
    const QString all = Target("all.pdf");
    form().hide();
    Fill(2);
    bool closed = false;
    QTimer::singleShot(200, [&] {
        QTest::keyClick(&form(), Qt::Key_P, Qt::ControlModifier);
        QTest::keyClick(&form(), Qt::Key_Escape);
        closed = !form().isVisible();
        // If Escape did not close the window, ShowPreview() would never return. The result is
        // noted first, so closing it here does not hide the failure.
        if (!closed) form().close();
    });
    buffer.ShowPreview();
    EXPECT_EQ(PdfPages(all), 2);
    EXPECT_TRUE(closed);
}

// ---- The toolbar button itself

TEST(ExplorerButton, GlyphGoesWhereLayoutSaysAndClicksReachOnClick) {
    TExplorerButton b;
    b.setGeometry(0, 0, 51, 57);
    QPixmap glyph(16, 16);
    glyph.fill(Qt::blue);
    b.SetGlyph(glyph);
    b.SetCaption(QStringLiteral("Print all  pages"));
    b.SetWordWrap(true);
    EXPECT_TRUE(b.autoRaise());

    b.SetLayout(blBitmapBottom);
    EXPECT_GT(b.GlyphRect().top(), b.CaptionRect().bottom());
    // The last row of a button 57 high is 56, and 3 pixels are kept free below the glyph, which
    // puts its bottom row at 53.
    EXPECT_EQ(b.GlyphRect().bottom(), 57 - 1 - 3);
    b.SetLayout(blBitmapTop);
    EXPECT_LT(b.GlyphRect().bottom(), b.CaptionRect().top());
    b.SetLayout(blBitmapLeft);
    EXPECT_LT(b.GlyphRect().right(), b.CaptionRect().left());
    b.SetLayout(blBitmapRight);
    EXPECT_GT(b.GlyphRect().left(), b.CaptionRect().right());
    b.SetLayout(TExplorerButtonLayout(9));  // not a layout: ignored
    EXPECT_EQ(b.Layout(), blBitmapRight);

    // The glyph is painted; boMonoDisplay shows it grey until the mouse is over it.
    b.SetLayout(blBitmapBottom);
    b.show();
    // Read after the layout was set, since the glyph's place depends on it. The centre is used
    // because the whole glyph is one plain colour.
    const QPoint g = b.GlyphRect().center();
    EXPECT_EQ(b.grab().toImage().pixel(g), QColor(Qt::blue).rgb());
    b.SetOptions({boMonoDisplay});
    const QRgb mono = b.grab().toImage().pixel(g);
    // Equal red, green and blue make a grey, whatever its brightness. The pointer is taken not to
    // be over the button, as that would bring the colour back.
    EXPECT_EQ(qRed(mono), qGreen(mono));
    EXPECT_EQ(qGreen(mono), qBlue(mono));

    int clicks = 0;
    b.OnClick = [&](void* sender) {
        EXPECT_EQ(sender, &b);
        ++clicks;
    };
    QTest::mouseClick(&b, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
    b.SetEnabled(false);
    EXPECT_FALSE(b.Enabled());
    QTest::mouseClick(&b, Qt::LeftButton);
    // The count stays at 1: a disabled button takes the mouse click without calling the handler.
    EXPECT_EQ(clicks, 1);
}

TEST(ExplorerButton, AFailingClickHandlerReachesTheErrorHandler) {
    QtUnwindLeaksIgnored ignored;
    // This test has no fixture to clear the list, and it expects exactly one message.
    TestMessages().clear();
    TExplorerButton b;
    b.setGeometry(0, 0, 51, 57);
    b.show();
    // The handler runs inside Qt's event delivery, which exceptions must not pass through. The
    // button has to catch the error and hand it on, so that it ends up as a message.
    b.OnClick = [](void*) { throw EPrinter("printer on fire"); };
    QTest::mouseClick(&b, Qt::LeftButton);
    // ASSERT_ rather than EXPECT_, because the first entry is read next and must exist.
    ASSERT_EQ(TestMessages().size(), 1);
    EXPECT_EQ(TestMessages()[0], QStringLiteral("printer on fire"));
}

}  // namespace
