#include "Clipboard.h"

#include <QBuffer>
#include <QClipboard>
#include <QDataStream>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QMimeData>
#include <QRegularExpression>
#include <QSvgGenerator>
#include <QSvgRenderer>
#include <QUuid>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "Exceptions.h"

namespace {

constexpr const char* kSvgMime = "image/svg+xml";
constexpr const char* kPngMime = "image/png";
constexpr quint32 kMagic = 0x504C4D46;  // "PLMF"
constexpr quint32 kVersion = 1;
// Images for other programs are kept to a sane size (a page-sized picture
// would otherwise need hundreds of megabytes).
constexpr int kMaxImageSide = 4096;
// Largest frame accepted from a foreign SVG or image.
constexpr double kMaxForeignSide = 100000;
// Largest foreign SVG text accepted: rendering costs grow with it (an 80 MB
// drawing takes many seconds and gigabytes).
constexpr qsizetype kMaxForeignSvgBytes = 16 * 1024 * 1024;
constexpr const char* kSvgTooLargeMessage = "The picture on the clipboard is too large (more than 16 MB of SVG)";

// The private payload this process put last; the private type is read back
// only when the clipboard holds exactly these bytes.
QByteArray& LastPayload() {
    static QByteArray payload;
    return payload;
}

QClipboard* Clipboard() {
    QClipboard* cb = QGuiApplication::clipboard();
    if (!cb) throw Exception("The clipboard is not available");
    return cb;
}

QByteArray Serialize(const TMetafile& metafile) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    // The token makes every put distinct, so a stale copy is never taken for ours.
    out << kMagic << kVersion << QUuid::createUuid() << qint32(metafile.Width()) << qint32(metafile.Height())
        << QByteArray(metafile.Picture().data(), metafile.Picture().size());
    return bytes;
}

TMetafile Deserialize(const QByteArray& bytes) {
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_6_0);
    quint32 magic = 0, version = 0;
    QUuid token;
    qint32 w = 0, h = 0;
    QByteArray data;
    in >> magic >> version >> token >> w >> h >> data;
    if (in.status() != QDataStream::Ok || magic != kMagic || version != kVersion)
        throw Exception("The clipboard picture is damaged");
    TMetafile metafile(w, h);
    if (!data.isEmpty()) {
        QPicture picture;
        picture.setData(data.constData(), uint(data.size()));
        metafile.SetPicture(picture);
    }
    return metafile;
}

QImage RenderImage(const TMetafile& metafile) {
    const int w = std::max(1, metafile.Width()), h = std::max(1, metafile.Height());
    const double s = std::min(1.0, double(kMaxImageSide) / std::max(w, h));
    QImage image(std::max(1, int(std::lround(w * s))), std::max(1, int(std::lround(h * s))), QImage::Format_RGB32);
    // QImage gives a null image when its pixels cannot be allocated.
    if (image.isNull()) throw std::bad_alloc();
    image.fill(Qt::white);
    TCanvas canvas(&image);
    canvas.StretchDraw(TRect{0, 0, image.width(), image.height()}, metafile);
    canvas.End();
    return image;
}

// A foreign frame size: positive, finite and not absurd.
int ForeignSide(double v) {
    if (!std::isfinite(v) || v < 1) return 0;
    return int(std::lround(std::min(v, kMaxForeignSide)));
}

// Whether a data: URL holds a raster image. The renderer decodes what
// follows the last "base64," and lets the content choose the reader: an SVG
// inside would be rendered with references of its own, so only raster
// formats pass.
bool RasterDataUrl(QStringView url) {
    const qsizetype at = url.lastIndexOf(u"base64,");
    if (at < 0) return false;
    QByteArray bytes = QByteArray::fromBase64(url.mid(at + 7).toLatin1());
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::ReadOnly)) return false;
    static const QList<QByteArray> raster{"png", "jpeg", "jpg", "gif", "bmp"};
    return raster.contains(QImageReader::imageFormat(&buffer));
}

// Whether an href may stay: pictures only from data: URLs of raster images
// inside the document, other references only to elements of the document
// (#id).
bool InsideReference(QStringView element, QStringView href) {
    const QStringView v = href.trimmed();
    const bool image = element == u"image" || element.endsWith(u":image");
    if (image) return v.startsWith(u"data:", Qt::CaseInsensitive) && RasterDataUrl(v);
    return v.startsWith(u'#');
}

