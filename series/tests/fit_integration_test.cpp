// Fitted curves computed through the series: coefficients and fitted values,
// curve points, the dirty flag, errors raised once, results kept across type
// switches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "DataSeries.h"
#include "DeferralScope.h"
#include "Exceptions.h"
#include "Fits.h"

namespace {

using XY = std::vector<std::pair<double, double>>;

// Points go in one at a time through AddPoint, so a repeated X follows the series' own rule for
// duplicates. A test that needs two points at the same X has to call SetAllowDuplicates(true)
// before filling.
void Fill(TDataSeries& s, const XY& pts) {
    for (auto [x, y] : pts) s.AddPoint(x, y);
}

// Returns a copy in the order Points() walks the series, so a test can hold the values of one fit
// and compare them after a later ComputeFit. What the numbers mean depends on the fit type: values
// on the curve for the polynomial fits, second derivatives for the spline.
std::vector<double> Fitted(const TDataSeries& s) {
    std::vector<double> v;
    for (const TDataPoint& p : s.Points()) v.push_back(p.Fitted);
    return v;
}

// ASSERT_EQ leaves only this helper, not the calling test. On a size mismatch the loop, which
// indexes want by the size of got, is skipped and the caller carries on with its next check.
void ExpectNear(const std::vector<double>& got, const std::vector<double>& want, double tol) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], tol) << "at " << i;
}

