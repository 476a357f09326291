// The round trip of a menu table through a real LibreOffice, headless: the
// exported sheet read through the spreadsheet layer, edits read back into
// exactly their columns, and the command line's round trip through a .fods
// file edited as XML.
#include "../menu/MenuFixture.h"
#include "TestPaths.h"

#include "exchange/TableRoundTrip.h"
#include "platform/Spreadsheet.h"
#include "StartedOffice.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace pelmora;
using namespace pelmora::exchange;

namespace {

// The table every test here exports and reads back; init fills it with five rows before each test.
const QString kTable = QStringLiteral("TABLEMAIN");

// Outcome of one program run; code stays -1 when the process did not finish in time, so a timeout
// fails every exit-code check.
struct Run {
    int code = -1;
    QString out;
    QString err;
};

// Runs the built program with the given arguments under LC_ALL=C.UTF-8, so its messages do not
// depend on the machine's locale, and waits up to ten minutes (600000 ms) for it to end.
Run pelmoraRun(const QStringList& args)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(PELMORA_BINARY_DIR "/pelmora"), args);
    // On a timeout the default Run comes back: code -1 and both outputs empty.
    if (!process.waitForFinished(600000))
        return {};
    // Both streams are read only after the process has finished, so each one holds everything the
    // run printed.
    return {process.exitCode(), QString::fromLocal8Bit(process.readAllStandardOutput()),
            QString::fromLocal8Bit(process.readAllStandardError())};
}

}  // namespace

class TestTableOffice : public QObject {
    Q_OBJECT

private slots:
    // One headless office serves every test of the case; if it cannot start, the whole case stops
    // with the reason startedOffice gave.
    void initTestCase()
    {
        // The test process gets the same UTF-8 C locale that pelmoraRun gives the program.
        qputenv("LC_ALL", "C.UTF-8");
        QString error;
        office_ = test::startedOffice(&error);
        QVERIFY2(office_, qPrintable(error));
    }
    void cleanupTestCase()
    {
        if (office_)  // nothing to close when the office never started
            office_->close();
    }

    // Before each test there is a fresh database: a menu row, a K+ row with quantity 5, a CV- row
    // named "1/2", a KCV+ row with quotes and Cyrillic in its name and a two-line description, and
    // an R+ row.
    void init()
    {
        db_ = std::make_unique<test::MenuDatabase>();
        using Row = test::MenuDatabase::Row;
        // Texts are stored with CRLF line ends; the office shows them with LF alone, as the
        // expected cells below spell them.
        db_->addRow(kTable, Row{1, 1, 0, QStringLiteral("M+"), QStringLiteral("Menu"), QStringLiteral("Top\r\n")});
        db_->addRow(kTable, Row{2, 2, 1, QStringLiteral("K+"), QStringLiteral("Tea"), QStringLiteral("Green\r\n"), 5});
        db_->addRow(kTable, Row{3, 2, 1, QStringLiteral("CV-"), QStringLiteral("1/2"), QString(), QVariant(), 12.5,
                                QStringLiteral("UAH")});
        db_->addRow(kTable, Row{4, 2, 1, QStringLiteral("KCV+"), QStringLiteral("Пирог \"Ш\""),
                                QStringLiteral("Описание\r\nв две строки\r\n"), 3, 7.25, QStringLiteral("USD")});
        db_->addRow(kTable, Row{5, 2, 1, QStringLiteral("R+"), QStringLiteral("Pic"), QStringLiteral("IMG/a.jpg\r\n")});
    }
    void cleanup() { db_.reset(); }

