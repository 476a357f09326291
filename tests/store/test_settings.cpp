// SET.INI: defaults, loading rules, the order and content of a save, the
// stale currency keys, and how a save stops.
#include "platform/Cp1251.h"
#include "platform/ProfileFile.h"
#include "store/Settings.h"

#include "TempHome.h"

#include <QDir>
#include <QSysInfo>
#include <QFile>
#include <QRandomGenerator>
#include <QTest>

using namespace pelmora;

namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    // A file that can't be opened reads as an empty array, so a missing file compares as empty.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // Success means the open worked and every byte was written.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The fields a load fills, as one comparable list.
QStringList loaded(const Settings& s)
{
    // The order fixes the indices that load_data uses: 0 loginBase, 2 database, 5 maxClient, 6
    // port, 8 risWidth, 9 currencies, 10 autoOpen, 11 openLoginAndPass, 16 privit. Currencies are
    // joined with '|', so an empty entry still shows up, and booleans show as 0 or 1.
    return {s.loginBase,     s.passBase,      s.database,
            s.loginAdmin,    s.passAdmin,     s.maxClientText,
            s.portText,      s.risHeightText, s.risWidthText,
            s.currencies.join(QLatin1Char('|')),
            QString::number(s.autoOpen),      QString::number(s.openLoginAndPass),
            s.inetLogin,     s.inetPass,      s.inetName,
            s.email,         s.privit};
}

// These are what a load gives when a key or the whole file is missing. They differ from a Settings
// never loaded, which has empty names and a "0" maximum of clients.
const QStringList kDefaults = {"SYSDBA", "quillmoss", "", "admin", "ferny", "100", "25000", "100",
                               "100", "", "0", "0", "", "", "", "", ""};

// The first SET.INI of the initial creation, with its banner and warning
// lines.
const QByteArray kFirstIni =
    "********************************* [BASESET] **********************************\r\n"
    "[BASESET]\r\n"
    "loginbase=SYSDBA\r\n"
    "passbase=secret\r\n"
    "           \r\n"
    "correct if you want to login server FireBird\r\n"
    "           \r\n"
    "********************************* [MAINSET] **********************************\r\n"
    "[MAINSET]\r\n"
    "LOGINADMIN=boss\r\n"
    "PASSADMIN=pw\r\n"
    "PORT=26000\r\n"
    "           \r\n"
    "Be sure to change the login and password to access the phone with the ADMIN,\r\n"
    "as anyone knew the login and password can use these functions:\r\n"
    "  + Shutdown\r\n"
    "CONCLUSION: DO NOT USE YOUR PERSONAL ACCESS PUBLIC\r\n"
    "           \r\n";

Settings filledSettings()
{
    // Every field differs from kDefaults, so a load that skips a field shows up. The admin
    // password holds '=', a blank and quotes to check that values are saved without escaping. The
    // currency list ends in an empty entry, and Cyrillic text exercises the cp1251 encoding.
    Settings s;
    s.loginBase = QStringLiteral("SYSDBA");
    s.passBase = QStringLiteral("masterkey");
    s.loginAdmin = QStringLiteral("boss");
    s.passAdmin = QStringLiteral("p=w \"x\"");
    s.maxClientText = QStringLiteral("7");
    s.portText = QStringLiteral("26000");
    s.risHeightText = QStringLiteral("120");
    s.risWidthText = QStringLiteral("160");
    s.currencies = {QStringLiteral("USD"), QStringLiteral("Гривна"), QString()};
    s.autoOpen = true;
    s.openLoginAndPass = false;
    s.inetLogin = QStringLiteral("user");
    s.inetPass = QStringLiteral("dial");
    s.inetName = QStringLiteral("Modem");
    s.email = QStringLiteral("help@example.org");
    s.privit = QStringLiteral("Добро пожаловать!");
    return s;
}

}  // namespace

