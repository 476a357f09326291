// GET /metrics on the web port over real loopback HTTP: what a phone's
// login and browsing add to the counters, the text as promtool checks it,
// and who may read it (this computer, the listed proxies, METRICSFROM).
#include "HttpExchange.h"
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

// The value of one sample (`series` as written, labels included); NaN
// when the text has no such line.
double sampleValue(const QByteArray& text, const QByteArray& series)
{
    // The series must be followed by a space, so a name like pelmora_x_count does not match
    // pelmora_x_count_total; the first matching line wins.
    for (const QByteArray& line : text.split('\n')) {
        if (line.startsWith(series + ' '))
            return line.mid(series.size() + 1).toDouble();
    }
    // NaN compares unequal to every number, so a QCOMPARE against a series that is missing fails
    // instead of passing on a default such as 0.
    return std::nan("");
}

}  // namespace

class TestMetrics : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void labelValuesAreEscaped();
    void histogramBucketsAreCumulative();
    void aPhoneIsCountedAndPromtoolAgrees();
    void onlyAllowedAddressesRead_data();
    void onlyAllowedAddressesRead();

private:
    // Valid only after start() has opened the web transport, which init() checks.
    quint16 webPort() const { return f_->phone.server.web()->port(); }
    std::unique_ptr<ServerFixture> f_;
};

