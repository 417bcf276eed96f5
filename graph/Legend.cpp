// The legend: a filled box at a fixed place of the control listing the series
// whose LegendStatus asks for it, each with its name and samples of its line
// and point mark. The box keeps its size whatever the number of entries;
// entries are shared out across its width or down its height.
//
// The box and entry positions are settings scaled and summed: computed in 64
// bits and saturated to the canvas's integers, so that any setting draws a
// defined picture (a box far off stays far off).
#include <QLocale>
#include <cmath>
#include <cstdint>

#include "Numeric.h"
#include "Plotek.h"

void TLegend::SetShowStatistics(bool v) {
    if (showStatistics_ == v) return;
    showStatistics_ = v;
    graph_.PaintIfPlotting();
}

namespace {

// "name (n 40, mean 5.213, SD 1.302, CV% 24.97)" over the points with X in
// [xmin, xmax]; a mean of 0 has no CV, fewer than two points no SD.
QString WithStatistics(const QString& name, TSeries& s, double xmin, double xmax) {
    const TDataSeries::TRangeMoments m = s.GetYMomentsInRange(xmin, xmax);
    const QLocale locale;
    auto number = [&](double v) { return locale.toString(v, 'g', 4); };
    QString text = name + QStringLiteral(" (n %1").arg(m.Count);
    if (m.Count >= 1) text += QStringLiteral(", mean ") + number(m.Mean);
    if (m.Count >= 2) {
        text += QStringLiteral(", SD ") + number(m.SD);
        if (m.Mean != 0) text += QStringLiteral(", CV% ") + number(100 * m.SD / std::fabs(m.Mean));
    }
    return text + u')';
}

// The number of points that violate a control rule (violations come in
// position order).
int QcFlaggedPoints(TSeries& s) {
    int n = 0, last = -1;
    for (const TQcViolation& v : s.QcViolations()) {
        if (v.Position != last) ++n;
        last = v.Position;
    }
    return n;
}

}  // namespace

void TPlotek::DrawLegend() {
    const TLegend& legend = *legend_;
    int n = 0;
    if (designing_) {
        n = 3;
    } else {
        for (const TSeries* s = seriesHead_; s != nullptr; s = s->Next())
            if (s->LegendStatus() != lg_NotShown) ++n;
    }
    if (n == 0) return;

    TCanvas& canvas = *drawCanvas_;
    canvas.Font().Assign(legend.font());
    canvas_->Font().Assign(legend.font());  // text is measured on the control's own canvas
    canvas.Brush().SetStyle(bsSolid);
    canvas.Brush().SetColor(legend.color());
    canvas.Pen().SetColor(clBlack);

    const double scale = DrawScale;
    const std::int64_t bx = RoundSaturated(legend.left() * scale), by = RoundSaturated(legend.top() * scale);
    const std::int64_t bw = RoundSaturated(legend.width() * scale), bh = RoundSaturated(legend.height() * scale);
    const TRect box{SaturateInt(bx), SaturateInt(by), SaturateInt(bx + bw), SaturateInt(by + bh)};
    TPen& pen = canvas.Pen();
    const int w = pen.Width();
    if (legend.borderStyle() == bsSingle) {
        // The outline is one solid black pixel, whatever the series left on the pen.
        const TPenStyle style = pen.Style();
        pen.SetStyle(psSolid);
        pen.SetWidth(1);
        canvas.Rectangle(box);
        pen.SetStyle(style);
        pen.SetWidth(w);
    } else {
        canvas.FillRect(box);
    }

    const std::int64_t x0 = RoundSaturated((double(legend.left()) + legend.XMargin()) * scale);
    const std::int64_t y0 = RoundSaturated((double(legend.top()) + legend.YMargin()) * scale);
    LegendSymbolWidth = RoundSaturated(legend.SymbolSpace() * scale);
    LegendRowHeight = canvas_->TextHeight("T");
    std::int64_t dx = 0, dy = 0;
    if (legend.Layout() == lsAcross)
        dx = (bw - 2 * std::int64_t(legend.XMargin())) / n;
    else
        dy = (bh - 2 * std::int64_t(legend.YMargin())) / n;
    auto entryX = [&](int i) { return SaturateInt(x0 + i * dx); };
    auto entryY = [&](int i) { return SaturateInt(y0 + i * dy); };

    struct RestoreWidth {
        TPen& pen;
        int width;
        ~RestoreWidth() { pen.SetWidth(width); }
    } restore{pen, w};
    if (appearance_->PrintLineStyle()) pen.SetWidth(1);

    if (designing_) {
        for (int i = 0; i < 3; ++i)
            DrawLegendEntry(QStringLiteral("test text"), lg_PointsAndLines, clGreen, psSolid, true, clRed, pt_Diamond,
                            true, RoundSaturated(4 * scale), entryX(i), entryY(i));
        return;
    }
    int i = 0;
    for (TSeries* s = seriesHead_; s != nullptr; s = s->Next()) {
        if (s->LegendStatus() == lg_NotShown) continue;
        QString name = QString::fromStdString(s->Name());
        if (legend.ShowStatistics()) name = WithStatistics(name, *s, xAxis_->Min(), xAxis_->Max());
        if (s->QcRules() != 0) name += QStringLiteral(" (QC %1)").arg(QcFlaggedPoints(*s));
        DrawLegendEntry(name, s->LegendStatus(), s->LineColor(), s->LineStyle(),
                        s->ShowLines(), s->PointColor(), s->PointShape(), s->ShowPoints(),
                        RoundSaturated((s->PointSize() / 2) * scale), entryX(i), entryY(i));
        canvas.Brush().SetColor(legend.color());
        ++i;
    }
}

void TPlotek::DrawLegendEntry(const QString& name, TLegendStatus status, TColor lineColor, TPenStyle lineStyle,
                              bool linesShown, TColor pointColor, TPointShape shape, bool pointsShown, int r, int x,
                              int y) {
    TCanvas& canvas = *drawCanvas_;
    const std::int64_t sw = LegendSymbolWidth;
    canvas.Brush().SetStyle(bsClear);
    canvas.TextOut(SaturateInt(x + sw + 2), y, name);
    const int ym = SaturateInt(y + std::int64_t(LegendRowHeight) / 2);
    if (linesShown && (status == lg_WithLine || status == lg_PointsAndLines)) {
        canvas.Pen().SetStyle(lineStyle);
        canvas.Pen().SetColor(lineColor);
        DrawLine(x, ym, SaturateInt(x + sw), ym);
    }
    if (pointsShown && (status == lg_WithPoint || status == lg_PointsAndLines) && shape != pt_WidePoint) {
        canvas.Pen().SetStyle(psSolid);
        canvas.Pen().SetColor(pointColor);
        canvas.Brush().SetStyle(bsSolid);
        canvas.Brush().SetColor(pointColor);
        DrawPointMark(shape, SaturateInt(x + sw / 2), ym, r);
    }
}
