/*
 * Drives a TPrintout through its life: pictures are placed on numbered pages, a page is composed
 * into a sheet or drawn straight onto a canvas, and the pages go to the PDF printer or a CUPS
 * queue. Results are read back as page rectangles, rendered pixels, PDF text and the captions of
 * the preview window's status panel. The tests share two globals, PrinterMetrics and the object
 * returned by Printer(), so fixtures and standalone tests put back what they change. PDF tests
 * must select the printer and refresh the metrics before they add pictures, because placement uses
 * the metrics current at that moment.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <functional>
#include <limits>

#include "Canvas.h"
#include "Exceptions.h"
#include "Handles.h"
#include "Metafile.h"
#include "Numeric.h"
#include "Panel.h"
#include "Print_preview.h"
#include "Printer.h"
#include "Screen.h"
#include "PreviewTestSupport.h"
#include "testing/TestSupport.h"

// googletest finds PrintTo by argument-dependent lookup, so these overloads stand in the global
// namespace beside the types they print. Inside the unnamed namespace below they would not be
// found.
void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
void PrintTo(const TRect& r, std::ostream* os) {
    *os << '(' << r.Left << ", " << r.Top << ", " << r.Right << ", " << r.Bottom << ')';
}

namespace {

using testsupport::HaveTool;
using testsupport::PdfInfo;
using testsupport::ReadPdfInfo;
using testsupport::RunTool;

// The figures of a simple sheet: 96 printer pixels per inch, like the screen,
// so page rectangles are picture pixels.
void SetScreenLikeMetrics(int pageWidth, int pageHeight) {
    // With both resolutions equal, a picture keeps its pixel size on the sheet and a position in
    // inches is just multiplied by 96: 0.5 inch becomes pixel 48.
    PrinterMetrics.DpiX = PrinterMetrics.DpiY = 96;
    PrinterMetrics.ScreenDpiX = PrinterMetrics.ScreenDpiY = 96;
    PrinterMetrics.PageWidth = pageWidth;
    PrinterMetrics.PageHeight = pageHeight;
}

// Plays the metafile stretched over a white w by h image, so pixels it does not cover read as
// white. The canvas is ended before the image is returned, which closes the drawing before a
// caller reads pixels.
QImage Render(const TMetafile& mf, int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::white);
    TCanvas c(&img);
    c.StretchDraw(Rect(0, 0, w, h), mf);
    c.End();
    return img;
}

// Gives a colour in the form QImage::pixel returns for Format_RGB32, with full alpha, so the two
// can be compared directly.
QRgb Rgb(TColor c) { return ToQColor(c).rgb(); }

// Saves and restores the global PrinterMetrics around each test. The buffer is a member, so it is
// constructed before SetUp runs and destroyed after TearDown; saved_ therefore holds the figures
// as they stand once the buffer exists.
class PrintBuffer : public ::testing::Test {
protected:
    void SetUp() override { saved_ = PrinterMetrics; }
    void TearDown() override { PrinterMetrics = saved_; }
    TPrintout buffer;

private:
    TPrinterMetrics saved_;
};

}  // namespace

TEST_F(PrintBuffer, StartsEmptyWithTheWindowAndThePrinterFigures) {
    EXPECT_EQ(buffer.PageCount(), 0);
    EXPECT_EQ(buffer.LastPage, 0);
    EXPECT_EQ(buffer.ShownPage, -1);
    EXPECT_EQ(buffer.Title, QStringLiteral("Print job fromPrint Preview module"));
    // This check has to come before the first call of Form(), which creates the window.
    EXPECT_EQ(buffer.PreviewForm, nullptr) << "the window is made on first use";
    EXPECT_EQ(buffer.Form().Printout, &buffer);
    EXPECT_EQ(buffer.Form().CurrentPage, 1);
    // Repeated calls must return the same window, since state such as CurrentPage is kept in it.
    EXPECT_EQ(&buffer.Form(), &buffer.Form());
    EXPECT_EQ(buffer.PageMetafile(1), nullptr);

    TPrinter& pr = Printer();
    EXPECT_EQ(PrinterMetrics.DpiX, pr.PixelsPerInchX());
    EXPECT_EQ(PrinterMetrics.DpiY, pr.PixelsPerInchY());
    EXPECT_EQ(PrinterMetrics.PageWidth, pr.PhysicalWidth());
    EXPECT_EQ(PrinterMetrics.PageHeight, pr.PhysicalHeight());
    EXPECT_EQ(PrinterMetrics.ScreenDpiX, ScreenPixelsPerInch());
    EXPECT_EQ(PrinterMetrics.ScreenDpiY, ScreenPixelsPerInch());
    // One-inch margins until the page setup says otherwise.
    EXPECT_EQ(PrinterMetrics.MarginLeftIn, 1.0);
    EXPECT_EQ(PrinterMetrics.MarginTopIn, 1.0);
    EXPECT_EQ(PrinterMetrics.MarginLeft, pr.PixelsPerInchX());
    EXPECT_EQ(PrinterMetrics.MarginBottom, pr.PixelsPerInchY());
}

TEST_F(PrintBuffer, MarginsComeFromThePageSetupInThousandthsOfAnInch) {
    // The window holds the margins in thousandths of an inch, in the order left, top, right,
    // bottom. They reach PrinterMetrics with the refresh on the next line. For example, 500
    // becomes 0.5 inch, which is 300 pixels at 600 dpi.
    buffer.Form().SetPageSetupMargins(TRect{500, 250, 1250, 2005});
    buffer.RefreshPrinterMetrics();
    const int dx = PrinterMetrics.DpiX, dy = PrinterMetrics.DpiY;
    EXPECT_EQ(PrinterMetrics.MarginLeftIn, 0.5);
    EXPECT_EQ(PrinterMetrics.MarginTopIn, 0.25);
    EXPECT_EQ(PrinterMetrics.MarginLeft, Round(dx * 0.5));
    EXPECT_EQ(PrinterMetrics.MarginTop, Round(dy * 0.25));
    // The factors are floating point, so their order can matter near a half: 2005 thousandths at
    // 100 dpi is 200.5 pixels, where a tiny error decides the rounding.
    EXPECT_EQ(PrinterMetrics.MarginRight, Round(1250 * 0.001 * dx));
    EXPECT_EQ(PrinterMetrics.MarginBottom, Round(2005 * 0.001 * dy));
}

TEST_F(PrintBuffer, PlacesPicturesInPrinterPixelsRoundingHalvesToEven) {
    struct Case {
        const char* name;
        int dpi, screenDpi, w, h;
        double x, y;
        TRect expected;
    };
    // Position is inches times dpi, and size is picture pixels times dpi / screenDpi. In the first
    // row 400 px becomes 400 * 600 / 96 = 2500, so the right edge is 600 + 2500 = 3100. Halves go
    // to the even neighbour: 12.5 gives 12 and 37.5 gives 38, likewise -12.5 gives -12 and -37.5
    // gives -38.
    const Case cases[] = {
        {"worked example", 600, 96, 400, 300, 1.0, 3.0, {600, 1800, 3100, 3675}},
        {"192 px at 300 dpi is 600 wide", 300, 96, 192, 96, 0.0, 0.0, {0, 0, 600, 300}},
        {"positions 12.5 and 37.5", 100, 96, 96, 96, 0.125, 0.375, {12, 38, 112, 138}},
        {"sizes 12.5 and 37.5", 25, 96, 48, 144, 0.0, 0.0, {0, 0, 12, 38}},
        {"negative position", 100, 96, 96, 96, -0.125, -0.375, {-12, -38, 88, 62}},
        {"screen at 120 dpi", 600, 120, 120, 60, 0.5, 0.5, {300, 300, 900, 600}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clear rereads the metrics from the printer, so it must run before the case sets its own
        // resolutions; the other way round they would be overwritten.
        buffer.Clear();
        PrinterMetrics.DpiX = PrinterMetrics.DpiY = c.dpi;
        PrinterMetrics.ScreenDpiX = PrinterMetrics.ScreenDpiY = c.screenDpi;
        buffer.AddMetafile(1, Picture(c.w, c.h, clRed), c.x, c.y);
        ASSERT_EQ(buffer.PageCount(), 1);
        ASSERT_EQ(buffer.Pages[0]->obj_count(), 1);
        EXPECT_EQ(buffer.Pages[0]->FRects[0], c.expected);
    }
}

TEST_F(PrintBuffer, CreatesPagesOnDemandAndPicksThePage) {
    // A value other than -1, so that the check below proves that adding a picture resets the shown
    // page.
    buffer.ShownPage = 2;
    // Page numbers count from 1 while Pages is indexed from 0. Asking for page 3 in an empty
    // buffer creates pages 1 and 2 as well, without pictures.
    buffer.AddMetafile(3, Picture(10, 10, clRed), 0, 0);
    ASSERT_EQ(buffer.PageCount(), 3);
    EXPECT_EQ(buffer.LastPage, 3);
    EXPECT_EQ(buffer.ShownPage, -1);
    EXPECT_EQ(buffer.Pages[0]->obj_count(), 0);
    EXPECT_EQ(buffer.Pages[1]->obj_count(), 0);
    EXPECT_EQ(buffer.Pages[2]->obj_count(), 1);

    buffer.AddMetafile(-1, Picture(10, 10, clRed), 0, 0);  // the last page
    buffer.AddMetafile(2, Picture(10, 10, clRed), 0, 0);   // an existing page, unchanged
    EXPECT_EQ(buffer.PageCount(), 3);
    EXPECT_EQ(buffer.Pages[2]->obj_count(), 2);
    EXPECT_EQ(buffer.Pages[1]->obj_count(), 1);

    EXPECT_EQ(buffer.NewPage(), 4);
    EXPECT_EQ(buffer.LastPage, 4);
    // Each page keeps its controls and rectangles in parallel lists, one entry per picture. Code
    // that adds or removes a picture must change both, or an index would pair a control with the
    // wrong rectangle.
    for (const auto& page : buffer.Pages) {
        EXPECT_EQ(page->parent_form, &buffer.Form());
        EXPECT_EQ(page->FControls.size(), std::size_t(page->obj_count()));
        EXPECT_EQ(page->FRects.size(), std::size_t(page->obj_count()));
    }
}

TEST_F(PrintBuffer, BadPageNumbersPlaceNothing) {
    // An empty buffer discards the picture for any page below 1.
    for (int page : {0, -1, -7}) {
        buffer.AddMetafile(page, Picture(10, 10, clRed), 0, 0);
        EXPECT_EQ(buffer.PageCount(), 0) << page;
    }
    buffer.AddMetafile(1, Picture(10, 10, clRed), 0, 0);
    struct Case {
        int page;
        const char* message;
    };
    // Once pages exist, -1 means the last page, but 0 and lower numbers are errors. The message
    // reports the list index, which is the page number less one: page 0 gives -1 and page -3 gives
    // -4.
    for (const Case& c : {Case{0, "List index out of bounds (-1)"}, Case{-3, "List index out of bounds (-4)"}}) {
        try {
            buffer.AddMetafile(c.page, Picture(10, 10, clRed), 0, 0);
            ADD_FAILURE() << "no error for page " << c.page;
        } catch (const EListError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    EXPECT_EQ(buffer.PageCount(), 1);
    EXPECT_EQ(buffer.Pages[0]->obj_count(), 1);

    // A page number or position that cannot be placed creates no pages.
    EXPECT_THROW(buffer.AddMetafile(kMaxPages + 1, Picture(10, 10, clRed), 0, 0), EListError);
    // Neither NaN nor 1e300 inches can be turned into an integer pixel position. Page 5 is used
    // because it does not exist yet, so pages left behind by a failed call would show in the count
    // below.
    EXPECT_THROW(buffer.AddMetafile(5, Picture(10, 10, clRed), std::nan(""), 0), EInvalidOp);
    EXPECT_THROW(buffer.AddMetafile(5, Picture(10, 10, clRed), 0, 1e300), EInvalidOp);
    EXPECT_THROW(buffer.AddMetafile(5, nullptr, 0, 0), Exception);
    EXPECT_EQ(buffer.PageCount(), 1);
    EXPECT_EQ(buffer.Pages[0]->obj_count(), 1);
}

TEST_F(PrintBuffer, ClearEmptiesTheBufferAndRereadsTheMetrics) {
    buffer.AddMetafile(2, Picture(10, 10, clRed), 0, 0);
    buffer.ShowPage(2);
    ASSERT_EQ(buffer.Form().StretchHandle1->ChildCount(), 1);
    // A marker value that only a reread from the printer replaces.
    PrinterMetrics.DpiX = 7;
    buffer.Form().CurrentPage = 2;

    buffer.Clear();
    EXPECT_EQ(buffer.PageCount(), 0);
    EXPECT_EQ(buffer.LastPage, 0);
    EXPECT_EQ(buffer.ShownPage, -1);
    EXPECT_EQ(buffer.PageMetafile(1), nullptr);
    EXPECT_EQ(PrinterMetrics.DpiX, Printer().PixelsPerInchX());
    // The panels of the shown page must leave the window along with the pages, otherwise the
    // preview would go on showing pictures that the buffer no longer has.
    EXPECT_EQ(buffer.Form().StretchHandle1->ChildCount(), 0);
    EXPECT_TRUE(buffer.Form().PaintArea->findChildren<TPanelWithCanvas*>().isEmpty());
    EXPECT_EQ(buffer.Form().CurrentPage, 1);  // clamped to the buffer
}

TEST_F(PrintBuffer, ComposesAPageIntoOneSheetSizedPictureLaterItemsOnTop) {
    SetScreenLikeMetrics(400, 300);
    buffer.AddMetafile(1, Picture(100, 50, clRed), 0.5, 0.5);   // (48, 48) - (148, 98)
    buffer.AddMetafile(1, Picture(100, 50, clBlue), 1.0, 0.75);  // (96, 72) - (196, 122)
    Tsingle_page& page = *buffer.Pages[0];

    // The sheet belongs to the page's FMetaFile, so this pointer is borrowed. Use it before the
    // next PageMetafile call or Clear, which may release the sheet.
    TMetafile* sheet = buffer.PageMetafile(1);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet, page.FMetaFile.get());
    EXPECT_EQ(page.FCanvas, nullptr);
    EXPECT_EQ(sheet->Width(), 400);
    EXPECT_EQ(sheet->Height(), 300);

    const QImage img = Render(*sheet, 400, 300);
    // Right and bottom edges are exclusive. The blue picture covers x 96 to 195 and y 72 to 121,
    // so (195, 121) is its last pixel and (196, 100) is already white. In the overlap the picture
    // added later wins.
    EXPECT_EQ(img.pixel(50, 50), Rgb(clRed));
    EXPECT_EQ(img.pixel(95, 97), Rgb(clRed));
    EXPECT_EQ(img.pixel(100, 80), Rgb(clBlue));  // the overlap
    EXPECT_EQ(img.pixel(195, 121), Rgb(clBlue));
    EXPECT_EQ(img.pixel(148, 60), Rgb(clWhite));
    EXPECT_EQ(img.pixel(196, 100), Rgb(clWhite));
    EXPECT_EQ(img.pixel(47, 47), Rgb(clWhite));

    // Composed afresh each time: a moved item shows at its new place.
    page.FRects[1] = TRect{300, 200, 400, 250};
    // Pixel (100, 80) lay under the blue picture before; with that moved away, the red one beneath
    // it shows.
    const QImage moved = Render(*buffer.PageMetafile(1), 400, 300);
    EXPECT_EQ(moved.pixel(100, 80), Rgb(clRed));
    EXPECT_EQ(moved.pixel(350, 225), Rgb(clBlue));
}

// A composed sheet is a copy of every picture on its page: the buffer keeps
// one at a time, and printing composes on the printer without one.
TEST_F(PrintBuffer, KeepsOneComposedSheetAndPrintsWithoutComposing) {
    SetScreenLikeMetrics(400, 300);
    for (int p = 1; p <= 3; ++p) buffer.AddMetafile(p, Picture(100, 50, clRed), 0.5, 0.5);
    // Counts the pages that currently hold a composed sheet.
    auto composed = [this] {
        int n = 0;
        for (const auto& page : buffer.Pages) n += page->FMetaFile != nullptr;
        return n;
    };
    ASSERT_NE(buffer.PageMetafile(1), nullptr);
    ASSERT_NE(buffer.PageMetafile(3), nullptr);
    // Composing page 3 released the sheet of page 1, so the memory used for sheets does not grow
    // with the number of pages viewed.
    EXPECT_EQ(composed(), 1);
    EXPECT_NE(buffer.Pages[2]->FMetaFile, nullptr);
    buffer.Clear();
    EXPECT_EQ(composed(), 0);

    // Drawing a page straight onto a canvas shows what its sheet shows.
    buffer.AddMetafile(1, Picture(100, 50, clRed), 0.5, 0.5);
    buffer.AddMetafile(1, Picture(100, 50, clBlue), 1.0, 0.75);
    const QImage viaSheet = Render(*buffer.PageMetafile(1), 400, 300);
    // Drops the sheet just rendered, so that the final count of 0 proves that Draw composes none.
    // viaSheet is an image of its own and is not affected.
    buffer.Pages[0]->FMetaFile.reset();
    QImage direct(400, 300, QImage::Format_RGB32);
    direct.fill(Qt::white);
    TCanvas c;
    c.Begin(&direct);
    buffer.Pages[0]->Draw(c, TRect{0, 0, 400, 300});
    c.End();
    // Compares the images pixel by pixel. The target rectangle equals the page size, so neither
    // route scales the drawing.
    EXPECT_EQ(direct, viaSheet);
    EXPECT_EQ(composed(), 0);
}

TEST_F(PrintBuffer, AnEmptyPageComposesToABlankSheet) {
    SetScreenLikeMetrics(200, 100);
    buffer.NewPage();
    TMetafile* sheet = buffer.PageMetafile(1);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->Width(), 200);
    const QImage img = Render(*sheet, 200, 100);
    for (QPoint p : {QPoint(0, 0), QPoint(100, 50), QPoint(199, 99)}) EXPECT_EQ(img.pixel(p), Rgb(clWhite));
}

// ---- Printing to the PDF printer

namespace {

// Both tools are needed to look inside a PDF. Tests that check only files, captions or exceptions
// run without them.
bool HavePoppler() {
    return HaveTool(QStringLiteral("pdfinfo")) && HaveTool(QStringLiteral("pdftotext"));
}

// Records the status panel's caption each time it paints.
class CaptionRecorder : public QObject {
public:
    // The recorder watches the panel as an event filter and does not own it. Declared as a local
    // in a test, it goes before the fixture's buffer, and QObject removes the filter when it is
    // destroyed.
    explicit CaptionRecorder(TPanel* panel) : panel_(panel) { panel->installEventFilter(this); }
    QStringList captions;
    // Optional hook that runs inside the paint event, after the caption is recorded. Tests use it
    // to interfere with a job at a known page while PrintAll is still running.
    std::function<void(const QString&)> onPaint;

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (o == panel_ && e->type() == QEvent::Paint) {
            captions.append(panel_->Caption());
            if (onPaint) onPaint(panel_->Caption());
        }
        // Returning false passes the event on, so the panel still paints itself.
        return false;
    }

private:
    TPanel* panel_;
};

class PrintBufferPdf : public PrintBuffer {
protected:
    void SetUp() override {
        // The base class must save PrinterMetrics before the refresh below replaces it with the
        // figures of the PDF printer.
        PrintBuffer::SetUp();
        ASSERT_TRUE(dir.isValid());
        TPrinter& pr = Printer();
        savedIndex_ = pr.PrinterIndex();
        pr.SetPrinterIndex(int(pr.Printers().indexOf(TPrinter::PdfPrinterName())));
        pr.SetOutputFileName(Target());
        // Figures read before the switch belong to the printer selected earlier, and pictures
        // would be placed at its resolution.
        buffer.RefreshPrinterMetrics();
        TPrintPreview_form& form = buffer.Form();
        form.Panel2->SetCaption(QStringLiteral("Before"));
        form.show();
        // The status panel paints only once the window is on the screen.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    }
    void TearDown() override {
        TPrinter& pr = Printer();
        // A test that stopped early may leave a job open. It is aborted before the file name and
        // the printer are changed back.
        if (pr.Printing()) pr.Abort();
        pr.SetOutputFileName(QString());
        pr.SetPrinterIndex(savedIndex_);
        buffer.Form().hide();
        PrintBuffer::TearDown();
    }
    QString Target() const { return dir.filePath(QStringLiteral("buffer.pdf")); }
    // Hidden files are listed too, so a temporary file left behind by a job also counts as a
    // leftover.
    QStringList FilesInDir() const { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden); }

    // Three pages, page 2 empty; page 3 holds a word 1 inch from the left
    // and 3 inches from the top of the sheet.
    void FillThreePages() {
        buffer.AddMetafile(1, Picture(200, 100, clSilver, "FirstSheet"), 1.0, 1.0);
        buffer.AddMetafile(3, Picture(200, 100, clSilver, "ThirdSheet"), 1.0, 3.0);
        // The status as printing finds it (adding pages rewrote it).
        buffer.Form().Panel2->SetCaption(QStringLiteral("Before"));
    }

    QTemporaryDir dir;

private:
    int savedIndex_ = 0;
};

}  // namespace

TEST_F(PrintBufferPdf, PrintAllSendsOneSheetPerPageMappedOntoThePrintableArea) {
    if (!HavePoppler()) GTEST_SKIP() << "poppler-utils not installed";
    FillThreePages();
    CaptionRecorder recorder(buffer.Form().Panel2);
    buffer.PrintAll();

    EXPECT_FALSE(Printer().Printing());
    EXPECT_EQ(Printer().Title(), QStringLiteral("Print job fromPrint Preview module"));
    EXPECT_EQ(buffer.Form().Panel2->Caption(), QStringLiteral("Before"));
    EXPECT_TRUE(recorder.captions.contains(QStringLiteral("Printing page 1 of 3")));
    EXPECT_TRUE(recorder.captions.contains(QStringLiteral("Printing page 3 of 3")));

    ASSERT_TRUE(QFileInfo::exists(Target()));
    const PdfInfo info = ReadPdfInfo(Target());
    EXPECT_EQ(info.pages, 3);
    TPrinter& pr = Printer();
    // PDF sizes are in points, 72 to the inch: a sheet 5100 pixels wide at 600 dpi is 5100 * 72 /
    // 600 = 612 points.
    EXPECT_NEAR(info.width, pr.PhysicalWidth() * 72.0 / pr.PixelsPerInchX(), 1.0);
    EXPECT_NEAR(info.height, pr.PhysicalHeight() * 72.0 / pr.PixelsPerInchY(), 1.0);

    const QString page1 = RunTool(QStringLiteral("pdftotext"), {"-f", "1", "-l", "1", Target(), "-"});
    const QString page2 = RunTool(QStringLiteral("pdftotext"), {"-f", "2", "-l", "2", Target(), "-"});
    EXPECT_TRUE(page1.contains(QStringLiteral("FirstSheet"))) << page1.toStdString();
    EXPECT_FALSE(page1.contains(QStringLiteral("ThirdSheet")));
    // pdftotext ends a page with a form feed, which trimmed() removes, so an empty page compares
    // equal to an empty string.
    EXPECT_EQ(page2.trimmed(), QString());

    // The word sits where the sheet, squeezed onto the printable area, puts it.
    const QString bbox = RunTool(QStringLiteral("pdftotext"), {"-bbox", "-f", "3", "-l", "3", Target(), "-"});
    static const QRegularExpression word(
        QStringLiteral("<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"[\\d.]+\" yMax=\"[\\d.]+\">ThirdSheet</word>"));
    const auto m = word.match(bbox);
    ASSERT_TRUE(m.hasMatch()) << bbox.toStdString();
    // The position on the sheet is shrunk by printable / physical size, moved by the unprintable
    // offset and converted to points. With 600 dpi, 5100 physical and 4800 printable pixels and an
    // offset of 150, unit is 6.25 and the word starts at 600 + 62.5 = 662.5. That gives (150 +
    // 662.5 * 4800 / 5100) * 72 / 600, about 92.8 points.
    const double dpi = pr.PixelsPerInchX();
    const double sx = double(pr.PageWidth()) / pr.PhysicalWidth();
    const double sy = double(pr.PageHeight()) / pr.PhysicalHeight();
    const double unit = dpi / 96.0;  // printer pixels per picture pixel at the sheet's scale
    const double expectX = (pr.PhysicalOffsetX() + (dpi * 1.0 + 10 * unit) * sx) * 72.0 / dpi;
    const double expectY = (pr.PhysicalOffsetY() + (dpi * 3.0 + 10 * unit) * sy) * 72.0 / dpi;
    EXPECT_NEAR(m.captured(1).toDouble(), expectX, 2.0);
    EXPECT_NEAR(m.captured(2).toDouble(), expectY, 3.0);
}

TEST_F(PrintBufferPdf, PrintPagePrintsOnlyThatPage) {
    if (!HavePoppler()) GTEST_SKIP() << "poppler-utils not installed";
    FillThreePages();
    CaptionRecorder recorder(buffer.Form().Panel2);
    buffer.PrintPage(3);
    ASSERT_TRUE(QFileInfo::exists(Target()));
    EXPECT_EQ(ReadPdfInfo(Target()).pages, 1);
    const QString text = RunTool(QStringLiteral("pdftotext"), {Target(), "-"});
    EXPECT_TRUE(text.contains(QStringLiteral("ThirdSheet"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("FirstSheet")));
    // The caption counts the pages of the buffer, not of the job: it says 3 of 3 although a single
    // sheet is printed.
    EXPECT_TRUE(recorder.captions.contains(QStringLiteral("Printing page 3 of 3")));
    EXPECT_EQ(buffer.Form().Panel2->Caption(), QStringLiteral("Before"));
}

TEST_F(PrintBufferPdf, NothingToPrintStartsNoJob) {
    buffer.PrintAll();  // empty buffer
    FillThreePages();
    // Pages 0 and 4 lie just outside the range 1 to 3. Unlike AddMetafile, PrintPage ignores such
    // numbers without throwing.
    buffer.PrintPage(0);
    buffer.PrintPage(4);
    EXPECT_FALSE(Printer().Printing());
    EXPECT_FALSE(QFileInfo::exists(Target()));
    EXPECT_TRUE(FilesInDir().isEmpty()) << FilesInDir().join(' ').toStdString();
    EXPECT_EQ(buffer.Form().Panel2->Caption(), QStringLiteral("Before"));
}

TEST_F(PrintBufferPdf, PagesGoIntoAJobThatIsAlreadyOpen) {
    if (!HavePoppler()) GTEST_SKIP() << "poppler-utils not installed";
    FillThreePages();
    Printer().BeginDoc();
    buffer.PrintAll();
    // The buffer ends the job it printed into.
    EXPECT_FALSE(Printer().Printing());
    // Three and not four: the job opened beforehand must not leave a blank sheet in front of the
    // buffer's pages.
    EXPECT_EQ(ReadPdfInfo(Target()).pages, 3);
}

TEST_F(PrintBufferPdf, AJobAbortedWhilePrintingLeavesNoFileAndRestoresTheStatus) {
    FillThreePages();
    CaptionRecorder recorder(buffer.Form().Panel2);
    recorder.onPaint = [](const QString& caption) {
        // The panel may paint more than once with the same caption; the check of Printing() keeps
        // a second paint from aborting again.
        if (caption == QStringLiteral("Printing page 2 of 3") && Printer().Printing()) Printer().Abort();
    };
    EXPECT_NO_THROW(buffer.PrintAll());
    // PrintAll goes on through the remaining pages after the abort, and treats the abort as a
    // normal end, not as an error.
    EXPECT_TRUE(recorder.captions.contains(QStringLiteral("Printing page 3 of 3")));
    EXPECT_FALSE(Printer().Printing());
    EXPECT_FALSE(QFileInfo::exists(Target()));
    EXPECT_EQ(buffer.Form().Panel2->Caption(), QStringLiteral("Before"));
}

TEST_F(PrintBufferPdf, AFailedJobIsEndedAndReportedAfterTheStatusIsRestored) {
    FillThreePages();
    const QString folder = dir.filePath(QStringLiteral("gone"));
    ASSERT_TRUE(QDir().mkpath(folder));
    Printer().SetOutputFileName(folder + QStringLiteral("/out.pdf"));
    CaptionRecorder recorder(buffer.Form().Panel2);
    // The job's folder disappears while the pages are sent.
    recorder.onPaint = [folder](const QString& caption) {
        if (caption == QStringLiteral("Printing page 2 of 3")) QDir(folder).removeRecursively();
    };
    // The exception may leave PrintAll only once the job is closed and the caption is back, which
    // the next two checks confirm. Otherwise the printer would stay busy and the window would go
    // on saying that it prints.
    EXPECT_THROW(buffer.PrintAll(), EPrinter);
    EXPECT_FALSE(Printer().Printing());
    EXPECT_EQ(buffer.Form().Panel2->Caption(), QStringLiteral("Before"));
    // The next job works again.
    Printer().SetOutputFileName(Target());
    buffer.PrintPage(1);
    EXPECT_TRUE(QFileInfo::exists(Target()));
}

TEST_F(PrintBufferPdf, AJobThatCannotStartChangesNothing) {
    FillThreePages();
    Printer().SetOutputFileName(dir.path());  // a folder, not a file
    EXPECT_THROW(buffer.PrintAll(), EPrinter);
    EXPECT_FALSE(Printer().Printing());
    EXPECT_TRUE(FilesInDir().isEmpty()) << FilesInDir().join(' ').toStdString();
    EXPECT_EQ(buffer.Form().Panel2->Caption(), QStringLiteral("Before"));
}

TEST(PrintBufferLifetime, DestroyingTheBufferAbortsAnOpenJob) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TPrinter& pr = Printer();
    const int savedIndex = pr.PrinterIndex();
    pr.SetPrinterIndex(int(pr.Printers().indexOf(TPrinter::PdfPrinterName())));
    const QString target = dir.filePath(QStringLiteral("open.pdf"));
    pr.SetOutputFileName(target);
    {
        // The inner scope ends the buffer's life while the job is open, so the checks after it see
        // what its destructor did.
        TPrintout buffer;
        buffer.AddMetafile(1, Picture(50, 50, clRed), 0, 0);
        pr.BeginDoc();
        ASSERT_TRUE(pr.Printing());
    }
    EXPECT_FALSE(pr.Printing());
    EXPECT_TRUE(pr.Aborted());
    EXPECT_FALSE(QFileInfo::exists(target));
    // There is no fixture here, so the test itself puts back the printer settings.
    pr.SetOutputFileName(QString());
    pr.SetPrinterIndex(savedIndex);
}

TEST_F(PrintBufferPdf, RunningOutOfMemoryWhileDrawingTheSheetsDropsTheJob) {
    // The normal run only starts the child and returns; everything below is executed in the child,
    // so the memory limit does not touch the other tests.
    if (!testsupport::InMemoryLimitedChild()) return testsupport::RunInChildWithMemory(48);
    QtUnwindLeaksIgnored unwinding;
    // A picture of about 20 MB (strokes of 240 kB), three times on page 1:
    // drawing the sheet onto the printer outgrows the memory.
    TMetafile big(400, 300);
    {
        std::vector<QPoint> stroke;
        // A point takes 16 bytes as two doubles, so 15000 of them make the 240 kB stroke. With 85
        // strokes a picture comes to about 20.4 MB, and drawing it three times to about 61 MB. The
        // remainders keep the points inside the 400 by 300 picture.
        for (int i = 0; i < 15000; ++i) stroke.emplace_back(i % 400, (i * 7) % 300);
        TMetafileCanvas c(big);
        for (int i = 0; i < 85; ++i) c.Polyline(stroke);
        c.End();
    }
    for (double y : {1.0, 4.0, 7.0}) buffer.AddMetafile(1, std::make_unique<TMetafile>(big), 1.0, y);
    // An older file under the target name stays as it was.
    {
        QFile old(Target());
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("older content");
    }
    // Adding the pictures rewrote the caption, so its present text is what printing must restore.
    const QString status = buffer.Form().Panel2->Caption();
    // The limit starts only now, so that building the pictures cannot fail and the shortage
    // strikes inside PrintAll.
    testsupport::LimitMemory();
    try {
        buffer.PrintAll();
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "The print job failed: Out of memory");
    }
    EXPECT_FALSE(Printer().Printing());
    // The old file must be the only one left: the failed job may neither replace it nor leave a
    // partial file beside it.
    EXPECT_EQ(FilesInDir(), QStringList{QStringLiteral("buffer.pdf")});
    QFile old(Target());
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("older content"));
    EXPECT_EQ(buffer.Form().Panel2->Caption(), status);
}

// A real CUPS queue (CI starts cupsd with a cups-pdf queue and names it in
// PLOTEK_CUPS_QUEUE); a paused copy of it for the test.
TEST(PrintBufferCups, PrintingToAPausedQueueSaysSoAndLeavesTheJobQueued) {
    const QString model = qEnvironmentVariable("PLOTEK_CUPS_QUEUE");
    if (model.isEmpty()) GTEST_SKIP() << "PLOTEK_CUPS_QUEUE is not set";
    // Lives to the end of the test, so the queue still exists while the printer is switched back;
    // the name used below is a reference into this object.
    testsupport::PausedQueue paused(model);
    if (paused.Name().isEmpty()) GTEST_SKIP() << "cannot add a queue";
    const QString& queue = paused.Name();

    TPrinter& pr = Printer();
    // The printer list is read again so that the queue just added can be found in it.
    pr.Refresh();
    // Both index and name are kept, because a position in the list can shift when queues come or
    // go. The end of the test looks for the name first and falls back on the index.
    const int savedIndex = pr.PrinterIndex();
    const QString savedName = pr.PrinterName();
    pr.SetPrinterIndex(int(pr.Printers().indexOf(queue)));
    ASSERT_EQ(pr.PrinterName(), queue);
    {
        TPrintout buffer;
        buffer.AddMetafile(1, Picture(200, 100, clSilver, "Paused"), 1.0, 1.0);
        buffer.Form().Panel2->SetCaption(QStringLiteral("Before"));
        buffer.PrintAll();
        // Here the caption is not put back to its earlier text as after other jobs: the notice has
        // to stay, since nothing comes out until the queue is resumed.
        EXPECT_EQ(buffer.Form().Panel2->Caption(),
                  QStringLiteral("Sent to %1; the queue is paused, the job waits").arg(queue));
        EXPECT_TRUE(pr.LastJobHeld());
        // lpstat -o lists the jobs waiting in the queue, so any output shows that the job was
        // really handed over.
        EXPECT_FALSE(RunTool(QStringLiteral("lpstat"), {QStringLiteral("-o"), queue}).trimmed().isEmpty());
    }
    pr.SetPrinterIndex(int(pr.Printers().indexOf(savedName)) >= 0 ? int(pr.Printers().indexOf(savedName)) : savedIndex);
}
