// The frame of the graph: plot background, the three axes with their
// gridlines, ticks, labels and titles, the graph title and the cross at the
// origin, and the text of a tick label.
//
// Tick positions come from the axis (FirstTick/NextTick); this file only walks
// and draws them. Text goes to DrawCanvas but is measured on the control's
// own canvas with the same font, so that a metafile being recorded gets the
// positions the screen gets.
#include <QLocale>
#include <QRect>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "DateFormat.h"
#include "Exceptions.h"
#include "Numeric.h"
#include "Plotek.h"

namespace {

using ext = long double;
// Pixel arithmetic on settings (offsets, text extents, tick lengths) is done
// in 64 bits; SaturateInt brings a position back to the canvas's integers.
using pix = std::int64_t;

// --------------------------------------------------------------- label text

// Digits and decimal exponent of v rounded to five significant digits:
// v = 0.d1d2d3d4d5 x 10^(exponent + 1).
struct Significant {
    bool negative = false;
    std::string digits;  // five digits
    int exponent = 0;
};

Significant FiveSignificant(double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.4e", v);  // -d.dddde+XX, correctly rounded
    Significant s;
    const char* p = buf;
    if (*p == '-') {
        s.negative = true;
        ++p;
    }
    for (; *p != 'e' && *p != '\0'; ++p)
        if (*p >= '0' && *p <= '9') s.digits.push_back(*p);
    if (*p == 'e') s.exponent = std::atoi(p + 1);
    return s;
}

// v rounded to five significant digits, then written with exactly `decimals`
// digits after the point (halves away from zero), no grouping.
std::string FixedText(double v, int decimals) {
    Significant s = FiveSignificant(v);
    // v = units x 10^-scale, units being the digit string.
    std::string units = s.digits;
    int scale = 4 - s.exponent;
    if (scale < decimals) {
        units.append(std::size_t(decimals - scale), '0');
    } else if (scale > decimals) {
        const std::size_t drop = std::size_t(scale - decimals);
        bool up = false;
        if (drop <= units.size()) {
            up = units[units.size() - drop] >= '5';
            units.erase(units.size() - drop);
        } else {
            units.clear();
        }
        if (units.empty()) units.push_back('0');
        if (up) {
            std::size_t i = units.size();
            while (i > 0 && units[i - 1] == '9') units[--i] = '0';
            if (i == 0)
                units.insert(units.begin(), '1');
            else
                ++units[i - 1];
        }
    }
    const std::size_t width = std::size_t(decimals) + 1;
    if (units.size() < width) units.insert(0, width - units.size(), '0');
    // Leading zeros of the integer part go, except the last one.
    std::size_t lead = 0;
    while (lead + width < units.size() && units[lead] == '0') ++lead;
    units.erase(0, lead);
    if (decimals > 0) units.insert(units.size() - std::size_t(decimals), 1, '.');
    const bool zero = units.find_first_not_of("0.") == std::string::npos;
    if (s.negative && !zero) units.insert(units.begin(), '-');
    return units;
}

// Two significant digits: d.dE+x with the exponent's sign and no leading zeros.
std::string ScientificText(double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.1E", v);  // -d.dE+XX
    std::string s(buf);
    const std::size_t e = s.find('E');
    if (e == std::string::npos || e + 2 > s.size()) return s;
    std::size_t first = e + 2;
    while (first + 1 < s.size() && s[first] == '0') ++first;
    return s.substr(0, e + 2) + s.substr(first);
}

QString WithLocaleSeparator(const std::string& text) {
    QString s = QString::fromStdString(text);
    const QString point = QLocale().decimalPoint();
    if (point != QLatin1String(".")) s.replace(QLatin1Char('.'), point);
    return s;
}

// --------------------------------------------------------------- drawing

// Which value-to-pixel mapping an axis uses.
enum class Mapping { X, Y, Y2 };

// Puts the axis step back where it was when the drawing of an axis began,
// also when the drawing fails.
class StepRestore {
public:
    explicit StepRestore(TAxis& axis) : axis_(axis), step_(axis.StepSize()) {}
    ~StepRestore() { axis_.StoreStepSize(step_); }
    StepRestore(const StepRestore&) = delete;
    StepRestore& operator=(const StepRestore&) = delete;

private:
    TAxis& axis_;
    double step_;
};

// The labels of one axis already drawn, for AvoidLabelOverlap: a label is
// left out when it would overlap the last one drawn (widened by gap) or
// reach beyond the picture.
class LabelSpacing {
public:
    LabelSpacing(const TAxis& axis, const QRect& picture, int gap)
        : on_(axis.AvoidLabelOverlap()),
          picture_{picture.left(), picture.top(), pix(picture.left()) + picture.width(),
                   pix(picture.top()) + picture.height()},
          gap_(gap) {}
    // Whether the label with this rectangle is to be drawn; a drawn one
    // becomes the last. In 64 bits, like the positions it is given.
    bool Take(pix left, pix top, pix width, pix height) {
        if (!on_) return true;
        if (width <= 0 || height <= 0) return false;
        const Box label{left, top, left + width, top + height};
        if (label.l < picture_.l || label.t < picture_.t || label.r > picture_.r || label.b > picture_.b)
            return false;
        if (hasLast_ && label.l < last_.r + gap_ && last_.l - gap_ < label.r && label.t < last_.b &&
            last_.t < label.b)
            return false;
        last_ = label;
        hasLast_ = true;
        return true;
    }

private:
    struct Box {
        pix l, t, r, b;  // right and bottom exclusive
    };
    bool on_;
    Box picture_;
    pix gap_;
    Box last_{};
    bool hasLast_ = false;
};

class FrameDrawer {
public:
    explicit FrameDrawer(TPlotek& graph)
        : g_(graph), canvas_(*graph.DrawCanvas()), dims_(graph.Dimensions()), look_(graph.Appearance()) {}

