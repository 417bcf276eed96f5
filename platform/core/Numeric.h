// Checked floating-point helpers. C++ does not trap on invalid operations,
// division by zero or out-of-range conversions; these helpers raise the
// system's exceptions instead, and never perform an undefined conversion.
#pragma once

#include <cstdint>
#include "Export.h"

PLOTEK_PUBLIC_BEGIN

inline constexpr const char* kInvalidOpMessage = "Invalid floating point operation";
inline constexpr const char* kZeroDivideMessage = "Floating point division by zero";
inline constexpr const char* kOverflowMessage = "Floating point overflow";

// Integer part toward zero as a 32-bit integer; EInvalidOp for NaN, infinities
// and values whose integer part does not fit.
std::int32_t Trunc(double value);
// Integer part toward zero as a 64-bit integer; EInvalidOp as above.
std::int64_t Trunc64(double value);
// Nearest 32-bit integer, halves to the even neighbour; EInvalidOp as Trunc.
std::int32_t Round(double value);
// Nearest 64-bit integer, halves to the even neighbour.
std::int64_t Round64(double value);
// Nearest 32-bit integer, halves to the even neighbour, saturating at the
// 32-bit limits; EInvalidOp for NaN. For pixel positions: one far off stays
// far off on its own side.
std::int32_t RoundSaturated(double value);
// v clamped to the 32-bit integers. Pixel arithmetic on settings is done in
// 64 bits and ends here, so that no sum of settings can wrap around.
constexpr std::int32_t SaturateInt(std::int64_t v) {
    return v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : std::int32_t(v);
}
// Round half to even, kept as a double (no range limit; NaN/inf pass through).
double RoundHalfEven(double value);

// a / b: EZeroDivide when b is 0 and a is not (0/0 is EInvalidOp), EOverflow
// when the quotient overflows, EInvalidOp when an operand is NaN.
double Divide(double a, double b);
// Natural logarithm; EInvalidOp for values that are not positive or NaN.
double Ln(double value);
// Returns value when finite; EOverflow for infinities, EInvalidOp for NaN.
double CheckFinite(double value);
// Same for extended-precision intermediates.
long double CheckFinite(long double value);

PLOTEK_PUBLIC_END
