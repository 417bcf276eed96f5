// Calendar and clock. A date/time is a double counting days since
// 30 December 1899; the fraction is the time of day. For values before that
// day the integer part (toward zero) is the day and the absolute fraction the
// time of day, so -1.25 is 29 December 1899, 06:00.
//
// Valid dates run from 1 January 0001 to 31 December 9999.
#pragma once

#include <cstdint>
#include "Export.h"

PLOTEK_PUBLIC_BEGIN

using TDateTime = double;

inline constexpr const char* kDateEncodeMessage = "Invalid argument to date encode";
inline constexpr const char* kTimeEncodeMessage = "Invalid argument to time encode";

inline constexpr double kHoursPerDay = 24;
inline constexpr double kMinsPerDay = 24 * 60;
inline constexpr double kSecsPerDay = 24 * 60 * 60;
inline constexpr std::int64_t kMSecsPerDay = 24LL * 60 * 60 * 1000;

// Day numbers of the first and the last valid date.
inline constexpr std::int32_t kMinDateDay = -693593;  // 1 January 0001
inline constexpr std::int32_t kMaxDateDay = 2958465;  // 31 December 9999

bool IsLeapYear(int year);
// Days in a month of a year; EConvertError "Invalid argument to date encode"
// for a month outside 1..12 or a year outside 1..9999.
int DaysInMonth(int year, int month);

// Day number of a date; EConvertError "Invalid argument to date encode" for a
// year outside 1..9999 or a month or day that does not exist.
TDateTime EncodeDate(int year, int month, int day);
// Fraction of a day; EConvertError "Invalid argument to time encode" unless
// 0 <= hour < 24, 0 <= min < 60, 0 <= sec < 60 and 0 <= msec < 1000.
TDateTime EncodeTime(int hour, int min, int sec, int msec);
// Date plus time of day, following the sign convention above.
TDateTime EncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec);

// Splitting rounds the time of day to the nearest millisecond (a time that
// rounds up to 24:00 is midnight of the following day). NaN, infinities and
// values outside the valid dates raise EInvalidOp.
void DecodeDate(TDateTime dt, int& year, int& month, int& day);
void DecodeTime(TDateTime dt, int& hour, int& min, int& sec, int& msec);
void DecodeDateTime(TDateTime dt, int& year, int& month, int& day, int& hour, int& min, int& sec,
                    int& msec);

// Day of the week, 1 = Sunday ... 7 = Saturday (EInvalidOp as decoding).
int DayOfWeek(TDateTime dt);

// The day and the time of day apart: DateOf(-1.25) = -1, TimeOf(-1.25) = 0.25.
// Both follow the millisecond rounding of the decoders.
TDateTime DateOf(TDateTime dt);
TDateTime TimeOf(TDateTime dt);

// Current local date and time, today's date (time 00:00), current time of day.
TDateTime Now();
TDateTime Date();
TDateTime Time();

PLOTEK_PUBLIC_END
