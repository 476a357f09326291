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
// report window and the mobile administrator see), bounded both in lines
// and in characters; older lines move, in order, to a spill file in the
// report folder of the program folder. The dated file gets every line: the
// spilled ones, then those in memory. When the spill file cannot be
// written, the oldest lines beyond the bounds are dropped (and one line
// says so): memory stays bounded whatever happens to the disk.
class WorkReport : public QObject {
    Q_OBJECT
public:
    // Lines kept in memory by default.
    static constexpr int kDefaultKeptLines = 20000;
    // Characters kept in memory by default (the lines' texts together):
    // some 100 characters a line for the default number of lines, so only
    // unusually long lines bring the spill forward.
    static constexpr qsizetype kDefaultKeptCharacters = 2 * 1024 * 1024;
    // The longest line kept; a longer one is cut and marked. Far above any
    // line the program writes itself (a database error with its statement
    // is a few hundred characters), so only text from outside is cut.
    static constexpr qsizetype kMaxLineLength = 2000;
    // The most characters of one value a phone sent that a line shows:
    // twice the longest name a phone legitimately sends (logins, account
    // names and addresses are columns of at most 50 characters, table
    // names at most 30), so a real value is never cut.
    static constexpr qsizetype kMaxPhoneText = 100;

    explicit WorkReport(QObject* parent = nullptr);
    ~WorkReport() override;

    // An event line: "[" + date and time + "]" + text. The text almost
    // always begins with a blank.
    void append(const QString& text);
    // A line without the date (separators, counter copies).
    void appendPlain(const QString& line);

    // A value a phone sent, as a report line shows it: at most
    // kMaxPhoneText characters, a longer one cut and marked with its
    // length; line breaks become blanks so that it stays one line.
    static QString phoneText(const QString& text);
    // `text` cut to `length` characters with the mark of a cut, when longer.
    static QString cut(const QString& text, qsizetype length);

    // The newest lines, oldest first (all of them until the spill starts).
    const QStringList& lines() const { return lines_; }
    // Characters of the lines in memory.
    qsizetype characters() const { return characters_; }
    // Every line appended during the run, spilled and dropped ones included.
    qint64 count() const { return spilled_ + dropped_ + lines_.size(); }
    bool isEmpty() const { return count() == 0; }

    // How many lines and characters memory keeps at least; at most twice as
    // many before the older lines are spilled. For tests and long runs.
    void setKeptLines(int lines);
    void setKeptCharacters(qsizetype characters);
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
    // empty. False when the file could not be written. The program is
    // ending: the spill file becomes the dated file (renamed, not copied,
    // so the time does not grow with the report), and lines appended later
    // start a new spill.
    bool saveDated(const QDateTime& moment);

signals:
    void lineAppended(const QString& line);

private:
    bool overBounds() const;
    void spill();
    void drop();
    qsizetype movingCount() const;

    QStringList lines_;
    qsizetype characters_ = 0;
    qint64 spilled_ = 0;
    qint64 dropped_ = 0;
    int keptLines_ = kDefaultKeptLines;
    qsizetype keptCharacters_ = kDefaultKeptCharacters;
    std::unique_ptr<QFile> spillFile_;
    bool spillFailed_ = false;
};

}  // namespace pelmora
