// The initial creation: the first SET.INI, the database with its schema,
// Install.log, and `pelmora --create`.
#include "TempHome.h"
#include "TestPaths.h"

#include "platform/Cp1251.h"
#include "platform/DateTimeText.h"
#include "store/Creation.h"
#include "store/DataModule.h"
#include "store/Schema.h"
#include "store/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace pelmora;

namespace {

// Sets LC_ALL for the life of the object (the language is asked at each use).
class Language {
public:
    // Saves the current LC_ALL before replacing it; the destructor puts the saved value back. A
    // child pelmora started from the system environment sees the chosen language only while this
    // object lives.
    explicit Language(const QByteArray& locale) : previous_(qgetenv("LC_ALL")) { qputenv("LC_ALL", locale); }
    ~Language() { qputenv("LC_ALL", previous_); }

private:
    QByteArray previous_;
};

// A missing or unreadable file reads as empty bytes, so the comparison fails instead of the test
// stopping.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QStringList linesOf(const QByteArray& bytes)
{
    // The files are Windows-1251 with CRLF line ends. A final CRLF leaves an empty last piece,
    // which is dropped, so "a\r\nb\r\n" gives [a, b].
    QStringList lines = cp1251::decode(bytes).split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Collects column c of every row as strings, in the order the query returned them.
QStringList column(const fb::ResultTable& table, int c)
{
    QStringList values;
    for (const auto& row : table.rows)
        values << row.at(c).toString();
    return values;
}

// kSep is Install.log's 45-character separator line and kBlank16 its 16-space blank line.
const QString kSep = QStringLiteral("=============================================");
const QString kBlank16 = QString(16, QLatin1Char(' '));

}  // namespace

class TestCreation : public QObject {
    Q_OBJECT

private slots:
    void firstSetIni_data();
    void firstSetIni();
    void existingSetIniKeepsItsOtherKeys();
    void createsSchemaAndLog_data();
    void createsSchemaAndLog();
    void failureRemovesTheHalfMadeDatabase();
    void menuTableNames_data();
    void menuTableNames();
    void menuTableCreatedAndDropped();
    void createModeOnEmptyFolder();
    void createModeKeepsExistingFiles();
    void createModeFailure();
    void createModeInUserDataFolder();
    void createModeUnwritableFolder();

private:
    fb::ResultTable query(TDANI& data, const QString& sql);
};

// Runs one statement through the RIZNE member of data and returns its whole result.
fb::ResultTable TestCreation::query(TDANI& data, const QString& sql)
{
    return data.RIZNE.runOnce(QStringList{sql});
}

void TestCreation::firstSetIni_data()
{
    QTest::addColumn<QByteArray>("locale");
    QTest::addColumn<QStringList>("expected");

    // The blank lines of SET.INI hold eleven spaces, and the star line is 81 characters wide.
    const QString blank = QString(11, QLatin1Char(' '));
    const QString banner1 = QStringLiteral("********************************* [BASESET] **********************************");
    const QString banner2 = QStringLiteral("********************************* [MAINSET] **********************************");
    const QString stars = QString(81, QLatin1Char('*'));
    // Both languages share the same keys, values and banners; only the comment line and the
    // closing warning are translated. The values are what a default CreationFields writes, as
    // firstSetIni reads back.
    const QStringList head = {banner1, "[BASESET]", "loginbase=SYSDBA", "passbase=quillmoss", blank};
    const QStringList middle = {blank, banner2, "[MAINSET]", "LOGINADMIN=admin", "PASSADMIN=ferny", "PORT=25000", blank};

    QTest::newRow("English") << QByteArray("C.UTF-8")
                             << head + QStringList{"correct if you want to login server FireBird"} + middle +
                                    QStringList{"Be sure to change the login and password to access the phone with the ADMIN,",
                                                "as anyone knew the login and password can use these functions:",
                                                "  + Reset connections.",
                                                "  + Close the selected client or client group.",
                                                "  + Close port connections.",
                                                "  + Close program",
                                                "  + Shutdown",
                                                stars,
                                                "CONCLUSION: DO NOT USE YOUR PERSONAL ACCESS PUBLIC",
                                                blank};
    QTest::newRow("Russian") << QByteArray("ru_RU.UTF-8")
                             << head + QStringList{"исправте если нужно логин и пароль сервера FireBird"} + middle +
                                    QStringList{"Обязательно измените логин и пароль для входа с телефона с ADMIN,",
                                                "так как любой человек зная логин и пароль может воспользоваться такими функциями:",
                                                "  + перезагрузки соединений.",
                                                "  + закрытие выбранного клиента или группы клиентов.",
                                                "  + закрытия портов соединений.",
                                                "  + закрытие программы",
                                                "  + выключение компьютера",
                                                stars,
                                                "ЗАКЛЮЧЕНИЕ : НЕ ПОЛЬЗУЙТЕСЬ ОБЩЕДОСТУПНЫМИ ЛОГИНОМ И ПАРОЛЕМ",
                                                blank};
}

// SET.INI is written before the database is looked for: with a DEMO.GDB in
// place the creation stops right after writing it.
void TestCreation::firstSetIni()
{
    QFETCH(QByteArray, locale);
    QFETCH(QStringList, expected);
    Language language(locale);
    test::TempHome home;
    // Its marker content lets the test show the existing database file was neither replaced nor
    // changed.
    writeFile(home.file("DEMO.GDB"), "not touched");

    TDANI data;
    const CreationResult result = createInitialDatabase(data, CreationFields(), home.path());

    QCOMPARE(result.outcome, CreationOutcome::DatabaseExists);
    QByteArray bytes;
    // The expected file is each line in Windows-1251 followed by CRLF, including the last blank
    // line.
    for (const QString& line : expected)
        bytes += cp1251::encode(line) + "\r\n";
    QCOMPARE(readFile(home.file("SET.INI")), bytes);
    struct stat info {};
    QCOMPARE(::stat(QFile::encodeName(home.file("SET.INI")).constData(), &info), 0);
    QCOMPARE(info.st_mode & 0777, 0600u);  // it holds passwords
    QCOMPARE(readFile(home.file("DEMO.GDB")), QByteArray("not touched"));
    // No log yet shows that none of the database step ran.
    QVERIFY(!QFileInfo::exists(home.file("Install.log")));

    // Reading the file back through Settings shows that the written keys are the ones Settings
    // picks up.
    Settings settings;
    settings.load(home.file("SET.INI"));
    QCOMPARE(settings.loginBase, QStringLiteral("SYSDBA"));
    QCOMPARE(settings.passBase, QStringLiteral("quillmoss"));
    QCOMPARE(settings.loginAdmin, QStringLiteral("admin"));
    QCOMPARE(settings.passAdmin, QStringLiteral("ferny"));
    QCOMPARE(settings.port(), 25000);
}

// The creation window on a folder with SET.INI but no DEMO.GDB: only the
// five keys it sets change, in place; everything else stays byte for byte.
void TestCreation::existingSetIniKeepsItsOtherKeys()
{
    test::TempHome home;
    // Beside the five keys to change, the file has a comment line and whole sections that must
    // survive byte for byte.
    const QByteArray before = "; kept comment\r\n"
                              "[BASESET]\r\nloginbase=OLD\r\npassbase=oldpass\r\n"
                              "[MAINSET]\r\nLOGINADMIN=boss\r\nPASSADMIN=old\r\nPORT=26000\r\nMAXCLIENT=7\r\n"
                              "RIS_HEIGHT=120\r\nRIS_WIDTH=160\r\n"
                              "[CURRENCY]\r\nNUMBER=2\r\nNUMBER_0=UAH\r\nNUMBER_1=EUR\r\n"
                              "[HELP]\r\nEMAIL=help@example.org\r\nPRIVIT=Hello\r\n"
                              "[INET]\r\nAUTOOPEN=1\r\nNAME=modem\r\n";
    writeFile(home.file("SET.INI"), before);
    // The file is given mode 0604 beforehand, so the 0600 check below shows the creation narrows
    // the mode of a file it did not make.
    QVERIFY(QFile::setPermissions(home.file("SET.INI"), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                            QFileDevice::ReadOther));
    CreationFields fields;
    fields.loginAdmin = QStringLiteral("chief");
    fields.passAdmin = QStringLiteral("n3w");
    fields.port = QStringLiteral("25001");
    fields.loginBase = QStringLiteral("SYSDBA");
    fields.passBase = QStringLiteral("quillmoss");

    TDANI data;
    // With no DEMO.GDB present the database is made. The connection is closed before the files are
    // read.
    QCOMPARE(createInitialDatabase(data, fields, home.path()).outcome, CreationOutcome::Created);
    data.disconnectDatabase();

    QByteArray after = before;
    // The expected file is the original with exactly these five values swapped. Any reordering,
    // added key or changed line end fails the comparison.
    after.replace("loginbase=OLD", "loginbase=SYSDBA")
        .replace("passbase=oldpass", "passbase=quillmoss")
        .replace("LOGINADMIN=boss", "LOGINADMIN=chief")
        .replace("PASSADMIN=old", "PASSADMIN=n3w")
        .replace("PORT=26000", "PORT=25001");
    QCOMPARE(readFile(home.file("SET.INI")), after);
    struct stat info {};
    QCOMPARE(::stat(QFile::encodeName(home.file("SET.INI")).constData(), &info), 0);
    QCOMPARE(info.st_mode & 0777, 0600u);
    Settings settings;
    settings.load(home.file("SET.INI"));
    // Settings must still find the kept CURRENCY and INET entries after the rewrite.
    QCOMPARE(settings.currencies, (QStringList{QStringLiteral("UAH"), QStringLiteral("EUR")}));
    QCOMPARE(settings.inetName, QStringLiteral("modem"));
    QCOMPARE(settings.loginAdmin, QStringLiteral("chief"));
}

void TestCreation::createsSchemaAndLog_data()
{
    QTest::addColumn<QByteArray>("locale");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("created");   // message 1
    QTest::addColumn<QString>("clients");   // message 8
    QTest::addColumn<QString>("chat");      // message 17
    // The first two letters of every message are the Cyrillic "ОК".
    QTest::newRow("English") << QByteArray("C.UTF-8") << QStringLiteral("CREATING A DATABASE  [DEMO.GDB]")
                             << QStringLiteral("ОК  > DATABASE IS CREATED")
                             << QStringLiteral("ОК  > CREATING TABLES CUSTOMERS [CLIENT]")
                             << QStringLiteral("ОК  > CREATION TRIGGER  [UPDATE]+[INSERT]+[DELETE] FOR TABLE <CHAT>");
    QTest::newRow("Russian") << QByteArray("ru_RU.UTF-8") << QStringLiteral("СОЗДАНИЕ БАЗЫ ДАННЫХ  [DEMO.GDB]")
                             << QStringLiteral("ОК  > БАЗА ДАННЫХ СОЗДАНА")
                             << QStringLiteral("ОК  > СОЗДАНИЕ ТАБЛИЦЫ КЛИЕНТОВ [CLIENT]")
                             << QStringLiteral("ОК  > СОЗДАНИЕ ТРИГЕРРА (сообщения)  [UPDATE]+[INSERT]+[DELETE] ДЛЯ "
                                               "ТАБЛИЦЫ <CHAT>");
}

void TestCreation::createsSchemaAndLog()
{
    QFETCH(QByteArray, locale);
    QFETCH(QString, title);
    QFETCH(QString, created);
    QFETCH(QString, clients);
    QFETCH(QString, chat);
    Language language(locale);
    test::TempHome home;
    TDANI data;
    CreationFields fields;
    // A password that stands out lets the log be searched for it.
    fields.passBase = QStringLiteral("s3cret-pass");

    const CreationResult result = createInitialDatabase(data, fields, home.path());
    QCOMPARE(result.outcome, CreationOutcome::Created);
    QVERIFY(data.connected());

    // Install.log: title, SEP, the connection without its password, then
    // every statement's lines in order between blanks, messages and SEPs,
    // and the date and time last.
    const QByteArray bytes = readFile(home.file("Install.log"));
    QVERIFY(!bytes.contains("s3cret-pass"));
    QStringList log = linesOf(bytes);
    // The log head: title, separator, the user, the masked password, a blank, message 1 and a
    // separator.
    QCOMPARE(log.mid(0, 7), (QStringList{title, kSep, "USER \"SYSDBA\"", "PASSWORD \"********\"", kBlank16,
                                         created, kSep}));
    QVERIFY(datetime::parseDateTime(log.last()).has_value());
    // The last line must survive parsing and reformatting unchanged, so it is written exactly in
    // dateTimeText's format.
    QCOMPARE(log.last(), datetime::dateTimeText(*datetime::parseDateTime(log.last())));

    // The table of accounts: its statement's lines, a blank line, its
    // message and a separator.
    const qsizetype client = log.indexOf(QStringLiteral("CREATE TABLE CLIENT"));
    // indexOf gives -1 when the line is missing and 0 only for the title, so both cases fail here.
    QVERIFY(client > 0);
    // Eleven lines: the eight lines of the statement, the blank, message 8 and a separator.
    QCOMPARE(log.mid(client, 11),
             (QStringList{"CREATE TABLE CLIENT", "(TC_NAMECLIENT  VARCHAR(50) NOT NULL PRIMARY KEY, ",
                          " TC_TELEFON  VARCHAR(50), ", " TC_LOGIN  VARCHAR(50), ", " TC_PASS  VARCHAR(50), ",
                          " TC_OLDVHID  VARCHAR(30), ", " TC_SETDODATK  VARCHAR(3000), ",
                          " TC_ZABORONADATA  VARCHAR(30))", kBlank16, clients, kSep}));
    // The last statement, then the last message before the date and time.
    QCOMPARE(log.mid(log.size() - 11, 10),
             (QStringList{"CREATE TRIGGER DeleteCHAT FOR CHAT", "ACTIVE", "AFTER DELETE", "AS", "BEGIN",
                          "   POST_EVENT 'EV_DeleteCHAT';", "END", kBlank16, chat, kSep}));

    QStringList rest = log.mid(2, log.size() - 3);
    // The two connection lines now lead, so removing index 0 twice takes both.
    rest.removeAt(0);  // the two connection lines
    rest.removeAt(0);
    QStringList messages, others;
    int separators = 0;
    // Every remaining line is a message, a separator, a 16-space blank or a statement line.
    for (const QString& line : std::as_const(rest)) {
        if (line.startsWith(QStringLiteral("ОК  > ")))
            messages << line;
        else if (line == kSep)
            ++separators;
        else if (line != kBlank16)
            others << line;
    }
    QCOMPARE(messages.size(), 17);
    QCOMPARE(separators, 8);
    QCOMPARE(others.size(), 116);  // the lines of the 22 statements
    // Nine separators in the whole log: the eight counted above plus the one at index 1 that was
    // dropped before counting.
    QCOMPARE(log.count(kSep), 9);
    // The first message sits at index 5, just after the blank that follows the connection lines.
    QCOMPARE(log.indexOf(messages.first()), 5);

    // The schema as the server holds it.
    QCOMPARE(column(query(data, "SELECT RDB$RELATION_NAME FROM RDB$RELATIONS "
                                "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 ORDER BY 1"), 0),
             (QStringList{"ACTIVCONNECT", "CHAT", "CLIENT", "LIST_MAINTABLE", "TABLEMAIN", "TABLETEXT", "ZHURNAL"}));

    // The query yields one row per index segment, so six names for six rows mean each IND_ index
    // covers one column.
    QCOMPARE(column(query(data, "SELECT TRIM(I.RDB$INDEX_NAME) || ' ' || TRIM(I.RDB$RELATION_NAME) || '.' || "
                                "TRIM(S.RDB$FIELD_NAME) FROM RDB$INDICES I JOIN RDB$INDEX_SEGMENTS S "
                                "ON S.RDB$INDEX_NAME = I.RDB$INDEX_NAME "
                                "WHERE I.RDB$INDEX_NAME STARTING WITH 'IND_' ORDER BY 1"),
                    0),
             (QStringList{"IND_AC_NAMECLIENT ACTIVCONNECT.AC_NAMECLIENT", "IND_TM_TM_X TABLEMAIN.TM_X",
                          "IND_TM_XMAIN TABLEMAIN.TM_XMAIN", "IND_TT_NAMETABLE TABLETEXT.TT_NAMETABLE",
                          "IND_TT_NMAIN TABLETEXT.TT_NMAIN", "IND_TZ_NAMECLIENT ZHURNAL.TZ_NAMECLIENT"}));
    // And the descending indexes on the numbered keys, which no log line
    // names.
    QCOMPARE(column(query(data, "SELECT TRIM(I.RDB$INDEX_NAME) || ' ' || TRIM(I.RDB$RELATION_NAME) || '.' || "
                                "TRIM(S.RDB$FIELD_NAME) FROM RDB$INDICES I JOIN RDB$INDEX_SEGMENTS S "
                                "ON S.RDB$INDEX_NAME = I.RDB$INDEX_NAME "
                                "WHERE (I.RDB$INDEX_TYPE = 1) AND (COALESCE(I.RDB$SYSTEM_FLAG, 0) = 0) ORDER BY 1"),
                    0),
             (QStringList{"DESC_ACTIVCONNECT ACTIVCONNECT.AC_NUMBER", "DESC_CHAT CHAT.CHAT_NP",
                          "DESC_LIST_MAINTABLE LIST_MAINTABLE.LM_NUMBER", "DESC_TABLEMAIN TABLEMAIN.TM_X",
                          "DESC_TABLETEXT TABLETEXT.TT_NP", "DESC_ZHURNAL ZHURNAL.TZ_NUMBER"}));

    // The primary keys as table.column, again one segment each.
    QCOMPARE(column(query(data, "SELECT TRIM(C.RDB$RELATION_NAME) || '.' || TRIM(S.RDB$FIELD_NAME) "
                                "FROM RDB$RELATION_CONSTRAINTS C JOIN RDB$INDEX_SEGMENTS S "
                                "ON S.RDB$INDEX_NAME = C.RDB$INDEX_NAME "
                                "WHERE C.RDB$CONSTRAINT_TYPE = 'PRIMARY KEY' ORDER BY 1"),
                    0),
             (QStringList{"ACTIVCONNECT.AC_IP", "CHAT.CHAT_NP", "CLIENT.TC_NAMECLIENT", "LIST_MAINTABLE.LM_NAMETABLE",
                                "TABLETEXT.TT_NP", "ZHURNAL.TZ_NUMBER"}));

    const fb::ResultTable triggers =
        query(data, "SELECT RDB$TRIGGER_NAME, RDB$RELATION_NAME, RDB$TRIGGER_TYPE, RDB$TRIGGER_INACTIVE, "
                    "RDB$TRIGGER_SOURCE FROM RDB$TRIGGERS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 ORDER BY 1");
    QCOMPARE(triggers.size(), 9);
    // In Firebird, trigger types 2, 4 and 6 are after insert, after update and after delete. Any
    // other type leaves the operation empty and fails the check below.
    const QHash<int, QString> operations = {{2, "Insert"}, {4, "Update"}, {6, "Delete"}};
    for (const auto& row : triggers.rows) {
        const QString table = row[1].toString();
        const QString operation = operations.value(row[2].toInt());
        QVERIFY2(!operation.isEmpty(), qPrintable(row[0].toString()));
        // The stored name is upper case, so the log's DeleteCHAT is held as DELETECHAT. The posted
        // event name keeps its case: EV_DeleteCHAT.
        QCOMPARE(row[0].toString(), (operation + table).toUpper());
        // An inactive flag of 0 means each trigger is active.
        QCOMPARE(row[3].toInt(), 0);
        QVERIFY(row[4].toString().contains(QStringLiteral("POST_EVENT 'EV_") + operation + table + "';"));
    }
    data.disconnectDatabase();
}

// When the log cannot be written after the schema was made, the creation
// fails, and the database file it made is gone again.
void TestCreation::failureRemovesTheHalfMadeDatabase()
{
    test::TempHome home;
    // A directory named Install.log means the log cannot be opened as a file once the schema
    // exists.
    QVERIFY(QDir(home.path()).mkdir(QStringLiteral("Install.log")));
    TDANI data;

    const CreationResult result = createInitialDatabase(data, CreationFields(), home.path());

    QCOMPARE(result.outcome, CreationOutcome::Failed);
    QCOMPARE(result.message, creationFailureMessage());
    QVERIFY(result.detail.contains(QStringLiteral("Install.log")));
    // After the failure the connection is closed and DEMO.GDB is gone, while SET.INI, which was
    // written first, remains.
    QVERIFY(!data.connected());
    QVERIFY(!QFileInfo::exists(home.file("DEMO.GDB")));
    QVERIFY(QFileInfo::exists(home.file("SET.INI")));
}

void TestCreation::menuTableNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("valid");
    // The rows define the accepted form: an upper-case Latin letter first, then upper-case
    // letters, digits or underscores, 1 to 30 characters in all. A name the schema already uses
    // still passes this check.
    QTest::newRow("reserved") << "TABLEMAIN" << true;
    QTest::newRow("one letter") << "A" << true;
    QTest::newRow("30 characters") << QString(30, QLatin1Char('B')) << true;
    QTest::newRow("digits and underscore") << "PRICE_2024" << true;
    QTest::newRow("31 characters") << QString(31, QLatin1Char('B')) << false;
    QTest::newRow("lower case") << "price" << false;
    QTest::newRow("leading digit") << "1PRICE" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("injection") << "T; DROP TABLE CLIENT" << false;
    QTest::newRow("quote") << "T'" << false;
    // A trailing newline is rejected, so the check covers the whole string.
    QTest::newRow("trailing newline") << "PRICE\n" << false;
    QTest::newRow("Cyrillic") << "ЦІНИ" << false;
}

