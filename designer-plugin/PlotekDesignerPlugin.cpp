#include "PlotekDesignerPlugin.h"

#include <QEvent>
#include <QIcon>
#include <QPainter>
#include <QPixmap>

#include "Plotek.h"

QString TPlotekDesignerPlugin::name() const { return QStringLiteral("TPlotek"); }
QString TPlotekDesignerPlugin::group() const { return QStringLiteral("Plotek"); }
QString TPlotekDesignerPlugin::toolTip() const { return QStringLiteral("Plotek x-y graph"); }
QString TPlotekDesignerPlugin::whatsThis() const {
    return QStringLiteral("An x-y graph with fitted curves, statistics and a legend.");
}
QString TPlotekDesignerPlugin::includeFile() const { return QStringLiteral("plotek/Plotek.h"); }

QIcon TPlotekDesignerPlugin::icon() const {
    // A small axes-and-curve glyph, so the entry needs no resource file.
    QPixmap pixmap(22, 22);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1.5));
    p.drawLine(3, 2, 3, 19);
    p.drawLine(3, 19, 20, 19);
    p.setPen(QPen(QColor(0, 0, 255), 1.5));
    const QPointF curve[] = {{4, 17}, {8, 10}, {12, 13}, {16, 5}, {20, 7}};
    p.drawPolyline(curve, 5);
    return QIcon(pixmap);
}

void TPlotekDesignerPlugin::initialize(QDesignerFormEditorInterface*) { initialized_ = true; }

namespace {

// The design-time caption is the control's name as the first paint finds it.
// Designer names a widget only after making it, and again when the user
// renames it: before a graph is shown with a name other than its caption's,
// the caption is taken again.
class TDesignCaptionFollower : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* graph = static_cast<TPlotek*>(watched);
        if (event->type() == QEvent::Paint && graph->Name() != graph->Appearance().DesignCaption) {
            graph->FirstPaint = true;
            graph->PaintIfPlotting();
        }
        return false;
    }
};

}  // namespace

QWidget* TPlotekDesignerPlugin::createWidget(QWidget* parent) {
    auto* graph = new TPlotek(parent);
    graph->SetDesigning(initialized_);
    if (initialized_) graph->installEventFilter(new TDesignCaptionFollower(graph));
    return graph;
}

QString TPlotekDesignerPlugin::domXml() const {
    return QStringLiteral(
        "<ui language=\"c++\">\n"
        " <widget class=\"TPlotek\" name=\"plotek\">\n"
        "  <property name=\"geometry\"><rect><x>0</x><y>0</y><width>400</width><height>300</height></rect></property>\n"
        " </widget>\n"
        " <customwidgets>\n"
        "  <customwidget>\n"
        "   <class>TPlotek</class>\n"
        "   <extends>QWidget</extends>\n"
        "   <header location=\"global\">plotek/Plotek.h</header>\n"
        "  </customwidget>\n"
        " </customwidgets>\n"
        "</ui>\n");
}
