/*
 * Paints a panel into an image it keeps, then copies that image to the screen. paintEvent and
 * Canvas both go through EnsureImage, which makes a new image when the size has changed and starts
 * it with the panel's own face. validated_ lets one paint skip the drawing, painting_ marks a
 * drawing in progress, and reportedSize_ keeps one size change from raising OnResize twice. The
 * canvas has to end its painter before the image is replaced or copied.
 */
#include "CanvasPanel.h"

#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>

#include "Canvas.h"

TPanelWithCanvas::TPanelWithCanvas(QWidget* parent)
    : TPanel(parent), canvas_(std::make_unique<TCanvas>()), reportedSize_(size()) {
    // The panel paints every pixel itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

TPanelWithCanvas::~TPanelWithCanvas() { canvas_->End(); }

void TPanelWithCanvas::EnsureImage() {
    if (image_.size() == size()) return;
    // A picture drawn for the old size is no longer the panel's picture.
    validated_ = false;
    canvas_->End();
    image_ = QImage();
    if (width() <= 0 || height() <= 0) return;
    image_ = QImage(size(), QImage::Format_RGB32);
    // A fresh picture starts as the panel's own face, as if just painted.
    PaintOwnFace();
}

void TPanelWithCanvas::PaintOwnFace() {
    if (image_.isNull()) return;
    if (!canvas_->Active()) canvas_->Begin(&image_);
    PaintPanel(*canvas_->Painter());
    TPen& pen = canvas_->Pen();
    pen.SetColor(clBtnShadow);
    pen.SetStyle(psSolid);
    pen.SetWidth(1);
    canvas_->Brush().SetColor(Color());
    canvas_->SetBackColor(Color());
}

TCanvas& TPanelWithCanvas::Canvas() {
    EnsureImage();
    if (!canvas_->Active() && !image_.isNull()) canvas_->Begin(&image_);
    return *canvas_;
}

void TPanelWithCanvas::SetBounds(int left, int top, int width, int height) {
    // For a visible panel this can already run resizeEvent, which raises OnResize and updates
    // reportedSize_; the comparison below then finds nothing new.
    setGeometry(left, top, width, height);
    if (size() != reportedSize_) {
        reportedSize_ = size();
        if (OnResize) OnResize(this);
    }
}

void TPanelWithCanvas::Validate() {
    if (painting_) return;
    validated_ = true;
    update();
}

void TPanelWithCanvas::Paint() {
    PaintOwnFace();
    if (OnPaint) OnPaint(this);
}

void TPanelWithCanvas::paintEvent(QPaintEvent*) {
    EnsureImage();
    if (image_.isNull()) return;
    if (!validated_) {
        painting_ = true;
        try {
            Paint();
        } catch (...) {
            painting_ = false;
            canvas_->End();
            throw;
        }
        painting_ = false;
    }
    // A validation is good for one paint; the next one draws afresh.
    validated_ = false;
    // The picture is copied with no painter left on it.
    canvas_->End();
    QPainter p(this);
    p.drawImage(0, 0, image_);
}

void TPanelWithCanvas::resizeEvent(QResizeEvent* event) {
    TPanel::resizeEvent(event);
    if (size() != reportedSize_) {
        reportedSize_ = size();
        if (OnResize) OnResize(this);
    }
}

void TPanelWithCanvas::hideEvent(QHideEvent* event) {
    TPanel::hideEvent(event);
    // A handler that hides the panel from within OnPaint must not take the image away from under
    // the painter in use.
    if (painting_) return;
    canvas_->End();
    image_ = QImage();
    validated_ = false;
}

void TPanelWithCanvas::mousePressEvent(QMouseEvent* event) {
    if (!OnMouseDown) {
        TPanel::mousePressEvent(event);
        return;
    }
    event->accept();
    const QPoint pos = event->position().toPoint();
    OnMouseDown(this, event->button(), event->modifiers(), pos.x(), pos.y());
}
