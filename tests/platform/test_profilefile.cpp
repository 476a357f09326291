// Profile files: the reading rules, in-place writes that leave every other
// byte alone, and robustness against files that are not profile files.
#include "platform/Cp1251.h"
#include "platform/ProfileFile.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <climits>

using namespace pelmora;

namespace {

// Returns an empty array when the file cannot be opened, so a missing file compares equal to empty
// expected bytes in the write checks.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Truncates any earlier content and reports success only when the open worked and every byte was
// written; callers wrap it in QVERIFY so a failed setup stops the row.
bool writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The generator is seeded, so the same seed yields the same bytes on every run and a failure can
// be reproduced; bounded(256) gives 0..255, which includes NULs, CRs, LFs and brackets.
QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QRandomGenerator generator(seed);
    // Left uninitialized because the loop below overwrites every byte.
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& c : bytes)
        c = char(generator.bounded(256));
    return bytes;
}

}  // namespace

// Each *_data slot supplies rows for the slot of the same name; the test functions share one
// temporary folder and one file name.
class TestProfileFile : public QObject {
    Q_OBJECT

private slots:
    void readString_data();
    void readString();
    void readInteger_data();
    void readInteger();
    void readBool_data();
    void readBool();
    void longValueIsCut();
    void sectionAndKeyNames();
    void write_data();
    void write();
    void writeNumbersAndBooleans();
    void writeKeepsModeOfExistingFile();
    void newFilePermissions();
    void writeFailsOnDirectory();
    void garbageFile();
    void snapshotMatchesFile();

private:
    // Lives as long as the test object, so every test reuses the same test.ini and must overwrite
    // or remove it first.
    QTemporaryDir dir_;
    QString path() const { return dir_.filePath(QStringLiteral("test.ini")); }
};

// Each row gives the raw file bytes, the section and key to look up and the expected text;
// "<default>" is the default that readString passes, so it marks a lookup that found nothing.
void TestProfileFile::readString_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");

    const QString dflt = QStringLiteral("<default>");
    QTest::newRow("plain") << QByteArray("[S]\r\nk=v\r\n") << "S" << "k" << "v";
    QTest::newRow("case of section and key")
        << QByteArray("[MainSet]\r\nLoginAdmin=adm\r\n") << "MAINSET" << "loginadmin" << "adm";
    QTest::newRow("blanks trimmed") << QByteArray("[S]\r\n  k \t=  v w \t\r\n") << "S" << "k"
                                    << "v w";
    QTest::newRow("value after first =") << QByteArray("[S]\r\nk=a=b\r\n") << "S" << "k" << "a=b";
    // Only one enclosing pair of quotes is removed, after trimming, and the blanks inside it are
    // kept: "  v " stays with its blanks.
    QTest::newRow("double quotes") << QByteArray("[S]\r\nk=\"  v \"\r\n") << "S" << "k" << "  v ";
    QTest::newRow("single quotes") << QByteArray("[S]\r\nk='v'\r\n") << "S" << "k" << "v";
    // From ""v"" just the outer pair goes, leaving "v" with its own quotes.
    QTest::newRow("one pair only") << QByteArray("[S]\r\nk=\"\"v\"\"\r\n") << "S" << "k"
                                   << "\"v\"";
    // Quotes are stripped only when the first and last characters are the same kind.
    QTest::newRow("mismatched quotes") << QByteArray("[S]\r\nk=\"v'\r\n") << "S" << "k" << "\"v'";
    // A single quote character is both first and last, yet it is not taken as a pair.
    QTest::newRow("lone quote") << QByteArray("[S]\r\nk=\"\r\n") << "S" << "k" << "\"";
    QTest::newRow("empty quotes") << QByteArray("[S]\r\nk=''\r\n") << "S" << "k" << "";
    // A key that is present with nothing after = gives an empty string, not the default.
    QTest::newRow("empty value is not the default") << QByteArray("[S]\r\nk=\r\n") << "S" << "k"
                                                    << "";
    QTest::newRow("missing key") << QByteArray("[S]\r\nj=v\r\n") << "S" << "k" << dflt;
    QTest::newRow("missing section") << QByteArray("[T]\r\nk=v\r\n") << "S" << "k" << dflt;
    // The search for a key stops at the next header, so k under [T] is not found for [S].
    QTest::newRow("key of the next section")
        << QByteArray("[S]\r\nj=1\r\n[T]\r\nk=v\r\n") << "S" << "k" << dflt;
    // Key matching ignores case and the first match wins: k=1 is returned, not K=2.
    QTest::newRow("first of two keys") << QByteArray("[S]\r\nk=1\r\nK=2\r\n") << "S" << "k" << "1";
    QTest::newRow("LF line ends") << QByteArray("[S]\nk=v\nj=w\n") << "S" << "j" << "w";
    QTest::newRow("no final line break") << QByteArray("[S]\r\nk=v") << "S" << "k" << "v";
    QTest::newRow("blanks around the header") << QByteArray("  [ S ]  \r\nk=v\r\n") << "S" << "k"
                                              << "v";
    // A key=value line before any header belongs to no section.
    QTest::newRow("entries before any section are ignored")
        << QByteArray("k=v\r\n[S]\r\n") << "S" << "k" << dflt;
    // A line whose bracket is not at its start is no header, and lines without = are skipped, so
    // PORT is still found in [MAINSET].
    QTest::newRow("banner lines are ignored")
        << QByteArray("***** [MAINSET] *****\r\n[MAINSET]\r\nPORT=1\r\nBe sure to change it,\r\n"
                      "  + Shutdown\r\n")
        << "MAINSET" << "PORT" << "1";
    QTest::newRow("line without = is no key") << QByteArray("[S]\r\nk\r\n") << "S" << "k" << dflt;
    // The file holds Windows-1251 bytes; looking up an upper-case section and a lower-case key
    // shows that case folding also covers Cyrillic.
    QTest::newRow("Cyrillic section, key and value")
        << cp1251::encode(QStringLiteral("[Валюта]\r\nИмя= Гривна \r\n")) << "ВАЛЮТА" << "имя"
        << "Гривна";
}

