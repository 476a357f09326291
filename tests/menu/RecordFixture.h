#pragma once
// A ten-row menu table SHOP over a real database for the record editor's
// tests, with overflow text on four rows and chunks of TABLEMAIN under the
// same row numbers (which no command on SHOP may touch), and a readable
// picture of a table's whole content to compare before and after.
#include "MenuFixture.h"

#include "menu/MenuModel.h"
#include "store/DataModule.h"

#include <QCryptographicHash>
#include <QTest>

namespace pelmora::test {

// A text of `length` characters with Cyrillic letters, quotes and line
// breaks, different for each `seed`, so a chunk read out of place shows.
inline QString sampleText(int length, int seed = 0)
{
    static const QString alphabet = QStringLiteral("абвгдеЖЗИЙ kl'mn\"opqrstuvwxyz\r\n0123456.");
    QString text;
    text.reserve(length);
    for (int i = 0; i < length; ++i)
        text += alphabet[(i * 7 + i / 37 + seed * 3) % alphabet.size()];
    return text;
}

struct MenuRow {
    int x;
    int y;
    int xmain;
    QString status;
    QString name;
    QString text;  // the full text
    QString kil;   // as the grid shows it; empty for NULL
    QString cina;
    QString valuta;
};

// The tree of SHOP:
//  1 M+ Root
//  2   M+ A
//  3     M+ B            2500 characters; its subtree is rows 3 ... 6
//  4       T+ B1         2500 characters: two chunks
//  5       M- Меню Б2
//  6         T- B2a      1500 characters: one chunk
//  7     R+ C            a picture path
//  8   M+ D              <- its subtree runs to the end
//  9     KCV+ D1         1001 characters: one chunk of one character
// 10     M- E
inline QVector<MenuRow> shopRows()
{
    return {
        {1, 1, 0, QStringLiteral("M+"), QStringLiteral("Root"), QStringLiteral("The shop\r\n"), {}, {}, {}},
        {2, 2, 1, QStringLiteral("M+"), QStringLiteral("A"), {}, {}, {}, {}},
        {3, 3, 2, QStringLiteral("M+"), QStringLiteral("B"), sampleText(2500, 10), {}, {}, {}},
        {4, 4, 3, QStringLiteral("T+"), QStringLiteral("B1"), sampleText(2500, 1), {}, {}, {}},
        {5, 4, 3, QStringLiteral("M-"), QStringLiteral("Меню Б2"), {}, {}, {}, {}},
        {6, 5, 5, QStringLiteral("T-"), QStringLiteral("B2a"), sampleText(1500, 2), {}, {}, {}},
        {7, 3, 2, QStringLiteral("R+"), QStringLiteral("C"), QStringLiteral("/pictures/c.jpg\r\n"), {}, {}, {}},
        {8, 2, 1, QStringLiteral("M+"), QStringLiteral("D"), {}, {}, {}, {}},
        {9, 3, 8, QStringLiteral("KCV+"), QStringLiteral("D1"), sampleText(1001, 3), QStringLiteral("5"),
         QStringLiteral("12.50"), QStringLiteral("UAH")},
        {10, 3, 8, QStringLiteral("M-"), QStringLiteral("E"), {}, {}, {}, {}},
    };
}

// Rows after `after` move by `by`, and so do references to them.
inline QVector<MenuRow> renumbered(QVector<MenuRow> rows, int after, int by)
{
    for (MenuRow& row : rows) {
        if (row.x > after)
            row.x += by;
        if (row.xmain > after)
            row.xmain += by;
    }
    return rows;
}

inline QVector<MenuRow> withRow(QVector<MenuRow> rows, const MenuRow& row)
{
    rows.append(row);
    std::sort(rows.begin(), rows.end(), [](const MenuRow& a, const MenuRow& b) { return a.x < b.x; });
    return rows;
}

inline QVector<MenuRow> withoutRows(const QVector<MenuRow>& rows, int from, int to)
{
    QVector<MenuRow> kept;
    for (const MenuRow& row : rows) {
        if (row.x < from || row.x > to)
            kept.append(row);
    }
    return kept;
}

inline QString textDigest(const QString& text)
{
    const QByteArray hash =
        QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1).toHex().left(10);
    return QStringLiteral("%1 chars %2").arg(text.size()).arg(QString::fromLatin1(hash));
}

// One line per row: every column, the full text's length and digest, and
// the lengths of its chunks as stored.
inline QString describe(const MenuRow& row, const QList<int>& chunkLengths)
{
    QStringList lengths;
    for (int length : chunkLengths)
        lengths << QString::number(length);
    return QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8|%9|chunks[%10]")
        .arg(row.x)
        .arg(row.y)
        .arg(row.xmain)
        .arg(row.status, row.name, textDigest(row.text), row.kil, row.cina, row.valuta,
             lengths.join(QLatin1Char(',')));
}