class TestSettings : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup() { home_.reset(); }
    void designValuesBeforeLoading();
    void missingFileGivesDefaults();
    void load_data();
    void load();
    void firstIniOfCreation();
    void saveWritesEveryKeyInOrder();
    void saveRoundTrip();
    void saveKeepsOtherLines();
    void staleCurrencyKeys();
    void databaseKey_data();
    void databaseKey();
    void conversionErrorStopsSave_data();
    void conversionErrorStopsSave();
    void unwritableFile();
    void garbageLoadsDefaults();
    void numericValuesInUse_data();
    void numericValuesInUse();
    void iniPathIsInProgramFolder();
    void serverNameAndBalancers();
    void metricsAddresses();
    void webHostNames();
    void listenAddresses_data();
    void listenAddresses();
    void writeRate_data();
    void writeRate();
    void listenAndWriteRateSaved();
    void databaseWait();

private:
    std::unique_ptr<test::TempHome> home_;
    QString ini() const { return home_->file(QStringLiteral("SET.INI")); }
};

void TestSettings::init()
{
    // Each test gets a fresh home and cleanup drops it, so no SET.INI carries over between tests.
    home_ = std::make_unique<test::TempHome>();
    QVERIFY(home_->isValid());
}

void TestSettings::designValuesBeforeLoading()
{
    const Settings s;
    // Before any load, the numeric texts hold 0, 25000 and 100, and all the other fields are
    // empty.
    QCOMPARE(loaded(s), (QStringList{"", "", "", "", "", "0", "25000", "100", "100", "", "0", "0",
                                     "", "", "", "", ""}));
}

void TestSettings::missingFileGivesDefaults()
{
    Settings s = filledSettings();
    // Loading a missing file overwrites every filled field with its default rather than leaving it
    // as it was.
    s.load(ini());
    QCOMPARE(loaded(s), kDefaults);
}

void TestSettings::load_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("field");  // index into loaded()
    QTest::addColumn<QString>("expected");

    QTest::newRow("PORT in hex") << QByteArray("[MAINSET]\r\nPORT=0x61A8\r\n") << 6 << "25000";
    QTest::newRow("PORT not a number") << QByteArray("[MAINSET]\r\nPORT=abc\r\n") << 6 << "25000";
    // Section and key names match regardless of case, and blanks around '=' are ignored.
    QTest::newRow("PORT decimal") << QByteArray("[mainset]\r\nport = 26001\r\n") << 6 << "26001";
    // An empty numeric value falls back to its default. An empty string value stays empty, as the
    // loginbase row shows.
    QTest::newRow("empty RIS_WIDTH") << QByteArray("[MAINSET]\r\nRIS_WIDTH=\r\n") << 8 << "100";
    // Surrounding quotes are removed, double quotes here and single quotes in the PRIVIT row.
    QTest::newRow("MAXCLIENT quoted") << QByteArray("[MAINSET]\r\nMAXCLIENT=\"5\"\r\n") << 5
                                      << "5";
    QTest::newRow("no CURRENCY section") << QByteArray("[MAINSET]\r\nPORT=1\r\n") << 9 << "";
    // NUMBER decides how many entries there are. A missing key gives an empty entry, keys beyond
    // NUMBER are ignored and a negative count gives none. NUMBER_00 does not match NUMBER_0, so
    // that entry is empty.
    QTest::newRow("missing currency key is an empty entry")
        << QByteArray("[CURRENCY]\r\nNUMBER=2\r\nNUMBER_0=USD\r\n") << 9 << "USD|";
    QTest::newRow("count decides, extra keys ignored")
        << QByteArray("[CURRENCY]\r\nNUMBER=1\r\nNUMBER_0=USD\r\nNUMBER_1=EUR\r\n") << 9 << "USD";
    QTest::newRow("negative count") << QByteArray("[CURRENCY]\r\nNUMBER=-3\r\nNUMBER_0=USD\r\n")
                                    << 9 << "";
    QTest::newRow("keys without leading zeros")
        << QByteArray("[CURRENCY]\r\nNUMBER=2\r\nNUMBER_00=X\r\nNUMBER_1=EUR\r\n") << 9 << "|EUR";
    // Any non-zero AUTOOPEN turns the flag on.
    QTest::newRow("AUTOOPEN any non-zero") << QByteArray("[INET]\r\nAUTOOPEN=2\r\n") << 10 << "1";
    QTest::newRow("OPENLOGINANDPASS") << QByteArray("[INET]\r\nOPENLOGINANDPASS=1\r\n") << 11
                                      << "1";
    QTest::newRow("empty loginbase is not the default")
        << QByteArray("[BASESET]\r\nloginbase=\r\n") << 0 << "";
    QTest::newRow("database string")
        << QByteArray("[BASESET]\r\ndatabase=host:/srv/DEMO.GDB\r\n") << 2
        << "host:/srv/DEMO.GDB";
    // The file is read as cp1251, so the encoded greeting comes back as the original letters.
    QTest::newRow("Cyrillic greeting")
        << cp1251::encode(QStringLiteral("[HELP]\r\nPRIVIT='Привет'\r\n")) << 16 << "Привет";
}

