#include "store/WorkReport.h"

#include "platform/Cp1251.h"
#include "platform/DateTimeText.h"
#include "platform/ProgramFolder.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>

#include <algorithm>

namespace pelmora {

namespace {

QByteArray encodeLines(const QStringList& lines, qsizetype from, qsizetype count)
{
    QByteArray bytes;
    for (qsizetype i = from; i < from + count; ++i) {
        bytes += cp1251::encode(lines[i]);
        bytes += "\r\n";
    }
    return bytes;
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

void WorkReport::append(const QString& text)
{
    appendPlain(QLatin1Char('[') + datetime::nowText() + QLatin1Char(']') + text);
}

void WorkReport::appendPlain(const QString& line)
{
    lines_.append(line);
    if (lines_.size() >= 2 * qsizetype(keptLines_) && !spillFailed_)
        spill();
    emit lineAppended(line);
}

void WorkReport::setKeptLines(int lines)
{
    keptLines_ = std::max(1, lines);
}

QString WorkReport::spillPath() const
{
    return spillFile_ ? spillFile_->fileName() : QString();
}

void WorkReport::spill()
{
    if (!spillFile_) {
        QDir().mkpath(reportFolder());
        auto file = std::make_unique<QFile>(reportFolder() + QStringLiteral(".work-report-") +
                                            QString::number(QCoreApplication::applicationPid()) +
                                            QStringLiteral(".part"));
        if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            // Nothing may be lost: every line stays in memory from now on.
            spillFailed_ = true;
            return;
        }
        spillFile_ = std::move(file);
    }
    const qsizetype moving = lines_.size() - keptLines_;
    const QByteArray bytes = encodeLines(lines_, 0, moving);
    if (spillFile_->write(bytes) != bytes.size() || !spillFile_->flush()) {
        spillFailed_ = true;
        return;
    }
    lines_.remove(0, moving);
    spilled_ += moving;
}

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
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray bytes = encodeLines(lines, 0, lines.size());
    return file.write(bytes) == bytes.size() && file.flush();
}

bool WorkReport::saveDated(const QDateTime& moment) const
{
    if (isEmpty())
        return true;
    QDir().mkpath(reportFolder());
    QFile file(reportFolder() + datedFileName(moment));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    if (spillFile_) {
        // The spilled lines first, copied in pieces.
        QFile spilled(spillFile_->fileName());
        if (!spilled.open(QIODevice::ReadOnly))
            return false;
        while (!spilled.atEnd()) {
            const QByteArray piece = spilled.read(1 << 20);
            if (piece.isEmpty() || file.write(piece) != piece.size())
                return false;
        }
    }
    const QByteArray bytes = encodeLines(lines_, 0, lines_.size());
    return file.write(bytes) == bytes.size() && file.flush();
}

}  // namespace pelmora
