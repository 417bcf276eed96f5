/*
 * Records pictures through TMetafileCanvas and checks where they land when replayed on images,
 * other metafiles, SVG and PDF. A recording is tied to the life of its canvas, so the tests close
 * the canvas in a block of its own before they use the metafile. Placement is judged by the
 * bounding box of a colour, exact on images and with tolerances after an SVG or PDF round trip.
 * The final test covers recordings that run out of memory.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QSvgGenerator>
#include <QSvgRenderer>
#include <QTemporaryDir>

#include "Exceptions.h"
#include "Metafile.h"
#include "testing/TestSupport.h"

#include <new>
#include <vector>

namespace {

QImage WhiteImage(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

// Starts from a null rectangle, which stays null when the colour does not occur; uniting it with 1
// x 1 rectangles grows it to the smallest box around all matches.
QRect BoundsOf(const QImage& image, QRgb color) {
    QRect r;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) == color) r |= QRect(x, y, 1, 1);
    return r;
}

// Bounds of pixels close to a colour (rendered SVG edges may blend).
QRect BoundsNear(const QImage& image, QColor color) {
    QRect r;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The three channel differences are added up: (30, 20, 250) is 30 + 20 + 5 = 55 away
            // from pure blue and counts, while white is 510 away and does not.
            if (std::abs(c.red() - color.red()) + std::abs(c.green() - color.green()) + std::abs(c.blue() - color.blue()) < 60)
                r |= QRect(x, y, 1, 1);
        }
    return r;
}

const QRgb kBlue = qRgb(0, 0, 255);
const QRgb kRed = qRgb(255, 0, 0);

// 400 x 300: blue over the whole frame, a red block at (100, 100)-(300, 200).
TMetafile TwoBlocks() {
    TMetafile mf(400, 300);
    TMetafileCanvas canvas(mf);
    canvas.Brush().SetColor(clBlue);
    canvas.FillRect(Rect(0, 0, 400, 300));
    canvas.Brush().SetColor(clRed);
    canvas.FillRect(Rect(100, 100, 300, 200));
    return mf;
}

TEST(Metafile, RecordingCanvasHasScreenResolutionAndSetsTheFrame) {
    TMetafile mf(300, 200);
    {
        TMetafileCanvas canvas(mf);
        EXPECT_EQ(canvas.PixelsPerInch(), TCanvas::ScreenPixelsPerInch());
        canvas.MoveTo(0, 0);
        canvas.LineTo(300, 0);  // a thin line alone: Qt's own bounds would drop it
    }
    EXPECT_FALSE(mf.Empty());
    EXPECT_EQ(mf.Width(), 300);
    EXPECT_EQ(mf.Height(), 200);
    // The bounding rectangle must be the declared frame and not the extent of what was drawn.
    EXPECT_EQ(mf.Picture().boundingRect(), QRect(0, 0, 300, 200));
}

TEST(Metafile, RecordingEndsWhenTheCanvasIsDestroyedByAnError) {
    TMetafile mf(100, 50);
    try {
        // The canvas is destroyed while the exception unwinds, before the handler is entered, and
        // what was painted up to then must be kept.
        TMetafileCanvas canvas(mf);
        canvas.Brush().SetColor(clRed);
        canvas.FillRect(Rect(0, 0, 100, 50));
        throw Exception("painting failed");
    } catch (const Exception&) {
    }
    ASSERT_FALSE(mf.Empty());
    QImage image = WhiteImage(100, 50);
    TCanvas canvas(&image);
    canvas.StretchDraw(Rect(0, 0, 100, 50), mf);
    canvas.End();
    EXPECT_EQ(BoundsOf(image, kRed), QRect(0, 0, 100, 50));
}

TEST(Metafile, StretchDrawLandsInTheRectangleOnImagesOfAnyResolution) {
    const TMetafile mf = TwoBlocks();
    for (int dpi : {96, 300}) {
        SCOPED_TRACE(dpi);
        QImage image = WhiteImage(300, 200);
        // The resolution is stored in dots per metre, so 300 dpi becomes 11811. It must not affect
        // the result, because the target rectangle is given in pixels.
        image.setDotsPerMeterX(int(std::lround(dpi / 0.0254)));
        image.setDotsPerMeterY(int(std::lround(dpi / 0.0254)));
        TCanvas canvas(&image);
        canvas.StretchDraw(Rect(50, 40, 250, 190), mf);  // half size
        canvas.End();
        EXPECT_EQ(BoundsOf(image, kBlue) | BoundsOf(image, kRed), QRect(50, 40, 200, 150));
        // At half size the red block moves to 50 + 100 / 2 = 100 and 40 + 100 / 2 = 90 and shrinks
        // from 200 x 100 to 100 x 50.
        EXPECT_EQ(BoundsOf(image, kRed), QRect(100, 90, 100, 50));
    }
}

TEST(Metafile, ClipsRecordedInAPictureReplaceEachOtherAndRespectTheReplayersClip) {
    TMetafile mf(100, 100);
    {
        TMetafileCanvas canvas(mf);
        canvas.SetClipRect(Rect(0, 0, 10, 10));
        // The second clip must replace the first. If the two were intersected, only 10 x 10 pixels
        // would turn red.
        canvas.SetClipRect(Rect(0, 0, 100, 100));
        canvas.Brush().SetColor(clRed);
        canvas.FillRect(Rect(0, 0, 100, 100));
    }
    QImage image = WhiteImage(100, 100);
    TCanvas canvas(&image);
    canvas.SetClipRect(Rect(0, 0, 50, 100));
    canvas.StretchDraw(Rect(0, 0, 100, 100), mf);
    // The replayer's clip is still in force after the replay.
    canvas.Brush().SetColor(clBlue);
    canvas.FillRect(Rect(0, 0, 100, 1));
    canvas.End();
    // Red fills the replayer's clip, 50 wide, except for row 0, which the blue line painted over;
    // hence it starts at y = 1 and is 99 high.
    EXPECT_EQ(BoundsOf(image, kRed), QRect(0, 1, 50, 99));
    EXPECT_EQ(BoundsOf(image, kBlue), QRect(0, 0, 50, 1));
}

TEST(Metafile, APageComposedOfMetafilesReplaysAtTheRightPlaces) {
    TMetafile item(100, 50);
    {
        TMetafileCanvas canvas(item);
        canvas.Brush().SetColor(clBlue);
        canvas.FillRect(Rect(0, 0, 100, 50));
    }
    TMetafile page(1000, 800);
    {
        TMetafileCanvas canvas(page);
        canvas.StretchDraw(Rect(100, 200, 300, 300), item);
    }
    TMetafile copy = page;  // copies share the recording
    QImage image = WhiteImage(500, 400);
    TCanvas canvas(&image);
    canvas.StretchDraw(Rect(0, 0, 500, 400), copy);
    canvas.End();
    // The item is doubled on the page, covering (100, 200) to (300, 300), and the page is halved
    // on the image, which gives (50, 100) and 100 x 50.
    EXPECT_EQ(BoundsOf(image, kBlue), QRect(50, 100, 100, 50));
}

TEST(Metafile, StretchDrawOnSvgLandsInTheRectangle) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        // The generator is declared before the canvas and so outlives it: painting ends first,
        // which completes the document in the buffer.
        QSvgGenerator svg;
        svg.setOutputDevice(&buffer);
        svg.setSize(QSize(300, 200));
        svg.setViewBox(QRect(0, 0, 300, 200));
        TCanvas canvas(&svg);
        canvas.StretchDraw(Rect(50, 40, 250, 190), TwoBlocks());
    }
    QSvgRenderer renderer(buffer.data());
    ASSERT_TRUE(renderer.isValid());
    QImage image = WhiteImage(300, 200);
    {
        QPainter p(&image);
        renderer.render(&p, QRectF(0, 0, 300, 200));
    }
    const QRect blue = BoundsNear(image, Qt::blue) | BoundsNear(image, Qt::red);
    const QRect red = BoundsNear(image, Qt::red);
    // Each edge may be off by one pixel through blending, so widths and heights get a tolerance of
    // two.
    EXPECT_NEAR(blue.left(), 50, 1);
    EXPECT_NEAR(blue.top(), 40, 1);
    EXPECT_NEAR(blue.width(), 200, 2);
    EXPECT_NEAR(blue.height(), 150, 2);
    EXPECT_NEAR(red.left(), 100, 1);
    EXPECT_NEAR(red.top(), 90, 1);
    EXPECT_NEAR(red.width(), 100, 2);
    EXPECT_NEAR(red.height(), 50, 2);
}

// Returns an empty string if the tool cannot start, takes longer than 30 seconds or exits with an
// error. Callers have to treat empty output as a failure.
QString RunTool(const QString& tool, const QStringList& args) {
    QProcess p;
    p.start(tool, args);
    if (!p.waitForFinished(30000) || p.exitCode() != 0) return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

TEST(Metafile, StretchDrawOnAPdfPageKeepsTextAsVectorsAtTheRightScale) {
    const QString pdftotext = QStandardPaths::findExecutable("pdftotext");
    const QString pdfimages = QStandardPaths::findExecutable("pdfimages");
    if (pdftotext.isEmpty() || pdfimages.isEmpty()) GTEST_SKIP() << "poppler-utils not installed";

    TMetafile mf(400, 300);
    int textWidth = 0;
    {
        TMetafileCanvas canvas(mf);
        canvas.Font().SetName("Arial");
        canvas.Font().SetHeight(-12);
        canvas.Font().SetColor(clBlack);
        canvas.Brush().SetStyle(bsClear);
        canvas.TextOut(20, 20, "Plotek");
        // Measured while the recording canvas still exists and has the font selected; the result
        // is in picture units and is scaled to points below.
        textWidth = canvas.TextWidth("Plotek");
        canvas.Pen().SetColor(clRed);
        // The brush is still clear, so this frame does not paint over the text recorded before it.
        canvas.Rectangle(0, 0, 400, 300);
    }
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath("page.pdf");
    {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(file);
        printer.setFullPage(true);
        TCanvas canvas(&printer);
        // The target rectangle and the expected positions below are worked out for 1200 pixels per
        // inch, so another resolution would invalidate them.
        ASSERT_EQ(canvas.PixelsPerInch(), 1200);
        // 2 x 1.5 inches at (1, 1) inch: 0.48 of the picture's physical size.
        canvas.StretchDraw(Rect(1200, 1200, 3600, 3000), mf);
    }
    const QString bbox = RunTool(pdftotext, {"-bbox", file, "-"});
    static const QRegularExpression word(
        QStringLiteral("<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">Plotek</word>"));
    const auto m = word.match(bbox);
    ASSERT_TRUE(m.hasMatch()) << bbox.toStdString();
    // Picture unit = 6 printer pixels = 0.36 pt; the text starts at (20, 20) units.
    const double xMin = m.captured(1).toDouble(), yMin = m.captured(2).toDouble();
    const double xMax = m.captured(3).toDouble(), yMax = m.captured(4).toDouble();
    // One inch is 72 pt, so the text should start at 72 + 7.2 = 79.2 pt.
    EXPECT_NEAR(xMin, 72 + 20 * 0.36, 1.5);
    EXPECT_NEAR(yMin, 72 + 20 * 0.36, 2.0);
    EXPECT_NEAR(xMax - xMin, textWidth * 0.36, textWidth * 0.36 * 0.15);
    // The font height of 12 units is 4.32 pt; the box may measure between about 3.5 and 6.9 pt, as
    // it depends on the font's ascent and descent.
    EXPECT_GT(yMax - yMin, 12 * 0.36 * 0.8);
    EXPECT_LT(yMax - yMin, 12 * 0.36 * 1.6);

    const QString images = RunTool(pdfimages, {"-list", file});
    ASSERT_FALSE(images.isEmpty());
    // pdfimages prints a line of column titles and a ruler line even when there is nothing to
    // list. A page drawn as a bitmap would add a third.
    EXPECT_EQ(images.trimmed().split('\n').size(), 2) << "only the header, no images:\n" << images.toStdString();
}

}  // namespace

namespace {

// One stroke of 15000 points: 240 kB of a recording.
std::vector<QPoint> LongStroke() {
    std::vector<QPoint> points;
    // The points stay inside the 400 x 300 frame, with x from 0 to 399 and y from 0 to 299.
    for (int i = 0; i < 15000; ++i) points.emplace_back(i % 400, (i * 7) % 300);
    return points;
}

}  // namespace

TEST(MetafileOutOfMemory, ARecordingThatRunsOutOfMemoryEndsWithoutAborting) {
    if (!testsupport::InMemoryLimitedChild()) return testsupport::RunInChildWithMemory(48);
    QtUnwindLeaksIgnored unwinding;
    // Built before the limit is set, so that the recording is what runs out of memory.
    const std::vector<QPoint> stroke = LongStroke();
    struct Case {
        const char* name;
        bool drop;  // dropped by the caller, or left to the destructor
    } cases[] = {{"destructor", false}, {"dropped", true}};
    testsupport::LimitMemory();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TMetafile mf(400, 300);
        bool failed = false;
        {
            TMetafileCanvas canvas(mf);
            try {
                // The count is only an upper bound: 100000 strokes would need about 24 GB, so the
                // loop is expected to end by the exception.
                for (int i = 0; i < 100000; ++i) canvas.Polyline(stroke);
            } catch (const std::bad_alloc&) {
                failed = true;
                if (c.drop) canvas.Drop();
            }
            // Running out of memory does not end the recording by itself; it stays active until it
            // is dropped or the destructor runs at the end of this block.
            EXPECT_EQ(canvas.Active(), !c.drop);
        }
        EXPECT_TRUE(failed);
        // A dropped recording leaves the metafile as it was.
        EXPECT_TRUE(!c.drop || mf.Empty());
    }
    // Recording works again once memory is there.
    const TMetafile blocks = TwoBlocks();
    EXPECT_FALSE(blocks.Empty());
}
