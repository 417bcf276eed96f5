/*
 * Checks rounding and truncation of doubles to 32-bit and 64-bit integers, and arithmetic that
 * raises an exception where plain floating point would give infinity or NaN. Tables pair inputs
 * with exact results, while loops over unsuitable values expect EInvalidOp. The message texts are
 * compared as well, so rewording an exception breaks these tests.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "Exceptions.h"
#include "Numeric.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(Round, HalvesGoToTheEvenNeighbour) {
    struct Case { double in; int out; } cases[] = {
        {0.5, 0}, {1.5, 2}, {2.5, 2}, {-2.5, -2}, {-0.5, 0}, {3.5, 4}, {2.4999, 2}, {2.5001, 3},
        {-1.5, -2}, {2147483647.0, 2147483647}, {-2147483648.0, -2147483647 - 1},
    };
    for (const auto& c : cases) EXPECT_EQ(Round(c.in), c.out) << c.in;
}

TEST(Trunc, CutsTowardZeroAndRejectsWhatDoesNotFit) {
    EXPECT_EQ(Trunc(2.9), 2);
    EXPECT_EQ(Trunc(-2.9), -2);
    // The range applies to the cut value: 2147483647.9 becomes the largest int, while 2147483648.0
    // in the list below is refused.
    EXPECT_EQ(Trunc(2147483647.9), 2147483647);
    EXPECT_EQ(Trunc(-2147483648.9), -2147483647 - 1);
    for (double bad : {kNaN, kInf, -kInf, 3e9, -3e9, 2147483648.0, -2147483649.0}) {
        try {
            Trunc(bad);
            ADD_FAILURE() << bad;
        } catch (const EInvalidOp& e) {
            EXPECT_STREQ(e.what(), "Invalid floating point operation");
        }
    }
    EXPECT_THROW(Round(kNaN), EInvalidOp);
    EXPECT_THROW(Round(3e9), EInvalidOp);
}

TEST(CheckedMath, DivisionLogarithmAndOverflow) {
    EXPECT_DOUBLE_EQ(Divide(1, 4), 0.25);
    try {
        Divide(1, 0);
        ADD_FAILURE();
    } catch (const EZeroDivide& e) {
        EXPECT_STREQ(e.what(), "Floating point division by zero");
    }
    EXPECT_THROW(Divide(0, 0), EInvalidOp);
    // The quotient would be about 1e616, far beyond the largest double of about 1.8e308.
    EXPECT_THROW(Divide(1e308, 1e-308), EOverflow);
    EXPECT_THROW(Ln(0), EInvalidOp);
    EXPECT_THROW(Ln(-1), EInvalidOp);
    EXPECT_DOUBLE_EQ(Ln(std::exp(2.0)), 2.0);
    try {
        CheckFinite(kInf);
        ADD_FAILURE();
    } catch (const EOverflow& e) {
        EXPECT_STREQ(e.what(), "Floating point overflow");
    }
    EXPECT_THROW(CheckFinite(kNaN), EInvalidOp);
}

TEST(Round64, WideRangeAndTheLimitsOfTheConversion) {
    // 4503599627370495.5 lies just below 2^52, where doubles still hold halves; the tie goes up to
    // the even neighbour.
    struct Case { double in; std::int64_t out; } cases[] = {
        {2.5, 2}, {-3.5, -4}, {4503599627370495.5, 4503599627370496}, {1e18, 1000000000000000000},
        {-9223372036854775808.0, std::numeric_limits<std::int64_t>::min()},
    };
    for (const auto& c : cases) EXPECT_EQ(Round64(c.in), c.out) << c.in;
    EXPECT_EQ(Trunc64(-7.9), -7);
    EXPECT_EQ(Trunc64(-9223372036854775808.0), std::numeric_limits<std::int64_t>::min());
    // 9223372036854775808.0 is 2^63, one more than the largest 64-bit integer, whereas -2^63 fits
    // exactly.
    for (double bad : {kNaN, kInf, -kInf, 9223372036854775808.0, -1e19}) {
        EXPECT_THROW(Trunc64(bad), EInvalidOp) << bad;
        EXPECT_THROW(Round64(bad), EInvalidOp) << bad;
    }
    // Kept as a double: no range limit, non-finite values pass through.
    EXPECT_EQ(RoundHalfEven(1e300), 1e300);
    // Zeros of either sign compare equal, so a result of -0.0 passes too.
    EXPECT_EQ(RoundHalfEven(-0.5), 0.0);
    EXPECT_EQ(RoundHalfEven(5.5), 6.0);
    EXPECT_TRUE(std::isnan(RoundHalfEven(kNaN)));
    EXPECT_EQ(RoundHalfEven(-kInf), -kInf);
}

}  // namespace
