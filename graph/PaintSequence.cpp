// The paint sequence of the graph: the backing image, the base panel paint,
// the per-paint preparation (data range, automatic sizing and stepping,
// validity of the axes), the picture for inconsistent axes, PaintGraph with
// its drawing order, and the end-of-paint event.
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <array>
#include <cstdint>

#include "Plotek.h"

namespace {

// Keeps the control's canvas on the backing image for the outermost Paint; a
// setter called from an event handler re-enters Paint and draws on the same
// canvas instead of opening a second painter on the image.
class PaintScope {
public:
    PaintScope(TCanvas& canvas, QImage& image, int& depth) : canvas_(canvas), depth_(depth) {
        if (depth_++ == 0 && !image.isNull()) canvas_.Begin(&image);
    }
    ~PaintScope() {
        if (--depth_ == 0 && canvas_.Active()) canvas_.End();
    }
    PaintScope(const PaintScope&) = delete;
    PaintScope& operator=(const PaintScope&) = delete;

private:
    TCanvas& canvas_;
    int& depth_;
};

// Replaces an axis range by 1 to 10 for the picture of inconsistent axes and
// puts the real range back afterwards, also when the drawing fails. Written
// directly: no repaint, no OnRescale, AutoSizing untouched.
class SubstituteRange {
public:
    explicit SubstituteRange(TAxis& axis) : axis_(axis), min_(axis.Min()), max_(axis.Max()) {
        axis.StoreRange(1.0, 10.0);
    }
    ~SubstituteRange() { axis_.StoreRange(min_, max_); }
    SubstituteRange(const SubstituteRange&) = delete;
    SubstituteRange& operator=(const SubstituteRange&) = delete;

private:
    TAxis& axis_;
    double min_, max_;
};

// A flag that is True for one scope, whatever way the scope is left.
class FlagScope {
public:
    explicit FlagScope(bool& flag) : flag_(flag) { flag_ = true; }
    ~FlagScope() { flag_ = false; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& flag_;
};

// The device pixels of a logical size at a device pixel ratio.
QSize DevicePixels(QSize logical, qreal ratio) { return (QSizeF(logical) * ratio).toSize(); }

}  // namespace

void TPlotek::Paint() {
    // The image has the screen's pixels: size() x the device pixel ratio,
    // with that ratio set, so drawing stays in the control's pixels while
    // lines scale with the ratio and text is drawn at the screen's resolution.
    const qreal ratio = devicePixelRatioF();
    if (image_.size() != DevicePixels(size(), ratio) || image_.devicePixelRatio() != ratio) {
        image_ = width() > 0 && height() > 0 ? QImage(DevicePixels(size(), ratio), QImage::Format_RGB32) : QImage();
        image_.setDevicePixelRatio(ratio);
    }
    imageStale_ = false;

    // However the paint ends, the picture drawn so far is shown and the next
    // expose only copies it: a paint that fails would fail again on every
    // expose, each time with a message. A caption that changed shows from the
    // next paint on, as the platform repaints a panel whose caption changed.
    struct Finish {
        TPlotek& graph;
        QString captionBefore;
        ~Finish() {
            if (graph.Caption() != captionBefore) graph.imageStale_ = true;
            graph.frameBaseFresh_ = false;
            graph.update();
        }
    } finish{*this, Caption()};

    PaintScope scope(*canvas_, image_, paintDepth_);
    std::shared_ptr<void> palette = PaletteColours();
    if (canvas_->Active()) {
        PaintPanelBase();
        frameBaseFresh_ = true;
        frameBaseCaption_ = Caption();
    }
    PaintWidth = std::uint16_t(std::clamp(width(), 0, 0xFFFF));
    PaintHeight = std::uint16_t(std::clamp(height(), 0, 0xFFFF));
    if (FirstPaint) {
        FirstPaint = false;
        TPanel::SetCaption(ShortString(Name()));
        appearance_->DesignCaption = Caption();
    }

    if (HasDataOn(nullptr)) ScanDataBounds();

    // Automatic sizing and stepping, axis by axis.
    const std::array<TAxis*, 3> axes{xAxis_.get(), yAxis_.get(), yAxis2_.get()};
    std::array<bool, 3> valid{};
    bool rescaled = false;
    for (std::size_t i = 0; i < axes.size(); ++i) {
        TAxis& axis = *axes[i];
        valid[i] = axis.Valid();
        if (axis.AutoSizing()) {
            if (axis.AutoSize()) rescaled = true;
            valid[i] = axis.Valid();
        } else if (valid[i] && axis.AutoStepping()) {
            if (axis.LogScale())
                axis.AutoLogDivisions();
            else
                axis.StoreStepSize(axis.GetStep());
        }
    }

    if (valid[0] && valid[1] && valid[2]) {
        if (rescaled) {
            // The handler may draw (a nested paint): the image no longer
            // holds just this paint's panel base.
            if (OnRescale) frameBaseFresh_ = false;
            NotifyRescale();
        }
        TPanel::SetCaption(designing_ ? appearance_->DesignCaption : QString());
        PaintGraph();
        palette.reset();
        if (!designing_ && OnPaintEnd) {
            try {
                OnPaintEnd(this, drawCanvas_);
            } catch (...) {
                // A failing end-of-paint handler must not spoil the picture.
            }
        }
        return;
    }
    PaintInconsistentAxes(valid[0], valid[1] && valid[2]);
}

// The picture for inconsistent axes: the graph title, and the axis that is
// still valid drawn against a substitute range 1 to 10 of the other one; the
// caption names the axes at fault.
void TPlotek::PaintInconsistentAxes(bool xValid, bool yValid) {
    FlagScope errorPainting(ErrorPainting);
    DrawGraphTitle();
    QString prefix;
    if (!xValid && !yValid) {
        prefix = QStringLiteral("BOTH AXES: ");
    } else if (xValid) {
        CalcXMetrics();
        {
            SubstituteRange substitute(*yAxis_);
            CalcYMetrics();
            DrawXAxis();
        }
        prefix = QStringLiteral("Y-AXES: ");
    } else {
        CalcYMetrics();
        {
            SubstituteRange substitute(*xAxis_);
            CalcXMetrics();
            DrawYAxis();
        }
        prefix = QStringLiteral("X-AXIS: ");
    }
    TPanel::SetCaption(ShortString(prefix + appearance_->ErrorCaption()));
}

void TPlotek::PaintGraph() {
    CalcMetrics();
    PaintFrame();
    if (!plotting_) return;

    // Series lines are drawn with a pen at most half as wide as a wide one,
    // and one pixel wide when the line style is to be kept for print (wider
    // pens draw every style solid).
    TPen& pen = drawCanvas_->Pen();
    if (pen.Width() >= 3) pen.SetWidth(int((std::int64_t(pen.Width()) + 1) / 2));
    {
        struct Restore {
            TCanvas& canvas;
            int width;
            bool antialiased;
            ~Restore() {
                canvas.Pen().SetWidth(width);
                canvas.SetAntialiased(antialiased);
            }
        } restore{*drawCanvas_, pen.Width(), drawCanvas_->Antialiased()};
        if (antialiased_) drawCanvas_->SetAntialiased(true);
        if (appearance_->PrintLineStyle()) pen.SetWidth(1);
        plotClipLeft_ = false;
        for (TSeries* s = seriesHead_; s != nullptr; s = s->Next()) s->Draw();
        if (plotClipLeft_) ClipToGraph();
    }
    if (legend_->visible()) DrawLegend();
}

// The panel's own paint: background colour inside the border and the bevels,
// and the caption centred in the control's font on a clear brush (vertically
// by the height of "W", as a panel does).
void TPlotek::PaintPanelBase() {
    QPainter& p = *canvas_->Painter();
    QRect r = rect();
    if (borderStyle_ == bsSingle) {
        // The outermost pixel all round, filled, so that it covers all of its
        // device pixels at any device pixel ratio (a 1-pixel outline would
        // sit half a pixel outside).
        const QColor black = ToQColor(clBlack);
        p.fillRect(QRect(r.left(), r.top(), r.width(), 1), black);
        p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), black);
        p.fillRect(QRect(r.left(), r.top(), 1, r.height()), black);
        p.fillRect(QRect(r.right(), r.top(), 1, r.height()), black);
        r.adjust(1, 1, -1, -1);
    }
    DrawBevel(p, r, BevelOuter(), BevelWidth());
    if (BorderWidth() > 0) {
        p.fillRect(r, ToQColor(Color()));
        const int border = PanelInset(BorderWidth());
        r.adjust(border, border, -border, -border);
    }
    DrawBevel(p, r, BevelInner(), BevelWidth());
    if (r.width() > 0 && r.height() > 0) p.fillRect(r, ToQColor(Color()));

    canvas_->Brush().SetStyle(bsClear);
    canvas_->Font().Assign(font_);
    if (Caption().isEmpty()) return;
    const int h = canvas_->TextHeight("W");
    const int top = (r.top() + (r.top() + r.height()) - h) / 2;
    const int left = r.left() + (r.width() - canvas_->TextWidth(Caption())) / 2;
    canvas_->TextOut(left, top, Caption());
}

void TPlotek::paintEvent(QPaintEvent* event) {
    // A window moved to a screen of another ratio paints anew at that ratio.
    const qreal ratio = devicePixelRatioF();
    if (imageStale_ || image_.isNull() || image_.size() != DevicePixels(size(), ratio) ||
        image_.devicePixelRatio() != ratio)
        Paint();
    QPainter p(this);
    const QRect r = event->rect();
    const qreal imageRatio = image_.devicePixelRatio();
    p.drawImage(QRectF(r), image_,
                QRectF(QPointF(r.topLeft()) * imageRatio, QSizeF(r.size()) * imageRatio));
    PaintCursorReadout(p);
}


void TPlotek::SetAntialiased(bool v) {
    if (antialiased_ == v) return;
    antialiased_ = v;
    PaintIfPlotting();
}