void TestCreation::menuTableNames()
{
    QFETCH(QString, name);
    QFETCH(bool, valid);
    QCOMPARE(schema::isValidMenuTableName(name), valid);
    if (!valid) {
        // An invalid name makes both builders throw, so no statement text is ever built from it.
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, schema::menuTableStatements(name));
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, schema::dropMenuTableStatements(name));
    }
}

void TestCreation::menuTableCreatedAndDropped()
{
    test::TempHome home;
    TDANI data;
    QCOMPARE(createInitialDatabase(data, CreationFields(), home.path()).outcome, CreationOutcome::Created);

    data.RIZNE.begin();
    // The menu table's create statements run in one transaction and are committed together.
    for (const QStringList& statement : schema::menuTableStatements(QStringLiteral("PRICES")))
        data.RIZNE.run(statement);
    data.RIZNE.commit();
    schema::sentinelGuardedInsert(data.RIZNE, schema::SentinelTable::ListMainTable, {"LM_NUMBER", "LM_NAMETABLE"},
                                  QVariantList{"PRICES"});
    // A row inserted into the new table shows it accepts the columns the create statements define.
    data.RIZNE.runOnce({"INSERT INTO PRICES (TM_X, TM_Y, TM_XMAIN, TM_STATUS) VALUES (1, 1, 0, 'M+')"});
    // Both index names carry the table's name as a suffix, so each menu table gets its own
    // indexes.
    QCOMPARE(query(data, "SELECT COUNT(*) FROM RDB$INDICES WHERE RDB$INDEX_NAME IN "
                         "('IND_TM_X_PRICES', 'IND_TM_XMAIN_PRICES')")
                 .rows[0][0]
                 .toInt(),
             2);

    data.RIZNE.begin();
    // The drop statements carry parameters alongside their lines, unlike the create statements.
    for (const schema::Statement& statement : schema::dropMenuTableStatements(QStringLiteral("PRICES")))
        data.RIZNE.run(statement.lines, statement.params);
    data.RIZNE.commit();
    QCOMPARE(query(data, "SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'PRICES'").rows[0][0].toInt(), 0);
    // The drop also removes the table's entry from LIST_MAINTABLE, which held only this one.
    QCOMPARE(query(data, "SELECT COUNT(*) FROM LIST_MAINTABLE").rows[0][0].toInt(), 0);
    data.disconnectDatabase();
}

