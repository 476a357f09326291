// Example files: the bytes a save writes, the round trip save -> create
// over a table with every status, chunks and line breaks, the creation's
// handling of damaged and hostile files, the copy log and the examples
// list.
#include "ExchangeFixture.h"

#include "exchange/ExampleFile.h"
#include "platform/DateTimeText.h"
#include "store/Schema.h"

#include <QLocale>
#include <QScopeGuard>
#include <QTest>

using namespace pelmora;
using namespace pelmora::exchange;
using test::ExchangeDatabase;

namespace {

// A default QVariant, which is null; it fills a row position that must stay NULL, for instance the
// count of a priced row.
const QVariant null;

QByteArray exampleFile(const QString& name, int count, const QStringList& sections)
{
    // Builds an example in profile form: a MainSet section with the table name, the description
    // Test and the given row count, then numbered sections from 1, each block ending with a line
    // of two blanks. The count is passed separately from the sections, so a test can make the two
    // disagree.
    QString text = QStringLiteral("[MainSet]\r\nNameTable=%1\r\nTableDescription=Test\r\nNumberPosition=%2\r\n  \r\n")
                       .arg(name)
                       .arg(count);
    for (int i = 0; i < sections.size(); ++i)
        text += QStringLiteral("[Number%1]\r\n").arg(i + 1) + sections[i] + QStringLiteral("\r\n  \r\n");
    return cp1251::encode(text);
}

QString section(int x, int y, int xmain, const QString& status, const QString& more = QString())
{
    QString text = QStringLiteral("X=%1\r\nY=%2\r\nXmain=%3\r\nStatus=%4").arg(x).arg(y).arg(xmain).arg(status);
    // A Name line is added unless the extra text begins with one, so a test can replace the name;
    // for example, section(2, 2, 1, "T+") carries Name=row 2.
    if (!more.startsWith(QLatin1String("Name=")))
        text += QStringLiteral("\r\nName=row %1").arg(x);
    return more.isEmpty() ? text : text + QStringLiteral("\r\n") + more;
}

// A stamped copy-log line without its date and time.
QString unstamped(const QString& line)
{
    // The prefix length is the length of the current stamp text; a line with no parseable stamp
    // gets a visible marker, so a comparison shows which line lacked it.
    const int n = int(datetime::nowText().size());
    return datetime::parseDateTime(line.left(n)) ? line.mid(n) : QStringLiteral("<no stamp> ") + line;
}

}  // namespace

// cleanup puts the default locale back to C after every test, since the first test switches it to
// Russian; shared_ is the single database that the rows of damagedAndHostileFiles share, released
// in cleanupTestCase.
class TestExamples : public QObject {
    Q_OBJECT

    std::unique_ptr<ExchangeDatabase> shared_;

private slots:
    void cleanup() { QLocale::setDefault(QLocale::c()); }
    void cleanupTestCase() { shared_.reset(); }

    void saveWritesTheLayoutByteForByte()
    {
        // Under the Russian default locale the price is expected as 12,5, with a comma.
        QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
        ExchangeDatabase db;
        db.createListedTable("SHOP");
        // The text's CRLF must come out as the marker </r/r></w/w>, so each value stays on a
        // single line of the file.
        db.addRow("SHOP", {1, 1, 0, "M+", QStringLiteral("Магазин"), "line1\r\nline2"});
        db.addRow("SHOP", {2, 2, 1, "CV-", "Tea", "", null, 12.5, "EUR"});
        db.addRow("SHOP", {3, 2, 1, "K+", "Cup", "", 4});
        const QString path = db.home.file("shop.simple");
        // saveExample returns std::nullopt on success and a value when it fails.
        QCOMPARE(saveExample(db.data.RIZNE, "SHOP", path), std::nullopt);
        // Every section lists all nine keys in a fixed order, an absent value written as nothing
        // after the equals sign, and each block, the last one included, ends with the two-blank
        // line.
        const QByteArray expected = cp1251::encode(QStringLiteral(
            "[MainSet]\r\nNameTable=SHOP\r\nTableDescription=Магазин\r\nNumberPosition=3\r\n  \r\n"
            "[Number1]\r\nX=1\r\nY=1\r\nXmain=0\r\nStatus=M+\r\nName=Магазин\r\n"
            "PathOrDescription=line1</r/r></w/w>line2\r\nNumber=\r\nPrice=\r\nCurrency=\r\n  \r\n"
            "[Number2]\r\nX=2\r\nY=2\r\nXmain=1\r\nStatus=CV-\r\nName=Tea\r\n"
            "PathOrDescription=\r\nNumber=\r\nPrice=12,5\r\nCurrency=EUR\r\n  \r\n"
            "[Number3]\r\nX=3\r\nY=2\r\nXmain=1\r\nStatus=K+\r\nName=Cup\r\n"
            "PathOrDescription=\r\nNumber=4\r\nPrice=\r\nCurrency=\r\n  \r\n"));
        QCOMPARE(ExchangeDatabase::readFile(path), expected);

        db.sql({"DELETE FROM SHOP"});
        // A table with no rows cannot be saved: an error is returned and no file is created.
        QVERIFY(saveExample(db.data.RIZNE, "SHOP", db.home.file("empty.simple")).has_value());
        QVERIFY(!QFile::exists(db.home.file("empty.simple")));
    }

