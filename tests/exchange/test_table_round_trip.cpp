// The round trip of a menu table on the office in memory and a real
// embedded database: the sheet laid out cell by cell, and the read-back
// writing exactly what the sheet changed, skipping what it must not write,
// and keeping what the console did meanwhile.
#include "../menu/MenuFixture.h"
#include "FakeSpreadsheet.h"

#include "exchange/TableRoundTrip.h"
#include "platform/DateTimeText.h"

#include <QTest>

using namespace pelmora;
using namespace pelmora::exchange;

namespace {

// The table every test exports; init fills it with eight rows.
const QString kTable = QStringLiteral("TABLEMAIN");

// Numbered Cyrillic words are appended until the text reaches length, then cut to exactly length
// characters. For example, 2500 gives a description longer than the 1000 characters TM_PATH holds,
// so the rest goes to chunks.
QString longText(int length)
{
    QString text;
    for (int i = 0; text.size() < length; ++i)
        text += QStringLiteral("строка %1 ").arg(i);
    return text.left(length);
}

// Every row of the table with its chunks, one text per row.
QStringList dump(test::MenuDatabase& db)
{
    // Row lines come first, in TM_X order; with TM_X running 1 to 8, the line of row x sits at
    // index x - 1.
    QStringList rows;
    const fb::ResultTable table = db.sql(
        {QStringLiteral("SELECT TM_X, TM_Y, TM_XMAIN, TM_STATUS, TM_NAME, TM_PATH, TM_KIL, TM_CINA, TM_VALUTA "
                        "FROM TABLEMAIN ORDER BY TM_X")});
    for (int r = 0; r < table.size(); ++r) {
        QStringList cells;
        for (int c = 0; c < table.columns.size(); ++c)
            cells << (table.rows[r][c].isNull() ? QStringLiteral("NULL") : table.displayText(r, c));
        rows << cells.join(QLatin1Char('|'));
    }
    // Chunk lines follow, ordered by owning row and TT_NP, so any change to a chunk shows as a
    // changed dump.
    const fb::ResultTable chunks = db.sql({QStringLiteral(
        "SELECT TT_NMAIN, TT_TEXT FROM TABLETEXT WHERE TT_NAMETABLE = 'TABLEMAIN' ORDER BY TT_NMAIN, TT_NP")});
    for (const auto& chunk : chunks.rows)
        rows << QStringLiteral("chunk %1: %2").arg(chunk.at(0).toInt()).arg(chunk.at(1).toString());
    return rows;
}

// The column name is put into the SQL as it stands, while x is bound as a parameter.
QVariant columnValue(test::MenuDatabase& db, int x, const QString& name)
{
    return db.sql({QStringLiteral("SELECT ") + name + QStringLiteral(" FROM TABLEMAIN WHERE TM_X = ?")}, {x})
        .rows.at(0)
        .at(0);
}

// Matching "][row=x] > text" skips the time stamp in the brackets, and the closing bracket keeps
// row 2 from matching row 12.
bool logHas(const QStringList& log, int x, const QString& text)
{
    for (const QString& line : log) {
        if (line.contains(QStringLiteral("][row=%1] > ").arg(x) + text))
            return true;
    }
    return false;
}

// A double gives a number cell and a string gives a text cell. Anything else, an invalid QVariant
// included, gives the empty cell, which is how the data rows below clear a cell.
CellValue cellOf(const QVariant& v)
{
    if (v.typeId() == QMetaType::Double)
        return v.toDouble();
    if (v.typeId() == QMetaType::QString)
        return v.toString();
    return {};
}

}  // namespace

