// The drawing surface every painting routine uses: a QPainter on any paint
// device (a widget's backing image, a metafile being recorded, a printer page,
// an SVG or PDF generator) with the classic raster rules:
//  - integer device units, origin top-left, y down;
//  - LineTo draws from the pen position and leaves its end point unpainted;
//    Polyline likewise leaves out its last point;
//  - Rectangle and Ellipse leave out their right column and bottom row;
//  - TextOut puts the top-left corner of the text at (x, y) and fills the text
//    cell with the background colour unless the brush is clear;
//  - the background colour also fills the gaps of dashed and dotted lines
//    while the brush is solid; with a clear brush the gaps stay transparent;
//  - pens are never cosmetic: width 0 is taken as 1, and a 1-pixel pen keeps
//    its physical thickness when a picture is replayed at another scale.
// On raster devices 1-pixel lines are rasterised by the canvas itself so that
// their pixels are exact; on other devices lines and polylines are also cut
// at the clip rectangle geometrically, because some vector back ends (SVG)
// drop clipping.
// On raster images with a device pixel ratio other than 1 the canvas still
// takes logical pixels: a logical pixel covers the device pixels the raster
// engine's fills give it, and lines are re-rasterised in device pixels as
// bands as wide as the ratio, so they stay sharp and meet the fills.
// With Antialiased on, raster devices draw lines and shapes antialiased
// through the painter instead (pixel centres, round joins and caps).
// Recorded pictures replayed into a clipped canvas keep to that clip on raster
// devices; on vector devices a picture that changes its own clip lifts the
// replayer's clip (a limit of QPicture), which the print path never meets.
#pragma once

#include <QPainter>
#include <QPoint>
#include <QSize>
#include <QString>
#include <cstdint>
#include <array>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Graphics.h"
#include "Export.h"

PLOTEK_PUBLIC_BEGIN

class QPaintDevice;
class TMetafile;
struct CanvasDashPattern;  // the dash lengths of a pen style (Canvas.cpp)

class TPen {
public:
    TColor Color() const { return color_; }
    void SetColor(TColor color) { color_ = color; }
    TPenStyle Style() const { return style_; }
    void SetStyle(TPenStyle style) { style_ = style; }
    // Width in device pixels; values below 1 are stored as 1.
    int Width() const { return width_; }
    void SetWidth(int width) { width_ = width < 1 ? 1 : width; }
    void Assign(const TPen& other) { *this = other; }
    bool operator==(const TPen&) const = default;

private:
    TColor color_ = clBlack;
    TPenStyle style_ = psSolid;
    int width_ = 1;
};

class TBrush {
public:
    TColor Color() const { return color_; }
    // Setting a colour on a clear brush makes it solid.
    void SetColor(TColor color) {
        color_ = color;
        style_ = bsSolid;
    }
    TBrushStyle Style() const { return style_; }
    void SetStyle(TBrushStyle style) { style_ = style; }
    void Assign(const TBrush& other) { *this = other; }
    bool operator==(const TBrush&) const = default;

private:
    TColor color_ = clWhite;
    TBrushStyle style_ = bsSolid;
};

// Marks the upper halves of the AVX registers clean where the processor has
// them. Library code (Qt's raster fills among it) can return with them in
// use, and while they are, every SSE instruction of ours waits on them: the
// drawing code calls this before its vector loops. Nothing where there is no
// AVX.
void ClearUpperVectorState();

class TCanvas {
public:
    TCanvas();
    explicit TCanvas(QPaintDevice* device);
    virtual ~TCanvas();
    TCanvas(const TCanvas&) = delete;
    TCanvas& operator=(const TCanvas&) = delete;

    // Starts painting on a device (ending any earlier painting first). Raises
    // EOutOfResources when the device cannot be painted on.
    void Begin(QPaintDevice* device);
    // Draws through a painter that is already active and owned by the caller
    // (a widget's paint event, a print preview); End() leaves it active.
    void Begin(QPainter* activePainter);
    // Ends painting; the canvas keeps its pen, brush, font and colours.
    virtual void End();
    bool Active() const { return painter_ != nullptr; }
    // Whoever takes the painter may change its state, so the next clip change
    // goes back to the base state even when the clip is the same.
    QPainter* Painter() const {
        clipInPainter_ = false;
        return painter_;
    }
    QPaintDevice* Device() const { return device_; }