    void roundTripGivesAnIdenticalTable()
    {
        ExchangeDatabase db;
        db.createListedTable("SRC");
        QString longText;
        // About 100000 characters of Cyrillic, tabs and CRLFs, cut to exactly 100000.
        for (int i = 0; longText.size() < 100000; ++i)
            longText += QStringLiteral("Строка %1 with\ttab\r\n").arg(i);
        longText.truncate(100000);
        const QString text2500 = QString(2498, QChar(u'я')) + QStringLiteral("\r\n");
        // One row for each status with and without its sign, texts ending in CRLF or holding tabs,
        // and prices at both extremes, so that the round trip covers every column form.
        const QVector<ExchangeDatabase::Row> rows{
            {1, 1, 0, "M+", "Main", "top\r\n"},
            {2, 2, 1, "M-", "Sub", ""},
            {3, 3, 2, "T+", QStringLiteral("Текст"), text2500},
            {4, 3, 2, "T-", "Exactly 2000", QString(2000, QChar('x'))},
            {5, 2, 1, "R+", "Pic", "IMG/a.jpg\r\n"},
            {6, 2, 1, "R-", "Pic2", "IMG/b\t.jpg"},
            {7, 2, 1, "W", "Link", "http://example.org/\r\n"},
            {8, 2, 1, "K+", "Q", "", 5},
            {9, 2, 1, "K-", "Q0", "desc"},
            {10, 2, 1, "CV+", "Tea", "", null, 12.5, "EUR"},
            {11, 2, 1, "CV-", "Cent", "", null, 0.01, QStringLiteral("грн")},
            {12, 2, 1, "KCV+", "Pot", "", 3, 1234567.89, "USD"},
            {13, 2, 1, "KCV-", "None", "", 0, 0.0, "USD"},
            {14, 2, 1, "T+", "Long", longText},
        };
        for (const auto& row : rows)
            db.addRow("SRC", row);
        const QString path = db.home.file("src.simple");
        QCOMPARE(saveExample(db.data.RIZNE, "SRC", path), std::nullopt);

        CopyLog log;
        // SRC still exists, so the created table gets SRC_ followed by a suffix instead of the
        // taken name.
        const QString created = createFromExample(db.data, path, log);
        QVERIFY2(!log.error(), qPrintable(log.lines().join('\n')));
        QVERIFY(created.startsWith("SRC_"));
        QVERIFY(db.listed(created));
        // Besides the rows, the created table must get its change trigger, checked by the
        // upper-cased trigger name.
        QCOMPARE(db.count("RDB$TRIGGERS WHERE RDB$TRIGGER_NAME = ?", {schema::menuChangeTriggerName(created).toUpper()}),
                 1);
        QCOMPARE(db.rows(created), db.rows("SRC"));
        QCOMPARE(db.chunks(created), db.chunks("SRC"));
        // 2 + 1 + 99 are the chunks of rows 3, 4 and 14, the only texts longer than 1000
        // characters; every other text fits in its row.
        QCOMPARE(db.chunks(created).size(), 2 + 1 + 99);
        // An empty list means the copied table's tree passes every check.
        QCOMPARE(menu::checkTreeInvariants(db.data.RIZNE, created), QStringList());
    }