// A fresh ProfileFile is built for each row after its bytes are written.
void TestProfileFile::readString()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    QVERIFY(writeAll(path(), file));
    QCOMPARE(ProfileFile(path()).readString(section, key, QStringLiteral("<default>")), expected);
}

// Each value is stored as n=value under [S]; 77 is returned whenever the trimmed, unquoted value
// is not a whole valid int.
void TestProfileFile::readInteger_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("expected");

    const int dflt = 77;
    QTest::newRow("decimal") << QByteArray("25000") << 25000;
    // 0x61A8 = 6·4096 + 1·256 + 10·16 + 8 = 25000.
    QTest::newRow("hex 0x") << QByteArray("0x61A8") << 25000;
    QTest::newRow("hex 0X lower digits") << QByteArray("0X61a8") << 25000;
    QTest::newRow("0x alone") << QByteArray("0x") << dflt;
    QTest::newRow("bad hex digit") << QByteArray("0x1G") << dflt;
    QTest::newRow("letters") << QByteArray("abc") << dflt;
    QTest::newRow("empty") << QByteArray("") << dflt;
    // The whole value must parse; a leading number followed by letters is not accepted in part.
    QTest::newRow("trailing letters") << QByteArray("12abc") << dflt;
    QTest::newRow("inner blank") << QByteArray("1 2") << dflt;
    QTest::newRow("negative") << QByteArray("-5") << -5;
    QTest::newRow("plus sign") << QByteArray("+5") << 5;
    QTest::newRow("sign alone") << QByteArray("-") << dflt;
    QTest::newRow("trimmed") << QByteArray("  42  ") << 42;
    QTest::newRow("quoted") << QByteArray("\"42\"") << 42;
    QTest::newRow("largest") << QByteArray("2147483647") << INT_MAX;
    QTest::newRow("smallest") << QByteArray("-2147483648") << INT_MIN;
    // 2147483648 is INT_MAX + 1, so it gives the default rather than wrapping.
    QTest::newRow("too large") << QByteArray("2147483648") << dflt;
    QTest::newRow("far too large") << QByteArray("99999999999999999999999") << dflt;
    // 0x7FFFFFFF is 2147483647, the largest hex value that fits.
    QTest::newRow("largest hex") << QByteArray("0x7FFFFFFF") << INT_MAX;
    // 0x100000000 is 2^32, out of range, so the default comes back.
    QTest::newRow("hex too large") << QByteArray("0x100000000") << dflt;
}