void TestSettings::load()
{
    QFETCH(QByteArray, file);
    QFETCH(int, field);
    QFETCH(QString, expected);
    QVERIFY(writeAll(ini(), file));
    Settings s;
    s.load(ini());
    QCOMPARE(loaded(s)[field], expected);
}

void TestSettings::firstIniOfCreation()
{
    // Banner and warning lines hold no '=' and are skipped. Keys that are missing still get their
    // defaults.
    QVERIFY(writeAll(ini(), kFirstIni));
    Settings s;
    s.load(ini());
    QCOMPARE(loaded(s), (QStringList{"SYSDBA", "secret", "", "boss", "pw", "100", "26000", "100",
                                     "100", "", "0", "0", "", "", "", "", ""}));
}

void TestSettings::saveWritesEveryKeyInOrder()
{
    // save returns nothing on success and an error text otherwise. The file has a fixed section
    // and key order, CRLF line ends and cp1251 text. Values are written bare even with '=' or
    // quotes. NUMBER=3 is followed by an empty NUMBER_2. There is no database key, because the
    // value is empty and no such key was there.
    QCOMPARE(filledSettings().save(ini()), std::nullopt);
    const QByteArray expected = cp1251::encode(QStringLiteral(
        "[BASESET]\r\nloginbase=SYSDBA\r\npassbase=masterkey\r\n"
        "[MAINSET]\r\nLOGINADMIN=boss\r\nPASSADMIN=p=w \"x\"\r\nMAXCLIENT=7\r\nPORT=26000\r\n"
        "RIS_HEIGHT=120\r\nRIS_WIDTH=160\r\n"
        "[CURRENCY]\r\nNUMBER=3\r\nNUMBER_0=USD\r\nNUMBER_1=Гривна\r\nNUMBER_2=\r\n"
        "[INET]\r\nAUTOOPEN=1\r\nOPENLOGINANDPASS=0\r\nLOGIN=user\r\nPASS=dial\r\nNAME=Modem\r\n"
        "[HELP]\r\nEMAIL=help@example.org\r\nPRIVIT=Добро пожаловать!\r\n"));
    QCOMPARE(readAll(ini()), expected);
    // The file holds passwords: a new one is the owner's alone.
    QCOMPARE(QFile::permissions(ini()) & ~(QFile::ReadUser | QFile::WriteUser),
             QFile::ReadOwner | QFile::WriteOwner);
}

void TestSettings::saveRoundTrip()
{
    Settings saved = filledSettings();
    // save parses each numeric text as an integer and writes it in decimal, so "0x10" is stored as
    // 16. The expected copy is changed to match before comparing.
    saved.maxClientText = QStringLiteral("0x10");  // written as decimal
    QCOMPARE(saved.save(ini()), std::nullopt);
    Settings s;
    s.load(ini());
    saved.maxClientText = QStringLiteral("16");
    QCOMPARE(loaded(s), loaded(saved));
}

