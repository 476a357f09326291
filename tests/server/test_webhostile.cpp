// Hostile clients against the web port of a real `pelmora --headless`
// (its resident memory is its own): one table of attacks, each run for a
// while over loopback sockets, each asserting that the server's memory
// stays within a bound, that a logged-in phone and a browser fetching "/"
// are still served within a second meanwhile, and that the memory comes
// back once the attack ends. The figures are printed for bench/RESULTS.md.
#include "Codec.h"
#include "HeadlessRun.h"
#include "PhoneClient.h"
#include "ServerFixture.h"

#include "platform/ProfileFile.h"
#include "TempHome.h"

#include <QElapsedTimer>
#include <QTcpSocket>

using namespace pelmora;
using namespace pelmora::test;

namespace {

// The RSS readings are in KiB, so dividing by this gives MiB: 150 * kMiB is 153600 KiB, and a
// reading of 61440 KiB prints as 60 MiB.
constexpr qint64 kMiB = 1024;  // in KiB, as the RSS is read
// An attack is kept up this long.
constexpr int kAttackMs = 8000;
// The bounds: while one runs, and once it is over.
constexpr qint64 kRiseKiB = 150 * kMiB;
constexpr qint64 kBackKiB = 50 * kMiB;
// The most time the phone or the browser may take during an attack. keepUp also uses it as the
// spacing between their rounds.
constexpr int kServedMs = 1000;
// How long the server's memory has after an attack to fall back to within kBackKiB of where it
// started.
constexpr int kBackMs = 20000;

// The fixed Sec-WebSocket-Key value sent by every upgrade in these tests; no answer to it is
// checked here.
const QByteArray kKey = "dGhlIHNhbXBsZSBub25jZQ==";

QByteArray handshake()
{
    return "GET /phone HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Key: " + kKey + "\r\nSec-WebSocket-Version: 13\r\n\r\n";
}

// Builds one final, masked client-to-server WebSocket frame. Payloads up to 125 bytes put their
// length in the second byte. Longer ones use the 16-bit extended length, which covers every
// payload here (at most 65000 bytes) but nothing over 65535.
QByteArray maskedFrame(int opcode, const QByteArray& payload)
{
    QByteArray bytes;
    bytes += char(0x80 | opcode);
    if (payload.size() < 126) {
        bytes += char(0x80 | payload.size());
    } else {
        bytes += char(0x80 | 126);
        bytes += char(payload.size() >> 8);
        bytes += char(payload.size() & 0xff);
    }
    // A fixed mask: byte i of the payload is XORed with mask[i % 4], so a 'p' (0x70) at i = 0 goes
    // out as 0x71.
    const QByteArray mask = "\x01\x02\x03\x04";
    bytes += mask;
    for (qsizetype i = 0; i < payload.size(); ++i)
        bytes += char(payload[i] ^ mask[i % 4]);
    return bytes;
}

// An attacker's connection that reads nothing it is sent.
std::unique_ptr<QTcpSocket> attacker(quint16 port, const QString& from)
{
    auto socket = std::make_unique<QTcpSocket>();
    // A one-byte read buffer makes Qt stop taking data from the kernel once it holds a byte.
    // Whatever the server sends therefore piles up on the server's side.
    socket->setReadBufferSize(1);
    // Binding to a chosen 127.0.0.x source gives each attack its own address, which the report
    // lines in attacks_data name. None of these addresses is the administrator's 127.0.0.2.
    socket->bind(QHostAddress(from));
    socket->connectToHost(QStringLiteral("127.0.0.1"), port);
    return socket;
}

bool connectedNow(QTcpSocket& socket)
{
    // Writers check this so nothing is queued on a socket that has not connected yet or has
    // already been dropped.
    return socket.state() == QAbstractSocket::ConnectedState;
}

}  // namespace

class TestWebHostile : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void attacks_data();
    void attacks();

private:
    // One round of the clients who must not notice the attack: the
    // administrator's command answered and "/" served, each within a
    // second. Their slowest time is kept.
    void serveTheOthers();
    // Runs `step` (which adds to the attack) until the time is up,
    // checking the others and the memory as it goes.
    void keepUp(const std::function<void()>& step);

    std::unique_ptr<TempHome> home_;
    std::unique_ptr<HeadlessRun> run_;
    std::unique_ptr<phone::PhoneClient> admin_;
    quint16 port_ = 0;
    quint16 webPort_ = 0;
    // Highest resident size seen during the current row, in KiB; attacks resets it to the starting
    // size.
    qint64 peakKiB_ = 0;
    qint64 slowestMs_ = 0;
    // Empty while the bystanders are served; otherwise holds the last failure, which attacks
    // reports once the attack is over.
    QString othersFailed_;
    // The current row's attack connections. Destroying them closes them, so clearing this ends the
    // attack.
    std::vector<std::unique_ptr<QTcpSocket>> sockets_;
};

