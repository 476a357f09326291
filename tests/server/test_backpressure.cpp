// What one phone or a flood of connections may cost the server: a phone
// that asks without reading is no longer read until it takes its replies
// (and loses none), one that never reads is closed, output pushed to a full
// phone is not kept, and a process short of descriptors keeps accepting.
#include "Codec.h"
#include "HeadlessRun.h"
#include "ServerFixture.h"

#include "platform/ProfileFile.h"

#include "server/Connection.h"
#include "server/TcpTransport.h"
#include "server/WebTransport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpSocket>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace pelmora;
using namespace pelmora::test;

namespace {

const QByteArray kDetailEnd = "<ReadMenu_Detail_Ok>@";

// A phone on a plain socket: logged in as Anna with TABLEMAIN open.
bool browse(QTcpSocket& socket, ServerFixture& f, const QString& from)
{
    socket.bind(QHostAddress(from));
    socket.connectToHost(QStringLiteral("127.0.0.1"), f.port());
    if (!socket.waitForConnected(ServerFixture::kTimeoutMs))
        return false;
    QByteArray got;
    const auto answered = [&](int replies) {
        return QTest::qWaitFor(
            [&] {
                got += socket.readAll();
                return got.count('@') >= replies;
            },
            ServerFixture::kTimeoutMs);
    };
    socket.write(phone::codec::requestFrame(QStringLiteral(
        "<LoginCLIENT>anna</LoginCLIENT><PassCLIENT>pw</PassCLIENT><EkranW>240</EkranW><EkranH>320</EkranH>")));
    socket.write(phone::codec::requestFrame(QStringLiteral("<OpenTableClient>TABLEMAIN</OpenTableClient>")));
    return answered(3);
}

// Every bytes of replies the server keeps for the phone at ip.
qint64 keptFor(ServerFixture& f, const QString& ip)
{
    return f.phone.server.outputKept(ip);
}

// The resident memory of this process, where the fixture's server runs.
qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return 0;
}

// A browser phone on a plain socket: the WebSocket handshake done, its
// session greeted.
bool openWebSocket(QTcpSocket& socket, ServerFixture& f, quint16 port, const QString& from)
{
    socket.bind(QHostAddress(from));
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!socket.waitForConnected(ServerFixture::kTimeoutMs))
        return false;
    socket.write("GET /phone HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                 "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
    QByteArray got;
    return QTest::qWaitFor(
        [&] {
            got += socket.readAll();
            return got.startsWith("HTTP/1.1 101") && f.phone.server.FindConnection(from) != nullptr;
        },
        ServerFixture::kTimeoutMs);
}

}  // namespace

class TestBackpressure : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void aPhoneThatDoesNotReadIsNotRead();
    void aPhoneThatNeverReadsIsClosed();
    void pushesToAFullPhoneAreNotKept_data();
    void pushesToAFullPhoneAreNotKept();
    void acceptingGoesOnWithoutDescriptors();
    void theRealServerStaysSmall();
    void aFloodUnderTheDescriptorLimitLeavesThePortOpen();

private:
    std::unique_ptr<ServerFixture> f_;
};

void TestBackpressure::init()
{
    f_ = std::make_unique<ServerFixture>();
    QVERIFY(f_->start());
    const QString insert = QStringLiteral("INSERT INTO TABLEMAIN (TM_X, TM_Y, TM_XMAIN, TM_STATUS, TM_NAME, TM_PATH) "
                                          "VALUES (?, ?, ?, ?, ?, ?)");
    f_->run(insert, {1, 1, 0, "M+", QStringLiteral("Меню"), QVariant()});
    // A detail of some 6 KB: a thousand Cyrillic letters in ten pieces.
    f_->run(insert, {2, 2, 1, "T+", QStringLiteral("Текст"), QString(1000, QChar(0x0416))});
    f_->addClient("Anna", "anna", "pw", "<DT>TABLEMAIN</DT>\r\n");
}

