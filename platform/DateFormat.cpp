/*
 * Builds date and time text by walking a pattern once from left to right. FormatDateTime makes a
 * fresh Formatter for each call; Run classifies the character at the current position, appends the
 * matching text to out_ and moves past the whole field. Two fields depend on their surroundings:
 * an m after an hour means minutes, and an hour looks ahead for an am/pm mark. The date value is
 * decoded once, when a field first needs it, and names, separators and ready-made formats come
 * from the default locale.
 */
#include "DateFormat.h"

#include <QDate>
#include <QLocale>
#include <QTime>
#include <optional>

namespace {

// First character of a Qt date/time format that is neither a letter nor part
// of quoted text: the separator the locale puts between the fields.
QChar FirstSeparator(const QString& qtFormat, QChar fallback) {
    // In "dd.MM.yy" the letters are skipped and '.' is returned; spaces are skipped too, so a
    // format with nothing else gives the fallback.
    bool quoted = false;
    for (QChar c : qtFormat) {
        if (c == u'\'') {
            quoted = !quoted;
        } else if (!quoted && !c.isLetter() && !c.isSpace()) {
            return c;
        }
    }
    return fallback;
}

// The locale's long time format without its time-zone field: a time of day
// formatted here has no zone.
QString LongTimeFormat(const QLocale& locale) {
    const QString qtFormat = locale.timeFormat(QLocale::LongFormat);
    QString out;
    bool quoted = false;
    for (QChar c : qtFormat) {
        // Quotes are copied along with their text, since QLocale still has to interpret them, and
        // a t inside them stays. "HH:mm:ss t" becomes "HH:mm:ss" after the trim.
        if (c == u'\'') quoted = !quoted;
        if (!quoted && c == u't') continue;
        out += c;
    }
    return out.trimmed();
}

struct Fields {
    int year, month, day, hour, min, sec, msec;
};

// Serves one Run call: out_ is never cleared, so a second run would append to the first result.
class Formatter {
public:
    Formatter(TDateTime dt) : dt_(dt) {}

    QString Run(const QString& format) {
        if (format.isEmpty()) {
            AppendC();
            return out_;
        }
        fmt_ = format;
        const qsizetype n = fmt_.size();
        qsizetype i = 0;
        QChar lastToken;
        while (i < n) {
            const QChar starter = fmt_[i];
            QChar token = starter.toUpper();
            if (token >= u'A' && token <= u'Z') {
                // lastToken is the last pattern letter seen; separators and quoted text do not
                // change it. In "hh:mm mm" the first mm is minutes and is stored as N, so the
                // second one is the month again.
                if (token == u'M' && lastToken == u'H') token = u'N';
                lastToken = token;
            }
            switch (token.unicode()) {
                case u'Y': {
                    const qsizetype count = Count(i);
                    if (count <= 2) AppendNumber(F().year % 100, 2);
                    else AppendNumber(F().year, 4);
                    i += count;
                    break;
                }
                case u'M': {
                    const qsizetype count = Count(i);
                    // The run length doubles as the minimum width, so May is "5" for m and "05"
                    // for mm.
                    if (count <= 2) AppendNumber(F().month, static_cast<int>(count));
                    else out_ += locale_.monthName(F().month, count == 3 ? QLocale::ShortFormat : QLocale::LongFormat);
                    i += count;
                    break;
                }
                case u'D': {
                    const qsizetype count = Count(i);
                    if (count <= 2) {
                        AppendNumber(F().day, static_cast<int>(count));
                    } else if (count <= 4) {
                        // QLocale numbers days from Monday = 1 to Sunday = 7.
                        const int sundayFirst = DayOfWeek(dt_);
                        // DayOfWeek starts at Sunday = 1, so Sunday becomes 7 and Monday goes from
                        // 2 to 1.
                        const int qtDay = sundayFirst == 1 ? 7 : sundayFirst - 1;
                        out_ += locale_.dayName(qtDay, count == 3 ? QLocale::ShortFormat : QLocale::LongFormat);
                    } else {
                        out_ += locale_.toString(QDate(F().year, F().month, F().day),
                                                 count == 5 ? QLocale::ShortFormat : QLocale::LongFormat);
                    }
                    i += count;
                    break;
                }
                case u'H': {
                    const qsizetype count = Count(i);
                    int hour = F().hour;
                    // The search starts behind this run, because another h ends it.
                    if (TwelveHourFollows(i + count)) {
                        // Midnight and noon both give 0 here and are shown as 12; 13 becomes 1.
                        hour %= 12;
                        if (hour == 0) hour = 12;
                    }
                    AppendNumber(hour, count <= 1 ? 1 : 2);
                    i += count;
                    break;
                }
                case u'N': {
                    // Counts the letters actually written: n, or m after an hour.
                    const qsizetype count = Count(i);
                    AppendNumber(F().min, count <= 1 ? 1 : 2);
                    i += count;
                    break;
                }
                case u'S': {
                    const qsizetype count = Count(i);
                    AppendNumber(F().sec, count <= 1 ? 1 : 2);
                    i += count;
                    break;
                }
                case u'Z': {
                    const qsizetype count = Count(i);
                    // 7 milliseconds print as "7" for z or zz and as "007" from zzz on.
                    AppendNumber(F().msec, count <= 2 ? 1 : 3);
                    i += count;
                    break;
                }
                case u'T': {
                    const qsizetype count = Count(i);
                    if (count <= 1) AppendTime(locale_.timeFormat(QLocale::ShortFormat));
                    else AppendTime(LongTimeFormat(locale_));
                    i += count;
                    break;
                }
                case u'C': {
                    AppendC();
                    // A longer run such as "ccc" is consumed whole and prints the date once.
                    i += Count(i);
                    break;
                }
                case u'A': {
                    const QStringView rest = QStringView(fmt_).mid(i);
                    const bool pm = F().hour >= 12;
                    if (rest.startsWith(u"am/pm", Qt::CaseInsensitive)) {
                        // The letters are cut from the pattern itself, which keeps their case:
                        // "AM/PM" at 15:00 yields "PM".
                        out_ += rest.mid(pm ? 3 : 0, 2);
                        i += 5;
                    } else if (rest.startsWith(u"a/p", Qt::CaseInsensitive)) {
                        out_ += rest.mid(pm ? 2 : 0, 1);
                        i += 3;
                    } else if (rest.startsWith(u"ampm", Qt::CaseInsensitive)) {
                        out_ += pm ? locale_.pmText() : locale_.amText();
                        i += 4;
                    } else {
                        out_ += starter;
                        ++i;
                    }
                    break;
                }
                case u'/':
                    out_ += DateSeparator();
                    ++i;
                    break;
                case u':':
                    out_ += TimeSeparator();
                    ++i;
                    break;
                case u'\'':
                case u'"': {
                    // Literal text up to the matching quote (or the end).
                    qsizetype j = i + 1;
                    while (j < n && fmt_[j] != starter) ++j;
                    // Only the same kind of quote closes the text, so "it's" in double quotes
                    // keeps its apostrophe. With no closing quote j equals n and the rest of the
                    // pattern is taken.
                    out_ += QStringView(fmt_).mid(i + 1, j - i - 1);
                    i = j < n ? j + 1 : n;
                    break;
                }
                default:
                    out_ += starter;
                    ++i;
                    break;
            }
        }
        return out_;
    }

private:
    // Decodes the value on first use, so a pattern of literal text alone
    // formats any value.
    const Fields& F() {
        if (!fields_) {
            Fields f{};
            DecodeDateTime(dt_, f.year, f.month, f.day, f.hour, f.min, f.sec, f.msec);
            fields_ = f;
        }
        return *fields_;
    }

