// Axis scaling and ticks: ranges and steps from the data range (linear,
// logarithmic and date/time), ranges for axes without data, the logarithmic
// tick table, the tick walks and the number of label decimals. Nothing here
// draws.
//
// Numeric conventions: lg(x) = ln(x) x 0.4342944818 and
// pow10(e) = exp(e x 2.30258509354147635), exact inverses of each other (so
// pow10(1) is 10.0000000055); intermediates are long double (x87 extended);
// every value stored into an axis field is a double, and a value that does
// not fit a double raises EOverflow instead of being stored. Truncation to a
// 32-bit integer goes through the checked Trunc.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <utility>

#include "DateTime.h"
#include "Exceptions.h"
#include "Numeric.h"
#include "Plotek.h"

namespace {

using ext = long double;

constexpr ext kLgFactor = 0.4342944818L;
constexpr ext kLn10 = 2.30258509354147635L;

// Decimal logarithm; EInvalidOp for values that are not positive (or NaN),
// EOverflow for an infinite argument.
ext Lg(ext x) {
    if (std::isnan(x) || !(x > 0)) throw EInvalidOp(kInvalidOpMessage);
    if (std::isinf(x)) throw EOverflow(kOverflowMessage);
    return std::log(x) * kLgFactor;
}

ext Pow10(ext e) {
    const ext r = std::exp(e * kLn10);
    if (!std::isfinite(r)) throw EOverflow(kOverflowMessage);
    return r;
}

// a / b with the platform's floating-point errors instead of inf or NaN.
ext Div(ext a, ext b) {
    if (std::isnan(a) || std::isnan(b)) throw EInvalidOp(kInvalidOpMessage);
    if (b == 0) {
        if (a == 0) throw EInvalidOp(kInvalidOpMessage);
        throw EZeroDivide(kZeroDivideMessage);
    }
    const ext q = a / b;
    if (std::isinf(q)) throw EOverflow(kOverflowMessage);
    return q;
}

// Toward zero as a 32-bit integer. The range is checked in extended
// precision before anything is converted, then the exact integral value
// passes through the checked helper.
std::int32_t TruncX(ext x) {
    if (!std::isfinite(x)) throw EInvalidOp(kInvalidOpMessage);
    const ext t = std::trunc(x);
    if (t < -2147483648.0L || t > 2147483647.0L) throw EInvalidOp(kInvalidOpMessage);
    return Trunc(static_cast<double>(t));
}

// An intermediate stored into an axis field.
double Store(ext v) {
    if (std::isnan(v)) throw EInvalidOp(kInvalidOpMessage);
    if (!(std::fabs(v) <= static_cast<ext>(DBL_MAX))) throw EOverflow(kOverflowMessage);
    return static_cast<double>(v);
}

// DecimalsFor(v): decimals that show a value of the size of v.
std::int32_t DecimalsFor(ext v) {
    const ext l = Lg(1.01L * v);
    return l >= 0 ? -TruncX(l) : 1 - TruncX(l);
}

// --- calendar helpers for the date/time ranges and ticks ---

struct DateParts {
    int year, month, day, hour, minute, second;
    double date;  // the day without its time
    int weekday;  // 1 = Sunday
};

DateParts Split(double v) {
    DateParts p{};
    int msec = 0;
    DecodeDateTime(v, p.year, p.month, p.day, p.hour, p.minute, p.second, msec);
    p.date = DateOf(v);
    p.weekday = DayOfWeek(v);
    return p;
}

// A day plus a whole number of minutes (0 to 1440); 1440 is the next midnight.
double AtMinutes(double date, int minutes) { return Store(ext(date) + ext(minutes) / 1440.0L); }

bool TimeIsZero(const DateParts& p) { return p.hour == 0 && p.minute == 0 && p.second == 0; }

// 1st of the month that lies count months after (year, month).
double FirstOfMonthAfter(int year, int month, int count) {
    const int index = year * 12 + (month - 1) + count;
    return EncodeDate(index / 12, index % 12 + 1, 1);
}

// The boundary of the tick type at or before v (start of a date/time range).
double BoundaryAtOrBefore(Dateticks type, double v) {
    const DateParts p = Split(v);
    const int minutes = p.hour * 60 + p.minute;
    switch (type) {
        case dt_minute:
            return AtMinutes(p.date, minutes);
        case dt_5minute:
            return AtMinutes(p.date, minutes - p.minute % 5);
        case dt_halfhourly:
            return AtMinutes(p.date, p.hour * 60 + (p.minute >= 30 ? 30 : 0));
        case dt_hourly:
            return AtMinutes(p.date, p.hour * 60);
        case dt_daily:
            return p.date;
        case dt_weekly:
            return Store(ext(p.date) - (p.weekday - 1));
        case dt_monthly:
            return EncodeDate(p.year, p.month, 1);
        case dt_2monthly:
            return EncodeDate(p.year, p.month % 2 == 0 ? p.month - 1 : p.month, 1);
        case dt_quarterly:
            return EncodeDate(p.year, (p.month - 1) / 3 * 3 + 1, 1);
        case dt_annually:
            return EncodeDate(p.year, 1, 1);
        case dt_decade:
            return EncodeDate(p.year / 10 * 10, 1, 1);
        case dt_century:
            return EncodeDate(p.year / 100 * 100, 1, 1);
        case dt_custom:
            break;
    }
    return v;
}

// The boundary of the tick type at or after v (end of a date/time range and
// the first date tick).
double BoundaryAtOrAfter(Dateticks type, double v) {
    const DateParts p = Split(v);
    const int minutes = p.hour * 60 + p.minute;
    const bool monthStart = p.day == 1 && TimeIsZero(p);
    switch (type) {
        case dt_minute:
            return AtMinutes(p.date, minutes + (p.second != 0 ? 1 : 0));
        case dt_5minute:
            if (p.minute % 5 == 0 && p.second == 0) return AtMinutes(p.date, minutes);
            return AtMinutes(p.date, minutes - p.minute % 5 + 5);
        case dt_halfhourly:
            if (p.minute == 0 && p.second == 0) return AtMinutes(p.date, minutes);
            if (p.minute >= 30) return AtMinutes(p.date, (p.hour + 1) * 60);
            return AtMinutes(p.date, p.hour * 60 + 30);
        case dt_hourly:
            return AtMinutes(p.date, p.hour * 60 + (p.minute != 0 || p.second != 0 ? 60 : 0));
        case dt_daily:
            return TimeIsZero(p) ? p.date : Store(ext(p.date) + 1);
        case dt_weekly:
            return Store(ext(p.date) + 8 - p.weekday);
        case dt_monthly:
        case dt_2monthly:
        case dt_quarterly: {
            int index = p.year * 12 + (p.month - 1) + (monthStart ? 0 : 1);
            if (type == dt_2monthly && (index % 12 + 1) % 2 == 0) ++index;
            if (type == dt_quarterly)
                while ((index % 12) % 3 != 0) ++index;
            return EncodeDate(index / 12, index % 12 + 1, 1);
        }
        case dt_annually:
        case dt_decade:
        case dt_century: {
            const int y = p.month == 1 && monthStart ? p.year : p.year + 1;
            const int unit = type == dt_annually ? 1 : type == dt_decade ? 10 : 100;
            return EncodeDate((y + unit - 1) / unit * unit, 1, 1);
        }
        case dt_custom:
            break;
    }
    return v;
}

}  // namespace

