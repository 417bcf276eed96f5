// Axis scaling and ticks: automatic steps, linear, logarithmic and date/time
// ranges, ranges for axes without data, the logarithmic tick table, the tick
// walks and the label decimals, with the numeric conventions of the scaling
// code (lg/pow10 constants, extended intermediates, checked conversions).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "DateTime.h"
#include "Exceptions.h"
#include "Plotek.h"

namespace {

// pow10 of the scaling code: exp(e x 2.30258509354147635), so pow10(1) is
// 10.0000000055, not 10.
double Pow10(long double e) { return double(std::exp(e * 2.30258509354147635L)); }

// An axis of a graph that does not repaint (the tests drive the scaling directly).
struct AxisFixture : ::testing::Test {
    AxisFixture() { graph->SetPlotting(false); }
    TAxis& X() { return graph->XAxis(); }
    // Writes the data extent directly, so no series points are needed. The layout methods read
    // oMin and oMax and leave their result in Min and Max, which StoreRange sets instead when a
    // test needs a given axis range.
    void Data(TAxis& a, double lo, double hi) {
        a.oMin = lo;
        a.oMax = hi;
    }
    // Declared last but still ready in the constructor body, because member initializers run
    // before that body. GoogleTest builds a new fixture for each test, so axis settings carry over
    // between the rows of one test but not between tests.
    std::unique_ptr<TPlotek> graph = std::make_unique<TPlotek>();
};

// The values a walk visits below the drawing limit Max + (Max - Min) x 0.001.
std::vector<double> Walk(TAxis& a, std::vector<bool>* labels = nullptr) {
    // The cursor holds the state of one walk, so it has to be the same object in FirstTick and in
    // the NextTick calls that follow.
    TTickCursor cursor = a.TickCursor();
    std::vector<double> ticks;
    // The extra thousandth keeps a last tick that rounding has pushed just past Max. For 0..1 with
    // steps of 0.2 the limit is 1.001, so 1.0 is visited and 1.2 is not.
    const double limit = a.Max() + (a.Max() - a.Min()) * 0.001;
    // The count of 1000 ends the loop if a step fails to advance. A NaN tick ends it too, since
    // its comparison with the limit is false.
    for (double t = a.FirstTick(cursor); t < limit && ticks.size() < 1000;) {
        ticks.push_back(t);
        const TTick next = a.NextTick(cursor, t);
        // One entry per visited tick, the last one included, because NextTick is also called for
        // the tick after which the loop stops.
        if (labels) labels->push_back(next.Labelled);
        t = next.Value;
    }
    return ticks;
}

void ExpectTicks(const std::vector<double>& actual, const std::vector<double>& expected) {
    // A size mismatch returns from this helper before the loop can index past the shorter vector.
    // The calling test carries on after it.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-9 * std::max(1.0, std::fabs(expected[i]))) << "tick " << i;
}

}  // namespace

// ---------------------------------------------------------------------------
// GetStep

TEST_F(AxisFixture, GetStepPicksTheFirstStepGivingMinStepsSteps) {
    // The rows fit a minimum of five steps. A range of 2 takes 0.2 because 0.5 would give only
    // four steps, and 255 takes 50 because 100 would give 2.55.
    struct Row {
        double range;
        double step;
    };
    // Expected values are built with Pow10 where its error matters. At 1e300 that error is about
    // 1.6e-7 of the value, so 0.2 x pow10(300) fits only 4.9999992 times, less than five, and the
    // step drops to 0.1 x pow10(300).
    const Row rows[] = {
        {1, 0.2},
        {5, 1},
        {99, Pow10(1)},
        {255, double(0.5L * Pow10(2))},
        {0.1, Pow10(-2)},
        {2, 0.2},
        {3, 0.5},
        {0.03, double(0.5L * Pow10(-2))},
        {1e300, double(0.1L * Pow10(300))},
    };
    for (const Row& r : rows) {
        // GetStep works on the stored Min and Max, so the data extent does not need to be set
        // here.
        X().StoreRange(0, r.range);
        EXPECT_DOUBLE_EQ(X().GetStep(), r.step) << "range " << r.range;
    }
    X().StoreRange(0, 99);
    EXPECT_NE(X().GetStep(), 10.0);  // the power of ten carries the constants' error
}

TEST_F(AxisFixture, GetStepFollowsMinSteps) {
    graph->Appearance().SetMinSteps(10);
    X().StoreRange(0, 1);
    EXPECT_DOUBLE_EQ(X().GetStep(), 0.1);
    // The maximum is set before the minimum, so the 30 is stored against a maximum of 90. For a
    // range of 1, a step of 0.05 gives only 20 steps, so 0.02 with its 50 steps is the expected
    // choice.
    graph->Appearance().SetMaxSteps(90);
    graph->Appearance().SetMinSteps(30);
    EXPECT_DOUBLE_EQ(X().GetStep(), 0.02);
}