void TestBackpressure::cleanup()
{
    f_.reset();
}

void TestBackpressure::aPhoneThatDoesNotReadIsNotRead()
{
    QTcpSocket phone;
    QVERIFY(browse(phone, *f_, kLocal2));
    phone.setReadBufferSize(1);  // what the phone does not read stays with the system

    // Five thousand details asked for at once: some 30 MB of replies.
    constexpr int kRequests = 5000;
    const QByteArray request = phone::codec::requestFrame(QStringLiteral("<ReadMenu_Detail>2</ReadMenu_Detail>"));
    for (int i = 0; i < kRequests; ++i)
        phone.write(request);

    // The server answers until the phone's output is full, then stops
    // reading it: what it keeps stays near the cap, and the requests not
    // yet read wait with the system.
    QVERIFY(QTest::qWaitFor([&] { return keptFor(*f_, kLocal2) >= SessionServer::kMaxUnsent; },
                            ServerFixture::kTimeoutMs));
    const qint32 readAtFull = f_->phone.server.totalIn();
    qint64 most = 0;
    for (int i = 0; i < 20; ++i) {
        QTest::qWait(50);
        most = std::max(most, keptFor(*f_, kLocal2));
    }
    QVERIFY2(most < SessionServer::kMaxUnsent + 64 * 1024, qPrintable(QString::number(most)));
    QCOMPARE(f_->phone.server.totalIn(), readAtFull);
    QVERIFY(phone.state() == QAbstractSocket::ConnectedState);

    // Once the phone reads, every request is answered, none lost.
    phone.setReadBufferSize(0);
    QByteArray got;
    qsizetype answered = 0;
    QVERIFY(QTest::qWaitFor(
        [&] {
            got += phone.readAll();
            for (qsizetype at = got.indexOf(kDetailEnd); at >= 0; at = got.indexOf(kDetailEnd)) {
                ++answered;
                got.remove(0, at + kDetailEnd.size());
            }
            return answered >= kRequests;
        },
        60000));
    QCOMPARE(answered, qsizetype(kRequests));
    QVERIFY(got.isEmpty());
}

void TestBackpressure::aPhoneThatNeverReadsIsClosed()
{
    f_->phone.server.setFullOutputTimeout(1500);
    QTcpSocket phone;
    QVERIFY(browse(phone, *f_, kLocal2));
    phone.setReadBufferSize(1);
    const QByteArray request = phone::codec::requestFrame(QStringLiteral("<ReadMenu_Detail>2</ReadMenu_Detail>"));
    for (int i = 0; i < 3000; ++i)
        phone.write(request);
    QVERIFY(QTest::qWaitFor([&] { return f_->phone.server.FindSlot(kLocal2) == SlotTable::kNone; }, 10000));
    QVERIFY(f_->reported(QStringLiteral(" 127.0.0.2 The client has not read its replies for 1.5 seconds")));
    QCOMPARE(f_->count("ACTIVCONNECT"), 0);
}

void TestBackpressure::pushesToAFullPhoneAreNotKept_data()
{
    QTest::addColumn<bool>("web");
    QTest::newRow("phone port") << false;
    QTest::newRow("WebSocket") << true;
}