    // The exported cells of every status group as the office holds them.
    void exportedCells()
    {
        // The whole table is snapshotted (empty filter) and laid out through the real office.
        TableSnapshot snapshot = readTable(db_->data, kTable, {});
        const std::unique_ptr<Workbook> book = office_->newWorkbook();
        writeTableSheet(*book, snapshot, defaultSheetPassword());

        // The table sheet is named Data_tree and is protected once written; activating it makes it
        // the sheet the cell queries read.
        book->activateSheet(QStringLiteral("Data_tree"));
        QVERIFY(book->isSheetProtected());
        struct Cell {
            int row, column;
            CellValue value;
            QString note;
            bool locked;
        };
        // The status sits in the column equal to the row's level and the data starts one column to
        // its right. Row 1 (level 1) has its status in A and its name in B; row 4 (level 2) has
        // its status in B, its name in C and its quantity, price and currency in E to G. Data
        // cells are unlocked, while status cells and unused cells such as E5 stay locked.
        const QList<Cell> cells = {
            {1, 1, QStringLiteral("M+"), {}, true},
            {1, 2, QStringLiteral("Menu"), QStringLiteral("Names row"), false},
            {1, 3, QStringLiteral("Top\n"), QStringLiteral("Way or description"), false},
            {2, 2, QStringLiteral("K+"), {}, true},
            {2, 5, 5.0, QStringLiteral("Number"), false},
            {3, 3, QStringLiteral("1/2"), QStringLiteral("Names row"), false},  // stays a text
            {3, 5, 12.5, QStringLiteral("Price"), false},
            {3, 6, QStringLiteral("UAH"), QStringLiteral("Currency"), false},
            {4, 3, QStringLiteral("Пирог \"Ш\""), QStringLiteral("Names row"), false},
            {4, 5, 3.0, QStringLiteral("Number"), false},
            {4, 6, 7.25, QStringLiteral("Price"), false},
            {4, 7, QStringLiteral("USD"), QStringLiteral("Currency"), false},
            {5, 4, QStringLiteral("IMG/a.jpg\n"), QStringLiteral("Way or description"), false},
            {5, 5, CellValue(), {}, true},
        };
        for (const Cell& c : cells) {
            // The A1-style address serves as the failure message.
            const QString at = cellAddress(c.row, c.column);
            // Values are compared as CellValue, so the number 5.0 and the text "5" differ, and
            // "1/2" must come back as a text.
            QVERIFY2(book->cellValue(c.row, c.column) == c.value, qPrintable(at));
            QCOMPARE(book->note(c.row, c.column), c.note);
            QVERIFY2(book->isLocked(c.row, c.column) == c.locked, qPrintable(at));
        }
        book->close();
    }

    // Edits typed into the unlocked cells come back into exactly their
    // columns; an unchanged sheet writes nothing.
    void editsReadBack()
    {
        TableSnapshot snapshot = readTable(db_->data, kTable, {});
        const std::unique_ptr<Workbook> book = office_->newWorkbook();
        writeTableSheet(*book, snapshot, defaultSheetPassword());

        // The unedited sheet reads back with all five rows unchanged and nothing written.
        const ReadBackResult untouched = readBack(*book, db_->data, snapshot);
        QCOMPARE(untouched.written, 0);
        QCOMPARE(untouched.unchanged, 5);
        QVERIFY(untouched.clean());

        // Row 2's name is changed here, but the text typed into its quantity further down makes
        // the whole row skipped, so this edit is lost too.
        book->setCell(2, 3, QStringLiteral("Black tea"));
        book->setCell(4, 4, QStringLiteral("Новое\nописание 'x'"));
        book->setCell(4, 5, 7.9);
        // A price typed as text with a decimal comma; it is expected back as 13.75.
        book->setCell(3, 5, QStringLiteral("13,75"));
        book->setCell(3, 6, QStringLiteral("EUR"));
        book->setCell(2, 5, QStringLiteral("many"));
        const ReadBackResult result = readBack(*book, db_->data, snapshot);
        // Rows 3 and 4 are written and row 2 is skipped; rows 1 and 5 are unchanged.
        QCOMPARE(result.written, 2);
        QCOMPARE(result.skipped, 1);
        QVERIFY(result.log.join(QLatin1Char('\n'))
                    .contains(QStringLiteral("[row=2] > Error identification of the cell (the number or price) as the number.")));
        const fb::ResultTable rows = db_->sql({QStringLiteral(
            "SELECT TM_NAME, TM_PATH, TM_KIL, TM_CINA, TM_VALUTA FROM TABLEMAIN ORDER BY TM_X")});
        QCOMPARE(rows.rows[1][0].toString(), QStringLiteral("Tea"));  // the row was skipped
        QCOMPARE(rows.rows[1][2].toInt(), 5);
        QCOMPARE(rows.rows[2][3].toDouble(), 13.75);
        QCOMPARE(rows.rows[2][4].toString(), QStringLiteral("EUR"));
        // The description is stored with CRLF line ends and a closing CRLF, and the single quotes
        // are removed.
        QCOMPARE(rows.rows[3][1].toString(), QStringLiteral("Новое\r\nописание x\r\n"));
        // The quantity 7.9 is truncated to 7.
        QCOMPARE(rows.rows[3][2].toInt(), 7);
        // Row 4's price was not edited and keeps its value.
        QCOMPARE(rows.rows[3][3].toDouble(), 7.25);
        QCOMPARE(rows.rows[0][0].toString(), QStringLiteral("Menu"));

        // The workbook closed by the operator: the read-failure path.
        book->close();
        // Once the workbook is closed, readBack reports a read failure with a six-line block in
        // the log.
        const ReadBackResult closed = readBack(*book, db_->data, snapshot);
        QVERIFY(closed.readFailed);
        QCOMPARE(closed.log.size(), 6);
    }

