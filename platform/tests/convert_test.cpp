/*
 * Pins down how numbers are read from and written to text under different default locales. Tables
 * of inputs are run through the raising and the Try forms of the conversions, covering range
 * limits, rounding, signs, malformed text and exact error messages. The functions under test take
 * no locale argument, so LocaleScope switches the process-wide default around a case and puts it
 * back. The last test joins both directions by reading back what FloatToStr wrote.
 */
#include <gtest/gtest.h>

#include <QLocale>
#include <ostream>
#include <cmath>
#include <limits>

#include "Convert.h"
#include "Exceptions.h"

// Readable failure output for Qt strings.
[[maybe_unused]] static void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

// Runs a test under a given default locale and restores the previous one.
class LocaleScope {
public:
    // The initializer runs before the body, so saved_ holds the default as it was before the
    // switch. Nested scopes unwind in reverse order and end with the outermost saved locale.
    explicit LocaleScope(QLocale::Language language) : saved_(QLocale()) { QLocale::setDefault(QLocale(language)); }
    ~LocaleScope() { QLocale::setDefault(saved_); }

private:
    QLocale saved_;
};

std::string Expected(const char* pattern, const QString& text) {
    return QString::fromUtf8(pattern).arg(text).toStdString();
}

// Only EConvertError is turned into text; another exception type would escape and fail the test.
// The fallback "no error" differs from the expected messages, so a wrongly accepted text shows up
// in the comparison.
std::string FloatError(const QString& text) {
    try {
        StrToFloat(text);
    } catch (const EConvertError& e) {
        return e.what();
    }
    return "no error";
}

std::string IntError(const QString& text) {
    try {
        StrToInt(text);
    } catch (const EConvertError& e) {
        return e.what();
    }
    return "no error";
}

TEST(StrToFloat, ReadsNumbersWithTheLocaleSeparator) {
    // The same text can mean different things by locale: "1,000" is 1 in German, where the comma
    // is the decimal separator, and is rejected in English, because group separators are not
    // accepted. 1e-400 is too small for a double and reads as 0 instead of raising.
    struct Case {
        QLocale::Language language;
        const char* text;
        double value;
    } cases[] = {
        {QLocale::English, "1.5", 1.5},      {QLocale::English, "-2.25", -2.25},
        {QLocale::English, "+3", 3},         {QLocale::English, "  42  ", 42},
        {QLocale::English, ".5", 0.5},       {QLocale::English, "5.", 5},
        {QLocale::English, "1.5E3", 1500},   {QLocale::English, "2e-3", 0.002},
        {QLocale::English, "1e-400", 0},     {QLocale::English, "4.9e-324", 4.9e-324},
        {QLocale::English, "1.7976931348623157e308", 1.7976931348623157e308},
        {QLocale::German, "1,5", 1.5},       {QLocale::German, "-0,125", -0.125},
        {QLocale::German, "1,5E3", 1500},    {QLocale::German, "1,000", 1},
    };
    for (const Case& c : cases) {
        LocaleScope scope(c.language);
        // Compared without a tolerance: the result must be the very double the compiler makes of
        // the literal.
        EXPECT_EQ(StrToFloat(QString::fromUtf8(c.text)), c.value) << c.text;
    }
}

TEST(StrToFloat, RejectsWhatIsNoFiniteNumber) {
    struct Case {
        QLocale::Language language;
        const char* text;
    } cases[] = {
        {QLocale::English, ""},      {QLocale::English, "   "},     {QLocale::English, "abc"},
        {QLocale::English, "1e999"}, {QLocale::English, "-1e999"},  {QLocale::English, "nan"},
        {QLocale::English, "inf"},   {QLocale::English, "-inf"},    {QLocale::English, "1,5"},
        {QLocale::English, "1,000"}, {QLocale::English, "1.5.2"},   {QLocale::English, "1e"},
        {QLocale::English, "e5"},    {QLocale::English, "."},       {QLocale::English, "-"},
        {QLocale::English, "0x10"},  {QLocale::English, "1 2"},     {QLocale::English, "12abc"},
        {QLocale::German, "1.5"},    {QLocale::German, "1.000,5"},
    };
    for (const Case& c : cases) {
        LocaleScope scope(c.language);
        const QString text = QString::fromUtf8(c.text);
        // The message quotes the text as it was passed in, so the blanks in "   " must appear
        // between the quotes.
        EXPECT_EQ(FloatError(text), Expected("'%1' is not a valid floating point value", text));
        // A failed Try call must leave the caller's variable alone; 7 is a value that none of the
        // texts would give.
        double untouched = 7;
        EXPECT_FALSE(TryStrToFloat(text, untouched)) << c.text;
        EXPECT_EQ(untouched, 7);
    }
}

