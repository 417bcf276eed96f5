// Navigation beyond the rubber-band zoom: the wheel zoom about the pointer,
// the middle-button pan, and the zoom history with ZoomBack, ZoomForward and
// ZoomHome and their keys.
//
// Every way of zooming counts as a zoom for the rubber band's rules: the
// first one saves the axes (SavedAxes), the minimum span refers to that
// saved range, and the Shift-click (ZoomHome) restores it. Logarithmic axes
// zoom and pan in the logarithm of their values, date/time axes in days with
// a tick type that fits the new span; the minimum span applies to the values.
#include <QKeyEvent>
#include <QWheelEvent>
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

#include "GraphEvents.h"
#include "Plotek.h"

namespace {

using graph_events::Deliver;
using graph_events::kMinSpanPart;
using graph_events::ShiftOf;
using TSavedAxes = TPlotek::TSavedAxes;

// The part of the span one wheel notch (120 eighths of a degree) keeps when
// zooming in; turning the other way divides by it.
constexpr double kWheelStepFactor = 0.8;
constexpr double kWheelNotch = 120;
// Wheel steps closer together than this (and with the same keys) make one
// entry of the history.
constexpr unsigned long kWheelGroupMs = 600;
constexpr std::size_t kHistoryLimit = 200;
// Day numbers a date/time axis can show: from day 1 to the end of the year 9999.
constexpr double kFirstDay = 1;
constexpr double kEndOfCalendar = 2958466;

// The three axes by index, and their fields in TSavedAxes.
constexpr bool TSavedAxes::*kAutoSizing[3] = {&TSavedAxes::XAutoSizing, &TSavedAxes::YAutoSizing,
                                               &TSavedAxes::Y2AutoSizing};
constexpr double TSavedAxes::*kMin[3] = {&TSavedAxes::XMin, &TSavedAxes::YMin, &TSavedAxes::Y2Min};
constexpr double TSavedAxes::*kMax[3] = {&TSavedAxes::XMax, &TSavedAxes::YMax, &TSavedAxes::Y2Max};

std::array<TAxis*, 3> AxesOf(TPlotek& g) { return {&g.XAxis(), &g.YAxis(), &g.YAxis_Second()}; }
std::array<const TAxis*, 3> AxesOf(const TPlotek& g) { return {&g.XAxis(), &g.YAxis(), &g.YAxis_Second()}; }

// Whether two states show the same ranges: an axis that sizes itself shows
// whatever its data gives.
bool SameRanges(const TSavedAxes& a, const TSavedAxes& b) {
    for (int i = 0; i < 3; ++i) {
        if (a.*kAutoSizing[i] != b.*kAutoSizing[i]) return false;
        if (!(a.*kAutoSizing[i]) && (a.*kMin[i] != b.*kMin[i] || a.*kMax[i] != b.*kMax[i])) return false;
    }
    return true;
}

// Which axes a wheel turn or a pan moves: Ctrl alone the X axis, Shift alone
// the Y axes, otherwise all of them.
struct AxisChoice {
    bool x = true;
    bool y = true;
};
AxisChoice ChoiceOf(TShiftState shift) {
    const bool ctrl = shift & ssCtrl, shiftKey = shift & ssShift;
    if (ctrl && !shiftKey) return {true, false};
    if (shiftKey && !ctrl) return {false, true};
    return {};
}

// A range the axis can take: finite, increasing, positive on a logarithmic
// axis, inside the calendar on a date/time axis.
bool Usable(const TAxis& axis, double a, double b) {
    if (!std::isfinite(a) || !std::isfinite(b) || !(a < b)) return false;
    if (axis.LogScale() && !(a > 0)) return false;
    if (axis.ShowAsTime() && !(a >= kFirstDay && b < kEndOfCalendar)) return false;
    return true;
}

// The axis's range scaled by f about the value p, in the axis's own scale.
std::pair<double, double> ScaledAbout(const TAxis& axis, double p, double f) {
    if (axis.LogScale()) {
        const double lp = std::log(p);
        return {std::exp(lp - (lp - std::log(axis.Min())) * f), std::exp(lp + (std::log(axis.Max()) - lp) * f)};
    }
    return {p - (p - axis.Min()) * f, p + (axis.Max() - p) * f};
}

// The range of a wheel step, or nothing when the axis stays as it is: a zoom
// in stops at the minimum span s (keeping the value under the pointer where
// it is), a zoom out at the limits of the axis's kind.
std::optional<std::pair<double, double>> WheelRange(const TAxis& axis, double p, double f, double s) {
    auto r = ScaledAbout(axis, p, f);
    if (f < 1 && !(r.second - r.first >= s)) {
        if (!(axis.Max() - axis.Min() > s)) return std::nullopt;
        // The span grows with f: find the f that gives the minimum span.
        double lo = f, hi = 1;
        for (int i = 0; i < 100; ++i) {
            const double mid = 0.5 * (lo + hi);
            const auto m = ScaledAbout(axis, p, mid);
            (m.second - m.first >= s ? hi : lo) = mid;
        }
        r = ScaledAbout(axis, p, hi);
    }
    if (!Usable(axis, r.first, r.second)) return std::nullopt;
    if (r.first == axis.Min() && r.second == axis.Max()) return std::nullopt;
    return r;
}

// The finest date tick type whose step fits the span at most MaxSteps times
// (dt_custom when none does). The axis's own type is left as it was.
Dateticks FittingDateTickType(TAxis& axis, double span) {
    const Dateticks was = axis.DateTickType();
    const double maxSteps = axis.Graph().Appearance().MaxSteps();
    Dateticks fit = dt_custom;
    for (int t = dt_minute; t < dt_custom; ++t) {
        axis.StoreDateTickType(Dateticks(t));
        if (span / axis.DateStep() <= maxSteps) {
            fit = Dateticks(t);
            break;
        }
    }
    axis.StoreDateTickType(was);
    return fit;
}

}  // namespace