    void DrawAxis(TAxis& axis, Mapping mapping);

private:
    int Map(Mapping m, double v) const {
        switch (m) {
            case Mapping::X: return g_.XToPixel(v);
            case Mapping::Y: return g_.YToPixel(v);
            case Mapping::Y2: return g_.Y2ToPixel(v);
        }
        return 0;
    }
    int TickLength() const { return dims_.TickLength(); }
    void TextAt(pix x, pix y, const QString& s) { canvas_.TextOut(SaturateInt(x), SaturateInt(y), s); }

    // The font for the next text on both canvases: drawn on DrawCanvas,
    // measured on the control's own canvas.
    void UseFont(const TFont& font) {
        canvas_.Font().Assign(font);
        if (&g_.Canvas() != &canvas_) g_.Canvas().Font().Assign(font);
    }
    int Width(const QString& s) { return g_.Canvas().TextWidth(s); }
    int Height(const QString& s) { return g_.Canvas().TextHeight(s); }
    QRect Picture() const { return QRect(0, 0, g_.PaintWidth, g_.PaintHeight); }

    void PrepareStep(TAxis& axis);
    int AxisPosition(const TAxis& axis, Mapping mapping) const;
    void DrawXGridlines();
    void DrawYGridlines(TAxis& axis, Mapping m);
    void DrawXTicks(int y, bool reversed);
    void DrawYTicks(TAxis& axis, Mapping m, int x, bool reversed);
    void DrawXLabels(int y, bool reversed);
    void DrawYLabels(TAxis& axis, Mapping m, int x, bool reversed);