void TestProfileFile::readInteger()
{
    QFETCH(QByteArray, value);
    QFETCH(int, expected);
    QVERIFY(writeAll(path(), "[S]\r\nn=" + value + "\r\n"));
    QCOMPARE(ProfileFile(path()).readInteger(QStringLiteral("S"), QStringLiteral("n"), 77),
             expected);
}

// Values are parsed as integers: any non-zero number is true, zero false, and text or a missing
// key gives the default; the two "yes" rows with opposite defaults show the result then comes from
// the default alone.
void TestProfileFile::readBool_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("defaultValue");
    QTest::addColumn<bool>("expected");

    QTest::newRow("1") << QByteArray("[S]\r\nb=1\r\n") << false << true;
    QTest::newRow("0") << QByteArray("[S]\r\nb=0\r\n") << true << false;
    QTest::newRow("any non-zero") << QByteArray("[S]\r\nb=-3\r\n") << false << true;
    QTest::newRow("hex zero") << QByteArray("[S]\r\nb=0x0\r\n") << true << false;
    QTest::newRow("text gives default true") << QByteArray("[S]\r\nb=yes\r\n") << true << true;
    QTest::newRow("text gives default false") << QByteArray("[S]\r\nb=yes\r\n") << false << false;
    QTest::newRow("missing gives default") << QByteArray("[S]\r\n") << true << true;
}

void TestProfileFile::readBool()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, defaultValue);
    QFETCH(bool, expected);
    QVERIFY(writeAll(path(), file));
    QCOMPARE(ProfileFile(path()).readBool(QStringLiteral("S"), QStringLiteral("b"), defaultValue),
             expected);
}

// A value of 3000 'a's plus 'b' is read as exactly kMaxValue 'a's, so the 'b' lies past the cap;
// the quoted one carries no quote character in its result, and the key on the next line is still
// read, so the long line does not swallow it.
void TestProfileFile::longValueIsCut()
{
    const QByteArray longValue(3000, 'a');
    QVERIFY(writeAll(path(), "[S]\r\nplain=" + longValue + "b\r\nquoted=\"" + longValue
                                 + "\"\r\nafter=1\r\n"));
    const ProfileFile file(path());
    const QString expected(ProfileFile::kMaxValue, QLatin1Char('a'));
    QCOMPARE(file.readString(QStringLiteral("S"), QStringLiteral("plain")), expected);
    QCOMPARE(file.readString(QStringLiteral("S"), QStringLiteral("quoted")), expected);
    QCOMPARE(file.readInteger(QStringLiteral("S"), QStringLiteral("after"), 0), 1);

    // Read whole, the same rules without the cap.
    const ProfileSnapshot snapshot = file.snapshot();
    // readWholeString applies the same case folding and trimming but keeps the whole value, 'b'
    // included.
    QCOMPARE(snapshot.readWholeString(QStringLiteral("s"), QStringLiteral("PLAIN")), QString(longValue + "b"));
    QCOMPARE(snapshot.readWholeString(QStringLiteral("S"), QStringLiteral("quoted")), QString(longValue));
    QCOMPARE(snapshot.readWholeString(QStringLiteral("S"), QStringLiteral("missing"), QStringLiteral("d")),
             QStringLiteral("d"));
}

