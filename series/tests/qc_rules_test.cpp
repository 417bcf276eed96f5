// Control rules over hand-made sequences (target mean 0, SD 1, so each
// value is its z), and their evaluation in a series.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "DataSeries.h"
#include "Exceptions.h"
#include "QcRules.h"

namespace {

// Runs the rules at mean 0 and SD 1 and returns the flagged positions in the order they are
// reported. Ids start at 100, so an id mistaken for a position shows up at once. A point that
// trips several rules appears once for each.
std::vector<std::int32_t> Positions(const std::vector<double>& z, TQcRules rules) {
    std::vector<std::int32_t> ids(z.size());
    for (std::size_t i = 0; i < z.size(); ++i) ids[i] = static_cast<std::int32_t>(100 + i);
    std::vector<std::int32_t> out;
    for (const TQcViolation& v : qc::Evaluate(z, ids, 0, 1, rules)) {
        // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
        // returns a value.
        EXPECT_EQ(v.Id, 100 + v.Position);
        out.push_back(v.Position);
    }
    return out;
}

// flagged holds zero-based positions into z, in ascending order; an empty list means the rule must
// stay silent.
struct RuleCase {
    const char* name;
    TQcRule rule;
    std::vector<double> z;
    std::vector<std::int32_t> flagged;
};

class QcRuleTable : public ::testing::TestWithParam<RuleCase> {};

// Each sequence trips its rule at the points that complete the pattern.
TEST_P(QcRuleTable, FlagsThePointsThatCompleteThePattern) {
    const RuleCase& c = GetParam();
    EXPECT_EQ(Positions(c.z, c.rule), c.flagged);
}

std::vector<double> Repeat(double v, std::size_t n) { return std::vector<double>(n, v); }
std::vector<double> Then(std::vector<double> a, const std::vector<double>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Windows overlap, so a run longer than the rule needs flags each further point: eleven values of
// 0.5 flag 9 and 10 under qc_10x. Limits are strict, and a step from 2.5 to -1.9 spans 4.4 but
// doesn't trip qc_R_4s, since -1.9 is within 2 SD. In TwoOfThreeBeyond2 the -2.5 at position 6
// isn't flagged: its partner at 3 has left the three-point window.
INSTANTIATE_TEST_SUITE_P(
    Rules, QcRuleTable,
    ::testing::Values(
        RuleCase{"OneBeyond2", qc_1_2s, {0, 2.5, 0, -2.01}, {1, 3}},
        RuleCase{"OneAt2IsNotBeyond", qc_1_2s, {2, -2, 0}, {}},
        RuleCase{"OneBeyond3", qc_1_3s, {0, -3.5, 2.9, 3}, {1}},
        RuleCase{"TwoBeyondTheSame2", qc_2_2s, {0, 2.2, 2.3, 2.1, 0}, {2, 3}},
        RuleCase{"TwoBeyondOpposite2AreNot22s", qc_2_2s, {2.5, -2.5, 2.5}, {}},
        RuleCase{"RangeOver4", qc_R_4s, {0, 2.5, -2.5, 0, -2.1, 2.1}, {2, 5}},
        RuleCase{"RangeNeedsBothBeyond", qc_R_4s, {2.5, -1.9, 1.9, -2.5}, {}},
        RuleCase{"FourBeyondThe1", qc_4_1s, {1.5, 1.2, 1.1, 1.3, 1.4, 0}, {3, 4}},
        RuleCase{"FourAcrossSidesAreNot", qc_4_1s, {1.5, 1.2, -1.1, -1.3, -1.4}, {}},
        RuleCase{"ThreeBeyondThe1", qc_3_1s, {-1.5, -1.2, -1.1, 0}, {2}},
        RuleCase{"TenOnOneSide", qc_10x, Then(Repeat(0.5, 11), {-0.5}), {9, 10}},
        RuleCase{"AZeroBreaksTheRun", qc_10x, Then(Then(Repeat(0.5, 5), {0}), Repeat(0.5, 5)), {}},
        RuleCase{"NineOnOneSide", qc_9x, Repeat(0.3, 9), {8}},
        RuleCase{"SixOnOneSide", qc_6x, Then({0.1}, Repeat(-0.3, 6)), {6}},
        RuleCase{"TwoOfThreeBeyond2", qc_2of3_2s, {2.5, 0, 2.4, -2.5, 0, 0, -2.5}, {2}},
        RuleCase{"TwoOfThreeOnOppositeSidesAreNot", qc_2of3_2s, {2.5, 0, -2.4}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(QcRules, QuietSequenceTripsNone) {
    std::vector<double> z;
    // The sign alternates and the size climbs through 0, 0.475, 0.95, 1.425 and 1.9, so no value
    // passes 2 SD and no two neighbours share a side.
    for (int i = 0; i < 40; ++i) z.push_back((i % 2 ? 1.9 : -1.9) * ((i % 5) / 4.0));
    EXPECT_TRUE(Positions(z, kAllQcRules).empty());
}

TEST(QcRules, AllRulesTogetherInPositionAndFlagOrder) {
    std::vector<std::int32_t> ids{1, 2, 3};
    const auto v = qc::Evaluate(std::vector<double>{0, 3.5, 3.2}, ids, 0, 1, kAllQcRules);
    std::vector<std::pair<int, TQcRules>> got;
    for (const TQcViolation& x : v) got.push_back({x.Position, x.Rule});
    // Position 2 also completes the two pair rules, as 3.5 and 3.2 are both above 2. The vectors
    // are compared element by element, so the order counts too.
    const std::vector<std::pair<int, TQcRules>> want{{1, qc_1_2s}, {1, qc_1_3s}, {2, qc_1_2s},
                                                      {2, qc_1_3s}, {2, qc_2_2s}, {2, qc_2of3_2s}};
    EXPECT_EQ(got, want);
    EXPECT_TRUE(QcIsWarning(qc_1_2s));
    EXPECT_FALSE(QcIsWarning(qc_1_3s));
}

TEST(SeriesQc, OwnStatisticsOrTargetAndReevaluatedOnChange) {
    // Only the address of owner is used, so it needs no value. Both variables are declared before
    // s and therefore outlive the listener that refers to them.
    int announcements = 0, owner;
    TDataSeries s;
    s.SetListener(&owner, [&](TDataSeries&, std::uint8_t code) { announcements += code == kChangeAppearance; });
    for (int i = 0; i < 20; ++i) s.AddPoint(i, 10 + (i % 2 ? 1 : -1));  // mean 10, SD ~1.03
    EXPECT_TRUE(s.QcViolations().empty());  // no rules
    s.SetQcRules(qc_1_2s | qc_1_3s);
    EXPECT_EQ(announcements, 1);
    EXPECT_TRUE(s.QcViolations().empty());
    s.AddPoint(20, 30);  // own statistics: mean 10.95, SD about 4.6; z about 4.1
    // Fatal on failure, because the next lines index the result. The two entries are qc_1_2s and
    // qc_1_3s, both for the outlier.
    ASSERT_EQ(s.QcViolations().size(), 2u);
    EXPECT_EQ(s.QcViolations()[0].Position, 20);
    EXPECT_EQ(s.QcViolations()[0].Id, 21);
    // A target: mean 10, SD 0.4 puts every point beyond 2 SD, none beyond 3
    // but the outlier.
    s.SetQcTarget(10, 0.4);
    EXPECT_EQ(announcements, 2);
    // The ordinary points lie 1 / 0.4 = 2.5 SD away, so all 21 points trip qc_1_2s and the
    // outlier, at 50 SD, adds qc_1_3s.
    EXPECT_EQ(s.QcViolations().size(), 21u + 1u);
    s.SetQcTarget(10, 0.4);  // unchanged
    EXPECT_EQ(announcements, 2);
    // The first pair is spelled out to give the braced ones after it their type.
    for (auto [m, sd] : {std::pair{NAN, 1.0}, {0.0, -1.0}, {0.0, INFINITY}, {INFINITY, 1.0}}) {
        try {
            s.SetQcTarget(m, sd);
            ADD_FAILURE() << m << " " << sd;
        } catch (const EInvalidOp& e) {
            EXPECT_STREQ(e.what(), "The control target needs a finite mean and a finite SD of at least 0");
        }
    }
    // The rejected calls must leave the earlier target in place.
    EXPECT_EQ(s.QcTargetMean(), 10);
    EXPECT_EQ(s.QcTargetSD(), 0.4);
    // SD 0 returns to the series' own statistics.
    s.SetQcTarget(0, 0);
    EXPECT_EQ(s.QcViolations().size(), 2u);
}

}  // namespace