    // The printer layer marks the canvas of a printer page.
    void SetPrinterCanvas(bool on) { printerCanvas_ = on; }
    bool IsPrinterCanvas() const { return printerCanvas_; }

    // Antialiased lines and shapes on raster devices (off by default; other
    // devices ignore it). Text and fills are not affected.
    void SetAntialiased(bool on) { antialiased_ = on; }
    bool Antialiased() const { return antialiased_; }
    // The device pixel ratio the canvas rasterises at (1 when not painting
    // or on devices that are not raster).
    double DeviceRatio() const { return ratio_; }

    // Logical pixels per inch of the device (the screen's when not painting).
    int PixelsPerInch() const;
    // The screen's logical pixels per inch; 96 when there is no screen.
    static int ScreenPixelsPerInch();

    TPen& Pen() { return pen_; }
    TBrush& Brush() { return brush_; }
    TFont& Font() { return font_; }
    const TPen& Pen() const { return pen_; }
    const TBrush& Brush() const { return brush_; }
    const TFont& Font() const { return font_; }
    TColor BackColor() const { return backColor_; }
    // Sets the background colour and returns the previous one.
    TColor SetBackColor(TColor color);

    void MoveTo(int x, int y) { penPos_ = QPoint(x, y); }
    // Line from the pen position to (x, y), end point not painted; the pen
    // position moves to (x, y).
    void LineTo(int x, int y);
    QPoint PenPos() const { return penPos_; }
    void SetPenPos(QPoint p) { penPos_ = p; }

    // Outline with the pen, inside with the brush; the right column x2 and the
    // bottom row y2 are not painted. Corners in any order.
    void Rectangle(int x1, int y1, int x2, int y2);
    void Rectangle(const TRect& r) { Rectangle(r.Left, r.Top, r.Right, r.Bottom); }
    void Ellipse(int x1, int y1, int x2, int y2);
    void Ellipse(const TRect& r) { Ellipse(r.Left, r.Top, r.Right, r.Bottom); }
    // Closed, outlined with the pen and filled (alternate rule) with the brush.
    void Polygon(std::span<const QPoint> points);
    // Shapes drawn one after another as Polygon (each `sides` consecutive
    // points) and Ellipse (each box) draw them. On a vector device a solid
    // outline and brush are set once for the whole run, not per shape.
    void Polygons(std::span<const QPoint> points, int sides);
    void Ellipses(std::span<const TRect> boxes);
    // One stroke through the points; the last point is not painted. The pen
    // position is not used or changed.
    void Polyline(std::span<const QPoint> points);
    // The same pixels as Polyline, faster where many points share a pixel
    // column: a dashed or dotted 1-pixel line on a raster image draws each
    // stretch of segments inside one column as the column's final rows, once.
    void PolylineByColumns(std::span<const QPoint> points);
    // The same pixels as Polyline for a polyline whose X never decreases,
    // faster: a solid 1-pixel line on the direct pixels of a raster image at
    // ratio 1 paints each pixel column's rows as one run. Other pens and
    // devices draw with Polyline; segments going left are drawn as Polyline
    // draws them.
    // With record, what it paints is also kept there, so that the same
    // polyline can be painted again without its points (RepaintColumnRuns);
    // record is valid only where the runs were painted.
    struct TColumnRuns {
        // A column's rows and its right neighbour's (inside the visible
        // area, either maybe empty): {column, from, to, from, to}.
        std::vector<std::array<std::int32_t, 5>> pairs;
        std::vector<std::pair<QPoint, QPoint>> segments;  // drawn by the 1-pixel rule
        TRect visible{};
        bool valid = false;
        // The pairs' pixels again as runs along rows, {row, column}, made
        // at the second repaint (a line that changes after every repaint
        // does not pay for them) and grouped by length 1 to 8, so that each
        // group is painted by one loop of whole stores; longer runs keep
        // their length ({row, column, length}).
        std::vector<std::array<std::int32_t, 2>> rowSpans;
        std::array<std::uint32_t, 8> rowSpanEnds{};  // where the group of each length ends
        std::vector<std::array<std::int32_t, 3>> longRowSpans;
        // rowSpans as offsets into the pixels of an image with rowSpanStride
        // pixels a row (0: not made), the form the repaint reads.
        std::vector<std::uint32_t> rowSpanOffsets;
        qsizetype rowSpanStride = 0;
        bool rowSpansMade = false;
        bool repainted = false;
    };
    void MonotonePolyline(std::span<const QPoint> points, TColumnRuns* record = nullptr);
    // Paints what a MonotonePolyline kept, in the current pen, when that
    // pen is one MonotonePolyline paints in runs and the visible area (the
    // clip within the image) is the one it painted in; otherwise paints
    // nothing and returns false.
    bool RepaintColumnRuns(TColumnRuns& runs);
    // A solid line given in the device pixels of a raster device, for lines
    // placed at the device's own resolution: the 1-pixel rule of Polyline
    // walked in device pixels (the last point not painted), each pixel
    // widened to a square of DeviceLineWidth() device pixels with its
    // top-left corner on the pixel, cut at DeviceClipRect(). The picture is
    // the union of those squares, whatever the order of the segments. At
    // ratio 1 this is Polyline. Other pens draw the points' logical pixels
    // with Polyline.
    void DevicePolyline(std::span<const QPoint> devicePoints);
    // The device pixels a 1-pixel pen is wide: the ratio rounded, at least 1.
    int DeviceLineWidth() const;
    // ClipRect() in device pixels: each logical edge at its first device pixel.
    TRect DeviceClipRect() const;
    // The brush only (nothing when it is clear).
    void FillRect(const TRect& r);
    // Inverting dotted outline of the rectangle: drawing it twice restores every
    // pixel on raster devices. Other devices get a plain dotted outline.
    void DrawFocusRect(const TRect& r);

