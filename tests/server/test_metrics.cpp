// GET /metrics on the web port over real loopback HTTP: what a phone's
// login and browsing add to the counters, the text as promtool checks it,
// and who may read it (this computer, the listed proxies, METRICSFROM).
#include "ServerFixture.h"

#include "platform/Metrics.h"
#include "server/ChatWriter.h"
#include "server/WebTransport.h"

#include <QFile>
#include <QProcess>
#include <QTcpSocket>
#include <cmath>

using namespace pelmora;
using namespace pelmora::test;

namespace {

struct HttpAnswer {
    int status = 0;
    QByteArray contentType;
    QByteArray body;
};

// One GET on a fresh connection from 127.0.0.1, with `headers` added.
HttpAnswer httpGet(quint16 port, const QByteArray& path, const QByteArray& headers = {})
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!socket.waitForConnected(ServerFixture::kTimeoutMs))
        return {};
    socket.write("GET " + path + " HTTP/1.1\r\nHost: x\r\n" + headers + "\r\n");
    QByteArray all;
    qsizetype end = -1;
    qsizetype length = 0;
    [[maybe_unused]] const bool done = QTest::qWaitFor(
        [&] {
            all += socket.readAll();
            end = all.indexOf("\r\n\r\n");
            if (end < 0)
                return socket.state() != QAbstractSocket::ConnectedState;
            for (const QByteArray& line : all.left(end).split('\n')) {
                if (line.toLower().startsWith("content-length:"))
                    length = line.mid(15).trimmed().toLongLong();
            }
            return all.size() >= end + 4 + length;
        },
        ServerFixture::kTimeoutMs);
    HttpAnswer answer;
    if (end < 0)
        return answer;
    const QList<QByteArray> head = all.left(end).split('\n');
    const QList<QByteArray> status = head.value(0).split(' ');
    answer.status = status.size() > 1 ? status[1].toInt() : 0;
    for (const QByteArray& line : head) {
        if (line.toLower().startsWith("content-type:"))
            answer.contentType = line.mid(13).trimmed();
    }
    answer.body = all.mid(end + 4, length);
    return answer;
}

// The value of one sample (`series` as written, labels included); NaN
// when the text has no such line.
double sampleValue(const QByteArray& text, const QByteArray& series)
{
    for (const QByteArray& line : text.split('\n')) {
        if (line.startsWith(series + ' '))
            return line.mid(series.size() + 1).toDouble();
    }
    return std::nan("");
}

}  // namespace

class TestMetrics : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void labelValuesAreEscaped();
    void aPhoneIsCountedAndPromtoolAgrees();
    void onlyAllowedAddressesRead_data();
    void onlyAllowedAddressesRead();

private:
    quint16 webPort() const { return f_->phone.server.web()->port(); }
    std::unique_ptr<ServerFixture> f_;
};

