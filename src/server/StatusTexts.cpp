/*
 * Builds the texts of the status bar panels. Each function passes an English and a Russian wording
 * to tr2, then appends the number or start time. The brackets and the "][OUT=" joint sit outside
 * tr2, so both languages share them.
 */
#include "server/StatusTexts.h"

#include "platform/Language.h"

namespace pelmora::status {

QString clients(int count)
{
    return tr2(QStringLiteral("Number of clients ["), QStringLiteral("Количество клиентов [")) +
           QString::number(count) + QLatin1Char(']');
}

QString traffic(qint64 in, qint64 out)
{
    return tr2(QStringLiteral("Traffic [IN="), QStringLiteral("Трафик [IN=")) +
           QString::number(in) + QStringLiteral("][OUT=") + QString::number(out) + QLatin1Char(']');
}

QString scans(qint64 count)
{
    return tr2(QStringLiteral("Number of scans ["), QStringLiteral("Количество сканирований [")) +
           QString::number(count) + QLatin1Char(']');
}

QString stopped()
{
    return tr2(QStringLiteral("distribution is not running"), QStringLiteral("раздачи не запущены"));
}

// startTime is inserted as given; the caller does the formatting.
QString launched(const QString& startTime)
{
    return tr2(QStringLiteral(" launch = ["), QStringLiteral(" запуск = [")) + startTime +
           QLatin1Char(']');
}

}  // namespace pelmora::status
