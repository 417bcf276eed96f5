// The crosshair and readout box that follow the pointer over the plot.
//
// Both are drawn over the backing image when the control is shown, never
// into it: a pointer move asks Qt to show again only the strips of the old
// and new crosshair and the two boxes, so the graph is not painted and the
// picture (image, metafile copy, print) never contains them.
#include <QCursor>
#include <QFontMetrics>
#include <QPainter>
#include <QStringList>
#include <algorithm>
#include <climits>
#include <cmath>
#include <optional>

#include "Plotek.h"

namespace {

// A point is offered when it lies at most this far from the pointer.
constexpr int kNearPixels = 8;
// The box sits this far right of and below the pointer (left of or above it
// where there is no room).
constexpr int kBoxOffset = 12;
constexpr int kBoxPadding = 3;
constexpr int kRingRadius = 5;

const QColor kCrosshairColor(128, 128, 128);
const QColor kBoxColor(255, 255, 225);

// Decimals for a data value: the pointer's (one more than the labels), or
// more, up to five more, until the value shows exactly.
int PointDecimals(const TAxis& axis, double v) {
    const int first = axis.LabelDecimals() + 1;
    for (int d = first; d < first + 4; ++d) {
        const double scaled = v * std::pow(10.0, d);
        if (std::fabs(scaled - std::nearbyint(scaled)) < 1e-6 * std::max(1.0, std::fabs(scaled))) return d;
    }
    return first + 4;
}

}  // namespace

struct TPlotek::Readout {
    // What shows for one pointer position, in control pixels.
    struct Picture {
        QPoint at;
        QRect plot;  // inclusive bounds of the plot
        QStringList lines;
        QRect box;
        std::optional<QPoint> point;  // the nearest point, ringed
    };
    bool on = false;
    bool visible = false;
    Picture shown;

    // The parts of the control the picture covers.
    static QRegion RegionOf(const Picture& p) {
        QRegion r;
        r += QRect(p.plot.left(), p.at.y(), p.plot.width(), 1);
        r += QRect(p.at.x(), p.plot.top(), 1, p.plot.height());
        r += p.box;
        if (p.point) r += QRect(*p.point - QPoint(kRingRadius + 1, kRingRadius + 1), QSize(2, 2) * (kRingRadius + 1) + QSize(1, 1));
        return r;
    }

    // The picture at (x, y), or nothing when the pointer is not over a plot
    // that can be mapped.
    static std::optional<Picture> At(const TPlotek& g, int x, int y) {
        if (g.Image().isNull() || !g.AxesValid()) return std::nullopt;
        const TDimensions& d = g.Dimensions();
        const QRect plot(QPoint(d.LeftMargin(), d.TopMargin()),
                         QPoint(g.width() - d.RightMargin(), g.height() - d.BottomMargin()));
        if (!plot.isValid() || !plot.contains(x, y)) return std::nullopt;
        Picture p;
        p.at = QPoint(x, y);
        p.plot = plot;
        try {
            auto text = [](const TAxis& axis, double v) { return FormatAxisValue(axis, v, axis.LabelDecimals() + 1); };
            p.lines << QStringLiteral("X: ") + text(g.XAxis(), g.PixelToX(x));
            p.lines << QStringLiteral("Y: ") + text(g.YAxis(), g.PixelToY(y));
            if (g.YAxis_Second().ShowAxis()) p.lines << QStringLiteral("Y2: ") + text(g.YAxis_Second(), g.PixelToY2(y));
            if (const auto nearest = Nearest(g, x, y)) {
                const TSeries& s = *nearest->series;
                auto exact = [](const TAxis& axis, double v) {
                    return FormatAxisValue(axis, v, PointDecimals(axis, v));
                };
                p.lines << QString::fromStdString(s.Name()) + QStringLiteral(": ") + exact(g.XAxis(), nearest->x) +
                               QStringLiteral(", ") + exact(s.YAxis(), nearest->y);
                p.point = nearest->pixel;
            }
        } catch (...) {
            return std::nullopt;  // a value the mappings cannot give
        }
        const QFontMetrics metrics(g.Appearance().LabelFont().ToQFont());
        int w = 0;
        for (const QString& line : p.lines) w = std::max(w, metrics.horizontalAdvance(line));
        const QSize size(w + 2 * kBoxPadding, int(p.lines.size()) * metrics.height() + 2 * kBoxPadding);
        int bx = x + kBoxOffset, by = y + kBoxOffset;
        if (bx + size.width() > g.width()) bx = x - kBoxOffset - size.width();
        if (by + size.height() > g.height()) by = y - kBoxOffset - size.height();
        p.box = QRect(QPoint(std::max(bx, 0), std::max(by, 0)), size);
        return p;
    }

