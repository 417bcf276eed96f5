/*
 * Checks that a TMetafile survives a trip through the application clipboard, and that data put
 * there by others turns into a metafile or an Exception. One group of tests puts a sample picture
 * and inspects the SVG, PNG, image and private data that result; the other builds its own
 * QMimeData, hands it over through SetForeign and reads it back. Results are compared mostly as
 * pixels: Render replays a metafile onto a white image, and RedPixels counts what must or must not
 * show. The tests share one clipboard, so each fills it before reading from it.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QUrl>

#include "Clipboard.h"
#include "Exceptions.h"
#include "testing/TestSupport.h"

namespace {

QImage Render(const TMetafile& mf) {
    QImage image(mf.Width(), mf.Height(), QImage::Format_RGB32);
    image.fill(Qt::white);
    TCanvas canvas(&image);
    canvas.StretchDraw(Rect(0, 0, mf.Width(), mf.Height()), mf);
    // Painting has to end before the image is handed out, since a QImage should not be copied or
    // compared while a painter is active on it.
    canvas.End();
    return image;
}

// A small picture with lines, a filled shape, a clip and text.
TMetafile Sample() {
    TMetafile mf(120, 80);
    TMetafileCanvas canvas(mf);
    canvas.Brush().SetColor(clYellow);
    canvas.Rectangle(5, 5, 60, 40);
    canvas.Pen().SetColor(clBlue);
    canvas.Pen().SetStyle(psDash);
    // The clip cuts the dashed line short: it runs from (0, 70) to (120, 10) and so stops at x =
    // 100, where y is 20. Replays and exports therefore have to carry the clip as well as the
    // shapes.
    canvas.SetClipRect(Rect(0, 0, 100, 80));
    canvas.MoveTo(0, 70);
    canvas.LineTo(120, 10);
    canvas.ClearClip();
    canvas.Font().SetName("Arial");
    canvas.Font().SetHeight(-11);
    canvas.Brush().SetStyle(bsClear);
    canvas.TextOut(10, 50, "Graph");
    return mf;
}

// The clipboard takes ownership of mime, which is why the tests allocate it with new and do not
// delete it. Replacing the data also ends the life of the previous object, so a pointer obtained
// from mimeData() must not be used after this call.
void SetForeign(QMimeData* mime) { QGuiApplication::clipboard()->setMimeData(mime); }

TEST(Clipboard, MetafileComesBackWithTheSameSizeAndPixels) {
    const TMetafile mf = Sample();
    PutMetafileOnClipboard(mf);
    ASSERT_TRUE(ClipboardHasMetafile());
    const TMetafile back = GetMetafileFromClipboard();
    EXPECT_EQ(back.Width(), 120);
    EXPECT_EQ(back.Height(), 80);
    EXPECT_EQ(Render(back), Render(mf));
}

TEST(Clipboard, PutsValidSvgWithAPixelViewBoxAndAPng) {
    const TMetafile mf = Sample();
    PutMetafileOnClipboard(mf);
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(mime, nullptr);
    QSvgRenderer renderer(mime->data("image/svg+xml"));
    ASSERT_TRUE(renderer.isValid());
    EXPECT_EQ(renderer.viewBox(), QRect(0, 0, 120, 80));
    EXPECT_EQ(renderer.defaultSize(), QSize(120, 80));
    QImage drawn(120, 80, QImage::Format_RGB32);
    drawn.fill(Qt::white);
    {
        QPainter p(&drawn);
        renderer.render(&p);
    }
    // The yellow box interior and the text are drawn.
    EXPECT_EQ(drawn.pixelColor(30, 20), QColor(Qt::yellow));
    int dark = 0;
    for (int y = 50; y < 65; ++y)
        for (int x = 10; x < 45; ++x) dark += drawn.pixelColor(x, y).lightness() < 128;
    EXPECT_GT(dark, 10);

    const QImage png = QImage::fromData(mime->data("image/png"), "PNG");
    ASSERT_FALSE(png.isNull());
    EXPECT_EQ(png.size(), QSize(120, 80));
    EXPECT_TRUE(mime->hasImage());
}

// What another program reads as PNG and as an image is the replayed picture,
// pixel for pixel, and the same bytes on every read.
TEST(Clipboard, PngAndImageHoldTheReplayedPixels) {
    const TMetafile mf = Sample();
    PutMetafileOnClipboard(mf);
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(mime, nullptr);
    EXPECT_TRUE(mime->hasFormat("image/png"));
    EXPECT_TRUE(mime->formats().contains("image/png"));
    const QByteArray bytes = mime->data("image/png");
    EXPECT_EQ(mime->data("image/png"), bytes);
    const QImage replayed = Render(mf);
    // QImage equality includes the pixel format, and the PNG reader chooses its own, so the
    // decoded picture is brought to the RGB32 that Render produces. The image on the next line is
    // compared without conversion, so it must already be RGB32.
    EXPECT_EQ(QImage::fromData(bytes, "PNG").convertToFormat(QImage::Format_RGB32), replayed);
    EXPECT_EQ(qvariant_cast<QImage>(mime->imageData()), replayed);
}

// A picture whose image cannot be allocated is an allocation failure the
// caller sees, and the clipboard keeps what it had.
TEST(Clipboard, AnImageBeyondTheMemoryIsAnErrorThatChangesNothing) {
    // The rest of the body runs only where InMemoryLimitedChild() is true; elsewhere the test
    // hands itself to the child and returns.
    if (!testsupport::InMemoryLimitedChild()) return testsupport::RunInChildWithMemory(48);
    QtUnwindLeaksIgnored unwinding;
    PutMetafileOnClipboard(Sample());
    // The bytes are copied out while memory is still plentiful, to compare with after the failed
    // put.
    const QByteArray before = QGuiApplication::clipboard()->mimeData()->data(PlotekMetafileMime);
    // 4096 * 4096 pixels at 4 bytes each make the 64 MB. The recording itself holds a single
    // rectangle and stays small.
    TMetafile big(4096, 4096);  // a 64 MB image
    {
        TMetafileCanvas canvas(big);
        canvas.Rectangle(10, 10, 4000, 4000);
    }
    // The limit comes after both pictures are recorded, so that the put below is what runs out of
    // memory and not the preparation.
    testsupport::LimitMemory();
    EXPECT_THROW(PutMetafileOnClipboard(big), std::bad_alloc);
    EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->data(PlotekMetafileMime), before);
}

TEST(Clipboard, ForeignPictureBytesAreNeverLoaded) {
    // Private-type bytes this process did not put there, beside an SVG.
    PutMetafileOnClipboard(Sample());
    QByteArray tampered = QGuiApplication::clipboard()->mimeData()->data(PlotekMetafileMime);
    // XOR with a nonzero value is certain to change the byte, while the length and all other bytes
    // stay as they were put.
    tampered[tampered.size() - 1] = char(tampered[tampered.size() - 1] ^ 0x55);
    auto* mime = new QMimeData;
    mime->setData(PlotekMetafileMime, tampered);
    mime->setData("image/svg+xml",
                  "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"50\" height=\"40\" viewBox=\"0 0 50 40\">"
                  "<rect x=\"0\" y=\"0\" width=\"50\" height=\"40\" fill=\"#ff0000\"/></svg>");
    SetForeign(mime);
    // The SVG is what makes this true: the same private bytes on their own give false further
    // down.
    ASSERT_TRUE(ClipboardHasMetafile());
    const TMetafile fromSvg = GetMetafileFromClipboard();
    EXPECT_EQ(fromSvg.Width(), 50);
    EXPECT_EQ(fromSvg.Height(), 40);
    // The sample picture is 120 x 80 and has no red in it, so the size and this centre pixel show
    // that the SVG was the source.
    EXPECT_EQ(Render(fromSvg).pixelColor(25, 20), QColor(Qt::red));

    auto* onlyPrivate = new QMimeData;
    onlyPrivate->setData(PlotekMetafileMime, tampered);
    SetForeign(onlyPrivate);
    EXPECT_FALSE(ClipboardHasMetafile());
    EXPECT_THROW(GetMetafileFromClipboard(), Exception);
}

TEST(Clipboard, AnImageIsReadIntoAMetafileOfItsSize) {
    QImage image(30, 20, QImage::Format_RGB32);
    image.fill(QColor(0, 128, 0));
    auto* mime = new QMimeData;
    mime->setImageData(image);
    SetForeign(mime);
    const TMetafile mf = GetMetafileFromClipboard();
    EXPECT_EQ(mf.Width(), 30);
    EXPECT_EQ(mf.Height(), 20);
    // The comparison is exact, so the image must be recorded and replayed at 1:1 without smoothing
    // or colour change.
    EXPECT_EQ(Render(mf), image);
}

TEST(Clipboard, NoPictureRaisesAClearError) {
    auto* mime = new QMimeData;
    mime->setText("just text");
    SetForeign(mime);
    EXPECT_FALSE(ClipboardHasMetafile());
    try {
        GetMetafileFromClipboard();
        // FAIL() leaves the test function at once, so a call that returns normally cannot pass
        // unnoticed.
        FAIL() << "no error raised";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "The clipboard does not hold a picture");
    }
    // Here the SVG format is offered but its content cannot be parsed; that must end in an
    // Exception too, not in an empty picture.
    auto* badSvg = new QMimeData;
    badSvg->setData("image/svg+xml", "<svg this is not xml");
    SetForeign(badSvg);
    EXPECT_THROW(GetMetafileFromClipboard(), Exception);
}

// ------------------------------------------------------------------ foreign SVG

// A 4 x 4 PNG of one colour.
QByteArray Png(QColor color) {
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(color);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// Counts exact matches only; a red blended with its surroundings is not counted.
int RedPixels(const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == QColor(Qt::red)) ++n;
    return n;
}

// The green rectangle covers the whole 40 x 40 picture and inner is drawn over it. A link that is
// not followed thus leaves green, and a full-size red image leaves 1600 red pixels. The rectangle
// is also what the rule in red.css would turn red. The prolog goes before the root element, where
// a style sheet instruction belongs.
QByteArray SvgWith(const QString& inner, const QString& prolog = QString()) {
    return (prolog +
            "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\""
            " width=\"40\" height=\"40\" viewBox=\"0 0 40 40\">"
            "<rect x=\"0\" y=\"0\" width=\"40\" height=\"40\" fill=\"#00ff00\"/>" +
            inner + "</svg>")
        .toUtf8();
}

// Red pictures and a red style sheet in local files: a foreign SVG that links
// them must not bring their pixels into the picture (nor into its export),
// while the same picture inline as a data: URL still shows.
TEST(ClipboardForeignSvg, LocalFilesAreNotReadAndDataImagesAre) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString png = dir.filePath("red.png");
    {
        // The file closes at the end of this block, so its bytes are written out before an SVG
        // links to it. An unfinished file would show no red for the wrong reason.
        QFile f(png);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Png(Qt::red));
    }
    const QString css = dir.filePath("red.css");
    {
        QFile f(css);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("rect { fill: #ff0000; }");
    }
    // %1 takes the attribute name and %2 the target. The two-argument arg() fills both in one
    // pass, so a percent sign in the path is not taken for a placeholder.
    const QString imageAt = "<image x=\"0\" y=\"0\" width=\"40\" height=\"40\" %1=\"%2\"/>";
    // The cases spell the same link in different ways. In "other prefix" the prefix l is bound to
    // the XLink namespace, so looking for the literal text xlink:href would miss it.
    struct Case {
        const char* name;
        QByteArray svg;
    } cases[] = {
        {"xlink:href path", SvgWith(imageAt.arg("xlink:href", png))},
        {"file URL", SvgWith(imageAt.arg("xlink:href", QUrl::fromLocalFile(png).toString()))},
        {"spaced path", SvgWith(imageAt.arg("xlink:href", "  " + png))},
        {"plain href", SvgWith(imageAt.arg("href", png))},
        {"other prefix", SvgWith(QString(imageAt).replace("/>", " xmlns:l=\"http://www.w3.org/1999/xlink\"/>")
                                     .arg("l:href", png))},
        {"style sheet", SvgWith("", "<?xml-stylesheet type=\"text/css\" href=\"" + css + "\"?>")},
        // An SVG inside a data: URL, which would be read with its own links.
        {"nested SVG", SvgWith(imageAt.arg("xlink:href", "data:image/svg+xml;base64," +
                                                             SvgWith(imageAt.arg("xlink:href", png)).toBase64()))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TMetafile mf = MetafileFromForeignSvg(c.svg);
        ASSERT_FALSE(mf.Empty());
        EXPECT_EQ(RedPixels(Render(mf)), 0);
        // Stronger than the pixel count: no image element may be left in the export, not even one
        // that draws nothing.
        EXPECT_FALSE(MetafileToSvg(mf).contains("<image"));

        auto* mime = new QMimeData;
        mime->setData("image/svg+xml", c.svg);
        SetForeign(mime);
        EXPECT_EQ(RedPixels(Render(GetMetafileFromClipboard())), 0);
    }

    // The counterpart to the zero counts above: it proves that red would be seen if it were drawn.
    // The PNG has a single colour, so scaling it from 4 x 4 to 40 x 40 mixes nothing.
    const QByteArray inline_ = SvgWith(imageAt.arg("xlink:href", "data:image/png;base64," + Png(Qt::red).toBase64()));
    EXPECT_EQ(RedPixels(Render(MetafileFromForeignSvg(inline_))), 40 * 40);
}

// An SVG of more than 16 MB is refused before it is parsed, with a message
// that says why; an image beside it is read instead.
TEST(ClipboardForeignSvg, OversizeSvgIsRefusedWithAClearMessage) {
    QString rects;
    const QString rect = "<rect x=\"1\" y=\"1\" width=\"2\" height=\"2\" fill=\"#ff0000\"/>";
    // The division rounds down, hence the + 1. With 55 characters per rectangle, 305040 of them
    // give 16777200 bytes, 16 short of the limit of 16777216; one more gives 16777255. The text is
    // ASCII, so characters and UTF-8 bytes are equal in number.
    const int count = 16 * 1024 * 1024 / int(rect.size()) + 1;
    rects.reserve(count * rect.size());
    for (int i = 0; i < count; ++i) rects += rect;
    const QByteArray big = SvgWith(rects);
    ASSERT_GT(big.size(), 16 * 1024 * 1024);

    const char* message = "The picture on the clipboard is too large (more than 16 MB of SVG)";
    try {
        MetafileFromForeignSvg(big);
        FAIL() << "no error raised";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), message);
    }
    auto* onlySvg = new QMimeData;
    onlySvg->setData("image/svg+xml", big);
    SetForeign(onlySvg);
    try {
        GetMetafileFromClipboard();
        FAIL() << "no error raised";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), message);
    }

    QImage image(30, 20, QImage::Format_RGB32);
    // Blue occurs nowhere in the SVG, which is green and red, so equality below can only come from
    // the image.
    image.fill(QColor(0, 0, 255));
    auto* withImage = new QMimeData;
    withImage->setData("image/svg+xml", big);
    withImage->setImageData(image);
    SetForeign(withImage);
    EXPECT_EQ(Render(GetMetafileFromClipboard()), image);
}

}  // namespace