void TestSettings::saveKeepsOtherLines()
{
    // Example: PORT is replaced where it stands. MAXCLIENT, RIS_HEIGHT and RIS_WIDTH were missing,
    // so they go right after the section's last key and before its blank and warning lines. The
    // new CURRENCY section, with NUMBER=0 for an empty list, comes after the file's last line.
    QVERIFY(writeAll(ini(), kFirstIni));
    Settings s;
    s.load(ini());
    s.portText = QStringLiteral("27000");
    QCOMPARE(s.save(ini()), std::nullopt);

    const QByteArray after = readAll(ini());
    // The banner and warning lines are untouched, the keys replaced in
    // place, the keys that were missing appended to their section.
    QVERIFY(after.startsWith(
        "********************************* [BASESET] **********************************\r\n"
        "[BASESET]\r\nloginbase=SYSDBA\r\npassbase=secret\r\n           \r\n"
        "correct if you want to login server FireBird\r\n"));
    QVERIFY(after.contains("[MAINSET]\r\nLOGINADMIN=boss\r\nPASSADMIN=pw\r\nPORT=27000\r\n"
                           "MAXCLIENT=100\r\nRIS_HEIGHT=100\r\nRIS_WIDTH=100\r\n           \r\n"
                           "Be sure to change"));
    QVERIFY(after.contains("CONCLUSION: DO NOT USE YOUR PERSONAL ACCESS PUBLIC\r\n           \r\n"
                           "[CURRENCY]\r\nNUMBER=0\r\n[INET]\r\n"));
    Settings again;
    again.load(ini());
    QCOMPARE(loaded(again), loaded(s));
}

void TestSettings::staleCurrencyKeys()
{
    Settings s;
    s.currencies = {"A", "B", "C", "D", "E"};
    QCOMPARE(s.save(ini()), std::nullopt);
    // Saving three entries after five rewrites NUMBER and NUMBER_0 to NUMBER_2. NUMBER_3 and
    // NUMBER_4 keep D and E, and a load ignores them because NUMBER says three.
    s.currencies = {"X", "Y", "Z"};
    QCOMPARE(s.save(ini()), std::nullopt);

    const ProfileFile file(ini());
    QCOMPARE(file.readInteger(QStringLiteral("CURRENCY"), QStringLiteral("NUMBER"), -1), 3);
    QCOMPARE(file.keys(QStringLiteral("CURRENCY")),
             (QStringList{"NUMBER", "NUMBER_0", "NUMBER_1", "NUMBER_2", "NUMBER_3", "NUMBER_4"}));
    QCOMPARE(file.readString(QStringLiteral("CURRENCY"), QStringLiteral("NUMBER_3")),
             QStringLiteral("D"));
    Settings loadedBack;
    loadedBack.load(ini());
    QCOMPARE(loadedBack.currencies, (QStringList{"X", "Y", "Z"}));
}

void TestSettings::databaseKey_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("database");
    QTest::addColumn<bool>("written");
    QTest::addColumn<QString>("value");

    // The key is written when the value is non-empty or when the key was already there. A present
    // key is matched regardless of case ("Database") and written back empty.
    QTest::newRow("empty and absent: not written") << QByteArray() << "" << false << "";
    QTest::newRow("set: written") << QByteArray() << "srv:/data/DEMO.GDB" << true
                                  << "srv:/data/DEMO.GDB";
    QTest::newRow("empty but present: written back")
        << QByteArray("[BASESET]\r\nDatabase=old\r\n") << "" << true << "";
}

void TestSettings::databaseKey()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, database);
    QFETCH(bool, written);
    QFETCH(QString, value);
    if (!before.isEmpty())
        QVERIFY(writeAll(ini(), before));
    Settings s;
    s.database = database;
    QCOMPARE(s.save(ini()), std::nullopt);
    const ProfileFile file(ini());
    QCOMPARE(file.hasKey(QStringLiteral("BASESET"), QStringLiteral("database")), written);
    QCOMPARE(file.readString(QStringLiteral("BASESET"), QStringLiteral("database")), value);
}

