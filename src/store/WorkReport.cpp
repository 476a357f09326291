/*
 * Keeps the work report: timestamped lines held in memory, announced through lineAppended, and
 * saved to a dated file in the report folder. Each line is cut to kMaxLineLength and counted. When
 * the lines or characters reach twice their kept bounds, the oldest lines move to a spill file
 * named by the process id, bringing memory back within both bounds. If the spill file cannot be
 * opened or written, the oldest lines are dropped instead and one notice says so. saveDated makes
 * the spill file the dated file and appends the lines still in memory, and the destructor removes
 * a spill file that was never saved.
 */
#include "store/WorkReport.h"

#include "platform/Metrics.h"
#include "platform/Cp1251.h"
#include "platform/DateTimeText.h"
#include "platform/Language.h"
#include "platform/ProgramFolder.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <cstdio>

namespace pelmora {

namespace {

// Writes lines to file in pieces of about a megabyte, so that no copy of
// the whole is made.
bool writeEncoded(QFile& file, const QStringList& lines, qsizetype from, qsizetype count)
{
    // A piece is written once it reaches 1 MiB or at the last line, each line as cp1251 followed
    // by CRLF. With count 0 nothing is written and only flush runs.
    constexpr qsizetype kPiece = 1 << 20;
    QByteArray piece;
    for (qsizetype i = from; i < from + count; ++i) {
        piece += cp1251::encode(lines[i]);
        piece += "\r\n";
        if (piece.size() >= kPiece || i + 1 == from + count) {
            if (file.write(piece) != piece.size())
                return false;
            piece.resize(0);
        }
    }
    return file.flush();
}

QString reportFolder()
{
    return programPath(QStringLiteral("report/"));
}

}  // namespace

WorkReport::WorkReport(QObject* parent) : QObject(parent) {}

WorkReport::~WorkReport()
{
    if (spillFile_)
        spillFile_->remove();
}

QString WorkReport::cut(const QString& text, qsizetype length)
{
    if (text.size() <= length)
        return text;
    // A text of 10 characters cut to 4 keeps 4 characters plus a marker giving the full length,
    // 10, in the language tr2 picks.
    return text.left(length) +
           tr2(QStringLiteral("\u2026 [cut: %1 characters]"), QStringLiteral("\u2026 [обрезано: %1 символов]"))
               .arg(text.size());
}

QString WorkReport::phoneText(const QString& text)
{
    QString shown = cut(text, kMaxPhoneText);
    // A line break from a phone would start a line of its own in the
    // files and on the console: a forged event.
    for (QChar& c : shown) {
        // Tabs and every other character below 0x20 become spaces as well.
        if (c.unicode() < 0x20)
            c = QLatin1Char(' ');
    }
    return shown;
}

void WorkReport::append(const QString& text)
{
    appendPlain(QLatin1Char('[') + datetime::nowText() + QLatin1Char(']') + text);
}

void WorkReport::appendPlain(const QString& line)
{
    const QString kept = cut(line, kMaxLineLength);
    // Counts every line appended, including lines later spilled or dropped.
    ++Metrics::process().reportLines;
    lines_.append(kept);
    characters_ += kept.size();
    // Spilling is tried until it fails once; after that, each overflow goes straight to drop. A
    // spill that fails in this same call falls through to drop, so memory still shrinks.
    if (overBounds()) {
        if (!spillFailed_)
            spill();
        if (spillFailed_)
            drop();
    }
    emit lineAppended(kept);
}

void WorkReport::setKeptLines(int lines)
{
    keptLines_ = std::max(1, lines);
}

void WorkReport::setKeptCharacters(qsizetype characters)
{
    keptCharacters_ = std::max<qsizetype>(1, characters);
}

QString WorkReport::spillPath() const
{
    return spillFile_ ? spillFile_->fileName() : QString();
}

bool WorkReport::overBounds() const
{
    // Trimming starts only at twice a bound and goes back to within it. With 1000 kept lines, a
    // spill runs at the 2000th line and moves 1000, so it runs once every 1000 appends, not on
    // each one.
    return lines_.size() >= 2 * qsizetype(keptLines_) || characters_ >= 2 * keptCharacters_;
}

// The oldest lines to move so that what stays is within both bounds; the
// newest line always stays.
qsizetype WorkReport::movingCount() const
{
    // First the lines beyond keptLines_, then more of the oldest while characters still exceed
    // keptCharacters_, never reaching the last line. Three lines of 5 characters, with 2 lines and
    // 4 characters kept: moving starts at 1 with 10 characters left, takes one more (5 left), and
    // stops because only the last line remains.
    qsizetype moving = std::max<qsizetype>(0, lines_.size() - keptLines_);
    qsizetype left = characters_;
    for (qsizetype i = 0; i < moving; ++i)
        left -= lines_[i].size();
    while (left > keptCharacters_ && moving < lines_.size() - 1)
        left -= lines_[moving++].size();
    return moving;
}

void WorkReport::spill()
{
    if (!spillFile_) {
        // The file opens with Truncate, so a leftover part file from an earlier process with the
        // same id is overwritten.
        QDir().mkpath(reportFolder());
        auto file = std::make_unique<QFile>(reportFolder() + QStringLiteral(".work-report-") +
                                            QString::number(QCoreApplication::applicationPid()) +
                                            QStringLiteral(".part"));
        if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            spillFailed_ = true;
            return;
        }
        spillFile_ = std::move(file);
    }
    const qsizetype moving = movingCount();
    // When the write fails, the lines stay in memory and none are counted as spilled.
    if (!writeEncoded(*spillFile_, lines_, 0, moving)) {
        spillFailed_ = true;
        return;
    }
    for (qsizetype i = 0; i < moving; ++i)
        characters_ -= lines_[i].size();
    lines_.remove(0, moving);
    spilled_ += moving;
}

