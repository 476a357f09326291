// The NetworkManager dialer, run against a stand-in for nmcli (a script
// that records how it was called): an argument list with no shell, the
// password only in an owner-only file in the runtime folder that is gone
// once the dialer has ended, and the exit status and output handed back.
#include "platform/InternetLink.h"

#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace pelmora;

namespace {

// A stand-in nmcli in `dir`: writes each argument on a line of args.log;
// for a passwd-file also its mode and content; prints one line and exits
// with `status`.
QString writeTool(const QString& dir, int status)
{
    const QString path = dir + QStringLiteral("/nmcli");
    QFile tool(path);
    if (!tool.open(QIODevice::WriteOnly))
        return {};
    const QByteArray log = (dir + QStringLiteral("/args.log")).toLocal8Bit();
    tool.write("#!/bin/sh\n"
               "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + log + "'; done\n"
               "if [ \"$5\" = passwd-file ]; then stat -c 'mode %a' \"$6\" >> '" + log + "'; cat \"$6\" >> '" + log + "'; fi\n"
               "echo 'Error: Connection activation failed.'\necho 'second line'\n"
               "exit " + QByteArray::number(status) + "\n");
    tool.close();
    tool.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

QStringList logLines(const QString& dir)
{
    QFile log(dir + QStringLiteral("/args.log"));
    if (!log.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

}  // namespace

class TestInternetLink : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void dialsWithArgumentList_data();
    void dialsWithArgumentList();
    void missingToolIsReported();

private:
    QTemporaryDir runtime_;
};

void TestInternetLink::initTestCase()
{
    QVERIFY(runtime_.isValid());
    qputenv("XDG_RUNTIME_DIR", runtime_.path().toLocal8Bit());
    QCOMPARE(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation), runtime_.path());
}

void TestInternetLink::dialsWithArgumentList_data()
{
    QTest::addColumn<bool>("withSecret");
    QTest::addColumn<int>("status");
    QTest::newRow("name alone, up") << false << 0;
    QTest::newRow("with password, failing") << true << 4;
}

void TestInternetLink::dialsWithArgumentList()
{
    QFETCH(bool, withSecret);
    QFETCH(int, status);
    QTemporaryDir toolDir;
    NetworkManagerLink link;
    link.setProgram(writeTool(toolDir.path(), status));
    QSignalSpy finished(&link, &InternetLink::dialerFinished);

    // A name a shell would split and run; a password with a line break
    // that would otherwise add a line of its own to the file.
    const QString name = QStringLiteral("My modem; touch pwned");
    InternetLink::DialRequest request{name, withSecret, QStringLiteral("pa ss\nvpn.secret:x")};
    QString error;
    QVERIFY2(link.startDialer(request, &error), qPrintable(error));
    QVERIFY(link.dialerRunning());
    QVERIFY(!link.startDialer(request, &error));  // one dialer at a time

    QVERIFY(finished.wait(10000));
    QVERIFY(!link.dialerRunning());
    QCOMPARE(finished.first().at(0).toInt(), status);
    QCOMPARE(finished.first().at(1).toBool(), false);
    QCOMPARE(finished.first().at(2).toString(), QStringLiteral("Error: Connection activation failed."));
    QVERIFY(!QFile::exists(toolDir.path() + QStringLiteral("/pwned")));

    const QStringList lines = logLines(toolDir.path());
    QStringList expected{QStringLiteral("connection"), QStringLiteral("up"), QStringLiteral("id"), name};
    if (!withSecret) {
        QCOMPARE(lines, expected);
    } else {
        QCOMPARE(lines.mid(0, 5), expected << QStringLiteral("passwd-file"));
        const QString file = lines.at(5);
        QVERIFY2(file.startsWith(runtime_.path() + QLatin1Char('/')), qPrintable(file));
        QCOMPARE(lines.at(6), QStringLiteral("mode 600"));
        QCOMPARE(lines.mid(7), (QStringList{QStringLiteral("gsm.password:pa ssvpn.secret:x"),
                                            QStringLiteral("cdma.password:pa ssvpn.secret:x"),
                                            QStringLiteral("pppoe.password:pa ssvpn.secret:x")}));
        QVERIFY2(!QFile::exists(file), "the password file outlived the dialer");
    }
    QVERIFY(QDir(runtime_.path()).entryList(QDir::Files).isEmpty());
}

void TestInternetLink::missingToolIsReported()
{
    NetworkManagerLink link;
    link.setProgram(QStringLiteral("/nonexistent/nmcli"));
    QSignalSpy finished(&link, &InternetLink::dialerFinished);
    QString error;
    QVERIFY(!link.startDialer({QStringLiteral("modem"), true, QStringLiteral("x")}, &error));
    QVERIFY(error.startsWith(QStringLiteral("/nonexistent/nmcli: ")));
    QVERIFY(!link.dialerRunning());
    QVERIFY(QDir(runtime_.path()).entryList(QDir::Files).isEmpty());
    QTest::qWait(50);
    QCOMPARE(finished.size(), 0);
}

QTEST_GUILESS_MAIN(TestInternetLink)
#include "test_internetlink.moc"