class TestTableRoundTrip : public QObject {
    Q_OBJECT

private slots:
    // The C.UTF-8 locale is set here for every test in the file.
    void init()
    {
        qputenv("LC_ALL", "C.UTF-8");
        // Eight rows: the ones at level 2 hang under row 1 and those at level 3 under row 5. Row
        // 4's description is 2502 characters (2500 plus CRLF), and row 8 is a K- row with a NULL
        // quantity.
        db_ = std::make_unique<test::MenuDatabase>();
        using Row = test::MenuDatabase::Row;
        db_->addRow(kTable, Row{1, 1, 0, QStringLiteral("M+"), QStringLiteral("Menu"), QStringLiteral("Top\r\n")});
        db_->addRow(kTable, Row{2, 2, 1, QStringLiteral("K+"), QStringLiteral("Tea"), QStringLiteral("Green\r\n"), 5});
        db_->addRow(kTable, Row{3, 2, 1, QStringLiteral("CV+"), QStringLiteral("Cake"), QString(), QVariant(),
                                12.5, QStringLiteral("UAH")});
        db_->addRow(kTable, Row{4, 2, 1, QStringLiteral("KCV-"), QStringLiteral("Пирог"), longText(2500) + "\r\n", 3,
                                7.25, QStringLiteral("USD")});
        db_->addRow(kTable, Row{5, 2, 1, QStringLiteral("M-"), QStringLiteral("Sub"), QString()});
        db_->addRow(kTable, Row{6, 3, 5, QStringLiteral("T+"), QStringLiteral("Note"), QStringLiteral("Body\r\n")});
        db_->addRow(kTable, Row{7, 3, 5, QStringLiteral("W"), QStringLiteral("Link"), QStringLiteral("http://a.b/\r\n")});
        db_->addRow(kTable, Row{8, 3, 5, QStringLiteral("K-"), QStringLiteral("Nul"), QString()});  // TM_KIL NULL
    }
    void cleanup()
    {
        // The workbook is released before the database.
        book_.reset();
        db_.reset();
    }

    // Every status laid out: values, fills, hidden notes, borders, text
    // format, lock state; protection is the last call.
    void exportLayout()
    {
        // Every test starts from an export of the rows as init left them.
        exportNow();
        const auto sheet = office_.lastBook();
        QCOMPARE(sheet->sheetName, QStringLiteral("Data_tree"));
        struct Cell {
            int row, column;
            CellValue value;
            int colour;  // 0: no fill
            QString note;
            bool text;
            bool locked;
        };
        // colour is an index into the palette below, and text tells whether the cell carries the
        // text format.
        const QList<Cell> cells = {
            {1, 1, QStringLiteral("M+"), 0, {}, true, true},
            {1, 2, QStringLiteral("Menu"), 15, QStringLiteral("Names row"), true, false},
            {1, 3, QStringLiteral("Top\r\n"), 40, QStringLiteral("Way or description"), true, false},
            {2, 2, QStringLiteral("K+"), 0, {}, true, true},
            {2, 3, QStringLiteral("Tea"), 15, QStringLiteral("Names row"), true, false},
            {2, 5, 5.0, 37, QStringLiteral("Number"), false, false},
            {3, 5, 12.5, 35, QStringLiteral("Price"), false, false},
            {3, 6, QStringLiteral("UAH"), 45, QStringLiteral("Currency"), true, false},
            {4, 5, 3.0, 37, QStringLiteral("Number"), false, false},
            {4, 6, 7.25, 35, QStringLiteral("Price"), false, false},
            {4, 7, QStringLiteral("USD"), 45, QStringLiteral("Currency"), true, false},
            {6, 3, QStringLiteral("T+"), 0, {}, true, true},
            {6, 5, QStringLiteral("Body\r\n"), 40, QStringLiteral("Way or description"), true, false},
            {8, 6, 0.0, 37, QStringLiteral("Number"), false, false},  // NULL gives 0
        };
        // Maps each palette index used above to the RGB fill the fake records.
        const QMap<int, QRgb> palette{{15, 0xC0C0C0}, {35, 0xCCFFCC}, {37, 0x99CCFF}, {40, 0xFFCC99}, {45, 0xFF9900}};
        for (const Cell& c : cells) {
            const QString at = cellAddress(c.row, c.column);
            QVERIFY2(sheet->value(c.row, c.column) == c.value, qPrintable(at));
            const test::FakeCellFormat f = sheet->format(c.row, c.column);
            // A cell has a fill only when a colour is expected; status cells have none.
            QCOMPARE(f.fill.has_value(), c.colour != 0);
            if (c.colour)
                QCOMPARE(*f.fill, palette[c.colour]);
            QCOMPARE(f.note, c.note);
            QVERIFY(!f.noteVisible);
            // Every listed cell, status and data alike, gets a medium border.
            QCOMPARE(f.border, std::optional<BorderWeight>(BorderWeight::Medium));
            QVERIFY2(f.textFormat == c.text, qPrintable(at));
            QVERIFY2(f.locked == c.locked, qPrintable(at));
        }
        // The status cell of row 1 is set in a 16-point font.
        QCOMPARE(sheet->format(1, 1).fontSize, 16.0);
        // The full text of a long row is one cell; rows of plain statuses
        // have three cells.
        QCOMPARE(sheet->text(4, 4).size(), 2502);
        // Row 7 (status W, level 3) has its status in C, its name in D and its link in E; F is
        // left empty.
        QVERIFY(std::holds_alternative<std::monostate>(sheet->value(7, 6)));
        QVERIFY(sheet->isProtected);
        QCOMPARE(sheet->password, QStringLiteral("pwqrtzlomvekasnud"));
        // Protection must come after every write, or the fake's later writes would hit a protected
        // sheet.
        QCOMPARE(sheet->log.last(), QStringLiteral("protectSheet"));
    }

