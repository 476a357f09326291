#pragma once
// A program folder with the initial database (the menu tests' fixture),
// and helpers for example files and the rows of a menu table.
#include "../menu/MenuFixture.h"

#include "platform/Cp1251.h"

#include <QDir>
#include <QFile>

namespace pelmora::test {

class ExchangeDatabase : public MenuDatabase {
public:
    // Writes a file of the program folder (Windows-1251 bytes as given).
    QString writeFile(const QString& name, const QByteArray& bytes)
    {
        const QString path = home.file(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }
    static QByteArray readFile(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Every row of a table as text, in TM_X order.
    QStringList rows(const QString& table)
    {
        QStringList result;
        const fb::ResultTable all = sql({QStringLiteral("SELECT * FROM ") + table, QStringLiteral("ORDER BY TM_X")});
        for (int r = 0; r < all.size(); ++r) {
            QStringList cells;
            for (int c = 0; c < all.columns.size(); ++c)
                cells << (all.rows[r][c].isNull() ? QStringLiteral("<null>") : all.displayText(r, c));
            result << cells.join(QLatin1Char('|'));
        }
        return result;
    }
    // Every chunk of a table: "TT_NMAIN:TT_TEXT" in TT_NMAIN, TT_NP order.
    QStringList chunks(const QString& table)
    {
        QStringList result;
        const fb::ResultTable all =
            sql({QStringLiteral("SELECT TT_NMAIN, TT_TEXT FROM TABLETEXT WHERE TT_NAMETABLE = ? ORDER BY TT_NMAIN, TT_NP")},
                {table});
        for (const auto& row : all.rows)
            result << row[0].toString() + QLatin1Char(':') + row[1].toString();
        return result;
    }
    int relationCount()
    {
        return count(QStringLiteral("RDB$RELATIONS WHERE RDB$SYSTEM_FLAG = 0"));
    }
};

}  // namespace pelmora::test
