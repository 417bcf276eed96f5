#include <gtest/gtest.h>

#include <cmath>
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

}  // namespace