    // One edited cell: exactly that column of that row changes, or the row
    // is skipped with its lines; no other row changes.
    void editReadBack_data()
    {
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("column");
        QTest::addColumn<QVariant>("typed");
        QTest::addColumn<QString>("field");
        // x is the table row and also its sheet row; column is a sheet column; field is the
        // database column checked afterwards.
        QTest::addColumn<QVariant>("stored");  // invalid: the row stays as it was
        QTest::addColumn<QString>("line");

        const QString changed = QStringLiteral("The line had been changed.");
        const QString ok = QStringLiteral("Change Data table rows was successful.");
        const QString fields = QStringLiteral("The row fails the field checks");
        QTest::newRow("name") << 2 << 3 << QVariant(QStringLiteral("Black tea")) << "TM_NAME"
                              << QVariant(QStringLiteral("Black tea")) << ok;
        QTest::newRow("name with quotes and Cyrillic")
            << 2 << 3 << QVariant(QStringLiteral("Чай \"Б'\"")) << "TM_NAME" << QVariant(QStringLiteral("Чай \"Б'\""))
            << ok;
        QTest::newRow("formula typed as text") << 2 << 3 << QVariant(QStringLiteral("=SUM(A1:A2)")) << "TM_NAME"
                                              << QVariant(QStringLiteral("=SUM(A1:A2)")) << ok;
        QTest::newRow("text, lines normalised") << 2 << 4 << QVariant(QStringLiteral("Loose\nleaf")) << "TM_PATH"
                                                << QVariant(QStringLiteral("Loose\r\nleaf\r\n")) << ok;
        // Row 1's path sits in C because the row is at level 1.
        QTest::newRow("quotes removed from text") << 1 << 3 << QVariant(QStringLiteral("say \"hi\" 'x'")) << "TM_PATH"
                                                  << QVariant(QStringLiteral("say hi x\r\n")) << ok;
        // An emptied text cell stores NULL rather than an empty string.
        QTest::newRow("empty text is NULL") << 1 << 3 << QVariant(QString()) << "TM_PATH" << QVariant() << ok;
        // A fractional quantity is truncated, not rounded: 7.9 gives 7.
        QTest::newRow("quantity truncated") << 2 << 5 << QVariant(7.9) << "TM_KIL" << QVariant(7) << ok;
        QTest::newRow("quantity typed as text") << 2 << 5 << QVariant(QStringLiteral("12")) << "TM_KIL" << QVariant(12)
                                                << ok;
        QTest::newRow("price with a comma") << 3 << 5 << QVariant(QStringLiteral("13,75")) << "TM_CINA"
                                            << QVariant(13.75) << ok;
        QTest::newRow("currency") << 3 << 6 << QVariant(QStringLiteral("EUR")) << "TM_VALUTA"
                                  << QVariant(QStringLiteral("EUR")) << ok;
        QTest::newRow("KCV price") << 4 << 6 << QVariant(9.5) << "TM_CINA" << QVariant(9.5) << ok;
        // Text in a number cell skips the whole row, and the column keeps its value of 5.
        QTest::newRow("text in a number cell")
            << 2 << 5 << QVariant(QStringLiteral("many")) << "TM_KIL" << QVariant(5)
            << QStringLiteral("Error identification of the cell (the number or price) as the number.");
        QTest::newRow("cleared number cell")
            << 3 << 5 << QVariant() << "TM_CINA" << QVariant(12.5)
            << QStringLiteral("Error identification of the cell (the number or price) as the number.");
        // The status cell is locked; a status typed over it is reported as a mismatch and the row
        // is skipped.
        QTest::newRow("status edited") << 2 << 2 << QVariant(QStringLiteral("K-")) << "TM_STATUS"
                                       << QVariant(QStringLiteral("K+"))
                                       << QStringLiteral("Different statuses Table[K+]>Exel[K-]");
        // Names are limited to 300 characters, so 301 fails the field checks; currencies are
        // limited to 20.
        QTest::newRow("name over 300") << 2 << 3 << QVariant(QString(301, QLatin1Char('n'))) << "TM_NAME"
                                       << QVariant(QStringLiteral("Tea")) << fields;
        QTest::newRow("100000 characters in the name") << 2 << 3 << QVariant(longText(100000)) << "TM_NAME"
                                                       << QVariant(QStringLiteral("Tea")) << fields;
        QTest::newRow("empty name") << 2 << 3 << QVariant(QString()) << "TM_NAME" << QVariant(QStringLiteral("Tea"))
                                    << fields;
        QTest::newRow("currency over 20") << 3 << 6 << QVariant(QString(21, QLatin1Char('c'))) << "TM_VALUTA"
                                          << QVariant(QStringLiteral("UAH")) << fields;
        QTest::newRow("empty currency") << 3 << 6 << QVariant(QString()) << "TM_VALUTA"
                                        << QVariant(QStringLiteral("UAH")) << fields;
        // 5e9 is above 2^31 - 1 and does not fit a 32-bit quantity.
        QTest::newRow("quantity past 32 bits") << 2 << 5 << QVariant(5e9) << "TM_KIL" << QVariant(5) << fields;
    }
    void editReadBack()
    {
        QFETCH(int, x);
        QFETCH(int, column);
        QFETCH(QVariant, typed);
        QFETCH(QString, field);
        QFETCH(QVariant, stored);
        QFETCH(QString, line);

        exportNow();
        const QStringList before = dump(*db_);
        // Writing into the fake's cell map stands for typing; it does not go through the sheet
        // protection.
        office_.lastBook()->cells[{x, column}] = cellOf(typed);
        const ReadBackResult result = readBack(*book_, db_->data, snapshot_);

        QVERIFY2(logHas(result.log, x, line), qPrintable(result.log.join(QLatin1Char('\n'))));
        // A row counts as written only when the expected line is the success message; every other
        // expected line means a skip.
        const bool written = line.startsWith(QStringLiteral("Change Data"));
        QCOMPARE(result.written, written ? 1 : 0);
        QCOMPARE(result.skipped, written ? 0 : 1);
        // The edited row is the only one not unchanged: 8 snapshot rows give 7.
        QCOMPARE(result.unchanged, snapshot_.rows.size() - 1);
        if (written)
            QVERIFY(logHas(result.log, x, QStringLiteral("The line had been changed. Change data table ...")));
        const QVariant now = columnValue(*db_, x, field);
        if (stored.typeId() == QMetaType::Double)
            QCOMPARE(now.toDouble(), stored.toDouble());
        else
            QCOMPARE(now, stored);
        // Nothing else changed: the other rows, the other columns.
        QStringList after = dump(*db_);
        // Indexes follow the row lines of dump; the edited row may differ only in the tested
        // field.
        for (int i = 0; i < before.size() && i < after.size(); ++i) {
            if (i == x - 1) {
                QStringList a = after[i].split(QLatin1Char('|')), b = before[i].split(QLatin1Char('|'));
                // The same field order as dump's SELECT, so the index of a split part names its
                // column.
                const QStringList names{"TM_X", "TM_Y", "TM_XMAIN", "TM_STATUS", "TM_NAME",
                                        "TM_PATH", "TM_KIL", "TM_CINA", "TM_VALUTA"};
                for (int c = 0; c < names.size(); ++c) {
                    if (names[c] != field)
                        QCOMPARE(a[c], b[c]);
                }
            } else {
                QCOMPARE(after[i], before[i]);
            }
        }
        QCOMPARE(after.size(), before.size());
        // Every row has its comparison and ends with the blank line.
        // The activation line: "[" the local date and time "] > OK. ...".
        const QString activation = result.log.first();
        const QString tail = QStringLiteral("] > OK. Activation tab 'Data_tree'");
        QVERIFY2(activation.startsWith(QLatin1Char('[')) && activation.endsWith(tail), qPrintable(activation));
        // The text between '[' and the tail must parse as a date and time within 600 seconds of
        // now.
        const std::optional<QDateTime> stamped =
            datetime::parseDateTime(activation.mid(1, activation.size() - 1 - tail.size()));
        QVERIFY2(stamped, qPrintable(activation));
        QVERIFY(qAbs(stamped->secsTo(QDateTime::currentDateTime())) < 600);
        // Each compared row ends with a line of 24 spaces, so there is one such line per snapshot
        // row.
        QCOMPARE(result.log.count(QString(24, QLatin1Char(' '))), snapshot_.rows.size());

        // A second read-back of the same sheet writes nothing more.
        const ReadBackResult again = readBack(*book_, db_->data, snapshot_);
        // The sheet now matches the database, so a repeat read-back writes nothing and the dump
        // stays the same.
        QCOMPARE(again.written, 0);
        QCOMPARE(dump(*db_), after);
    }

