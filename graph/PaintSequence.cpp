// The paint entry of the graph: the backing image, the base panel paint and
// the end-of-paint event. PaintGraph is where the frame, the series and the
// legend are drawn.
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>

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

}  // namespace

void TPlotek::Paint() {
    if (image_.size() != size()) {
        image_ = width() > 0 && height() > 0 ? QImage(size(), QImage::Format_RGB32) : QImage();
    }
    imageStale_ = false;
    const QString captionBefore = Caption();
    {
        PaintScope scope(*canvas_, image_, paintDepth_);
        if (canvas_->Active()) PaintPanelBase(*canvas_->Painter());
        PaintWidth = std::uint16_t(std::clamp(width(), 0, 0xFFFF));
        PaintHeight = std::uint16_t(std::clamp(height(), 0, 0xFFFF));
        if (FirstPaint) {
            FirstPaint = false;
            TPanel::SetCaption(ShortString(Name()));
            appearance_->DesignCaption = Caption();
        }
        TPanel::SetCaption(designing_ ? appearance_->DesignCaption : QString());
        PaintGraph();
        if (!designing_ && OnPaintEnd) {
            try {
                OnPaintEnd(this, drawCanvas_);
            } catch (...) {
                // A failing end-of-paint handler must not spoil the picture.
            }
        }
    }
    // A caption that changed shows from the next paint on, as the platform
    // repaints a panel whose caption changed.
    if (Caption() != captionBefore) imageStale_ = true;
    update();
}

void TPlotek::PaintGraph() {
    // The frame, series and legend drawing goes here.
}

void TPlotek::PaintPanelBase(QPainter& p) {
    PaintPanel(p);
    if (borderStyle_ == bsSingle) {
        p.setPen(QPen(ToQColor(clBlack), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRect(0, 0, width() - 1, height() - 1));
    }
}

void TPlotek::paintEvent(QPaintEvent* event) {
    if (imageStale_ || image_.isNull() || image_.size() != size()) Paint();
    QPainter p(this);
    p.drawImage(event->rect(), image_, event->rect());
}
