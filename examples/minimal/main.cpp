// Two series, a linear fit through the first and a legend. With a file name
// (graph.png, .svg or .pdf) it saves the picture there and quits.
#include <cmath>

#include <plotek/Application.h>
#include <plotek/Plotek.h>

int main(int argc, char** argv) {
    TApplication app(argc, argv);  // shows errors from event handlers in a message box
    TPlotek graph;
    graph.resize(480, 360);
    graph.Appearance().SetGraphTitle("Two series and a linear fit");
    for (TAxis* axis : {&graph.XAxis(), &graph.YAxis()}) {  // range and step follow the data
        axis->SetAutoSizing(true);
        axis->SetAutoStepping(true);
    }

    TSeries& measured = graph.Series(1);
    TSeries& model = graph.Series(2);
    measured.SetName("measured");
    model.SetName("model");
    for (int i = 0; i <= 40; ++i) {
        const double x = i / 4.0;
        measured.AddPoint(x, 0.5 * x + std::sin(3 * x));
        model.AddPoint(x, 2 + std::sin(x));
    }
    measured.SetShowLines(false);
    measured.SetRegressionType(rt_Linear);
    measured.SetLegendStatus(lg_WithPoint);
    model.SetLegendStatus(lg_WithLine);
    graph.Legend().Setvisible(true);

    if (argc > 1) {
        graph.SaveToFile(argv[1]);
        return 0;
    }
    graph.show();
    return app.exec();
}