namespace {

struct Run {
    // The process's exit code, or -1 when it did not exit normally.
    int exitCode;
    QString out;
    QString err;
};

Run runCreate(const QStringList& arguments, const QProcessEnvironment& environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(PELMORA_BINARY_DIR "/pelmora"), arguments);
    // The run has up to a minute; its output is read once it has ended.
    process.waitForFinished(60000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromLocal8Bit(process.readAllStandardOutput()),
            QString::fromLocal8Bit(process.readAllStandardError())};
}

Run runCreate(const QString& home)
{
    // Runs --create in the given home with this process's current environment, including any
    // LC_ALL a Language object has set.
    return runCreate({"--create", "--home", home}, QProcessEnvironment::systemEnvironment());
}

}  // namespace

void TestCreation::createModeOnEmptyFolder()
{
    test::TempHome home;
    const Run first = runCreate(home.path());
    QCOMPARE(first.exitCode, 0);
    // A successful run prints exactly one line on standard output.
    QCOMPARE(first.out.count(QLatin1Char('\n')), 1);
    QVERIFY(QFileInfo::exists(home.file("SET.INI")));
    QVERIFY(QFileInfo::exists(home.file("Install.log")));

    // The database opens and holds the schema.
    TDANI data;
    Settings settings;
    settings.load(home.file("SET.INI"));
    // An open without error returns no value; the main table then has nine columns.
    QCOMPARE(data.openDatabase(settings, schema::kMainTable), std::nullopt);
    QCOMPARE(data.TABLE_MAIN.table().columns.size(), 9);
    data.disconnectDatabase();

    const QByteArray database = readFile(home.file("DEMO.GDB"));
    const Run second = runCreate(home.path());
    QCOMPARE(second.exitCode, 0);
    QCOMPARE(second.out.count(QLatin1Char('\n')), 1);
    // A second run in the same folder exits 0 with a different single line and leaves DEMO.GDB
    // byte for byte as it was.
    QVERIFY(second.out != first.out);
    QCOMPARE(readFile(home.file("DEMO.GDB")), database);
}

