#include "Screen.h"

#include <QGuiApplication>
#include <QScreen>
#include <cmath>

namespace {

QScreen* PrimaryScreen() {
    // primaryScreen() needs a GUI application; a bare QCoreApplication or none
    // at all means there is no screen to ask.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return nullptr;
    return QGuiApplication::primaryScreen();
}

}  // namespace

int ScreenPixelsPerInch() {
    constexpr int kDefault = 96;
    QScreen* screen = PrimaryScreen();
    if (!screen) return kDefault;
    const double dpi = screen->logicalDotsPerInch();
    if (!std::isfinite(dpi) || dpi < 1 || dpi > 10000) return kDefault;
    return static_cast<int>(std::lround(dpi));
}

QSize ScreenSize() {
    QScreen* screen = PrimaryScreen();
    return screen ? screen->size() : QSize();
}
