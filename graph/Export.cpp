// The graph's picture written to PNG, SVG and PDF files: the metafile that
// the clipboard copy records, drawn at the requested size.
#include <QFileInfo>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QSaveFile>
#include <cmath>

#include "Clipboard.h"
#include "Exceptions.h"
#include "Metafile.h"
#include "Plotek.h"

namespace {

// The limit holds for each side alone, so 32768 x 32768 is accepted; at four bytes a pixel that is
// a 4 GiB image, which is why WritePng still checks its allocation.
constexpr int kMaxSide = 32768;  // pixels along either side of an export

std::string Quoted(const QString& s) { return "'" + s.toStdString() + "'"; }

[[noreturn]] void RaiseCannotWrite(const QString& path, const QString& reason) {
    throw Exception("Cannot write the file " + Quoted(path) + ": " + reason.toStdString());
}

// An explicit format wins over the file name; otherwise the part after the last dot counts, so
// "plot.v2.PNG" gives "png". The result is lower case, which SaveToFile relies on when it
// compares.
QString FormatOf(const QString& path, const QString& format) {
    const QString f = (format.isEmpty() ? QFileInfo(path).suffix() : format).toLower();
    if (f == QLatin1String("png") || f == QLatin1String("svg") || f == QLatin1String("pdf")) return f;
    if (f.isEmpty()) throw Exception("No picture format given for " + Quoted(path) + " (png, svg or pdf)");
    throw Exception("Unknown picture format " + Quoted(f) + " (png, svg or pdf)");
}

// The metafile redrawn into a frame of w x h pixels.
TMetafile Scaled(const TMetafile& metafile, int w, int h) {
    if (metafile.Width() == w && metafile.Height() == h) return metafile;
    // Only the SVG branch needs this step, as MetafileToSvg is given no target size; PNG and PDF
    // stretch the picture while drawing it.
    TMetafile scaled(w, h);
    TMetafileCanvas recording(scaled);
    recording.StretchDraw(TRect{0, 0, w, h}, metafile);
    recording.End();
    return scaled;
}

void WritePng(QSaveFile& file, const TMetafile& metafile, int w, int h, double dpi) {
    QImage image(w, h, QImage::Format_RGB32);
    if (image.isNull())
        throw Exception("Not enough memory for a picture of " + std::to_string(w) + " x " + std::to_string(h) +
                        " pixels");
    // A new QImage has undefined pixels, so whatever the metafile leaves unpainted would otherwise
    // show garbage.
    image.fill(Qt::white);
    {
        // The block ends the canvas's life before the image it draws on is modified and saved.
        TCanvas canvas(&image);
        canvas.StretchDraw(TRect{0, 0, w, h}, metafile);
        canvas.End();
    }
    // QImage stores its resolution in dots per metre, and an inch is 0.0254 m: 96 dpi becomes
    // 3780.
    const int dotsPerMeter = int(std::lround(dpi / 0.0254));
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
    if (!image.save(&file, "PNG")) RaiseCannotWrite(file.fileName(), file.errorString());
}

void WritePdf(QSaveFile& file, const TMetafile& metafile, int w, int h, double dpi) {
    QPdfWriter writer(&file);
    writer.setCreator(QStringLiteral("Plotek"));
    // The page measures w / dpi by h / dpi inches, so 960 pixels at 96 dpi make 10 inches. The
    // layout has to be set before painting starts, and without margins the drawing area is the
    // whole page.
    writer.setPageLayout(QPageLayout(QPageSize(QSizeF(w / dpi, h / dpi), QPageSize::Inch),
                                     QPageLayout::Portrait, QMarginsF()));
    TCanvas canvas(&writer);
    // The target is in the writer's own units, not in w x h, which here determine only the page
    // size.
    canvas.StretchDraw(TRect{0, 0, writer.width(), writer.height()}, metafile);
    canvas.End();
}

}  // namespace

void TPlotek::SaveToFile(const QString& path, const QString& format, QSize size, double dpi) {
    const QString kind = FormatOf(path, format);
    // NaN fails every comparison and would pass the range test, hence the separate isfinite check.
    if (!std::isfinite(dpi) || dpi < 1 || dpi > 10000)
        throw Exception("Invalid resolution " + std::to_string(dpi) + " for a picture file");
    // A default QSize is -1 x -1 and asks for the control's own size; 0 x 0 is an explicit size
    // and is rejected as empty.
    const bool defaultSize = size == QSize();
    if (!defaultSize && size.isEmpty())
        throw Exception("Invalid picture size " + std::to_string(size.width()) + " x " +
                        std::to_string(size.height()));
    // Control pixels count as 96 to the inch: a width of 800 at 192 dpi gives 1600. The lower
    // bound of 1 covers results that round to zero.
    if (defaultSize)
        size = QSize(std::max(1, int(std::lround(width() * dpi / 96))), std::max(1, int(std::lround(height() * dpi / 96))));
    // Checked after the default is worked out, since a high dpi can exceed the limit too: 800
    // pixels at 10000 dpi give 83333.
    if (size.width() > kMaxSide || size.height() > kMaxSide)
        throw Exception("Picture size " + std::to_string(size.width()) + " x " + std::to_string(size.height()) +
                        " is too large (at most " + std::to_string(kMaxSide) + " pixels a side)");

    // Recorded before the file is opened, so a failure while drawing creates no temporary file.
    const TMetafile picture = RecordMetafile();
    // QSaveFile writes a temporary file beside the target and renames it on
    // commit; without a commit the temporary is removed.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) RaiseCannotWrite(path, file.errorString());
    if (kind == QLatin1String("png")) {
        WritePng(file, picture, size.width(), size.height(), dpi);
    } else if (kind == QLatin1String("svg")) {
        if (file.write(MetafileToSvg(Scaled(picture, size.width(), size.height()))) < 0)
            RaiseCannotWrite(path, file.errorString());
    } else {
        WritePdf(file, picture, size.width(), size.height(), dpi);
    }
    // WritePdf reports no write errors itself; QSaveFile remembers a failed write and makes commit
    // return false. An exception from any branch skips this line and leaves an existing target as
    // it was.
    if (!file.commit()) RaiseCannotWrite(path, file.errorString());
}