void TestWebHostile::initTestCase()
{
    home_ = std::make_unique<TempHome>();
    port_ = freePort();
    webPort_ = freePort();
    ProfileFile ini(home_->path() + QStringLiteral("SET.INI"));
    ini.writeString(QStringLiteral("MAINSET"), QStringLiteral("MAXCLIENT"), QStringLiteral("40"));
    ini.writeString(QStringLiteral("MAINSET"), QStringLiteral("PORT"), QString::number(port_));
    ini.writeString(QStringLiteral("MAINSET"), QStringLiteral("WEBPORT"), QString::number(webPort_));
    ini.writeString(QStringLiteral("MAINSET"), QStringLiteral("PASSADMIN"), kAdminPass);
    run_ = std::make_unique<HeadlessRun>(home_->path());
    // Startup is judged by the port-opening line in the server's output; on a timeout, all of its
    // stdout and stderr is shown.
    QVERIFY2(run_->waitForOutput(QStringLiteral("] Opening ports [%1]").arg(port_), HeadlessRun::kStartMs),
             qPrintable(run_->out + run_->err));
    admin_ = std::make_unique<phone::PhoneClient>();
    admin_->setLocalAddress(QHostAddress(QStringLiteral("127.0.0.2")));
    QVERIFY(admin_->connectTo(QStringLiteral("127.0.0.1"), port_) && admin_->waitForLoginRequest());
    admin_->loginAdmin(QStringLiteral("admin"), kAdminPass);
    const auto reply = admin_->waitForReply();
    // The administrator session opened here stays open for every row and is the phone that
    // serveTheOthers uses.
    QVERIFY(reply && reply->text == QLatin1String("<OpenADMIN>"));
}

void TestWebHostile::cleanupTestCase()
{
    // The attack sockets and the administrator go first, so the server process still exists while
    // their connections close.
    sockets_.clear();
    admin_.reset();
    run_.reset();
}

void TestWebHostile::serveTheOthers()
{
    QElapsedTimer clock;
    clock.start();
    admin_->send(QStringLiteral("<StatusAccessADMIN>"));
    // The wait is three times the allowed second, so a slow answer is still timed and fails the
    // latency check in attacks instead of counting as no answer.
    const auto reply = admin_->waitForReply(kServedMs * 3);
    const qint64 adminMs = clock.elapsed();
    if (!reply || reply->text != QLatin1String("StatusAccessADMIN_Ok"))
        othersFailed_ = QStringLiteral("the logged-in phone got no answer");

    clock.restart();
    QTcpSocket browser;
    browser.connectToHost(QStringLiteral("127.0.0.1"), webPort_);
    QByteArray page;
    if (browser.waitForConnected(kServedMs * 3)) {
        browser.write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        // The page is gathered across reads until </html> arrives. The result of the wait is
        // judged by the page checks below.
        [[maybe_unused]] const bool came =
            QTest::qWaitFor([&] { return (page += browser.readAll()).contains("</html>"); }, kServedMs * 3);
    }
    const qint64 browserMs = clock.elapsed();
    if (!page.startsWith("HTTP/1.1 200 OK") || !page.contains("</html>"))
        othersFailed_ = QStringLiteral("the browser did not get /");
    // Only the worst time of all rounds is kept; rounds of 12, 40 and 7 ms leave 40.
    slowestMs_ = std::max({slowestMs_, adminMs, browserMs});
}

void TestWebHostile::keepUp(const std::function<void()>& step)
{
    QElapsedTimer clock;
    clock.start();
    // Starting one period in the past makes the first bystander round run on the first pass,
    // because 0 - (-1000) >= 1000, and then about once a second.
    qint64 lastCheck = -kServedMs;
    while (clock.elapsed() < kAttackMs) {
        step();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Memory is sampled on every pass, so a spike between bystander rounds still raises the
        // peak.
        peakKiB_ = std::max(peakKiB_, run_->residentKiB());
        if (clock.elapsed() - lastCheck >= kServedMs) {
            lastCheck = clock.elapsed();
            serveTheOthers();
        }
    }
}