// ==========================================================================
// Linear ranges

double TAxis::GetStep() const {
    const ext r = ext(max_) - ext(min_);
    if (std::isnan(r) || !(r > 0)) throw Exception(kGetStepMessage);
    const ext m = graph_.Appearance().MinSteps();
    ext l = Lg(r);
    if (l < 0) l = l - 1;
    const ext p = Pow10(TruncX(l * 1.001L));
    ext step;
    if (m <= r / p)
        step = p;
    else if (m <= 2 * r / p)
        step = 0.5L * p;
    else if (m <= 5 * r / p)
        step = 0.2L * p;
    else if (m <= 10 * r / p)
        step = 0.1L * p;
    else if (m <= 20 * r / p)
        step = 0.05L * p;
    else if (m <= 50 * r / p)
        step = 0.02L * p;
    else
        step = 0.01L * p;
    // Below the smallest double the step would round to 0; the smallest
    // positive double is the finest step such a range can have (the range
    // holds it at least once).
    const double stored = Store(step);
    return stored > 0 ? stored : std::numeric_limits<double>::denorm_min();
}

void TAxis::SetMinMax() {
    if (oMin > oMax) throw Exception(kSetMinMaxImpossibleMessage);
    if (oMin == oMax) {
        const double v = oMin;
        if (v == 0) {
            min_ = -1;
            max_ = 1;
            stepSize_ = GetStep();
            return;
        }
        if (v < 0) {
            min_ = Store(1.2L * v);
            max_ = 0;
        } else {
            min_ = 0;
            max_ = Store(1.2L * v);
        }
        stepSize_ = GetStep();
        max_ = Store(TruncX(Div(max_, stepSize_)) * ext(stepSize_));
        return;
    }
    min_ = oMin;
    max_ = oMax;
    const ext maxSteps = graph_.Appearance().MaxSteps();
    if (autoStepping_ || !(stepSize_ > 0) || 1.0L / maxSteps > ext(stepSize_) / (ext(max_) - ext(min_)))
        stepSize_ = GetStep();
    const ext s = stepSize_;

    min_ = Store(TruncX(Div(min_, s)) * s);
    if (oMin < 0) min_ = Store(min_ - s);
    if (oMin - 0.01L * s < min_) min_ = Store(min_ - s);

    max_ = Store(TruncX(Div(max_, s)) * s + s);
    if (oMax < 0) max_ = Store(max_ - s);
    if (oMax + 0.01L * s > max_) max_ = Store(max_ + s);

    // Snap to zero when the data come close to it compared with the range.
    const ext range = ext(max_) - ext(min_);
    if (oMin > 0 && oMin / range < 0.25L)
        min_ = 0;
    else if (oMax < 0 && -oMax / range < 0.25L)
        max_ = 0;

    if (min_ >= max_) throw Exception(kSetMinMaxFailedMessage);
}

