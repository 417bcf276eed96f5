// The frame of the on-screen picture drawn once and reused while only the
// data change. The frame is everything a paint draws before the series: the
// panel base, the plot background, the three axes with gridlines, ticks,
// labels and titles, the graph title and the cross at the origin. Its pixels
// are copied from the backing image right after it is drawn, before any
// series or the legend touches them, so putting the copy back is exact.
//
// The copy is used while every value the frame's pixels depend on is the same
// as when it was drawn, compared by value at the point where the frame would
// be drawn: the image's size and ratio, the panel's look and caption, the
// settings of the axes, dimensions and appearance (with the palette's colours
// substituted while UsePalette is on), the computed scaling state of the axes
// (ranges after automatic sizing, pixel scales, logarithmic tick tables), the
// locale the labels are written in, and the state of the canvas the frame
// starts from. The canvas state the frame leaves behind is kept with the copy
// and put back, so the series draw on the same canvas state either way.
//
// Drawing a date axis may change the axis (a coarser tick type); a frame
// whose drawing changed its own inputs is not kept, so reusing a copy never
// skips a change the drawing would have made. Metafiles, print and file
// export draw on other canvases and never use the copy.
#include <QLocale>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>

#include "Plotek.h"

namespace {

bool frameReuse = true;

// The data range of an axis (oMin, oMax) is not part of it: the frame reads
// it only when a date axis moves to a coarser tick type, and such a frame
// changes its own inputs and is never kept.
//
// Doubles are compared by their bits: a NaN matches itself, and -0 and 0
// count as different (a redraw, never a wrong picture).
using Bits = std::uint64_t;
Bits B(double v) { return std::bit_cast<Bits>(v); }

struct AxisKey {
    QString title, dateTimeFormat;
    std::int32_t labelDecimals;
    std::uint16_t logCycleDivisions, tickIndex;
    Bits min, max, stepSize, minScaleLength, offset, pixelScale;
    std::array<Bits, 11> logTicks;
    Dateticks dateTickType;
    TAxisOffsetType offsetType;
    bool autoLabelDecimals, logScale, showAsTime, showAxis, reversed, gridlines, autoSizing, autoStepping,
        avoidLabelOverlap, linearFallback;
    bool operator==(const AxisKey&) const = default;
};

AxisKey KeyOf(const TAxis& a) {
    AxisKey k{a.Title(),
              a.DateTimeFormat(),
              a.LabelDecimals(),
              a.LogCycleDivisions(),
              a.TickIndex,
              B(a.Min()),
              B(a.Max()),
              B(a.StepSize()),
              B(a.MinScaleLength()),
              B(a.Offset()),
              B(a.PixelScale),
              {},
              a.DateTickType(),
              a.OffsetType(),
              a.AutoLabelDecimals(),
              a.LogScale(),
              a.ShowAsTime(),
              a.ShowAxis(),
              a.Reversed(),
              a.Gridlines(),
              a.AutoSizing(),
              a.AutoStepping(),
              a.AvoidLabelOverlap(),
              a.LinearFallback};
    for (std::size_t i = 0; i < k.logTicks.size(); ++i) k.logTicks[i] = B(a.LogTicks[i]);
    return k;
}

// What the canvas carries from one drawing call to the next.
struct CanvasState {
    TPen pen;
    TBrush brush;
    TFont font;
    TColor back = clWhite;
    QPoint penPos;
    std::optional<TRect> clip;
    bool antialiased = false;
    bool operator==(const CanvasState&) const = default;
};

CanvasState StateOf(const TCanvas& c) {
    return CanvasState{c.Pen(),      c.Brush(), c.Font(), c.BackColor(), c.PenPos(),
                       c.HasClip() ? std::optional<TRect>(c.ClipRect()) : std::nullopt, c.Antialiased()};
}

void Restore(TCanvas& c, const CanvasState& s) {
    c.Pen().Assign(s.pen);
    c.Brush().Assign(s.brush);
    c.Font().Assign(s.font);
    c.SetBackColor(s.back);
    c.SetPenPos(s.penPos);
    // A clip change also resets the painter, so only a clip that differs is set.
    if (StateOf(c).clip != s.clip) {
        if (s.clip)
            c.SetClipRect(*s.clip);
        else
            c.ClearClip();
    }
    c.SetAntialiased(s.antialiased);
}

struct FrameKey {
    // The image and the panel base.
    QSize imageSize;
    Bits imageRatio;
    int width, height;
    TColor color;
    TBorderStyle borderStyle;
    TBevelCut bevelInner, bevelOuter;
    int bevelWidth, borderWidth;
    TFont font;
    QString caption;
    // The paint sequence's drawing state.
    Bits drawScale;
    std::uint16_t paintWidth, paintHeight;
    QLocale locale;
    // The settings and scaling state the frame is drawn from.
    std::array<AxisKey, 3> axes;
    std::array<std::int32_t, 10> dimensions;
    TColor axesColor, backgroundColor, gridColor, crossColor;
    TPenStyle gridStyle;
    bool printBkgndColor, showGraphLabels, showTicks, crossAtZero;
    QString graphTitle;
    std::uint16_t minSteps, maxSteps, crosslength;
    TFont titleFont, labelFont;
    CanvasState canvas;
    bool operator==(const FrameKey&) const = default;
};

FrameKey KeyNow(const TPlotek& g, const QImage& image, const QString& caption, const TCanvas& canvas) {
    const TDimensions& d = g.Dimensions();
    const TAppearance& a = g.Appearance();
    return FrameKey{image.size(),
                    B(image.devicePixelRatio()),
                    g.width(),
                    g.height(),
                    g.Color(),
                    g.BorderStyle(),
                    g.BevelInner(),
                    g.BevelOuter(),
                    g.BevelWidth(),
                    g.BorderWidth(),
                    g.Font(),
                    caption,
                    B(g.DrawScale),
                    g.PaintWidth,
                    g.PaintHeight,
                    QLocale(),
                    {KeyOf(g.XAxis()), KeyOf(g.YAxis()), KeyOf(g.YAxis_Second())},
                    {d.BottomMargin(), d.LeftMargin(), d.RightMargin(), d.TopMargin(), d.TickLength(),
                     d.XAxisTitleOffset(), d.XAxisLabelOffset(), d.YAxisTitleOffset(), d.YAxisLabelOffset(),
                     d.GraphTitleOffset()},
                    a.AxesColor(),
                    a.BackgroundColor(),
                    a.GridColor(),
                    a.CrossColor(),
                    a.GridStyle(),
                    a.PrintBkgndColor(),
                    a.ShowGraphLabels(),
                    a.ShowTicks(),
                    a.CrossAtZero(),
                    a.GraphTitle(),
                    a.MinSteps(),
                    a.MaxSteps(),
                    a.Crosslength(),
                    a.TitleFont(),
                    a.LabelFont(),
                    StateOf(canvas)};
}

}  // namespace

