// The spreadsheet exports of accounts, journal and messages on an office in
// memory: the sheet each member makes from a real database, in both
// languages, and what the operator and a script are told when the office
// fails before, during or after the rows.
#include "../accounts/AccountsFixture.h"
#include "FakeSpreadsheet.h"

#include "exchange/SpreadsheetExports.h"

#include <QTest>

using namespace pelmora;
using namespace pelmora::exchange;
using pelmora::test::FakeBook;
using pelmora::test::FakeSpreadsheet;

// Lets ExportMember be a column of the data tables below.
Q_DECLARE_METATYPE(ExportMember)

namespace {

// Sets the language for the scope of one test.
class LanguageScope {
public:
    explicit LanguageScope(bool russian)
        : saved_(qgetenv("LC_ALL"))
    {
        qputenv("LC_ALL", russian ? "ru_RU.UTF-8" : "C.UTF-8");
    }
    ~LanguageScope() { qputenv("LC_ALL", saved_); }

private:
    // LC_ALL as it was before the scope.
    QByteArray saved_;
};

// The shown texts of columns 1 to columns of one row, for comparing a whole row at once.
QStringList rowTexts(const FakeBook& book, int row, int columns)
{
    QStringList texts;
    for (int c = 1; c <= columns; ++c)
        texts << book.text(row, c);
    return texts;
}

}  // namespace

class TestSpreadsheetExports : public QObject {
    Q_OBJECT

private slots:
    // Each test starts from an empty database and adds only the rows it needs.
    void init()
    {
        db_ = std::make_unique<test::AccountsDatabase>();
        QVERIFY2(db_->ok(), qPrintable(db_->error));
    }
    void cleanup() { db_.reset(); }

    // The headers of each member in English and in Russian; login and pass stay in Latin in both.
    void headersInBothLanguages_data()
    {
        QTest::addColumn<ExportMember>("member");
        QTest::addColumn<bool>("russian");
        QTest::addColumn<QStringList>("headers");
        QTest::newRow("clients en") << ExportMember::Clients << false
                                    << QStringList{"Name of client", "Phone", "login", "pass",
                                                   "Last login", "Ban after the date of"};
        QTest::newRow("clients ru") << ExportMember::Clients << true
                                    << QStringList{"Назва клиента", "Телефон", "login", "pass",
                                                   "Последний вход", "Запрет после даты"};
        QTest::newRow("journal en") << ExportMember::Journal << false
                                    << QStringList{"S.N.", "DATE AND TIME ...", "IP OF CLIENT",
                                                   "NAME OF CLIENT",
                                                   "THE DATABASE OR MESSAGE AND MENU ITEM", "COMMENT"};
        QTest::newRow("journal ru") << ExportMember::Journal << true
                                    << QStringList{"Н/П", "ДАТА И ВРЕМЯ", "IP КЛИЕНТА", "НАЗВА КЛИЕНТА",
                                                   "БАЗА ДАННЫХ ИЛИ СООБЩЕНИЙ И НОМЕР ПОЗИЦИИ",
                                                   "КОММЕНТАРИЙ"};
        QTest::newRow("messages en") << ExportMember::Messages << false
                                     << QStringList{"S.N.", "FROM CUSTOMER ...", "... TO CUSTOMER",
                                                    "TEXT MESSAGES", "DATE OF READING"};
        QTest::newRow("messages ru") << ExportMember::Messages << true
                                     << QStringList{"Н/П", "ОТ КЛИЕНТА ...", "... К КЛИЕНТУ",
                                                    "ТЕКСТ СООБЩЕНИЯ", "ДАТА ПРОЧТЕНИЯ"};
    }
    // An empty table: the headers only, and the formatted block reaches row 3.
    void headersInBothLanguages()
    {
        QFETCH(ExportMember, member);
        QFETCH(bool, russian);
        QFETCH(QStringList, headers);
        LanguageScope language(russian);
        FakeSpreadsheet office;
        const ExportResult result = exportMember(member, office, db_->data);
        QVERIFY2(result.ok(), qPrintable(result.error));
        QCOMPARE(result.rowsTotal, 0);
        const FakeBook& book = *office.lastBook();
        // One more column than the headers is read, and that cell must be empty.
        QCOMPARE(rowTexts(book, 1, headers.size() + 1), headers + QStringList{QString()});
        // Nothing below the headers: the table is empty.
        QCOMPARE(book.lastRow(), 1);
        const QString last = columnLetters(headers.size());
        // The formatted block reaches row 3 of the last header column even with no data, which
        // matches the rows + 3 rule seen in the other tests.
        QCOMPARE(book.format(3, headers.size()).fontName, QStringLiteral("Arial cur"));
        QCOMPARE(book.format(3, headers.size()).fontSize, 10.0);
        // Row 4 and the column right of the headers stay unformatted.
        QCOMPARE(book.format(4, 1).fontName, QString());
        QCOMPARE(book.format(1, headers.size() + 1).fontName, QString());
        // Columns are fitted once, over rows 1 to 3 of the header columns.
        QCOMPARE(book.fittedColumns, QList<CellRange>{(CellRange{1, 1, 3, int(headers.size())})});
        // Only cell A1 is selected when the book is shown.
        QCOMPARE(book.selection, std::optional(CellRange::cell(1, 1)));
        QVERIFY(book.shown);
        QVERIFY(!book.closed);
        // With no file name the book is shown and left open, never saved.
        QVERIFY(book.savedAs.isEmpty());
        // Shown last, after the formatting.
        QCOMPARE(book.log.last(), QStringLiteral("show"));
        // The font is set on A1 to row 3 of the last header column, for example A1:F3 for six
        // headers.
        QVERIFY(book.log.contains(QStringLiteral("setFontName A1:%1 Arial cur").arg(last + "3")));
    }

