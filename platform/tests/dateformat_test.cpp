/*
 * Checks the text FormatDateTime makes from a format string and a TDateTime. A fixture fixes the
 * default locale to US English before each test and restores it afterwards, so month names,
 * separators and the short date are predictable; one test switches to German on purpose. Most
 * cases format the same morning and evening, and the rest probe the 12-hour clock, the limits of
 * the calendar and values that are no date.
 */
#include <gtest/gtest.h>

#include <QLocale>
#include <ostream>
#include <limits>

#include "DateFormat.h"
#include "DateTime.h"
#include "Exceptions.h"

// Readable failure output for Qt strings.
[[maybe_unused]] static void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

class DateFormatTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The old default is saved before it is replaced, and TearDown puts it back even when a
        // test has switched locale in between.
        saved_ = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    void TearDown() override { QLocale::setDefault(saved_); }

    // Wednesday 15 March 2023, 09:05:07.008 and 21:45:30.250.
    const TDateTime morning_ = EncodeDateTime(2023, 3, 15, 9, 5, 7, 8);
    // The morning has single-digit hour, minute, second and millisecond, which tells h from hh and
    // z from zzz; the evening tells the 24-hour from the 12-hour clock.
    const TDateTime evening_ = EncodeDateTime(2023, 3, 15, 21, 45, 30, 250);

private:
    QLocale saved_;
};

TEST_F(DateFormatTest, PatternsOfTheGraphAndDesigner) {
    // Letter case does not matter in the date and time fields, but am/pm comes out in the case it
    // was written in. Quoted text is copied as it is, and a missing closing quote makes the rest
    // of the format literal.
    struct Case {
        const char* format;
        const char* morning;
        const char* evening;
    } cases[] = {
        {"dd-mmm", "15-Mar", "15-Mar"},
        {"dd/mm/yyyy hh:nn:ss", "15/03/2023 09:05:07", "15/03/2023 21:45:30"},
        {"mmm yyyy", "Mar 2023", "Mar 2023"},
        {"hh:nn", "09:05", "21:45"},
        {"dddd d mmmm yyyy", "Wednesday 15 March 2023", "Wednesday 15 March 2023"},
        {"h:nn am/pm", "9:05 am", "9:45 pm"},
        {"h:nn AM/PM", "9:05 AM", "9:45 PM"},
        {"h:nn a/p", "9:05 a", "9:45 p"},
        {"h:nn ampm", "9:05 AM", "9:45 PM"},
        {"hh:mm", "09:05", "21:45"},        // m after h: minutes
        {"h:m:s", "9:5:7", "21:45:30"},
        {"hh:mm dd/mm", "09:05 15/03", "21:45 15/03"},  // the second mm is the month again
        {"d/m/yy", "15/3/23", "15/3/23"},
        {"ddd", "Wed", "Wed"},
        {"z zzz", "8 008", "250 250"},
        {"DD-MMM-YYYY HH:NN", "15-Mar-2023 09:05", "15-Mar-2023 21:45"},
        {"yyyy'm'mm\"d\"dd", "2023m03d15", "2023m03d15"},
        {"'hh:nn' x", "hh:nn x", "hh:nn x"},
        {"'unterminated", "unterminated", "unterminated"},
        {"ddddd", "3/15/23", "3/15/23"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatDateTime(QString::fromUtf8(c.format), morning_), QString::fromUtf8(c.morning)) << c.format;
        EXPECT_EQ(FormatDateTime(QString::fromUtf8(c.format), evening_), QString::fromUtf8(c.evening)) << c.format;
    }
}

TEST_F(DateFormatTest, TwelveHourClockAtMidnightAndNoon) {
    const TDateTime midnight = EncodeDate(2024, 2, 29);
    EXPECT_EQ(FormatDateTime("h:nn am/pm", midnight), "12:00 am");
    // A TDateTime counts days, so 0.5 is noon and 13.0 / 24 is one in the afternoon.
    EXPECT_EQ(FormatDateTime("h:nn am/pm", midnight + 0.5), "12:00 pm");
    EXPECT_EQ(FormatDateTime("hh am/pm", midnight + 13.0 / 24), "01 pm");
    // Without a following am/pm the hour stays 24-hour.
    EXPECT_EQ(FormatDateTime("hh' 'hh am/pm", midnight + 13.0 / 24), "13 01 pm");
}

TEST_F(DateFormatTest, DateAndTimeShortcuts) {
    // "c" leaves the time out when it is exactly midnight; an empty format acts like "c".
    EXPECT_EQ(FormatDateTime("c", EncodeDate(2023, 3, 15)), "3/15/23");
    EXPECT_EQ(FormatDateTime("c", evening_), "3/15/23 9:45:30 PM");
    EXPECT_EQ(FormatDateTime("", evening_), "3/15/23 9:45:30 PM");
    EXPECT_EQ(FormatDateTime("t", evening_), "9:45 PM");
}

TEST_F(DateFormatTest, SeparatorsAndNamesFollowTheLocale) {
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(DateSeparator(), u'.');
    EXPECT_EQ(TimeSeparator(), u':');
    // In a format, / and : stand for the separators of the locale, so the slashes come out as dots
    // here.
    EXPECT_EQ(FormatDateTime("dd/mm/yyyy hh:nn", evening_), "15.03.2023 21:45");
    EXPECT_EQ(FormatDateTime("dddd d. mmmm", evening_), QString::fromUtf8("Mittwoch 15. März"));
}

TEST_F(DateFormatTest, BoundsAndTimesBeforeTheEpoch) {
    EXPECT_EQ(FormatDateTime("dd/mm/yyyy hh:nn:ss.zzz", EncodeDateTime(1, 1, 1, 0, 0, 0, 0)), "01/01/0001 00:00:00.000");
    EXPECT_EQ(FormatDateTime("dd/mm/yyyy hh:nn:ss.zzz", EncodeDateTime(9999, 12, 31, 23, 59, 59, 999)),
              "31/12/9999 23:59:59.999");
    // Before day 0, 30 December 1899, the fraction still counts forward from midnight: -1.25 is
    // day -1 plus 0.25 of a day, so 06:00 on the 29th and not 18:00 on the 28th.
    EXPECT_EQ(FormatDateTime("dd/mm/yyyy hh:nn ddd", -1.25), "29/12/1899 06:00 Fri");
    EXPECT_EQ(FormatDateTime("dd/mm/yy", EncodeDate(2000, 2, 29)), "29/02/00");
}

TEST_F(DateFormatTest, UndecodableValuesRaiseOnlyWhenAFieldIsWanted) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_THROW(FormatDateTime("dd-mmm", nan), EInvalidOp);
    EXPECT_THROW(FormatDateTime("yyyy", 1e20), EInvalidOp);
    EXPECT_THROW(FormatDateTime("", std::numeric_limits<double>::infinity()), EInvalidOp);
    // A format made only of quoted text never needs the date, so even NaN passes.
    EXPECT_EQ(FormatDateTime("'none'", nan), "none");
}

}  // namespace
