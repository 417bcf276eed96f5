// Number conversions on arbitrary text and on mutated numbers (long digit
// runs, huge exponents, either separator, blanks): each call either raises
// EConvertError or gives a finite value, the Try forms agree with the raising
// ones, StrToInt agrees with a plain reference on short sign-and-digit text,
// and FloatToStr of any finite double reads back bit for bit (-0 as 0). The date
// formatter runs on random patterns and values and may raise only the
// system's exceptions.
#include <QString>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "Convert.h"
#include "DateFormat.h"
#include "Exceptions.h"
#include "FuzzInput.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

// A number-like text: sign, digit runs of up to a few hundred digits, a
// separator, an exponent of any length, blanks and the odd stray character.
QString MutatedNumber(Input& in) {
    static const char kPieces[] = " +-.,eE0123456789x";
    QString s;
    const int parts = in.Byte() % 12;
    for (int i = 0; i < parts; ++i) {
        const std::uint8_t sel = in.Byte();
        if (sel < 128) {
            const int run = sel < 16 ? 300 + in.Byte() : in.Byte() % 24;
            for (int k = 0; k < run; ++k) s += QChar('0' + in.Byte() % 10);
        } else {
            s += QChar(kPieces[sel % (sizeof kPieces - 1)]);
        }
    }
    return s;
}

std::optional<int> ReferenceInt(const QString& s) {
    int i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    if (i == s.size()) return std::nullopt;
    long long v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return std::nullopt;
        v = v * 10 + (s[i].unicode() - '0');
    }
    if (negative) v = -v;
    if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
    return static_cast<int>(v);
}

void CheckText(const QString& s) {
    std::optional<double> f;
    try {
        f = StrToFloat(s);
        Check(std::isfinite(*f));
    } catch (const EConvertError&) {
    }
    double tf = 0;
    const bool fok = TryStrToFloat(s, tf);
    Check(fok == f.has_value());
    if (fok) Check(std::memcmp(&tf, &*f, sizeof tf) == 0);

    std::optional<int> n;
    try {
        n = StrToInt(s);
    } catch (const EConvertError&) {
    }
    int tn = 0;
    const bool nok = TryStrToInt(s, tn);
    Check(nok == n.has_value());
    if (nok) Check(tn == *n);

    bool plain = s.size() <= 12;
    for (QChar c : s) plain = plain && ((c >= '0' && c <= '9') || c == '+' || c == '-');
    if (plain) Check(ReferenceInt(s) == n);
}

void CheckRoundTrip(double x) {
    const QString text = FloatToStr(x);
    if (!std::isfinite(x)) return;
    const double back = StrToFloat(text);
    // Negative zero is written as "0" (no "-0" labels), so it reads back as 0.
    if (x == 0)
        Check(back == 0);
    else
        Check(std::memcmp(&back, &x, sizeof x) == 0);
}

void CheckDateFormat(Input& in) {
    static const char kLetters[] = "dmyhnsztcDMYHNSZTC/: 'ampAMP\"-.";
    QString pattern;
    const int len = in.Byte() % 40;
    for (int i = 0; i < len; ++i) pattern += QChar(kLetters[in.Byte() % (sizeof kLetters - 1)]);
    const double dt = in.Bool() ? in.RawDouble() : static_cast<double>(static_cast<std::int32_t>(in.Bits32())) / 16.0;
    try {
        FormatDateTime(pattern, dt);
    } catch (const Exception&) {
        // Values outside the calendar raise the system's own errors.
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in(data, size);
    switch (in.Byte() % 4) {
        case 0:
            CheckText(QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
            break;
        case 1:
            while (!in.Empty()) CheckText(MutatedNumber(in));
            break;
        case 2:
            while (!in.Empty()) CheckRoundTrip(in.RawDouble());
            break;
        default:
            while (!in.Empty()) CheckDateFormat(in);
            break;
    }
    return 0;
}
