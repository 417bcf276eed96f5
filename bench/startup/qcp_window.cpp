// The QCustomPlot window the demo's start-up is compared with: the demo's
// layout (a row of six buttons, a strip of 51 random lines, two graphs side
// by side, 390 and 266 pixels wide, 100 random points each, a title on each
// and a legend on the second). It writes "shown" on its standard output once
// its window has painted, and exits. Not part of the project's build: it
// needs libqcustomplot-dev (Qt 6 build) and is built by bench/startup.sh.
#include <QApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QRandomGenerator>
#include <QVBoxLayout>

#include "qcustomplot.h"
#include "shown_reporter.h"

namespace {

class Strip : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        auto* rng = QRandomGenerator::global();
        for (int i = 0; i < 51; ++i) {
            p.setPen(QColor(rng->bounded(256), rng->bounded(256), rng->bounded(256)));
            p.drawLine(rng->bounded(width()), rng->bounded(height()), rng->bounded(width()), rng->bounded(height()));
        }
    }
};

QCustomPlot* Graph(QWidget* parent, const QString& title, bool legend, quint32 seed) {
    auto* plot = new QCustomPlot(parent);
    plot->plotLayout()->insertRow(0);
    plot->plotLayout()->addElement(0, 0, new QCPTextElement(plot, title, QFont("Arial", 7)));
    QVector<double> x(100), y(100);
    QRandomGenerator rng(seed);
    for (int i = 0; i < 100; ++i) {
        x[i] = i + 1;
        y[i] = rng.bounded(256) - 128;
    }
    plot->addGraph();
    plot->graph(0)->setData(x, y);
    plot->graph(0)->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssSquare, 4));
    plot->graph(0)->setName(QStringLiteral("Series 1"));
    plot->graph(0)->rescaleAxes();
    plot->legend->setVisible(legend);
    return plot;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ShownReporter reporter;
    app.installEventFilter(&reporter);
    QWidget window;
    window.setWindowTitle(QStringLiteral("QCustomPlot window"));
    window.setGeometry(164, 111, 668, 428);
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    auto* buttons = new QHBoxLayout;
    for (const char* caption : {"Copy Graph1 to buffer", "Copy Graph2 to buffer", "Copy scribble to buffer",
                                "Try me too", "Clear print buffer", "Show print preview"})
        buttons->addWidget(new QPushButton(QString::fromUtf8(caption)));
    column->addLayout(buttons);
    auto* strip = new Strip;
    strip->setFixedHeight(73);
    column->addWidget(strip);
    auto* graphs = new QHBoxLayout;
    QCustomPlot* g1 = Graph(&window, QStringLiteral("Plotek 2.30"), false, 1);
    QCustomPlot* g2 = Graph(&window, QStringLiteral("Dummy Graph"), true, 2);
    g1->setMinimumWidth(390);
    g2->setFixedWidth(266);
    graphs->addWidget(g1);
    graphs->addWidget(g2);
    column->addLayout(graphs, 1);
    window.show();
    return app.exec();
}