    // Only the cells the sheet changed are written: a text nobody touched
    // keeps its stored bytes (no line break added, quotes kept, its chunks
    // as they were), whatever else of the row changed.
    void untouchedCellsKeepTheirBytes_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<QVariant>("typed");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QVariant>("stored");
        QTest::newRow("name") << 3 << QVariant(QStringLiteral("Hot tea")) << "TM_NAME"
                              << QVariant(QStringLiteral("Hot tea"));
        QTest::newRow("price") << 5 << QVariant(2.5) << "TM_CINA" << QVariant(2.5);
        QTest::newRow("currency") << 6 << QVariant(QStringLiteral("EUR")) << "TM_VALUTA"
                                  << QVariant(QStringLiteral("EUR"));
    }
    void untouchedCellsKeepTheirBytes()
    {
        QFETCH(int, column);
        QFETCH(QVariant, typed);
        QFETCH(QString, field);
        QFETCH(QVariant, stored);
        using Row = test::MenuDatabase::Row;
        // Written without a closing line break, with quotes, and long
        // enough for chunks: none of it is what the sheet shows back.
        const QString text = QStringLiteral("cold \"sweet\" 'tea'") + longText(1500);
        // Row 9 sits at level 2, so its name, path, price and currency are columns 3, 4, 5 and 6.
        db_->addRow(kTable, Row{9, 2, 1, QStringLiteral("CV+"), QStringLiteral("Ice tea"), text, {}, 1.75,
                                QStringLiteral("UAH")});
        exportNow();
        const QStringList before = dump(*db_);
        office_.lastBook()->cells[{9, column}] = cellOf(typed);
        const ReadBackResult result = readBack(*book_, db_->data, snapshot_);
        QCOMPARE(result.written, 1);
        const QVariant now = columnValue(*db_, 9, field);
        if (stored.typeId() == QMetaType::Double)
            QCOMPARE(now.toDouble(), stored.toDouble());
        else
            QCOMPARE(now, stored);
        // The untouched path keeps its first 1000 stored characters exactly: no CRLF is added and
        // its quotes stay.
        QCOMPARE(columnValue(*db_, 9, QStringLiteral("TM_PATH")).toString(), text.left(1000));
        const fb::ResultTable chunks = db_->sql(
            {QStringLiteral("SELECT TT_TEXT FROM TABLETEXT WHERE TT_NAMETABLE = 'TABLEMAIN' AND TT_NMAIN = 9")});
        QCOMPARE(chunks.size(), 1);
        QCOMPARE(chunks.rows[0][0].toString(), text.mid(1000));
        // Nothing else of the table changed.
        const QStringList after = dump(*db_);
        QCOMPARE(after.size(), before.size());
        // Only row 9's line may differ; its chunk line must stay equal.
        int changed = 0;
        for (int i = 0; i < after.size(); ++i)
            changed += after[i] != before[i] ? 1 : 0;
        QCOMPARE(changed, 1);
    }

    // A long text: one cell on the sheet; after editing, 1000 characters in
    // TM_PATH and the rest in chunks.
    void longTextSplit()
    {
        exportNow();
        // 2600 typed characters plus the closing CRLF make 2602: 1000 go to TM_PATH and 1602 are
        // left for chunks.
        const QString typed = longText(2600);
        office_.lastBook()->cells[{4, 4}] = typed;
        const ReadBackResult result = readBack(*book_, db_->data, snapshot_);
        QCOMPARE(result.written, 1);
        const QString full = typed + QStringLiteral("\r\n");
        QCOMPARE(columnValue(*db_, 4, QStringLiteral("TM_PATH")).toString(), full.left(1000));
        const fb::ResultTable chunks = db_->sql({QStringLiteral(
            "SELECT TT_TEXT FROM TABLETEXT WHERE TT_NAMETABLE = 'TABLEMAIN' AND TT_NMAIN = 4 ORDER BY TT_NP")});
        // The 1602 remaining characters are split into two chunks that join back in TT_NP order.
        QCOMPARE(chunks.size(), 2);
        QCOMPARE(chunks.rows[0][0].toString() + chunks.rows[1][0].toString(), full.mid(1000));
        // Chunk positions start at 1; no chunk is numbered 0.
        QCOMPARE(db_->count(QStringLiteral("TABLETEXT WHERE TT_NP = 0")), 0);
    }

    // What the console did after the export is kept: an edited row the sheet
    // also changed is skipped with its line; a row only the console changed
    // is not reverted.
    void consoleEditsKept()
    {
        exportNow();
        // Row 2 is changed by the console and its quantity is also edited on the sheet, so the row
        // conflicts and is skipped.
        db_->sql({QStringLiteral("UPDATE TABLEMAIN SET TM_NAME = 'Console' WHERE TM_X = 2")});
        // Row 3 is changed only by the console; the sheet still shows the old price, which must
        // not be written back.
        db_->sql({QStringLiteral("UPDATE TABLEMAIN SET TM_CINA = 99 WHERE TM_X = 3")});
        office_.lastBook()->cells[{2, 5}] = 9.0;
        // Row 4 is changed only on the sheet, so its name is written.
        office_.lastBook()->cells[{4, 3}] = QStringLiteral("Pie");
        const ReadBackResult result = readBack(*book_, db_->data, snapshot_);
        QVERIFY(logHas(result.log, 2, QStringLiteral("The row was changed in the database since the export.")));
        QCOMPARE(result.skipped, 1);
        QCOMPARE(result.written, 1);
        QVERIFY(!result.clean());
        QCOMPARE(columnValue(*db_, 2, QStringLiteral("TM_NAME")).toString(), QStringLiteral("Console"));
        QCOMPARE(columnValue(*db_, 2, QStringLiteral("TM_KIL")).toInt(), 5);
        QCOMPARE(columnValue(*db_, 3, QStringLiteral("TM_CINA")).toDouble(), 99.0);
        QCOMPARE(columnValue(*db_, 4, QStringLiteral("TM_NAME")).toString(), QStringLiteral("Pie"));
    }

    // A row moved by an insert in the console: sheet row 3 now belongs to
    // another table row, which is not overwritten.
    void rowsMovedSinceExport()
    {
        exportNow();
        // A row is inserted in the console at TM_X 3: the rows from 3 on and their chunks move
        // down one place first.
        db_->sql({QStringLiteral("UPDATE TABLEMAIN SET TM_X = TM_X + 1 WHERE TM_X >= 3")});
        db_->sql({QStringLiteral("UPDATE TABLETEXT SET TT_NMAIN = TT_NMAIN + 1 WHERE TT_NMAIN >= 3")});
        db_->addRow(kTable, test::MenuDatabase::Row{3, 2, 1, QStringLiteral("CV+"), QStringLiteral("New"), QString(),
                                                    QVariant(), 1.0, QStringLiteral("UAH")});
        // The edit lands on sheet row 3, which the snapshot ties to the old CV+ row at 12.5; the
        // new row at TM_X 3 differs from the snapshot, so the row is skipped.
        office_.lastBook()->cells[{3, 5}] = 20.0;
        const ReadBackResult result = readBack(*book_, db_->data, snapshot_);
        QVERIFY(logHas(result.log, 3, QStringLiteral("The row was changed in the database since the export.")));
        QCOMPARE(columnValue(*db_, 3, QStringLiteral("TM_CINA")).toDouble(), 1.0);
        QCOMPARE(columnValue(*db_, 4, QStringLiteral("TM_CINA")).toDouble(), 12.5);
    }

    // A failure in the middle of a row's update (the price does not fit the
    // column, after the chunks were replaced) leaves the row and its chunks
    // as before; the next rows are still read.
    void failedUpdateRollsBack()
    {
        exportNow();
        const QStringList before = dump(*db_);
        // Row 4 gets a new long description, which replaces its chunks, and a price of 1e8, which
        // cannot be stored, so its update fails part way.
        office_.lastBook()->cells[{4, 4}] = longText(3100);
        office_.lastBook()->cells[{4, 6}] = 1e8;
        office_.lastBook()->cells[{6, 4}] = QStringLiteral("Note 2");
        const ReadBackResult result = readBack(*book_, db_->data, snapshot_);
        QVERIFY(logHas(result.log, 4, QStringLiteral("Error in editing a table row.")));
        QCOMPARE(result.failed, 1);
        QCOMPARE(result.written, 1);
        QStringList after = dump(*db_);
        QCOMPARE(after.size(), before.size());
        for (int i = 0; i < before.size(); ++i) {
            // Index 5 is row 6, whose name edit is written after row 4 failed; every other line,
            // row 4 and its chunks included, is as before.
            if (i != 5)
                QCOMPARE(after[i], before[i]);
        }
        QCOMPARE(columnValue(*db_, 6, QStringLiteral("TM_NAME")).toString(), QStringLiteral("Note 2"));
    }

    // The office closed before the read-back, or dying in the middle: the
    // read-failure lines; rows written before stay written.
    void officeGone()
    {
        exportNow();
        book_->close();
        const ReadBackResult closed = readBack(*book_, db_->data, snapshot_);
        QVERIFY(closed.readFailed);
        QCOMPARE(closed.log.size(), 6);
        // The read-failure block is framed by lines of 94 asterisks.
        QCOMPARE(closed.log.first(), QString(94, QLatin1Char('*')));
        QVERIFY(closed.log[1].endsWith(QStringLiteral("] > Failed to load the modified data from the virtual Excel file.")));
        QVERIFY(closed.log[4].endsWith(QStringLiteral("] > Update the virtual Excel file or deactivate cell.")));

        // A second export replaces book_, so the closed workbook is no longer used.
        exportNow();
        office_.lastBook()->cells[{2, 3}] = QStringLiteral("Black tea");
        office_.lastBook()->cells[{3, 4}] = QStringLiteral("Later");
        // The fake calls this hook on each read; the workbook closes when readBack asks for B3,
        // the status cell of row 3, after row 2 was written and before row 3 is read.
        office_.onCall = [this](const QString& what) {
            if (what == QLatin1String("cellText B3"))
                office_.lastBook()->closed = true;
        };
        const ReadBackResult died = readBack(*book_, db_->data, snapshot_);
        // The hook is removed so that the reads below do not close the workbook again.
        office_.onCall = {};
        QVERIFY(died.readFailed);
        QCOMPARE(died.written, 1);
        QCOMPARE(columnValue(*db_, 2, QStringLiteral("TM_NAME")).toString(), QStringLiteral("Black tea"));
        // Row 3's path edit was never read, so its NULL remains.
        QCOMPARE(columnValue(*db_, 3, QStringLiteral("TM_PATH")), QVariant());
        QCOMPARE(died.log.last(), QString(94, QLatin1Char('*')));
    }

    // A renamed sheet takes the read-failure path.
    void renamedSheet()
    {
        exportNow();
        // readBack looks the sheet up by the name Data_tree, so a renamed sheet cannot be found.
        office_.lastBook()->sheetName = QStringLiteral("Other");
        const ReadBackResult result = readBack(*book_, db_->data, snapshot_);
        QVERIFY(result.readFailed);
        QCOMPARE(result.written, 0);
    }

    // Exported under a filter: only the filtered rows are compared, whatever
    // the rest of the sheet holds.
    void filteredExport()
    {
        // Only K+ rows are exported, which leaves one row, row 2 at sheet row 2; sheet row 1 stays
        // empty.
        exportNow(Condition{QStringLiteral("WHERE (TM_STATUS = ?)"), {QStringLiteral("K+")}, QStringLiteral("K+")});
        QCOMPARE(snapshot_.rows.size(), 1);
        QVERIFY(std::holds_alternative<std::monostate>(office_.lastBook()->value(1, 1)));
        office_.lastBook()->cells[{2, 5}] = 6.0;
        // A cell outside the snapshot's rows is not read, so row 1's name stays as stored.
        office_.lastBook()->cells[{1, 2}] = QStringLiteral("not exported");
        const ReadBackResult result = readBack(*book_, db_->data, snapshot_);
        QCOMPARE(result.written, 1);
        QCOMPARE(columnValue(*db_, 2, QStringLiteral("TM_KIL")).toInt(), 6);
        QCOMPARE(columnValue(*db_, 1, QStringLiteral("TM_NAME")).toString(), QStringLiteral("Menu"));
    }

    // The snapshot kept in a hidden, protected sheet comes back as written;
    // a workbook without one is refused.
    void snapshotSheet()
    {
        exportNow();
        // The snapshot sheet takes its own password, separate from the table sheet's.
        writeSnapshotSheet(*book_, snapshot_, QStringLiteral("pw"));
        const auto first = office_.lastBook();
        QCOMPARE(first->moreSheets.size(), 1);
        QVERIFY(first->moreSheets[0]->hidden);
        QVERIFY(first->moreSheets[0]->isProtected);
        const TableSnapshot back = readSnapshotSheet(*book_);
        QCOMPARE(back.table, kTable);
        QCOMPARE(back.rows.size(), snapshot_.rows.size());
        for (int i = 0; i < back.rows.size(); ++i) {
            const ExportedRow& a = back.rows[i];
            const ExportedRow& b = snapshot_.rows[i];
            QCOMPARE(a.x, b.x);
            QCOMPARE(a.status, b.status);
            QCOMPARE(a.name, b.name);
            QCOMPARE(a.text, b.text);
            // Null-ness is checked on its own, because toInt of NULL gives 0 just as 0 does.
            QCOMPARE(a.kil.isNull(), b.kil.isNull());
            QCOMPARE(a.kil.toInt(), b.kil.toInt());
            QCOMPARE(a.cina.toDouble(), b.cina.toDouble());
            QCOMPARE(a.valuta.toString(), b.valuta.toString());
        }

        auto other = office_.newWorkbook();
        // A workbook with no snapshot sheet throws SpreadsheetError.
        QVERIFY_THROWS_EXCEPTION(SpreadsheetError, readSnapshotSheet(*other));
    }

private:
    // Keeps the snapshot and the workbook in members for readBack; calling it again replaces both
    // with a new export.
    void exportNow(const Condition& filter = {})
    {
        snapshot_ = readTable(db_->data, kTable, filter);
        book_ = office_.newWorkbook();
        writeTableSheet(*book_, snapshot_, defaultSheetPassword());
    }

    // The in-memory office; lastBook is the most recent workbook it created, and onCall is called
    // on each of its operations.
    test::FakeSpreadsheet office_;
    std::unique_ptr<test::MenuDatabase> db_;
    std::unique_ptr<Workbook> book_;
    TableSnapshot snapshot_;
};

QTEST_GUILESS_MAIN(TestTableRoundTrip)
#include "test_table_round_trip.moc"