    // The command line: a .fods file edited as XML and read back; a console
    // edit since the export is kept and makes the import exit 1; a file of
    // another kind is refused.
    void commandLineRoundTrip()
    {
        // The fixture's connection is closed before each program run and reopened after it, so the
        // program and the test never hold the database open at the same time.
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("menu.fods"));
        const QString home = db_->home.path();
        db_->close();

        Run run = pelmoraRun({QStringLiteral("--export-table"), kTable, file, QStringLiteral("--home"), home});
        QVERIFY2(run.code == 0, qPrintable(run.err));
        QFile in(file);
        QVERIFY(in.open(QIODevice::ReadOnly));
        QString xml = QString::fromUtf8(in.readAll());
        in.close();
        // The export writes a flat XML document whose table sheet is named Data_tree and is marked
        // protected.
        QVERIFY(xml.contains(QStringLiteral("table:name=\"Data_tree\" ")));
        QVERIFY(xml.contains(QStringLiteral("table:protected=\"true\"")));
        // Edit the first (visible) sheet only: the name of row 2 and the
        // quantity of row 4.
        const qsizetype snapshotAt = xml.indexOf(QStringLiteral("table:name=\"Pelmora_snapshot\""));
        QVERIFY(snapshotAt > 0);
        const qsizetype teaAt = xml.indexOf(QStringLiteral("<text:p>Tea</text:p>"));
        QVERIFY(teaAt > 0 && teaAt < snapshotAt);
        // 20 is the length of "<text:p>Tea</text:p>", so exactly that element is replaced.
        xml.replace(teaAt, 20, QStringLiteral("<text:p>Black tea</text:p>"));
        // The first float cell holding 3, checked to lie in the visible sheet, is row 4's
        // quantity; no other exported number equals 3.
        const QString three = QStringLiteral("office:value=\"3\" calcext:value-type=\"float\"");
        const qsizetype threeAt = xml.indexOf(three);
        QVERIFY(threeAt > 0 && threeAt < snapshotAt);
        xml.replace(threeAt, three.size(), QStringLiteral("office:value=\"11\" calcext:value-type=\"float\""));
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(xml.toUtf8());
        out.close();