void TestWebHostile::attacks_data()
{
    // The attack, and a line of the server's report that shows it met the
    // attack (empty where the server just holds on, reporting nothing).
    QTest::addColumn<QString>("attack");
    QTest::addColumn<QString>("reported");
    const QString refuses = QStringLiteral("The web port refuses a connection: ");
    QTest::newRow("1 pipelined GETs whose answers are never read") << "pipelined" << QString();
    QTest::newRow("2 upgrade without Connection: Upgrade and an endless header")
        << "halfupgrade" << refuses + QStringLiteral("a request head longer than");
    QTest::newRow("3 ping flood from a client that never reads") << "pings" << QString();
    QTest::newRow("4 sending into a session closed with a delayed answer pending")
        << "closedsession" << QStringLiteral("127.0.0.40 The client is disconnected from the server.");
    QTest::newRow("5 upgrade requests with LF-only lines") << "lfonly" << refuses;
    QTest::newRow("6 slowloris, 260 connections from one address")
        << "slowloris" << QStringLiteral("127.0.0.60 ") + refuses;
    QTest::newRow("big binary messages sent without end")
        << "bigmessages" << QStringLiteral("127.0.0.70 The client sent more than 64 KiB without the end of a message");
    QTest::newRow("300 connections opened and closed again and again")
        << "churn" << QStringLiteral("127.0.0.80 ") + refuses;
}

