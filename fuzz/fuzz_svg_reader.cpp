// Feeds the fuzz input to the clipboard's reader of foreign SVG as the SVG
// text, and replays and exports what it makes: the picture is drawn onto an
// image and written back out as SVG, as a paste and an export would.
#include <QByteArray>
#include <QImage>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Clipboard.h"
#include "Exceptions.h"
#include "FuzzQt.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    StartQtOffscreen(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray svg(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        const TMetafile metafile = MetafileFromForeignSvg(svg);
        if (metafile.Empty()) return 0;
        QImage image(64, 64, QImage::Format_RGB32);
        image.fill(Qt::white);
        TCanvas canvas(&image);
        canvas.StretchDraw(TRect{0, 0, 64, 64}, metafile);
        canvas.End();
        MetafileToSvg(metafile);
    } catch (const Exception&) {
        // Refused (too large): a defined outcome.
    }
    return 0;
}
