/*
 * Compares the generator's integer and real draws, and the state each leaves behind, with fixed
 * expected values. The tests share the one state that RandSeed() gives by reference; the fixture
 * sets it to zero before a test and puts the earlier value back afterwards, so no test depends on
 * another.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "Random.h"

namespace {

// Each test starts the generator from the state a program starts with.
class RandomTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = RandSeed();
        RandSeed() = 0;
    }
    void TearDown() override { RandSeed() = saved_; }

private:
    std::uint32_t saved_ = 0;
};

TEST_F(RandomTest, IntegerDrawsFollowTheCongruentialSequence) {
    // Computed independently: state := state * 134775813 + 1 mod 2^32, draw =
    // (state * n) >> 32.
    struct Step {
        int n;
        int draw;
        std::uint32_t state;
    } steps[] = {
        {256, 0, 1u},           {256, 8, 134775814u},   {256, 220, 3698175007u},
        {256, 51, 870078620u},  {256, 69, 1172187917u}, {100, 67, 2884733762u},
        {1000, 318, 1368768587u}, {73, 11, 694906232u}, {660, 245, 1598751577u},
        {2147483647, 914127454, 1828254910u},
    };
    // The state carries over from row to row, so the rows hold only in this order. Second row: 1 *
    // 134775813 + 1 = 134775814, and (134775814 * 256) >> 32 = 8.
    for (const Step& s : steps) {
        EXPECT_EQ(Random(s.n), s.draw) << s.n;
        EXPECT_EQ(RandSeed(), s.state);
    }
}

TEST_F(RandomTest, DemoDataStartsWithTheKnownValues) {
    const int expected[] = {-128, -120, 92, -77, -59, 43, -47, -87, -33, -20};
    // The draws 0, 8 and 220 of the sequence above become -128, -120 and 92.
    for (int want : expected) EXPECT_EQ(Random(256) - 128, want);
}

TEST_F(RandomTest, RealDrawsAreStateOverTwoToThe32) {
    EXPECT_DOUBLE_EQ(Random(), 1.0 / 4294967296.0);
    EXPECT_DOUBLE_EQ(Random(), 134775814.0 / 4294967296.0);
    EXPECT_DOUBLE_EQ(Random(), 3698175007.0 / 4294967296.0);
}

TEST_F(RandomTest, NonPositiveRangeGivesZeroAndStillAdvances) {
    EXPECT_EQ(Random(0), 0);
    EXPECT_EQ(RandSeed(), 1u);
    EXPECT_EQ(Random(-5), 0);
    EXPECT_EQ(RandSeed(), 134775814u);
    // A range of 1 leaves only 0, because a 32-bit state shifted right by 32 is 0.
    EXPECT_EQ(Random(1), 0);
    EXPECT_EQ(RandSeed(), 3698175007u);
}

TEST_F(RandomTest, DrawsStayBelowTheRangeAtTheHighestState) {
    // 1298181734 steps to 2^32 - 1, the state of the largest draws.
    RandSeed() = 1298181734u;
    EXPECT_EQ(Random(256), 255);
    EXPECT_EQ(RandSeed(), 0xFFFFFFFFu);
    RandSeed() = 1298181734u;
    EXPECT_EQ(Random(2147483647), 2147483646);
    RandSeed() = 1298181734u;
    const double r = Random();
    EXPECT_LT(r, 1.0);
    EXPECT_DOUBLE_EQ(r, 4294967295.0 / 4294967296.0);
}

}  // namespace