// Walks the tokens of an SVG for what makes the renderer read outside the
// text: href attributes that point outside it (an <image> of a local file is
// otherwise loaded from disk and ends up in the picture) and processing
// instructions (a linked style sheet is read from disk too). With a writer
// the tokens are copied without them (and without comments and the DTD,
// whose entities are already expanded); without one the walk stops at the
// first. Returns whether there was any; nothing when the text is not
// well-formed XML.
std::optional<bool> FindOutsideReferences(const QByteArray& svg, QXmlStreamWriter* writer) {
    QXmlStreamReader in(svg);
    // The renderer finds attributes by their written names (xlink:href).
    in.setNamespaceProcessing(false);
    bool found = false;
    while (!in.atEnd() && !(found && !writer)) {
        switch (in.readNext()) {
            case QXmlStreamReader::StartElement: {
                const QStringView element = in.qualifiedName();
                if (writer) writer->writeStartElement(element.toString());
                for (const QXmlStreamAttribute& a : in.attributes()) {
                    const QStringView name = a.qualifiedName();
                    const bool href = name == u"href" || name.endsWith(u":href");
                    if (href && !InsideReference(element, a.value())) {
                        found = true;
                        continue;
                    }
                    if (writer) writer->writeAttribute(name.toString(), a.value().toString());
                }
                break;
            }
            case QXmlStreamReader::ProcessingInstruction: found = true; break;
            case QXmlStreamReader::DTD:
            case QXmlStreamReader::Comment:
            case QXmlStreamReader::Invalid: break;
            default:
                if (writer) writer->writeCurrentToken(in);
                break;
        }
    }
    if (in.hasError()) return std::nullopt;
    return found;
}

// The SVG with nothing left that makes the renderer read outside the text
// (the text itself when there is nothing to leave out); empty when it is not
// well-formed XML.
QByteArray WithoutOutsideReferences(const QByteArray& svg) {
    const std::optional<bool> found = FindOutsideReferences(svg, nullptr);
    if (!found) return QByteArray();
    if (!*found) return svg;
    QByteArray out;
    QXmlStreamWriter writer(&out);
    if (!FindOutsideReferences(svg, &writer)) return QByteArray();
    return out;
}

}  // namespace

TMetafile MetafileFromForeignSvg(const QByteArray& svg) {
    if (svg.size() > kMaxForeignSvgBytes) throw Exception(kSvgTooLargeMessage);
    const QByteArray safe = WithoutOutsideReferences(svg);
    if (safe.isEmpty()) return TMetafile();
    QSvgRenderer renderer(safe);
    if (!renderer.isValid()) return TMetafile();
    QRectF box = renderer.viewBoxF();
    if (box.isEmpty()) box = QRectF(QPointF(0, 0), renderer.defaultSize());
    const int w = ForeignSide(box.width()), h = ForeignSide(box.height());
    if (w == 0 || h == 0) return TMetafile();
    TMetafile metafile(w, h);
    {
        TMetafileCanvas canvas(metafile);
        renderer.render(canvas.Painter(), QRectF(0, 0, w, h));
    }
    return metafile;
}

namespace {

TMetafile MetafileFromImage(const QImage& image) {
    if (image.isNull()) return TMetafile();
    const int w = ForeignSide(image.width()), h = ForeignSide(image.height());
    if (w == 0 || h == 0) return TMetafile();
    TMetafile metafile(w, h);
    {
        TMetafileCanvas canvas(metafile);
        canvas.Painter()->drawImage(QRect(0, 0, w, h), image);
    }
    return metafile;
}

}  // namespace

QByteArray MetafileToSvg(const TMetafile& metafile) {
    const int w = std::max(1, metafile.Width()), h = std::max(1, metafile.Height());
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        QSvgGenerator generator;
        generator.setOutputDevice(&buffer);
        generator.setResolution(96);
        generator.setSize(QSize(w, h));
        generator.setViewBox(QRect(0, 0, w, h));
        TCanvas canvas(&generator);
        canvas.StretchDraw(TRect{0, 0, w, h}, metafile);
        canvas.End();
    }
    QByteArray svg = buffer.data();
    // The generator gives the size in millimetres; readers should see the
    // frame in pixels, as the viewBox has it.
    static const QRegularExpression size(QStringLiteral("<svg width=\"[^\"]*\" height=\"[^\"]*\""));
    QString text = QString::fromUtf8(svg);
    text.replace(size, QStringLiteral("<svg width=\"%1\" height=\"%2\"").arg(w).arg(h));
    return text.toUtf8();
}