void TestSettings::conversionErrorStopsSave_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("written");    // MAINSET keys changed
    QTest::addColumn<QStringList>("unchanged");  // MAINSET keys kept

    // The numeric MAINSET keys are saved in this order, and the first text that isn't an integer
    // stops the save. Example for "pasted PORT": LOGINADMIN and MAXCLIENT already hold the new
    // values, while PORT, RIS_HEIGHT, RIS_WIDTH and the later CURRENCY and HELP sections keep the
    // old ones.
    const QStringList all = {"MAXCLIENT", "PORT", "RIS_HEIGHT", "RIS_WIDTH"};
    QTest::newRow("empty MAXCLIENT") << "maxClient" << "" << QStringList() << all;
    QTest::newRow("pasted PORT") << "port" << "25 000" << all.mid(0, 1) << all.mid(1);
    QTest::newRow("RIS_HEIGHT text") << "risHeight" << "tall" << all.mid(0, 2) << all.mid(2);
    // 99999999999 is beyond the range of int, so it is refused like text.
    QTest::newRow("RIS_WIDTH too large") << "risWidth" << "99999999999" << all.mid(0, 3)
                                         << all.mid(3);
}

void TestSettings::conversionErrorStopsSave()
{
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(QStringList, written);
    QFETCH(QStringList, unchanged);

    // A file saved before with other values everywhere.
    Settings old;
    old.maxClientText = old.portText = old.risHeightText = old.risWidthText = "1";
    old.currencies = {"OLD"};
    old.email = QStringLiteral("old@example.org");
    QCOMPARE(old.save(ini()), std::nullopt);

    Settings s;
    s.loginAdmin = QStringLiteral("new-admin");
    s.maxClientText = s.portText = s.risHeightText = s.risWidthText = "2";
    s.currencies = {"NEW"};
    s.email = QStringLiteral("new@example.org");
    QString* target = field == "maxClient" ? &s.maxClientText
                      : field == "port"    ? &s.portText
                      : field == "risHeight" ? &s.risHeightText
                                             : &s.risWidthText;
    *target = text;

    // The error text quotes the refused value, so an empty MAXCLIENT reads as ''.
    QCOMPARE(s.save(ini()), QStringLiteral("'%1' is not a valid integer value").arg(text));
    const ProfileFile file(ini());
    QCOMPARE(file.readString(QStringLiteral("MAINSET"), QStringLiteral("LOGINADMIN")),
             QStringLiteral("new-admin"));
    for (const QString& key : written)
        QCOMPARE(file.readInteger(QStringLiteral("MAINSET"), key, 0), 2);
    for (const QString& key : unchanged)
        QCOMPARE(file.readInteger(QStringLiteral("MAINSET"), key, 0), 1);
    QCOMPARE(file.readString(QStringLiteral("CURRENCY"), QStringLiteral("NUMBER_0")),
             QStringLiteral("OLD"));
    QCOMPARE(file.readString(QStringLiteral("HELP"), QStringLiteral("EMAIL")),
             QStringLiteral("old@example.org"));
}

void TestSettings::unwritableFile()
{
    // A folder in the place of the file cannot be written, even by root.
    QVERIFY(QDir().mkpath(ini()));
    QCOMPARE(filledSettings().save(ini()), QStringLiteral("Unable to write to ") + ini());
}

void TestSettings::garbageLoadsDefaults()
{
    // A fixed seed gives the same garbage on every run. Every '[' is replaced, so no section
    // header appears, and the PORT line outside any section is ignored however long it is.
    QRandomGenerator generator(2023);
    QByteArray garbage(64 * 1024, Qt::Uninitialized);
    for (char& c : garbage)
        c = char(generator.bounded(256));
    garbage.replace('[', '(');  // no section by chance
    const QByteArray hugeLine = "PORT=" + QByteArray(100 * 1024, '7');
    QVERIFY(writeAll(ini(), garbage + "\r\n" + hugeLine + "\r\n" + garbage));

    Settings s = filledSettings();
    s.load(ini());
    QCOMPARE(loaded(s), kDefaults);

    // A huge value inside the right section reads as not a number.
    QVERIFY(writeAll(ini(), "[MAINSET]\r\n" + hugeLine + "\r\n[CURRENCY]\r\nNUMBER=2000000000\r\n"));
    s.load(ini());
    QCOMPARE(s.portText, QStringLiteral("25000"));
    QVERIFY(s.currencies.size() <= 10000);
}

void TestSettings::numericValuesInUse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");
    // The accessors give 0 for an empty or non-numeric text, whereas a load falls back to the
    // defaults.
    QTest::newRow("number") << "26000" << 26000;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("text") << "abc" << 0;
}

