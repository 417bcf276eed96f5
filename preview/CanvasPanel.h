// A bevelled panel that lends its drawing canvas to its owner: after the panel
// has painted its background, bevels and caption, OnPaint runs and draws more
// on the same canvas. The preview's page area and the item views of a page
// are such panels.
//
// The canvas draws on a picture the panel keeps of itself, so it can be used
// outside a paint as well (a page shown by a button press draws at once);
// Validate() then tells the panel that its picture is complete, and the next
// paint only copies it to the screen instead of painting again.
#pragma once

#include <QImage>
#include <cstdint>
#include <functional>
#include <memory>

#include "Panel.h"
#include "Export.h"

PLOTEK_PUBLIC_BEGIN

class TCanvas;
class QMouseEvent;

class TPanelWithCanvas : public TPanel {
    Q_OBJECT
public:
    using TNotifyEvent = std::function<void(void* sender)>;
    // Sender, button, modifier keys and the pointer in panel coordinates.
    using TMouseEvent =
        std::function<void(void* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y)>;

    explicit TPanelWithCanvas(QWidget* parent = nullptr);
    ~TPanelWithCanvas() override;

    // The panel's canvas. Inside OnPaint it holds what the panel painted;
    // its pen is one pixel in the shadow colour and its brush the panel's
    // colour, as the panel's own painting leaves them.
    TCanvas& Canvas();

    bool Locked() const { return locked_; }
    void SetLocked(bool locked) { locked_ = locked; }

    // A free value for the owner (an item view keeps its picture here).
    std::intptr_t Tag() const { return tag_; }
    void SetTag(std::intptr_t tag) { tag_ = tag; }

    // Moves and sizes the panel. OnResize runs at once when the size changed,
    // also while the panel is hidden (Qt would deliver that only on show).
    void SetBounds(int left, int top, int width, int height);

    // The picture drawn on the canvas outside a paint is complete: the panel
    // shows it at its next paint without painting again. Does nothing while
    // the panel is painting.
    void Validate();
    bool Painting() const { return painting_; }

    // Runs after the panel's own painting, on every paint.
    TNotifyEvent OnPaint;
    // Runs when the panel's size changes (not when it only moves).
    TNotifyEvent OnResize;
    TMouseEvent OnMouseDown;

protected:
    // Paints the panel onto its canvas, then raises OnPaint.
    virtual void Paint();

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    // A hidden panel lets go of its picture (an item view of a page not
    // shown would otherwise keep a screen-sized image per page); it paints
    // afresh when shown again.
    void hideEvent(QHideEvent* event) override;

private:
    void EnsureImage();
    void PaintOwnFace();

    QImage image_;
    std::unique_ptr<TCanvas> canvas_;
    QSize reportedSize_;
    std::intptr_t tag_ = 0;
    bool locked_ = false;
    bool painting_ = false;
    bool validated_ = false;
};

PLOTEK_PUBLIC_END
