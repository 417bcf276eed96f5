// Start-up of the demo window: from starting the process to the window's
// first picture on the screen, against a comparable QCustomPlot window
// (bench/startup/qcp_window.cpp: the same layout, two graphs of 100 random
// points), measured side by side in one run, alternating.
//
//   bash bench/startup.sh            builds the QCustomPlot window and runs this
//   bench_startup --qcp=<program> [--rounds=20]
//
// Each round starts, in turn: this program as the demo (the window as the
// program builds it), this program as the demo with the print buffer, its
// preview window and the printer list made before the window shows (what
// start-up did before they were made on first use), and the QCustomPlot
// window. A child reports on its standard output once its window has
// painted; the time is taken from just before the process is started to that
// report. Medians over the rounds.
#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Application.h"
#include "BenchGraph.h"
#include "Plotekeditor.h"
#include "Print_demo_form.h"
#include "Print_preview.h"
#include "startup/shown_reporter.h"

namespace {

int RunDemo(int argc, char** argv, bool eager) {
    TApplication app(argc, argv);
    InstallPlotekDesigner();
    ShownReporter reporter;
    app.installEventFilter(&reporter);
    TForm1 form;
    if (eager) form.Buffer().Form();
    form.show();
    return app.exec();
}

double TimeToShown(const QString& program, const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    if (!p.waitForStarted(10000)) return -1;
    QByteArray out;
    while (!out.contains("shown")) {
        if (!p.waitForReadyRead(10000)) return -1;
        out += p.readAllStandardOutput();
    }
    const double ms = double(t.nsecsElapsed()) / 1e6;
    p.waitForFinished(10000);
    return ms;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    bench::OffscreenUnlessTold();
    QString qcp;
    int rounds = 20;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--child=demo") == 0) return RunDemo(argc, argv, false);
        if (std::strcmp(argv[i], "--child=eager") == 0) return RunDemo(argc, argv, true);
        if (std::strncmp(argv[i], "--qcp=", 6) == 0) qcp = QString::fromLocal8Bit(argv[i] + 6);
        if (std::strncmp(argv[i], "--rounds=", 9) == 0) rounds = std::max(1, std::atoi(argv[i] + 9));
    }
    QCoreApplication app(argc, argv);
    const QString self = QCoreApplication::applicationFilePath();
    struct Config {
        const char* name;
        QString program;
        QStringList args;
        std::vector<double> ms;
    };
    std::vector<Config> configs = {
        {"Plotek demo window", self, {QStringLiteral("--child=demo")}, {}},
        {"Plotek demo, buffer and preview made at start", self, {QStringLiteral("--child=eager")}, {}},
    };
    if (!qcp.isEmpty()) configs.push_back({"QCustomPlot window", qcp, {}, {}});
    // One warm-up round fills the file cache for every program.
    for (Config& c : configs) TimeToShown(c.program, c.args);
    for (int r = 0; r < rounds; ++r)
        for (Config& c : configs) {
            const double ms = TimeToShown(c.program, c.args);
            if (ms < 0) {
                std::fprintf(stderr, "%s: no window\n", c.name);
                return 1;
            }
            c.ms.push_back(ms);
        }
    const double reference = qcp.isEmpty() ? 0 : Median(configs.back().ms);
    std::printf("start-up to the first painted window, median of %d rounds (QT_QPA_PLATFORM=%s)\n", rounds,
                qgetenv("QT_QPA_PLATFORM").constData());
    for (const Config& c : configs) {
        const double m = Median(c.ms);
        std::printf("  %-48s %7.1f ms  (min %.1f, max %.1f)", c.name, m, *std::min_element(c.ms.begin(), c.ms.end()),
                    *std::max_element(c.ms.begin(), c.ms.end()));
        if (reference > 0) std::printf("  %.2fx QCustomPlot", m / reference);
        std::printf("\n");
    }
    return 0;
}