// Ranges near the bottom of the double range: the step is a positive double
// that the range holds at least once, never a step rounded to 0.
TEST_F(AxisFixture, GetStepOfSubnormalRangesIsAPositiveDouble) {
    const double tiny = std::numeric_limits<double>::denorm_min();
    // The first two ranges are one smallest double wide, which leaves that double as the only
    // positive step not larger than the range. The last one lies just above the smallest normal
    // double, about 2.2e-308.
    const std::pair<double, double> ranges[] = {{0, tiny},        {-tiny, 0},      {0, 2 * tiny},
                                                {0, 30 * tiny},   {-1e-320, 1e-320}, {0, 1e-310},
                                                {0, 2.3e-308}};
    for (auto [lo, hi] : ranges) {
        X().StoreRange(lo, hi);
        const double s = X().GetStep();
        EXPECT_GT(s, 0) << lo << ".." << hi;
        EXPECT_LE(s, hi - lo) << lo << ".." << hi;
        // Together with the two checks above, this bounds the step from both sides: it fits into
        // the range at least once and at most MaxSteps times.
        EXPECT_LE((hi - lo) / s, graph->Appearance().MaxSteps()) << lo << ".." << hi;
    }
    X().StoreRange(0, 30 * tiny);
    // Compared with EXPECT_EQ on purpose. EXPECT_DOUBLE_EQ accepts a distance of four
    // representable values, which down here would let 0 or three times the smallest double pass as
    // well.
    EXPECT_EQ(X().GetStep(), 2 * tiny);  // pow10(-323) is 2.02 units of the smallest double
}

TEST_F(AxisFixture, GetStepRejectsAnEmptyOrInvertedRange) {
    // The NaN rows matter because every ordered comparison with NaN is false: a guard that only
    // asks whether Max <= Min would let them through to the logarithm.
    const std::pair<double, double> ranges[] = {{1, 1}, {2, 1}, {0, NAN}, {NAN, 1}};
    for (auto [lo, hi] : ranges) {
        X().StoreRange(lo, hi);
        // Written as try and catch instead of EXPECT_THROW so that the message can be checked.
        // ADD_FAILURE reports a call that returned normally.
        try {
            X().GetStep();
            ADD_FAILURE() << lo << ".." << hi;
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), "GetStep entered with bad range");
        }
    }
}

// ---------------------------------------------------------------------------
// SetMinMax (linear)

TEST_F(AxisFixture, SetMinMaxLaysOutTheDataRange) {
    // Each row gives the data extent and the step before the call, then the layout expected from
    // SetMinMax. The ends are multiples of the step, and data on or very near a multiple get one
    // step of room: 0..1 with step 0.2 becomes -0.2..1.2, while -128..127 with step 50 only rounds
    // outwards to -150..150.
    struct Row {
        const char* name;
        double oMin, oMax;
        bool autoStepping;
        double step0;  // StepSize before
        double min, max, step;
    };
    // In the first row a step of 0.2 would cut the range of 99 into 495 pieces, so it is replaced
    // although AutoStepping is off. Its top is eleven steps because 100 is 9.9999999945 steps of
    // pow10(1), close enough to the tenth multiple to need room. Single values widen to 1.2 times
    // the value and to zero, so 5 gives 0..6.
    const Row rows[] = {
        {"1..100, too fine a step replaced", 1, 100, false, 0.2, 0, 11 * Pow10(1), Pow10(1)},
        {"-128..127", -128, 127, true, 0.2, -3 * 0.5 * Pow10(2), 3 * 0.5 * Pow10(2), 0.5 * Pow10(2)},
        {"0..1", 0, 1, true, 0.2, -0.2, 1.2, 0.2},
        {"5..5", 5, 5, false, 0.2, 0, 6, 1},
        {"-5..-5", -5, -5, false, 0.2, -6, 0, 1},
        {"0..0", 0, 0, false, 0.2, -1, 1, 0.2},
        {"a good explicit step is kept", 0.5, 9.5, false, 2, 0, 10, 2},
        {"a zero step is replaced", 0.5, 9.5, false, 0, 0, 10, 1},
        {"a negative step is replaced", 0.5, 9.5, false, -1, 0, 10, 1},
        // pow10(1) > 10, so a range of 10 gets ten steps of 0.1 x pow10(1)
        {"data far from zero keep their offset", 1000, 1010, true, 0.2, 999 * 0.1 * Pow10(1), 1011 * 0.1 * Pow10(1),
         0.1 * Pow10(1)},
        {"negative data near zero snap to zero", -90, -10, true, 0.2, -10 * Pow10(1), 0, Pow10(1)},
        {"a value 1% of a step inside a multiple gets room", 0, 1.199, true, 0.2, -0.2, 1.4, 0.2},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        TAxis& a = graph->YAxis();
        a.SetAutoStepping(r.autoStepping);
        // Stored again for each row because SetMinMax leaves its result in StepSize, and with
        // AutoStepping off the next row would start from that step.
        a.StoreStepSize(r.step0);
        Data(a, r.oMin, r.oMax);
        a.SetMinMax();
        EXPECT_DOUBLE_EQ(a.Min(), r.min);
        EXPECT_DOUBLE_EQ(a.Max(), r.max);
        EXPECT_DOUBLE_EQ(a.StepSize(), r.step);
    }
}

TEST_F(AxisFixture, SetMinMaxErrors) {
    Data(X(), 2, 1);
    try {
        X().SetMinMax();
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Impossible: oMin > oMax in SetMinMax!");
    }
}