// ==========================================================================
// Logarithmic ranges and the tick table

void TAxis::BuildLogTicks() {
    static constexpr double k0[] = {1, 10};
    static constexpr double k1[] = {1, 5, 10};
    static constexpr double k2[] = {1, 2, 5, 10};
    static constexpr double k5[] = {1, 1.5, 2, 3, 5, 7, 10};
    static constexpr double k7[] = {1, 1.5, 2, 3, 4, 5, 6, 8, 10};
    static constexpr double k9[] = {1, 1.2, 1.5, 2, 2.5, 3, 4, 5, 6, 8, 10};
    const std::uint16_t n = std::min<std::uint16_t>(logCycleDivisions_, 9);
    std::pair<const double*, std::uint16_t> table;
    if (n == 0)
        table = {k0, 0};
    else if (n == 1)
        table = {k1, 1};
    else if (n <= 3)
        table = {k2, 2};
    else if (n <= 6)
        table = {k5, 5};
    else if (n <= 8)
        table = {k7, 7};
    else
        table = {k9, 9};
    logCycleDivisions_ = table.second;
    LogTicks.fill(0);
    std::copy(table.first, table.first + table.second + 2, LogTicks.begin());
}

void TAxis::AutoLogDivisions() {
    const ext q = Div(graph_.Appearance().MinSteps(), Lg(Div(max_, min_)));
    std::uint16_t n;
    if (q > 10)
        n = 9;
    else if (q > 8)
        n = 7;
    else if (q > 6)
        n = 5;
    else if (q > 3)
        n = 2;
    else if (q > 2)
        n = 1;
    else
        n = 0;
    logCycleDivisions_ = n;
    BuildLogTicks();
}