// Sections come back in file order with their own case; keys keep their case but lose surrounding
// blanks (" K2 " gives "K2"), while the ; note line and the line without = are not listed.
void TestProfileFile::sectionAndKeyNames()
{
    QVERIFY(writeAll(path(), "; note\r\n[A]\r\nk=1\r\njunk\r\n K2 = 2\r\n[b]\r\nz=3\r\n"));
    const ProfileFile file(path());
    QCOMPARE(file.sections(), (QStringList{"A", "b"}));
    QCOMPARE(file.keys(QStringLiteral("a")), (QStringList{"k", "K2"}));
    // An unknown section yields an empty list rather than failing.
    QCOMPARE(file.keys(QStringLiteral("missing")), QStringList());
    QVERIFY(file.hasKey(QStringLiteral("B"), QStringLiteral("Z")));
    // hasKey looks only inside the named section: z lives in [b], not [A].
    QVERIFY(!file.hasKey(QStringLiteral("A"), QStringLiteral("z")));
}

// exists chooses whether the file is created from before first; after is the exact expected
// content, so any change to another byte fails the row.
void TestProfileFile::write_data()
{
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("after");

    // The replaced line is rewritten as key=value, with the key as the caller spelled it and no
    // blanks, while the banner, the blank line and the note keep every byte.
    QTest::newRow("replace in place, other lines untouched")
        << true << QByteArray("  ** banner **\r\n[A]\r\nk =  old  \r\nx=1\r\n\r\nnote\r\n")
        << "a" << "K" << "new"
        << QByteArray("  ** banner **\r\n[A]\r\nK=new\r\nx=1\r\n\r\nnote\r\n");
    // The replaced line keeps its LF ending instead of gaining a CR.
    QTest::newRow("replace keeps an LF line end")
        << true << QByteArray("[A]\nk=old\nx=1\n") << "A" << "k" << "new"
        << QByteArray("[A]\nk=new\nx=1\n");
    // Only the first of two duplicate keys changes, the same one a read returns.
    QTest::newRow("replace the first of two")
        << true << QByteArray("[A]\r\nk=1\r\nk=2\r\n") << "A" << "k" << "3"
        << QByteArray("[A]\r\nk=3\r\nk=2\r\n");
    // Replacing a last line that has no break adds none.
    QTest::newRow("replace the last line without a break")
        << true << QByteArray("[A]\r\nk=1") << "A" << "k" << "2" << QByteArray("[A]\r\nk=2");
    // A new key goes right after the last key=value line of its section, ahead of blank and text
    // lines.
    QTest::newRow("append after the last entry of the section")
        << true << QByteArray("[A]\r\nk=1\r\n\r\ntext\r\n[B]\r\nz=2\r\n") << "A" << "n" << "v"
        << QByteArray("[A]\r\nk=1\r\nn=v\r\n\r\ntext\r\n[B]\r\nz=2\r\n");
    QTest::newRow("append to a section without entries")
        << true << QByteArray("[A]\r\n[B]\r\nz=2\r\n") << "A" << "k" << "v"
        << QByteArray("[A]\r\nk=v\r\n[B]\r\nz=2\r\n");
    // When the last line has no break, CRLF is added to it before the new line, which ends with
    // CRLF too.
    QTest::newRow("append after a last line without a break")
        << true << QByteArray("[A]\r\nk=1") << "A" << "n" << "2"
        << QByteArray("[A]\r\nk=1\r\nn=2\r\n");
    QTest::newRow("append after a header without a break")
        << true << QByteArray("[A]") << "A" << "k" << "v" << QByteArray("[A]\r\nk=v\r\n");
    // A missing section is added at the end of the file, after any trailing text.
    QTest::newRow("missing section goes to the end of the file")
        << true << QByteArray("[A]\r\nk=1\r\ntrailer\r\n") << "B" << "k" << "v"
        << QByteArray("[A]\r\nk=1\r\ntrailer\r\n[B]\r\nk=v\r\n");
    QTest::newRow("missing section after a last line without a break")
        << true << QByteArray("[A]\r\nk=1") << "B" << "k" << "v"
        << QByteArray("[A]\r\nk=1\r\n[B]\r\nk=v\r\n");
    // An empty file and a missing file end with the same two lines.
    QTest::newRow("empty file") << true << QByteArray() << "A" << "k" << "v"
                                << QByteArray("[A]\r\nk=v\r\n");
    QTest::newRow("missing file") << false << QByteArray() << "A" << "k" << "v"
                                  << QByteArray("[A]\r\nk=v\r\n");
    // Each CR and each LF becomes one blank, so "one\r\n" turns into "one  " and the value stays
    // on a single line instead of starting a header.
    QTest::newRow("line breaks in a value become blanks")
        << true << QByteArray("[A]\r\n") << "A" << "k" << "one\r\n[A]\r\nk=two"
        << QByteArray("[A]\r\nk=one  [A]  k=two\r\n");
    QTest::newRow("Cyrillic in Windows-1251")
        << false << QByteArray() << "Валюта" << "Имя" << "Гривна №1"
        << cp1251::encode(QStringLiteral("[Валюта]\r\nИмя=Гривна №1\r\n"));
    // A character the code page lacks is written as '?'.
    QTest::newRow("character outside the code page")
        << false << QByteArray() << "A" << "k" << "a中b" << QByteArray("[A]\r\nk=a?b\r\n");
}