void TestSettings::numericValuesInUse()
{
    QFETCH(QString, text);
    QFETCH(int, value);
    Settings s;
    s.maxClientText = s.portText = s.risHeightText = s.risWidthText = text;
    QCOMPARE(s.maxClient(), value);
    QCOMPARE(s.port(), value);
    QCOMPARE(s.risHeight(), value);
    QCOMPARE(s.risWidth(), value);
}

void TestSettings::iniPathIsInProgramFolder()
{
    // iniPath is the home path with SET.INI appended directly, so the path must end in a
    // separator.
    QCOMPARE(Settings::iniPath(), home_->path() + QStringLiteral("SET.INI"));
}

void TestSettings::serverNameAndBalancers()
{
    // Absent: the host name and the port; not written back.
    Settings s;
    s.load(ini());
    // Without SERVERNAME, the name is the host name plus the default port.
    QCOMPARE(s.serverName(), QSysInfo::machineHostName() + QStringLiteral(":25000"));
    QCOMPARE(s.proxyFrom(), QList<quint32>{});
    QCOMPARE(s.save(ini()), std::nullopt);
    QVERIFY(!ProfileFile(ini()).hasKey(QStringLiteral("MAINSET"), QStringLiteral("SERVERNAME")));
    QVERIFY(!ProfileFile(ini()).hasKey(QStringLiteral("MAINSET"), QStringLiteral("PROXYFROM")));

    // Set: loaded, kept to the column's length, saved.
    ProfileFile(ini()).writeString(QStringLiteral("MAINSET"), QStringLiteral("SERVERNAME"), QString(70, 'n'));
    ProfileFile(ini()).writeString(QStringLiteral("MAINSET"), QStringLiteral("PROXYFROM"),
                                   QStringLiteral(" 10.0.0.5,10.0.0.6 ,"));
    s.load(ini());
    QCOMPARE(s.serverName(), QString(Settings::kMaxServerName, 'n'));
    QCOMPARE(s.proxyFrom(), (QList<quint32>{0x0A000005, 0x0A000006}));
    QCOMPARE(s.save(ini()), std::nullopt);
    // The saved text differs from what was written only by the leading blank. The rest, including
    // the trailing " ,", is kept as it stands.
    QCOMPARE(ProfileFile(ini()).readString(QStringLiteral("MAINSET"), QStringLiteral("PROXYFROM")),
             QStringLiteral("10.0.0.5,10.0.0.6 ,"));

    // An entry that is no IPv4 address is named.
    for (const QString& bad : {QStringLiteral("lb.example"), QStringLiteral("::1"), QStringLiteral("10.0.0.0/8")}) {
        // For a refused list, proxyFrom returns nothing and names the first bad entry through the
        // pointer. A host name, IPv6 and a network are all refused.
        s.proxyFromText = QStringLiteral("10.0.0.5, ") + bad;
        QString named;
        QVERIFY(!s.proxyFrom(&named));
        QCOMPARE(named, bad);
    }
}

void TestSettings::metricsAddresses()
{
    // Absent: none, and not written back.
    Settings s;
    s.load(ini());
    QCOMPARE(s.metricsFrom(), QList<quint32>{});
    QCOMPARE(s.save(ini()), std::nullopt);
    QVERIFY(!ProfileFile(ini()).hasKey(QStringLiteral("MAINSET"), QStringLiteral("METRICSFROM")));

    // Set: loaded apart from PROXYFROM, saved as written.
    ProfileFile(ini()).writeString(QStringLiteral("MAINSET"), QStringLiteral("METRICSFROM"),
                                   QStringLiteral("203.0.113.9, 10.1.2.3"));
    s.load(ini());
    // METRICSFROM is parsed on its own key and leaves proxyFrom empty. The appended address
    // survives a save and reload as the third entry.
    QCOMPARE(s.metricsFrom(), (QList<quint32>{0xCB007109, 0x0A010203}));
    QCOMPARE(s.proxyFrom(), QList<quint32>{});
    s.metricsFromText += QStringLiteral(",192.0.2.1");
    QCOMPARE(s.save(ini()), std::nullopt);
    Settings again;
    again.load(ini());
    QCOMPARE(again.metricsFrom(), (QList<quint32>{0xCB007109, 0x0A010203, 0xC0000201}));

    // An entry that is no IPv4 address is named.
    for (const QString& bad : {QStringLiteral("monitor.lan"), QStringLiteral("::1"), QStringLiteral("10.0.0.0/8")}) {
        s.metricsFromText = bad + QStringLiteral(", 10.0.0.5");
        QString named;
        QVERIFY(!s.metricsFrom(&named));
        QCOMPARE(named, bad);
    }
}