    void clientsInNameOrderWithNullsEmpty()
    {
        // A pass that looks like a formula and one that looks like a number check that texts stay
        // texts.
        db_->addClient(QStringLiteral("Zoe"), QStringLiteral("zoe"), QStringLiteral("=1+1"));
        db_->addClient(QStringLiteral("Анна"), QStringLiteral("@anna"), QStringLiteral("-5"));
        db_->addClient(QStringLiteral("Bob"), QStringLiteral("bob"), QStringLiteral("pw"), QVariant(),
                       QStringLiteral("01.02.2027"));
        // Phone and last login filled for Bob only; the other clients keep NULLs there.
        db_->run(QStringLiteral("UPDATE CLIENT SET TC_TELEFON = ?, TC_OLDVHID = ? WHERE TC_NAMECLIENT = ?"),
                 {QStringLiteral("+380 44 000"), QStringLiteral("13.12.2026 10:00:00"), QStringLiteral("Bob")});
        FakeSpreadsheet office;
        const ExportResult result = exportClients(office, db_->data);
        QVERIFY2(result.ok(), qPrintable(result.error));
        QCOMPARE(result.rowsWritten, 3);
        const FakeBook& book = *office.lastBook();
        // Row 2 holds six empty texts.
        QCOMPARE(rowTexts(book, 2, 6), QStringList(6));
        // The rows come in name order: Bob, Zoe, then the Cyrillic name.
        QCOMPARE(rowTexts(book, 3, 6), (QStringList{"Bob", "+380 44 000", "bob", "pw",
                                                    "13.12.2026 10:00:00", "01.02.2027"}));
        QCOMPARE(rowTexts(book, 4, 6), (QStringList{"Zoe", "", "zoe", "=1+1", "", ""}));
        QCOMPARE(rowTexts(book, 5, 6), (QStringList{"Анна", "", "@anna", "-5", "", ""}));
        // Texts that look like formulas or numbers stay texts; NULL is empty.
        QCOMPARE(book.value(4, 4), CellValue(QStringLiteral("=1+1")));
        QCOMPARE(book.value(5, 4), CellValue(QStringLiteral("-5")));
        QCOMPARE(book.value(4, 2), CellValue());
        // Three data rows fill rows 3 to 5, and the formatting reaches row 6 (3 + 3) but not row
        // 7.
        QCOMPARE(book.format(6, 6).fontName, QStringLiteral("Arial cur"));
        QCOMPARE(book.format(7, 1).fontName, QString());
    }