    TPlotek& g_;
    TCanvas& canvas_;
    const TDimensions& dims_;
    const TAppearance& look_;
};

// Visits the ticks of an axis, starting with FirstTick, while t lies below
// Max + 0.001 x (Max - Min). visit(t, labelled, first, limit). A step too
// small to change t ends the walk instead of repeating a tick forever.
template <class Visit>
void WalkTicks(TAxis& axis, Visit&& visit) {
    const ext limit = ext(axis.Max()) + (ext(axis.Max()) - ext(axis.Min())) * 0.001L;
    TTickCursor cursor = axis.TickCursor();
    double t = axis.FirstTick(cursor);
    bool labelled = true;
    bool first = true;
    while (t < limit) {
        visit(t, labelled, first, limit);
        first = false;
        const TTick next = axis.NextTick(cursor, t);
        if (!(next.Value > t)) break;
        t = next.Value;
        labelled = next.Labelled;
    }
}

void FrameDrawer::PrepareStep(TAxis& axis) {
    const ext range = ext(axis.Max()) - ext(axis.Min());
    const ext maxSteps = look_.MaxSteps();
    if (axis.ShowAsTime()) {
        axis.StoreStepSize(axis.DateStep());
        // Drawing changes the model here on purpose: a date range that holds
        // too many steps of its tick type moves on to the next coarser type,
        // and the range is laid out again on the boundaries of that type. The
        // new type and range stay with the axis, so that the next paint starts
        // from a type that fits.
        while (axis.DateTickType() != dt_custom &&
               (ext(axis.Max()) - ext(axis.Min())) / ext(axis.StepSize()) > maxSteps) {
            axis.StoreDateTickType(Dateticks(axis.DateTickType() + 1));
            axis.StoreStepSize(axis.DateStep());
            axis.SetTimeMinMax();
            g_.CalcMetrics();
        }
    } else if (!axis.LogScale() || axis.LinearFallback) {
        // A missing, negative or too small step is replaced for this drawing.
        const double step = axis.StepSize();
        if (!(step > 0) || !(range / step <= maxSteps)) axis.StoreStepSize(axis.GetStep());
    }
    if (axis.LogScale()) axis.BuildLogTicks();
}

// The row (X axis) or column (Y axes) of the axis line on the other axis.
int FrameDrawer::AxisPosition(const TAxis& axis, Mapping mapping) const {
    const bool vertical = mapping != Mapping::X;
    const TAxis& other = vertical ? g_.XAxis() : g_.YAxis();
    const Mapping along = vertical ? Mapping::X : Mapping::Y;
    double v = 0;
    switch (axis.OffsetType()) {
        case ao_Minimum: v = other.Min(); break;
        case ao_Maximum: v = other.Max(); break;
        case ao_percentage:
            v = double(ext(other.Min()) + (ext(other.Max()) - ext(other.Min())) * axis.Offset() * 0.01L);
            break;
        case ao_absolute: v = axis.Offset(); break;
    }
    return Map(along, v);
}

void FrameDrawer::DrawAxis(TAxis& axis, Mapping mapping) {
    StepRestore restore(axis);
    PrepareStep(axis);
    if (!g_.ErrorPainting && axis.Gridlines()) {
        if (mapping == Mapping::X)
            DrawXGridlines();
        else
            DrawYGridlines(axis, mapping);
    }
    if (!axis.ShowAxis()) return;
    const int at = AxisPosition(axis, mapping);
    const bool reversed = axis.Reversed();
    if (look_.ShowTicks()) {
        if (mapping == Mapping::X)
            DrawXTicks(at, reversed);
        else
            DrawYTicks(axis, mapping, at, reversed);
    }
    if (mapping == Mapping::Y2) canvas_.SetBackColor(g_.Color());
    if (look_.ShowGraphLabels()) {
        if (mapping == Mapping::X)
            DrawXLabels(at, reversed);
        else
            DrawYLabels(axis, mapping, at, reversed);
    }
    canvas_.Pen().SetColor(look_.AxesColor());
    canvas_.Pen().SetStyle(psSolid);
    if (mapping == Mapping::X)
        g_.DrawLine(g_.XToPixel(g_.XAxis().Min()), at, g_.XToPixel(g_.XAxis().Max()), at);
    else  // both Y axes span the rows of the first one: the plot's edges
        g_.DrawLine(at, g_.YToPixel(g_.YAxis().Max()), at, g_.YToPixel(g_.YAxis().Min()));
}

void FrameDrawer::DrawXGridlines() {
    TAxis& axis = g_.XAxis();
    canvas_.Pen().SetColor(look_.GridColor());
    canvas_.Pen().SetStyle(look_.GridStyle());
    canvas_.Brush().SetColor(g_.Color());
    const int yb = g_.YToPixel(g_.YAxis().Min());
    const int yt = g_.YToPixel(g_.YAxis().Max());
    WalkTicks(axis, [&](double t, bool, bool first, ext) {
        // No gridline over the Y axis line at the left edge.
        if (first && t < axis.Min() + 0.01 * axis.StepSize()) return;
        const int x = g_.XToPixel(t);
        g_.DrawLine(x, yb, x, yt);
    });
}

void FrameDrawer::DrawYGridlines(TAxis& axis, Mapping m) {
    canvas_.Pen().SetColor(look_.GridColor());
    canvas_.Pen().SetStyle(look_.GridStyle());
    const TColor back = canvas_.SetBackColor(look_.BackgroundColor());
    const int xl = g_.XToPixel(g_.XAxis().Min());
    const int xr = g_.XToPixel(g_.XAxis().Max());
    WalkTicks(axis, [&](double t, bool, bool first, ext) {
        if (first && t < axis.Min() + 0.01 * axis.StepSize()) return;
        const int r = Map(m, t);
        g_.DrawLine(xl, r, xr, r);
    });
    canvas_.SetBackColor(back);
}

void FrameDrawer::DrawXTicks(int y, bool reversed) {
    canvas_.Pen().SetColor(look_.AxesColor());
    canvas_.Pen().SetStyle(psSolid);
    const TColor back = canvas_.SetBackColor(look_.BackgroundColor());
    // Ticks point down, out of the plot, unless reversed.
    const int y2 = reversed ? y - TickLength() : y + TickLength();
    WalkTicks(g_.XAxis(), [&](double t, bool, bool, ext) {
        const int x = g_.XToPixel(t);
        g_.DrawLine(x, y, x, y2);
    });
    canvas_.SetBackColor(back);
}

void FrameDrawer::DrawYTicks(TAxis& axis, Mapping m, int x, bool reversed) {
    canvas_.Pen().SetColor(look_.AxesColor());
    canvas_.Pen().SetStyle(psSolid);
    const int x2 = reversed ? x + TickLength() : x - TickLength();
    WalkTicks(axis, [&](double t, bool, bool, ext) {
        const int r = Map(m, t);
        g_.DrawLine(x, r, x2, r);
    });
}

void FrameDrawer::DrawXLabels(int y, bool reversed) {
    TAxis& axis = g_.XAxis();
    canvas_.Brush().SetStyle(bsClear);
    UseFont(look_.LabelFont());
    const pix offset = pix(TickLength()) + dims_.XAxisLabelOffset();
    const pix ly = reversed ? y - offset : y + offset;
    LabelSpacing spacing(axis, Picture(), axis.AvoidLabelOverlap() ? Width(QStringLiteral(" ")) : 0);
    WalkTicks(axis, [&](double t, bool labelled, bool, ext limit) {
        const QString text = FormatTickLabel(axis, t);
        // The last tick always gets its label.
        if (!labelled && !(limit - t < axis.StepSize())) return;
        const pix h = Height(text), w = Width(text);
        const pix top = reversed ? ly - h : ly;
        const pix left = pix(g_.XToPixel(t)) - w / 2;
        if (!spacing.Take(left, top, w, h)) return;
        TextAt(left, top, text);
    });

    UseFont(look_.TitleFont());
    const QString& title = axis.Title();
    const pix h = Height(title);
    const int xc = dims_.LeftMargin() + (int(g_.PaintWidth) - dims_.LeftMargin() - dims_.RightMargin()) / 2;
    // One title height is kept free for the row of labels.
    const pix row = reversed ? y - pix(TickLength()) - dims_.XAxisTitleOffset() - 2 * h
                             : y + pix(TickLength()) + dims_.XAxisTitleOffset() + h;
    TextAt(xc - pix(Width(title)) / 2, row, title);
}

void FrameDrawer::DrawYLabels(TAxis& axis, Mapping m, int x, bool reversed) {
    canvas_.Brush().SetStyle(bsClear);
    UseFont(look_.LabelFont());
    const pix offset = pix(TickLength()) + dims_.YAxisLabelOffset();
    const pix lx = reversed ? x + offset : x - offset;
    QString last;
    LabelSpacing spacing(axis, Picture(), 0);
    WalkTicks(axis, [&](double t, bool labelled, bool, ext limit) {
        last = FormatTickLabel(axis, t);
        if (!labelled && !(limit - t < axis.StepSize())) return;
        const pix h = Height(last), w = Width(last);
        const pix top = pix(Map(m, t)) - h / 2;
        // Left of the axis, right-aligned; right of it when reversed.
        const pix left = reversed ? lx : lx - w;
        if (!spacing.Take(left, top, w, h)) return;
        TextAt(left, top, last);
    });

    // The title reads from bottom to top beside the widest-expected label:
    // the last label's width, measured in the title font.
    UseFont(look_.TitleFont());
    const QString& title = axis.Title();
    const pix w = Width(last);
    const pix h = Height(title);
    pix tx = reversed ? x + pix(TickLength()) + dims_.YAxisTitleOffset() + w
                      : x - pix(TickLength()) - dims_.YAxisTitleOffset() - w - h;
    if (tx < 0) tx = 0;
    const int yc = dims_.TopMargin() + (int(g_.PaintHeight) - dims_.TopMargin() - dims_.BottomMargin()) / 2;
    const pix ty = yc + pix(Width(title)) / 2;
    canvas_.TextOutRotated(SaturateInt(tx), SaturateInt(ty), title);
}

}  // namespace

