/*
 * Builds the tagged text stored in TZ_DATABASE_LINK and appends comment journal rows. For example,
 * journalDatabaseLink(3, menuCommentLink("X")) gives
 * "<N>3</N><CommentTableMenu>X</CommentTableMenu>".
 */
#include "server/Journal.h"

#include "platform/DateTimeText.h"
#include "store/Schema.h"

namespace pelmora {

QString menuCommentLink(const QString& table)
{
    return QStringLiteral("<CommentTableMenu>") + table + QStringLiteral("</CommentTableMenu>");
}

QString messageCommentLink()
{
    return QStringLiteral("<CommentTableMsg></CommentTableMsg>");
}

QString journalDatabaseLink(int position, const QString& link)
{
    return QStringLiteral("<N>") + QString::number(position) + QStringLiteral("</N>") + link;
}

void AppendJournalEntry(Runner& runner, const QString& ip, const QString& name,
                        const QString& link, int position, const QString& comment,
                        const QDateTime& time)
{
    // The time is stored as text made by datetime::dateTimeText, not as a date value. The column
    // names and the values are passed together to the sentinel-guarded insert.
    schema::sentinelGuardedInsert(
        runner, schema::SentinelTable::Zhurnal,
        {QStringLiteral("TZ_NUMBER"), QStringLiteral("TZ_DATATIME"), QStringLiteral("TZ_IP"),
         QStringLiteral("TZ_NAMECLIENT"), QStringLiteral("TZ_DATABASE_LINK"),
         QStringLiteral("TZ_KOMENT")},
        QVariantList{datetime::dateTimeText(time), ip, name, journalDatabaseLink(position, link),
                     comment});
}

}  // namespace pelmora
