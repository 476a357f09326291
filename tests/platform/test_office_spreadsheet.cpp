// The spreadsheet layer against a real LibreOffice, headless: values and
// texts written and read back, formatting, notes, protection, files, and an
// office that is missing, hangs, dies or is killed.
#include "platform/Spreadsheet.h"
#include "StartedOffice.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <memory>

using namespace pelmora;

// This lets CellValue serve as a QTest column type and be read with QFETCH.
Q_DECLARE_METATYPE(CellValue)

namespace {

QString longText()
{
    // Numbered pieces are appended until the text has at least 3000 characters, and it is then cut
    // to exactly 3000.
    QString text;
    for (int i = 0; text.size() < 3000; ++i)
        text += QStringLiteral("Строка %1; ").arg(i);
    return text.left(3000);
}

QString describe(const CellValue& value)
{
    // This gives a printable form of a cell value for failure messages. Text is cut to 60
    // characters so the 3000-character row does not flood the log.
    if (std::holds_alternative<std::monostate>(value))
        return QStringLiteral("(empty)");
    if (const auto* number = std::get_if<double>(&value))
        return QStringLiteral("number %1").arg(*number);
    return QStringLiteral("text \"%1\"").arg(std::get<QString>(value).left(60));
}

// A stand-in for soffice written as a shell script.
QString script(const QTemporaryDir& dir, const QString& name, const QString& body)
{
    // The script is made executable for its owner only, and an empty path comes back if the file
    // cannot be created.
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(("#!/bin/sh\n" + body + "\n").toUtf8());
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

}  // namespace

class TestOfficeSpreadsheet : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QString error;
        // One office is shared by every test. If it cannot start, the failure here stops the
        // remaining tests.
        office_ = test::startedOffice(&error);
        QVERIFY2(office_, qPrintable(error));
        QVERIFY(office_->isRunning());
    }
    void cleanupTestCase()
    {
        if (!office_)  // the office never started: initTestCase said why
            return;
        // Closing must leave no office process running.
        office_->close();
        QVERIFY(!office_->isRunning());
    }

    void valuesStayAsWritten_data()
    {
        // These texts would otherwise be taken as a formula, a number or a quoting prefix, and
        // each must be stored exactly as given. The shown column is the cell's displayed text.
        QTest::addColumn<CellValue>("value");
        QTest::addColumn<QString>("shown");
        QTest::newRow("formula-like") << CellValue(QStringLiteral("=1+1")) << "=1+1";
        QTest::newRow("plus") << CellValue(QStringLiteral("+7")) << "+7";
        QTest::newRow("minus") << CellValue(QStringLiteral("-3")) << "-3";
        QTest::newRow("at") << CellValue(QStringLiteral("@x")) << "@x";
        QTest::newRow("leading apostrophe") << CellValue(QStringLiteral("'x")) << "'x";
        QTest::newRow("digits as text") << CellValue(QStringLiteral("0012")) << "0012";
        QTest::newRow("quotes") << CellValue(QStringLiteral("say \"hi\" 'there'"))
                                << "say \"hi\" 'there'";
        QTest::newRow("tab") << CellValue(QStringLiteral("a\tb")) << "a\tb";
        QTest::newRow("crlf") << CellValue(QStringLiteral("one\r\ntwo")) << "one\r\ntwo";
        QTest::newRow("cyrillic") << CellValue(QStringLiteral("Привет, мир")) << "Привет, мир";
        QTest::newRow("3000 characters") << CellValue(longText()) << longText();
        QTest::newRow("number") << CellValue(12.5) << "12.5";
        QTest::newRow("integer") << CellValue(42.0) << "42";
        QTest::newRow("empty") << CellValue() << "";
    }
    void valuesStayAsWritten()
    {
        QFETCH(CellValue, value);
        QFETCH(QString, shown);
        try {
            auto book = office_->newWorkbook();
            // One cell alone and the same value inside a block.
            book->setCell(1, 1, value);
            // Rows and columns count from 1. The block row starts at (3, 2), which puts value at
            // (3, 3) between "left" and 1.0.
            book->setBlock(3, 2, {CellRow{QStringLiteral("left"), value, 1.0}});
            // A cell keeps its line breaks as LF.
            CellValue expected = value;
            if (auto* text = std::get_if<QString>(&expected))
                text->replace(QLatin1String("\r\n"), QLatin1String("\n"));
            // The lone cell and the block cell must both read back as expected.
            for (const auto& [row, column] : {std::pair{1, 1}, std::pair{3, 3}}) {
                const CellValue read = book->cellValue(row, column);
                QVERIFY2(read == expected, qPrintable(describe(read)));
                // cellText is the displayed form, so 12.5 shows as 12.5 and 42.0 as 42.
                QCOMPARE(book->cellText(row, column), QString(shown).replace(QLatin1String("\r\n"), QLatin1String("\n")));
            }
            // The neighbours in the block keep their own values.
            QCOMPARE(book->cellValue(3, 2), CellValue(QStringLiteral("left")));
            QCOMPARE(book->cellValue(3, 4), CellValue(1.0));
            book->close();
        } catch (const SpreadsheetError& e) {
            QFAIL(qPrintable(e.text()));
        }
    }

    void blockRowsOfUnequalLength()
    {
        auto book = office_->newWorkbook();
        // The shorter second row leaves its remaining cells empty rather than taking values from
        // the longer row.
        book->setBlock(2, 1, {CellRow{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")},
                              CellRow{QStringLiteral("d")}});
        QCOMPARE(book->cellValue(3, 1), CellValue(QStringLiteral("d")));
        QCOMPARE(book->cellValue(3, 2), CellValue());
        QCOMPARE(book->cellValue(2, 3), CellValue(QStringLiteral("c")));
        book->close();
    }

    void formattingNotesAndProtection()
    {
        try {
            auto book = office_->newWorkbook();
            book->setSheetName(QStringLiteral("Дерево_данных"));
            book->setCell(1, 1, QStringLiteral("K+"));
            book->setFontSize(CellRange::cell(1, 1), 16);
            book->setBorders(CellRange::cell(1, 1), BorderWeight::Medium);
            book->setCell(1, 2, QStringLiteral("name"));
            book->setFill(CellRange::cell(1, 2), *paletteColour(15));
            book->setNote(1, 2, QStringLiteral("Names row"), false);
            book->setTextFormat(CellRange::cell(1, 2));
            // Unlocking this one cell before the sheet is protected lets the checks below tell it
            // apart from (1, 1), which stays locked.
            book->setLocked(CellRange::cell(1, 2), false);
            book->setFontName({1, 1, 2, 2}, QStringLiteral("Arial cur"));
            book->fitColumns({1, 1, 2, 2});
            book->select(CellRange::cell(1, 1));
            book->protectSheet(QStringLiteral("pwqrtzlomvekasnud"));

            QVERIFY(book->isSheetProtected());
            QCOMPARE(book->note(1, 2), QStringLiteral("Names row"));
            // A cell with no note gives an empty string.
            QCOMPARE(book->note(1, 1), QString());
            QVERIFY(!book->isLocked(1, 2));
            QVERIFY(book->isLocked(1, 1));
            // A number typed into the text-formatted cell would stay text;
            // values written by the program stay what they are.
            QCOMPARE(book->cellText(1, 2), QStringLiteral("name"));

            // Activating the sheet by the name just given works and leaves its cells as written,
            // while an unknown name throws.
            book->activateSheet(QStringLiteral("Дерево_данных"));
            QCOMPARE(book->cellText(1, 1), QStringLiteral("K+"));
            QVERIFY_THROWS_EXCEPTION(SpreadsheetError, book->activateSheet(QStringLiteral("Data_tree")));
            book->show();  // nothing to show without a display, and no failure
            book->close();
        } catch (const SpreadsheetError& e) {
            QFAIL(qPrintable(e.text()));
        }
    }

    void filesInEachFormat()
    {
        QTemporaryDir dir;
        auto book = office_->newWorkbook();
        book->setBlock(1, 1, {CellRow{QStringLiteral("=1+1"), 3.0, QStringLiteral("Ёж")},
                              CellRow{CellValue(), QStringLiteral("a,b"), 0.25}});
        // The format follows the file extension. ods, xlsx and xls each reopen with formula-like
        // text still text, numbers still numbers and the empty cell still empty.
        for (const QString& name : {QStringLiteral("out.ods"), QStringLiteral("out.xlsx"),
                                   QStringLiteral("out.xls")}) {
            book->saveAs(dir.filePath(name));
            auto back = office_->openWorkbook(dir.filePath(name));
            QCOMPARE(back->cellValue(1, 1), CellValue(QStringLiteral("=1+1")));
            QCOMPARE(back->cellValue(1, 2), CellValue(3.0));
            QCOMPARE(back->cellValue(1, 3), CellValue(QStringLiteral("Ёж")));
            QCOMPARE(back->cellValue(2, 1), CellValue());
            QCOMPARE(back->cellValue(2, 3), CellValue(0.25));
            back->close();
        }
        // The CSV is UTF-8 with LF line ends. Texts are quoted, numbers are not, and an empty cell
        // becomes an empty field.
        book->saveAs(dir.filePath(QStringLiteral("out.csv")));
        QFile csv(dir.filePath(QStringLiteral("out.csv")));
        QVERIFY(csv.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(csv.readAll()),
                 QStringLiteral("\"=1+1\",3,\"Ёж\"\n,\"a,b\",0.25\n"));

        // An extension with no known format is refused.
        QVERIFY_THROWS_EXCEPTION(SpreadsheetError, book->saveAs(dir.filePath(QStringLiteral("out.txt"))));
        // An empty plain file named plain makes plain/out.ods impossible to write, and the error
        // must name the file.
        QFile plain(dir.filePath(QStringLiteral("plain")));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        try {
            book->saveAs(dir.filePath(QStringLiteral("plain/out.ods")));
            QFAIL("a file inside a plain file was written");
        } catch (const SpreadsheetError& e) {
            QVERIFY2(e.text().contains(QStringLiteral("out.ods")), qPrintable(e.text()));
        }
        // Opening a file that does not exist throws.
        QVERIFY_THROWS_EXCEPTION(SpreadsheetError, office_->openWorkbook(dir.filePath(QStringLiteral("none.ods"))));
        book->close();
    }

    // The operator closes the workbook in the office: the next call is an
    // error, and the office goes on.
    void closedWorkbookIsAnError()
    {
        auto book = office_->newWorkbook();
        // Calls on a closed workbook must throw. A second close does not throw, and the office
        // stays up.
        book->close();
        QVERIFY_THROWS_EXCEPTION(SpreadsheetError, book->setCell(1, 1, QStringLiteral("x")));
        QVERIFY_THROWS_EXCEPTION(SpreadsheetError, book->cellText(1, 1));
        book->close();
        QVERIFY(office_->isRunning());
    }

    // Killed from outside: calls on its workbooks fail with an error, and
    // the next workbook starts a new office.
    void killedOfficeIsStartedAgain()
    {
        auto book = office_->newWorkbook();
        book->setCell(1, 1, 1.0);
        // starts counts office launches, and after the kill exactly one more launch is expected.
        const int starts = office_->starts();
        const qint64 group = office_->processGroup();
        QVERIFY(group > 0);
        // A negative pid sends SIGKILL to the whole process group, so every process of the office
        // dies, not only the first.
        QCOMPARE(::kill(-static_cast<pid_t>(group), SIGKILL), 0);
        // The death is noticed asynchronously, so the check is retried for up to ten seconds.
        QTRY_VERIFY_WITH_TIMEOUT(!office_->isRunning(), 10000);
        try {
            book->setCell(2, 1, 2.0);
            QFAIL("a killed office took a value");
        } catch (const SpreadsheetError& e) {
            QVERIFY(!e.text().isEmpty());
        }
        QVERIFY_THROWS_EXCEPTION(SpreadsheetError, book->cellValue(1, 1));
        book->close();
        // The dead workbook is closed and dropped before the next workbook starts a new office.
        book.reset();

        auto next = office_->newWorkbook();
        QCOMPARE(office_->starts(), starts + 1);
        next->setCell(1, 1, QStringLiteral("again"));
        QCOMPARE(next->cellText(1, 1), QStringLiteral("again"));
        next->close();
    }

    void officeThatCannotBeUsed_data()
    {
        QTest::addColumn<QString>("body");     // of a stand-in soffice; empty: none at all
        QTest::addColumn<QString>("message");  // part of the error
        QTest::newRow("not installed") << QString() << "LibreOffice is not installed";
        // A start that writes to stderr and exits with 1 must be reported with its exit code and
        // that output.
        QTest::newRow("stops at once") << "echo cannot open display >&2; exit 1"
                                       << "stopped while starting (exit code 1): cannot open display";
        QTest::newRow("never answers") << "exec sleep 600" << "did not answer within 2 seconds";
    }
    void officeThatCannotBeUsed()
    {
        QFETCH(QString, body);
        QFETCH(QString, message);
        QTemporaryDir dir;
        // An empty body means the path names a file that does not exist.
        const QString program = body.isEmpty() ? dir.filePath(QStringLiteral("soffice"))
                                               : script(dir, QStringLiteral("soffice"), body);
        LibreOffice office({true, program, 2000});
        try {
            office.newWorkbook();
            QFAIL("a workbook without an office");
        } catch (const SpreadsheetError& e) {
            QVERIFY2(e.text().contains(message), qPrintable(e.text()));
        }
        // After each of these failures nothing is left running and no process group is recorded.
        QVERIFY(!office.isRunning());
        QCOMPARE(office.processGroup(), 0);
        // The shared office is not disturbed.
        QVERIFY(office_->isRunning());
    }

    void noOfficeInstalled()
    {
        // With no spreadsheet service installed, the default refuses to make a workbook.
        QVERIFY_THROWS_EXCEPTION(SpreadsheetError, Spreadsheet::instance().newWorkbook());
        Spreadsheet::install(office_.get());
        QCOMPARE(&Spreadsheet::instance(), office_.get());
        // install(nullptr) puts the default back so later code does not reach the shared office.
        Spreadsheet::install(nullptr);
    }

private:
    std::unique_ptr<LibreOffice> office_;
};

QTEST_GUILESS_MAIN(TestOfficeSpreadsheet)
#include "test_office_spreadsheet.moc"