// Conversions that would be undefined in C++ end in the platform's errors.
TEST_F(AxisFixture, ExtremeRangesGiveAValidRangeOrAClearError) {
    X().SetAutoStepping(true);
    Data(X(), 1e-300, 1e300);
    X().SetMinMax();
    EXPECT_EQ(X().Min(), 0);
    // The step is 0.1 x pow10(300) and 1e300 lies just under ten of them, so room brings the top
    // to eleven steps, 1.1e300. The tolerance of 1e-6 covers the error of about 1.6e-7 in
    // pow10(300).
    EXPECT_NEAR(X().Max() / 1.1e300, 1, 1e-6);
    EXPECT_TRUE(X().Valid());

    Data(X(), -1e308, 1e308);  // the extended intermediates hold 2e308
    X().SetMinMax();
    // The step is 0.2 x pow10(308). Each end lies within rounding of five steps from zero and gets
    // a sixth as room, which gives 1.2e308 and still fits a double.
    EXPECT_NEAR(X().Min() / -1.2e308, 1, 1e-6);
    EXPECT_NEAR(X().Max() / 1.2e308, 1, 1e-6);

    Data(X(), 1e308, 1e308);  // 1.2e308 cut to five steps of 0.2 x pow10(308)
    X().SetMinMax();
    EXPECT_EQ(X().Min(), 0);
    EXPECT_NEAR(X().Max() / 1e308, 1, 1e-6);
    // Five steps still cover the point because pow10(308) comes out about 1.7e-7 above 1e308. An
    // exact power of ten would leave no such margin.
    EXPECT_GE(X().Max(), 1e308);
    Data(X(), 1.7e308, 1.7e308);
    EXPECT_THROW(X().SetMinMax(), EOverflow);  // 1.2 x 1.7e308 does not fit a double
    // The range of 3.4e308 takes steps of 0.5 x pow10(308), and rounding 1.7e308 outwards gives
    // 2e308, which is beyond the largest double.
    Data(X(), -1.7e308, 1.7e308);
    EXPECT_THROW(X().SetMinMax(), EOverflow);

    // Steps are counted from zero and not from the lower end, so although the range holds only
    // about ten of them, the count is 1e10 / 1e-6 = 1e16.
    Data(X(), 1e10, 1e10 + 1e-5);  // step 1e-6: the step count leaves 32 bits
    EXPECT_THROW(X().SetMinMax(), EInvalidOp);

    // NaN does not satisfy oMin > oMax, so no particular message is expected here, just some
    // Exception.
    Data(X(), NAN, 1);
    EXPECT_THROW(X().SetMinMax(), Exception);

    TAxis& y = graph->YAxis();
    y.SetLogScale(true);
    y.SetAutoStepping(true);
    Data(y, 1e-300, 1e300);
    y.SetLogMinMax();
    EXPECT_FALSE(y.LinearFallback);
    // Six hundred decades leave no place for ticks within a decade, so the automatic choice has to
    // be zero divisions.
    EXPECT_EQ(y.LogCycleDivisions(), 0);
    EXPECT_NEAR(y.Min() / 1e-300, 1, 1e-6);
    EXPECT_NEAR(y.Max() / 1e300, 1, 1e-6);
    EXPECT_TRUE(y.Valid());
    Data(y, 1.7e308, 1.7e308);
    EXPECT_THROW(y.SetLogMinMax(), EOverflow);
    Data(y, 1e-310, 1e-310);  // denormal single point: a clear result or error, no crash
    // Both outcomes pass, but only for errors derived from Exception. Anything else thrown escapes
    // the handler and fails the test.
    try {
        y.SetLogMinMax();
    } catch (const Exception&) {
    }
}

// ---------------------------------------------------------------------------
// Logarithmic

TEST_F(AxisFixture, BuildLogTicksTables) {
    // A requested count is replaced by one that has a table: 3 becomes 2, 4 becomes 5, 8 becomes 7
    // and 10 becomes 9. Callers therefore have to read LogCycleDivisions back instead of assuming
    // that their number was kept.
    struct Row {
        int requested, stored;
        std::vector<double> mantissas;
    };
    const Row rows[] = {
        {0, 0, {1, 10}},
        {1, 1, {1, 5, 10}},
        {3, 2, {1, 2, 5, 10}},
        {4, 5, {1, 1.5, 2, 3, 5, 7, 10}},
        {8, 7, {1, 1.5, 2, 3, 4, 5, 6, 8, 10}},
        {10, 9, {1, 1.2, 1.5, 2, 2.5, 3, 4, 5, 6, 8, 10}},
    };
    for (const Row& r : rows) {
        X().SetLogCycleDivisions(std::uint16_t(r.requested));
        EXPECT_EQ(X().LogCycleDivisions(), r.stored);
        // The table in use has two entries more than the stored count, since it includes both 1
        // and 10. Entries behind them are not compared because they do not belong to the current
        // table.
        const std::vector<double> table(X().LogTicks.begin(), X().LogTicks.begin() + r.stored + 2);
        EXPECT_EQ(table, r.mantissas) << r.requested;
    }
}

TEST_F(AxisFixture, AutoLogDivisionsFromTheDecadesPerStep) {
    // Starting at 1, the second number is also the ratio of the range. One decade (10) gets two
    // divisions, two decades (100) get one and three decades (1000) get none, while ranges below a
    // decade get up to nine.
    const std::pair<double, int> rows[] = {{2, 9}, {3, 9}, {4, 7}, {6, 5}, {10, 2}, {100, 1}, {1000, 0}};
    for (auto [ratio, n] : rows) {
        X().StoreRange(1, ratio);
        X().AutoLogDivisions();
        EXPECT_EQ(X().LogCycleDivisions(), n) << ratio;
    }
}