// Long digit strings with exponents that offset them: the value is the
// correctly rounded one whatever the lengths, so what is beyond the double
// range one way raises and the other way reads as 0.
TEST(StrToFloat, LongDigitStringsWithLargeExponents) {
    LocaleScope scope(QLocale::English);
    // With two million zeros after the point, the digit 1 stands for 10^-2000001, so e2000002
    // brings it back to 10. In front of the point, 1 followed by the zeros is 10^2000000, and
    // e-2000001 makes it 0.1. Judging by the exponent alone would get both wrong.
    const QString zeros(2000000, u'0');
    // The 23-digit exponents do not fit a 64-bit integer, yet their sign must still decide between
    // raising and 0, and a zero mantissa must give 0 regardless. The last four rows sit on either
    // side of a rounding midpoint: half the smallest double, and halfway between the largest
    // double and 2^1024.
    struct Case {
        const char* name;
        QString text;
        double value;  // NaN: raises
    } cases[] = {
        {"SmallMantissaHugeExponentOverflows", "0." + zeros + "1e2000400", NAN},      // 1e399
        {"SmallMantissaHugeExponentFits", "0." + zeros + "1e2000002", 10},
        {"SmallMantissaLargeExponentUnderflows", "0." + zeros + "1e1999000", 0},   // 1e-1001
        {"LongIntegerNegativeExponentFits", "1" + zeros + "e-2000001", 0.1},
        {"LongIntegerNegativeExponentOverflows", "1" + zeros + "e-1999000", NAN},  // 1e1000
        {"LongIntegerEndlessNegativeExponent", "1" + zeros + "e-99999999999999999999999", 0},
        {"EndlessExponentOverflows", "1e99999999999999999999999", NAN},
        {"EndlessNegativeExponentUnderflows", "-1e-99999999999999999999999", -0.0},
        {"ZeroWithEndlessExponent", "0." + zeros + "e99999999999999999999999", 0},
        {"BelowHalfTheSmallestDouble", "2.4703282292062327e-324", 0},
        {"AboveHalfTheSmallestDouble", "2.4703282292062328e-324", 4.9406564584124654e-324},
        {"RoundsDownToTheLargestDouble", "1.7976931348623158e308", 1.7976931348623157e308},
        {"RoundsUpBeyondTheLargestDouble", "1.7976931348623159e308", NAN},
    };
    for (const Case& c : cases) {
        double v = 7;
        const bool ok = TryStrToFloat(c.text, v);
        // NaN compares unequal even to itself, so the marker has to be tested with isnan.
        if (std::isnan(c.value)) {
            EXPECT_FALSE(ok) << c.name << " read as " << v;
            EXPECT_EQ(v, 7) << c.name;
        } else {
            EXPECT_TRUE(ok) << c.name;
            EXPECT_EQ(v, c.value) << c.name;
            // -0.0 == 0.0 holds, so the comparison above would not notice a lost minus sign.
            EXPECT_EQ(std::signbit(v), std::signbit(c.value)) << c.name;
        }
    }
    EXPECT_THROW(StrToFloat(cases[0].text), EConvertError);
}

TEST(StrToInt, ReadsDecimalIntegersInRange) {
    EXPECT_EQ(StrToInt("0"), 0);
    EXPECT_EQ(StrToInt(" -17 "), -17);
    EXPECT_EQ(StrToInt("+8"), 8);
    EXPECT_EQ(StrToInt("2147483647"), 2147483647);
    // Written as a difference because 2147483648 does not fit an int, so its negation would have a
    // wider type.
    EXPECT_EQ(StrToInt("-2147483648"), -2147483647 - 1);
    EXPECT_EQ(StrToInt("000123"), 123);
    // Blanks are accepted around a number but not after its sign, as "- 1" shows. 2147483648 and
    // -2147483649 are each one step outside the range.
    for (const char* bad : {"", "abc", "3000000000", "2147483648", "-2147483649", "1.5", "1,000",
                            "99999999999999999999", "1e3", "- 1", "nan"}) {
        EXPECT_EQ(IntError(bad), Expected("'%1' is not a valid integer value", bad));
    }
    int v = 3;
    EXPECT_FALSE(TryStrToInt("x", v));
    EXPECT_EQ(v, 3);
    EXPECT_TRUE(TryStrToInt("12", v));
    EXPECT_EQ(v, 12);
}

TEST(FloatToStr, ShortestTextThatReadsBack) {
    // Plain notation holds up to 15 integer digits, so 123456789012345 is written out while 1e15,
    // with 16, becomes 1E15. On the small side 0.00001 is still plain and 0.000001234 is not. 0.1
    // + 0.2 needs 17 digits, since a shorter text would read back as a different double.
    struct Case {
        double value;
        const char* english;
        const char* german;
    } cases[] = {
        {0, "0", "0"},
        {1.5, "1.5", "1,5"},
        {-2.25, "-2.25", "-2,25"},
        {0.1, "0.1", "0,1"},
        {0.1 + 0.2, "0.30000000000000004", "0,30000000000000004"},
        {100, "100", "100"},
        {123456789012345, "123456789012345", "123456789012345"},
        {1e15, "1E15", "1E15"},
        {1.5e20, "1.5E20", "1,5E20"},
        {0.00001, "0.00001", "0,00001"},
        {0.000001234, "1.234E-6", "1,234E-6"},
        {12345.678, "12345.678", "12345,678"},  // no group separators
        {std::numeric_limits<double>::infinity(), "INF", "INF"},
        {-std::numeric_limits<double>::infinity(), "-INF", "-INF"},
        {std::numeric_limits<double>::quiet_NaN(), "NAN", "NAN"},
    };
    for (const Case& c : cases) {
        {
            // The inner block restores the default before the German scope is set up.
            LocaleScope scope(QLocale::English);
            EXPECT_EQ(FloatToStr(c.value), QString::fromUtf8(c.english)) << c.english;
        }
        LocaleScope scope(QLocale::German);
        EXPECT_EQ(FloatToStr(c.value), QString::fromUtf8(c.german)) << c.german;
    }
    // Round trip through the text in the locale it was written in.
    LocaleScope scope(QLocale::German);
    // Includes the smallest and the largest positive double, where a single wrong digit would read
    // back as 0, another value or an error.
    for (double v : {1.0 / 3.0, -2.0 / 7.0, 6.02214076e23, 1.6e-19, 5e-324, 1.7976931348623157e308, 123.456})
        EXPECT_EQ(StrToFloat(FloatToStr(v)), v) << v;
}

}  // namespace
