// The exports of accounts, journal and messages through a real LibreOffice,
// headless: the sheets read back through the spreadsheet layer, and the
// command line's files of every member in every format converted back and
// compared.
#include "../accounts/AccountsFixture.h"
#include "TestPaths.h"

#include "exchange/ExportCommand.h"
#include "exchange/SpreadsheetExports.h"
#include "platform/Spreadsheet.h"
#include "StartedOffice.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace pelmora;
using namespace pelmora::exchange;

// Registering ExportMember as a metatype lets the data tables below hold it as a column and the
// tests read it back with QFETCH.
Q_DECLARE_METATYPE(ExportMember)

namespace {

// Sets LC_ALL for as long as the object lives and puts the earlier value back in the destructor,
// so each data row runs in its own language without leaking it into the next test.
class LanguageScope {
public:
    // The old value is read before it is overwritten; the destructor restores exactly this.
    explicit LanguageScope(bool russian) : saved_(qgetenv("LC_ALL"))
    {
        // exportHeaders is called later inside the same scope, so the headers the export writes
        // and the ones the test expects come out in the same language.
        qputenv("LC_ALL", russian ? "ru_RU.UTF-8" : "C.UTF-8");
    }
    ~LanguageScope() { qputenv("LC_ALL", saved_); }

private:
    // LC_ALL as it was before the scope began.
    QByteArray saved_;
};

// Passes every call to the real workbook, which the test keeps to read the
// sheet after the export let go of it.
class KeptWorkbook : public Workbook {
public:
    // Shares ownership of the real book with KeepingOffice::last, so destroying this wrapper
    // inside the export leaves the real book alive for the test.
    explicit KeptWorkbook(std::shared_ptr<Workbook> book) : b(std::move(book)) {}
    // Every override below forwards its arguments unchanged to the wrapped book; nothing is
    // recorded, filtered or reordered.
    void setSheetName(const QString& n) override { b->setSheetName(n); }
    void activateSheet(const QString& n) override { b->activateSheet(n); }
    void addSheet(const QString& n) override { b->addSheet(n); }
    void setSheetHidden(const QString& n, bool h) override { b->setSheetHidden(n, h); }
    void setCell(int r, int c, const CellValue& v) override { b->setCell(r, c, v); }
    void setBlock(int r, int c, const QList<CellRow>& rows) override { b->setBlock(r, c, rows); }
    QString cellText(int r, int c) override { return b->cellText(r, c); }
    CellValue cellValue(int r, int c) override { return b->cellValue(r, c); }
    void setFontName(const CellRange& r, const QString& n) override { b->setFontName(r, n); }
    void setFontSize(const CellRange& r, double p) override { b->setFontSize(r, p); }
    void setFill(const CellRange& r, QRgb c) override { b->setFill(r, c); }
    void setBorders(const CellRange& r, BorderWeight w) override { b->setBorders(r, w); }
    void setTextFormat(const CellRange& r) override { b->setTextFormat(r); }
    void fitColumns(const CellRange& r) override { b->fitColumns(r); }
    void setNote(int r, int c, const QString& t, bool v) override { b->setNote(r, c, t, v); }
    QString note(int r, int c) override { return b->note(r, c); }
    void setLocked(const CellRange& r, bool l) override { b->setLocked(r, l); }
    bool isLocked(int r, int c) override { return b->isLocked(r, c); }
    void protectSheet(const QString& p) override { b->protectSheet(p); }
    bool isSheetProtected() override { return b->isSheetProtected(); }
    void select(const CellRange& r) override { b->select(r); }
    void show() override { b->show(); }
    void saveAs(const QString& p) override { b->saveAs(p); }
    void close() override { b->close(); }
    void markUnchanged() override { b->markUnchanged(); }
    void watchClosing(std::function<void()> closed) override { b->watchClosing(std::move(closed)); }

private:
    // The same book that KeepingOffice::last points to.
    std::shared_ptr<Workbook> b;
};

// Wraps a real Spreadsheet: each new workbook is kept in last and handed to the caller only
// through a KeptWorkbook, while opened workbooks pass straight through and are not kept.
class KeepingOffice : public Spreadsheet {
public:
    // Holds a reference, so the wrapped office must outlive this object; the tests build it on the
    // stack over the long-lived office_.
    explicit KeepingOffice(Spreadsheet& office) : office_(office) {}
    std::unique_ptr<Workbook> newWorkbook() override
    {
        // Each call replaces last, so after several new workbooks only the most recent one stays
        // reachable here.
        last = std::shared_ptr<Workbook>(office_.newWorkbook());
        // The export gets a wrapper it may destroy; the sheet itself survives through last.
        return std::make_unique<KeptWorkbook>(last);
    }
    std::unique_ptr<Workbook> openWorkbook(const QString& path) override
    {
        // Not kept: only workbooks made by newWorkbook are read back by the tests.
        return office_.openWorkbook(path);
    }
    // Null until the first newWorkbook call; sheetsReadBack checks it before reading the sheet.
    std::shared_ptr<Workbook> last;

private:
    Spreadsheet& office_;
};

// Appends numbered Russian phrases until the text holds at least 3000 characters, then cuts it to
// exactly 3000; it depends on nothing else, so fill and expectedRows build the same text each
// time.
QString text3000()
{
    QString text;
    for (int i = 0; text.size() < 3000; ++i)
        text += QStringLiteral("Сообщение %1, ").arg(i);
    return text.left(3000);
}

// The rows every test puts in the database.
void fill(test::AccountsDatabase& db)
{
    // In expectedRows this client's pass reads as "-1" and the last column as 01.02.2027.
    db.addClient(QStringLiteral("Bob"), QStringLiteral("bob"), QStringLiteral("-1"), QVariant(),
                 QStringLiteral("01.02.2027"));
    // Fills the phone and last-login cells that appear in Bob's expected row as "+380 44" and
    // "13.12.2026 10:00:00".
    db.run(QStringLiteral("UPDATE CLIENT SET TC_TELEFON = '+380 44', TC_OLDVHID = '13.12.2026 10:00:00' "
                          "WHERE TC_NAMECLIENT = 'Bob'"));
    // The name, login and pass each start with a character (=, @, +) that csvField prefixes with
    // "'", so this one client covers the formula-like texts of three columns.
    db.addClient(QStringLiteral("=cmd|' /C calc'!A0"), QStringLiteral("@login"), QStringLiteral("+1"));
    // A Cyrillic name and a pass holding double quotes check the text encoding and the doubling of
    // quotes in CSV fields.
    db.addClient(QStringLiteral("Жанна"), QStringLiteral("zhanna"), QStringLiteral("пароль \"x\""));

    // Every journal row gets the same IP; only the number, time, client, link and comment vary.
    const QString journal = QStringLiteral(
        "INSERT INTO ZHURNAL (TZ_NUMBER, TZ_DATATIME, TZ_IP, TZ_NAMECLIENT, TZ_DATABASE_LINK, TZ_KOMENT) "
        "VALUES (?, ?, '127.0.0.1', ?, ?, ?)");
    // Rows go in as numbers 3, 1, 2 while expectedRows lists 1, 2, 3, so the export must order
    // them by number; this comment starts like a formula and holds a tab.
    db.run(journal, {3, QStringLiteral("13.12.2026 10:03:00"), QStringLiteral("bob"),
                     QStringLiteral("<N>4</N>TABLEMAIN"), QStringLiteral("=SUM(A1:A2)\tтаб")});
    db.run(journal, {1, QStringLiteral("13.12.2026 10:01:00"), QStringLiteral("alice"),
                     QStringLiteral("<N>1</N>TABLEMAIN"), text3000().left(1000)});
    // A NULL comment, which every format must give back as an empty cell.
    db.run(journal, {2, QStringLiteral("13.12.2026 10:02:00"), QStringLiteral("alice"),
                     QStringLiteral("<N>2</N>MESSAGE"), QVariant()});

    const QString chat = QStringLiteral(
        "INSERT INTO CHAT (CHAT_NP, CHAT_NAMECLIENT, CHAT_IP, CHAT_FORCLIENT, CHAT_TEXT, CHAT_DATACLOSE) "
        "VALUES (?, ?, '127.0.0.1', ?, ?, ?)");
    // Chat rows also go in out of order; this one has no recipient and no text but does have a
    // read date.
    db.run(chat, {2, QStringLiteral("alice"), QVariant(), QVariant(), QStringLiteral("13.12.2026 11:00:00")});
    // The CRLF here is expected back as a single LF, the way a cell holds a line break.
    db.run(chat, {1, QStringLiteral("ADMIN"), QStringLiteral("alice"), QStringLiteral("line1\r\nline2"),
                  QVariant()});
    // The whole 3000-character text, against the 1000-character cut used for the journal comment.
    db.run(chat, {3, QStringLiteral("bob"), QStringLiteral("ADMIN"), text3000(), QVariant()});
}

// The cells of the data rows that fill() gives, as a cell holds them (a
// line break as LF).
QList<CellRow> expectedRows(ExportMember member)
{
    // A default CellValue holds std::monostate, which is how an empty cell compares.
    const CellValue none;
    switch (member) {
    // The expected name order puts the name that starts with "=" first, then Bob, then the
    // Cyrillic name.
    case ExportMember::Clients:
        return {{QStringLiteral("=cmd|' /C calc'!A0"), none, QStringLiteral("@login"), QStringLiteral("+1"),
                 none, none},
                {QStringLiteral("Bob"), QStringLiteral("+380 44"), QStringLiteral("bob"), QStringLiteral("-1"),
                 QStringLiteral("13.12.2026 10:00:00"), QStringLiteral("01.02.2027")},
                {QStringLiteral("Жанна"), none, QStringLiteral("zhanna"), QStringLiteral("пароль \"x\""), none,
                 none}};
    // Numbers are doubles because a cell gives its number back as double; 1.0 compares equal to a
    // cell showing 1.
    case ExportMember::Journal:
        return {{1.0, QStringLiteral("13.12.2026 10:01:00"), QStringLiteral("127.0.0.1"),
                 QStringLiteral("alice"), QStringLiteral("<N>1</N>TABLEMAIN"), text3000().left(1000)},
                {2.0, QStringLiteral("13.12.2026 10:02:00"), QStringLiteral("127.0.0.1"),
                 QStringLiteral("alice"), QStringLiteral("<N>2</N>MESSAGE"), none},
                {3.0, QStringLiteral("13.12.2026 10:03:00"), QStringLiteral("127.0.0.1"), QStringLiteral("bob"),
                 QStringLiteral("<N>4</N>TABLEMAIN"), QStringLiteral("=SUM(A1:A2)\tтаб")}};
    case ExportMember::Messages:
        // fill stored "line1\r\nline2"; the cell holds "line1\nline2".
        return {{1.0, QStringLiteral("ADMIN"), QStringLiteral("alice"), QStringLiteral("line1\nline2"), none},
                {2.0, QStringLiteral("alice"), none, none, QStringLiteral("13.12.2026 11:00:00")},
                {3.0, QStringLiteral("bob"), QStringLiteral("ADMIN"), text3000(), none}};
    }
    // Reached only for a value outside the three enumerators handled above.
    return {};
}

// Used only in failure messages; text is cut to 40 characters so a mismatch on the 3000-character
// message stays readable.
QString describe(const CellValue& value)
{
    if (std::holds_alternative<std::monostate>(value))
        return QStringLiteral("(empty)");
    if (const auto* number = std::get_if<double>(&value))
        return QStringLiteral("number %1").arg(*number);
    return QStringLiteral("text \"%1\"").arg(std::get<QString>(value).left(40));
}

// Compares a sheet with the layout of an export: headers, empty row 2, the
// rows from row 3, nothing after them.
bool sheetMatches(Workbook& book, const QStringList& headers, const QList<CellRow>& rows, QString& why)
{
    // Stops at the first mismatch and writes its cell address and both values into why, e.g. "D5:
    // (empty), expected text ...".
    const auto check = [&](int r, int c, const CellValue& expected) {
        const CellValue actual = book.cellValue(r, c);
        if (actual == expected)
            return true;
        why = QStringLiteral("%1: %2, expected %3").arg(cellAddress(r, c), describe(actual), describe(expected));
        return false;
    };
    const int columns = headers.size();
    // Runs to columns + 1, so the cell right of the last header in rows 1 and 2 must also be
    // empty.
    for (int c = 1; c <= columns + 1; ++c) {
        if (!check(1, c, c <= columns ? CellValue(headers[c - 1]) : CellValue()) || !check(2, c, CellValue()))
            return false;
    }
    for (int r = 0; r < rows.size(); ++r) {
        // Data row r sits on sheet row r + 3; the extra column must stay empty here as well.
        for (int c = 1; c <= columns + 1; ++c) {
            if (!check(r + 3, c, c <= columns ? rows[r][c - 1] : CellValue()))
                return false;
        }
    }
    // Only column 1 of the first row after the data is checked: with three rows that is A6.
    return check(rows.size() + 3, 1, CellValue());
}

// A field of the CSV file: a text that a spreadsheet program would take
// for a formula starts with "'".
QString csvField(const CellValue& value)
{
    // Numbers are written unquoted; QString::number(1.0) gives "1".
    if (const auto* number = std::get_if<double>(&value))
        return QString::number(*number);
    if (const auto* text = std::get_if<QString>(&value)) {
        QString field = *text;
        // A text starting with =, +, -, @, tab or CR gets a leading "'": "-1" becomes "'-1", while
        // "Bob" is left alone.
        if (!field.isEmpty() && QStringLiteral("=+-@\t\r").contains(field.front()))
            field.prepend(QLatin1Char('\''));
        // Inner quotes are doubled and the field is quoted: пароль "x" becomes "пароль ""x""" with
        // its outer quotes.
        return QLatin1Char('"') + field.replace(QLatin1String("\""), QLatin1String("\"\"")) + QLatin1Char('"');
    }
    // An empty cell gives an empty field, leaving nothing between its commas.
    return {};
}

// Builds the CSV the export must write: header line, empty row 2, one line per row, LF endings and
// a final LF.
QString expectedCsv(const QStringList& headers, const QList<CellRow>& rows)
{
    QStringList lines;
    QStringList fields;
    for (const QString& h : headers)
        fields << csvField(h);
    lines << fields.join(QLatin1Char(','));
    // Row 2 holds n empty fields, so n - 1 commas: ",,,,," for the six client headers.
    lines << QString(headers.size() - 1, QLatin1Char(','));
    for (const CellRow& row : rows) {
        fields.clear();
        for (const CellValue& v : row)
            fields << csvField(v);
        lines << fields.join(QLatin1Char(','));
    }
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// The same words serve as the member argument of --export and in the names of data rows and CSV
// files.
const char* memberName(ExportMember member)
{
    switch (member) {
    case ExportMember::Clients:
        return "clients";
    case ExportMember::Journal:
        return "journal";
    case ExportMember::Messages:
        return "messages";
    }
    return "";
}

}  // namespace

// Each test runs on one headless office started once for the whole class and on a freshly filled
// database.
class TestOfficeExports : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QString error;
        // startedOffice gives null and fills error when the office cannot start; every test then
        // fails at this check.
        office_ = test::startedOffice(&error);
        QVERIFY2(office_, qPrintable(error));
    }
    void cleanupTestCase()
    {
        if (office_)  // nothing to close when the office never started
            office_->close();
    }

    // Each test starts from a new database holding exactly the rows of fill.
    void init()
    {
        db_ = std::make_unique<test::AccountsDatabase>();
        QVERIFY2(db_->ok(), qPrintable(db_->error));
        fill(*db_);
    }
    // Dropping the database between tests keeps one test's changes out of the next.
    void cleanup() { db_.reset(); }

    // Three members times two languages give six rows.
    void sheetsReadBack_data()
    {
        QTest::addColumn<ExportMember>("member");
        QTest::addColumn<bool>("russian");
        for (const ExportMember m : {ExportMember::Clients, ExportMember::Journal, ExportMember::Messages}) {
            QTest::addRow("%s en", memberName(m)) << m << false;
            QTest::addRow("%s ru", memberName(m)) << m << true;
        }
    }
    void sheetsReadBack()
    {
        QFETCH(ExportMember, member);
        QFETCH(bool, russian);
        LanguageScope language(russian);
        // The export goes through KeepingOffice so the sheet it leaves open can still be read.
        KeepingOffice office(*office_);
        const ExportResult result = exportMember(member, office, db_->data);
        QVERIFY2(result.ok(), qPrintable(result.error));
        // fill puts three rows into each member.
        QCOMPARE(result.rowsWritten, 3);
        QVERIFY(office.last);
        QString why;
        // The layout check runs on the real office's cell values, not on the text the export meant
        // to write.
        QVERIFY2(sheetMatches(*office.last, exportHeaders(member), expectedRows(member), why), qPrintable(why));
        // Texts are texts, not formulas: their shown text is what was written.
        if (member == ExportMember::Clients)
            QCOMPARE(office.last->cellText(3, 1), QStringLiteral("=cmd|' /C calc'!A0"));
        // The workbook is left open for the operator.
        office.last->cellText(1, 1);
        // The test closes the workbook itself so it does not stay open in the shared office.
        office.last->close();
    }

    // Nine rows: each member in ods, xlsx and csv.
    void commandLineFiles_data()
    {
        QTest::addColumn<ExportMember>("member");
        QTest::addColumn<QString>("format");
        for (const ExportMember m : {ExportMember::Clients, ExportMember::Journal, ExportMember::Messages}) {
            for (const char* format : {"ods", "xlsx", "csv"})
                QTest::addRow("%s %s", memberName(m), format) << m << QString::fromLatin1(format);
        }
    }
    void commandLineFiles()
    {
        QFETCH(ExportMember, member);
        QFETCH(QString, format);
        QTemporaryDir out;
        // The extension of the file name picks the format; commandLineRefusals shows that an
        // unknown extension such as .pdf is refused with code 2.
        const QString file = out.filePath(QStringLiteral("export.") + format);
        // Runs the command line's code in this process on the shared office, with --home pointing
        // at the test database.
        const int code = runExport({QStringLiteral("--export"), QString::fromLatin1(memberName(member)), file,
                                    QStringLiteral("--home"), db_->home.path()},
                                   *office_);
        QCOMPARE(code, 0);
        QVERIFY(QFile::exists(file));
        if (member == ExportMember::Clients)
            QCOMPARE(QFile::permissions(file) & 0x0077, QFileDevice::Permissions());
        const QStringList headers = exportHeaders(member);
        if (format == QLatin1String("csv")) {
            QFile csv(file);
            QVERIFY(csv.open(QIODevice::ReadOnly));
            // The CSV is compared whole, as UTF-8 text, with the file expectedCsv builds.
            QCOMPARE(QString::fromUtf8(csv.readAll()), expectedCsv(headers, expectedRows(member)));
            return;
        }
        // A copy, so the ods case can drop tabs without touching what the other formats expect.
        QList<CellRow> rows = expectedRows(member);
        if (format == QLatin1String("ods")) {
            // The file keeps a tab inside a cell (<text:tab/>), but this
            // office reads it back as nothing.
            for (CellRow& row : rows) {
                for (CellValue& v : row) {
                    if (auto* text = std::get_if<QString>(&v))
                        text->remove(QLatin1Char('\t'));
                }
            }
        }
        // The ods and xlsx files are opened in the same office and checked with the same layout
        // check as the live sheets.
        auto book = office_->openWorkbook(file);
        QString why;
        QVERIFY2(sheetMatches(*book, headers, rows, why), qPrintable(why));
        book->close();
    }

    // The CSV files read by LibreOffice as a person opening them would:
    // converted by a separate soffice, not one cell is a formula, and the
    // texts that looked like formulas read with their leading "'".
    void csvOpensWithoutFormulas()
    {
        // All three CSV files are written into one folder so a single conversion can read them.
        QTemporaryDir out;
        for (const ExportMember member : {ExportMember::Clients, ExportMember::Journal, ExportMember::Messages}) {
            const QString csv = out.filePath(QString::fromLatin1(memberName(member)) + QStringLiteral(".csv"));
            QCOMPARE(runExport({QStringLiteral("--export"), QString::fromLatin1(memberName(member)), csv,
                                QStringLiteral("--home"), db_->home.path()},
                               *office_),
                     0);
        }
        QProcess convert;
        convert.setWorkingDirectory(out.path());
        // A second soffice with its own user profile inside the temporary folder, so it does not
        // share the profile of the office the tests keep running.
        convert.start(QStringLiteral("soffice"),
                      {QStringLiteral("-env:UserInstallation=file://") + out.filePath(QStringLiteral("profile")),
                       QStringLiteral("--headless"), QStringLiteral("--convert-to"), QStringLiteral("fods"),
                       QStringLiteral("--outdir"), out.filePath(QStringLiteral("converted")),
                       out.filePath(QStringLiteral("clients.csv")), out.filePath(QStringLiteral("journal.csv")),
                       out.filePath(QStringLiteral("messages.csv"))});
        // Waits up to ten minutes for the conversion.
        QVERIFY(convert.waitForFinished(600000));
        QCOMPARE(convert.exitCode(), 0);
        QString all;
        for (const char* name : {"clients", "journal", "messages"}) {
            QFile converted(out.filePath(QStringLiteral("converted/%1.fods").arg(QLatin1String(name))));
            QVERIFY2(converted.open(QIODevice::ReadOnly), name);
            const QString content = QString::fromUtf8(converted.readAll());
            // Each file must hold cells, so an empty or failed conversion cannot pass the formula
            // check that follows.
            QVERIFY2(content.contains(QLatin1String("<table:table-cell")), name);
            QVERIFY2(!content.contains(QLatin1String("table:formula")), name);
            all += content;
        }
        // The XML writes "'" as &apos;, so each formula-like text from fill must show up with the
        // leading apostrophe csvField put in front of it.
        for (const char* text : {"&apos;=cmd|&apos; /C calc&apos;!A0", "&apos;@login", "&apos;+1", "&apos;-1",
                                 "&apos;+380 44", "&apos;=SUM(A1:A2)"})
            QVERIFY2(all.contains(QLatin1String(text)), text);
    }

    // Usage errors give 2, a folder that does not exist gives 1, and --help gives 0.
    void commandLineRefusals_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::newRow("help") << QStringList{"--export", "--help"} << 0;
        QTest::newRow("no member") << QStringList{"--export"} << 2;
        QTest::newRow("unknown member") << QStringList{"--export", "menus", "x.ods"} << 2;
        QTest::newRow("unknown format") << QStringList{"--export", "clients", "x.pdf"} << 2;
        QTest::newRow("extra argument") << QStringList{"--export", "clients", "x.ods", "more"} << 2;
        QTest::newRow("missing folder") << QStringList{"--export", "clients", "/nonexistent/x.ods"} << 1;
    }
    void commandLineRefusals()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        // A counter of how often the office was started, read before the call.
        const int starts = office_->starts();
        QCOMPARE(runExport(args + QStringList{QStringLiteral("--home"), db_->home.path()}, *office_), code);
        // None of these cases starts the office: each is refused before any spreadsheet is needed.
        QCOMPARE(office_->starts(), starts);
    }

    void commandLineWithoutDatabase()
    {
        QTemporaryDir empty;
        QTemporaryDir out;
        // A home folder with no database gives code 1.
        QCOMPARE(runExport({QStringLiteral("--export"), QStringLiteral("journal"),
                            out.filePath(QStringLiteral("j.ods")), QStringLiteral("--home"), empty.path()},
                           *office_),
                 1);
        // The failed export must leave no file behind.
        QVERIFY(!QFile::exists(out.filePath(QStringLiteral("j.ods"))));
    }

    // The program itself, as a script runs it: its own headless office,
    // exit codes, one line on stderr.
    void programRunsTheExport()
    {
        // Embedded Firebird lets one process at a time open the database.
        db_->sql.reset();
        // The connection is closed as well as the SQL handle, so the child process can open the
        // database.
        db_->data.disconnectDatabase();
        QTemporaryDir out;
        const QString file = out.filePath(QStringLiteral("clients.csv"));
        // Starts the built program as a separate process; PELMORA_SOFFICE is set only when a path
        // is given, so an empty string leaves the program to find soffice on its own.
        const auto run = [&](const QStringList& args, const QString& soffice) {
            auto process = std::make_unique<QProcess>();
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            if (!soffice.isEmpty())
                env.insert(QStringLiteral("PELMORA_SOFFICE"), soffice);
            process->setProcessEnvironment(env);
            process->start(QStringLiteral(PELMORA_BINARY_DIR "/pelmora"), args);
            process->waitForFinished(600000);
            return process;
        };
        const QStringList args{QStringLiteral("--export"), QStringLiteral("clients"), file,
                               QStringLiteral("--home"), db_->home.path()};

        // Pointing at an soffice that does not exist must give exit code 1 before any file is
        // written.
        auto missing = run(args, QStringLiteral("/nonexistent/soffice"));
        QCOMPARE(missing->exitCode(), 1);
        const QString error = QString::fromLocal8Bit(missing->readAllStandardError());
        QVERIFY2(error.contains(QStringLiteral("LibreOffice is not installed")), qPrintable(error));
        // Exactly one newline: the error is one line.
        QCOMPARE(error.count(QLatin1Char('\n')), 1);
        QVERIFY(!QFile::exists(file));

        // A member without a file name is a usage error: code 2 and the usage text on stderr.
        auto bad = run({QStringLiteral("--export"), QStringLiteral("clients")}, {});
        QCOMPARE(bad->exitCode(), 2);
        QVERIFY(QString::fromLocal8Bit(bad->readAllStandardError()).contains(QStringLiteral("Usage:")));

        // The same arguments with no override must export and write the CSV that expectedCsv
        // builds.
        auto good = run(args, {});
        QVERIFY2(good->exitCode() == 0, good->readAllStandardError().constData());
        QFile csv(file);
        QVERIFY(csv.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(csv.readAll()),
                 expectedCsv(exportHeaders(ExportMember::Clients), expectedRows(ExportMember::Clients)));
    }

private:
    // One office for the whole class; commandLineRefusals reads its starts() counter.
    std::unique_ptr<LibreOffice> office_;
    std::unique_ptr<test::AccountsDatabase> db_;
};

QTEST_GUILESS_MAIN(TestOfficeExports)
#include "test_office_exports.moc"