void TAxis::SetLogMinMax() {
    min_ = oMin;
    max_ = oMax;
    if (oMin == oMax) min_ = Store(0.5L * oMax);

    // Mantissa in [1, 10) and power of ten.
    auto split = [](double v, bool oneIsTen, ext& mantissa, ext& power) {
        const ext l = Lg(v);
        std::int32_t e = TruncX(l);
        if (l < 0 && ext(e) != l) e = e - 1;
        if (oneIsTen && l == 0) e = -1;  // 1 splits into 10 x 0.1
        mantissa = Pow10(l - e);
        power = Pow10(e);
    };
    ext mMin, pMin, mMax, pMax;
    split(min_, false, mMin, pMin);
    split(max_, true, mMax, pMax);

    if (autoStepping_) AutoLogDivisions();

    const ext ratio = Div(max_, min_);
    if (ratio < 4) {
        LinearFallback = true;
        SetMinMax();
    } else if (ratio < 30) {
        LinearFallback = false;
        const std::uint16_t n = logCycleDivisions_;
        ext below = LogTicks[0];
        for (std::uint16_t i = 0; i <= n; ++i)
            if (LogTicks[i] <= mMin) below = std::max<ext>(below, LogTicks[i]);
        ext above = 10;
        for (std::uint16_t i = n; i >= 1; --i)
            if (LogTicks[i] >= mMax) above = LogTicks[i];
        min_ = Store(below * pMin);
        max_ = Store(above * pMax);
    } else {
        LinearFallback = false;
        min_ = Store(pMin);
        max_ = Store(10 * pMax);
    }
}

// ==========================================================================
// Date/time ranges

double TAxis::DateStep() const {
    switch (dateTickType_) {
        case dt_minute:
            return Store(1.0L / 1440);
        case dt_5minute:
            return Store(5.0L / 1440);
        case dt_halfhourly:
            return Store(1.0L / 48);
        case dt_hourly:
            return Store(1.0L / 24);
        case dt_daily:
            return 1;
        case dt_weekly:
            return 7;
        case dt_monthly:
            return 30;
        case dt_2monthly:
            return 61;
        case dt_quarterly:
            return 91;
        case dt_annually:
            return 365;
        case dt_decade:
            return 3654;
        case dt_century:
            return 36540;
        case dt_custom:
            break;
    }
    return GetStep();
}

void TAxis::SetTimeMinMax() {
    if (!(ext(oMax) - ext(oMin) > 0 && oMin >= 1)) return;
    if (dateTickType_ == dt_custom) {
        SetMinMax();
        return;
    }
    min_ = BoundaryAtOrBefore(dateTickType_, oMin);
    max_ = BoundaryAtOrAfter(dateTickType_, oMax);
}

// ==========================================================================
// Automatic sizing

bool TAxis::NoDataRange() {
    if (!logScale_) {
        if (showAsTime_) {
            // The axis follows the clock: the five date steps ending now.
            max_ = Now();
            min_ = Store(ext(max_) - 5 * ext(DateStep()));
            return true;
        }
        bool result = true;
        if (min_ == max_) {
            const double v = min_;
            if (v == 0) {
                min_ = -1;
                max_ = 1;
            } else if (v < 0) {
                max_ = 0;
            } else {
                min_ = 0;
            }
        } else if (min_ > max_) {
            std::swap(min_, max_);
        } else {
            result = false;
        }
        stepSize_ = GetStep();
        return result;
    }
    bool result = false;
    if (min_ > max_) {
        std::swap(min_, max_);
        result = true;
    }
    if (max_ <= 0) {
        min_ = 1;
        max_ = 10;
    } else if (min_ <= 0) {
        min_ = Store(0.1L * max_);
    }
    return result;
}

bool TAxis::AutoSize() {
    if (ext(oMax) - ext(oMin) < minScaleLength_) oMax = Store(ext(oMin) + minScaleLength_);
    if (!graph_.HasDataOn(this)) return NoDataRange();
    if (!autoSizing_) return false;
    if (logScale_) {
        // Data that are not positive leave the range alone; the axis is then
        // usually invalid and the graph shows its error caption.
        if (oMin <= 0) return false;
        SetLogMinMax();
    } else if (showAsTime_) {
        SetTimeMinMax();
    } else {
        SetMinMax();
    }
    return min_ != oMin || max_ != oMax;
}

// ==========================================================================
// Tick walks and label decimals