void TestCreation::createModeKeepsExistingFiles()
{
    test::TempHome home;
    const QByteArray ini = "[MAINSET]\r\nPASSADMIN=mine\r\nPORT=26000\r\n[BASESET]\r\nloginbase=OWNER\r\n";
    writeFile(home.file("SET.INI"), ini);

    const Run run = runCreate(home.path());
    QCOMPARE(run.exitCode, 0);
    // Unlike the creation window, --create leaves an existing SET.INI untouched. It takes the
    // database user from that file, as the log's third line shows.
    QCOMPARE(readFile(home.file("SET.INI")), ini);
    const QStringList log = linesOf(readFile(home.file("Install.log")));
    QCOMPARE(log.value(2), QStringLiteral("USER \"OWNER\""));

}

// The database cannot be made (its name is taken by a dangling link): the
// message on stderr, exit 1, no log.
void TestCreation::createModeFailure()
{
    test::TempHome home;
    // A symlink whose target folder does not exist takes the database's name, so the database file
    // cannot be created there.
    QVERIFY(QFile::link(home.file("elsewhere/DEMO.GDB"), home.file("DEMO.GDB")));

    const Run failed = runCreate(home.path());
    QCOMPARE(failed.exitCode, 1);
    QVERIFY2(failed.err.startsWith(QStringLiteral("CAN NOT CREATE DATABASE!\n")), qPrintable(failed.err));
    QCOMPARE(failed.out, QString());
    QVERIFY(!QFileInfo::exists(home.file("Install.log")));
}

