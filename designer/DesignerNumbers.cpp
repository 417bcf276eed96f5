// The text of the numbers the designer shows.
#include <QLocale>
#include <cmath>

#include "Convert.h"
#include "Plotekeditor.h"

QString DesignerNumberText(double value, int decimals) {
    const QLocale locale;
    if (!std::isfinite(value)) return FloatToStr(value);
    if (value == 0) return locale.toString(0.0, 'f', decimals);
    const int exponent = int(std::floor(std::log10(std::fabs(value))));
    const double scale = std::pow(10.0, 1 - exponent);
    double rounded = std::round(value * scale) / scale;
    if (!std::isfinite(rounded)) rounded = value;
    if (std::fabs(rounded) >= 100) return locale.toString(value, 'E', 1);
    if (std::fabs(rounded) < 0.5 * std::pow(10.0, -decimals)) rounded = 0;  // no "-0.00"
    return locale.toString(rounded, 'f', decimals);
}