void TestSettings::webHostNames()
{
    // Absent: none, and not written back.
    Settings s;
    s.load(ini());
    QCOMPARE(s.webHosts(), QStringList{});
    QCOMPARE(s.save(ini()), std::nullopt);
    QVERIFY(!ProfileFile(ini()).hasKey(QStringLiteral("MAINSET"), QStringLiteral("WEBHOSTS")));

    // Set: trimmed, in lower case, empty entries skipped; saved as written.
    ProfileFile(ini()).writeString(QStringLiteral("MAINSET"), QStringLiteral("WEBHOSTS"),
                                   QStringLiteral("Pelmora.Example:443, ,cafe.lan"));
    s.load(ini());
    // The parsed list is trimmed, lower-cased and skips the blank entry. The saved text keeps the
    // original case and blanks.
    QCOMPARE(s.webHosts(), (QStringList{QStringLiteral("pelmora.example:443"), QStringLiteral("cafe.lan")}));
    QCOMPARE(s.save(ini()), std::nullopt);
    QCOMPARE(ProfileFile(ini()).readString(QStringLiteral("MAINSET"), QStringLiteral("WEBHOSTS")),
             QStringLiteral("Pelmora.Example:443, ,cafe.lan"));
}

void TestSettings::listenAddresses_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("addresses");  // as the addresses print
    QTest::addColumn<QString>("bad");            // the entry named, when refused
    QTest::newRow("empty: every address") << "" << QStringList{} << "";
    QTest::newRow("blanks and commas only") << " , ," << QStringList{} << "";
    QTest::newRow("IPv4 and IPv6") << " 127.0.0.1, ::1 ,10.1.2.3" << QStringList{"127.0.0.1", "::1", "10.1.2.3"}
                                   << "";
    // A repeated address is listed once, and an empty list means every address.
    QTest::newRow("twice is once") << "127.0.0.1,127.0.0.1" << QStringList{"127.0.0.1"} << "";
    QTest::newRow("every IPv6 address") << "::" << QStringList{"::"} << "";
    QTest::newRow("a name") << "127.0.0.1, localhost" << QStringList{} << "localhost";
    QTest::newRow("a network") << "10.0.0.0/8" << QStringList{} << "10.0.0.0/8";
    QTest::newRow("with a port") << "127.0.0.1:25000" << QStringList{} << "127.0.0.1:25000";
    QTest::newRow("in brackets") << "[::1]" << QStringList{} << "[::1]";
    QTest::newRow("five numbers") << "1.2.3.4.5" << QStringList{} << "1.2.3.4.5";
}

void TestSettings::listenAddresses()
{
    QFETCH(QString, text);
    QFETCH(QStringList, addresses);
    QFETCH(QString, bad);
    Settings s;
    s.listenText = text;
    QString named;
    const std::optional<QList<QHostAddress>> parsed = s.listenAddresses(&named);
    if (!bad.isEmpty()) {
        QVERIFY(!parsed);
        QCOMPARE(named, bad);
        return;
    }
    QVERIFY(parsed);
    QStringList printed;
    for (const QHostAddress& address : *parsed)
        printed << address.toString();
    QCOMPARE(printed, addresses);
}