    // Text with its top-left corner at (x, y) in the font's colour; the text
    // cell is filled with the background colour unless the brush is clear.
    // The pen position moves to (x + width, y).
    void TextOut(int x, int y, const QString& text);
    void TextOut(int x, int y, const std::string& text) { TextOut(x, y, QString::fromStdString(text)); }
    void TextOut(int x, int y, const char* text) { TextOut(x, y, QString::fromUtf8(text)); }
    // Extent of a text in the current font on this canvas's device.
    int TextWidth(const QString& text) const;
    int TextWidth(const std::string& text) const { return TextWidth(QString::fromStdString(text)); }
    int TextWidth(const char* text) const { return TextWidth(QString::fromUtf8(text)); }
    int TextHeight(const QString& text) const;
    int TextHeight(const std::string& text) const { return TextHeight(QString::fromStdString(text)); }
    int TextHeight(const char* text) const { return TextHeight(QString::fromUtf8(text)); }
    QSize TextExtent(const QString& text) const;
    QSize TextExtent(const std::string& text) const { return TextExtent(QString::fromStdString(text)); }
    QSize TextExtent(const char* text) const { return TextExtent(QString::fromUtf8(text)); }
    // The text turned 90 degrees, reading from bottom to top. (x, y) is the
    // text's reference point, the top-left corner of the unrotated text: the
    // text occupies the columns x to x + TextHeight and the rows y - TextWidth
    // to y. Background as for TextOut.
    void TextOutRotated(int x, int y, const QString& text);
    void TextOutRotated(int x, int y, const std::string& text) { TextOutRotated(x, y, QString::fromStdString(text)); }
    void TextOutRotated(int x, int y, const char* text) { TextOutRotated(x, y, QString::fromUtf8(text)); }

    // Limits later drawing to the rectangle, replacing any earlier clip. On a
    // metafile the clip is recorded so that it intersects with the clip of
    // whoever replays the picture.
    void SetClipRect(const TRect& r);
    void ClearClip();
    bool HasClip() const { return clip_.has_value(); }
    // The clip rectangle, or the device's rectangle when there is no clip.
    TRect ClipRect() const;

    // Replays the metafile scaled so that its Width x Height frame fills r.
    void StretchDraw(const TRect& r, const TMetafile& metafile);

protected:
    // Lets go of the device without letting the engine finish its output,
    // which would write (and allocate) more: for a recording that failed and
    // is thrown away. Never throws.
    void Abandon() noexcept;

private:
    // Ends the canvas's own painter (letting the engine finish its output or
    // not) and forgets the device.
    void LetGo(bool finish);