void TestWebHostile::attacks()
{
    QFETCH(QString, attack);
    QFETCH(QString, reported);
    sockets_.clear();
    // Only output written from here on is searched for the row's report line, so an earlier row's
    // output cannot satisfy it.
    const qsizetype reportBefore = run_->out.size();
    peakKiB_ = run_->residentKiB();
    slowestMs_ = 0;
    othersFailed_.clear();
    const qint64 startKiB = run_->residentKiB();
    QVERIFY(startKiB > 0);

    if (attack == "pipelined") {
        const QByteArray requests = QByteArray("GET /js/app.js HTTP/1.1\r\nHost: x\r\n\r\n").repeated(500);
        for (int i = 0; i < 3; ++i)
            sockets_.push_back(attacker(webPort_, QStringLiteral("127.0.0.%1").arg(10 + i)));
        keepUp([&] {
            for (auto& socket : sockets_) {
                // Writing stops while more than 1 MiB of a socket's own data is unsent. This keeps
                // the test's memory bounded while the server's replies go unread.
                if (connectedNow(*socket) && socket->bytesToWrite() < 1024 * 1024)
                    socket->write(requests);
            }
        });
    } else if (attack == "halfupgrade") {
        // Each filler line is 10 + 4000 + 2 = 4012 bytes, so one write of 16 is 64192 bytes. The
        // head never reaches its closing blank line.
        const QByteArray filler = "X-Filler: " + QByteArray(4000, 'a') + "\r\n";
        for (int i = 0; i < 50; ++i) {
            sockets_.push_back(attacker(webPort_, QStringLiteral("127.0.0.20")));
            sockets_.back()->write("GET /phone HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n");
        }
        keepUp([&] {
            for (auto& socket : sockets_) {
                if (connectedNow(*socket) && socket->bytesToWrite() < 256 * 1024)
                    socket->write(filler.repeated(16));
            }
        });
    } else if (attack == "pings") {
        // 125 bytes is the largest payload that fits the one-byte length, so a ping frame is 2 + 4
        // + 125 = 131 bytes and one write of 400 is 52400 bytes.
        const QByteArray pings = maskedFrame(0x9, QByteArray(125, 'p')).repeated(400);
        for (int i = 0; i < 3; ++i) {
            sockets_.push_back(attacker(webPort_, QStringLiteral("127.0.0.%1").arg(30 + i)));
            sockets_.back()->write(handshake());
        }
        keepUp([&] {
            for (auto& socket : sockets_) {
                if (connectedNow(*socket) && socket->bytesToWrite() < 1024 * 1024)
                    socket->write(pings);
            }
        });
    } else if (attack == "closedsession") {
        // A wrong password (its answer is delayed), then a second
        // connection of the address takes the session: the first keeps
        // sending into a connection the server has closed.
        const QString address = QStringLiteral("127.0.0.40");
        sockets_.push_back(attacker(webPort_, address));
        QTcpSocket& first = *sockets_.back();
        // A read buffer of zero means no limit, so the server's first frame can be read here and
        // seen to contain '@'.
        first.setReadBufferSize(0);
        first.write(handshake());
        QVERIFY(QTest::qWaitFor([&] { return first.bytesAvailable() > 0 && first.peek(4096).contains('@'); },
                                ServerFixture::kTimeoutMs));
        // Back to one byte: from here on this connection reads nothing more.
        first.setReadBufferSize(1);
        first.write(maskedFrame(0x2, phone::codec::requestFrame(QStringLiteral(
                                         "<LoginCLIENT>nobody</LoginCLIENT><PassCLIENT>wrong</PassCLIENT>"
                                         "<EkranW>360</EkranW><EkranH>640</EkranH>"))));
        QTest::qWait(100);
        sockets_.push_back(attacker(webPort_, address));
        sockets_.back()->write(handshake());
        // Each junk frame is 8 header bytes plus 60000, so one write of eight is 480064 bytes.
        const QByteArray junk = maskedFrame(0x2, QByteArray(60000, 'A'));
        keepUp([&] {
            if (connectedNow(first) && first.bytesToWrite() < 1024 * 1024)
                first.write(junk.repeated(8));
        });
    } else if (attack == "lfonly") {
        const QByteArray request = "GET /phone HTTP/1.1\nHost: 127.0.0.1\nUpgrade: websocket\nConnection: Upgrade\n"
                                   "Sec-WebSocket-Key: " + kKey + "\nSec-WebSocket-Version: 13\n\n";
        for (int i = 0; i < 60; ++i) {
            sockets_.push_back(attacker(webPort_, QStringLiteral("127.0.0.%1").arg(50 + i % 4)));
            sockets_.back()->write(request);
        }
        keepUp([] {});
    } else if (attack == "slowloris") {
        for (int i = 0; i < 260; ++i) {
            sockets_.push_back(attacker(webPort_, QStringLiteral("127.0.0.60")));
            sockets_.back()->write("G");
        }
        QElapsedTimer every;
        every.start();
        // The step does nothing until 2 s have passed. It then adds one byte to each live
        // connection, so no head is completed within the 8 s attack.
        keepUp([&] {
            if (every.elapsed() < 2000)
                return;
            every.restart();
            for (auto& socket : sockets_) {
                if (connectedNow(*socket))
                    socket->write("E");
            }
        });
    } else if (attack == "bigmessages") {
        // A 65000-byte payload still fits the 16-bit length. One write of four frames is 4 × 65008
        // = 260032 bytes.
        const QByteArray big = maskedFrame(0x2, QByteArray(65000, 'B'));
        sockets_.push_back(attacker(webPort_, QStringLiteral("127.0.0.70")));
        sockets_.back()->write(handshake());
        keepUp([&] {
            for (auto& socket : sockets_) {
                if (connectedNow(*socket) && socket->bytesToWrite() < 1024 * 1024)
                    socket->write(big.repeated(4));
            }
        });
    } else if (attack == "churn") {
        keepUp([&] {
            // Each pass drops the previous 300 sockets and opens 300 new ones, each sending a
            // complete GET /. The 50 ms pause below lets them get under way first.
            sockets_.clear();
            for (int i = 0; i < 300; ++i) {
                sockets_.push_back(attacker(webPort_, QStringLiteral("127.0.0.80")));
                sockets_.back()->write("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        });
    }

    const qint64 riseKiB = peakKiB_ - startKiB;
    sockets_.clear();
    qint64 afterKiB = 0;
    // afterKiB keeps the last sample even when the 20 s run out, so the message below shows the
    // size that failed.
    [[maybe_unused]] const bool back = QTest::qWaitFor(
        [&] {
            afterKiB = run_->residentKiB();
            return afterKiB - startKiB < kBackKiB;
        },
        kBackMs);
    // For example, start 40 MiB, peak +60 MiB and after 42 MiB pass both bounds, since 60 < 150
    // and 42 - 40 < 50.
    qInfo("%s: start %lld MiB, peak +%lld MiB, after %lld MiB, slowest other client %lld ms",
          QTest::currentDataTag(), startKiB / kMiB, riseKiB / kMiB, afterKiB / kMiB, slowestMs_);
    QVERIFY2(othersFailed_.isEmpty(), qPrintable(othersFailed_));
    QVERIFY2(riseKiB < kRiseKiB, qPrintable(QStringLiteral("rose by %1 MiB").arg(riseKiB / kMiB)));
    QVERIFY2(afterKiB - startKiB < kBackKiB, qPrintable(QStringLiteral("%1 MiB more after the attack")
                                                             .arg((afterKiB - startKiB) / kMiB)));
    QVERIFY2(slowestMs_ <= kServedMs, qPrintable(QStringLiteral("the others waited %1 ms").arg(slowestMs_)));
    if (!reported.isEmpty())
        QVERIFY2(run_->out.mid(reportBefore).contains(reported), qPrintable(run_->out.mid(reportBefore).right(1000)));
    // The server lives on.
    QCOMPARE(run_->process.state(), QProcess::Running);
}

QTEST_MAIN(TestWebHostile)
#include "test_webhostile.moc"
