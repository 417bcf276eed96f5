/*
 * Docks child widgets against the sides of a parent's rectangle and paints a bevelled panel. The
 * docking choice lives on each child as a property, and AlignChildren reads it back whenever a
 * layout runs. For a panel, a layout follows a resize, a setter that goes through the macro, or
 * SetAlign on a child. InnerRect and PaintPanel both derive their insets from the same bevel and
 * border fields, so the two must change together or docked children would cover the frame.
 */
#include "Panel.h"

#include <QPainter>
#include <QVariant>
#include <algorithm>
#include <vector>

namespace {
constexpr const char* kAlignProperty = "plotekAlign";
}

void SetAlign(QWidget* widget, TAlign align) {
    widget->setProperty(kAlignProperty, int(align));
    // Without a parent the choice is only stored; it takes effect when a later layout of the
    // parent reads it.
    if (QWidget* parent = widget->parentWidget()) {
        if (auto* panel = qobject_cast<TPanel*>(parent))
            AlignChildren(panel, panel->InnerRect());
        else
            AlignChildren(parent, parent->rect());
    }
}

TAlign GetAlign(const QWidget* widget) {
    const QVariant v = widget->property(kAlignProperty);
    return v.isValid() ? TAlign(v.toInt()) : alNone;
}

void AlignChildren(QWidget* parent, const QRect& area) {
    QRect free = area;
    auto docked = [&](TAlign a) {
        std::vector<QWidget*> list;
        for (QObject* o : parent->children())
            if (auto* w = qobject_cast<QWidget*>(o); w && !w->isWindow() && GetAlign(w) == a) list.push_back(w);
        return list;
    };
    auto tops = docked(alTop);
    // Sorting by current position keeps the order stable over repeated layouts; children at the
    // same position stay in child-list order.
    std::stable_sort(tops.begin(), tops.end(), [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
    for (QWidget* w : tops) {
        w->setGeometry(free.left(), free.top(), free.width(), w->height());
        free.setTop(free.top() + w->height());
    }
    auto bottoms = docked(alBottom);
    std::stable_sort(bottoms.begin(), bottoms.end(), [](QWidget* a, QWidget* b) { return a->y() > b->y(); });
    for (QWidget* w : bottoms) {
        // QRect's bottom() is inclusive, hence the + 1: with free rows 0 to 99 and a height of 20,
        // the child starts at 80 and free then ends at 79.
        w->setGeometry(free.left(), free.bottom() + 1 - w->height(), free.width(), w->height());
        free.setBottom(free.bottom() - w->height());
    }
    auto lefts = docked(alLeft);
    std::stable_sort(lefts.begin(), lefts.end(), [](QWidget* a, QWidget* b) { return a->x() < b->x(); });
    for (QWidget* w : lefts) {
        w->setGeometry(free.left(), free.top(), w->width(), free.height());
        free.setLeft(free.left() + w->width());
    }
    auto rights = docked(alRight);
    std::stable_sort(rights.begin(), rights.end(), [](QWidget* a, QWidget* b) { return a->x() > b->x(); });
    for (QWidget* w : rights) {
        w->setGeometry(free.right() + 1 - w->width(), free.top(), w->width(), free.height());
        free.setRight(free.right() - w->width());
    }
    // Several client children all get the same rectangle and overlap.
    for (QWidget* w : docked(alClient)) w->setGeometry(free);
}

TPanel::TPanel(QWidget* parent) : QWidget(parent) {}

#define PANEL_SETTER(Name, member)   \
    void TPanel::Set##Name(decltype(member) v) { \
        if (member == v) return;     \
        member = v;                  \
        AlignChildren(this, InnerRect()); \
        update();                    \
    }
PANEL_SETTER(BevelOuter, bevelOuter_)
PANEL_SETTER(BevelInner, bevelInner_)
PANEL_SETTER(BevelWidth, bevelWidth_)
PANEL_SETTER(BorderWidth, borderWidth_)
PANEL_SETTER(Color, color_)
#undef PANEL_SETTER

void TPanel::SetCaption(const QString& v) {
    if (caption_ == v) return;
    caption_ = v;
    update();
}

int PanelInset(long long widths) { return int(std::clamp<long long>(widths, -QWIDGETSIZE_MAX, QWIDGETSIZE_MAX)); }

QRect TPanel::InnerRect() const {
    // Summed as long long so that large widths cannot overflow before PanelInset clamps them. With
    // the defaults (raised outer bevel of 1, no border) the inset is 1, so a 200 x 100 panel
    // leaves 198 x 98.
    long long widths = borderWidth_;
    if (bevelOuter_ != bvNone) widths += bevelWidth_;
    if (bevelInner_ != bvNone) widths += bevelWidth_;
    const int inset = PanelInset(widths);
    return rect().adjusted(inset, inset, -inset, -inset);
}

void DrawBevel(QPainter& p, QRect& r, TBevelCut cut, int width) {
    if (cut == bvNone) return;
    const QColor light = ToQColor(clBtnHighlight), dark = ToQColor(clBtnShadow);
    const QColor& tl = cut == bvRaised ? light : dark;
    const QColor& br = cut == bvRaised ? dark : light;
    // Stops once r is empty, so an oversized width costs no more rings than fit. Bottom and right
    // are drawn last and therefore own the shared corner pixels.
    for (int i = 0; i < width && r.width() > 0 && r.height() > 0; ++i) {
        p.fillRect(QRect(r.left(), r.top(), r.width(), 1), tl);
        p.fillRect(QRect(r.left(), r.top(), 1, r.height()), tl);
        p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), br);
        p.fillRect(QRect(r.right(), r.top(), 1, r.height()), br);
        r.adjust(1, 1, -1, -1);
    }
}

void TPanel::PaintPanel(QPainter& p) const {
    QRect r = rect();
    p.fillRect(r, ToQColor(color_));
    DrawBevel(p, r, bevelOuter_, bevelWidth_);
    const int border = PanelInset(borderWidth_);
    r.adjust(border, border, -border, -border);
    DrawBevel(p, r, bevelInner_, bevelWidth_);
    if (!caption_.isEmpty()) {
        p.setPen(palette().color(QPalette::WindowText));
        p.setFont(font());
        // Centred on the whole widget, not on the r left inside the bevels.
        p.drawText(rect(), Qt::AlignCenter, caption_);
    }
}

void TPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    PaintPanel(p);
}

void TPanel::resizeEvent(QResizeEvent*) { AlignChildren(this, InnerRect()); }