TTickCursor TAxis::TickCursor() const {
    TTickCursor c;
    c.LogTicks = LogTicks;
    c.N = logCycleDivisions_;
    c.TickIndex = TickIndex;
    c.LinearFallback = LinearFallback;
    return c;
}

void TAxis::AutoDecimals() {
    if (!autoLabelDecimals_) return;
    labelDecimals_ = std::max(DecimalsFor(1.01L * stepSize_), 0);
}

void TAxis::SetLogDecimals(double v, std::uint16_t n) {
    labelDecimals_ = std::max(DecimalsFor(1.01L * v) + (n >= 5 ? 1 : 0), 0);
}

double TAxis::FirstDateTick() const {
    if (dateTickType_ == dt_custom) return min_;
    return BoundaryAtOrAfter(dateTickType_, min_);
}

double TAxis::NextDateTick(double t) const {
    switch (dateTickType_) {
        case dt_minute:
            return Store(ext(t) + 1.0L / 1440);
        case dt_5minute:
            return Store(ext(t) + 5.0L / 1440);
        case dt_halfhourly:
            return Store(ext(t) + 1.0L / 48);
        case dt_hourly:
            return Store(ext(t) + 1.0L / 24);
        case dt_daily:
            return Store(ext(t) + 1);
        case dt_weekly:
            return Store(ext(t) + 7);
        case dt_monthly:
        case dt_2monthly:
        case dt_quarterly: {
            int y, m, d;
            DecodeDate(t, y, m, d);
            return FirstOfMonthAfter(y, m, dateTickType_ == dt_monthly ? 1 : dateTickType_ == dt_2monthly ? 2 : 3);
        }
        case dt_annually:
        case dt_decade:
        case dt_century: {
            int y, m, d;
            DecodeDate(t, y, m, d);
            return EncodeDate(y + (dateTickType_ == dt_annually ? 1 : dateTickType_ == dt_decade ? 10 : 100), 1, 1);
        }
        case dt_custom:
            break;
    }
    return Store(ext(t) + stepSize_);
}

double TAxis::FirstTick(TTickCursor& cursor) {
    if (!logScale_ || cursor.LinearFallback) {
        if (showAsTime_) return FirstDateTick();
        const ext s = stepSize_;
        const double sum = Store(ext(min_) + 0.01L * s);
        ext t = TruncX(Div(sum, s)) * s;
        if (min_ < 0) t = t - s;
        if (t + 0.01L * s < min_) t = t + s;
        AutoDecimals();
        return Store(t);
    }
    // Start of the decade that holds Min.
    ext l = Lg(min_);
    if (l < 0) l = l - 1;
    ext d = Pow10(TruncX(l * 1.001L));
    if (d > min_) d = 0.1L * d;
    const std::uint16_t last = cursor.N + 1;
    for (std::uint16_t i = 0; i <= last; ++i) cursor.LogTicks[i] = Store(cursor.LogTicks[i] * d);
    std::uint16_t index = last;
    for (std::uint16_t i = 0; i <= last; ++i)
        if (cursor.LogTicks[i] >= 0.999L * min_) {
            index = i;
            break;
        }
    if (index == last) {
        for (std::uint16_t i = 0; i <= last; ++i) cursor.LogTicks[i] = Store(cursor.LogTicks[i] * 10.0L);
        index = 0;
    }
    cursor.TickIndex = index;
    const double v = cursor.LogTicks[index];
    SetLogDecimals(v, cursor.N);
    return v;
}

TTick TAxis::NextTick(TTickCursor& cursor, double t) {
    if (!logScale_ || cursor.LinearFallback) {
        if (showAsTime_) return {NextDateTick(t), true};
        return {Store(ext(t) + stepSize_), true};
    }
    const std::uint16_t last = cursor.N + 1;
    ++cursor.TickIndex;
    if (cursor.TickIndex >= last) {
        for (std::uint16_t i = 0; i <= last; ++i) cursor.LogTicks[i] = Store(cursor.LogTicks[i] * 10.0L);
        cursor.TickIndex = 0;
    }
    const double v = cursor.LogTicks[cursor.TickIndex];
    if (cursor.TickIndex == 0) SetLogDecimals(v, cursor.N);
    return {v, true};
}
