#pragma once
#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <optional>

namespace pelmora::datetime {

// Every report line and phone command reads the local time. With TZ unset
// the C library checks /etc/localtime with a stat() at each of those reads
// (about a tenth of the server's time under load); naming the same file
// once keeps the system's zone and reads it once. Call before any thread
// starts; a zone changed later needs a restart.
void readLocalZoneOnce();

// The system's short date format (from the process locale) with the year
// always written with four digits, and its long time format.
QString shortDateFormat();
QString longTimeFormat();

QString dateText(const QDate& date);            // short date
QString timeText(const QTime& time);            // long time
QString dateTimeText(const QDateTime& moment);  // short date + ' ' + long time
QString nowText();                              // dateTimeText(now)

// Reads a text written in the short date format; nullopt when it is not one.
std::optional<QDate> parseDate(const QString& text);
// Reads a text written by dateTimeText; nullopt when it is not one.
std::optional<QDateTime> parseDateTime(const QString& text);

// The formats of one locale; the functions above use the system locale.
// A two-digit year ("yy") becomes "yyyy"; the long time loses its time
// zone ("t"), so texts stay short and read back.
class Formats {
public:
    explicit Formats(const QLocale& locale);

    const QString& date() const { return date_; }
    const QLocale& locale() const { return locale_; }
    const QString& time() const { return time_; }

    QString dateText(const QDate& date) const;
    QString timeText(const QTime& time) const;
    QString dateTimeText(const QDateTime& moment) const;
    // A text with a two-digit year (written in the locale's own short date
    // format) reads too, as a year from 1950 to 2049.
    std::optional<QDate> parseDate(const QString& text) const;
    std::optional<QDateTime> parseDateTime(const QString& text) const;

private:
    QLocale locale_;
    QString localeDate_;  // the locale's short date format, as it is
    QString date_;
    QString time_;
};

}  // namespace pelmora::datetime