// Installed, without --home or PELMORA_HOME and with no database beside the
// executable: the user's data folder is made and used.
void TestCreation::createModeInUserDataFolder()
{
    QTemporaryDir xdg;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // With PELMORA_HOME removed, no --home given and XDG_DATA_HOME set to a temporary folder, the
    // data folder is pelmora/ inside that folder.
    environment.remove(QStringLiteral("PELMORA_HOME"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), xdg.path());

    const Run run = runCreate({"--create"}, environment);
    QCOMPARE(run.exitCode, 0);
    const QString home = xdg.filePath(QStringLiteral("pelmora/"));
    // Standard output ends with the full path of the new database.
    QVERIFY2(run.out.endsWith(home + QStringLiteral("DEMO.GDB\n")), qPrintable(run.out));
    for (const char* name : {"DEMO.GDB", "SET.INI", "Install.log"})
        QVERIFY2(QFileInfo(home + QLatin1String(name)).isFile(), name);
    for (const char* name : {"report", "SIMPLE", "IMG"})
        QVERIFY2(QFileInfo(home + QLatin1String(name)).isDir(), name);
    // Nothing is created beside the executable.
    QVERIFY(!QFileInfo::exists(QStringLiteral(PELMORA_BINARY_DIR "/DEMO.GDB")));
}

// A folder that takes no files: one line naming it, exit 1, nothing made.
void TestCreation::createModeUnwritableFolder()
{
    // Messages in English, passed to the child through the environment that runCreate copies.
    Language english("C");
    const Run run = runCreate(QStringLiteral("/sys"));
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.out, QString());
    QVERIFY2(run.err.startsWith(QStringLiteral("The program folder /sys/ cannot be written (")), qPrintable(run.err));
    QVERIFY2(run.err.endsWith(QStringLiteral("--home DIR or PELMORA_HOME=DIR\n")), qPrintable(run.err));
    // The whole message fits on one line.
    QCOMPARE(run.err.count(QLatin1Char('\n')), 1);
}

QTEST_GUILESS_MAIN(TestCreation)
#include "test_creation.moc"
