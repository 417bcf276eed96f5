// The application of the Qt-based fuzz targets: offscreen unless told
// otherwise, and silent, since Qt's warnings about absurd input would only
// slow the runs down.
#pragma once

#include <QApplication>
#include <cstdlib>

inline void StartQtOffscreen(int* argc, char*** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QApplication app(*argc, *argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
}