inline QStringList describe(const QVector<MenuRow>& rows)
{
    QStringList lines;
    for (const MenuRow& row : rows) {
        QList<int> lengths;
        for (const QString& chunk : menu::splitFullText(row.text).chunks)
            lengths << int(chunk.size());
        lines << describe(row, lengths);
    }
    return lines;
}

class RecordDatabase : public MenuDatabase {
public:
    static inline const QString kShop = QStringLiteral("SHOP");

    RecordDatabase() { createListedTable(kShop); }

    void addRows(const QString& table, const QVector<MenuRow>& rows)
    {
        auto nullable = [](const QString& text) { return text.isEmpty() ? QVariant() : QVariant(text); };
        for (const MenuRow& row : rows) {
            addRow(table, {row.x, row.y, row.xmain, row.status, row.name, row.text, nullable(row.kil),
                           nullable(row.cina), nullable(row.valuta)});
        }
    }

    // SHOP holds the ten rows, TABLEMAIN two rows with chunks under the
    // numbers 2, 4 and 6 of its own; the view shows SHOP at `recNo`.
    void reset(int recNo = 1)
    {
        data.TABLE_MAIN.close();
        sql({QStringLiteral("DELETE FROM TABLETEXT")});
        sql({QStringLiteral("DELETE FROM ") + kShop});
        sql({QStringLiteral("DELETE FROM TABLEMAIN")});
        addRows(kShop, shopRows());
        addRows(schema::kMainTable,
                {{1, 1, 0, QStringLiteral("M+"), QStringLiteral("Main"), {}, {}, {}, {}},
                 {2, 2, 1, QStringLiteral("T+"), QStringLiteral("Long"), sampleText(3100, 7), {}, {}, {}},
                 {3, 2, 1, QStringLiteral("M+"), QStringLiteral("Sub"), {}, {}, {}, {}},
                 {4, 3, 3, QStringLiteral("T-"), QStringLiteral("Long too"), sampleText(1200, 8), {}, {}, {}},
                 {5, 3, 3, QStringLiteral("M-"), QStringLiteral("Empty"), {}, {}, {}, {}},
                 {6, 3, 3, QStringLiteral("T-"), QStringLiteral("Longer"), sampleText(2200, 9), {}, {}, {}}});
        show(kShop, recNo);
    }

    void show(const QString& table, int recNo = 1)
    {
        state.activeTable = table;
        state.searchFilter.clear();
        data.setMainTableSql(table);
        data.TABLE_MAIN.open();
        data.TABLE_MAIN.moveTo(recNo);
    }

    // The table as the tests compare it: describe() of every row read back.
    QStringList content(const QString& table)
    {
        const fb::ResultTable rows = sql({QStringLiteral("SELECT * FROM ") + table, QStringLiteral("ORDER BY TM_X")});
        QStringList lines;
        for (int i = 0; i < rows.size(); ++i) {
            auto text = [&](const char* column) {
                return rows.displayText(i, rows.column(QLatin1String(column)));
            };
            MenuRow row{text("TM_X").toInt(), text("TM_Y").toInt(), text("TM_XMAIN").toInt(), text("TM_STATUS"),
                        text("TM_NAME"), QString(), text("TM_KIL"), text("TM_CINA"), text("TM_VALUTA")};
            row.text = menu::readFullText(data.RIZNE, table, row.x, text("TM_PATH"));
            const fb::ResultTable chunks = sql({QStringLiteral("SELECT TT_TEXT FROM TABLETEXT"),
                                                QStringLiteral("WHERE (TT_NAMETABLE = ?) AND (TT_NMAIN = ?)"),
                                                QStringLiteral("ORDER BY TT_NP")},
                                               {table, row.x});
            QList<int> lengths;
            for (const auto& chunk : chunks.rows)
                lengths << int(chunk.value(0).toString().size());
            lines << describe(row, lengths);
        }
        return lines;
    }

    // Chunks of a table that belong to no row, and sentinel rows.
    int strayChunks(const QString& table)
    {
        return count(QStringLiteral("TABLETEXT WHERE (TT_NP = 0) OR ((TT_NAMETABLE = ?) AND TT_NMAIN NOT IN "
                                    "(SELECT TM_X FROM ") + table + QStringLiteral("))"),
                     {table});
    }

    QStringList violations(const QString& table) { return menu::checkTreeInvariants(data.RIZNE, table); }
};

}  // namespace pelmora::test

// Every tree invariant holds for the table, and no chunk is astray.
#define VERIFY_TREE(db, table)                                                           \
    do {                                                                                 \
        const QStringList broken_ = (db).violations(table);                              \
        QVERIFY2(broken_.isEmpty(), qPrintable(broken_.join(QLatin1String("; "))));      \
        QCOMPARE((db).strayChunks(table), 0);                                            \
    } while (false)