TEST_F(AxisFixture, SetLogMinMaxLayouts) {
    struct Row {
        const char* name;
        double oMin, oMax;
        bool autoStepping;
        bool linear;
        double min, max;
        int n;
    };
    // With two divisions the mantissas are 1, 2, 5 and 10, so 3..40 rounds outwards to 2..50. The
    // data 2..5 have a ratio of 2.5, below 4, and take the linear layout: step 0.5 with one step
    // of room at each end gives 1.5..5.5.
    const Row rows[] = {
        {"2..5 narrower than 4: linear", 2, 5, true, true, 1.5, 5.5, 9},
        {"1..1000 whole decades", 1, 1000, true, false, 1, 10 * Pow10(2), 0},
        {"3..40 table mantissas", 3, 40, false, false, 2, 5 * Pow10(1), 2},
        {"0.1..1: 1 is the top of the decade below", 0.1, 1, false, false, Pow10(-1), 10 * Pow10(-1), 2},
        {"20..20: half the value below", 20, 20, false, true, 0, 11 * 0.2 * Pow10(1), 2},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        TAxis& a = graph->YAxis();
        a.SetLogScale(true);
        a.SetAutoStepping(r.autoStepping);
        // Set again for each row because automatic stepping overwrites it: the first row leaves 9
        // and the second leaves 0. The rows with AutoStepping off expect these 2 divisions to
        // survive.
        a.SetLogCycleDivisions(2);
        Data(a, r.oMin, r.oMax);
        a.SetLogMinMax();
        EXPECT_EQ(a.LinearFallback, r.linear);
        // The floor of 1.0 keeps the tolerance above zero for the row whose Min is 0. A purely
        // relative one would demand an exact match there.
        EXPECT_NEAR(a.Min(), r.min, 1e-9 * std::max(1.0, r.min));
        EXPECT_NEAR(a.Max(), r.max, 1e-9 * r.max);
        EXPECT_EQ(a.LogCycleDivisions(), r.n);
    }
}

// ---------------------------------------------------------------------------
// Date/time

namespace {

double At(int y, int m, int d, int h = 0, int n = 0, int s = 0) { return EncodeDateTime(y, m, d, h, n, s, 0); }

// Turns a date value into text to the second, so tests compare calendar fields instead of day
// fractions such as 1/1440, which have no exact double. Milliseconds are decoded but not shown.
std::string Show(double v) {
    int y, mo, d, h, n, s, ms;
    DecodeDateTime(v, y, mo, d, h, n, s, ms);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", y, mo, d, h, n, s);
    return buf;
}

}  // namespace

