#pragma once
#include <QDate>
#include <QDateTime>
#include <QString>
#include <optional>

namespace pelmora::datetime {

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

}  // namespace pelmora::datetime