struct TPlotek::FrameCache {
    bool valid = false;
    FrameKey key;
    CanvasState after;  // the canvas state the frame left
    QImage pixels;      // the backing image right after the frame was drawn
};

void TPlotek::FrameCacheDeleter::operator()(FrameCache* cache) const { delete cache; }

void TPlotek::SetFrameReuse(bool on) { frameReuse = on; }
bool TPlotek::FrameReuse() { return frameReuse; }

void TPlotek::DrawFrameAndCross() {
    DrawFrame();
    if (appearance_->CrossAtZero() && !xAxis_->LogScale() && !yAxis_->LogScale()) DrawCrossAtZero();
}

void TPlotek::PaintFrame() {
    // Only the on-screen image, and only right after this paint's panel base
    // with nothing drawn in between.
    const bool onScreen = frameReuse && frameBaseFresh_ && !ErrorPainting && drawCanvas_ == canvas_.get() &&
                          canvas_->Active() && canvas_->Device() == &image_ && !image_.isNull();
    frameBaseFresh_ = false;
    if (!onScreen) {
        DrawFrameAndCross();
        return;
    }
    if (!frameCache_) frameCache_.reset(new FrameCache);
    FrameCache& cache = *frameCache_;
    FrameKey key = KeyNow(*this, image_, frameBaseCaption_, *canvas_);
    const qsizetype bytes = image_.sizeInBytes();
    if (cache.valid && cache.key == key && cache.pixels.sizeInBytes() == bytes &&
        cache.pixels.bytesPerLine() == image_.bytesPerLine()) {
        // constBits: the raster engine paints into this buffer, it must not detach.
        std::memcpy(const_cast<uchar*>(image_.constBits()), cache.pixels.constBits(), std::size_t(bytes));
        Restore(*canvas_, cache.after);
        return;
    }
    cache.valid = false;
    DrawFrameAndCross();
    FrameKey drawn = KeyNow(*this, image_, frameBaseCaption_, *canvas_);
    drawn.canvas = key.canvas;
    if (!(drawn == key)) return;  // the drawing changed its own inputs
    if (cache.pixels.size() != image_.size() || cache.pixels.format() != image_.format())
        cache.pixels = QImage(image_.size(), image_.format());
    if (cache.pixels.sizeInBytes() != bytes) return;
    std::memcpy(cache.pixels.bits(), image_.constBits(), std::size_t(bytes));
    cache.key = std::move(key);
    cache.after = StateOf(*canvas_);
    cache.valid = true;
}
