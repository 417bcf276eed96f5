// The text of the numbers and dates the designer shows, and their reading
// back: converting a shown text gives the shown value again.
#include <QLocale>
#include <QRegularExpression>
#include <charconv>
#include <cmath>

#include "Convert.h"
#include "DateTime.h"
#include "Exceptions.h"
#include "Plotekeditor.h"

// Turns numbers and dates into the text shown in the designer's fields and parses date fields
// back. Numbers use the shortest digits that read back to the same double, so the decimals
// argument only pads and does not round. Dates are written with just as much of the time as is not
// zero, and a value that is no date is shown, and accepted, as a plain number.
QString DesignerNumberText(double value, int decimals) {
    if (!std::isfinite(value)) return FloatToStr(value);
    const QString point = QLocale().decimalPoint();
    const double magnitude = std::fabs(value);
    if (value != 0 && (magnitude < 1e-4 || magnitude >= 1e15)) {
        // Shortest round-trip mantissa with its exponent: "1.5E-07".
        char buffer[64];
        // The shortest scientific form of a double is at most 24 characters, so the buffer
        // suffices and the error code is not looked at.
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific).ptr;
        QString text = QString::fromLatin1(buffer, end - buffer).toUpper();
        // to_chars writes a dot in any locale.
        text.replace(u'.', point);
        return text;
    }
    // Fixed notation in this range, shortest round-trip digits, then padded.
    QString text = FloatToStr(value == 0 ? 0.0 : value);
    qsizetype at = text.indexOf(point);
    if (at < 0) {
        if (decimals <= 0) return text;
        text += point;
        // The position of the point just added: "5" becomes "5." with at = 1, and with two
        // decimals the padding makes it "5.00". A text like "1.125" already has more digits and
        // stays whole.
        at = text.size() - point.size();
    }
    const qsizetype have = text.size() - at - point.size();
    if (have < decimals) text += QString(decimals - have, u'0');
    return text;
}

QString DesignerDateText(double value) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
    try {
        DecodeDateTime(value, y, mo, d, h, mi, s, ms);
    } catch (const EMathError&) {
        return DesignerNumberText(value, 2);  // no date: the day number itself
    }
    auto two = [](int v) { return QString::number(v).rightJustified(2, u'0'); };
    QString text = QString::number(y).rightJustified(4, u'0') + u'-' + two(mo) + u'-' + two(d);
    // Midnight shows the date alone. A nonzero smaller part brings in the larger ones: 50 ms past
    // 12:30 gives "12:30:00.050".
    if (h || mi || s || ms) text += u' ' + two(h) + u':' + two(mi);
    if (s || ms) text += u':' + two(s);
    if (ms) text += u'.' + QString::number(ms).rightJustified(3, u'0');
    return text;
}

double DesignerDateValue(const QString& text) {
    static const QRegularExpression pattern(
        QStringLiteral(R"(^\s*(\d{1,4})-(\d{1,2})-(\d{1,2})(?:[ T](\d{1,2}):(\d{1,2})(?::(\d{1,2})(?:\.(\d{1,3}))?)?)?\s*$)"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch()) {
        double value = 0;
        if (TryStrToFloat(text, value)) return value;
        throw EConvertError("'" + text.toStdString() + "' is not a valid date and time");
    }
    // Groups that did not take part, such as the time in "2024-03-01", count as 0. The pattern
    // checks digit counts only, so month 13 matches and is passed on to EncodeDateTime.
    auto field = [&](int i) { return m.captured(i).isEmpty() ? 0 : m.captured(i).toInt(); };
    // ".5" is 500 ms, ".05" 50 ms.
    const int ms = m.captured(7).isEmpty() ? 0 : m.captured(7).leftJustified(3, u'0').toInt();
    return EncodeDateTime(field(1), field(2), field(3), field(4), field(5), field(6), ms);
}
