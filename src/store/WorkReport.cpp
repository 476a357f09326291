#include "store/WorkReport.h"

#include "platform/Cp1251.h"
#include "platform/DateTimeText.h"
#include "platform/ProgramFolder.h"

#include <QDateTime>
#include <QFile>

namespace pelmora {

void WorkReport::append(const QString& text)
{
    appendPlain(QLatin1Char('[') + datetime::nowText() + QLatin1Char(']') + text);
}

void WorkReport::appendPlain(const QString& line)
{
    lines_.append(line);
    emit lineAppended(line);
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
    QByteArray bytes;
    for (const QString& line : lines) {
        bytes += cp1251::encode(line);
        bytes += "\r\n";
    }
    return file.write(bytes) == bytes.size() && file.flush();
}

bool WorkReport::saveDated(const QDateTime& moment) const
{
    if (lines_.isEmpty())
        return true;
    return writeLines(programPath(QStringLiteral("report/")) + datedFileName(moment), lines_);
}

}  // namespace pelmora
