/*
 * Turns dates and times into text and back, using a locale's short date and long time formats. The
 * year is rewritten to four digits and the time zone field is dropped. Formats splits each format
 * into tokens, rewrites them and keeps the locale's original short date format as well, so parsing
 * can fall back to a two-digit year. The free functions share a thread-local Formats for the
 * system locale, rebuilt only when that locale changes. nowText() also caches its text per second
 * and per rebuild.
 */
#include "platform/DateTimeText.h"

#include <limits>
#include <optional>
#include <vector>

namespace pelmora::datetime {

// TZ is set only when it is unset, so a zone given in the environment is kept.
void readLocalZoneOnce()
{
    if (!qEnvironmentVariableIsSet("TZ"))
        qputenv("TZ", ":/etc/localtime");
}


namespace {

constexpr int kTwoDigitYearBase = 1950;

// One piece of a date/time format: a run of one character, or a quoted
// literal (copied as it is).
struct Token {
    QString text;
    bool quoted = false;
    // Matches only unquoted runs, so a quoted literal such as 'yy' or 't' is never rewritten or
    // dropped.
    bool is(QChar letter) const { return !quoted && text.startsWith(letter); }
};

std::vector<Token> tokenize(const QString& format)
{
    std::vector<Token> tokens;
    qsizetype i = 0;
    while (i < format.size()) {
        const QChar c = format[i];
        qsizetype end = i + 1;
        // A quoted literal runs up to and including its closing quote, or to the end of the format
        // if there is none. For example, "dd.MM.yy" splits into "dd", ".", "MM", "." and "yy".
        if (c == u'\'') {
            const qsizetype close = format.indexOf(u'\'', i + 1);
            end = close < 0 ? format.size() : close + 1;
        } else {
            while (end < format.size() && format[end] == c)
                ++end;
        }
        tokens.push_back({format.mid(i, end - i), c == u'\''});
        i = end;
    }
    return tokens;
}

QString joined(const std::vector<Token>& tokens)
{
    QString format;
    for (const Token& token : tokens)
        format += token.text;
    return format;
}

QString withFourDigitYear(const QString& format)
{
    std::vector<Token> tokens = tokenize(format);
    for (Token& token : tokens) {
        // Only a run of exactly two y's changes: "dd.MM.yy" becomes "dd.MM.yyyy", while "y" and
        // "yyyy" stay as they are.
        if (token.is(u'y') && token.text.size() == 2)
            token.text = QStringLiteral("yyyy");
    }
    return joined(tokens);
}

// Drops every time zone field with the blanks that set it apart: those
// before it, or those after it when it leads.
QString withoutTimeZone(const QString& format)
{
    std::vector<Token> tokens = tokenize(format);
    for (std::size_t i = 0; i < tokens.size();) {
        if (!tokens[i].is(u't')) {
            ++i;
            continue;
        }
        std::size_t begin = i;
        std::size_t end = i + 1;
        // "HH:mm:ss t" loses the blank before t, giving "HH:mm:ss". "t HH:mm" loses t and the
        // blank after it. i restarts at begin because the erased tokens shift the rest left.
        if (begin > 0 && tokens[begin - 1].is(u' '))
            --begin;
        else if (end < tokens.size() && tokens[end].is(u' '))
            ++end;
        tokens.erase(tokens.begin() + begin, tokens.begin() + end);
        i = begin;
    }
    return joined(tokens);
}

std::optional<QDate> validDate(const QDate& date)
{
    return date.isValid() ? std::optional<QDate>(date) : std::nullopt;
}

// A date read with a two-digit year falls in 1900 ... 1999; move it into
// the window kTwoDigitYearBase ... + 99.
QDate inYearWindow(const QDate& date)
{
    // A year read as 1949 becomes 2049, while 1950 stays 1950.
    return date.isValid() && date.year() < kTwoDigitYearBase ? date.addYears(100) : date;
}

// The system locale's formats, made again only when that locale changes:
// every report line and phone command formats the time.
thread_local quint64 formatsMade = 0;

const Formats& systemFormats()
{
    // Each thread keeps its own cache, so no locking is needed.
    thread_local std::optional<Formats> formats;
    const QLocale system = QLocale::system();
    if (!formats || formats->locale() != system) {
        formats.emplace(system);
        ++formatsMade;
    }
    return *formats;
}

}  // namespace

Formats::Formats(const QLocale& locale)
    : locale_(locale),
      localeDate_(locale.dateFormat(QLocale::ShortFormat)),
      date_(withFourDigitYear(localeDate_)),
      time_(withoutTimeZone(locale.timeFormat(QLocale::LongFormat)))
{
}

QString Formats::dateText(const QDate& date) const { return locale_.toString(date, date_); }

QString Formats::timeText(const QTime& time) const { return locale_.toString(time, time_); }

QString Formats::dateTimeText(const QDateTime& moment) const
{
    return dateText(moment.date()) + QLatin1Char(' ') + timeText(moment.time());
}

std::optional<QDate> Formats::parseDate(const QString& text) const
{
    const QDate date = locale_.toDate(text, date_);
    // A result from the four-digit format stands, as does the result when the locale had no
    // two-digit year. Otherwise the text is read again with the locale's own format and the year
    // is moved into the window.
    if (date.isValid() || localeDate_ == date_)
        return validDate(date);
    return validDate(inYearWindow(locale_.toDate(text, localeDate_)));
}

std::optional<QDateTime> Formats::parseDateTime(const QString& text) const
{
    const QString blank(QLatin1Char(' '));
    // First tries the exact form dateTimeText() writes: date, one blank, then time.
    QDateTime moment = locale_.toDateTime(text, date_ + blank + time_);
    if (!moment.isValid() && localeDate_ != date_) {
        moment = locale_.toDateTime(text, localeDate_ + blank + time_);
        if (moment.isValid())
            moment.setDate(inYearWindow(moment.date()));
    }
    return moment.isValid() ? std::optional<QDateTime>(moment) : std::nullopt;
}

QString shortDateFormat() { return systemFormats().date(); }
QString longTimeFormat() { return systemFormats().time(); }
QString dateText(const QDate& date) { return systemFormats().dateText(date); }
QString timeText(const QTime& time) { return systemFormats().timeText(time); }
QString dateTimeText(const QDateTime& moment) { return systemFormats().dateTimeText(moment); }
QString nowText()
{
    // The text changes once a second: the local time is looked up and
    // formatted only then.
    thread_local qint64 second = std::numeric_limits<qint64>::min();
    thread_local quint64 madeWith = 0;
    thread_local QString text;
    const Formats& formats = systemFormats();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Floors negative milliseconds: now = -1 gives (-1 - 999) / 1000 = -1, whereas -1 / 1000 would
    // give 0.
    const qint64 thisSecond = now >= 0 ? now / 1000 : (now - 999) / 1000;
    // The text is rebuilt on a new second or after the formats are remade. It formats the start of
    // the second, so one text serves the whole second.
    if (thisSecond != second || madeWith != formatsMade) {
        text = formats.dateTimeText(QDateTime::fromMSecsSinceEpoch(thisSecond * 1000));
        second = thisSecond;
        madeWith = formatsMade;
    }
    return text;
}
std::optional<QDate> parseDate(const QString& text) { return systemFormats().parseDate(text); }
std::optional<QDateTime> parseDateTime(const QString& text)
{
    return systemFormats().parseDateTime(text);
}

}  // namespace pelmora::datetime
