/*
 * Turns user text into numbers and numbers into text, using the signs and decimal point of the
 * default locale. Reading runs in two stages: small readers move one shared position through the
 * trimmed text and copy what they accept into plain ASCII, and the number is then built from that
 * ASCII without any locale. The parsers report failure by returning false; the Try functions pass
 * that on, while StrToFloat and StrToInt turn it into EConvertError. FloatToStr goes the other
 * way, rearranging the shortest scientific digits, so finite results can be read back under the
 * same locale.
 */
#include "Convert.h"

#include <QLocale>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <system_error>

#include "Exceptions.h"

namespace {

// Digits of other scripts are refused, because later steps compute values with c - '0'.
bool IsAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// Reads an optional sign at pos: '+', '-' or the locale's own signs.
// Returns true when the number is negative.
bool ReadSign(const QString& s, qsizetype& pos, const QLocale& locale) {
    if (pos >= s.size()) return false;
    const QString neg = locale.negativeSign();
    const QString pos_sign = locale.positiveSign();
    if (s[pos] == u'-') {
        ++pos;
        return true;
    }
    if (s[pos] == u'+') {
        ++pos;
        return false;
    }
    // A locale sign may be longer than one character, so it is matched as a prefix and skipped by
    // its full length.
    if (!neg.isEmpty() && QStringView(s).mid(pos).startsWith(neg)) {
        pos += neg.size();
        return true;
    }
    if (!pos_sign.isEmpty() && QStringView(s).mid(pos).startsWith(pos_sign)) pos += pos_sign.size();
    return false;
}

// Appends the ASCII digits at pos to out; returns how many there were.
qsizetype ReadDigits(const QString& s, qsizetype& pos, std::string& out) {
    const qsizetype start = pos;
    while (pos < s.size() && IsAsciiDigit(s[pos])) out.push_back(static_cast<char>(s[pos++].unicode()));
    return pos - start;
}

// Parses the number grammar of StrToFloat into a locale-free ASCII form
// ("-12.5e3") that from_chars reads exactly.
bool NormalizeFloat(const QString& text, std::string& ascii) {
    const QLocale locale;
    const QString s = text.trimmed();
    const QString point = locale.decimalPoint();
    qsizetype pos = 0;
    // A plus sign is read but not copied: from_chars accepts no leading '+', and IsUnderflow takes
    // everything but '-' in the exponent for a digit.
    if (ReadSign(s, pos, locale)) ascii.push_back('-');
    qsizetype digits = ReadDigits(s, pos, ascii);
    if (!point.isEmpty() && QStringView(s).mid(pos).startsWith(point)) {
        pos += point.size();
        ascii.push_back('.');
        digits += ReadDigits(s, pos, ascii);
    }
    // Digits on both sides of the point count together, so ".5" and "5." pass while "." and "inf"
    // fail.
    if (digits == 0) return false;
    if (pos < s.size() && (s[pos] == u'e' || s[pos] == u'E')) {
        ++pos;
        ascii.push_back('e');
        if (ReadSign(s, pos, locale)) ascii.push_back('-');
        if (ReadDigits(s, pos, ascii) == 0) return false;
    }
    return pos == s.size();
}

// For a normalized number that does not fit a double: true when it is too
// small (its first significant digit lies below the units place), false when
// it is too large.
bool IsUnderflow(const std::string& ascii) {
    const std::size_t e = ascii.find('e');
    const std::string mantissa = ascii.substr(0, e);
    // The exponent saturates far beyond any digit position of the mantissa
    // (a string cannot hold 1e17 digits), so the sign of position + exponent
    // below is that of the exact sum.
    constexpr long long kSaturated = 100000000000000000LL;
    long long exponent = 0;
    if (e != std::string::npos) {
        const std::string exp = ascii.substr(e + 1);
        const bool negative = !exp.empty() && exp[0] == '-';
        // Stops growing at the limit, so a long exponent cannot overflow: the last step starts
        // below 1e17 and ends below about 1e18.
        for (char c : exp)
            if (c != '-' && exponent < kSaturated) exponent = exponent * 10 + (c - '0');
        if (negative) exponent = -exponent;
    }
    const std::size_t dot = mantissa.find('.');
    const std::size_t start = mantissa[0] == '-' ? 1 : 0;
    const std::size_t intEnd = dot == std::string::npos ? mantissa.size() : dot;
    // Power of ten of the current digit.
    long long position = static_cast<long long>(intEnd - start) - 1;
    for (std::size_t i = start; i < mantissa.size(); ++i) {
        if (mantissa[i] == '.') continue;
        // The first nonzero digit settles it: "0.001e-400" gives -3 - 400 = -403, too small;
        // "123e400" gives 2 + 400 = 402, too large.
        if (mantissa[i] != '0') return position + exponent < 0;
        --position;
    }
    return true;
}

bool ParseFloat(const QString& text, double& value) {
    std::string ascii;
    if (!NormalizeFloat(text, ascii)) return false;
    double result = 0;
    const char* first = ascii.data();
    const char* last = ascii.data() + ascii.size();
    const auto [end, ec] = std::from_chars(first, last, result, std::chars_format::general);
    if (end != last) return false;
    // from_chars reports both extremes with this one code and leaves result unchanged, so the text
    // itself must tell which it was.
    if (ec == std::errc::result_out_of_range) {
        if (!IsUnderflow(ascii)) return false;
        // Too small for a double: the nearest value is (signed) zero.
        result = ascii[0] == '-' ? -0.0 : 0.0;
    } else if (ec != std::errc()) {
        return false;
    }
    if (!std::isfinite(result)) return false;
    // Written only on success, so a failed TryStrToFloat leaves the caller's variable alone.
    value = result;
    return true;
}

bool ParseInt(const QString& text, int& value) {
    const QLocale locale;
    const QString s = text.trimmed();
    qsizetype pos = 0;
    const bool negative = ReadSign(s, pos, locale);
    std::string digits;
    if (ReadDigits(s, pos, digits) == 0 || pos != s.size()) return false;
    std::int64_t magnitude = 0;
    for (char c : digits) {
        magnitude = magnitude * 10 + (c - '0');
        // 2147483648 is let through here because it is valid with a minus sign; without one the
        // check below refuses it. Testing after each digit also keeps magnitude from overflowing
        // on long input.
        if (magnitude > 2147483648LL) return false;
    }
    const std::int64_t signedValue = negative ? -magnitude : magnitude;
    if (signedValue > std::numeric_limits<int>::max()) return false;
    value = static_cast<int>(signedValue);
    return true;
}

}  // namespace