// ---------------------------------------------------------------- state

// One entry of the zoom history: the ranges it shows, and the zoom state
// that goes with them, so that the minimum span and the unzoom still refer
// to the right range after stepping back.
struct TPlotek::Navigation {
    struct View {
        TSavedAxes axes;
        std::array<Dateticks, 3> tickTypes{};
        bool zoomed = false;
        TSavedAxes saved;
    };
    bool wheelZoom = false;
    bool panAllowed = false;
    bool focusGiven = false;  // the focus policy is the one the settings gave

    std::vector<View> history;
    std::size_t index = 0;  // the entry shown last; meaningful when history is not empty

    // The wheel step group that history[index] records, while it lasts.
    bool wheelGroup = false;
    unsigned long wheelTime = 0;
    AxisChoice wheelChoice;

    // Date tick types as they were before a wheel step first changed them,
    // put back by ZoomHome.
    std::array<std::optional<Dateticks>, 3> homeTickTypes;

    // The pan in progress: the press position and the axes at the press.
    bool panning = false;
    QPoint panStart;
    AxisChoice panChoice;
    struct AxisStart {
        double min = 0, max = 0, scale = 0;
    };
    std::array<AxisStart, 3> panFrom{};

    static View Now(const TPlotek& g) {
        return {g.AxesNow(),
                {g.XAxis().DateTickType(), g.YAxis().DateTickType(), g.YAxis_Second().DateTickType()},
                g.Zoomed,
                g.SavedAxes};
    }

    void Push(View view) {
        if (!history.empty()) history.resize(index + 1);  // a new branch drops the way forward
        history.push_back(std::move(view));
        if (history.size() > kHistoryLimit) history.erase(history.begin());
        index = history.size() - 1;
    }
};

void TPlotek::NavigationDeleter::operator()(Navigation* nav) const { delete nav; }

TPlotek::Navigation& TPlotek::Nav() {
    if (!nav_) nav_.reset(new Navigation);
    return *nav_;
}

TPlotek::TSavedAxes TPlotek::AxesNow() const {
    TSavedAxes s;
    const auto axes = AxesOf(*this);
    for (int i = 0; i < 3; ++i) {
        s.*kAutoSizing[i] = axes[i]->AutoSizing();
        s.*kMin[i] = axes[i]->Min();
        s.*kMax[i] = axes[i]->Max();
    }
    return s;
}

void TPlotek::SaveAxesBeforeFirstZoom() {
    if (!Zoomed) {
        SavedAxes = AxesNow();
        if (nav_) nav_->homeTickTypes = {};
    }
    Zoomed = true;
}

// ---------------------------------------------------------------- settings

bool TPlotek::WheelZoom() const { return nav_ && nav_->wheelZoom; }
bool TPlotek::PanAllowed() const { return nav_ && nav_->panAllowed; }