// Turns the outcome of ComputeFit into a string that can be compared in one line: the message of
// the exception, or an empty string when the fit returned normally. Calling it twice in a row
// shows whether an error is raised again.
std::string ErrorOf(TDataSeries& s) {
    try {
        s.ComputeFit();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// The expected curve is intercept + slope * x + quad * x * x; a fit without a square term expects
// quad 0.
struct CoefCase {
    const char* name;
    TRegressionType type;
    XY points;
    double quad, slope, intercept;
};

class Coefficients : public ::testing::TestWithParam<CoefCase> {};

// Checks the stored coefficients and the value filled into each point. For the Linear case the
// means are 2.5 and 4, the products of the deviations sum to 7 and the squared X deviations to 5,
// so the slope is 7 / 5 = 1.4 and the intercept 4 - 1.4 * 2.5 = 0.5.
TEST_P(Coefficients, FitAndFilledValues) {
    const CoefCase& c = GetParam();
    TDataSeries s;
    Fill(s, c.points);
    s.SetRegressionType(c.type);
    s.ComputeFit();
    EXPECT_NEAR(s.CompStats().QuadCoef, c.quad, 1e-9);
    EXPECT_NEAR(s.CompStats().Slope, c.slope, 1e-9);
    EXPECT_NEAR(s.CompStats().Intercept, c.intercept, 1e-9);
    // The wanted values come from the expected coefficients and not from CompStats(), so an error
    // in the stored coefficients cannot cancel out here.
    for (const TDataPoint& p : s.Points())
        EXPECT_NEAR(p.Fitted, c.intercept + c.slope * p.X + c.quad * p.X * p.X, 1e-9) << "at x " << p.X;
}

// QuadraticLeastSquares runs through 1.2, 1.4, 2.6 and 4.8 at X 0 to 3, which leaves residuals of
// -0.2, 0.6, -0.6 and 0.2. PassingBablokOneSlope has two points and therefore one slope, fewer
// than the two the estimator needs: the slope stays 0 and the intercept is the median of the Y
// values 0 and 2, which is 1.
INSTANTIATE_TEST_SUITE_P(
    Fit, Coefficients,
    ::testing::Values(CoefCase{"Linear", rt_Linear, {{1, 2}, {2, 3}, {3, 5}, {4, 6}}, 0, 1.4, 0.5},
                      CoefCase{"QuadraticThroughThree", rt_Quadratic, {{1, 1}, {2, 4}, {3, 9}}, 1, 0, 0},
                      CoefCase{"QuadraticAllOnes", rt_Quadratic, {{0, 1}, {1, 3}, {2, 7}, {3, 13}}, 1, 1, 1},
                      CoefCase{"QuadraticLeastSquares", rt_Quadratic, {{0, 1}, {1, 2}, {2, 2}, {3, 5}}, 0.5, -0.3, 1.2},
                      CoefCase{"QuadraticTwoPointsIsLinear", rt_Quadratic, {{0, 1}, {2, 5}}, 0, 2, 1},
                      CoefCase{"PassingBablokOneSlope", rt_PassingBablok, {{0, 0}, {1, 2}}, 0, 0, 1},
                      CoefCase{"PassingBablokLine", rt_PassingBablok, {{0, 1}, {1, 3}, {2, 5}, {3, 7}}, 0, 2, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// With both points at X 2 no slope can be determined. The series then reports a zero fit instead
// of raising an error, and the intercept is 0 as well, not the mean Y of 3.
TEST(Fit, NoSpreadInXGivesZeroEverywhere) {
    for (TRegressionType t : {rt_Linear, rt_PassingBablok, rt_Quadratic}) {
        TDataSeries d;
        d.SetAllowDuplicates(true);
        // Duplicates have to be allowed by now; otherwise the second point at X 2 would overwrite
        // the first and the test would run on a single point.
        Fill(d, {{2, 1}, {2, 5}});
        d.SetRegressionType(t);
        d.ComputeFit();
        EXPECT_EQ(d.CompStats().Slope, 0);
        EXPECT_EQ(d.CompStats().Intercept, 0);
        EXPECT_EQ(d.CompStats().QuadCoef, 0);
        EXPECT_EQ(Fitted(d), (std::vector<double>{0, 0}));
    }
}

// Follows the dirty flag and the notifications together. Three settings really change (the type,
// control value 1 to 7, control value 2 to 0.25), so exactly three codes of 4 are expected;
// neither the two ComputeFit calls nor the unchanged settings add one.
TEST(Fit, SettingsMarkDirtyAndAnnounce) {
    std::vector<int> codes;  // outlives the series, which reports its destruction
    // Only the address is used, as the key of the listener; the value is neither set nor read.
    int owner;
    TDataSeries s;
    s.SetListener(&owner, [&](TDataSeries&, std::uint8_t c) { codes.push_back(c); });
    s.SetRegressionType(rt_Linear);
    EXPECT_TRUE(s.RegressionDirty());
    s.ComputeFit();  // no points: zero fit, no error
    EXPECT_FALSE(s.RegressionDirty());
    // 100 and 0.05 are what a new series already holds, so these two calls compare equal to the
    // current setting and leave the flag cleared by the fit above.
    s.SetControlValue1(100);  // unchanged: nothing
    s.SetControlValue2(0.05);
    EXPECT_FALSE(s.RegressionDirty());
    s.SetControlValue1(7);  // unused by the linear fit, still dirty
    EXPECT_TRUE(s.RegressionDirty());
    s.ComputeFit();
    s.SetControlValue2(0.25);
    EXPECT_TRUE(s.RegressionDirty());
    EXPECT_EQ(codes, (std::vector<int>{4, 4, 4}));
}

// A failing ComputeFit still clears the dirty flag. The first call raises, the second finds
// nothing to do and returns, and the fitted values of the earlier linear fit stay in place
// throughout.
TEST(Fit, ErrorsAreRaisedOnce) {
    TDataSeries s;
    Fill(s, {{1, 2}, {2, 3}, {3, 5}});
    s.SetRegressionType(rt_Linear);
    s.ComputeFit();
    const std::vector<double> before = Fitted(s);
    struct Case {
        TRegressionType type;
        double cv2;
        const char* message;
    };
    // Each step has to make the fit dirty again. The two moving average cases share a type, so
    // there it is the change of control value 2 from 0.6 to 0 that does it; in the first two cases
    // the value stays 0.05 and the type change does it.
    for (const Case& c : {Case{static_cast<TRegressionType>(9), 0.05, "Unknown regression type"},
                          Case{rt_None, 0.05, "internal error: regression"},
                          Case{rt_MovingAverage, 0.6, "Invalid Running Average limit"},
                          Case{rt_MovingAverage, 0, "Invalid Running Average limit"},
                          Case{rt_DWLS, -1, "Fitting tension must be positive"}}) {
        s.SetRegressionType(c.type);
        s.SetControlValue2(c.cv2);
        EXPECT_EQ(ErrorOf(s), c.message);
        EXPECT_FALSE(s.RegressionDirty());
        EXPECT_EQ(ErrorOf(s), "");  // later draws keep the previous results
        EXPECT_EQ(Fitted(s), before);
    }
}

// Walks one series through a linear fit, a spline and a running average, and checks after each
// step which results are replaced and which are left from the step before.
TEST(Fit, ResultsKeptAcrossTypeSwitches) {
    TDataSeries s;
    Fill(s, {{0, 0}, {1, 1}, {2, 0}});
    s.SetRegressionType(rt_Linear);
    s.ComputeFit();
    const std::vector<double> linear = Fitted(s);
    // Changing the type only marks the fit dirty. The fitted values still belong to the linear fit
    // until ComputeFit runs.
    s.SetRegressionType(rt_Spline);
    EXPECT_EQ(Fitted(s), linear);  // not recomputed yet
    s.SetControlValue1(4);
    s.SetControlValue2(1e30);
    s.ComputeFit();
    // With natural ends the outer second derivatives are 0 and the middle one solves (2 / 3) * m =
    // -1 - 1, the change of slope at X 1, so m is -3.
    ExpectNear(Fitted(s), {0, -3, 0}, 1e-12);  // second derivatives
    // The spline does not write coefficients. Slope 0 and intercept 1 / 3, the mean of Y 0, 1 and
    // 0, are what the linear fit left behind.
    EXPECT_EQ(s.CompStats().Slope, 0);
    EXPECT_NEAR(s.CompStats().Intercept, 1.0 / 3, 1e-15);
    EXPECT_EQ(s.CurvePoints().size(), 5u);
    s.SetRegressionType(rt_RunningAverage);
    s.SetControlValue2(0.5);
    s.ComputeFit();
    // Each value moves half of the way from the previous result to the new Y: 0, then 0 + 0.5 * (1
    // - 0) = 0.5, then 0.5 + 0.5 * (0 - 0.5) = 0.25.
    ExpectNear(Fitted(s), {0, 0.5, 0.25}, 1e-12);
    EXPECT_EQ(s.CurvePoints().size(), 5u);  // the spline curve stays until a curve fit replaces it
}

// curveX and curveY are the expected curve points and stay empty for the averages, which draw no
// curve of their own. The expected fitted values are second derivatives for the spline, zeros for
// DWLS and the smoothed Y for the averages.
struct CurveCase {
    const char* name;
    TRegressionType type;
    XY points;
    int cv1;
    double cv2;
    std::vector<double> curveX, curveY, fitted;
};

class Curves : public ::testing::TestWithParam<CurveCase> {};

TEST_P(Curves, PointsAndFittedValues) {
    const CurveCase& c = GetParam();
    TDataSeries s;
    Fill(s, c.points);
    s.SetRegressionType(c.type);
    s.SetControlValue1(c.cv1);
    s.SetControlValue2(c.cv2);
    s.ComputeFit();
    std::vector<double> cx, cy;
    // A curve point carries its height in Fitted, so that is the member collected here and not Y.
    for (const TDataPoint& p : s.CurvePoints()) {
        cx.push_back(p.X);
        cy.push_back(p.Fitted);
    }
    ExpectNear(cx, c.curveX, 1e-12);
    ExpectNear(cy, c.curveY, 1e-9);
    ExpectNear(Fitted(s), c.fitted, 1e-9);
}

// At X 0.5 the natural spline gives 0.5 + (0.125 - 0.5) * -3 / 6 = 0.6875. SplineChord asks for
// one interval, so only the two ends are sampled and the peak at X 1 does not show. In
// MovingAverageTenth the window is 10: the point at X 9 averages 10 / 10 = 1, and the next one has
// dropped the first zero and averages 20 / 10 = 2.
INSTANTIATE_TEST_SUITE_P(
    Fit, Curves,
    ::testing::Values(
        CurveCase{"NaturalSpline", rt_Spline, {{0, 0}, {1, 1}, {2, 0}}, 4, 1e30, {0, 0.5, 1, 1.5, 2},
                  {0, 0.6875, 1, 0.6875, 0}, {0, -3, 0}},
        CurveCase{"ClampedSpline", rt_Spline, {{0, 0}, {1, 1}, {2, 0}}, 4, 0.05, {0, 0.5, 1, 1.5, 2},
                  {0, 0.509375, 1, 0.490625, 0}, {5.85, -6, 6.15}},
        CurveCase{"SplineChord", rt_Spline, {{0, 0}, {1, 1}, {2, 0}}, 1, 1e30, {0, 2}, {0, 0}, {0, -3, 0}},
        CurveCase{"DWLSLine", rt_DWLS, {{0, 1}, {1, 3}, {2, 5}}, 4, 0.05, {0, 0.5, 1, 1.5, 2}, {1, 2, 3, 4, 5},
                  {0, 0, 0}},
        CurveCase{"RunningAverage", rt_RunningAverage, {{0, 0}, {1, 10}, {2, 10}, {3, 10}}, 100, 0.5, {}, {},
                  {0, 5, 7.5, 8.75}},
        CurveCase{"MovingAverageThree", rt_MovingAverage, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}}, 100, 0.3,
                  {}, {}, {1, 1.5, 2, 3, 4, 5}},
        CurveCase{"MovingAverageTenth", rt_MovingAverage,
                  {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {8, 0}, {9, 10}, {10, 10}}, 100, 0.1,
                  {}, {}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2}}),
    [](const auto& info) { return std::string(info.param.name); });

// The averages keep an older curve, but a spline or DWLS fit that yields no curve has to remove
// it, whether it ends quietly or with an error. Allowing duplicates alone is enough to suppress
// the spline curve, even though the X values here all differ.
TEST(Fit, NoCurveCasesLeaveCurveEmpty) {
    struct Case {
        const char* name;
        TRegressionType type;
        bool allowDuplicates;
        int cv1;
        double cv2;
        const char* error;
    };
    for (const Case& c : {Case{"spline with duplicates allowed", rt_Spline, true, 4, 0.05, ""},
                          Case{"spline N 0", rt_Spline, false, 0, 0.05, ""},
                          Case{"DWLS N -3", rt_DWLS, false, -3, 0.05, ""},
                          Case{"spline N too large", rt_Spline, false, 100001, 0.05, "Too many curve points (at most 100000)"},
                          Case{"DWLS N too large", rt_DWLS, false, 2000000000, 0.05, "Too many curve points (at most 100000)"},
                          Case{"DWLS tension 0", rt_DWLS, false, 4, 0, "Fitting tension must be positive"}}) {
        SCOPED_TRACE(c.name);
        TDataSeries s;
        Fill(s, {{0, 0}, {1, 1}, {2, 0}});
        s.SetRegressionType(rt_Spline);
        s.SetControlValue1(4);
        s.ComputeFit();
        // The emptiness checked below means something only if there was a curve to remove, so the
        // test stops here without one.
        ASSERT_EQ(s.CurvePoints().size(), 5u);
        s.SetAllowDuplicates(c.allowDuplicates);
        s.SetRegressionType(c.type);
        s.SetControlValue1(c.cv1);
        s.SetControlValue2(c.cv2);
        // The new point makes the fit dirty in each case. It is needed above all in the first one,
        // whose type and control values equal those of the fit already computed.
        s.AddPoint(3, 1);
        EXPECT_EQ(ErrorOf(s), c.error);
        EXPECT_TRUE(s.CurvePoints().empty());
        EXPECT_FALSE(s.RegressionDirty());
    }
}

// The limit counts intervals and is inclusive: 100000 intervals give 100001 points. The grid adds
// up its step of 0.00002 over and over, so the last X is compared with a tolerance.
TEST(Fit, MaximumCurveIntervalsAccepted) {
    TDataSeries s;
    Fill(s, {{0, 0}, {1, 1}, {2, 0}});
    s.SetRegressionType(rt_Spline);
    s.SetControlValue1(100000);
    s.ComputeFit();
    EXPECT_EQ(s.CurvePoints().size(), 100001u);
    EXPECT_NEAR(s.CurvePoints().back().X, 2, 1e-9);
}

// DWLS scales X by the distance between the smallest and largest X, which is 0 here. The kernel
// raises a division error for that, whereas the series finishes normally and has no curve.
TEST(Fit, DWLSWithoutXSpreadHasNoCurve) {
    TDataSeries s;
    s.SetAllowDuplicates(true);
    Fill(s, {{1, 0}, {1, 2}});
    s.SetRegressionType(rt_DWLS);
    s.ComputeFit();
    EXPECT_TRUE(s.CurvePoints().empty());
}

}  // namespace

TEST(Fit, PassingBablokOfFlatDataEnds) {
    // Every slope is -0: the selection has nothing to narrow.
    TDataSeries s;
    // 130 points form 8385 pairs, and a Y difference of 0 over a negative X difference gives the
    // -0. EXPECT_EQ treats -0 and 0 as equal, so the sign of the result is not tested here.
    for (int i = 0; i < 130; ++i) s.AddPoint(i, 0);
    s.SetRegressionType(rt_PassingBablok);
    s.ComputeFit();
    EXPECT_EQ(s.CompStats().Slope, 0);
    EXPECT_EQ(s.CompStats().Intercept, 0);
    EXPECT_EQ(s.CompStats().SlopeSD, 0);
}

// A refused level must leave no trace: the old level stays, the fit is not marked dirty and the
// listener hears nothing. An accepted change does both, even before a regression type is chosen.
TEST(Fit, ConfidenceLevelSetting) {
    std::vector<int> codes;
    int owner;
    TDataSeries s;
    s.SetListener(&owner, [&](TDataSeries&, std::uint8_t c) { codes.push_back(c); });
    EXPECT_EQ(s.ConfidenceLevel(), 0.95);
    for (double bad : {0.0, 1.0, -1.0, 2.0, std::nan("")}) {
        try {
            s.SetConfidenceLevel(bad);
            // Reached only when the setter accepted the value. An exception of a type other than
            // EInvalidOp is not caught below and fails the test by itself.
            ADD_FAILURE() << bad;
        } catch (const EInvalidOp& e) {
            EXPECT_STREQ(e.what(), "The confidence level must lie between 0 and 1");
        }
    }
    EXPECT_EQ(s.ConfidenceLevel(), 0.95);
    EXPECT_FALSE(s.RegressionDirty());
    s.SetConfidenceLevel(0.95);  // unchanged: nothing
    EXPECT_TRUE(codes.empty());
    s.SetConfidenceLevel(0.99);
    EXPECT_TRUE(s.RegressionDirty());
    EXPECT_EQ(codes, (std::vector<int>{4}));
}

// Also covers what a later fit of another type does to the interval results: the linear fit resets
// the bounds to 0 and CusumPassed to false instead of leaving the Passing-Bablok values.
TEST(Fit, PassingBablokIntervalsOnlyForPassingBablok) {
    TDataSeries s;
    // A line of slope 2 with offsets of -1, 0 and 1 in turn, so the slopes differ enough to give
    // an interval of some width.
    for (int i = 0; i < 30; ++i) s.AddPoint(i, 2 * i + (i % 3) - 1);
    s.SetRegressionType(rt_PassingBablok);
    s.ComputeFit();
    // Has to be a copy, because the fits further down overwrite the statistics that these values
    // are compared with.
    const TCompStats pb = s.CompStats();
    EXPECT_LE(pb.SlopeLow, pb.Slope);
    EXPECT_GE(pb.SlopeHigh, pb.Slope);
    EXPECT_LT(pb.SlopeLow, pb.SlopeHigh);
    EXPECT_LT(pb.InterceptLow, pb.InterceptHigh);
    EXPECT_TRUE(pb.CusumPassed);
    EXPECT_EQ(pb.Message, "");
    // A wider level gives a wider interval.
    s.SetConfidenceLevel(0.99);
    s.ComputeFit();
    EXPECT_LE(s.CompStats().SlopeLow, pb.SlopeLow);
    EXPECT_GE(s.CompStats().SlopeHigh, pb.SlopeHigh);
    s.SetRegressionType(rt_Linear);
    s.ComputeFit();
    EXPECT_EQ(s.CompStats().SlopeLow, 0);
    EXPECT_EQ(s.CompStats().SlopeHigh, 0);
    EXPECT_EQ(s.CompStats().InterceptLow, 0);
    EXPECT_EQ(s.CompStats().InterceptHigh, 0);
    EXPECT_FALSE(s.CompStats().CusumPassed);

    // Four points: too few slopes bound the interval.
    TDataSeries few;
    // The parabola has 6 slopes. At 95 % the half width in ranks is 1.96 * sqrt(4 * 3 * 13 / 18),
    // about 5.77, so the lower rank is (6 - 5.77) / 2 rounded, which is 0 and lies before the
    // first slope.
    for (int i = 0; i < 4; ++i) few.AddPoint(i, i * i);
    few.SetRegressionType(rt_PassingBablok);
    few.ComputeFit();
    EXPECT_EQ(few.CompStats().Message, "The confidence interval is unbounded: too few points for the confidence level");
    EXPECT_TRUE(std::isinf(few.CompStats().SlopeLow) && few.CompStats().SlopeLow < 0);
    EXPECT_TRUE(std::isinf(few.CompStats().InterceptHigh) && few.CompStats().InterceptHigh > 0);
}

// The fits read the points in place; they must give exactly (bit for bit)
// what the array kernels give on copies of the columns, over points that
// span many store blocks and arrive in random order (some of them waiting in
// the store's deferred batch when the fit starts).
struct InPlaceCase {
    const char* name;
    TRegressionType type;
    // The end gradient for the spline, the smoothing factor for the running average and the limit
    // for the moving average; the polynomial fits do not use it.
    double cv2;
};

class InPlaceFits : public ::testing::TestWithParam<InPlaceCase> {};

TEST_P(InPlaceFits, BitIdenticalToTheArrayKernels) {
    const InPlaceCase& k = GetParam();
    // Declared before the series, so the small deferral sizes apply to each AddPoint and are put
    // back only after the series has been destroyed.
    DeferralScope deferral(64, 16);
    TDataSeries s;
    s.SetMaxPoints(1 << 30);
    std::mt19937 rng(77);
    std::uniform_real_distribution<double> step(-1, 1);
    std::vector<double> xs(5000);
    // The X values are distinct, so no point overwrites another while filling, and the offset of
    // 1e6 makes differences in rounding likely to show up.
    for (std::size_t i = 0; i < xs.size(); ++i) xs[i] = 1e6 + 0.37 * static_cast<double>(i);
    std::shuffle(xs.begin(), xs.end(), rng);
    for (double x : xs) s.AddPoint(x, 3 * std::sin(x) + step(rng));
    s.SetRegressionType(k.type);
    s.SetControlValue2(k.cv2);
    s.SetControlValue1(37);

    std::vector<double> x, y;
    for (const TDataPoint& p : s.Points()) {
        x.push_back(p.X);
        y.push_back(p.Y);
    }
    s.AddPoint(xs[17], 0.5);  // overwrites a point: the fit is dirty again and reads a settled store
    // The copied column needs the same overwrite. The copies are in ascending X order, so the
    // binary search finds the exact position; the number of points does not change.
    y[static_cast<std::size_t>(std::lower_bound(x.begin(), x.end(), xs[17]) - x.begin())] = 0.5;
    s.ComputeFit();

    std::vector<double> want(x.size());
    if (k.type == rt_Spline) {
        fits::SplineSecondDerivatives(x, y, k.cv2, want);
        const std::vector<double> grid = fits::CurveGrid(x.front(), x.back(), 37);
        std::vector<double> values(grid.size());
        fits::SplineEvaluate(x, y, want, grid, values);
        ASSERT_EQ(s.CurvePoints().size(), grid.size());
        for (std::size_t i = 0; i < grid.size(); ++i) {
            EXPECT_EQ(s.CurvePoints()[i].X, grid[i]);
            EXPECT_EQ(s.CurvePoints()[i].Fitted, values[i]) << "curve point " << i;
        }
    } else if (k.type == rt_RunningAverage) {
        fits::RunningAverage(y, k.cv2, want);
    } else if (k.type == rt_MovingAverage) {
        fits::MovingAverage(y, fits::MovingAverageWindow(k.cv2), want);
    } else {
        const fits::Coefficients c =
            k.type == rt_Linear ? fits::LinearLeastSquares(x, y) : fits::QuadraticLeastSquares(x, y);
        EXPECT_EQ(s.CompStats().Slope, c.Slope);
        EXPECT_EQ(s.CompStats().Intercept, c.Intercept);
        EXPECT_EQ(s.CompStats().QuadCoef, c.QuadCoef);
        // Exact equality holds only if both sides round alike, so the terms must be added and
        // multiplied in the same order as in the series.
        for (std::size_t i = 0; i < x.size(); ++i) want[i] = c.Intercept + c.Slope * x[i] + c.QuadCoef * x[i] * x[i];
    }
    const std::vector<double> got = Fitted(s);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], want[i]) << "point " << i;
}

