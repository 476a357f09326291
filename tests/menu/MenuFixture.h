#pragma once
// A fresh program folder with the initial database, opened as the program
// opens it (the shared TempDatabase), and helpers that write menu rows with
// plain SQL on the general runner.
#include "TempDatabase.h"

#include "menu/MenuModel.h"
#include "store/Schema.h"

#include <QTest>
#include <memory>

namespace pelmora::test {

class MenuDatabase : public TempDatabase {
public:
    MenuDatabase()
    {
        if (!ok())
            qFatal("initial database not opened: %s", qPrintable(error));
    }

    // One statement as a whole operation on the general runner.
    fb::ResultTable sql(const QStringList& lines, const QVariantList& params = {})
    {
        return data.RIZNE.runOnce(lines, params);
    }
    int count(const QString& from, const QVariantList& params = {})
    {
        return sql({QStringLiteral("SELECT COUNT(*) FROM ") + from}, params).rows.at(0).at(0).toInt();
    }

    // A menu table created and listed as the console does it.
    void createListedTable(const QString& name)
    {
        for (const QStringList& statement : schema::menuTableStatements(name))
            sql(statement);
        sql({QStringLiteral("INSERT INTO LIST_MAINTABLE (LM_NUMBER, LM_NAMETABLE)"),
             QStringLiteral("VALUES ((SELECT COALESCE(MAX(LM_NUMBER), 0) FROM LIST_MAINTABLE) + 1, ?)")},
            {name});
    }
    bool tableExists(const QString& name)
    {
        return !sql({QStringLiteral("SELECT 1 FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = ?")}, {name})
                    .isEmpty();
    }
    bool listed(const QString& name)
    {
        return count(QStringLiteral("LIST_MAINTABLE WHERE LM_NAMETABLE = ?"), {name}) == 1;
    }

    struct Row {
        int x;
        int y;
        int xmain;
        QString status;
        QString name;
        QString fullText;  // split into TM_PATH and overflow chunks
        QVariant kil = QVariant();
        QVariant cina = QVariant();
        QVariant valuta = QVariant();
    };
    // Writes a menu row and its overflow chunks.
    void addRow(const QString& table, const Row& row)
    {
        const menu::StoredText stored = menu::splitFullText(row.fullText);
        sql({QStringLiteral("INSERT INTO ") + table,
             QStringLiteral("(TM_X, TM_Y, TM_XMAIN, TM_STATUS, TM_NAME, TM_PATH, TM_KIL, TM_CINA, TM_VALUTA)"),
             QStringLiteral("VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)")},
            {row.x, row.y, row.xmain, row.status, row.name, stored.pathValue(), row.kil, row.cina,
             row.valuta});
        menu::insertOverflowChunks(data.RIZNE, table, row.x, stored.chunks);
    }

};

}  // namespace pelmora::test