namespace {
// Either setting lets the graph take the focus (so that the history keys
// reach it), unless the program chose a focus policy itself.
void UpdateFocusPolicy(QWidget& w, bool wanted, bool& given) {
    if (wanted && !given && w.focusPolicy() == Qt::NoFocus) {
        w.setFocusPolicy(Qt::WheelFocus);
        given = true;
    } else if (!wanted && given) {
        if (w.focusPolicy() == Qt::WheelFocus) w.setFocusPolicy(Qt::NoFocus);
        given = false;
    }
}
}  // namespace

void TPlotek::SetWheelZoom(bool v) {
    Navigation& nav = Nav();
    nav.wheelZoom = v;
    UpdateFocusPolicy(*this, nav.wheelZoom || nav.panAllowed, nav.focusGiven);
}

void TPlotek::SetPanAllowed(bool v) {
    Navigation& nav = Nav();
    nav.panAllowed = v;
    UpdateFocusPolicy(*this, nav.wheelZoom || nav.panAllowed, nav.focusGiven);
}

// ---------------------------------------------------------------- axis changes

void TPlotek::ChangeAxesThenPlot(const std::function<void()>& change) {
    // Should a repaint fail in between, the graph must not be left without
    // its series: Plotting comes back on, and a later paint shows it.
    try {
        change();
    } catch (...) {
        plotting_ = true;
        imageStale_ = true;
        update();
        throw;
    }
    SetPlotting(true);
}

void TPlotek::ChangeAxesBetweenRepaints(const std::function<void()>& change) {
    ChangeAxesThenPlot([&] {
        SetPlotting(false);
        change();
    });
}

void TPlotek::ChangeAxesWithOneRepaint(const std::function<void()>& change) {
    // With Plotting off the setters neither repaint nor fire OnRescale.
    plotting_ = false;
    ChangeAxesThenPlot(change);
}

// ---------------------------------------------------------------- history

void TPlotek::NoteViewBeforeZoom() {
    Navigation& nav = Nav();
    nav.wheelGroup = false;
    Navigation::View now = Navigation::Now(*this);
    // A rubber band has set Zoomed at its press already; ranges that are
    // those from before the first zoom are the unzoomed state.
    if (SameRanges(now.axes, SavedAxes)) now.zoomed = false;
    // The axes may have been changed since the last entry (by a program, the
    // designer): that state becomes an entry of its own, to come back to.
    if (nav.history.empty() || !SameRanges(nav.history[nav.index].axes, now.axes)) nav.Push(std::move(now));
}

void TPlotek::NoteViewAfterZoom() {
    Navigation& nav = Nav();
    Navigation::View view = Navigation::Now(*this);
    if (!nav.history.empty() && SameRanges(nav.history[nav.index].axes, view.axes))
        nav.history[nav.index] = view;  // nothing moved: the entry only learns the zoom state
    else
        nav.Push(view);
}

bool TPlotek::CanZoomBack() const {
    if (!nav_ || nav_->history.empty()) return false;
    return nav_->index > 0 || !SameRanges(nav_->history[nav_->index].axes, AxesNow());
}

bool TPlotek::CanZoomForward() const { return nav_ && nav_->index + 1 < nav_->history.size(); }

// Shows history[index]: the axes through their setters, with one repaint.
void TPlotek::ShowHistoryEntry() {
    const Navigation::View view = nav_->history[nav_->index];
    Zoomed = view.zoomed;
    SavedAxes = view.saved;
    const auto axes = AxesOf(*this);
    ChangeAxesWithOneRepaint([&] {
        for (int i = 0; i < 3; ++i) {
            TAxis& axis = *axes[i];
            axis.SetDateTickType(view.tickTypes[i]);
            const bool autoSizing = view.axes.*kAutoSizing[i];
            axis.SetAutoSizing(autoSizing);
            if (!autoSizing) {
                axis.SetMin(view.axes.*kMin[i]);
                axis.SetMax(view.axes.*kMax[i]);
            }
        }
    });
}

void TPlotek::ZoomBack() {
    if (!CanZoomBack()) return;
    Navigation& nav = Nav();
    nav.wheelGroup = false;
    // An unrecorded state (the axes changed since the last entry) is kept,
    // so that ZoomForward comes back to it.
    if (!SameRanges(nav.history[nav.index].axes, AxesNow())) NoteViewBeforeZoom();
    --nav.index;
    ShowHistoryEntry();
}