// The spline cases cover both kinds of ends: 1e30 selects natural ends and 0.25 is used as the
// slope at both ends. The moving average limit 0.003 stands for a window of 333 points.
INSTANTIATE_TEST_SUITE_P(Fits, InPlaceFits,
                         ::testing::Values(InPlaceCase{"Linear", rt_Linear, 0.05},
                                           InPlaceCase{"Quadratic", rt_Quadratic, 0.05},
                                           InPlaceCase{"NaturalSpline", rt_Spline, 1e30},
                                           InPlaceCase{"ClampedSpline", rt_Spline, 0.25},
                                           InPlaceCase{"RunningAverage", rt_RunningAverage, 0.05},
                                           InPlaceCase{"MovingAverage", rt_MovingAverage, 0.003}),
                         [](const auto& info) { return std::string(info.param.name); });

// The statistics and the control rules read the points in place too, with
// the same results as the array forms on copies of the columns.
TEST(InPlaceFits, StatisticsAndControlRulesMatchTheArrayForms) {
    DeferralScope deferral(64, 16);
    TDataSeries s;
    s.SetMaxPoints(1 << 30);
    std::mt19937 rng(78);
    std::normal_distribution<double> noise(100, 1);
    std::vector<double> xs(5000);
    for (std::size_t i = 0; i < xs.size(); ++i) xs[i] = 0.5 * static_cast<double>(i);
    std::shuffle(xs.begin(), xs.end(), rng);
    // With X in steps of 0.5 the shift of 2.5 hits the 19 points from 1000.5 to 1009.5, a run of
    // high values for the control rules to find.
    for (double x : xs) s.AddPoint(x, noise(rng) + (x > 1000 && x < 1010 ? 2.5 : 0));
    s.SetQcRules(kAllQcRules);
    s.AddPoint(xs[5], 105);  // an overwrite with points still waiting in the store's batch

    std::vector<double> x, y;
    std::vector<std::int32_t> ids;
    for (const TDataPoint& p : s.Points()) {
        x.push_back(p.X);
        y.push_back(p.Y);
        ids.push_back(p.Id);
    }
    TDataStats wantX, wantY;
    TDataSeries::CalcStats(x, wantX);
    // The array form receives ascending values in both calls. X is read in that order already; Y
    // needs a sorted copy, while y itself stays in X order for the control rules below.
    std::vector<double> sorted = y;
    std::sort(sorted.begin(), sorted.end());
    TDataSeries::CalcStats(sorted, wantY);
    const TDataStats gotX = s.GetXStats(), gotY = s.GetYStats();
    for (auto [got, want] : {std::pair{gotX, wantX}, {gotY, wantY}}) {
        EXPECT_EQ(got.Count, want.Count);
        for (auto [u, v] : {std::pair{got.Sum, want.Sum}, {got.Mean, want.Mean}, {got.SD, want.SD},
                            {got.Skew, want.Skew}, {got.Kurtosis, want.Kurtosis}, {got.Mode, want.Mode},
                            {got.Median, want.Median}, {got.LowerQuartile, want.LowerQuartile},
                            {got.UpperQuintile, want.UpperQuintile}})
            EXPECT_EQ(u, v);
    }
    // The rules look at runs of neighbouring points, so they get Y in X order, together with the
    // ids that the violations report.
    const std::vector<TQcViolation> want = qc::Evaluate(y, ids, wantY.Mean, wantY.SD, kAllQcRules);
    const std::vector<TQcViolation>& got = s.QcViolations();
    ASSERT_EQ(got.size(), want.size());
    // Guards against two empty or nearly empty lists passing as equal.
    ASSERT_GT(got.size(), 10u);
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].Position, want[i].Position) << i;
        EXPECT_EQ(got[i].Id, want[i].Id) << i;
        EXPECT_EQ(got[i].Rule, want[i].Rule) << i;
    }
}