void TestSettings::writeRate_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("perSecond");
    QTest::addColumn<int>("burst");
    // Empty gives 5 per second with a burst of 30, and "0" gives no limit as 0/0. Otherwise both
    // parts must be positive whole numbers, separated by one '/' with blanks allowed.
    QTest::newRow("empty: 5/30") << "" << true << 5 << 30;
    QTest::newRow("0: no limit") << "0" << true << 0 << 0;
    QTest::newRow("7/40") << "7/40" << true << 7 << 40;
    QTest::newRow("with blanks") << " 1 / 2 " << true << 1 << 2;
    QTest::newRow("rate only") << "5" << false << 0 << 0;
    QTest::newRow("no burst") << "5/0" << false << 0 << 0;
    QTest::newRow("no rate") << "0/30" << false << 0 << 0;
    QTest::newRow("negative") << "-1/3" << false << 0 << 0;
    QTest::newRow("words") << "a/b" << false << 0 << 0;
    QTest::newRow("three parts") << "5/30/1" << false << 0 << 0;
    QTest::newRow("a fraction") << "2.5/10" << false << 0 << 0;
}

void TestSettings::writeRate()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(int, perSecond);
    QFETCH(int, burst);
    Settings s;
    s.writeRateText = text;
    const std::optional<Settings::WriteRate> rate = s.writeRate();
    QCOMPARE(rate.has_value(), valid);
    if (!rate)
        return;
    QCOMPARE(rate->perSecond, perSecond);
    QCOMPARE(rate->burst, burst);
}

void TestSettings::listenAndWriteRateSaved()
{
    // Absent: not written back.
    Settings s;
    s.load(ini());
    QCOMPARE(s.listenText, QString());
    QCOMPARE(s.save(ini()), std::nullopt);
    QVERIFY(!ProfileFile(ini()).hasKey(QStringLiteral("MAINSET"), QStringLiteral("LISTEN")));
    QVERIFY(!ProfileFile(ini()).hasKey(QStringLiteral("MAINSET"), QStringLiteral("WRITERATE")));

    // Set by hand: loaded and saved as they stand.
    ProfileFile(ini()).writeString(QStringLiteral("MAINSET"), QStringLiteral("LISTEN"), QStringLiteral("10.0.0.1, ::1"));
    ProfileFile(ini()).writeString(QStringLiteral("MAINSET"), QStringLiteral("WRITERATE"), QStringLiteral("2/10"));
    s.load(ini());
    QCOMPARE(s.listenText, QStringLiteral("10.0.0.1, ::1"));
    QCOMPARE(s.writeRate()->burst, 10);
    // A cleared LISTEN reads back empty after the save, while WRITERATE is kept as it stood.
    s.listenText.clear();
    QCOMPARE(s.save(ini()), std::nullopt);
    Settings again;
    again.load(ini());
    QCOMPARE(again.listenText, QString());
    QCOMPARE(again.writeRateText, QStringLiteral("2/10"));
}

void TestSettings::databaseWait()
{
    // Absent: 300 s, and not written back.
    Settings s;
    s.load(ini());
    QCOMPARE(s.dbWaitText, QStringLiteral("300"));
    QCOMPARE(s.dbWait(), 300);
    QCOMPARE(s.save(ini()), std::nullopt);
    QVERIFY(!ProfileFile(ini()).hasKey(QStringLiteral("MAINSET"), QStringLiteral("DBWAIT")));

    // Set by hand: used, and kept by a save; below 0 waits not at all.
    ProfileFile(ini()).writeString(QStringLiteral("MAINSET"), QStringLiteral("DBWAIT"), QStringLiteral("4"));
    s.load(ini());
    QCOMPARE(s.dbWait(), 4);
    QCOMPARE(s.save(ini()), std::nullopt);
    QCOMPARE(ProfileFile(ini()).readString(QStringLiteral("MAINSET"), QStringLiteral("DBWAIT")), QStringLiteral("4"));
    s.dbWaitText = QStringLiteral("-5");
    // A negative wait clamps to 0.
    QCOMPARE(s.dbWait(), 0);

    // Changed in the panel to something that is not a number: the save
    // says so, as for the other numbers.
    s.dbWaitText = QStringLiteral("soon");
    // A non-numeric DBWAIT makes save return an error text, like the other numeric fields.
    QVERIFY(s.save(ini()).has_value());
}

QTEST_GUILESS_MAIN(TestSettings)
#include "test_settings.moc"