void TPlotek::ZoomForward() {
    if (!CanZoomForward()) return;
    Navigation& nav = Nav();
    nav.wheelGroup = false;
    ++nav.index;
    ShowHistoryEntry();
}

void TPlotek::ZoomHome() {
    if (!Zoomed) return;
    NoteViewBeforeZoom();
    Zoomed = false;
    const auto axes = AxesOf(*this);
    std::array<std::optional<Dateticks>, 3> tickTypes = {};
    std::swap(tickTypes, Nav().homeTickTypes);
    ChangeAxesBetweenRepaints([&] {
        for (int i = 0; i < 3; ++i) {
            TAxis& axis = *axes[i];
            if (tickTypes[i]) axis.SetDateTickType(*tickTypes[i]);
            const bool autoSizing = SavedAxes.*kAutoSizing[i];
            axis.SetAutoSizing(autoSizing);
            if (!autoSizing) {
                axis.SetMin(SavedAxes.*kMin[i]);
                axis.SetMax(SavedAxes.*kMax[i]);
            }
        }
    });
    NoteViewAfterZoom();
}

// ---------------------------------------------------------------- wheel

void TPlotek::wheelEvent(QWheelEvent* event) {
    if (!WheelZoom()) {
        event->ignore();  // a scroll area around the graph may scroll
        return;
    }
    event->accept();
    Deliver([&] {
        Navigation& nav = Nav();
        if (Zooming || nav.panning || mouse_.drag != MouseState::kNoDrag) return;
        const QPoint angle = event->angleDelta();
        // Some platforms turn a Shift + wheel turn into a horizontal one.
        const int delta = angle.y() != 0 ? angle.y() : angle.x();
        if (delta == 0) return;
        const AxisChoice choice = ChoiceOf(ShiftOf(*event));
        // Turning away from the user zooms in.
        const double f = std::pow(kWheelStepFactor, delta / kWheelNotch);

        const bool continues = nav.wheelGroup && nav.wheelChoice.x == choice.x && nav.wheelChoice.y == choice.y &&
                               event->timestamp() - nav.wheelTime < kWheelGroupMs &&
                               SameRanges(nav.history[nav.index].axes, AxesNow());
        if (!continues) NoteViewBeforeZoom();
        SaveAxesBeforeFirstZoom();
        nav.wheelGroup = true;
        nav.wheelChoice = choice;
        nav.wheelTime = event->timestamp();

        // The value under the pointer stays under it; a pointer in the
        // margins zooms about the nearest edge of the plot.
        const QPoint p = event->position().toPoint();
        const TDimensions& d = Dimensions();
        const int px = std::clamp(p.x(), int(d.LeftMargin()), std::max(int(d.LeftMargin()), width() - d.RightMargin()));
        const int py = std::clamp(p.y(), int(d.TopMargin()), std::max(int(d.TopMargin()), height() - d.BottomMargin()));
        const auto axes = AxesOf(*this);
        const std::array<bool, 3> chosen{choice.x, choice.y, choice.y};
        struct Change {
            std::pair<double, double> range;
            std::optional<Dateticks> tickType;
        };
        std::array<std::optional<Change>, 3> changes;
        for (int i = 0; i < 3; ++i) {
            // An axis that cannot be mapped (inconsistent, or a plot without
            // room) stays as it is.
            const double scale = axes[i]->PixelScale;
            if (!chosen[i] || !axes[i]->Valid() || !(std::isfinite(scale) && scale > 0)) continue;
            const double at = i == 0 ? PixelToX(px) : i == 1 ? PixelToY(py) : PixelToY2(py);
            const double s = kMinSpanPart * (SavedAxes.*kMax[i] - SavedAxes.*kMin[i]);
            const auto range = WheelRange(*axes[i], at, f, s);
            if (!range) continue;
            Change c{*range, std::nullopt};
            if (axes[i]->ShowAsTime()) c.tickType = FittingDateTickType(*axes[i], range->second - range->first);
            changes[i] = c;
        }
        if (std::none_of(changes.begin(), changes.end(), [](const auto& c) { return c.has_value(); })) {
            NoteViewAfterZoom();
            return;
        }
        ChangeAxesWithOneRepaint([&] {
            for (int i = 0; i < 3; ++i) {
                if (!changes[i]) continue;
                TAxis& axis = *axes[i];
                if (changes[i]->tickType && *changes[i]->tickType != axis.DateTickType()) {
                    if (!nav.homeTickTypes[i]) nav.homeTickTypes[i] = axis.DateTickType();
                    axis.SetDateTickType(*changes[i]->tickType);
                }
                axis.SetMin(changes[i]->range.first);
                axis.SetMax(changes[i]->range.second);
            }
        });
        // The steps of one group share one entry.
        if (continues)
            nav.history[nav.index] = Navigation::Now(*this);
        else
            NoteViewAfterZoom();
        nav.wheelGroup = true;
    });
}

