// The copy logs as the operator reads them: a summary line first, then the
// rows, with the statements the copy ran shown as the rows they wrote.
#include "exchange/TableRoundTrip.h"
#include "exchange/ui/ReadableLogs.h"

#include <QtTest>

using namespace pelmora;
using namespace pelmora::exchange;

// Checks how the copy logs are turned into text for the operator: INSERT statements shown as
// labelled rows, and a summary line at the top.
class TestReadableLogs : public QObject {
    Q_OBJECT
private slots:
    // Each row pairs a statement with the row text expected back; an empty expected text means the
    // statement is not shown as a row.
    void insertAsRow_data()
    {
        QTest::addColumn<QString>("statement");
        QTest::addColumn<QString>("row");
        // The nine SHOP columns; each one maps to a label such as "X Line" for TM_X and "Price"
        // for TM_CINA.
        const QString columns = QStringLiteral("(TM_X, TM_Y, TM_XMAIN, TM_STATUS, TM_NAME, TM_PATH, TM_KIL, TM_CINA, TM_VALUTA)");
        // The CRLFs and indentation follow the copy's own statements; the comma inside 'Tea,
        // green' must not split the value, and 2.20 keeps its written form.
        QTest::newRow("price tag, lines as the copy writes them")
            << QStringLiteral("INSERT INTO SHOP\r\n") + columns
                   + QStringLiteral("\r\nVALUES (5,\r\n      2, \r\n      1, \r\n      'KCV+', \r\n      'Tea, green', \r\n"
                                    "      'txt', \r\n      3, \r\n      2.20, \r\n      'EUR')")
            << QStringLiteral("X Line: 5; Y column: 2; X main line: 1; Status: KCV+; Name: Tea, green; "
                              "Path or description: txt; Number: 3; Price: 2.20; Currency: EUR");
        // NULL values are left out together with their labels, and doubled quotes become single:
        // 'Bob''s ''menu''' reads Bob's 'menu'.
        QTest::newRow("nulls left out, quotes undoubled")
            << QStringLiteral("INSERT INTO SHOP\r\n") + columns
                   + QStringLiteral("\r\nVALUES (1,\r\n      1, \r\n      0, \r\n      'M+', \r\n      'Bob''s ''menu''', \r\n"
                                    "      null, \r\n      null, \r\n      null, \r\n      null)")
            << QStringLiteral("X Line: 1; Y column: 1; X main line: 0; Status: M+; Name: Bob's 'menu'");
        // Anything that is not an INSERT gives an empty text.
        QTest::newRow("not an insert") << QStringLiteral("DELETE FROM SHOP") << QString();
        // Two columns against one value cannot be paired, so the result is empty.
        QTest::newRow("values and columns differ")
            << QStringLiteral("INSERT INTO SHOP (TM_X, TM_Y) VALUES (1)") << QString();
    }

    void insertAsRow()
    {
        QFETCH(QString, statement);
        QFETCH(QString, row);
        QCOMPARE(insertedRowText(statement), row);
    }

    void exampleLogSummaryFirst()
    {
        const QString insert = QStringLiteral("INSERT INTO COPY\r\n(TM_X, TM_Y, TM_XMAIN, TM_STATUS, TM_NAME, TM_PATH, "
                                              "TM_KIL, TM_CINA, TM_VALUTA)\r\nVALUES (1,\r\n      1, \r\n      0, \r\n"
                                              "      'M+', \r\n      'Soups', \r\n      null, \r\n      null, \r\n"
                                              "      null, \r\n      null)");
        // A log as the copy writes it: the header line, a blank, one INSERT, a blank and a line of
        // 61 stars.
        const QStringList lines{QStringLiteral("01.01.2026 10:00:00 Creating a table [COPY]"), QStringLiteral("  "),
                                insert, QStringLiteral("  "), QString(61, QLatin1Char('*'))};
        // The summary comes first, the blank lines go, the INSERT becomes a row indented by four
        // spaces, and the star line is kept.
        const QStringList shown = readableExampleLog(lines, QStringLiteral("COPY"), false);
        QCOMPARE(shown, (QStringList{QStringLiteral("The table [COPY] was made from the example; rows written: 1."),
                                     QStringLiteral("01.01.2026 10:00:00 Creating a table [COPY]"),
                                     QStringLiteral("    X Line: 1; Y column: 1; X main line: 0; Status: M+; Name: Soups"),
                                     QString(61, QLatin1Char('*'))}));
        // No table name and an error: the summary says the table was not made and counts the one
        // row copied before the error.
        QCOMPARE(readableExampleLog(lines, QString(), true).first(),
                 QStringLiteral("The table was not made: the copy met an error (below); rows copied before it: 1."));
        // A table name together with an error gives a summary that says the table was made with
        // errors.
        QVERIFY(readableExampleLog(lines, QStringLiteral("COPY"), true).first().contains(QLatin1String("with errors")));
        // Nothing tried, nothing shown.
        QCOMPARE(readableExampleLog({}, QString(), false), QStringList());
    }

    void readBackListsOnlyRowsWithNews()
    {
        // The counts 1 written, 2 unchanged and 1 skipped add up to the 4 rows of the summary.
        ReadBackResult result;
        result.written = 1;
        result.unchanged = 2;
        result.skipped = 1;
        const QString blank(24, QLatin1Char(' '));
        const QString stars(94, QLatin1Char('*'));
        // The raw log: rows 1 and 3 unchanged, row 2 changed, row 4 skipped for a different
        // status, with blank and star lines between them.
        result.log = {QStringLiteral("[d] > OK. Activation tab 'Data_tree'"),
                      QStringLiteral("[d][row=1] > Comparison of the status is successful."),
                      QStringLiteral("[d][row=1] > Changes in this line was not. Skipping this line ..."), blank,
                      QStringLiteral("[d][row=2] > Comparison of the status is successful."),
                      QStringLiteral("[d][row=2] > The line had been changed. Change data table ..."), stars,
                      QStringLiteral("[d][row=2] > Change Data table rows was successful."), stars, blank,
                      QStringLiteral("[d][row=3] > Comparison of the status is successful."),
                      QStringLiteral("[d][row=3] > Changes in this line was not. Skipping this line ..."), blank,
                      QStringLiteral("[d][row=4] > Different statuses Table[M+]>Exel[X]"),
                      QStringLiteral("[d][row=4] > Skipping this line ..."), blank};
        const QStringList shown = readableReadBackLog(result);
        // Zero failed, since nothing in the result sets a failure count.
        QCOMPARE(shown.first(), QStringLiteral("Rows read back: 4; changed in the table: 1; unchanged (not listed): 2; "
                                               "skipped: 1; failed: 0."));
        const QString text = shown.join(QLatin1Char('\n'));
        QVERIFY(text.contains(QLatin1String("[row=2] > Change Data table rows was successful.")));
        QVERIFY(text.contains(QLatin1String("[row=4] > Different statuses")));
        // Unchanged rows are only counted, so every line of rows 1 and 3 is left out.
        QVERIFY(!text.contains(QLatin1String("[row=1]")));
        QVERIFY(!text.contains(QLatin1String("[row=3]")));
        // The last line shown is not an empty string.
        QVERIFY(!shown.last().isEmpty());

        // A read that stopped early changes the end of the summary line.
        result.readFailed = true;
        QVERIFY(readableReadBackLog(result).first().endsWith(QLatin1String("could not be read to the end.")));
    }
};

QTEST_MAIN(TestReadableLogs)
#include "test_readable_logs.moc"
