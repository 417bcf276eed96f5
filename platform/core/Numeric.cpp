#include "Numeric.h"

#include <cmath>
#include <string>

#include "Exceptions.h"

void RaiseListError(long long index) {
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

namespace {

// True when the integer part of a finite value lies in [lo, hi]; comparing as
// doubles before any conversion keeps the cast defined.
bool IntegerPartFits(double value, double lo, double hiExclusive) {
    return std::isfinite(value) && value > lo - 1.0 && value < hiExclusive;
}

}  // namespace

std::int32_t Trunc(double value) {
    // Integer part fits when -2^31 - 1 < value < 2^31.
    if (!IntegerPartFits(value, -2147483648.0, 2147483648.0)) throw EInvalidOp(kInvalidOpMessage);
    return static_cast<std::int32_t>(value);
}

std::int64_t Trunc64(double value) {
    // -2^63 - 1 is not representable; every double above -2^63 - 1 is >= -2^63.
    if (!std::isfinite(value) || value < -9223372036854775808.0 || value >= 9223372036854775808.0)
        throw EInvalidOp(kInvalidOpMessage);
    return static_cast<std::int64_t>(value);
}

double RoundHalfEven(double value) {
    // Independent of the floating-point rounding mode: exact halves go to the
    // even neighbour, everything else to the nearest integer.
    if (!std::isfinite(value)) return value;
    double r = std::round(value);  // halves away from zero
    if (std::fabs(value - std::trunc(value)) == 0.5) r = 2.0 * std::round(value / 2.0);
    return r;
}

std::int32_t Round(double value) {
    if (!std::isfinite(value)) throw EInvalidOp(kInvalidOpMessage);
    double r = RoundHalfEven(value);
    if (r < -2147483648.0 || r > 2147483647.0) throw EInvalidOp(kInvalidOpMessage);
    return static_cast<std::int32_t>(r);
}

std::int32_t RoundSaturated(double value) {
    if (std::isnan(value)) throw EInvalidOp(kInvalidOpMessage);
    if (value <= -2147483648.0) return INT32_MIN;
    if (value >= 2147483647.0) return INT32_MAX;
    return static_cast<std::int32_t>(RoundHalfEven(value));
}

std::int64_t Round64(double value) {
    if (!std::isfinite(value)) throw EInvalidOp(kInvalidOpMessage);
    return Trunc64(RoundHalfEven(value));
}

double Divide(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) throw EInvalidOp(kInvalidOpMessage);
    if (b == 0.0) {
        if (a == 0.0) throw EInvalidOp(kInvalidOpMessage);
        throw EZeroDivide(kZeroDivideMessage);
    }
    if (std::isinf(a) && std::isinf(b)) throw EInvalidOp(kInvalidOpMessage);
    double q = a / b;
    if (std::isinf(q) && !std::isinf(a)) throw EOverflow(kOverflowMessage);
    return q;
}

double Ln(double value) {
    if (!(value > 0.0)) throw EInvalidOp(kInvalidOpMessage);
    return std::log(value);
}

double CheckFinite(double value) {
    if (std::isnan(value)) throw EInvalidOp(kInvalidOpMessage);
    if (std::isinf(value)) throw EOverflow(kOverflowMessage);
    return value;
}

long double CheckFinite(long double value) {
    if (std::isnan(value)) throw EInvalidOp(kInvalidOpMessage);
    if (std::isinf(value)) throw EOverflow(kOverflowMessage);
    return value;
}
