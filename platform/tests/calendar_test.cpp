/*
 * Pins the calendar functions to known values. A date is a count of days from 30 December 1899
 * with the time of day as its fraction; before that day the whole part counts backwards while the
 * fraction still counts forwards from midnight. Tables drive the encoding and decoding functions
 * in both directions, including the limits of years 1 and 9999. Invalid fields given to an encoder
 * must raise EConvertError, while values that cannot be decoded must raise EInvalidOp.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

#include "DateTime.h"
#include "Exceptions.h"

namespace {

struct Ymd {
    int y, m, d;
};

void ExpectDate(TDateTime dt, Ymd want) {
    // No valid date has a zero year, month or day, so an output left unset fails the comparison.
    int y = 0, m = 0, d = 0;
    DecodeDate(dt, y, m, d);
    EXPECT_EQ(y, want.y) << dt;
    EXPECT_EQ(m, want.m) << dt;
    EXPECT_EQ(d, want.d) << dt;
}

TEST(Calendar, DayNumbersOfKnownDates) {
    // Day number, date, weekday (1 = Sunday).
    struct Case {
        double day;
        Ymd date;
        int weekday;
    } cases[] = {
        {0, {1899, 12, 30}, 7},       {1, {1899, 12, 31}, 1},        {2, {1900, 1, 1}, 2},
        {61, {1900, 3, 1}, 5},        {36526, {2000, 1, 1}, 7},      {45000, {2023, 3, 15}, 4},
        {-1, {1899, 12, 29}, 6},      {-45103, {1776, 7, 4}, 5},     {-693593, {1, 1, 1}, 2},
        {2958465, {9999, 12, 31}, 6},
    };
    // Weekdays repeat from day 0, a Saturday (7): 45000 leaves 4 when divided by 7, and four days
    // after Saturday is Wednesday, 4.
    for (const Case& c : cases) {
        EXPECT_EQ(EncodeDate(c.date.y, c.date.m, c.date.d), c.day) << c.day;
        ExpectDate(c.day, c.date);
        EXPECT_EQ(DayOfWeek(c.day), c.weekday) << c.day;
    }
}

TEST(Calendar, LeapDays) {
    EXPECT_FALSE(IsLeapYear(1900));
    EXPECT_TRUE(IsLeapYear(2000));
    EXPECT_TRUE(IsLeapYear(2024));
    EXPECT_FALSE(IsLeapYear(2023));
    EXPECT_EQ(DaysInMonth(1900, 2), 28);
    EXPECT_EQ(DaysInMonth(2000, 2), 29);
    EXPECT_EQ(DaysInMonth(2024, 2), 29);
    EXPECT_EQ(DaysInMonth(2023, 4), 30);
    // 1 January 2000 is day 36526; 31 days of January and 28 of February later comes 36585.
    EXPECT_EQ(EncodeDate(2000, 2, 29), 36585);
    EXPECT_EQ(EncodeDate(2024, 2, 29), 45351);
    // 1900 has no 29 February: the day after 28 February is 1 March.
    EXPECT_EQ(EncodeDate(1900, 3, 1) - EncodeDate(1900, 2, 28), 1);
    ExpectDate(EncodeDate(2024, 2, 29) + 1, {2024, 3, 1});
}

TEST(Calendar, InvalidDatesRaiseTheEncodeError) {
    // The rows step just outside the year, month or day range, or name a day that the month lacks
    // in that year.
    Ymd bad[] = {{0, 12, 31},   {10000, 1, 1}, {2023, 0, 1}, {2023, 13, 1}, {2023, 1, 0},
                 {2023, 1, 32}, {1900, 2, 29}, {2023, 2, 29}, {2023, 4, 31}, {-1, 1, 1}};
    for (const Ymd& b : bad) {
        // Caught by hand rather than with EXPECT_THROW because the message text is checked as
        // well.
        try {
            EncodeDate(b.y, b.m, b.d);
            ADD_FAILURE() << b.y << "-" << b.m << "-" << b.d;
        } catch (const EConvertError& e) {
            EXPECT_STREQ(e.what(), "Invalid argument to date encode");
        }
    }
    EXPECT_THROW(DaysInMonth(2023, 13), EConvertError);
    EXPECT_THROW(EncodeDateTime(10000, 1, 1, 0, 0, 0, 0), EConvertError);
}

TEST(Calendar, TimeEncodingAndItsErrors) {
    // Halves and quarters are exact in binary, so these compare exactly; the last millisecond of
    // the day is not and needs the tolerant comparison.
    EXPECT_EQ(EncodeTime(12, 0, 0, 0), 0.5);
    EXPECT_EQ(EncodeTime(6, 0, 0, 0), 0.25);
    EXPECT_DOUBLE_EQ(EncodeTime(23, 59, 59, 999), 86399999.0 / 86400000.0);
    int bad[][4] = {{24, 0, 0, 0}, {0, 60, 0, 0}, {0, 0, 60, 0}, {0, 0, 0, 1000}, {-1, 0, 0, 0}, {0, 0, 0, -1}};
    for (const auto& b : bad) {
        try {
            EncodeTime(b[0], b[1], b[2], b[3]);
            ADD_FAILURE() << b[0] << ":" << b[1] << ":" << b[2] << "." << b[3];
        } catch (const EConvertError& e) {
            EXPECT_STREQ(e.what(), "Invalid argument to time encode");
        }
    }
}

TEST(Calendar, FractionsAreTimesOfDay) {
    struct Case {
        double value;
        int h, n, s, ms;
    } cases[] = {
        {45000.0, 0, 0, 0, 0},
        {45000.5, 12, 0, 0, 0},
        {45000.25, 6, 0, 0, 0},
        {45000.75, 18, 0, 0, 0},
        {0.5, 12, 0, 0, 0},  // not 11:59:59.999
        {1.0 / 3.0, 8, 0, 0, 0},
        {2.0 / 3.0, 16, 0, 0, 0},
        {1.0 / 1440.0, 0, 1, 0, 0},
        {45000 + (13 * 3600 + 4 * 60 + 5.678) / 86400.0, 13, 4, 5, 678},
        {-1.25, 6, 0, 0, 0},  // before the epoch the absolute fraction is the time
        {-0.75, 18, 0, 0, 0},
    };
    // Fractions such as 1/3 have no exact double, so decoding must round to the nearest
    // millisecond: a third of 86400000 is 28800000 ms, 8:00, where truncation could give
    // 7:59:59.999. Near 45000 a double resolves about 0.6 microseconds, enough to recover 5.678
    // seconds.
    for (const Case& c : cases) {
        // Starts at -1 because 0 is a valid result and would hide an output that was never
        // written.
        int h = -1, n = -1, s = -1, ms = -1;
        DecodeTime(c.value, h, n, s, ms);
        EXPECT_EQ(h, c.h) << c.value;
        EXPECT_EQ(n, c.n) << c.value;
        EXPECT_EQ(s, c.s) << c.value;
        EXPECT_EQ(ms, c.ms) << c.value;
    }
}

TEST(Calendar, EncodeAndDecodeRoundTripOnBothSidesOfTheEpoch) {
    struct Case {
        int y, m, d, h, n, s, ms;
        double expected;
    } cases[] = {
        {1899, 12, 29, 6, 0, 0, 0, -1.25},
        {1899, 12, 30, 6, 0, 0, 0, 0.25},
        {2023, 3, 15, 18, 0, 0, 0, 45000.75},
        {1, 1, 1, 23, 59, 59, 999, -693593 - 86399999.0 / 86400000.0},
        {9999, 12, 31, 23, 59, 59, 999, 2958465 + 86399999.0 / 86400000.0},
        {1776, 7, 4, 12, 30, 15, 250, -45103 - (12 * 3600 + 30 * 60 + 15.25) / 86400.0},
    };
    // Before the epoch the time is subtracted from the day number: 6:00 on 29 December 1899 is -1
    // - 0.25 = -1.25. Numeric order therefore does not follow time order there, as -1.25 is later
    // than -1.
    for (const Case& c : cases) {
        const TDateTime dt = EncodeDateTime(c.y, c.m, c.d, c.h, c.n, c.s, c.ms);
        EXPECT_DOUBLE_EQ(dt, c.expected);
        int y, m, d, h, n, s, ms;
        DecodeDateTime(dt, y, m, d, h, n, s, ms);
        EXPECT_EQ((std::array<int, 7>{y, m, d, h, n, s, ms}),
                  (std::array<int, 7>{c.y, c.m, c.d, c.h, c.n, c.s, c.ms}))
            << dt;
    }
    // The day is cut toward zero and the time is positive; rounding down would give -2 and 0.75
    // instead.
    EXPECT_EQ(DateOf(-1.25), -1);
    EXPECT_EQ(TimeOf(-1.25), 0.25);
    EXPECT_EQ(DateOf(45000.75), 45000);
}

TEST(Calendar, TimeRoundingUpToMidnightCarriesIntoTheNextDay) {
    // 23:59:59.9996 rounds to midnight: the next day, away from the epoch.
    const double almost = 0.9999999999;
    int h, n, s, ms;
    DecodeTime(45000 + almost, h, n, s, ms);
    EXPECT_EQ(h * 3600000 + n * 60000 + s * 1000 + ms, 0);
    ExpectDate(45000 + almost, {2023, 3, 16});
    EXPECT_EQ(DayOfWeek(45000 + almost), 5);
    // On the negative side the carry goes to the earlier date: -1.9999999999 becomes day -2 and
    // -0.9999999999 becomes day -1.
    ExpectDate(-1 - almost, {1899, 12, 28});
    ExpectDate(-almost, {1899, 12, 29});
}

TEST(Calendar, UndecodableValuesRaiseInvalidOp) {
    // Doubles near 2958466 are about 4.7e-10 apart, so the literal ending in .99999999999 is
    // stored as 2958466.0 and is out of range too. 3e9 does not even fit a 32-bit day number.
    const double bad[] = {std::numeric_limits<double>::quiet_NaN(),
                          std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity(),
                          1e300,
                          -1e300,
                          2958466.0,  // 1 January 10000
                          -693594.0,  // 31 December 0000
                          2958465.99999999999,
                          3e9};
    for (double v : bad) {
        int a, b, c, d;
        EXPECT_THROW(DecodeDate(v, a, b, c), EInvalidOp) << v;
        EXPECT_THROW(DecodeTime(v, a, b, c, d), EInvalidOp) << v;
        EXPECT_THROW(DayOfWeek(v), EInvalidOp) << v;
    }
}

TEST(Calendar, ClockReadsAPlausibleLocalTime) {
    const TDateTime before = Now();
    // Read between the two clock values so that the checks hold even when midnight passes during
    // the test: today may then be the day after before, but it is never later than after.
    const TDateTime today = Date();
    const TDateTime after = Now();
    EXPECT_LE(before, after);
    EXPECT_GT(before, EncodeDate(2020, 1, 1));
    EXPECT_EQ(today, std::floor(today));
    EXPECT_LE(today, after);
    EXPECT_GT(today + 1, before);
    const TDateTime t = Time();
    EXPECT_GE(t, 0);
    EXPECT_LT(t, 1);
}

}  // namespace