void WorkReport::drop()
{
    const qsizetype moving = movingCount();
    for (qsizetype i = 0; i < moving; ++i)
        characters_ -= lines_[i].size();
    lines_.remove(0, moving);
    // The notice is posted only by the first call that actually drops lines; a call that moves
    // nothing leaves dropped_ at 0.
    const bool first = dropped_ == 0;
    dropped_ += moving;
    if (first && moving > 0) {
        // Said once; the line itself may be dropped later, like any other.
        const QString notice = QLatin1Char('[') + datetime::nowText() + QLatin1Char(']') +
                               tr2(QStringLiteral(" The report folder cannot be written: the oldest lines of the "
                                                  "work report are no longer kept"),
                                   QStringLiteral(" Папка отчетов недоступна для записи: старые строки отчета "
                                                  "работы больше не хранятся"));
        lines_.append(notice);
        characters_ += notice.size();
        emit lineAppended(notice);
    }
}

// Each character other than a digit becomes '_', so separators such as '.' or ':' from the date
// and time text give a usable file name.
static QString digitsOnly(QString text)
{
    for (QChar& c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            c = QLatin1Char('_');
    }
    return text;
}

QString WorkReport::datedFileName(const QDateTime& moment)
{
    return QStringLiteral("Date_") + digitsOnly(datetime::dateText(moment.date())) +
           QStringLiteral("____Time_") + digitsOnly(datetime::timeText(moment.time())) +
           QStringLiteral("_report.rtf");
}

bool WorkReport::writeLines(const QString& path, const QStringList& lines)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && writeEncoded(file, lines, 0, lines.size());
}

bool WorkReport::saveDated(const QDateTime& moment)
{
    // An empty report counts as saved and creates no file.
    if (isEmpty())
        return true;
    QDir().mkpath(reportFolder());
    const QString path = reportFolder() + datedFileName(moment);
    QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Truncate;
    // The rename keeps the spilled bytes without copying them. On success the spill file is
    // released, so the destructor does not delete the dated file and the next spill opens a new
    // one.
    if (spillFile_) {
        // The spilled lines are already in the report folder, in order: the
        // spill file becomes the dated one, whatever its size.
        if (spillFile_->flush() &&
            std::rename(QFile::encodeName(spillFile_->fileName()).constData(),
                        QFile::encodeName(path).constData()) == 0) {
            spillFile_.reset();
            mode = QIODevice::WriteOnly | QIODevice::Append;
        } else {
            // When the rename fails, the spill file is copied in 1 MiB reads into the dated file,
            // which is truncated first, and it stays open as the spill file.
            QFile file(path);
            QFile spilled(spillFile_->fileName());
            if (!file.open(mode) || !spilled.open(QIODevice::ReadOnly))
                return false;
            while (!spilled.atEnd()) {
                const QByteArray piece = spilled.read(1 << 20);
                if (piece.isEmpty() || file.write(piece) != piece.size())
                    return false;
            }
            mode = QIODevice::WriteOnly | QIODevice::Append;
        }
    }
    QFile file(path);
    // The lines still in memory follow the spilled ones, in order.
    return file.open(mode) && writeEncoded(file, lines_, 0, lines_.size());
}

}  // namespace pelmora
