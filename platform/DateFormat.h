// Date and time formatting with pattern letters (case-insensitive):
//   d dd         day of the month, without / with a leading zero
//   ddd dddd     short / long day name (default locale)
//   ddddd dddddd the locale's short / long date
//   m mm         month number; right after h or hh they give the minutes
//   mmm mmmm     short / long month name (default locale)
//   yy yyyy      two-digit / four-digit year
//   h hh         hour (12-hour when an am/pm, a/p or ampm follows before the next h)
//   n nn s ss    minutes, seconds;   z zzz  milliseconds
//   t tt         the locale's short / long time
//   am/pm a/p    "am"/"pm" or "a"/"p", in the letter case of the pattern
//   ampm         the locale's AM / PM text
//   c            short date, then the long time unless the time is 00:00:00.000
//   /  :         the locale's date and time separators
//   '..' ".."    literal text; any other character is copied as it is
// An empty pattern formats as "c". Values that cannot be decoded raise
// EInvalidOp (see DecodeDateTime).
#pragma once

#include <QString>

#include "DateTime.h"
#include "Export.h"

PLOTEK_PUBLIC_BEGIN

QString FormatDateTime(const QString& format, TDateTime dt);

// The default locale's date and time separators (from its short formats).
QChar DateSeparator();
QChar TimeSeparator();

PLOTEK_PUBLIC_END