void TestMetrics::init()
{
    // A fresh fixture is built before each test function and each data row, so counters start from
    // that server's own zero and settings set by one row never reach the next.
    f_ = std::make_unique<ServerFixture>(4);
    // The web port and proxy list are written into settings before start() is called.
    f_->state.settings.webPortText = QString::number(freePort());
    // A proxy on this computer, and a balancer elsewhere.
    f_->state.settings.proxyFromText = QStringLiteral("127.0.0.1, 198.51.100.7");
    QVERIFY(f_->start());
    QVERIFY(f_->phone.server.web() && f_->phone.server.web()->isListening());
    // Two menu rows, a heading and one priced item, give ReadMenu rows to answer with; the heading
    // leaves path, amount, price and currency NULL.
    const QString insert = QStringLiteral("INSERT INTO TABLEMAIN (TM_X, TM_Y, TM_XMAIN, TM_STATUS, TM_NAME, "
                                          "TM_PATH, TM_KIL, TM_CINA, TM_VALUTA) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
    f_->run(insert, {1, 1, 0, "M+", QStringLiteral("Меню"), QVariant(), QVariant(), QVariant(), QVariant()});
    f_->run(insert, {2, 2, 1, "KCV+", QStringLiteral("Чай"), QStringLiteral("Зелёный чай"), 3, 12.5,
                     QStringLiteral("грн")});
    // The password "pw" is the one the good phone logs in with; the refused login uses another.
    f_->addClient("Anna", "anna", "pw", "<DT>TABLEMAIN</DT>\r\n");
}

void TestMetrics::cleanup()
{
    f_.reset();
}

void TestMetrics::labelValuesAreEscaped()
{
    // Label values escape the quote, the backslash and the newline with a backslash, a sample
    // without labels has no braces, and NaN is written as "NaN".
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

void TestMetrics::histogramBucketsAreCumulative()
{
    SecondsHistogram lag;
    // On a bound, just over one, and past the last.
    for (const double seconds : {0.005, 0.0051, 0.0051, 7.0})
        lag.observe(seconds);
    PrometheusText out;
    lag.write(out, "pelmora_test_seconds", "A test.");
    const QByteArray& text = out.text();
    QVERIFY(text.startsWith("# HELP pelmora_test_seconds A test.\n# TYPE pelmora_test_seconds histogram\n"));
    const struct {
        const char* series;
        double value;
    } expected[] = {
        {"pelmora_test_seconds_bucket{le=\"0.0025\"}", 0}, {"pelmora_test_seconds_bucket{le=\"0.005\"}", 1},
        {"pelmora_test_seconds_bucket{le=\"0.01\"}", 3},   {"pelmora_test_seconds_bucket{le=\"5\"}", 3},
        {"pelmora_test_seconds_bucket{le=\"+Inf\"}", 4},   {"pelmora_test_seconds_count", 4},
    };
    for (const auto& [series, value] : expected)
        QCOMPARE(sampleValue(text, series), value);
    // A tolerance is used because the sum is built by floating-point addition.
    QVERIFY(qAbs(sampleValue(text, "pelmora_test_seconds_sum") - 7.0152) < 1e-9);
}

void TestMetrics::aPhoneIsCountedAndPromtoolAgrees()
{
    // This first scrape both checks the endpoint and content type with no phone yet and keeps the
    // baseline that grew() subtracts.
    const HttpAnswer before = httpGet(webPort(), "/metrics");
    QCOMPARE(before.status, 200);
    QCOMPARE(before.header("content-type"), QByteArray(PrometheusText::kContentType));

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
    // Waiting for the pushed reply makes sure the push and its lag are recorded before the second
    // scrape.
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
    // The push's lag: one observation, in a bucket of its own size.
    QCOMPARE(grew("pelmora_push_lag_seconds_count"), 1.0);
    // Buckets are cumulative, so the +Inf bucket must always equal the count.
    QCOMPARE(sampleValue(after.body, "pelmora_push_lag_seconds_bucket{le=\"+Inf\"}"),
             sampleValue(after.body, "pelmora_push_lag_seconds_count"));
    const double lag = grew("pelmora_push_lag_seconds_sum");
    QVERIFY2(lag > 0 && lag < 5, qPrintable(QString::number(lag)));
    // A lag under 5 seconds must also have raised the le="5" bucket.
    QCOMPARE(grew("pelmora_push_lag_seconds_bucket{le=\"5\"}"), 1.0);
    QVERIFY(grew("pelmora_report_lines_total") > 0);
    // Both TCP phones, the refused one included, are still open and counted; no websocket was
    // opened.
    QCOMPARE(sampleValue(after.body, "pelmora_sessions{transport=\"tcp\"}"), 2.0);
    QCOMPARE(sampleValue(after.body, "pelmora_sessions{transport=\"websocket\"}"), 0.0);
    // The start time is in Unix seconds; the bound rejects a zero or an uptime-sized value.
    QVERIFY(sampleValue(after.body, "pelmora_process_start_time_seconds") > 1.6e9);

    // On CI a missing promtool fails the test; elsewhere the check is skipped.
    const QString promtool = QStringLiteral("/usr/bin/promtool");
    if (!QFile::exists(promtool)) {
        if (qEnvironmentVariable("CI") == QLatin1String("true"))
            QFAIL("promtool is missing (apt install prometheus)");
        QSKIP("promtool is missing (apt install prometheus)");
    }
    QProcess check;
    // promtool reads the exposition text from standard input, so the body is written and the
    // channel closed before waiting.
    check.start(promtool, {QStringLiteral("check"), QStringLiteral("metrics")});
    QVERIFY(check.waitForStarted());
    check.write(after.body);
    check.closeWriteChannel();
    QVERIFY(check.waitForFinished(30000));
    const QByteArray said = check.readAllStandardOutput() + check.readAllStandardError();
    // Standard output and error are joined so that promtool's complaints show in the failure
    // message.
    QVERIFY2(check.exitStatus() == QProcess::NormalExit && check.exitCode() == 0, said.constData());
}

void TestMetrics::onlyAllowedAddressesRead_data()
{
    QTest::addColumn<QString>("metricsFrom");
    QTest::addColumn<QByteArray>("headers");
    QTest::addColumn<int>("status");
    // A loopback request with no forwarding header is allowed even with METRICSFROM empty.
    QTest::newRow("this computer") << QString() << QByteArray() << 200;
    QTest::newRow("forwarded for an address not listed") << QString()
                                                         << QByteArray("X-Forwarded-For: 203.0.113.9\r\n") << 403;
    QTest::newRow("forwarded for a METRICSFROM address")
        << QStringLiteral("198.51.100.1, 203.0.113.9") << QByteArray("X-Forwarded-For: 203.0.113.9\r\n") << 200;
    // The forwarded address must match an entry exactly; one differing in the last part is
    // refused.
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
    // METRICSFROM is set on the running server, after start(), and is expected to apply to this
    // request.
    f_->state.settings.metricsFromText = metricsFrom;
    const HttpAnswer answer = httpGet(webPort(), "/metrics", headers);
    QCOMPARE(answer.status, status);
    // A refused answer must carry no metrics text at all.
    QCOMPARE(answer.body.contains("pelmora_logins_total"), status == 200);
}

QTEST_MAIN(TestMetrics)
#include "test_metrics.moc"
