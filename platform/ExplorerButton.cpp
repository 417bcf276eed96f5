/*
 * Draws a flat tool button whose caption and picture are placed by its own layout rules. The
 * setters store a value and ask for a repaint; paintEvent then lets the style draw the bare face
 * and puts picture and caption on top. GlyphRect is worked out first and CaptionRect takes what it
 * leaves, so both depend on the same margin and layout_.
 */
#include "ExplorerButton.h"

#include <QPainter>
#include <QStyleOptionToolButton>
#include <QStylePainter>

namespace {
constexpr int kMargin = 3;  // between the edge, the caption and the glyph
}

TExplorerButton::TExplorerButton(QWidget* parent) : QToolButton(parent) {
    // Auto-raise gives the flat look and makes QToolButton repaint as the mouse enters or leaves,
    // which the hover effects below rely on.
    setAutoRaise(true);
    setFocusPolicy(Qt::NoFocus);
    connect(this, &QToolButton::clicked, this, [this] {
        if (OnClick) OnClick(this);
    });
}

TExplorerButton::~TExplorerButton() = default;

void TExplorerButton::SetCaption(const QString& caption) {
    setText(caption);
    update();
}

void TExplorerButton::SetGlyph(const QPixmap& glyph) {
    glyph_ = glyph;
    update();
}

void TExplorerButton::SetLayout(TExplorerButtonLayout layout) {
    // A value above the last layout is ignored and the old one stays, since GlyphRect has no
    // position for it.
    if (layout > blBitmapRight) return;
    layout_ = layout;
    update();
}

void TExplorerButton::SetOptions(TExplorerButtonOptions options) {
    options_ = options;
    update();
}

void TExplorerButton::SetWordWrap(bool wrap) {
    wordWrap_ = wrap;
    update();
}

int TExplorerButton::CaptionFlags() const {
    int flags = Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextShowMnemonic;
    if (wordWrap_) flags |= Qt::TextWordWrap;
    return flags;
}

QRect TExplorerButton::GlyphRect() const {
    const QRect inner = rect().adjusted(kMargin, kMargin, -kMargin, -kMargin);
    if (glyph_.isNull()) return QRect();
    const QSize g = glyph_.deviceIndependentSize().toSize();
    switch (layout_) {
        case blBitmapTop:
            return QRect(inner.left() + (inner.width() - g.width()) / 2, inner.top(), g.width(), g.height());
        case blBitmapBottom:
            // bottom() is the last row inside the rectangle, hence the + 1: with rows 3 to 36 a
            // 16-high glyph starts at 21.
            return QRect(inner.left() + (inner.width() - g.width()) / 2, inner.bottom() + 1 - g.height(), g.width(),
                         g.height());
        case blBitmapLeft:
            return QRect(inner.left(), inner.top() + (inner.height() - g.height()) / 2, g.width(), g.height());
        case blBitmapRight:
            return QRect(inner.right() + 1 - g.width(), inner.top() + (inner.height() - g.height()) / 2, g.width(),
                         g.height());
    }
    return QRect();
}

QRect TExplorerButton::CaptionRect() const {
    const QRect inner = rect().adjusted(kMargin, kMargin, -kMargin, -kMargin);
    const QRect g = GlyphRect();
    if (g.isNull()) return inner;
    QRect r = inner;
    switch (layout_) {
        // A glyph in rows 3 to 18 puts the caption's top at 22, leaving kMargin empty rows
        // between.
        case blBitmapTop: r.setTop(g.bottom() + 1 + kMargin); break;
        case blBitmapBottom: r.setBottom(g.top() - 1 - kMargin); break;
        case blBitmapLeft: r.setLeft(g.right() + 1 + kMargin); break;
        case blBitmapRight: r.setRight(g.left() - 1 - kMargin); break;
    }
    return r;
}

QPixmap TExplorerButton::ShownGlyph() const {
    const bool hot = underMouse() && isEnabled();
    if ((options_.Contains(boMonoDisplay) && !hot) || !isEnabled()) {
        // Grey shades of the glyph, lighter when disabled.
        QImage img = glyph_.toImage().convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < img.height(); ++y) {
            // The conversion above to 32 bits per pixel is what makes this cast valid; it works on
            // a copy, so glyph_ keeps its colours.
            auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
            for (int x = 0; x < img.width(); ++x) {
                int v = qGray(line[x]);
                // Maps 0..255 to 128..255: black becomes 128, white stays 255.
                if (!isEnabled()) v = 128 + v / 2;
                line[x] = qRgba(v, v, v, qAlpha(line[x]));
            }
        }
        return QPixmap::fromImage(img);
    }
    return glyph_;
}

void TExplorerButton::paintEvent(QPaintEvent*) {
    QStylePainter p(this);
    // The style draws the flat or raised face; caption and glyph are ours.
    QStyleOptionToolButton opt;
    // This copies the button's text and icon into opt, so they are cleared afterwards; otherwise
    // the style would draw them as well.
    initStyleOption(&opt);
    opt.text.clear();
    opt.icon = QIcon();
    opt.features &= ~QStyleOptionToolButton::HasMenu;
    p.drawComplexControl(QStyle::CC_ToolButton, opt);

    if (!glyph_.isNull()) p.drawPixmap(GlyphRect().topLeft(), ShownGlyph());
    p.setFont(font());
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    p.drawText(CaptionRect(), CaptionFlags(), text());

    if (options_.Contains(boPopupMark) && underMouse() && isEnabled()) {
        // A small downward triangle in the bottom-right corner.
        const int x = width() - kMargin - 5, y = height() - kMargin - 3;
        // In a 40 by 40 button x is 32 and y is 34, so the tip lands on row 36, the last inside
        // the margin.
        const QPoint tri[3] = {{x, y}, {x + 4, y}, {x + 2, y + 2}};
        p.setBrush(palette().color(QPalette::ButtonText));
        p.setPen(Qt::NoPen);
        p.drawPolygon(tri, 3);
    }
}