    enum class StrokeKind { Line, Outline };
    void BeginCommon();
    QPen MakeQPen(StrokeKind kind) const;
    QFont CurrentQFont() const;
    bool Opaque() const { return brush_.Style() == bsSolid; }
    // A vector device and a solid outline: shapes can share one pen and brush.
    bool SharedShapeState() const;
    bool RasterLines() const;
    // Direct access to the pixels of a 32-bit image painted by this canvas's
    // own painter with no transform, opacity or composition in the way: the
    // first pixel and the row stride (in pixels), or null.
    quint32* DirectPixels(qsizetype& stride) const;
    // Rectangle and FillRect written straight into the pixels: the same
    // pixels the raster engine paints, without its per-call overhead. False
    // when the canvas cannot write directly.
    bool DirectRectangle(int x1, int y1, int x2, int y2, bool outline, bool fill);
    void BeginRasterLines();
    void RasterLine(QPoint a, QPoint b, int& phase);
    void DeviceLine(QPoint a, QPoint b, int& phase);
    void DeviceSpan(int major, int lo, int hi, bool xMajor, bool on);
    std::size_t ColumnSegments(std::span<const QPoint> points, int& phase);
    void ColumnRun(int x, int from, int to, bool on);
    void WideDeviceLine(QPoint a, QPoint b, const TRect& reach, int width);
    void PutPixel(QPoint p);
    void FlushPixels();
    // The first device pixel of the logical coordinate v (v itself at ratio 1).
    int ToDevice(int v) const;
    bool AntialiasedRaster() const { return antialiased_ && rasterDevice_; }
    void AntialiasedPolyline(std::span<const QPoint> points);
    void VectorPolyline(std::span<const QPoint> points);
    void DrawRun(const QPointF* points, int count, double dashStart);

    QPainter* painter_ = nullptr;
    std::unique_ptr<QPainter> ownPainter_;
    QPaintDevice* device_ = nullptr;
    bool printerCanvas_ = false;
    bool rasterDevice_ = false;
    bool recording_ = false;      // the device is a picture being recorded
    bool antialiased_ = false;
    double ratio_ = 1.0;          // device pixel ratio of a raster device
    QImage* ownImage_ = nullptr;  // the device, when it is an image this canvas's own painter paints

    TPen pen_;
    TBrush brush_;
    TFont font_;
    TColor backColor_ = clWhite;
    QPoint penPos_;
    std::optional<TRect> clip_;
    // Whether the painter holds clip_ and nothing else since SetClipRect
    // (then setting the same clip again needs no call to Qt).
    mutable bool clipInPainter_ = false;

    // Font cache: the QFont made for the last font and resolution.
    mutable TFont cachedFont_;
    mutable int cachedFontDpi_ = 0;
    mutable QFont cachedQFont_;

    // What RasterLine draws on, set up once per drawing call.
    struct RasterTarget {
        TRect visible;
        TRect device;             // visible, in device pixels (ratio != 1)
        const CanvasDashPattern* pattern = nullptr;
        bool fillGaps = false;
        quint32* bits = nullptr;  // direct access to a 32-bit image, or null
        qsizetype stride = 0;     // in pixels
        quint32 penValue = 0;
        quint32 gapValue = 0;
    } raster_;
    // Rows [a0, a1] of column x and [b0, b1] of column x + 1 in the pen's
    // value, on direct pixels (MonotonePolyline's runs).
    void PaintColumnPair(std::int64_t x, std::int64_t a0, std::int64_t a1, std::int64_t b0, std::int64_t b1);
    // Whether MonotonePolyline paints in runs with the current pen and
    // target (after BeginRasterLines).
    bool ColumnRunsApply();
    // The runs along rows of a record whose offsets fit the image's rows.
    void PaintRowSpans(const TColumnRuns& runs);

    // Reused buffers (no allocation per call once warm).
    std::vector<QPoint> penPixels_;
    std::vector<QPoint> gapPixels_;
    std::vector<QPointF> runBuffer_;
    // The rows of one column that ColumnSegments has settled (bit per row
    // from the visible top) and those of them in the pen's colour; all zero
    // between calls.
    std::vector<std::uint64_t> columnSettled_;
    std::vector<std::uint64_t> columnOn_;
};

PLOTEK_PUBLIC_END