    struct Near {
        const TSeries* series = nullptr;
        double x = 0, y = 0;
        QPoint pixel;
    };
    // The point of any visible series nearest to (x, y), within kNearPixels.
    static std::optional<Near> Nearest(const TPlotek& g, int x, int y) {
        const double lo = g.PixelToX(x - kNearPixels), hi = g.PixelToX(x + kNearPixels);
        std::optional<Near> best;
        long bestDistance = long(kNearPixels) * kNearPixels;
        for (const TSeries* s = g.FirstSeries(); s != nullptr; s = s->Next()) {
            if (!s->Visible() || s->Count() < 1) continue;
            const bool second = &s->YAxis() != &g.YAxis();
            const double zero = s->ZeroValue();
            const auto end = s->Points().end();
            for (auto it = s->LowerBound(lo); it != end && it->X <= hi; ++it) {
                const double v = it->Y - zero;
                const QPoint px(g.XToPixel(it->X), second ? g.Y2ToPixel(v) : g.YToPixel(v));
                const long dx = px.x() - x, dy = px.y() - y;
                const long distance = dx * dx + dy * dy;
                if (distance > bestDistance || (best && distance == bestDistance)) continue;
                bestDistance = distance;
                best = Near{s, it->X, it->Y, px};
            }
        }
        return best;
    }
};

void TPlotek::ReadoutDeleter::operator()(Readout* readout) const { delete readout; }

bool TPlotek::ShowCursorReadout() const { return readout_ && readout_->on; }

void TPlotek::SetShowCursorReadout(bool v) {
    if (!readout_) readout_.reset(new Readout);
    if (readout_->on == v) return;
    readout_->on = v;
    if (v && underMouse()) {
        const QPoint p = mapFromGlobal(QCursor::pos());
        MoveCursorReadout(true, p.x(), p.y());
    } else if (!v) {
        MoveCursorReadout(false, 0, 0);
    }
}

QString TPlotek::CursorReadoutText() const {
    if (!readout_ || !readout_->visible) return {};
    return readout_->shown.lines.join(QLatin1Char('\n'));
}

void TPlotek::MoveCursorReadout(bool inside, int x, int y) {
    if (!readout_) return;
    Readout& r = *readout_;
    QRegion dirty;
    if (r.visible) dirty += Readout::RegionOf(r.shown);
    r.visible = false;
    if (inside && r.on) {
        if (auto picture = Readout::At(*this, x, y)) {
            r.shown = std::move(*picture);
            r.visible = true;
            dirty += Readout::RegionOf(r.shown);
        }
    }
    if (!dirty.isEmpty()) update(dirty);
}

void TPlotek::PaintCursorReadout(QPainter& painter) {
    if (!readout_ || !readout_->visible) return;
    Readout& r = *readout_;
    // The graph may have been painted anew since the pointer moved (a zoom,
    // new points): the values are taken again; such a paint shows the
    // whole control.
    auto picture = Readout::At(*this, r.shown.at.x(), r.shown.at.y());
    if (!picture) {
        r.visible = false;
        return;
    }
    r.shown = std::move(*picture);
    const Readout::Picture& p = r.shown;

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(kCrosshairColor, 1));
    painter.drawLine(p.plot.left(), p.at.y(), p.plot.right(), p.at.y());
    painter.drawLine(p.at.x(), p.plot.top(), p.at.x(), p.plot.bottom());
    const QColor ink = ToQColor(Appearance().AxesColor());
    if (p.point) {
        painter.setPen(QPen(ink, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(*p.point, kRingRadius, kRingRadius);
    }
    painter.fillRect(p.box, kBoxColor);
    painter.setPen(QPen(ink, 1));
    painter.drawRect(p.box.adjusted(0, 0, -1, -1));
    const TFont& font = Appearance().LabelFont();
    painter.setFont(font.ToQFont());
    painter.setPen(ToQColor(font.Color()));
    const QFontMetrics metrics(painter.font());
    int baseline = p.box.top() + kBoxPadding + metrics.ascent();
    for (const QString& line : p.lines) {
        painter.drawText(p.box.left() + kBoxPadding, baseline, line);
        baseline += metrics.height();
    }
    painter.restore();
}

void TPlotek::leaveEvent(QEvent* event) {
    MoveCursorReadout(false, 0, 0);
    TPanel::leaveEvent(event);
}