void TestBackpressure::pushesToAFullPhoneAreNotKept()
{
    // 3,000 group messages of a thousand letters (some 6 KB each on the
    // wire, 18 MB in all) pushed to a phone that reads nothing: the server
    // keeps about its cap for it, leaves the rest out and closes it once
    // its output has stayed full for the time limit.
    QFETCH(bool, web);
    constexpr int kLimitMs = 1500;
    f_->phone.server.setFullOutputTimeout(kLimitMs);
    QTcpSocket phone;
    if (web) {
        QString error;
        QVERIFY2(f_->phone.server.listenWeb(freePort(), QString(), QString(), &error), qPrintable(error));
        QVERIFY(openWebSocket(phone, *f_, f_->phone.server.web()->port(), kLocal2));
    } else {
        QVERIFY(browse(phone, *f_, kLocal2));
    }
    phone.setReadBufferSize(1);
    QTest::qWait(200);
    const qint64 before = residentKiB();
    QVERIFY(before > 0);

    // As the database's notifications deliver them: a few at a time, the
    // event loop turning between them.
    const QString text = QStringLiteral("<Msg><Text>") + QString(1000, QChar(0x0416)) + QStringLiteral("</Text></Msg>");
    QElapsedTimer clock;
    clock.start();
    qint64 mostKept = 0;
    qint64 mostResident = before;
    for (int i = 0; i < 3000; ++i) {
        f_->phone.server.SendReply(kLocal2, text);
        if (i % 50 == 49) {
            QCoreApplication::processEvents();
            mostKept = std::max(mostKept, keptFor(*f_, kLocal2));
            mostResident = std::max(mostResident, residentKiB());
        }
    }
    mostKept = std::max(mostKept, keptFor(*f_, kLocal2));
    QVERIFY2(mostKept < SessionServer::kMaxUnsent + 64 * 1024, qPrintable(QString::number(mostKept)));
    QVERIFY(f_->reported(QStringLiteral(" 127.0.0.2 The client does not read its output: what is sent to it is "
                                        "left out until it does.")));

    // Still there a moment before the limit, gone after it.
    if (clock.elapsed() < kLimitMs - 500) {
        QTest::qWait(int(kLimitMs - 500 - clock.elapsed()));
        QVERIFY(f_->phone.server.FindConnection(kLocal2) != nullptr);
    }
    QVERIFY(QTest::qWaitFor(
        [&] {
            mostResident = std::max(mostResident, residentKiB());
            return f_->phone.server.FindSlot(kLocal2) == SlotTable::kNone;
        },
        10000));
    QVERIFY(clock.elapsed() >= kLimitMs);
    // (The WebSocket's own watch of its output may be the first to end it.)
    QVERIFY(f_->reported(QStringLiteral(" 127.0.0.2 The client has not read its replies for 1.5 seconds")) ||
            (web && f_->reported(QStringLiteral(" 127.0.0.2 Connection error: its output was not read for 1.5 s"))));
    qInfo("resident before %lld KiB, at most %lld KiB while the messages were pushed", before, mostResident);
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer keeps freed memory in quarantine (256 MB), so the
    // process's size says nothing here; the bytes kept for the phone are
    // checked above.
#else
    QVERIFY2(mostResident - before < 5 * 1024,
             qPrintable(QStringLiteral("grew by %1 KiB").arg(mostResident - before)));
#endif
}

