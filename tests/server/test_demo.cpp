// A first run with something to see: `pelmora --create --demo` makes a new
// program folder with the demo café menu and an account whose login it
// prints; a phone logs in with it and finds a price. An existing folder is
// never given the demo.
#include "FreePort.h"
#include "HeadlessRun.h"
#include "PhoneClient.h"
#include "TempHome.h"
#include "TestPaths.h"

#include "platform/ProfileFile.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>

using namespace pelmora;
using namespace pelmora::test;

namespace {

// Result of one create run. The code stays -1 when the process times out or does not exit
// normally, so a later comparison with 0 fails in those cases.
struct Created {
    int code = -1;
    QString out;
    QString err;
};

// Runs the built binary with --create --demo on the given folder and waits up to two minutes. It
// then reads the exit code and both output streams as local 8-bit text.
Created create(const QString& home)
{
    QProcess process;
    process.start(QStringLiteral(PELMORA_BINARY_DIR "/pelmora"),
                  {QStringLiteral("--create"), QStringLiteral("--demo"), QStringLiteral("--home"), home});
    Created created;
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return created;
    created.code = process.exitCode();
    created.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    created.err = QString::fromLocal8Bit(process.readAllStandardError());
    return created;
}

}  // namespace

class TestDemo : public QObject {
    Q_OBJECT

private slots:
    void aPhoneFindsAPrice();
    void neverIntoAnExistingFolder();
};

// Creates the demo folder, reads its printed login and password, and checks the three demo
// pictures. It then starts the server on free ports and walks a phone through login, the table
// list, opening the table and two menu rows.
void TestDemo::aPhoneFindsAPrice()
{
    TempHome home;
    const Created created = create(home.path());
    QCOMPARE(created.code, 0);
    // The printed line separates its fields with two spaces and ends in a newline. Capture 1 is
    // the login and capture 2 the password, both passed to the phone below.
    const QRegularExpressionMatch login =
        QRegularExpression(QStringLiteral("Demo login: (\\S+)  password: (\\S+)\n")).match(created.out);
    // On a mismatch both streams are printed, so the failure shows what create actually wrote.
    QVERIFY2(login.hasMatch(), qPrintable(created.out + created.err));
    for (const char* picture : {"IMG/demo-cappuccino.jpg", "IMG/demo-croissant.jpg", "IMG/demo-cheesecake.jpg"}) {
        const QImage image(home.file(QLatin1String(picture)));
        // A missing or unreadable file gives a null image whose size is not 320 by 240, so this
        // also checks that each picture exists.
        QCOMPARE(image.size(), QSize(320, 240));
    }

    // Both ports are written into SET.INI before the headless run starts, so the server reads them
    // at startup instead of the values create wrote.
    const quint16 port = freePort();
    ProfileFile ini(home.file(QStringLiteral("SET.INI")));
    QVERIFY(ini.writeString(QStringLiteral("MAINSET"), QStringLiteral("PORT"), QString::number(port)));
    // The demo account is the app's guest: the address printed opens it.
    QCOMPARE(ini.readString(QStringLiteral("MAINSET"), QStringLiteral("WEBGUEST")), QStringLiteral("Demo"));
    const quint16 webPort = freePort();
    QVERIFY(ini.writeString(QStringLiteral("MAINSET"), QStringLiteral("WEBPORT"), QString::number(webPort)));
    HeadlessRun run(home.path());
    // Waiting for both lines makes sure the phone port and the web address are up before the phone
    // connects.
    QVERIFY2(run.waitForOutput(QStringLiteral("] Opening ports [%1]").arg(port), HeadlessRun::kStartMs),
             qPrintable(run.out + run.err));
    QVERIFY2(run.waitForOutput(QStringLiteral(":%1/#guest=").arg(webPort), HeadlessRun::kStartMs),
             qPrintable(run.out + run.err));

    phone::PhoneClient phone;
    QVERIFY(phone.connectTo(QStringLiteral("127.0.0.1"), port));
    QVERIFY(phone.waitForLoginRequest());
    phone.loginClient(login.captured(1), login.captured(2), 240, 320);
    const auto opened = phone.waitForReply();
    QVERIFY(opened && opened->text.startsWith(QLatin1String("<OpenCLIENT>")));
    phone.send(QStringLiteral("<ReadListDostupTable>"));
    auto reply = phone.waitForReply();
    QVERIFY(reply);
    // The demo account sees exactly one table, CAFE, and the count field confirms that it is the
    // only one.
    QCOMPARE(reply->text, QStringLiteral("<#1>CAFE</#1><ReadListDostupTable_Ok><KilTable>1</KilTable>"));
    phone.send(QStringLiteral("<OpenTableClient>CAFE</OpenTableClient>"));
    reply = phone.waitForReply();
    QVERIFY(reply);
    QCOMPARE(reply->text, QStringLiteral("<OpenTableClient_Ok>"));
    // The espresso: the fourth row, in euros.
    phone.send(QStringLiteral("<ReadMenu_Detail>4</ReadMenu_Detail>"));
    reply = phone.waitForReply();
    QVERIFY(reply);
    // The check searches the raw wire bytes, since these fields are matched as they are sent.
    QVERIFY2(reply->wire.contains("<S>CV</S>") && reply->wire.contains("<C>2.50</C>"), reply->wire.constData());
    // A picture of the menu comes with its bytes.
    phone.send(QStringLiteral("<ReadMenu_Detail>6</ReadMenu_Detail>"));
    reply = phone.waitForReply();
    QVERIFY(reply);
    // Only the first 200 bytes are printed on failure, because the reply carries binary picture
    // data.
    QVERIFY2(reply->wire.contains("\xff\xd8"), reply->wire.left(200).constData());

    // terminate asks the process to end, and the exit code of 0 shows the server exits normally on
    // that request.
    run.process.terminate();
    QVERIFY(run.waitForExit());
    QCOMPARE(run.process.exitCode(), 0);
}

// A folder made by a plain --create is then given --create --demo. The second run must still exit
// with 0 while adding neither the demo login nor the pictures.
void TestDemo::neverIntoAnExistingFolder()
{
    TempHome home;
    QProcess plain;
    plain.start(QStringLiteral(PELMORA_BINARY_DIR "/pelmora"),
                {QStringLiteral("--create"), QStringLiteral("--home"), home.path()});
    QVERIFY(plain.waitForFinished(120000));
    QCOMPARE(plain.exitCode(), 0);
    const Created again = create(home.path());
    QCOMPARE(again.code, 0);
    // Checking the start of the output ties the outcome to the existing-database message, rather
    // than only to the missing login line.
    QVERIFY2(again.out.startsWith(QLatin1String("The database already exists: ")), qPrintable(again.out));
    QVERIFY(!again.out.contains(QLatin1String("Demo login")));
    QVERIFY(!QFile::exists(home.file(QStringLiteral("IMG/demo-cappuccino.jpg"))));
}

QTEST_GUILESS_MAIN(TestDemo)
#include "test_demo.moc"
