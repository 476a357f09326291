#pragma once
// A fresh database with a few messages and journal entries written
// directly, and readers of what CHAT and ZHURNAL hold afterwards.
#include "AccountsFixture.h"

#include <QStringList>

namespace pelmora::test {

class MessagesDatabase : public AccountsDatabase {
public:
    void addMessage(int number, const QString& from, const QString& ip, const QVariant& to, const QVariant& text,
                    const QVariant& read = QVariant())
    {
        run(QStringLiteral("INSERT INTO CHAT (CHAT_NP, CHAT_NAMECLIENT, CHAT_IP, CHAT_FORCLIENT, CHAT_TEXT, "
                           "CHAT_DATACLOSE) VALUES (?, ?, ?, ?, ?, ?)"),
            {number, from, ip, to, text, read});
    }
    void addEntry(int number, const QString& moment, const QString& client, const QString& link,
                  const QString& comment, const QString& ip = QStringLiteral("127.0.0.9"))
    {
        run(QStringLiteral("INSERT INTO ZHURNAL (TZ_NUMBER, TZ_DATATIME, TZ_IP, TZ_NAMECLIENT, TZ_DATABASE_LINK, "
                           "TZ_KOMENT) VALUES (?, ?, ?, ?, ?, ?)"),
            {number, moment, ip, client, link, comment});
    }
    // One line per CHAT row in number order:
    // "np|from|ip|to|text|read" (NULL as "~").
    QStringList chat()
    {
        QStringList lines;
        const fb::ResultTable rows = run(QStringLiteral(
            "SELECT CHAT_NP, CHAT_NAMECLIENT, CHAT_IP, CHAT_FORCLIENT, CHAT_TEXT, CHAT_DATACLOSE FROM CHAT "
            "ORDER BY CHAT_NP"));
        for (const auto& row : rows.rows) {
            QStringList fields;
            for (const QVariant& v : row)
                fields << (v.isNull() ? QStringLiteral("~") : v.toString());
            lines << fields.join(QLatin1Char('|'));
        }
        return lines;
    }
    QList<int> numbers(const QString& table, const QString& key)
    {
        QList<int> keys;
        for (const auto& row :
             run(QStringLiteral("SELECT ") + key + QStringLiteral(" FROM ") + table + QStringLiteral(" ORDER BY ") + key)
                 .rows)
            keys << row.first().toInt();
        return keys;
    }
    // A trigger that fails every insert, update or delete of one row of
    // CHAT (by number, or by receiver for inserts).
    void failOnChatRow(int number, const QString& receiver = QStringLiteral("-"))
    {
        run(QStringLiteral("CREATE EXCEPTION TEST_FAIL 'injected failure'"));
        run(QStringLiteral("CREATE TRIGGER TEST_FAIL_CHAT FOR CHAT BEFORE INSERT OR UPDATE OR DELETE AS "
                           "BEGIN "
                           "  IF ((NOT INSERTING AND OLD.CHAT_NP = %1) OR (INSERTING AND NEW.CHAT_FORCLIENT = '%2')) "
                           "THEN EXCEPTION TEST_FAIL; "
                           "END")
                .arg(number)
                .arg(receiver));
    }
};

}  // namespace pelmora::test