void TestMetrics::init()
{
    f_ = std::make_unique<ServerFixture>(4);
    f_->state.settings.webPortText = QString::number(freePort());
    // A proxy on this computer, and a balancer elsewhere.
    f_->state.settings.proxyFromText = QStringLiteral("127.0.0.1, 198.51.100.7");
    QVERIFY(f_->start());
    QVERIFY(f_->phone.server.web() && f_->phone.server.web()->isListening());
    const QString insert = QStringLiteral("INSERT INTO TABLEMAIN (TM_X, TM_Y, TM_XMAIN, TM_STATUS, TM_NAME, "
                                          "TM_PATH, TM_KIL, TM_CINA, TM_VALUTA) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
    f_->run(insert, {1, 1, 0, "M+", QStringLiteral("Меню"), QVariant(), QVariant(), QVariant(), QVariant()});
    f_->run(insert, {2, 2, 1, "KCV+", QStringLiteral("Чай"), QStringLiteral("Зелёный чай"), 3, 12.5,
                     QStringLiteral("грн")});
    f_->addClient("Anna", "anna", "pw", "<DT>TABLEMAIN</DT>\r\n");
}

void TestMetrics::cleanup()
{
    f_.reset();
}

void TestMetrics::labelValuesAreEscaped()
{
    PrometheusText out;
    out.family("pelmora_test_total", "counter", "A test.");
    out.sample("pelmora_test_total", {"command", QStringLiteral("a\"b\\c\nd")}, 3);
    out.sample("pelmora_test_total", 0.25);
    QCOMPARE(out.text(), QByteArray("# HELP pelmora_test_total A test.\n"
                                    "# TYPE pelmora_test_total counter\n"
                                    "pelmora_test_total{command=\"a\\\"b\\\\c\\nd\"} 3\n"
                                    "pelmora_test_total 0.25\n"));
    QCOMPARE(PrometheusText::number(std::nan("")), QByteArray("NaN"));
}

void TestMetrics::aPhoneIsCountedAndPromtoolAgrees()
{
    const HttpAnswer before = httpGet(webPort(), "/metrics");
    QCOMPARE(before.status, 200);
    QCOMPARE(before.contentType, QByteArray(PrometheusText::kContentType));

    auto phone = f_->clientPhone(kLocal2, QStringLiteral("anna"), QStringLiteral("pw"));
    QVERIFY(phone);
    QCOMPARE(ServerFixture::ask(*phone, QStringLiteral("<OpenTableClient>TABLEMAIN</OpenTableClient>")),
             QStringLiteral("<OpenTableClient_Ok>"));
    const QString menu = ServerFixture::ask(*phone, QStringLiteral("<ReadMenu>"));
    QVERIFY2(menu.startsWith(QStringLiteral("<ReadMenu_Ok>")), qPrintable(menu));
    // A wrong password is counted apart.
    auto wrong = f_->connectPhone(kLocal3);
    QVERIFY(wrong);
    wrong->loginClient(QStringLiteral("anna"), QStringLiteral("nope"), 240, 320);
    QCOMPARE(ServerFixture::replyText(*wrong), QStringLiteral("<ERROR>"));
    // The operator's message to the phone's address is pushed to it.
    AppendChatMessage(f_->data.RIZNE, QStringLiteral("ADMIN"), kLocal2, QStringLiteral("Anna"),
                      QStringLiteral("<Msg><Text>counted</Text></Msg>"));
    QVERIFY(phone->waitForReply());

    const HttpAnswer after = httpGet(webPort(), "/metrics");
    QCOMPARE(after.status, 200);
    // A series absent before (a command not run yet) was 0; one absent
    // after fails.
    const auto grew = [&](const QByteArray& series) {
        const double was = sampleValue(before.body, series);
        return sampleValue(after.body, series) - (std::isnan(was) ? 0 : was);
    };
    QCOMPARE(grew("pelmora_logins_total{result=\"ok\"}"), 1.0);
    QCOMPARE(grew("pelmora_logins_total{result=\"refused\"}"), 1.0);
    QCOMPARE(grew("pelmora_logins_total{result=\"throttled\"}"), 0.0);
    QCOMPARE(grew("pelmora_commands_total{command=\"LoginCLIENT\"}"), 2.0);
    QCOMPARE(grew("pelmora_commands_total{command=\"OpenTableClient\"}"), 1.0);
    QCOMPARE(grew("pelmora_commands_total{command=\"ReadMenu\"}"), 1.0);
    QVERIFY(grew("pelmora_received_bytes_total") > 0);
    QVERIFY(grew("pelmora_sent_bytes_total") > 0);
    QCOMPARE(grew("pelmora_pushed_messages_total"), 1.0);
    QVERIFY(grew("pelmora_report_lines_total") > 0);
    QCOMPARE(sampleValue(after.body, "pelmora_sessions{transport=\"tcp\"}"), 2.0);
    QCOMPARE(sampleValue(after.body, "pelmora_sessions{transport=\"websocket\"}"), 0.0);
    QVERIFY(sampleValue(after.body, "pelmora_process_start_time_seconds") > 1.6e9);

    const QString promtool = QStringLiteral("/usr/bin/promtool");
    if (!QFile::exists(promtool)) {
        if (qEnvironmentVariable("CI") == QLatin1String("true"))
            QFAIL("promtool is missing (apt install prometheus)");
        QSKIP("promtool is missing (apt install prometheus)");
    }
    QProcess check;
    check.start(promtool, {QStringLiteral("check"), QStringLiteral("metrics")});
    QVERIFY(check.waitForStarted());
    check.write(after.body);
    check.closeWriteChannel();
    QVERIFY(check.waitForFinished(30000));
    const QByteArray said = check.readAllStandardOutput() + check.readAllStandardError();
    QVERIFY2(check.exitStatus() == QProcess::NormalExit && check.exitCode() == 0, said.constData());
}

void TestMetrics::onlyAllowedAddressesRead_data()
{
    QTest::addColumn<QString>("metricsFrom");
    QTest::addColumn<QByteArray>("headers");
    QTest::addColumn<int>("status");
    QTest::newRow("this computer") << QString() << QByteArray() << 200;
    QTest::newRow("forwarded for an address not listed") << QString()
                                                         << QByteArray("X-Forwarded-For: 203.0.113.9\r\n") << 403;
    QTest::newRow("forwarded for a METRICSFROM address")
        << QStringLiteral("198.51.100.1, 203.0.113.9") << QByteArray("X-Forwarded-For: 203.0.113.9\r\n") << 200;
    QTest::newRow("forwarded for another address") << QStringLiteral("203.0.113.9")
                                                   << QByteArray("X-Forwarded-For: 203.0.113.10\r\n") << 403;
    QTest::newRow("forwarded for a PROXYFROM address") << QString()
                                                       << QByteArray("Forwarded: for=198.51.100.7\r\n") << 200;
}

void TestMetrics::onlyAllowedAddressesRead()
{
    QFETCH(QString, metricsFrom);
    QFETCH(QByteArray, headers);
    QFETCH(int, status);
    f_->state.settings.metricsFromText = metricsFrom;
    const HttpAnswer answer = httpGet(webPort(), "/metrics", headers);
    QCOMPARE(answer.status, status);
    QCOMPARE(answer.body.contains("pelmora_logins_total"), status == 200);
}

QTEST_MAIN(TestMetrics)
#include "test_metrics.moc"