// ---------------------------------------------------------------- label text

QString FormatTickLabel(const TAxis& axis, double v) { return FormatAxisValue(axis, v, axis.LabelDecimals()); }

QString FormatAxisValue(const TAxis& axis, double v, int labelDecimals) {
    if (axis.ShowAsTime()) return ShortString(FormatDateTime(axis.DateTimeFormat(), v));
    if (!std::isfinite(v)) throw EInvalidOp(kInvalidOpMessage);
    const double a = std::fabs(v);
    const int decimals = std::clamp(labelDecimals, 0, kMaxShortString);
    std::string text;
    if (a < 0.001L * (ext(axis.Max()) - ext(axis.Min())))
        text = FixedText(v, decimals);  // zero within the axis resolution
    else if (a <= 0.000999 || a >= 9999)
        text = ScientificText(v);
    else
        text = FixedText(v, decimals);
    return ShortString(WithLocaleSeparator(text));
}

// ---------------------------------------------------------------- frame

void TPlotek::DrawFrame() {
    // A graph drawn straight onto a printer page leaves the paper white unless
    // asked otherwise; pictures (screen, metafiles) always get the background.
    if (!(drawCanvas_->IsPrinterCanvas() && !Appearance().PrintBkgndColor())) DrawBackground();
    DrawXAxis();
    DrawYAxis();
    DrawY2Axis();
    if (Appearance().ShowGraphLabels()) DrawGraphTitle();
    drawCanvas_->SetBackColor(Appearance().BackgroundColor());
}

