// The web port against clients written by others: the npm `ws` client
// (tests/web/ws_client.mjs) through a table of WebSocket behaviours, and
// two browser phones through a real HAProxy ending TLS in HTTP mode with
// `option forwardfor` (the shipped example configuration), logging in at
// once and both staying logged in, each with its own address.
#include "PrivateFirebirdServer.h"
#include "ServerFixture.h"
#include "ShippedHaproxy.h"
#include "TestPaths.h"

#include "server/WebTransport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>



using namespace pelmora;
using namespace pelmora::test;

namespace {

constexpr int kNodeMs = 30000;

// Runs one case of the `ws` client while this process's event loop serves;
// its JSON answer.
class WsClient {
public:
    WsClient(const QString& name, const QString& url, const QJsonObject& options = {})
    {
        process.setProgram(QStandardPaths::findExecutable(QStringLiteral("node")));
        process.setArguments({QStringLiteral(PELMORA_SOURCE_DIR "/tests/web/ws_client.mjs"), name, url,
                              QString::fromUtf8(QJsonDocument(options).toJson(QJsonDocument::Compact))});
        process.start();
    }
    QJsonObject result()
    {
        [[maybe_unused]] const bool ended =
            QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, kNodeMs);
        const QByteArray out = process.readAllStandardOutput().trimmed();
        if (out.isEmpty())
            qWarning("ws client: %s", process.readAllStandardError().constData());
        return QJsonDocument::fromJson(out.split('\n').last()).object();
    }
    QProcess process;
};

}  // namespace

class TestWebClients : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void conformance_data();
    void conformance();
    void twoBrowsersBehindHaproxy();

private:
    QString url() const { return QStringLiteral("ws://127.0.0.1:%1/phone").arg(f_->phone.server.web()->port()); }
    std::unique_ptr<ServerFixture> f_;
};

void TestWebClients::init()
{
    if (QStandardPaths::findExecutable(QStringLiteral("node")).isEmpty())
        QFAIL("node is missing (scripts/install-deps)");
    f_ = std::make_unique<ServerFixture>(4);
    f_->state.settings.webPortText = QString::number(freePort());
    QVERIFY(f_->start());
    f_->addClient("Anna", "anna", "pw", "<DT>TABLEMAIN</DT>\r\n");
}

void TestWebClients::cleanup()
{
    f_.reset();
}

void TestWebClients::conformance_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("expected");
    QTest::newRow("handshake and greeting") << "greeting" << "greeting" << QVariant(QStringLiteral("<LoginPass>"));
    QTest::newRow("a ping is answered with its payload")
        << "ping" << "pong" << QVariant(QStringLiteral("are you there"));
    QTest::newRow("fragments are one message")
        << "fragmented" << "reply" << QVariant(QStringLiteral("<OpenCLIENT><MyIP>127.0.0.1</MyIP>"));
    QTest::newRow("a text message is refused (1003)") << "text" << "code" << QVariant(1003);
    QTest::newRow("a message over 64 KiB is refused (1009)") << "oversize" << "code" << QVariant(1009);
    QTest::newRow("a close is answered") << "close" << "code" << QVariant(1000);
    QTest::newRow("version 8 is refused (426)") << "version" << "status" << QVariant(426);
    QTest::newRow("a page of another site is refused (403)") << "origin" << "status" << QVariant(403);
}

void TestWebClients::conformance()
{
    QFETCH(QString, name);
    QFETCH(QString, key);
    QFETCH(QVariant, expected);
    WsClient client(name, url(), {{QStringLiteral("login"), QStringLiteral("anna")},
                                  {QStringLiteral("password"), QStringLiteral("pw")}});
    const QJsonObject result = client.result();
    QVERIFY2(result.contains(key), QJsonDocument(result).toJson().constData());
    // A web login's reply ends with the token a reloaded page resumes with.
    QString value = result.value(key).toVariant().toString();
    value.remove(QRegularExpression(QStringLiteral("<Resume>[A-Za-z0-9_-]+</Resume>$")));
    QCOMPARE(value, expected.toString());
}

void TestWebClients::twoBrowsersBehindHaproxy()
{
    PELMORA_REQUIRE_HAPROXY();
    f_->addClient("Boris", "boris", "pw2", "<DT>TABLEMAIN</DT>\r\n");
    // The balancer connects from 127.0.0.1: listed, it names the browsers.
    f_->phone.server.setProxyFrom({QHostAddress(kLocal1).toIPv4Address()});

    // The shipped configuration: both instances of the app's back end are
    // this server's web port.
    const quint16 front = freePort();
    const quint16 web = f_->phone.server.web()->port();
    ShippedHaproxy balancer;
    const QString why = balancer.start({freePort(), front, {}, {web, web}});
    QVERIFY2(why.isEmpty(), qPrintable(why));
    QTest::qWait(700);  // the health checks see the server up

    // Two browsers on two addresses, logging in at the same time.
    const QString url = QStringLiteral("wss://127.0.0.1:%1/phone").arg(front);
    const auto options = [](const QString& from, const QString& login, const QString& password) {
        return QJsonObject{{QStringLiteral("localAddress"), from}, {QStringLiteral("login"), login},
                           {QStringLiteral("password"), password}, {QStringLiteral("holdMs"), 3000}};
    };
    WsClient first(QStringLiteral("login"), url, options(kLocal2, QStringLiteral("anna"), QStringLiteral("pw")));
    WsClient second(QStringLiteral("login"), url, options(kLocal3, QStringLiteral("boris"), QStringLiteral("pw2")));
    // Both logged in at once, each under its own address.
    int rowsAtOnce = 0;
    [[maybe_unused]] const bool ended = QTest::qWaitFor(
        [&] {
            const bool both = f_->phone.server.FindSlot(kLocal2) != SlotTable::kNone &&
                              f_->phone.server.FindSlot(kLocal3) != SlotTable::kNone;
            if (both && rowsAtOnce < 2)
                rowsAtOnce = f_->count("ACTIVCONNECT WHERE AC_IP IN ('127.0.0.2', '127.0.0.3')");
            return first.process.state() == QProcess::NotRunning && second.process.state() == QProcess::NotRunning;
        },
        kNodeMs);
    const QJsonObject one = first.result();
    const QJsonObject two = second.result();
    // Each its own address (a web login's reply ends with its resume token).
    const QString replyOne = one.value(QStringLiteral("reply")).toString();
    const QString replyTwo = two.value(QStringLiteral("reply")).toString();
    QVERIFY2(replyOne.startsWith(QLatin1String("<OpenCLIENT><MyIP>127.0.0.2</MyIP><Resume>")), qPrintable(replyOne));
    QVERIFY2(replyTwo.startsWith(QLatin1String("<OpenCLIENT><MyIP>127.0.0.3</MyIP><Resume>")), qPrintable(replyTwo));
    // Both stayed logged in for the whole time.
    QVERIFY2(one.value(QStringLiteral("open")).toBool(), QJsonDocument(one).toJson().constData());
    QVERIFY2(two.value(QStringLiteral("open")).toBool(), QJsonDocument(two).toJson().constData());
    QCOMPARE(rowsAtOnce, 2);
    balancer.stop();
}

QTEST_MAIN(TestWebClients)
#include "test_webclients.moc"