// The store forms of the spline evaluation and the spread check on the cases
// the series never reaches: a grid that goes back and reaches beyond both
// ends, two and three points, and X so large that the statistics' sums
// overflow (the X statistics then decide whether there is spread, as before).
TEST(InPlaceFits, SplineEvaluationOffTheUsualPath) {
    for (std::size_t n : {2u, 3u, 700u}) {
        TPointStore store;
        std::vector<double> x, y;
        for (std::size_t i = 0; i < n; ++i) {
            // Half squares give distinct X at growing distances, so an interval width taken from
            // the wrong neighbour changes the result.
            x.push_back(static_cast<double>(i * i) * 0.5);
            y.push_back(std::cos(static_cast<double>(i)));
            store.Append(TDataPoint{static_cast<std::int32_t>(i + 1), x.back(), y.back(), 0});
        }
        std::vector<double> s(n), s2(n);
        fits::SplineSecondDerivatives(x, y, 0.5, s);
        fits::SplineSecondDerivatives(store, 0.5, s2);
        EXPECT_EQ(s, s2);
        // Starts below the first point, passes the last one, then jumps back to 0.1 and ends below
        // the first again. An evaluation that only walks forward would use the wrong interval for
        // the later values.
        const std::vector<double> grid{-3, x.back() / 2, x.back() + 4, 0.1, x.back(), x[n / 2], -1};
        std::vector<double> want(grid.size()), got(grid.size());
        fits::SplineEvaluate(x, y, s, grid, want);
        fits::SplineEvaluate(store, s, grid, got);
        EXPECT_EQ(got, want) << n << " points";
    }
}

TEST(InPlaceFits, HugeXLeaveTheSpreadToTheStatistics) {
    // The X sum overflows, so the statistics find no SD and the fit is 0.
    TDataSeries s;
    Fill(s, {{-1.7e308, 1}, {1.6e308, 2}, {1.7e308, 3}});
    // The rest depends on the statistics reporting no spread for these three distinct X, so the
    // test stops if they do report some.
    ASSERT_EQ(s.GetXStats().SD, 0);
    s.SetRegressionType(rt_Linear);
    s.ComputeFit();
    EXPECT_EQ(s.CompStats().Slope, 0);
    EXPECT_EQ(s.CompStats().Intercept, 0);
    for (double f : Fitted(s)) EXPECT_EQ(f, 0);
}