// Min goes down and Max goes up to a tick boundary, but an end already on a boundary stays there,
// unlike the linear layout, which adds room. That is why several rows come in pairs, one ending on
// the boundary and one a second past it.
TEST_F(AxisFixture, SetTimeMinMaxRoundsToTickBoundaries) {
    struct Row {
        Dateticks type;
        double oMin, oMax;
        const char* min;
        const char* max;
    };
    // Two-month ticks fall on odd months, so April goes down to March and 15 October up to
    // November. Quarters start in January, April, July and October, and weeks on Sunday. Some rows
    // also check the carry into the next day or year, such as 23:59:30 going to midnight of 6
    // March.
    const Row rows[] = {
        {dt_minute, At(2024, 3, 5, 10, 7, 30), At(2024, 3, 5, 11, 8, 1), "2024-03-05 10:07:00", "2024-03-05 11:09:00"},
        {dt_minute, At(2024, 3, 5, 10, 7), At(2024, 3, 5, 23, 59, 30), "2024-03-05 10:07:00", "2024-03-06 00:00:00"},
        {dt_5minute, At(2024, 3, 5, 10, 7), At(2024, 3, 5, 11, 10), "2024-03-05 10:05:00", "2024-03-05 11:10:00"},
        {dt_5minute, At(2024, 3, 5, 10, 7), At(2024, 3, 5, 11, 10, 1), "2024-03-05 10:05:00", "2024-03-05 11:15:00"},
        {dt_halfhourly, At(2024, 3, 5, 10, 31), At(2024, 3, 5, 11, 0), "2024-03-05 10:30:00", "2024-03-05 11:00:00"},
        {dt_halfhourly, At(2024, 3, 5, 10, 29), At(2024, 3, 5, 11, 29), "2024-03-05 10:00:00", "2024-03-05 11:30:00"},
        {dt_halfhourly, At(2024, 3, 5, 10, 29), At(2024, 3, 5, 23, 30, 1), "2024-03-05 10:00:00", "2024-03-06 00:00:00"},
        {dt_hourly, At(2024, 3, 5, 10, 59), At(2024, 3, 5, 12, 0, 1), "2024-03-05 10:00:00", "2024-03-05 13:00:00"},
        {dt_daily, At(2024, 3, 5, 6), At(2024, 3, 8), "2024-03-05 00:00:00", "2024-03-08 00:00:00"},
        {dt_daily, At(2024, 3, 5, 6), At(2024, 3, 8, 0, 0, 1), "2024-03-05 00:00:00", "2024-03-09 00:00:00"},
        // 6 March 2024 is a Wednesday.
        {dt_weekly, At(2024, 3, 6, 12), At(2024, 3, 6, 13), "2024-03-03 00:00:00", "2024-03-10 00:00:00"},
        {dt_monthly, At(2023, 11, 20), At(2023, 12, 15, 12), "2023-11-01 00:00:00", "2024-01-01 00:00:00"},
        {dt_monthly, At(2023, 11, 1), At(2023, 12, 1), "2023-11-01 00:00:00", "2023-12-01 00:00:00"},
        {dt_2monthly, At(2023, 4, 20), At(2023, 12, 15), "2023-03-01 00:00:00", "2024-01-01 00:00:00"},
        {dt_2monthly, At(2023, 5, 20), At(2023, 10, 15), "2023-05-01 00:00:00", "2023-11-01 00:00:00"},
        {dt_quarterly, At(2023, 6, 20), At(2023, 11, 15), "2023-04-01 00:00:00", "2024-01-01 00:00:00"},
        {dt_quarterly, At(2023, 1, 2), At(2023, 7, 1), "2023-01-01 00:00:00", "2023-07-01 00:00:00"},
        {dt_annually, At(1995, 6, 1), At(1996, 1, 1), "1995-01-01 00:00:00", "1996-01-01 00:00:00"},
        {dt_annually, At(1995, 6, 1), At(1996, 1, 1, 0, 0, 1), "1995-01-01 00:00:00", "1997-01-01 00:00:00"},
        {dt_decade, At(1987, 6, 1), At(1995, 6, 1), "1980-01-01 00:00:00", "2000-01-01 00:00:00"},
        {dt_decade, At(1987, 6, 1), At(2000, 1, 1), "1980-01-01 00:00:00", "2000-01-01 00:00:00"},
        {dt_century, At(1987, 6, 1), At(2001, 1, 1), "1900-01-01 00:00:00", "2100-01-01 00:00:00"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(int(r.type)) + " " + Show(r.oMin) + " .. " + Show(r.oMax));
        TAxis& a = graph->XAxis();
        a.SetDateTickType(r.type);
        Data(a, r.oMin, r.oMax);
        a.SetTimeMinMax();
        EXPECT_EQ(Show(a.Min()), r.min);
        EXPECT_EQ(Show(a.Max()), r.max);
    }
}

TEST_F(AxisFixture, SetTimeMinMaxGuardsAndCustomTicks) {
    // A range unrelated to the data below, so that a guard which returned too late would show as a
    // changed Min or Max.
    X().StoreRange(3, 4);
    Data(X(), 0.5, 10);  // before day 1: left alone
    X().SetTimeMinMax();
    EXPECT_EQ(X().Min(), 3);
    Data(X(), 10, 10);  // empty range: left alone
    X().SetTimeMinMax();
    EXPECT_EQ(X().Max(), 4);

    X().SetDateTickType(dt_custom);  // the linear layout
    X().SetAutoStepping(true);
    // The range of 3.25 takes a step of 0.5. The lower end rounds down to 45000, and 45003.5 is
    // itself a multiple, so it gets one step of room and the top becomes 45004.
    Data(X(), 45000.25, 45003.5);
    X().SetTimeMinMax();
    EXPECT_DOUBLE_EQ(X().Min(), 45000);
    EXPECT_DOUBLE_EQ(X().Max(), 45004);

    // A century boundary past the calendar's end.
    X().SetDateTickType(dt_century);
    // Rounding 9990 up to a century gives the year 10000, which the date encoding refuses, and the
    // error has to reach the caller.
    Data(X(), At(9950, 1, 1), At(9990, 1, 1));
    try {
        X().SetTimeMinMax();
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Invalid argument to date encode");
    }
}

// These are nominal lengths in days, 30 for a month and 91 for a quarter. They do not place the
// ticks: the walks step by calendar, so a monthly tick falls on the first of the month whatever
// its length.
TEST_F(AxisFixture, DateStepTable) {
    const std::pair<Dateticks, double> rows[] = {
        {dt_minute, 1.0 / 1440}, {dt_5minute, 5.0 / 1440}, {dt_halfhourly, 1.0 / 48}, {dt_hourly, 1.0 / 24},
        {dt_daily, 1},           {dt_weekly, 7},           {dt_monthly, 30},         {dt_2monthly, 61},
        {dt_quarterly, 91},      {dt_annually, 365},       {dt_decade, 3654},        {dt_century, 36540},
    };
    for (auto [type, step] : rows) {
        X().SetDateTickType(type);
        EXPECT_DOUBLE_EQ(X().DateStep(), step) << int(type);
    }
    // Custom ticks have no fixed length, so the step comes from the stored range as on a linear
    // axis: 0..1 gives 0.2.
    X().SetDateTickType(dt_custom);
    X().StoreRange(0, 1);
    EXPECT_DOUBLE_EQ(X().DateStep(), 0.2);
}

// ---------------------------------------------------------------------------
// Axes without data and AutoSize

