#pragma once
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class QFile;

namespace pelmora {

// The work report: an append-only list of lines kept for the whole run.
//
// A server runs for months, so memory holds only the newest lines (what the
// report window and the mobile administrator see); older lines move, in
// order, to a spill file in the report folder of the program folder. The
// dated file gets every line: the spilled ones, then those in memory. When
// the spill file cannot be written, every line stays in memory instead.
class WorkReport : public QObject {
    Q_OBJECT
public:
    // Lines kept in memory by default.
    static constexpr int kDefaultKeptLines = 20000;

    explicit WorkReport(QObject* parent = nullptr);
    ~WorkReport() override;

    // An event line: "[" + date and time + "]" + text. The text almost
    // always begins with a blank.
    void append(const QString& text);
    // A line without the date (separators, counter copies).
    void appendPlain(const QString& line);

    // The newest lines, oldest first (all of them until the spill starts).
    const QStringList& lines() const { return lines_; }
    // Every line appended during the run, spilled ones included.
    qint64 count() const { return spilled_ + lines_.size(); }
    bool isEmpty() const { return count() == 0; }

    // How many lines memory keeps at least; at most twice as many before
    // the older half is spilled. For tests and long runs.
    void setKeptLines(int lines);
    // The spill file, empty while nothing has been spilled.
    QString spillPath() const;

    // The dated file name for a moment: "Date_" + date + "____Time_" + time +
    // "_report.rtf", every character of the date and time texts that is not
    // a digit replaced by "_".
    static QString datedFileName(const QDateTime& moment);
    // Writes lines as plain text, CR LF after each, in Windows-1251.
    static bool writeLines(const QString& path, const QStringList& lines);
    // Writes the whole report to <program folder>/report/<dated name>,
    // creating the folder when it is missing; nothing when the report is
    // empty. False when the file could not be written.
    bool saveDated(const QDateTime& moment) const;

signals:
    void lineAppended(const QString& line);

private:
    void spill();

    QStringList lines_;
    qint64 spilled_ = 0;
    int keptLines_ = kDefaultKeptLines;
    std::unique_ptr<QFile> spillFile_;
    bool spillFailed_ = false;
};

}  // namespace pelmora
