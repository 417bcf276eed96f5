/*
 * Makes the application before the form, as Qt widgets need it.
 */
#include "Application.h"
#include "Plotekeditor.h"
#include "Print_demo_form.h"

int main(int argc, char** argv) {
    TApplication app(argc, argv);
    InstallPlotekDesigner();
    TForm1 form;
    form.show();
    return app.exec();
}
