// The Qt properties of TPlotek (Qt Designer, .ui files): each reads and
// writes a published setting through its getter and setter, so every setter
// rule (repaint, clamping, automatic sizing switched off) holds.
#include <cmath>

#include "Plotek.h"

namespace {

// The font of a QFont: the face, the pixel size as a character height (or the
// point size), the style bits.
TFont FontFromQFont(const QFont& f, const TFont& like) {
    // Copying like first means TFont settings not assigned below keep their values, so changing a
    // face or size does not reset them.
    TFont font(like);
    font.SetName(f.family().toStdString());
    // A QFont is sized either in pixels or in points, and pixelSize() is -1 when it was set in
    // points. A 16 pixel font gives a height of -16; a 10.5 point font takes the other branch and
    // is rounded to size 11.
    if (f.pixelSize() > 0)
        font.SetHeight(-f.pixelSize());
    else
        font.SetSize(int(std::lround(f.pointSizeF())));
    // The style set is built from nothing, so a bold like does not make a plain QFont bold: with
    // no flag set the result is 0.
    font.SetStyle(TFontStyles((f.bold() ? fsBold : 0) | (f.italic() ? fsItalic : 0) |
                              (f.underline() ? fsUnderline : 0) | (f.strikeOut() ? fsStrikeOut : 0)));
    return font;
}

}  // namespace

// These pairs differ from the methods they call only in the case of a letter. plotting() must call
// Plotting(); written in lower case, the call would recurse without end.
bool TPlotek::plotting() const { return Plotting(); }
void TPlotek::setPlotting(bool v) { SetPlotting(v); }
bool TPlotek::allowDuplicates() const { return AllowDuplicates(); }
void TPlotek::setAllowDuplicates(bool v) { SetAllowDuplicates(v); }
bool TPlotek::dragAllowed() const { return DragAllowed(); }
void TPlotek::setDragAllowed(bool v) { SetDragAllowed(v); }

QString TPlotek::titleText() const { return Appearance().GraphTitle(); }
void TPlotek::setTitleText(const QString& v) { Appearance().SetGraphTitle(v); }
QFont TPlotek::titleFont() const { return Appearance().TitleFont().ToQFont(); }
// The current title font serves as the base, and only the finished font is handed to the setter;
// the font in use is not altered piece by piece.
void TPlotek::setTitleFont(const QFont& v) { Appearance().SetTitleFont(FontFromQFont(v, Appearance().TitleFont())); }
int TPlotek::titleOffset() const { return Dimensions().GraphTitleOffset(); }
void TPlotek::setTitleOffset(int v) { Dimensions().SetGraphTitleOffset(v); }

// Colours are converted at this boundary: the appearance works with TColor, Qt Designer with
// QColor. A new colour property needs both conversions, one in each direction.
QColor TPlotek::backgroundColor() const { return ToQColor(Appearance().BackgroundColor()); }
void TPlotek::setBackgroundColor(const QColor& v) { Appearance().SetBackgroundColor(FromQColor(v)); }
QColor TPlotek::axesColor() const { return ToQColor(Appearance().AxesColor()); }
void TPlotek::setAxesColor(const QColor& v) { Appearance().SetAxesColor(FromQColor(v)); }
QColor TPlotek::gridColor() const { return ToQColor(Appearance().GridColor()); }
void TPlotek::setGridColor(const QColor& v) { Appearance().SetGridColor(FromQColor(v)); }
bool TPlotek::showTicks() const { return Appearance().ShowTicks(); }
void TPlotek::setShowTicks(bool v) { Appearance().SetShowTicks(v); }
bool TPlotek::showGraphLabels() const { return Appearance().ShowGraphLabels(); }
void TPlotek::setShowGraphLabels(bool v) { Appearance().SetShowGraphLabels(v); }
// The legend spells its property with a small v, hence Setvisible instead of the capitalised form
// used by the other settings.
bool TPlotek::legendVisible() const { return Legend().visible(); }
void TPlotek::setLegendVisible(bool v) { Legend().Setvisible(v); }

bool TPlotek::wheelZoom() const { return WheelZoom(); }
void TPlotek::setWheelZoom(bool v) { SetWheelZoom(v); }
bool TPlotek::panAllowed() const { return PanAllowed(); }
void TPlotek::setPanAllowed(bool v) { SetPanAllowed(v); }
bool TPlotek::showCursorReadout() const { return ShowCursorReadout(); }
void TPlotek::setShowCursorReadout(bool v) { SetShowCursorReadout(v); }
bool TPlotek::usePalette() const { return UsePalette(); }
void TPlotek::setUsePalette(bool v) { SetUsePalette(v); }
bool TPlotek::antialiased() const { return Antialiased(); }
void TPlotek::setAntialiased(bool v) { SetAntialiased(v); }
bool TPlotek::deferredRepaint() const { return DeferredRepaint(); }
void TPlotek::setDeferredRepaint(bool v) { SetDeferredRepaint(v); }

// One axis setting: prefix is xAxis/yAxis/y2Axis, Name the TAxis property.
#define PLOTEK_AXIS_PROPERTY(Axis, prefix, Prefix, type, arg, Name)               \
    type TPlotek::prefix##Name() const { return Axis().Name(); }                   \
    void TPlotek::set##Prefix##Name(arg v) { Axis().Set##Name(v); }
// Expands to a getter and a setter for each setting listed. The type and arg columns are separate
// so that a QString is returned by value but taken by const reference. A line added here defines
// the pair for all three axes, so the class must declare all three pairs as well.
#define PLOTEK_AXIS_PROPERTIES(Axis, prefix, Prefix)                                 \
    PLOTEK_AXIS_PROPERTY(Axis, prefix, Prefix, QString, const QString&, Title)      \
    PLOTEK_AXIS_PROPERTY(Axis, prefix, Prefix, double, double, Min)                 \
    PLOTEK_AXIS_PROPERTY(Axis, prefix, Prefix, double, double, Max)                 \
    PLOTEK_AXIS_PROPERTY(Axis, prefix, Prefix, double, double, StepSize)            \
    PLOTEK_AXIS_PROPERTY(Axis, prefix, Prefix, int, int, LabelDecimals)             \
    PLOTEK_AXIS_PROPERTY(Axis, prefix, Prefix, bool, bool, LogScale)                \
    PLOTEK_AXIS_PROPERTY(Axis, prefix, Prefix, bool, bool, ShowAxis)                \
    PLOTEK_AXIS_PROPERTY(Axis, prefix, Prefix, bool, bool, Gridlines)               \
    PLOTEK_AXIS_PROPERTY(Axis, prefix, Prefix, bool, bool, Reversed)                \
    PLOTEK_AXIS_PROPERTY(Axis, prefix, Prefix, bool, bool, AutoSizing)              \
    PLOTEK_AXIS_PROPERTY(Axis, prefix, Prefix, bool, bool, AutoStepping)

// For Min this line yields xAxisMin(), returning XAxis().Min(), and setXAxisMin(v), calling
// XAxis().SetMin(v). The prefix is passed in both spellings because the preprocessor cannot change
// the case of a letter. In the third line the accessor and the prefix differ: y2AxisMin() reads
// YAxis_Second().Min().
PLOTEK_AXIS_PROPERTIES(XAxis, xAxis, XAxis)
PLOTEK_AXIS_PROPERTIES(YAxis, yAxis, YAxis)
PLOTEK_AXIS_PROPERTIES(YAxis_Second, y2Axis, Y2Axis)

#undef PLOTEK_AXIS_PROPERTIES
#undef PLOTEK_AXIS_PROPERTY