TEST_F(AxisFixture, NoDataRangeOnALinearAxis) {
    struct Row {
        double min, max;
        bool result;
        double newMin, newMax;
    };
    // On a linear axis the result tells whether the range had to change: a single value is
    // extended to zero, 0..0 becomes -1..1 and an inverted range is swapped. A range already in
    // order is kept and returns false.
    const Row rows[] = {
        {5, 5, true, 0, 5}, {-3, -3, true, -3, 0}, {0, 0, true, -1, 1}, {3, 1, true, 1, 3}, {1, 3, false, 1, 3},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.min) + ".." + std::to_string(r.max));
        X().StoreRange(r.min, r.max);
        // A step that none of the ranges would produce, so the check below proves that it was
        // computed again, also for the row that returns false.
        X().StoreStepSize(123);
        EXPECT_EQ(X().NoDataRange(), r.result);
        EXPECT_EQ(X().Min(), r.newMin);
        EXPECT_EQ(X().Max(), r.newMax);
        EXPECT_DOUBLE_EQ(X().StepSize(), X().GetStep());  // whatever AutoStepping says
    }
}

TEST_F(AxisFixture, NoDataRangeOnALogarithmicAxis) {
    struct Row {
        double min, max;
        bool result;
        double newMin, newMax;
    };
    // Here true reports a swap of inverted ends and not every change: -5..-1 becomes 1..10 and
    // still returns false. After the swap a Min that is not positive becomes a tenth of Max, so
    // 0..50 gives 5..50, and if Max is not positive either the range is 1..10.
    const Row rows[] = {
        {1, 100, false, 1, 100}, {100, 1, true, 1, 100}, {-5, -1, false, 1, 10},
        {0, 50, false, 5, 50},  {50, -2, true, 5, 50},   {-1, -5, true, 1, 10},
    };
    X().SetLogScale(true);
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.min) + ".." + std::to_string(r.max));
        X().StoreRange(r.min, r.max);
        EXPECT_EQ(X().NoDataRange(), r.result);
        EXPECT_DOUBLE_EQ(X().Min(), r.newMin);
        EXPECT_DOUBLE_EQ(X().Max(), r.newMax);
    }
}

TEST_F(AxisFixture, DateAxisWithoutDataFollowsTheClock) {
    X().SetShowAsTime(true);
    X().SetDateTickType(dt_daily);
    // The clock is read before and after the call because it moves on in between. Max has to lie
    // between the two readings, and no exact value can be expected.
    const double before = Now();
    EXPECT_TRUE(X().NoDataRange());
    const double after = Now();
    EXPECT_GE(X().Max(), before);
    EXPECT_LE(X().Max(), after);
    EXPECT_DOUBLE_EQ(X().Max() - X().Min(), 5);

    // Custom steps from a Min later than now: the step has no range.
    X().SetDateTickType(dt_custom);
    // Max is moved to the current time while Min stays a hundred days ahead, so the range is
    // inverted by the time the step is computed.
    X().StoreRange(Now() + 100, Now() + 200);
    try {
        X().NoDataRange();
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "GetStep entered with bad range");
    }
}

TEST_F(AxisFixture, AutoSize) {
    TAxis& x = X();
    // No data: the range for an axis without data.
    x.StoreRange(5, 5);
    // AutoSizing is still off at this point, so the range for an axis without data does not depend
    // on that setting.
    EXPECT_TRUE(x.AutoSize());
    EXPECT_EQ(x.Max(), 5);

    // These points take AutoSize off the path for graphs without data. From here on the blocks
    // build on each other's settings, so their order matters.
    TSeries& s = graph->Series(1);
    s.AddPoint(1, -128);
    s.AddPoint(100, 127);
    Data(x, 1, 100);
    x.StoreRange(7, 8);
    EXPECT_FALSE(x.AutoSize());  // AutoSizing off: untouched
    EXPECT_EQ(x.Min(), 7);

    x.SetAutoSizing(true);
    EXPECT_TRUE(x.AutoSize());
    EXPECT_EQ(x.Min(), 0);
    EXPECT_NEAR(x.Max(), 110, 1e-6);

    // A minimum scale length widens the data range first.
    x.SetMinScaleLength(500);
    // The extent is set again because widening writes to oMax itself. The range grows at the upper
    // end only: 1 + 500 = 501, which is 50.1 steps of pow10(1) and so rounds up to 51.
    Data(x, 1, 100);
    x.AutoSize();
    EXPECT_EQ(x.oMax, 501);
    EXPECT_DOUBLE_EQ(x.Max(), 51 * Pow10(1));  // AutoStepping off: the step of the last layout stays
    // Switched off again, since a minimum length of 500 would also widen the ten days of dates at
    // the end of this test.
    x.SetMinScaleLength(0);

    // Logarithmic data that are not positive leave the range alone.
    x.SetLogScale(true);
    Data(x, 0, 100);
    x.StoreRange(3, 4);
    EXPECT_FALSE(x.AutoSize());
    EXPECT_EQ(x.Min(), 3);
    Data(x, 1, 1000);
    EXPECT_TRUE(x.AutoSize());
    EXPECT_EQ(x.Min(), 1);

    // Data that happen to lie on the layout: no rescale asked for.
    x.SetLogScale(false);
    x.SetShowAsTime(true);
    x.SetDateTickType(dt_daily);
    Data(x, 45000, 45010);
    // False here does not mean untouched: the range was 1..1000 before the call, and the next two
    // checks show that the date layout was stored.
    EXPECT_FALSE(x.AutoSize());
    EXPECT_EQ(x.Min(), 45000);
    EXPECT_EQ(x.Max(), 45010);
}

