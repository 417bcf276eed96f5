// UsePalette: the graph's colours that are still at their defaults take the
// application palette's colours for the duration of a paint.
//
// The paint reads its colours from the settings in many places (frame,
// legend, series marks, panel paint); rather than teach each of them about
// palettes, the paint runs inside a PaletteScope that writes the palette's
// colours into the default-valued settings directly (no setter, so nothing
// repaints or is announced) and puts the stored values back when it ends,
// also when the paint fails, and before OnPaintEnd runs.
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>
#include <memory>
#include <optional>
#include <vector>

#include "Plotek.h"

namespace {

// A colour of the palette's role, as a plain colour value.
TColor RoleColor(const QPalette& palette, QPalette::ColorRole role) { return FromQColor(palette.color(role)); }

// t of the way from a to b.
TColor Mix(const QColor& a, const QColor& b, double t) {
    return FromQColor(QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t),
                                       float(a.greenF() + (b.greenF() - a.greenF()) * t),
                                       float(a.blueF() + (b.blueF() - a.blueF()) * t)));
}

// The graph's defaults that follow the palette.
constexpr TColor kDefaultColor = clWhite;
constexpr TColor kDefaultInk = clBlack;
constexpr TColor kDefaultGrid = clSilver;
// How far from Base towards WindowText the gridlines lie.
constexpr double kGridMix = 0.3;

}  // namespace

class TPlotek::PaletteScope {
public:
    explicit PaletteScope(TPlotek& g) : g_(g) {
        const QPalette palette = QGuiApplication::palette();
        const TColor window = RoleColor(palette, QPalette::Window);
        const TColor base = RoleColor(palette, QPalette::Base);
        const TColor windowText = RoleColor(palette, QPalette::WindowText);
        const TColor text = RoleColor(palette, QPalette::Text);
        const TColor grid = Mix(palette.color(QPalette::Base), palette.color(QPalette::WindowText), kGridMix);
        TAppearance& look = *g.appearance_;
        TLegend& legend = *g.legend_;
        if (g.Color() == kDefaultColor) {
            panelColor_ = g.Color();
            g.TPanel::SetColor(window);
        }
        Swap(look.backgroundColor_, kDefaultColor, base);
        Swap(look.axesColor_, kDefaultInk, windowText);
        Swap(look.gridColor_, kDefaultGrid, grid);
        Swap(legend.color_, kDefaultColor, base);
        SwapFont(g.font_, windowText);
        SwapFont(look.titleFont_, windowText);
        SwapFont(look.labelFont_, windowText);
        SwapFont(legend.font_, text);
        // The gaps of dotted lines drawn before the frame sets the canvas's
        // background colour show the canvas's starting white: Base instead.
        if (g.canvas_->Active() && g.canvas_->BackColor() == kDefaultColor) g.canvas_->SetBackColor(base);
    }
    ~PaletteScope() {
        for (auto it = fields_.rbegin(); it != fields_.rend(); ++it) *it->field = it->stored;
        for (auto it = fonts_.rbegin(); it != fonts_.rend(); ++it) SetQuietly(*it->font, it->stored);
        if (panelColor_) g_.TPanel::SetColor(*panelColor_);
    }
    PaletteScope(const PaletteScope&) = delete;
    PaletteScope& operator=(const PaletteScope&) = delete;

private:
    void Swap(TColor& field, TColor fallback, TColor shown) {
        if (field != fallback) return;
        fields_.push_back({&field, field});
        field = shown;
    }
    void SwapFont(TFont& font, TColor shown) {
        if (font.Color() != kDefaultInk) return;
        fonts_.push_back({&font, font.Color()});
        SetQuietly(font, shown);
    }
    // A font colour without the font's change notice (which repaints).
    static void SetQuietly(TFont& font, TColor color) {
        auto notify = std::move(font.OnChange);
        font.OnChange = nullptr;
        font.SetColor(color);
        font.OnChange = std::move(notify);
    }

    struct Field {
        TColor* field;
        TColor stored;
    };
    struct Font {
        TFont* font;
        TColor stored;
    };
    TPlotek& g_;
    std::optional<TColor> panelColor_;
    std::vector<Field> fields_;
    std::vector<Font> fonts_;
};

std::shared_ptr<void> TPlotek::PaletteColours() {
    if (!usePalette_) return nullptr;
    return std::make_shared<PaletteScope>(*this);
}

void TPlotek::SetUsePalette(bool v) {
    if (usePalette_ == v) return;
    usePalette_ = v;
    PaintIfPlotting();
}

void TPlotek::changeEvent(QEvent* event) {
    // The application's palette changed (a theme switch; the control hears
    // it as a change of its own resolved palette): the next expose paints
    // with the new colours.
    if (usePalette_ && (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange)) {
        imageStale_ = true;
        update();
    }
    TPanel::changeEvent(event);
}