bool TryStrToFloat(const QString& text, double& value) { return ParseFloat(text, value); }

double StrToFloat(const QString& text) {
    double value = 0;
    if (!ParseFloat(text, value))
        throw EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(text).toStdString());
    return value;
}

bool TryStrToInt(const QString& text, int& value) { return ParseInt(text, value); }

int StrToInt(const QString& text) {
    int value = 0;
    if (!ParseInt(text, value))
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text).toStdString());
    return value;
}

QString FloatToStr(double value) {
    if (std::isnan(value)) return QStringLiteral("NAN");
    if (std::isinf(value)) return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    if (value == 0) return QStringLiteral("0");

    // Shortest round-trip digits: "d.ddde+XX".
    char buffer[64];
    // At most 17 significant digits plus sign, point and exponent come out, so the buffer cannot
    // be too small.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string sci(buffer, result.ptr);
    const std::size_t e = sci.find('e');
    const bool negative = sci[0] == '-';
    std::string digits;
    for (std::size_t i = negative ? 1 : 0; i < e; ++i)
        if (sci[i] != '.') digits.push_back(sci[i]);
    const int exponent = std::stoi(sci.substr(e + 1));

    const QString point = QLocale().decimalPoint();
    QString out;
    if (negative) out += u'-';
    // The exponent is that of the first digit, so 1e14 is still fixed and 1e15 is not.
    if (exponent >= -5 && exponent < 15) {
        if (exponent < 0) {
            out += u'0';
            out += point;
            // 0.00001 has exponent -5: four zeros follow the point, then the digit 1.
            out += QString(-exponent - 1, u'0');
            out += QString::fromLatin1(digits.data(), static_cast<qsizetype>(digits.size()));
        } else {
            const auto intDigits = static_cast<std::size_t>(exponent) + 1;
            // 1500 arrives as digits 15 with exponent 3, so intDigits is 4 and two zeros are
            // added; 12.5 arrives as 125 with exponent 1 and is split after two digits.
            if (digits.size() <= intDigits) {
                out += QString::fromLatin1(digits.data(), static_cast<qsizetype>(digits.size()));
                out += QString(static_cast<qsizetype>(intDigits - digits.size()), u'0');
            } else {
                out += QString::fromLatin1(digits.data(), static_cast<qsizetype>(intDigits));
                out += point;
                out += QString::fromLatin1(digits.data() + intDigits, static_cast<qsizetype>(digits.size() - intDigits));
            }
        }
    } else {
        out += QLatin1Char(digits[0]);
        if (digits.size() > 1) {
            out += point;
            out += QString::fromLatin1(digits.data() + 1, static_cast<qsizetype>(digits.size() - 1));
        }
        out += u'E';
        out += QString::number(exponent);
    }
    return out;
}