// ---------------------------------------------------------------------------
// Tick walks

TEST_F(AxisFixture, LinearFirstTick) {
    // The first tick is the first multiple of the step at or above Min. This has to hold on both
    // sides of zero: -149 goes up to -100 and 1 goes up to 50, so plain truncation would be right
    // for the negative rows only.
    const std::pair<double, double> rows[] = {{-150, -150}, {-149, -100}, {0, 0}, {1, 50}, {-0.1, 0}, {49.6, 50}};
    for (auto [min, first] : rows) {
        X().StoreRange(min, 1000);
        X().StoreStepSize(50);
        TTickCursor c = X().TickCursor();
        EXPECT_DOUBLE_EQ(X().FirstTick(c), first) << min;
    }
}

TEST_F(AxisFixture, LinearWalk) {
    X().StoreRange(0, 1);
    X().StoreStepSize(0.2);
    std::vector<bool> labels;
    ExpectTicks(Walk(X(), &labels), {0, 0.2, 0.4, 0.6, 0.8, 1.0});
    EXPECT_EQ(labels, std::vector<bool>(6, true));

    X().StoreRange(-150, 150);
    X().StoreStepSize(50);
    ExpectTicks(Walk(X()), {-150, -100, -50, 0, 50, 100, 150});
}

TEST_F(AxisFixture, LogarithmicWalkWithWholeDecades) {
    TAxis& y = graph->YAxis();
    y.SetLogScale(true);
    y.SetAutoStepping(true);
    Data(y, 1, 1000);
    y.SetLogMinMax();
    ASSERT_EQ(y.LogCycleDivisions(), 0);
    const std::vector<double> ticks = Walk(y);
    ExpectTicks(ticks, {1, 10, 100, 1000});
    // Compared exactly, unlike the positions above: computing each decade anew through pow10 would
    // bring in the error of its constants and break this equality.
    EXPECT_EQ(ticks[1], 10 * ticks[0]);  // scaled by exactly 10 per decade
    EXPECT_EQ(ticks[3], 10 * ticks[2]);
    // The walk used a copy: the axis's table is untouched.
    EXPECT_EQ(y.LogTicks[0], 1);
    EXPECT_EQ(y.LogTicks[1], 10);
}

TEST_F(AxisFixture, LogarithmicWalkWithTwoDivisions) {
    TAxis& y = graph->YAxis();
    y.SetLogScale(true);
    y.SetLogCycleDivisions(2);
    y.StoreRange(1, 1000);
    TTickCursor c = y.TickCursor();
    std::vector<double> ticks;
    std::vector<int> decimals;
    std::vector<bool> labels;
    // Walk is not used here because the decimals are state of the axis that the walk changes. They
    // have to be read after a tick is reached and before NextTick moves on to the following one.
    for (double t = y.FirstTick(c); t < 1000 + 999 * 0.001;) {
        ticks.push_back(t);
        decimals.push_back(y.LabelDecimals());
        const TTick next = y.NextTick(c, t);
        labels.push_back(next.Labelled);
        t = next.Value;
    }
    ExpectTicks(ticks, {1, 2, 5, 10, 20, 50, 100, 200, 500, 1000});
    EXPECT_EQ(labels, std::vector<bool>(10, true));
    EXPECT_EQ(decimals, std::vector<int>(10, 0));

    // The decimals follow the decade of the tick: set at 1, 10, 100 ... only.
    y.StoreRange(0.01, 1);
    // A new cursor is needed for the new range, because the table in the old one has already been
    // scaled up through the decades of the first walk.
    c = y.TickCursor();
    double t = y.FirstTick(c);
    EXPECT_NEAR(t, 0.01, 1e-10);
    EXPECT_EQ(y.LabelDecimals(), 2);
    t = y.NextTick(c, t).Value;  // 0.02: decimals unchanged
    // A marker that no rule would produce for this range. It has to survive the step to 0.05 and
    // be replaced at 0.1, where a new decade begins.
    y.StoreLabelDecimals(7);
    t = y.NextTick(c, t).Value;  // 0.05
    EXPECT_EQ(y.LabelDecimals(), 7);
    t = y.NextTick(c, t).Value;  // 0.1: a decade value
    EXPECT_NEAR(t, 0.1, 1e-9);
    EXPECT_EQ(y.LabelDecimals(), 1);
}

TEST_F(AxisFixture, LogarithmicFirstTickStartsAtTheFirstMantissaInRange) {
    TAxis& y = graph->YAxis();
    y.SetLogScale(true);
    struct Row {
        int n;
        double min;
        double first;
        int decimals;
    };
    // With two divisions the first mantissa at or above 3 is 5, and for 6 it is 10. The row at
    // 0.03 needs a tolerance in the comparison: 3 x pow10(-2) comes out slightly below 0.03, and a
    // strict test against Min would skip to the next mantissa.
    const Row rows[] = {
        {2, 3, 5, 0},       {2, 6, 10, 0},  {2, 1000, 1000, 0}, {0, 0.5, 1, 0},
        {5, 0.03, 0.03, 3},  // five divisions: one decimal more
        {9, 250, 250, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.min);
        y.SetLogCycleDivisions(std::uint16_t(r.n));
        y.StoreRange(r.min, r.min * 100);
        y.SetAutoLabelDecimals(false);  // the logarithmic rule applies regardless
        TTickCursor c = y.TickCursor();
        EXPECT_NEAR(y.FirstTick(c), r.first, 1e-8 * r.first);
        EXPECT_EQ(y.LabelDecimals(), r.decimals);
    }
}

