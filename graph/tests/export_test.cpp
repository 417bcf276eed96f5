// The graph saved to PNG, SVG and PDF files: the format from the extension or
// given, the size and resolution, the same picture as the clipboard copy, and
// the errors that leave no file behind.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMimeData>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <cmath>

#include "Exceptions.h"
#include "Plotek.h"
#include "testing/TestSupport.h"

namespace {

// Saves one graph under varying names, formats, sizes and resolutions, then reads the results back
// from disk to judge them by their leading bytes, pixels, dimensions or page size. The fixture
// gives each test its own temporary folder and a borderless 300 x 200 graph holding one sine
// curve. Since that folder starts empty, a listing of it shows exactly what the saves left behind.
// The last test puts a file there first and checks that failing saves neither alter it nor add
// others.
class ExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        graph.resize(300, 200);
        graph.SetBorderStyle(bsNone);
        TSeries& s = graph.Series(1);
        s.SetHoldUpdates(true);
        // x runs from 0 / 49 = 0 to 49 / 49 = 1, and y stays between 0.1 and 0.9.
        for (int i = 0; i < 50; ++i) s.AddPoint(i / 49.0, 0.5 + 0.4 * std::sin(i / 5.0));
        s.SetHoldUpdates(false);
    }
    QString Path(const QString& name) const { return dir.filePath(name); }
    // Hidden and system files are listed too, so a leftover temporary with a dot name would be
    // counted.
    QStringList Entries() const { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System); }
    QByteArray Read(const QString& name) const {
        QFile f(Path(name));
        // A file that cannot be opened reads as empty, which fails the comparisons made with it.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir dir;
    TPlotek graph;
};

TEST_F(ExportTest, FormatComesFromTheExtensionOrIsGiven) {
    struct Case {
        const char* name;
        const char* format;
        const char* magic;
    };
    // A given format wins over the extension, as "graph.png.tmp" saved as PDF shows; letter case
    // does not matter in either.
    const Case cases[] = {
        {"graph.png", "", "\x89PNG"},      {"graph.SVG", "", "<?xml"},     {"graph.pdf", "", "%PDF-"},
        {"picture.out", "PNG", "\x89PNG"}, {"picture", "svg", "<?xml"},    {"graph.png.tmp", "Pdf", "%PDF-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        graph.SaveToFile(Path(c.name), QString::fromLatin1(c.format));
        EXPECT_TRUE(Read(c.name).startsWith(c.magic));
    }
    // Nothing but the six files: the temporaries were renamed.
    EXPECT_EQ(Entries().size(), 6);
}

TEST_F(ExportTest, PngIsTheClipboardPictureAtTheControlsSize) {
    graph.SaveToFile(Path("graph.png"));
    QImage saved(Path("graph.png"));
    ASSERT_EQ(saved.size(), QSize(300, 200));
    graph.CopyToClipboard();
    const QImage copied = QApplication::clipboard()->mimeData()->imageData().value<QImage>();
    // QImage equality also depends on the pixel format, so both sides are brought to one format
    // first.
    EXPECT_EQ(saved.convertToFormat(QImage::Format_RGB32), copied.convertToFormat(QImage::Format_RGB32));
    // PNG stores whole dots per metre: 96 / 0.0254 = 3779.5 cannot be kept exactly, hence the
    // tolerance.
    EXPECT_NEAR(saved.dotsPerMeterX() * 0.0254, 96, 0.1);
}

TEST_F(ExportTest, SizeAndResolution) {
    // A default QSize stands for the control's own size, scaled by dpi / 96: 300 x 200 at 192
    // gives 600 x 400.
    graph.SaveToFile(Path("double.png"), QString(), QSize(), 192);
    const QImage hi(Path("double.png"));
    EXPECT_EQ(hi.size(), QSize(600, 400));
    EXPECT_NEAR(hi.dotsPerMeterX() * 0.0254, 192, 0.1);

    graph.SaveToFile(Path("wide.png"), QString(), QSize(900, 200));
    const QImage wide(Path("wide.png"));
    ASSERT_EQ(wide.size(), QSize(900, 200));
    // The picture is stretched to the whole frame: the plot's right edge moves
    // with the width (ink in the rightmost tenth).
    bool inkRight = false;
    // Column 810 is 900 less a tenth; the search stops at the first dark pixel.
    for (int y = 0; y < wide.height() && !inkRight; ++y)
        for (int x = 810; x < 900 && !inkRight; ++x) inkRight = qGray(wide.pixel(x, y)) < 100;
    EXPECT_TRUE(inkRight);

    graph.SaveToFile(Path("graph.svg"), QString(), QSize(600, 400));
    QSvgRenderer svg(Path("graph.svg"));
    ASSERT_TRUE(svg.isValid());
    EXPECT_EQ(svg.defaultSize(), QSize(600, 400));
    EXPECT_EQ(svg.viewBox(), QRect(0, 0, 600, 400));

    // 300 x 200 pixels at 96 per inch: 225 x 150 points.
    graph.SaveToFile(Path("graph.pdf"));
    // The skip comes after the PNG and SVG checks, so those still run where the tool is absent.
    if (!testsupport::HaveTool("pdfinfo")) GTEST_SKIP() << "pdfinfo missing";
    const testsupport::PdfInfo info = testsupport::ReadPdfInfo(Path("graph.pdf"));
    EXPECT_EQ(info.pages, 1);
    EXPECT_NEAR(info.width, 225, 0.5);
    EXPECT_NEAR(info.height, 150, 0.5);
}

TEST_F(ExportTest, ErrorsLeaveNoFileAndKeepAnExistingOne) {
    {
        // The inner scope closes the file, so "old" is on disk before the first save.
        QFile keep(Path("keep.png"));
        ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
        keep.write("old");
    }
    struct Case {
        const char* what;
        QString path;
        QString format;
        QSize size;
        double dpi;
        // Only the start of the message is compared, because some messages go on with a path that
        // differs on each run.
        const char* message;
    };
    const Case cases[] = {
        {"unknown extension", Path("graph.bmp"), {}, {}, 96, "Unknown picture format 'bmp' (png, svg or pdf)"},
        {"unknown format", Path("keep.png"), "gif", {}, 96, "Unknown picture format 'gif' (png, svg or pdf)"},
        {"no extension", Path("graph"), {}, {}, 96, "No picture format given for '"},
        {"missing folder", Path("no/such/graph.png"), {}, {}, 96, "Cannot write the file '"},
        {"a folder", dir.path(), "png", {}, 96, "Cannot write the file '"},
        {"empty size", Path("keep.png"), {}, QSize(0, 10), 96, "Invalid picture size 0 x 10"},
        {"huge size", Path("keep.png"), {}, QSize(40000, 10), 96, "Picture size 40000 x 10 is too large"},
        {"bad resolution", Path("keep.png"), {}, {}, std::nan(""), "Invalid resolution"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            graph.SaveToFile(c.path, c.format, c.size, c.dpi);
            // Records the failure without leaving the loop, so the remaining cases still run.
            ADD_FAILURE() << "no error";
        } catch (const Exception& e) {
            EXPECT_TRUE(e.Message().starts_with(c.message)) << e.Message();
        }
    }
    EXPECT_EQ(Entries(), QStringList{"keep.png"});
    EXPECT_EQ(Read("keep.png"), "old");
}

}  // namespace
