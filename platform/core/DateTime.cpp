/*
 * Converts between calendar fields and a double that counts days from a fixed epoch, using the
 * chrono calendar for the date arithmetic. Encoding checks the fields, then builds a day number
 * and a day fraction separately before joining them. Reading a value back goes through Split,
 * which checks the range and rounds to whole milliseconds, so the decoders, the weekday and the
 * date and time parts agree on one rounding. The clock functions encode local time and take their
 * parts from that.
 */
#include "DateTime.h"

#include <chrono>
#include <cmath>
#include <ctime>

#include "Exceptions.h"
#include "Numeric.h"

namespace {

using namespace std::chrono;

constexpr sys_days kEpoch = sys_days{year{1899} / December / 30};

// A value split into its day number and its time of day in whole milliseconds.
struct DayAndTime {
    std::int32_t day;
    std::int32_t msec;
};

DayAndTime Split(TDateTime dt) {
    // Compare as doubles before any conversion, so NaN and huge values never
    // reach an integer cast.
    if (!std::isfinite(dt) || dt <= kMinDateDay - 1.0 || dt >= kMaxDateDay + 1.0) throw EInvalidOp(kInvalidOpMessage);
    const double whole = std::trunc(dt);
    // Dropping the sign makes -0.25 and 0.25 both read as day 0, 06:00 (21600000 ms).
    const double frac = std::fabs(dt - whole);  // exact
    auto msec = static_cast<std::int64_t>(std::round(frac * static_cast<double>(kMSecsPerDay)));
    auto day = static_cast<std::int32_t>(whole);
    if (msec >= kMSecsPerDay) {
        // 23:59:59.9996 and later is midnight of the next day; before the
        // epoch the next day lies further from zero.
        msec = 0;
        day += dt < 0 ? -1 : 1;
    }
    // Rounding can carry a value that passed the first check out of range: kMaxDateDay +
    // 0.9999999999 becomes the day after the last valid one.
    if (day < kMinDateDay || day > kMaxDateDay) throw EInvalidOp(kInvalidOpMessage);
    return {day, static_cast<std::int32_t>(msec)};
}

year_month_day CivilDate(std::int32_t day) { return year_month_day{kEpoch + days{day}}; }

[[noreturn]] void DateEncodeError() { throw EConvertError(kDateEncodeMessage); }

}  // namespace

bool IsLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (y < 1 || y > 9999 || m < 1 || m > 12) DateEncodeError();
    return kDays[m - 1] + (m == 2 && IsLeapYear(y) ? 1 : 0);
}

TDateTime EncodeDate(int y, int m, int d) {
    if (y < 1 || y > 9999 || m < 1 || m > 12) DateEncodeError();
    // Leap years count here: 29 February 1900 is refused, 29 February 2000 accepted.
    if (d < 1 || d > DaysInMonth(y, m)) DateEncodeError();
    const sys_days date{year{y} / month{static_cast<unsigned>(m)} / day{static_cast<unsigned>(d)}};
    return static_cast<double>((date - kEpoch).count());
}

TDateTime EncodeTime(int h, int n, int s, int ms) {
    if (h < 0 || h >= 24 || n < 0 || n >= 60 || s < 0 || s >= 60 || ms < 0 || ms >= 1000)
        throw EConvertError(kTimeEncodeMessage);
    // At most 86399999, so the returned fraction stays below 1 and cannot spill into the next day.
    const std::int64_t total = ((h * 60LL + n) * 60 + s) * 1000 + ms;
    return static_cast<double>(total) / static_cast<double>(kMSecsPerDay);
}

TDateTime EncodeDateTime(int y, int m, int d, int h, int n, int s, int ms) {
    const TDateTime date = EncodeDate(y, m, d);
    const TDateTime time = EncodeTime(h, n, s, ms);
    // Before the epoch the time is subtracted to grow the fraction away from zero: day -1 at 06:00
    // gives -1.25, while adding would give -0.75, which decodes as day 0, 18:00.
    return date < 0 ? date - time : date + time;
}

void DecodeDate(TDateTime dt, int& y, int& m, int& d) {
    const year_month_day ymd = CivilDate(Split(dt).day);
    y = static_cast<int>(ymd.year());
    m = static_cast<int>(static_cast<unsigned>(ymd.month()));
    d = static_cast<int>(static_cast<unsigned>(ymd.day()));
}

void DecodeTime(TDateTime dt, int& h, int& n, int& s, int& ms) {
    std::int32_t t = Split(dt).msec;
    ms = t % 1000;
    t /= 1000;
    s = t % 60;
    t /= 60;
    n = t % 60;
    h = t / 60;
}

void DecodeDateTime(TDateTime dt, int& y, int& m, int& d, int& h, int& n, int& s, int& ms) {
    // An invalid value raises here, before any output is written.
    DecodeDate(dt, y, m, d);
    DecodeTime(dt, h, n, s, ms);
}

int DayOfWeek(TDateTime dt) {
    // c_encoding() counts from Sunday = 0; day 0, a Saturday, gives 6 + 1 = 7.
    return static_cast<int>(weekday{kEpoch + days{Split(dt).day}}.c_encoding()) + 1;
}

TDateTime DateOf(TDateTime dt) { return static_cast<double>(Split(dt).day); }

TDateTime TimeOf(TDateTime dt) {
    return static_cast<double>(Split(dt).msec) / static_cast<double>(kMSecsPerDay);
}

TDateTime Now() {
    const auto now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    std::tm local{};
    if (!localtime_r(&seconds, &local)) throw EConvertError(kDateEncodeMessage);
    const auto ms = static_cast<int>(
        duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    // A leap second reads as the last second of its minute.
    const int sec = local.tm_sec > 59 ? 59 : local.tm_sec;
    return EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                          local.tm_min, sec, ms < 0 ? 0 : ms);
}

TDateTime Date() { return DateOf(Now()); }

// Date() and Time() each read the clock, so a pair of calls can straddle midnight; split one Now()
// when both must match.
TDateTime Time() { return TimeOf(Now()); }