void TestBackpressure::acceptingGoesOnWithoutDescriptors()
{
    TcpListener listener;
    QStringList problems;
    std::vector<Connection*> accepted;
    listener.setIncoming([&](Connection* connection) { accepted.push_back(connection); });
    listener.setProblem([&](const QString& text) { problems << text; });
    QVERIFY(listener.listen(0, 128));

    // The process may open only a few more files than it holds now.
    rlimit saved{};
    QVERIFY(::getrlimit(RLIMIT_NOFILE, &saved) == 0);
    // Holes below the highest open descriptor are filled, so exactly 20
    // are left to open.
    int highest = 0;
    for (int fd = 0; fd < 65536; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1)
            highest = fd;
    }
    std::vector<int> fillers;
    for (;;) {
        const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            break;
        fillers.push_back(fd);
        highest = std::max(highest, fd);
        if (fd >= highest)
            break;
    }
    struct Close {
        std::vector<int>& fds;
        ~Close()
        {
            for (int fd : fds)
                ::close(fd);
        }
    } closeFillers{fillers};
    rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(highest + 1 + 20);
    QVERIFY(::setrlimit(RLIMIT_NOFILE, &tight) == 0);
    struct Restore {
        rlimit limit;
        ~Restore() { ::setrlimit(RLIMIT_NOFILE, &limit); }
    } restore{saved};

    // Connections from a child that has descriptors enough: the listener
    // runs out of its own, sheds what it cannot take, and goes on.
    QProcess flood;
    flood.setChildProcessModifier([saved] { ::setrlimit(RLIMIT_NOFILE, &saved); });
    flood.start(QStringLiteral("python3"),
                {QStringLiteral("-c"),
                 QStringLiteral("import socket,time\n"
                                "s=[socket.create_connection(('127.0.0.1',%1)) for i in range(60)]\n"
                                "time.sleep(1.5)\n")
                     .arg(listener.port())});
    QVERIFY(flood.waitForStarted());
    QVERIFY(QTest::qWaitFor([&] { return flood.state() == QProcess::NotRunning; }, 20000));
    QVERIFY2(flood.exitCode() == 0, flood.readAllStandardError().constData());
    QVERIFY2(!problems.isEmpty(), qPrintable(QStringLiteral("nothing reported; %1 accepted").arg(accepted.size())));
    QVERIFY(problems.first().contains(QStringLiteral("no file descriptor left")));
    QVERIFY(accepted.size() < 60);

    // With descriptors back, a new phone is accepted.
    for (Connection* connection : accepted)
        delete connection;
    accepted.clear();
    QTcpSocket late;
    late.connectToHost(QStringLiteral("127.0.0.1"), listener.port());
    QVERIFY(late.waitForConnected(ServerFixture::kTimeoutMs));
    QVERIFY(QTest::qWaitFor([&] { return !accepted.empty(); }, ServerFixture::kTimeoutMs));
    for (Connection* connection : accepted)
        delete connection;
}

namespace {

// A program folder with a database holding Anna and a text of a thousand
// letters at TABLEMAIN line 2, and SET.INI for a headless run on `port`.
bool prepareFolder(TempDatabase& db, quint16 port, int maxClient)
{
    if (!db.ok())
        return false;
    const QString insert = QStringLiteral("INSERT INTO TABLEMAIN (TM_X, TM_Y, TM_XMAIN, TM_STATUS, TM_NAME, TM_PATH) "
                                          "VALUES (?, ?, ?, ?, ?, ?)");
    db.run(insert, {1, 1, 0, "M+", QStringLiteral("Меню"), QVariant()});
    db.run(insert, {2, 2, 1, "T+", QStringLiteral("Текст"), QString(1000, QChar(0x0416))});
    db.addClient("Anna", "anna", "pw", "<DT>TABLEMAIN</DT>\r\n");
    db.close();
    ProfileFile ini(db.home.file(QStringLiteral("SET.INI")));
    return ini.writeString(QStringLiteral("MAINSET"), QStringLiteral("MAXCLIENT"), QString::number(maxClient)) &&
           ini.writeString(QStringLiteral("MAINSET"), QStringLiteral("PORT"), QString::number(port)) &&
           ini.writeString(QStringLiteral("MAINSET"), QStringLiteral("WEBPORT"), QStringLiteral("0"));
}

}  // namespace

