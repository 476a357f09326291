#pragma once
#include <QObject>
#include <QString>
#include <QStringList>

namespace pelmora {

// The work report: an append-only list of lines kept for the whole run.
class WorkReport : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // An event line: "[" + date and time + "]" + text. The text almost
    // always begins with a blank.
    void append(const QString& text);
    // A line without the date (separators, counter copies).
    void appendPlain(const QString& line);

    const QStringList& lines() const { return lines_; }
    bool isEmpty() const { return lines_.isEmpty(); }

    // The dated file name for a moment: "Date_" + date + "____Time_" + time +
    // "_report.rtf", every character of the date and time texts that is not
    // a digit replaced by "_".
    static QString datedFileName(const QDateTime& moment);
    // Writes lines as plain text, CR LF after each, in Windows-1251.
    static bool writeLines(const QString& path, const QStringList& lines);
    // Writes the report to <program folder>/report/<dated name>; nothing
    // when the report is empty. False when the file could not be written.
    bool saveDated(const QDateTime& moment) const;

signals:
    void lineAppended(const QString& line);

private:
    QStringList lines_;
};

}  // namespace pelmora