void TPlotek::DrawBackground() {
    const TColor back = Appearance().BackgroundColor();
    if (back == Color()) return;  // the base panel paint has filled it already
    drawCanvas_->Brush().SetColor(back);
    drawCanvas_->Pen().SetColor(back);
    drawCanvas_->Pen().SetStyle(psSolid);
    drawCanvas_->Rectangle(XToPixel(XAxis().Min()), YToPixel(YAxis().Max()), XToPixel(XAxis().Max()),
                           YToPixel(YAxis().Min()));
    drawCanvas_->Brush().SetColor(Color());
}

void TPlotek::DrawXAxis() { FrameDrawer(*this).DrawAxis(XAxis(), Mapping::X); }
void TPlotek::DrawYAxis() { FrameDrawer(*this).DrawAxis(YAxis(), Mapping::Y); }
void TPlotek::DrawY2Axis() { FrameDrawer(*this).DrawAxis(YAxis_Second(), Mapping::Y2); }

void TPlotek::DrawGraphTitle() {
    drawCanvas_->Brush().SetStyle(bsClear);
    drawCanvas_->Font().Assign(font_);
    canvas_->Font().Assign(font_);
    const QString& title = Appearance().GraphTitle();
    const TDimensions& d = Dimensions();
    const int xc = d.LeftMargin() + (int(PaintWidth) - d.LeftMargin() - d.RightMargin()) / 2;
    // The title's bottom edge lies GraphTitleOffset pixels above the plot.
    drawCanvas_->TextOut(SaturateInt(xc - std::int64_t(canvas_->TextWidth(title)) / 2),
                         SaturateInt(std::int64_t(d.TopMargin()) - d.GraphTitleOffset() - canvas_->TextHeight(title)),
                         title);
}

void TPlotek::DrawCrossAtZero() {
    const std::int64_t l = RoundSaturated(Appearance().Crosslength() * DrawScale);
    // Solid, whatever style the frame's last line left on the pen: a cross
    // drawn dotted after gridlines would lose its arms' length.
    drawCanvas_->Pen().SetColor(Appearance().CrossColor());
    drawCanvas_->Pen().SetStyle(psSolid);
    const int x0 = XToPixel(0);
    const int y0 = YToPixel(0);
    // Arms of l pixels on each side of the origin's pixel (end points are not
    // painted, hence the extra pixel).
    DrawLine(x0, SaturateInt(y0 + l), x0, SaturateInt(y0 - l - 1));
    DrawLine(SaturateInt(x0 - l), y0, SaturateInt(x0 + l + 1), y0);
}