// The file is removed first so the "missing file" rows start without one; rows with exists
// recreate it from before.
void TestProfileFile::write()
{
    QFETCH(bool, exists);
    QFETCH(QByteArray, before);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QByteArray, after);

    QFile::remove(path());
    if (exists)
        QVERIFY(writeAll(path(), before));
    ProfileFile file(path());
    QVERIFY(file.writeString(section, key, value));
    QCOMPARE(readAll(path()), after);
}

// Writes go through one ProfileFile in order, so the keys are appended in call order; integers are
// written in decimal and booleans as 1 and 0.
void TestProfileFile::writeNumbersAndBooleans()
{
    QFile::remove(path());
    ProfileFile file(path());
    QVERIFY(file.writeInteger(QStringLiteral("N"), QStringLiteral("neg"), -5));
    QVERIFY(file.writeBool(QStringLiteral("N"), QStringLiteral("on"), true));
    QVERIFY(file.writeBool(QStringLiteral("N"), QStringLiteral("off"), false));
    QCOMPARE(readAll(path()), QByteArray("[N]\r\nneg=-5\r\non=1\r\noff=0\r\n"));
    QCOMPARE(file.readInteger(QStringLiteral("N"), QStringLiteral("neg"), 0), -5);
    QVERIFY(file.readBool(QStringLiteral("N"), QStringLiteral("on"), false));
    QVERIFY(!file.readBool(QStringLiteral("N"), QStringLiteral("off"), true));

    // Round-trips Cyrillic including Ё and №, read back with the section and key in other cases.
    const QString cyrillic = QStringLiteral("Привет, мир! Ёё №");
    QVERIFY(file.writeString(QStringLiteral("N"), QStringLiteral("text"), cyrillic));
    QCOMPARE(file.readString(QStringLiteral("n"), QStringLiteral("TEXT")), cyrillic);
}

// An existing file keeps its mode even though a different new-file mode is set; ReadUser and
// WriteUser are masked off because QFile::permissions also reports the current user's bits.
void TestProfileFile::writeKeepsModeOfExistingFile()
{
    QVERIFY(writeAll(path(), "[A]\r\nk=1\r\n"));
    const auto mode = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;
    QVERIFY(QFile::setPermissions(path(), mode));
    ProfileFile file(path());
    file.setNewFilePermissions(QFile::ReadOwner | QFile::WriteOwner);
    QVERIFY(file.writeString(QStringLiteral("A"), QStringLiteral("k"), QStringLiteral("2")));
    QCOMPARE(QFile::permissions(path()) & ~(QFile::ReadUser | QFile::WriteUser), mode);
}

// A file that writeString creates gets exactly the new-file permissions: owner read and write
// only.
void TestProfileFile::newFilePermissions()
{
    QFile::remove(path());
    ProfileFile file(path());
    file.setNewFilePermissions(QFile::ReadOwner | QFile::WriteOwner);
    QVERIFY(file.writeString(QStringLiteral("A"), QStringLiteral("k"), QStringLiteral("1")));
    QCOMPARE(QFile::permissions(path()) & ~(QFile::ReadUser | QFile::WriteUser),
             QFile::ReadOwner | QFile::WriteOwner);
}

