// A form made in Qt Designer (form.ui) holding a TPlotek whose title, colours
// and axes are stored in the form; the program only adds the data. With a
// file name it saves the graph's picture there and quits.
#include <QWidget>
#include <cmath>

#include <plotek/Application.h>
#include <plotek/Plotek.h>

#include "ui_form.h"

int main(int argc, char** argv) {
    TApplication app(argc, argv);
    QWidget window;
    Ui::GraphForm ui;
    ui.setupUi(&window);

    TSeries& readings = ui.graph->Series(1);
    readings.SetName("readings");
    readings.SetHoldUpdates(true);  // one repaint for all points
    for (int day = 0; day <= 30; ++day) readings.AddPoint(day, 20 + 5 * std::sin(day / 4.0));
    readings.SetHoldUpdates(false);
    readings.SetRegressionType(rt_Quadratic);
    readings.SetLegendStatus(lg_PointsAndLines);

    if (argc > 1) {
        ui.graph->SaveToFile(argv[1]);
        return 0;
    }
    window.show();
    return app.exec();
}
