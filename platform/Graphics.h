// Drawing value types shared by the canvas and every painting routine:
// colours as 0x00BBGGRR values (negative values name system colours), pen and
// brush styles, font styles and the font object with change notification.
#pragma once

#include <QColor>
#include <QFont>
#include <QRect>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include "Export.h"
#include "Numeric.h"

PLOTEK_PUBLIC_BEGIN

using TColor = std::int32_t;

constexpr TColor RGB(int r, int g, int b) { return TColor((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16)); }

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clMaroon = 0x000080;
inline constexpr TColor clGreen = 0x008000;
inline constexpr TColor clOlive = 0x008080;
inline constexpr TColor clNavy = 0x800000;
inline constexpr TColor clPurple = 0x800080;
inline constexpr TColor clTeal = 0x808000;
inline constexpr TColor clGray = 0x808080;
inline constexpr TColor clSilver = 0xC0C0C0;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clLime = 0x00FF00;
inline constexpr TColor clYellow = 0x00FFFF;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clFuchsia = 0xFF00FF;
inline constexpr TColor clAqua = 0xFFFF00;
inline constexpr TColor clWhite = 0xFFFFFF;

// System colours: the high bit set, the low byte the system colour index.
constexpr TColor SystemColor(int index) { return TColor(std::uint32_t(0x80000000u) | std::uint32_t(index)); }
inline constexpr TColor clWindow = SystemColor(5);
inline constexpr TColor clWindowText = SystemColor(8);
inline constexpr TColor clHighlight = SystemColor(13);
inline constexpr TColor clHighlightText = SystemColor(14);
inline constexpr TColor clBtnFace = SystemColor(15);
inline constexpr TColor clBtnShadow = SystemColor(16);
inline constexpr TColor clGrayText = SystemColor(17);
inline constexpr TColor clBtnText = SystemColor(18);
inline constexpr TColor clBtnHighlight = SystemColor(20);

// Colour value to QColor (system colours through the application palette) and back.
QColor ToQColor(TColor color);
TColor FromQColor(const QColor& color);

// A rectangle in integer device units as left, top, right, bottom, with the
// right column and the bottom row NOT part of it: Width() = Right - Left.
// Any four integers are a rectangle; extents beyond the integers saturate.
struct TRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;

    int Width() const { return SaturateInt(std::int64_t(Right) - Left); }
    int Height() const { return SaturateInt(std::int64_t(Bottom) - Top); }
    bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
    // QRect covering the same pixels (QRect's right() is inclusive), built
    // from its corners: QRect's width and height hold no more than an int.
    QRect ToQRect() const {
        const auto [left, right] = InclusiveSpan(Left, Right);
        const auto [top, bottom] = InclusiveSpan(Top, Bottom);
        return QRect(QPoint(left, top), QPoint(right, bottom));
    }
    static TRect FromQRect(const QRect& r) {
        return TRect{r.left(), r.top(), SaturateInt(std::int64_t(r.right()) + 1),
                     SaturateInt(std::int64_t(r.bottom()) + 1)};
    }
    bool operator==(const TRect&) const = default;

private:
    // First and last pixel of [first, end). An end at the lowest integer has
    // no last pixel before it: the span is then the empty one that starts at
    // first (one further when first is that integer too).
    static std::pair<int, int> InclusiveSpan(int first, int end) {
        if (end > INT32_MIN) return {first, end - 1};
        return {first > INT32_MIN ? first : INT32_MIN + 1, INT32_MIN};
    }
};

inline TRect Rect(int left, int top, int right, int bottom) { return TRect{left, top, right, bottom}; }

enum TPenStyle : std::uint8_t { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame };
enum TBrushStyle : std::uint8_t { bsSolid, bsClear };

enum TFontStyle : std::uint8_t { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
using TFontStyles = std::uint8_t;  // a set of TFontStyle bits

// A font: face name, height (negative: character height in pixels; positive:
// cell height in pixels) or size in points, colour and style. Height is what
// is stored; Size is derived at PixelsPerInch (96). Every attribute change
// calls OnChange, so an owner can repaint.
class TFont {
public:
    TFont() = default;
    TFont(const TFont& other) : name_(other.name_), height_(other.height_), color_(other.color_), style_(other.style_) {}
    TFont& operator=(const TFont& other) {
        Assign(other);
        return *this;
    }

    const std::string& Name() const { return name_; }
    void SetName(const std::string& name);
    int Height() const { return height_; }
    void SetHeight(int height);
    int Size() const;  // points, from Height
    void SetSize(int points);
    TColor Color() const { return color_; }
    void SetColor(TColor color);
    TFontStyles Style() const { return style_; }
    void SetStyle(TFontStyles style);

    // Takes over all attributes of another font; one OnChange when anything changed.
    void Assign(const TFont& other);

    // The QFont for drawing on a device of the given resolution: pixel sizes are
    // scaled from screen pixels (96 per inch) to device pixels.
    QFont ToQFont(double deviceDpi = 96.0) const;

    bool operator==(const TFont& o) const {
        return name_ == o.name_ && height_ == o.height_ && color_ == o.color_ && style_ == o.style_;
    }

    static constexpr int PixelsPerInch = 96;
    std::function<void()> OnChange;

private:
    void Changed() const {
        if (OnChange) OnChange();
    }

    std::string name_ = "MS Sans Serif";
    int height_ = -11;
    TColor color_ = clWindowText;
    TFontStyles style_ = 0;
};

PLOTEK_PUBLIC_END
