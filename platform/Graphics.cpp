#include "Graphics.h"

#include <QApplication>
#include <QPalette>
#include <algorithm>
#include <cmath>

QColor ToQColor(TColor color) {
    if (color < 0) {
        const QPalette pal = QApplication::palette();
        switch (std::uint32_t(color) & 0xFF) {
            case 5: return pal.color(QPalette::Base);
            case 8: return pal.color(QPalette::WindowText);
            case 13: return pal.color(QPalette::Highlight);
            case 14: return pal.color(QPalette::HighlightedText);
            case 15: return pal.color(QPalette::Button);
            case 16: return pal.color(QPalette::Dark);
            case 17: return pal.color(QPalette::Disabled, QPalette::Text);
            case 18: return pal.color(QPalette::ButtonText);
            case 20: return pal.color(QPalette::Light);
            default: return pal.color(QPalette::Window);
        }
    }
    return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

TColor FromQColor(const QColor& color) { return RGB(color.red(), color.green(), color.blue()); }

void TFont::SetName(const std::string& name) {
    if (name == name_) return;
    name_ = name;
    Changed();
}

void TFont::SetHeight(int height) {
    if (height == height_) return;
    height_ = height;
    Changed();
}

int TFont::Size() const {
    // Size in points = -Height * 72 / PixelsPerInch, rounded to the nearest.
    return int(std::lround(-double(height_) * 72.0 / PixelsPerInch));
}

void TFont::SetSize(int points) {
    // Sizes beyond what a height can hold saturate.
    const double px = std::clamp(points * double(PixelsPerInch) / 72.0, -2147483647.0, 2147483647.0);
    SetHeight(-int(std::lround(px)));
}

void TFont::SetColor(TColor color) {
    if (color == color_) return;
    color_ = color;
    Changed();
}

void TFont::SetStyle(TFontStyles style) {
    if (style == style_) return;
    style_ = style;
    Changed();
}

void TFont::Assign(const TFont& other) {
    if (*this == other) return;
    name_ = other.name_;
    height_ = other.height_;
    color_ = other.color_;
    style_ = other.style_;
    Changed();
}

QFont TFont::ToQFont(double deviceDpi) const {
    QFont f(QString::fromStdString(name_));
    // A negative height is the character height (em size) in pixels; a positive
    // one is the cell height, which includes the internal leading: take the em
    // size as about 7/8 of it, as common outline fonts have.
    double px = height_ < 0 ? -double(height_) : height_ * 0.875;
    if (px < 1) px = 1;
    // Any height is a pixel size Qt can hold (huge ones saturate).
    f.setPixelSize(std::max(1, int(std::lround(std::min(px * deviceDpi / 96.0, 2147483647.0)))));
    f.setBold(style_ & fsBold);
    f.setItalic(style_ & fsItalic);
    f.setUnderline(style_ & fsUnderline);
    f.setStrikeOut(style_ & fsStrikeOut);
    return f;
}