TEST_F(AxisFixture, LogarithmicAxisInLinearFallbackWalksLinearly) {
    TAxis& y = graph->YAxis();
    y.SetLogScale(true);
    y.SetAutoStepping(true);
    Data(y, 2, 5);
    y.SetLogMinMax();
    ASSERT_TRUE(y.LinearFallback);
    // The layout for 2..5 sets a linear step as well, and the walk has to use that step although
    // LogScale is still on.
    EXPECT_DOUBLE_EQ(y.StepSize(), 0.5);
    ExpectTicks(Walk(y), {1.5, 2, 2.5, 3, 3.5, 4, 4.5, 5, 5.5});
}

TEST_F(AxisFixture, DateWalks) {
    struct Row {
        Dateticks type;
        double min, max;
        std::vector<std::string> ticks;
    };
    // Each Min except the one of 1 January 1999 lies between two boundaries, so the first tick is
    // the next boundary and not Min itself. The five-minute row also crosses midnight, and the
    // monthly ones cross a year end.
    const Row rows[] = {
        {dt_5minute, At(2024, 3, 5, 23, 47), At(2024, 3, 6, 0, 5),
         {"2024-03-05 23:50:00", "2024-03-05 23:55:00", "2024-03-06 00:00:00", "2024-03-06 00:05:00"}},
        {dt_halfhourly, At(2024, 3, 5, 10, 10), At(2024, 3, 5, 11, 30),
         {"2024-03-05 10:30:00", "2024-03-05 11:00:00", "2024-03-05 11:30:00"}},
        {dt_weekly, At(2024, 3, 6), At(2024, 3, 24),
         {"2024-03-10 00:00:00", "2024-03-17 00:00:00", "2024-03-24 00:00:00"}},
        {dt_monthly, At(2023, 11, 15, 12), At(2024, 2, 1),
         {"2023-12-01 00:00:00", "2024-01-01 00:00:00", "2024-02-01 00:00:00"}},
        {dt_2monthly, At(2023, 10, 15), At(2024, 3, 1),
         {"2023-11-01 00:00:00", "2024-01-01 00:00:00", "2024-03-01 00:00:00"}},
        {dt_quarterly, At(2023, 5, 2), At(2024, 1, 1), {"2023-07-01 00:00:00", "2023-10-01 00:00:00", "2024-01-01 00:00:00"}},
        {dt_annually, At(1999, 1, 1), At(2001, 6, 1), {"1999-01-01 00:00:00", "2000-01-01 00:00:00", "2001-01-01 00:00:00"}},
        {dt_decade, At(1985, 3, 1), At(2010, 1, 1), {"1990-01-01 00:00:00", "2000-01-01 00:00:00", "2010-01-01 00:00:00"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(int(r.type));
        TAxis& a = graph->XAxis();
        a.SetShowAsTime(true);
        a.SetDateTickType(r.type);
        a.StoreRange(r.min, r.max);
        // A value that the walk must not overwrite, checked after it for each tick type.
        a.StoreLabelDecimals(4);
        std::vector<std::string> shown;
        for (double t : Walk(a)) shown.push_back(Show(t));
        EXPECT_EQ(shown, r.ticks);
        EXPECT_EQ(a.LabelDecimals(), 4);  // date ticks leave the decimals alone
    }

    TAxis& a = graph->XAxis();
    a.SetDateTickType(dt_custom);
    a.StoreRange(45000.3, 45001);
    a.StoreStepSize(0.25);
    // Custom ticks start at Min itself and not at a multiple of the step, which would be 45000.5.
    // The fourth tick would be 45001.05, past the drawing limit of 45001.0007.
    ExpectTicks(Walk(a), {45000.3, 45000.55, 45000.8});
}

// ---------------------------------------------------------------------------
// Label decimals

TEST_F(AxisFixture, LinearLabelDecimalsFollowTheStep) {
    // The count follows the decade of the step and not its digits: 2.5e-5 gets five decimals,
    // although writing it out in full takes six. Steps of 1 and more get none.
    const std::pair<double, int> rows[] = {{0.2, 1}, {0.05, 2}, {1, 0}, {10, 0}, {0.001, 3}, {2.5e-5, 5}, {1e6, 0}};
    for (auto [step, decimals] : rows) {
        X().StoreRange(0, 100 * step);
        X().StoreStepSize(step);
        X().AutoDecimals();
        EXPECT_EQ(X().LabelDecimals(), decimals) << step;
    }
    X().SetAutoLabelDecimals(false);
    X().StoreLabelDecimals(6);
    // With automatic decimals on, this step would give 1, so the 6 that remains after FirstTick
    // shows that the setting is respected. On a logarithmic axis it would not be.
    X().StoreStepSize(0.2);
    TTickCursor c = X().TickCursor();
    X().FirstTick(c);
    EXPECT_EQ(X().LabelDecimals(), 6);
}