namespace {

// PNG bytes of an image for other programs. zlib's fastest level: the pixels
// are the same at every level, and the default one takes twice as long for
// a file a quarter smaller.
QByteArray EncodePng(const QImage& image) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    constexpr int kFastestPngQuality = 80;  // Qt maps quality 80 to zlib level 1
    if (!image.save(&buffer, "PNG", kFastestPngQuality)) return QByteArray();
    return png;
}

// The clipboard's renderings of one metafile. The private type, the SVG and
// the image are made when the metafile is put, where a failure can still be
// reported to the caller; the PNG bytes, which only other programs read and
// which take longer to encode than all the rest, are encoded from that image
// the first time a reader asks for them. A reader that cannot have them
// (out of memory while encoding) gets no bytes, and the image is still
// there in the other formats.
class PictureMimeData : public QMimeData {
public:
    PictureMimeData(const QByteArray& payload, const QByteArray& svg, QImage image) : image_(std::move(image)) {
        setData(QString::fromLatin1(PlotekMetafileMime), payload);
        setData(QString::fromLatin1(kSvgMime), svg);
        setImageData(image_);
    }

    QStringList formats() const override {
        QStringList list = QMimeData::formats();
        const qsizetype image = list.indexOf(QStringLiteral("application/x-qt-image"));
        list.insert(image < 0 ? list.size() : image, QString::fromLatin1(kPngMime));
        return list;
    }

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override {
        if (mimeType != QLatin1String(kPngMime)) return QMimeData::retrieveData(mimeType, type);
        // Called from the clipboard's readers (inside Qt's event handling for
        // other processes): nothing may be thrown from here.
        try {
            if (png_.isEmpty()) png_ = EncodePng(image_);
            return png_;
        } catch (...) {
            return QByteArray();
        }
    }

private:
    QImage image_;
    mutable QByteArray png_;
};

}  // namespace

void PutMetafileOnClipboard(const TMetafile& metafile) {
    QClipboard* cb = Clipboard();
    const QByteArray payload = Serialize(metafile);
    auto mime = std::make_unique<PictureMimeData>(payload, MetafileToSvg(metafile), RenderImage(metafile));
    LastPayload() = payload;
    cb->setMimeData(mime.release());
}

bool ClipboardHasMetafile() {
    const QMimeData* mime = Clipboard()->mimeData();
    if (!mime) return false;
    if (!LastPayload().isEmpty() && mime->hasFormat(PlotekMetafileMime) && mime->data(PlotekMetafileMime) == LastPayload())
        return true;
    return mime->hasFormat(kSvgMime) || mime->hasImage() || mime->hasFormat(kPngMime);
}

TMetafile GetMetafileFromClipboard() {
    const QMimeData* mime = Clipboard()->mimeData();
    std::string refusal;
    if (mime) {
        if (mime->hasFormat(PlotekMetafileMime)) {
            const QByteArray payload = mime->data(PlotekMetafileMime);
            // Our own bytes only: picture data from elsewhere is never loaded.
            if (!LastPayload().isEmpty() && payload == LastPayload()) return Deserialize(payload);
        }
        if (mime->hasFormat(kSvgMime)) {
            try {
                TMetafile m = MetafileFromForeignSvg(mime->data(kSvgMime));
                if (!m.Empty()) return m;
            } catch (const Exception& e) {
                // An SVG too large to read: an image beside it will do.
                refusal = e.what();
            }
        }
        if (mime->hasImage()) {
            TMetafile m = MetafileFromImage(qvariant_cast<QImage>(mime->imageData()));
            if (!m.Empty()) return m;
        }
        if (mime->hasFormat(kPngMime)) {
            TMetafile m = MetafileFromImage(QImage::fromData(mime->data(kPngMime), "PNG"));
            if (!m.Empty()) return m;
        }
    }
    if (!refusal.empty()) throw Exception(refusal);
    throw Exception("The clipboard does not hold a picture");
}