        // The import prints one line per row on standard output and exits 0 when it wrote rows
        // without conflicts.
        run = pelmoraRun({QStringLiteral("--import-table"), file, QStringLiteral("--home"), home});
        QVERIFY2(run.code == 0, qPrintable(run.err + run.out));
        QVERIFY(run.out.contains(QStringLiteral("[row=2] > Change Data table rows was successful.")));
        QVERIFY(run.out.contains(QStringLiteral("[row=4] > Change Data table rows was successful.")));
        // Row 1 was not edited in the file, so it reports no change.
        QVERIFY(run.out.contains(QStringLiteral("[row=1] > Changes in this line was not.")));

        QVERIFY(db_->open());
        QCOMPARE(db_->sql({QStringLiteral("SELECT TM_NAME FROM TABLEMAIN WHERE TM_X = 2")}).rows[0][0].toString(),
                 QStringLiteral("Black tea"));
        QCOMPARE(db_->sql({QStringLiteral("SELECT TM_KIL FROM TABLEMAIN WHERE TM_X = 4")}).rows[0][0].toInt(), 11);
        // Row 4's name was not edited and keeps its quotes and Cyrillic.
        QCOMPARE(db_->sql({QStringLiteral("SELECT TM_NAME FROM TABLEMAIN WHERE TM_X = 4")}).rows[0][0].toString(),
                 QStringLiteral("Пирог \"Ш\""));
        // The same file again: the table holds its values, nothing written.
        db_->sql({QStringLiteral("UPDATE TABLEMAIN SET TM_NAME = 'Console' WHERE TM_X = 4")});
        db_->close();
        run = pelmoraRun({QStringLiteral("--import-table"), file, QStringLiteral("--home"), home});
        // Exit code 1 marks an import that met a row changed since the export.
        QCOMPARE(run.code, 1);
        QVERIFY(run.out.contains(QStringLiteral("[row=4] > The row was changed in the database since the export.")));
        // Row 2 was written by the previous import, so the database already equals the sheet.
        QVERIFY(run.out.contains(QStringLiteral("[row=2] > The table already holds these values.")));
        QVERIFY(db_->open());
        QCOMPARE(db_->sql({QStringLiteral("SELECT TM_NAME FROM TABLEMAIN WHERE TM_X = 4")}).rows[0][0].toString(),
                 QStringLiteral("Console"));

        // A spreadsheet this program did not write for a table.
        const QString other = dir.filePath(QStringLiteral("other.ods"));
        {
            const std::unique_ptr<Workbook> book = office_->newWorkbook();
            book->setCell(1, 1, QStringLiteral("x"));
            book->saveAs(other);
            book->close();
        }
        db_->close();
        run = pelmoraRun({QStringLiteral("--import-table"), other, QStringLiteral("--home"), home});
        QCOMPARE(run.code, 1);
        QVERIFY2(run.err.contains(QStringLiteral("no menu table exported by this program")), qPrintable(run.err));
        // A destination that is not a spreadsheet file, like a missing file argument below, ends
        // with exit code 2 rather than 1.
        run = pelmoraRun({QStringLiteral("--export-table"), kTable, dir.filePath(QStringLiteral("a.txt")),
                          QStringLiteral("--home"), home});
        QCOMPARE(run.code, 2);
        run = pelmoraRun({QStringLiteral("--import-table"), QStringLiteral("--home"), home});
        QCOMPARE(run.code, 2);
        // An unknown table name ends with exit code 1 and names the table in the error.
        run = pelmoraRun({QStringLiteral("--export-table"), QStringLiteral("NOSUCH"), file, QStringLiteral("--home"),
                          home});
        QCOMPARE(run.code, 1);
        QVERIFY(run.err.contains(QStringLiteral("There is no menu table NOSUCH.")));
        // Reopened, as after every run above.
        QVERIFY(db_->open());
    }

private:
    // Started once in initTestCase and closed in cleanupTestCase; null if the start failed.
    std::unique_ptr<LibreOffice> office_;
    std::unique_ptr<test::MenuDatabase> db_;
};

QTEST_GUILESS_MAIN(TestTableOffice)
#include "test_table_office.moc"