    void quotesAreLostAndEmptyValuesGetDefaults()
    {
        ExchangeDatabase db;
        // An empty Name becomes none, quotation marks and apostrophes are removed from text, the
        // word null becomes NULL, and an empty Number stays NULL.
        const QString path = db.writeFile("q.simple", exampleFile("Q", 2, {
            section(1, 1, 0, "M+", "Name=\r\nPathOrDescription=say \"hi\" it's"),
            section(2, 2, 1, "T+", "PathOrDescription=null\r\nPrice=12,5\r\nCurrency=null\r\nNumber="),
        }));
        CopyLog log;
        QCOMPARE(createFromExample(db.data, path, log), QStringLiteral("Q"));
        QVERIFY(!log.error());
        QCOMPARE(db.rows("Q"), (QStringList{"1|1|0|M+|none|say hi its|<null>|<null>|<null>",
                                            "2|2|1|T+|row 2|<null>|<null>|12.50|<null>"}));
    }

    void damagedAndHostileFiles_data()
    {
        QTest::addColumn<QByteArray>("file");
        // error is the log's error flag; rows is the expected row count of the table that stays.
        QTest::addColumn<QString>("table");  // empty: nothing may be created
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("error");

        const QString menu = section(1, 1, 0, "M+");
        // The name is upper-cased, so shop creates SHOP.
        QTest::newRow("lower-case name") << exampleFile("shop", 2, {menu, section(2, 2, 1, "T+")}) << "SHOP" << 2 << false;
        // With a count of zero the empty table stays, but the log reports an error.
        QTest::newRow("NumberPosition 0") << exampleFile("SHOP", 0, {menu}) << "SHOP" << 0 << true;
        QTest::newRow("third row with Y 0")
            << exampleFile("SHOP", 3, {menu, section(2, 2, 1, "T+"), section(3, 0, 1, "T+")}) << "SHOP" << 2 << false;
        QTest::newRow("NumberPosition beyond the sections") << exampleFile("SHOP", 5, {menu}) << "" << 0 << true;
        QTest::newRow("NumberPosition of two thousand million") << exampleFile("SHOP", 2000000000, {menu}) << "" << 0 << true;
        QTest::newRow("a section missing in the middle")
            << exampleFile("SHOP", 3, {menu, section(2, 2, 1, "T+"), section(3, 2, 1, "T+")}).replace("[Number2]", "[Nomber2]")
            << "" << 0 << true;
        QTest::newRow("truncated section")
            << exampleFile("SHOP", 2, {menu}) + "[Number2]\r\nX=2\r\nY=2" << "SHOP" << 1 << false;
        // X written in hexadecimal is accepted.
        QTest::newRow("hexadecimal X") << exampleFile("SHOP", 2, {menu, section(2, 2, 1, "T+").replace("X=2", "X=0x2")})
                                       << "SHOP" << 2 << false;
        // A table whose tree is broken is not kept.
        QTest::newRow("duplicate X") << exampleFile("SHOP", 2, {menu, section(1, 2, 1, "T+")}) << "" << 0 << true;
        QTest::newRow("unknown status") << exampleFile("SHOP", 2, {menu, section(2, 2, 1, "Q+")}) << "" << 0 << true;
        QTest::newRow("jump of two levels")
            << exampleFile("SHOP", 3, {menu, section(2, 3, 1, "T+"), section(3, 2, 1, "T+")}) << "" << 0 << true;
        QTest::newRow("child of a text") << exampleFile("SHOP", 3, {menu, section(2, 2, 1, "T+"), section(3, 3, 2, "T+")})
                                         << "" << 0 << true;
        // Coordinates no table of that many rows has.
        QTest::newRow("Y of thirty million") << exampleFile("SHOP", 2, {menu, section(2, 30000000, 1, "T+")}) << "" << 0 << true;
        QTest::newRow("Y of two thousand million")
            << exampleFile("SHOP", 2, {menu, section(2, 2000000000, 1, "T+")}) << "" << 0 << true;
        QTest::newRow("Y beyond the rows") << exampleFile("SHOP", 2, {menu, section(2, 3, 1, "T+")}) << "" << 0 << true;
        QTest::newRow("negative Y") << exampleFile("SHOP", 2, {menu, section(2, -2, 1, "T+")}) << "" << 0 << true;
        QTest::newRow("X beyond the rows") << exampleFile("SHOP", 2, {menu, section(7, 2, 1, "T+")}) << "" << 0 << true;
        QTest::newRow("negative X") << exampleFile("SHOP", 2, {menu, section(-1, 2, 1, "T+")}) << "" << 0 << true;
        QTest::newRow("Xmain beyond the rows") << exampleFile("SHOP", 2, {menu, section(2, 2, 2, "T+")}) << "" << 0 << true;
        // A chain of menus, one level deeper each row.
        const auto chain = [](int levels) {
            QStringList rows;
            for (int level = 1; level <= levels; ++level)
                rows << section(level, level, level - 1, "M+");
            return exampleFile("DEEP", levels, rows);
        };
        // A chain exactly kMaxExampleDepth levels deep is accepted, and one level more is refused.
        QTest::newRow("as deep as allowed") << chain(kMaxExampleDepth) << "DEEP" << kMaxExampleDepth << false;
        QTest::newRow("a level deeper") << chain(kMaxExampleDepth + 1) << "" << 0 << true;
        // The hexadecimal Y 0x7fffffff is read, then refused as being beyond the rows.
        QTest::newRow("hexadecimal Y of 0x7fffffff")
            << exampleFile("SHOP", 2, {menu, section(2, 2, 1, "T+").replace("Y=2", "Y=0x7fffffff")}) << "" << 0 << true;
        // Texts beyond the limit, as stored (a line break is one character).
        const QString longest(int(kMaxExampleText), QChar(u'д'));
        QTest::newRow("text at the limit")
            << exampleFile("SHOP", 2, {menu, section(2, 2, 1, "T+", "PathOrDescription=" + longest)}) << "SHOP" << 2 << false;
        // In the file the marker is 12 characters, but as stored it is one line break, so this
        // text stays within kMaxExampleText.
        QTest::newRow("text with line breaks at the limit")
            << exampleFile("SHOP", 2, {menu, section(2, 2, 1, "T+", "PathOrDescription=" + longest.left(longest.size() - 2)
                                                                          + "</r/r></w/w>")})
            << "SHOP" << 2 << false;
        QTest::newRow("text over the limit")
            << exampleFile("SHOP", 2, {menu, section(2, 2, 1, "T+", "PathOrDescription=" + longest + "x")}) << "" << 0 << true;
        QTest::newRow("name over the limit")
            << exampleFile("SHOP", 2, {menu, section(2, 2, 1, "T+", "Name=" + longest + "x")}) << "" << 0 << true;
        // The over-long description is swapped in as Windows-1251 bytes, like the rest of the
        // file.
        QTest::newRow("description over the limit")
            << exampleFile("SHOP", 1, {menu}).replace("TableDescription=Test", cp1251::encode("TableDescription=" + longest + "x"))
            << "" << 0 << true;
        QTest::newRow("price with both separators")
            << exampleFile("SHOP", 3, {menu, section(2, 2, 1, "CV+", "Price=1.234,5\r\nCurrency=EUR"), section(3, 2, 1, "T+")})
            << "SHOP" << 1 << true;
        QTest::newRow("number that is no number")
            << exampleFile("SHOP", 2, {menu, section(2, 2, 1, "K+", "Number=five")}) << "SHOP" << 1 << true;
        QTest::newRow("name of 301 characters")
            << exampleFile("SHOP", 2, {menu, section(2, 2, 1, "T+", "Name=" + QString(301, 'n'))}) << "SHOP" << 1 << true;
        QTest::newRow("status of six characters")
            << exampleFile("SHOP", 2, {menu, section(2, 2, 1, "KCVKCV")}) << "SHOP" << 1 << true;
        QTest::newRow("no NameTable") << QByteArray("[MainSet]\r\nNumberPosition=1\r\n") << "" << 0 << true;
        // Nine raw bytes that form no profile at all.
        QTest::newRow("not a profile file") << QByteArray("\x00\x01garbage", 9) << "" << 0 << true;
        // The name given as UTF-8 bytes is read as Windows-1251 text and refused.
        QTest::newRow("UTF-8 Cyrillic name") << exampleFile(QString::fromUtf8("\xd0\x9c").toUtf8(), 1, {menu}) << "" << 0 << true;
        QTest::newRow("name with a blank") << exampleFile("MY SHOP", 1, {menu}) << "" << 0 << true;
        QTest::newRow("name with quotes") << exampleFile("\"A'B\"", 1, {menu}) << "" << 0 << true;
        QTest::newRow("name starting with a digit") << exampleFile("1SHOP", 1, {menu}) << "" << 0 << true;
        QTest::newRow("TABLEMAIN in lower case: taken, and too long with the time")
            << exampleFile("tablemain", 1, {menu}) << "" << 0 << true;

        QTest::newRow("40 characters") << exampleFile(QString(40, 'A'), 1, {menu}) << "" << 0 << true;
        QTest::newRow("19 characters: the index name would not fit")
            << exampleFile(QString(19, 'A'), 1, {menu}) << "" << 0 << true;
        // Eighteen characters is the longest name accepted here.
        QTest::newRow("18 characters") << exampleFile(QString(18, 'A'), 1, {menu}) << QString(18, 'A') << 1 << false;
    }
    void damagedAndHostileFiles()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, table);
        QFETCH(int, rows);
        QFETCH(bool, error);
        // One database for every case: each case removes what it made.
        if (!shared_)
            shared_ = std::make_unique<ExchangeDatabase>();
        ExchangeDatabase& db = *shared_;
        // The guard drops any table made by this row, even when a QCOMPARE returns early, so the
        // next row starts from the same database.
        const auto removeCreated = qScopeGuard([&db, &table] {
            if (!table.isEmpty() && db.tableExists(table)) {
                for (const auto& statement : schema::dropMenuTableStatements(table))
                    db.sql(statement.lines, statement.params);
            }
        });
        // Counts taken beforehand let a rejected file prove that it added no relation, no list
        // entry and no chunk.
        const int relations = db.relationCount();
        const int listed = db.count("LIST_MAINTABLE");
        const QString path = db.writeFile("SIMPLE/x.simple", file);
        CopyLog log;
        const QString created = createFromExample(db.data, path, log);
        const QString context = log.lines().join('\n');
        QCOMPARE(log.error(), error);
        QCOMPARE(created, table);
        if (table.isEmpty()) {
            QCOMPARE(db.relationCount(), relations);
            QCOMPARE(db.count("LIST_MAINTABLE"), listed);
            QCOMPARE(db.count("TABLETEXT"), 0);
            return;
        }
        QVERIFY2(db.listed(table), qPrintable(context));
        QCOMPARE(db.count(table), rows);
    }

    // Files no example is: too large, or no regular file at all. Nothing
    // is read past the limit and nothing is created.
    void filesThatAreNoExample_data()
    {
        QTest::addColumn<QString>("file");  // "bytes", "lines": one over that limit
        QTest::addColumn<QString>("reason");
        QTest::newRow("one byte over the limit") << "bytes" << "more than 16777216";
        QTest::newRow("one line over the limit") << "lines" << "holds 500001 lines, more than 500000";
        QTest::newRow("a device that never ends") << "/dev/zero" << "not a regular file";
        QTest::newRow("a folder") << "/tmp" << "not a regular file";
        QTest::newRow("missing") << "/nonexistent/x.simple" << "does not exist";
    }
    void filesThatAreNoExample()
    {
        QFETCH(QString, file);
        QFETCH(QString, reason);
        ExchangeDatabase db;
        QByteArray bytes = exampleFile("BIG", 1, {section(1, 1, 0, "M+")});
        if (file == QLatin1String("bytes")) {
            bytes += "[Padding]\r\nText=";
            // Padding that makes the file exactly one byte longer than kMaxExampleFileBytes.
            bytes += QByteArray(kMaxExampleFileBytes - bytes.size() + 1, 'p');
            QCOMPARE(bytes.size(), kMaxExampleFileBytes + 1);
            file = db.writeFile("big.simple", bytes);
        } else if (file == QLatin1String("lines")) {
            // Empty CRLF lines added up to one line more than kMaxExampleLines, counting the
            // newlines already present.
            bytes += QByteArray("\r\n").repeated(kMaxExampleLines - bytes.count('\n') + 1);
            file = db.writeFile("big.simple", bytes);
        }
        const int relations = db.relationCount();
        CopyLog log;
        QCOMPARE(createFromExample(db.data, file, log), QString());
        QVERIFY(log.error());
        // The third log line, which reports the connection to the file in a successful run, here
        // names the reason for refusing it.
        QVERIFY2(log.lines().at(2).contains(reason), qPrintable(log.lines().at(2)));
        QCOMPARE(db.relationCount(), relations);
        QCOMPARE(db.count("LIST_MAINTABLE WHERE LM_NAMETABLE = 'BIG'"), 0);
    }

    // What a load killed half-way leaves is recognised by its mark and
    // removed at the next load; a load another program still runs on the
    // same database stays.
    void unfinishedLoadsAreRemoved()
    {
        ExchangeDatabase db;
        const auto half = [&db](const QString& name, qint64 attachment) {
            db.createListedTable(name);
            // 1500 characters of text leave a chunk in TABLETEXT, so its removal is checked too.
            db.addRow(name, {1, 1, 0, "M+", "Main", QString(1500, 'a')});
            // The mark names the attachment that was making the table; removal depends on whether
            // that attachment is still running a load.
            db.sql({"COMMENT ON TABLE " + name + " IS 'Pelmora: unfinished example load, attachment "
                    + QString::number(attachment) + "'"});
        };
        // An attachment number that no live connection holds in this test.
        half("GONE", 2000000000);
        // This program's own attachment: no load of it is under way.
        half("MINE", db.sql({"SELECT CURRENT_CONNECTION FROM RDB$DATABASE"}).rows.at(0).at(0).toLongLong());
        // Another program's load on the same database goes on.
        fb::Attachment other;
        other.attach(TDANI::databaseName(db.state.settings), db.state.settings.loginBase, db.state.settings.passBase);
        Runner otherRunner(other, QStringLiteral("OTHER"));
        // The number of a second, still open attachment to the same database marks BUSY as a load
        // still under way.
        half("BUSY", otherRunner.runOnce({"SELECT CURRENT_CONNECTION FROM RDB$DATABASE"}).rows.at(0).at(0).toLongLong());
        // A table described by someone else is no load.
        db.createListedTable("NOTED");
        db.sql({"COMMENT ON TABLE NOTED IS 'Pelmora: the shop'"});

        const QString path = db.writeFile("x.simple", exampleFile("SHOP", 1, {section(1, 1, 0, "M+")}));
        CopyLog log;
        QCOMPARE(createFromExample(db.data, path, log), QStringLiteral("SHOP"));
        QVERIFY(!log.error());
        QCOMPARE(unstamped(log.lines().at(4)), QStringLiteral(" An unfinished load from an example left the table [GONE]: removed"));
        QCOMPARE(unstamped(log.lines().at(5)), QStringLiteral(" An unfinished load from an example left the table [MINE]: removed"));
        for (const char* name : {"GONE", "MINE"}) {
            QVERIFY(!db.tableExists(name));
            QVERIFY(!db.listed(name));
            QCOMPARE(db.chunks(name), QStringList());
        }
        QVERIFY(db.tableExists("BUSY") && db.listed("BUSY"));
        QVERIFY(db.tableExists("NOTED") && db.listed("NOTED"));
        // The finished load carries no mark.
        QCOMPARE(db.sql({"SELECT RDB$DESCRIPTION FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'SHOP'"}).rows.at(0).at(0),
                 QVariant());

        // Once the other program is gone, its half table goes too.
        otherRunner.commit();
        other.detach();
        QCOMPARE(removeUnfinishedLoads(db.data.RIZNE), QStringList{"BUSY"});
        QVERIFY(!db.tableExists("BUSY"));
    }

    void aFailedRowTakesItsChunksWithIt()
    {
        ExchangeDatabase db;
        // Row 2 has a 2500-character text and a Number that is no number, so it fails after its
        // text was divided.
        const QString path = db.writeFile("x.simple", exampleFile("SHOP", 3, {
            section(1, 1, 0, "M+", "PathOrDescription=" + QString(1500, 'a')),
            section(2, 2, 1, "K+", "PathOrDescription=" + QString(2500, 'b') + "\r\nNumber=many"),
            section(3, 2, 1, "T+"),
        }));
        CopyLog log;
        QCOMPARE(createFromExample(db.data, path, log), QStringLiteral("SHOP"));
        QVERIFY(log.error());
        QCOMPARE(db.count("SHOP"), 1);
        // Only row 1's chunk remains: the failed row's chunks are gone, and row 3 was never
        // inserted.
        QCOMPARE(db.chunks("SHOP"), QStringList{"1:" + QString(500, 'a')});
        // The division of row 2's text was logged before the row failed.
        QVERIFY(log.lines().contains(
            "            Way or the description of more than 1000 characters (Length = 2500) -  is divided into rows "
            "and appends to the table [TABLETEXT]"));
    }

    void aTakenNameGetsTheTimeAndStrayChunksGo()
    {
        ExchangeDatabase db;
        // Chunks left under the name by a table that is gone.
        menu::insertOverflowChunks(db.data.RIZNE, "SHOP", 1, {"stray"});
        const QString path = db.writeFile("x.simple", exampleFile("SHOP", 1, {section(1, 1, 0, "M+")}));
        CopyLog first;
        QCOMPARE(createFromExample(db.data, path, first), QStringLiteral("SHOP"));
        // Creating SHOP removes the stray chunks left under its name.
        QCOMPARE(db.chunks("SHOP"), QStringList());

        const qint64 before = QDateTime::currentSecsSinceEpoch();
        CopyLog second;
        const QString again = createFromExample(db.data, path, second);
        // One second is added to allow for the clock turning during the call.
        const qint64 after = QDateTime::currentSecsSinceEpoch() + 1;
        QVERIFY(!second.error());
        QVERIFY2(again.startsWith("SHOP_"), qPrintable(again));
        // The suffix after SHOP_ is the creation time in seconds since the epoch.
        const qint64 stamp = again.mid(5).toLongLong();
        QVERIFY(stamp >= before && stamp <= after);
        QVERIFY(db.listed(again));
        QCOMPARE(db.count(again), 1);

        // A taken name of 8 characters would not fit the index names with
        // the time: nothing is made.
        db.createListedTable("LONGNAME");
        const int relations = db.relationCount();
        CopyLog third;
        QCOMPARE(createFromExample(db.data, db.writeFile("y.simple", exampleFile("LONGNAME", 1, {section(1, 1, 0, "M+")})),
                                   third),
                 QString());
        QVERIFY(third.error());
        QCOMPARE(db.relationCount(), relations);
        // LONGNAME_ plus a ten-digit count of seconds makes 19 characters, one more than the
        // longest name accepted.
        QVERIFY(unstamped(third.lines().at(4)).startsWith(" The name of the table [LONGNAME_"));
    }

    void aFailedCreationLeavesNothingBehind()
    {
        ExchangeDatabase db;
        // An index of another table already has the name SHOP's index needs.
        db.sql({"CREATE TABLE OTHER (A INTEGER)"});
        // The index name that creating SHOP needs is already taken, so creation fails partway.
        db.sql({"CREATE INDEX IND_TM_X_SHOP ON OTHER (A)"});
        const int relations = db.relationCount();
        const QString path = db.writeFile("x.simple", exampleFile("SHOP", 1, {section(1, 1, 0, "M+")}));
        CopyLog log;
        QCOMPARE(createFromExample(db.data, path, log), QString());
        QVERIFY(log.error());
        QVERIFY(!db.tableExists("SHOP"));
        QVERIFY(!db.listed("SHOP"));
        // Nothing is left behind: no table, no list entry and no extra relation.
        QCOMPARE(db.relationCount(), relations);
        QVERIFY(unstamped(log.lines().at(4)).startsWith(" Error in creating a table from the sample."));
    }

    void copyLogOfASmallCreation()
    {
        ExchangeDatabase db;
        const QString path = db.writeFile("x.simple", exampleFile("SHOP", 1, {section(1, 1, 0, "M+")}));
        CopyLog log;
        QStringList seen;
        // onLine receives each line as it is added; it must see the same lines that lines()
        // returns.
        log.onLine = [&seen](const QString& line) { seen << line; };
        QCOMPARE(createFromExample(db.data, path, log), QStringLiteral("SHOP"));
        QCOMPARE(seen, log.lines());
        const QString stars(61, '*');
        const QStringList expected{
            stars,
            " Trying to connect to the file [" + path + "]",
            " Trying to connect to file a successful",
            stars,
            " Creating an entry in the table table list <LIST_MAINTABLE> about creating the table again [SHOP]",
            " Creating a table [SHOP]",
            stars,
            " reconciliation with the file number of the rows NumberPosition =1",
            " Initial data for copying the <1> line :",
            "            X =1",
            "            Y =1",
            "            Xmain =0",
            "            Status =M+",
            "            Verification of conformity of data ...",
            "            ... verification of conformity of data was successful",
            stars,
            " Creation <1> line was successful. Creation data :",
            "  ",
            "INSERT INTO SHOP\r\n(TM_X, TM_Y, TM_XMAIN, TM_STATUS, TM_NAME, TM_PATH, TM_KIL, TM_CINA, TM_VALUTA)\r\n"
            "VALUES (1,\r\n      1, \r\n      0, \r\n      'M+', \r\n      'row 1', \r\n      null, \r\n      null, \r\n"
            "      null, \r\n      null)",
            "  ",
            stars,
        };
        // Indices of the lines that begin with a date and time; their stamps are removed before
        // comparing.
        const QList<int> stampedLines{1, 2, 4, 5, 7, 8, 16};
        QStringList actual;
        for (int i = 0; i < log.lines().size(); ++i)
            actual << (stampedLines.contains(i) ? unstamped(log.lines()[i]) : log.lines()[i]);
        QCOMPARE(actual, expected);
        QCOMPARE(offerLogQuestion(false), QStringLiteral("View the report to copy data from an example ?"));
        // With an error the question is preceded by a notice line, separated from it by a lone CR.
        QCOMPARE(offerLogQuestion(true), QStringLiteral("An error occurred copying data.\rView the report to copy data "
                                                        "from an example ?"));
    }

    void examplesList()
    {
        ExchangeDatabase db;
        bool anyFile = true;
        // A missing folder gives no entries and sets anyFile to false.
        QCOMPARE(exampleEntries(db.home.file("SIMPLE/"), &anyFile), QStringList());
        QVERIFY(!anyFile);
        db.writeFile("SIMPLE/b.simple", exampleFile("B", 0, {}));
        // Lower-case section and key names and an upper-case extension are accepted; A has no
        // description, hence the two blanks.
        db.writeFile("SIMPLE/A.SIMPLE", "[mainset]\r\nnametable=A\r\n");
        db.writeFile("SIMPLE/c.simple", "[MainSet]\r\nTableDescription=no name\r\n");
        db.writeFile("SIMPLE/d.txt", exampleFile("D", 0, {}));
        db.writeFile("SIMPLE/menu.simple.simple", exampleFile("M", 0, {}));
        const QString folder = db.home.file("SIMPLE/");
        const QStringList entries = exampleEntries(folder, &anyFile);
        QVERIFY(anyFile);
        // c.simple has no table name and d.txt has the wrong extension, so neither is listed; each
        // entry is [name] description <~path~>.
        QCOMPARE(entries, (QStringList{"[A]  <~" + folder + "A.SIMPLE~>", "[B] Test <~" + folder + "b.simple~>",
                                       "[M] Test <~" + folder + "menu.simple.simple~>"}));
        // exampleEntryPath returns the path held between <~ and ~>.
        QCOMPARE(exampleEntryPath(entries.at(1)), folder + "b.simple");
    }

    void fileNameOfASave_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("written");
        // .simple is appended unless the name already ends in it, in any case; menu.txt becomes
        // menu.txt.simple.
        QTest::newRow("plain") << "/x/menu" << "/x/menu.simple";
        QTest::newRow("already .simple") << "/x/menu.simple" << "/x/menu.simple";
        QTest::newRow("upper case") << "/x/menu.SIMPLE" << "/x/menu.SIMPLE";
        QTest::newRow("other extension") << "/x/menu.txt" << "/x/menu.txt.simple";
    }
    void fileNameOfASave()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, written);
        QCOMPARE(exampleFileName(chosen), written);
    }
};

QTEST_GUILESS_MAIN(TestExamples)
#include "test_examples.moc"