    void journalUnderSelectionInNumberOrder()
    {
        // Each entry's minute and link are taken from its number, so number 3 gets 10:03 and
        // <N>3</N>TABLEMAIN.
        const auto add = [&](int number, const QString& name, const QVariant& comment) {
            db_->run(QStringLiteral("INSERT INTO ZHURNAL (TZ_NUMBER, TZ_DATATIME, TZ_IP, TZ_NAMECLIENT, "
                                    "TZ_KOMENT, TZ_DATABASE_LINK) VALUES (?, ?, ?, ?, ?, ?)"),
                     {number, QStringLiteral("13.12.2026 10:0%1:00").arg(number), QStringLiteral("127.0.0.1"),
                      name, comment, QStringLiteral("<N>%1</N>TABLEMAIN").arg(number)});
        };
        add(3, QStringLiteral("alice"), QStringLiteral("third"));
        add(1, QStringLiteral("alice"), QVariant());
        add(2, QStringLiteral("bob"), QStringLiteral("second"));
        // Only alice's entries, the client name passed as a parameter to the WHERE text.
        const Condition selection{QStringLiteral("WHERE (TZ_NAMECLIENT = ?)"), {QStringLiteral("alice")},
                                  QStringLiteral("alice")};
        FakeSpreadsheet office;
        const ExportResult result = exportJournal(office, db_->data, selection);
        QVERIFY2(result.ok(), qPrintable(result.error));
        const FakeBook& book = *office.lastBook();
        // Two of alice's entries fill rows 3 and 4, in number order 1 then 3.
        QCOMPARE(book.lastRow(), 4);
        // The number is stored as a number, not as text.
        QCOMPARE(book.value(3, 1), CellValue(1.0));
        QCOMPARE(rowTexts(book, 3, 6), (QStringList{"1", "13.12.2026 10:01:00", "127.0.0.1", "alice",
                                                    "<N>1</N>TABLEMAIN", ""}));
        QCOMPARE(book.value(4, 1), CellValue(3.0));
        QCOMPARE(book.text(4, 6), QStringLiteral("third"));
        // The whole journal without a selection.
        QVERIFY(exportJournal(office, db_->data, {}).ok());
        QCOMPARE(office.lastBook()->lastRow(), 5);
        // Each export makes a new workbook; the first one stays in books.
        QCOMPARE(office.books.size(), 2);
    }

    void messagesUnreadDateEmpty()
    {
        db_->run(QStringLiteral("INSERT INTO CHAT (CHAT_NP, CHAT_NAMECLIENT, CHAT_IP, CHAT_FORCLIENT, "
                                "CHAT_TEXT, CHAT_DATACLOSE) VALUES (1, 'ADMIN', '0.0.0.0', 'alice', ?, NULL)"),
                 {QStringLiteral("line one\r\nline two\t\"quoted\"")});
        db_->run(QStringLiteral("INSERT INTO CHAT (CHAT_NP, CHAT_NAMECLIENT, CHAT_IP, CHAT_FORCLIENT, "
                                "CHAT_TEXT, CHAT_DATACLOSE) VALUES (2, 'alice', '127.0.0.1', NULL, NULL, "
                                "'13.12.2026 11:00:00')"));
        FakeSpreadsheet office;
        const ExportResult result = exportMessages(office, db_->data, {});
        QVERIFY2(result.ok(), qPrintable(result.error));
        const FakeBook& book = *office.lastBook();
        // Messages have five columns.
        QCOMPARE(book.lastColumn(), 5);
        QCOMPARE(rowTexts(book, 3, 5), (QStringList{"1", "ADMIN", "alice",
                                                    "line one\r\nline two\t\"quoted\"", ""}));
        // An unread message has an empty read-date cell, not an empty text.
        QCOMPARE(book.value(3, 5), CellValue());
        QCOMPARE(rowTexts(book, 4, 5), (QStringList{"2", "alice", "", "", "13.12.2026 11:00:00"}));
        // Two data rows fill rows 3 and 4, so the formatting reaches row 5 (2 + 3) but not column
        // 6.
        QCOMPARE(book.format(5, 5).fontName, QStringLiteral("Arial cur"));
        QCOMPARE(book.format(5, 6).fontName, QString());
    }

    // Thousands of rows go in blocks, with progress after each.
    void longExportInBlocksWithProgress()
    {
        // Writes messages 1 to 1000 in one statement, each text "text " followed by its number.
        db_->run(QStringLiteral("EXECUTE BLOCK AS DECLARE i INTEGER = 1; BEGIN WHILE (i <= 1000) DO BEGIN "
                                "INSERT INTO CHAT (CHAT_NP, CHAT_NAMECLIENT, CHAT_IP, CHAT_TEXT) "
                                "VALUES (:i, 'alice', '127.0.0.1', 'text ' || :i); i = i + 1; END END"));
        FakeSpreadsheet office;
        QList<QPair<int, int>> steps;
        const ExportResult result =
            exportMessages(office, db_->data, {}, [&](int done, int total) { steps << qMakePair(done, total); });
        QVERIFY2(result.ok(), qPrintable(result.error));
        QCOMPARE(result.rowsWritten, 1000);
        // The first report comes before any row is written, with done at 0.
        QCOMPARE(steps.first(), qMakePair(0, 1000));
        QCOMPARE(steps.last(), qMakePair(1000, 1000));
        // More than three reports means at least two between the start and the end.
        QVERIFY(steps.size() > 3);
        for (int i = 1; i < steps.size(); ++i)
            QVERIFY(steps[i].first > steps[i - 1].first);
        const FakeBook& book = *office.lastBook();
        // Message 1000 lands on row 1002, two rows below the headers.
        QCOMPARE(book.text(1002, 4), QStringLiteral("text 1000"));
        QCOMPARE(book.value(1002, 1), CellValue(1000.0));
        QCOMPARE(book.lastRow(), 1002);
    }

