// Docking and bevelled panels: the toolkit's "align" rule (a child docked to a
// side of its parent's free area, or filling what is left) for any QWidget,
// and a panel with outer/inner bevels, a border and a centred caption.
#pragma once

#include <QRect>
#include <QString>
#include <QWidget>
#include <cstdint>

#include "Graphics.h"
#include "Export.h"

PLOTEK_PUBLIC_BEGIN

enum TAlign : std::uint8_t { alNone, alTop, alBottom, alLeft, alRight, alClient };
enum TBevelCut : std::uint8_t { bvNone, bvLowered, bvRaised };

// Docking of a child; stored on the widget, applied by AlignChildren.
void SetAlign(QWidget* widget, TAlign align);
TAlign GetAlign(const QWidget* widget);

// Places the docked children of parent inside area: top-aligned ones from the
// top (in order of their current top), then bottom, left, right (rightmost
// first) and finally client-aligned ones filling what is left.
void AlignChildren(QWidget* parent, const QRect& area);

class QPainter;

// Draws a bevel frame of the given width just inside r and shrinks r by it:
// light top/left and dark bottom/right for a raised cut, the reverse for a
// lowered one.
void DrawBevel(QPainter& painter, QRect& r, TBevelCut cut, int width);
// A sum of border and bevel widths as an inset of a widget's rectangle, kept
// within the largest widget size: beyond it every inset empties the
// rectangle (and every negative one widens it past the widget) alike.
int PanelInset(long long widths);

class TPanel : public QWidget {
    Q_OBJECT
public:
    explicit TPanel(QWidget* parent = nullptr);

    TBevelCut BevelOuter() const { return bevelOuter_; }
    void SetBevelOuter(TBevelCut v);
    TBevelCut BevelInner() const { return bevelInner_; }
    void SetBevelInner(TBevelCut v);
    int BevelWidth() const { return bevelWidth_; }
    void SetBevelWidth(int v);
    int BorderWidth() const { return borderWidth_; }
    void SetBorderWidth(int v);
    const QString& Caption() const { return caption_; }
    void SetCaption(const QString& v);
    TColor Color() const { return color_; }
    void SetColor(TColor v);

    // The area inside the bevels and border, where docked children go.
    QRect InnerRect() const;

    // Draws background, bevels and caption onto a painter (the panel's own paint).
    void PaintPanel(QPainter& painter) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    TBevelCut bevelOuter_ = bvRaised;
    TBevelCut bevelInner_ = bvNone;
    int bevelWidth_ = 1;
    int borderWidth_ = 0;
    QString caption_;
    TColor color_ = clBtnFace;
};

PLOTEK_PUBLIC_END