void TestBackpressure::theRealServerStaysSmall()
{
    // A phone asking 200,000 details and reading nothing: the server's
    // memory no longer follows what the phone asks.
    TempDatabase db(TempDatabase::Open::Now);
    const quint16 port = freePort();
    QVERIFY(prepareFolder(db, port, 10));
    HeadlessRun run(db.home.path());
    QVERIFY2(run.waitForOutput(QStringLiteral("] Opening ports [%1]").arg(port), HeadlessRun::kStartMs),
             qPrintable(run.out + run.err));

    QTcpSocket phone;
    phone.bind(QHostAddress(kLocal2));
    phone.connectToHost(QStringLiteral("127.0.0.1"), port);
    QVERIFY(phone.waitForConnected(ServerFixture::kTimeoutMs));
    phone.write(phone::codec::requestFrame(QStringLiteral(
        "<LoginCLIENT>anna</LoginCLIENT><PassCLIENT>pw</PassCLIENT><EkranW>240</EkranW><EkranH>320</EkranH>")));
    phone.write(phone::codec::requestFrame(QStringLiteral("<OpenTableClient>TABLEMAIN</OpenTableClient>")));
    QByteArray got;
    QVERIFY(QTest::qWaitFor([&] { return (got += phone.readAll()).count('@') >= 3; }, ServerFixture::kTimeoutMs));
    phone.setReadBufferSize(1);
    QTest::qWait(500);
    const qint64 before = run.residentKiB();
    QVERIFY(before > 0);

    const QByteArray request = phone::codec::requestFrame(QStringLiteral("<ReadMenu_Detail>2</ReadMenu_Detail>"));
    QByteArray many;
    for (int i = 0; i < 200000; ++i)
        many += request;
    phone.write(many);
    qint64 most = before;
    for (int i = 0; i < 40; ++i) {
        QTest::qWait(100);
        most = std::max(most, run.residentKiB());
    }
    const qint64 grownMiB = (most - before) / 1024;
    qInfo("resident before %lld KiB, at most %lld KiB while the phone asked", before, most);
    QVERIFY2(grownMiB < 48, qPrintable(QStringLiteral("grew by %1 MiB").arg(grownMiB)));
    QVERIFY(phone.state() == QAbstractSocket::ConnectedState);
}

void TestBackpressure::aFloodUnderTheDescriptorLimitLeavesThePortOpen()
{
    // The open-file limit systemd gives by default, MAXCLIENT far above it,
    // and a flood of 2,000 connections: afterwards the port still serves.
    TempDatabase db(TempDatabase::Open::Now);
    const quint16 port = freePort();
    QVERIFY(prepareFolder(db, port, 10000));
    HeadlessRun run(db.home.path(), {QStringLiteral("prlimit"), QStringLiteral("--nofile=1024:1024"),
                                      QStringLiteral("--")});
    QVERIFY2(run.waitForOutput(QStringLiteral("] Opening ports [%1]").arg(port), HeadlessRun::kStartMs),
             qPrintable(run.out + run.err));
    QVERIFY2(run.out.contains(QStringLiteral("MAXCLIENT [10000] is more than the open-file limit [1024]")),
             qPrintable(run.out));

    QProcess flood;
    flood.start(QStringLiteral("python3"),
                {QStringLiteral("-c"),
                 QStringLiteral("import resource,socket,time\n"
                                "s,h=resource.getrlimit(resource.RLIMIT_NOFILE)\n"
                                "resource.setrlimit(resource.RLIMIT_NOFILE,(max(s,min(h,4096)),h))\n"
                                "c=[]\n"
                                "for i in range(2000):\n"
                                "  try: c.append(socket.create_connection(('127.0.0.1',%1),timeout=5))\n"
                                "  except OSError: pass\n"
                                "time.sleep(2)\n"
                                "print(len(c))\n")
                     .arg(port)});
    QVERIFY(flood.waitForStarted());
    QVERIFY(QTest::qWaitFor([&] { return flood.state() == QProcess::NotRunning; }, 120000));
    const int connected = flood.readAllStandardOutput().trimmed().toInt();
    qInfo("%d flood connections were made", connected);
    QVERIFY(connected > 1000);

    // Every flood connection is gone: a new phone is greeted at once.
    QTest::qWait(1000);
    phone::PhoneClient late;
    late.setLocalAddress(QHostAddress(kLocal3));
    QVERIFY(late.connectTo(QStringLiteral("127.0.0.1"), port));
    QVERIFY(late.waitForLoginRequest());
    run.process.terminate();
    QVERIFY(run.waitForExit());
    QCOMPARE(run.process.exitCode(), 0);
}

QTEST_MAIN(TestBackpressure)
#include "test_backpressure.moc"