// ---------------------------------------------------------------- pan

bool TPlotek::StartPan(TShiftState shift, int x, int y) {
    if (!PanAllowed() || Zooming || mouse_.drag != MouseState::kNoDrag) return false;
    Navigation& nav = Nav();
    if (nav.panning) return true;
    const auto axes = AxesOf(*this);
    for (int i = 0; i < 3; ++i)
        nav.panFrom[i] = {axes[i]->Min(), axes[i]->Max(), axes[i]->PixelScale};
    nav.panning = true;
    nav.panStart = QPoint(x, y);
    nav.panChoice = ChoiceOf(shift);
    NoteViewBeforeZoom();
    SaveAxesBeforeFirstZoom();
    SetScreenCursor(Qt::ClosedHandCursor);
    return true;
}

bool TPlotek::MovePan(TShiftState shift, int x, int y) {
    if (!nav_ || !nav_->panning) return false;
    Navigation& nav = *nav_;
    // The release went elsewhere (the grab was lost): the pan is over.
    if (!(shift & ssMiddle)) {
        EndPan(x, y);
        return true;
    }
    const auto axes = AxesOf(*this);
    const std::array<bool, 3> chosen{nav.panChoice.x, nav.panChoice.y, nav.panChoice.y};
    // The data follows the pointer: the range moves against the pointer's
    // way on X, with it on Y (rows grow downwards).
    const std::array<int, 3> pixels{nav.panStart.x() - x, y - nav.panStart.y(), y - nav.panStart.y()};
    std::array<std::optional<std::pair<double, double>>, 3> ranges;
    for (int i = 0; i < 3; ++i) {
        const Navigation::AxisStart& from = nav.panFrom[i];
        if (!chosen[i] || !(std::isfinite(from.scale) && from.scale > 0)) continue;
        const double q = pixels[i] / from.scale;
        std::pair<double, double> r = axes[i]->LogScale() ? std::pair(from.min * std::exp(q), from.max * std::exp(q))
                                                          : std::pair(from.min + q, from.max + q);
        if (!Usable(*axes[i], r.first, r.second)) continue;
        if (r.first == axes[i]->Min() && r.second == axes[i]->Max()) continue;
        ranges[i] = r;
    }
    if (std::none_of(ranges.begin(), ranges.end(), [](const auto& r) { return r.has_value(); })) return true;
    ChangeAxesWithOneRepaint([&] {
        for (int i = 0; i < 3; ++i) {
            if (!ranges[i]) continue;
            axes[i]->SetMin(ranges[i]->first);
            axes[i]->SetMax(ranges[i]->second);
        }
    });
    return true;
}

bool TPlotek::EndPan(int /*x*/, int /*y*/) {
    if (!nav_ || !nav_->panning) return false;
    nav_->panning = false;
    RestoreScreenCursor();
    NoteViewAfterZoom();
    return true;
}

// ---------------------------------------------------------------- keys

void TPlotek::keyPressEvent(QKeyEvent* event) {
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    void (TPlotek::*step)() = nullptr;
    if (mods == Qt::AltModifier && event->key() == Qt::Key_Left)
        step = &TPlotek::ZoomBack;
    else if (mods == Qt::AltModifier && event->key() == Qt::Key_Right)
        step = &TPlotek::ZoomForward;
    else if (mods == Qt::NoModifier && event->key() == Qt::Key_Home)
        step = &TPlotek::ZoomHome;
    if (step == nullptr) {
        TPanel::keyPressEvent(event);
        return;
    }
    event->accept();
    Deliver([&] {
        if (Zooming || (nav_ && nav_->panning) || mouse_.drag != MouseState::kNoDrag) return;
        (this->*step)();
    });
}