    // Each row sets how the fake office fails and what the export must report, how many rows it
    // wrote, and whether the book was shown or saved.
    void failures_data()
    {
        QTest::addColumn<QString>("startFailure");
        QTest::addColumn<int>("dieAtCall");   // 0: never
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("written");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<bool>("saved");
        // Failing at start: the office's own message follows the general prefix, and no row is
        // written.
        QTest::newRow("office not started")
            << "LibreOffice is not installed" << 0 << "" << "Export to the spreadsheet failed: LibreOffice is not installed"
            << 0 << false << false;
        // Failing at the first call, the headers, also writes no row.
        QTest::newRow("dies at the headers") << "" << 1 << "" << "Export to the spreadsheet failed: gone" << 0
                                             << false << false;
        // Calls: 1 headers, 2 first block, 3 second block ...
        QTest::newRow("dies in the rows") << "" << 3 << "" << "Only 250 of 600 rows were exported: gone" << 250
                                          << false << false;
        // From these counts each block holds 250 rows, so the 600 rows take calls 2, 3 and 4 (250,
        // 250, 100); dying at call 4 leaves 500.
        QTest::newRow("dies in the rows, to a file") << "" << 4 << "out.ods"
                                                     << "Only 500 of 600 rows were exported: gone" << 500 << false
                                                     << false;
        // Call 5, the first after the rows, fails with all 600 rows written, yet the message is
        // the general failure, not a row count.
        QTest::newRow("dies at the formatting") << "" << 5 << "" << "Export to the spreadsheet failed: gone" << 600
                                                << false << false;
        // With a file, dying at call 9 also comes after all 600 rows and gives the general
        // failure.
        QTest::newRow("file cannot be written") << "" << 9 << "out.ods" << "Export to the spreadsheet failed: gone"
                                                << 600 << false << false;
        // A whole export to a file is saved and not shown, with an empty error.
        QTest::newRow("whole to a file") << "" << 0 << "out.ods" << "" << 600 << false << true;
    }
    void failures()
    {
        QFETCH(QString, startFailure);
        QFETCH(int, dieAtCall);
        QFETCH(QString, file);
        QFETCH(QString, message);
        QFETCH(int, written);
        QFETCH(bool, shown);
        QFETCH(bool, saved);
        // 600 messages with no text, enough for the three blocks the call counts above rely on.
        db_->run(QStringLiteral("EXECUTE BLOCK AS DECLARE i INTEGER = 1; BEGIN WHILE (i <= 600) DO BEGIN "
                                "INSERT INTO CHAT (CHAT_NP, CHAT_NAMECLIENT, CHAT_IP) "
                                "VALUES (:i, 'alice', '127.0.0.1'); i = i + 1; END END"));
        FakeSpreadsheet office;
        office.startFailure = startFailure;
        // Zero in the table means the office never dies mid-export.
        if (dieAtCall > 0)
            office.dieAtCall = dieAtCall;
        office.deathText = QStringLiteral("gone");
        // No selection and no progress callback, only the file name.
        const ExportResult result = exportMessages(office, db_->data, {}, {}, file);
        QCOMPARE(result.error, message);
        QCOMPARE(result.rowsWritten, written);
        QCOMPARE(result.rowsTotal, 600);
        // The book is checked only when the office made one.
        if (const auto book = office.lastBook()) {
            QCOMPARE(book->shown, shown);
            QCOMPARE(!book->savedAs.isEmpty(), saved);
            // A file export never leaves its workbook open.
            if (!file.isEmpty())
                QVERIFY(book->closed);
        }
    }

    void databaseErrorIsReported()
    {
        FakeSpreadsheet office;
        // A WHERE on a column that does not exist makes the query fail.
        const Condition broken{QStringLiteral("WHERE (NO_SUCH_COLUMN = ?)"), {1}, QString()};
        const ExportResult result = exportJournal(office, db_->data, broken);
        QVERIFY(!result.ok());
        // The database's error text is passed through to the result.
        QVERIFY2(result.error.contains(QStringLiteral("NO_SUCH_COLUMN")), qPrintable(result.error));
        // No workbook is made when the query fails, so the rows are read before the office is
        // asked for a book.
        QVERIFY(office.books.isEmpty());
    }

private:
    std::unique_ptr<test::AccountsDatabase> db_;
};

QTEST_GUILESS_MAIN(TestSpreadsheetExports)
#include "test_spreadsheet_exports.moc"