    // Length of the run of the letter at i (either case).
    qsizetype Count(qsizetype i) const {
        const QChar c = fmt_[i].toUpper();
        qsizetype j = i;
        while (j < fmt_.size() && fmt_[j].toUpper() == c) ++j;
        return j - i;
    }

    // Whether an am/pm, a/p or ampm field follows from position i before
    // the next hour field (quoted text skipped): that makes the hour 12-hour.
    bool TwelveHourFollows(qsizetype i) const {
        // Null while outside quoted text; inside, it holds the quote that must close it.
        QChar quote;
        for (; i < fmt_.size(); ++i) {
            const QChar c = fmt_[i];
            if (!quote.isNull()) {
                if (c == quote) quote = QChar();
                continue;
            }
            if (c == u'\'' || c == u'"') {
                quote = c;
            } else if (c == u'h' || c == u'H') {
                // An am/pm mark belongs to the nearest hour before it: in "h:nn - h:nn am/pm" the
                // first hour stays on the 24-hour clock.
                return false;
            } else if (c == u'a' || c == u'A') {
                const QStringView rest = QStringView(fmt_).mid(i);
                return rest.startsWith(u"am/pm", Qt::CaseInsensitive) ||
                       rest.startsWith(u"a/p", Qt::CaseInsensitive) ||
                       rest.startsWith(u"ampm", Qt::CaseInsensitive);
            }
        }
        return false;
    }

    // width is a minimum: short values are filled with zeros, longer ones are never cut.
    void AppendNumber(int value, int width) { out_ += QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0')); }

    void AppendTime(const QString& qtFormat) {
        out_ += locale_.toString(QTime(F().hour, F().min, F().sec, F().msec), qtFormat);
    }

    void AppendC() {
        out_ += locale_.toString(QDate(F().year, F().month, F().day), QLocale::ShortFormat);
        // A single millisecond is enough to bring in the time; at exact midnight only the date
        // appears.
        if (F().hour != 0 || F().min != 0 || F().sec != 0 || F().msec != 0) {
            out_ += u' ';
            AppendTime(LongTimeFormat(locale_));
        }
    }

    TDateTime dt_;
    QString fmt_;
    QString out_;
    QLocale locale_;
    // Empty until F() decodes dt_; all fields then come from that one decoding.
    std::optional<Fields> fields_;
};

}  // namespace

// The locale is looked up on every call, so a changed default takes effect at once.
QChar DateSeparator() { return FirstSeparator(QLocale().dateFormat(QLocale::ShortFormat), u'/'); }

QChar TimeSeparator() { return FirstSeparator(QLocale().timeFormat(QLocale::ShortFormat), u':'); }

QString FormatDateTime(const QString& format, TDateTime dt) { return Formatter(dt).Run(format); }
