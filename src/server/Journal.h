#pragma once
// The writer of the comment journal ZHURNAL, shared by the phone commands
// and the console.
#include <QDateTime>
#include <QString>

namespace pelmora {

class Runner;

// The link of a comment on row `position` of a menu table:
// "<CommentTableMenu>" table "</CommentTableMenu>".
QString menuCommentLink(const QString& table);
// The link of a comment on a message: "<CommentTableMsg></CommentTableMsg>".
QString messageCommentLink();
// TZ_DATABASE_LINK: "<N>" position "</N>" followed by the link.
QString journalDatabaseLink(int position, const QString& link);

// Adds one ZHURNAL row with the sentinel-guarded insert on `runner` (the
// general runner): TZ_DATATIME = `time` as date-time text, TZ_IP, TZ_NAMECLIENT,
// TZ_DATABASE_LINK = journalDatabaseLink(position, link), TZ_KOMENT.
// Commits at its end; throws fb::Error on failure and leaves the
// transaction open for the next operation to commit.
void AppendJournalEntry(Runner& runner, const QString& ip, const QString& name,
                        const QString& link, int position, const QString& comment,
                        const QDateTime& time);

}  // namespace pelmora