// The second check also shows writeString fails rather than creating missing parent folders.
void TestProfileFile::writeFailsOnDirectory()
{
    // A folder where the file should be cannot be read or written, even by
    // root; reading gives the defaults.
    const QString folder = dir_.filePath(QStringLiteral("folder.ini"));
    QVERIFY(QDir().mkpath(folder));
    ProfileFile file(folder);
    QCOMPARE(file.readString(QStringLiteral("A"), QStringLiteral("k"), QStringLiteral("d")),
             QStringLiteral("d"));
    QVERIFY(!file.writeString(QStringLiteral("A"), QStringLiteral("k"), QStringLiteral("v")));
    QVERIFY(!ProfileFile(dir_.filePath(QStringLiteral("no/such/folder/x.ini")))
                 .writeString(QStringLiteral("A"), QStringLiteral("k"), QStringLiteral("v")));
}

// Seed 1251 keeps the garbage the same on every run; the CRLF after it makes sure [SETTINGS]
// starts its own line.
void TestProfileFile::garbageFile()
{
    // Random bytes (NULs, lone CRs, stray brackets), a 100 KB line inside a
    // section, then a normal section.
    const QByteArray garbage = randomBytes(64 * 1024, 1251);
    const QByteArray hugeLine = "huge=" + QByteArray(100 * 1024, 'x');
    QVERIFY(writeAll(path(), garbage + "\r\n[SETTINGS]\r\n" + hugeLine + "\r\nport=12\r\n"));

    ProfileFile file(path());
    QCOMPARE(file.readString(QStringLiteral("SETTINGS"), QStringLiteral("huge")).size(),
             ProfileFile::kMaxValue);
    // The capped huge value is not a number, so the default 5 comes back.
    QCOMPARE(file.readInteger(QStringLiteral("SETTINGS"), QStringLiteral("huge"), 5), 5);
    QCOMPARE(file.readInteger(QStringLiteral("SETTINGS"), QStringLiteral("port"), 5), 12);
    QCOMPARE(file.readInteger(QStringLiteral("MISSING"), QStringLiteral("port"), 5), 5);

    // After the write, the prefix check proves the garbage and the huge line are unchanged byte
    // for byte; only the port line may differ.
    QVERIFY(file.writeInteger(QStringLiteral("SETTINGS"), QStringLiteral("port"), 13));
    const QByteArray after = readAll(path());
    QVERIFY(after.startsWith(garbage + "\r\n[SETTINGS]\r\n" + hugeLine + "\r\n"));
    QCOMPARE(file.readInteger(QStringLiteral("settings"), QStringLiteral("PORT"), 5), 13);
}

// The snapshot keeps the content from when it was taken, with the same quote stripping and hex
// parsing as file reads; a default-constructed snapshot returns every default.
void TestProfileFile::snapshotMatchesFile()
{
    QVERIFY(writeAll(path(), "[A]\r\nk= 'x' \r\nn=0x10\r\n"));
    const ProfileSnapshot snapshot = ProfileFile(path()).snapshot();
    QVERIFY(writeAll(path(), "[A]\r\nk=changed\r\n"));  // a snapshot is a moment
    QCOMPARE(snapshot.readString(QStringLiteral("a"), QStringLiteral("K")), QStringLiteral("x"));
    QCOMPARE(snapshot.readInteger(QStringLiteral("A"), QStringLiteral("n"), 0), 16);
    QCOMPARE(ProfileFile(path()).readString(QStringLiteral("A"), QStringLiteral("k")),
             QStringLiteral("changed"));
    QCOMPARE(ProfileSnapshot().readString(QStringLiteral("A"), QStringLiteral("k"),
                                          QStringLiteral("d")),
             QStringLiteral("d"));
}

// Builds main() around QCoreApplication; the .moc include is needed because the Q_OBJECT class is
// declared in this .cpp file.
QTEST_GUILESS_MAIN(TestProfileFile)
#include "test_profilefile.moc"
