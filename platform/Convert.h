// Conversions between numbers and the text users type or read, with the
// decimal separator of the default locale (QLocale()).
#pragma once

#include <QString>
#include "Export.h"

PLOTEK_PUBLIC_BEGIN

// Text to the nearest finite double (correctly rounded for any number of
// digits and any exponent): optional sign, digits with at most one decimal
// separator (the locale's), optional exponent (E or e, optional sign, digits).
// Blanks around the number are ignored; group separators are not accepted.
// A value too small to represent becomes 0. Empty text, anything else, values
// beyond the double range, "nan" and "inf" raise EConvertError
// "'<text>' is not a valid floating point value".
double StrToFloat(const QString& text);
bool TryStrToFloat(const QString& text, double& value);

// Text to an int: optional sign and decimal digits, blanks around ignored.
// Anything else, or a value outside the int range, raises EConvertError
// "'<text>' is not a valid integer value".
int StrToInt(const QString& text);
bool TryStrToInt(const QString& text, int& value);

// The shortest text that reads back as the same double: fixed notation for
// magnitudes from 1E-5 up to below 1E15, otherwise mantissa and exponent
// ("1.5E20", "1E-7"); the locale's decimal separator; "NAN", "INF", "-INF".
QString FloatToStr(double value);

PLOTEK_PUBLIC_END
