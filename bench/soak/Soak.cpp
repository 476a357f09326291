/*
 * Runs a soak of the headless server. runSoak prepares a program folder and database, starts the
 * server as a child process, and lets SoakPhone objects load it over TCP for the set number of
 * seconds while sampling its resident memory. Each phone is a timer-driven state machine on the
 * one event loop. All phones draw from a single QRandomGenerator and add to a single Counters,
 * both owned by runSoak and outliving the phones. After the load the phones stop, an administrator
 * connection polls until no slot is occupied, a copy of the database is counted, the server gets
 * SIGTERM and gfix validates the file, with every finding stored in SoakResult rather than
 * asserted.
 */
#include "Soak.h"

#include "Codec.h"
#include "PhoneClient.h"

#include "platform/ProfileFile.h"
#include "platform/ProgramFolder.h"
#include "store/DataModule.h"
#include "store/Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace pelmora::bench {

namespace {

// Written into SET.INI as PASSADMIN by prepareFolder and used by adminView to log in, so both read
// this one constant.
const QString kAdminPass = QStringLiteral("soak-admin-pass");
// Number of client accounts prepareFolder inserts; phones share them by n modulo this, so phone
// 123 logs in as s23.
constexpr int kAccounts = 50;

void say(const QString& text)
{
    // Flushed at once so progress lines appear during the run even when stdout is a pipe and
    // therefore block-buffered.
    std::printf("%s\n", qPrintable(text));
    std::fflush(stdout);
}

qint64 residentKb(qint64 pid)
{
    // For a line such as "VmRSS:    51234 kB", everything after the six-character tag is trimmed
    // and split on spaces, and the first piece, 51234, is returned. The result is -1 when the file
    // cannot be opened or has no such line, as on systems without /proc.
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

quint16 freePort()
{
    QTcpServer probe;
    // Port 0 lets the system pick an unused port; the probe closes when it goes out of scope,
    // leaving the number for the server.
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Runs the event loop until done() or timeoutMs.
template <typename Done>
bool waitFor(Done done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        // Events are processed in slices of at most 50 ms so socket and process signals keep
        // flowing; callers pass an always-false predicate to pause for timeoutMs without stopping
        // them.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

// The phone's address: 127.0.x.y from 127.0.1.1 on, y never 0 or 255.
QHostAddress phoneAddress(int n)
{
    const int x = 1 + n / 250;
    const int y = 1 + n % 250;
    return QHostAddress(QStringLiteral("127.0.%1.%2").arg(x).arg(y));
}

// Count is not a session kind but the number of kinds, sizing Counters::kinds and bounding loops
// over them.
enum class Kind { Ordinary, Truncated, RandomBytes, Oversized, Abrupt, Reconnect, Count };
const char* kindName(Kind kind)
{
    switch (kind) {
    case Kind::Ordinary: return "ordinary";
    case Kind::Truncated: return "truncated frame";
    case Kind::RandomBytes: return "random bytes";
    case Kind::Oversized: return "oversized frame";
    case Kind::Abrupt: return "abrupt disconnect";
    case Kind::Reconnect: return "reconnect while connected";
    case Kind::Count: break;
    }
    return "?";
}

// Shared by every phone and read by runSoak, all from one thread. commands counts any bytes
// written, garbage included, and answers counts '@' terminators received.
struct Counters {
    qint64 sessions = 0;
    qint64 commands = 0;
    qint64 answers = 0;
    qint64 kinds[int(Kind::Count)] = {};
};

// One phone: connects from its own address, runs a session of a random
// kind, and after it ends starts the next one, until told to stop.
class SoakPhone : public QObject {
public:
    // random and counters are held by reference and must outlive the phone; the single-shot timer
    // drives every step, and restarting it through schedule() replaces any pending step.
    SoakPhone(int n, quint16 port, QRandomGenerator& random, Counters& counters)
        : n_(n), port_(port), random_(random), counters_(counters), address_(phoneAddress(n))
    {
        timer_.setSingleShot(true);
        connect(&timer_, &QTimer::timeout, this, [this] { step(); });
    }

    // Spreads the first connections over up to three seconds so the phones do not all connect at
    // once.
    void start() { schedule(random_.bounded(3000)); }
    void stop()
    {
        // Set before the socket is dropped so that step() and onClosed() start nothing afterwards.
        stopping_ = true;
        timer_.stop();
        dropSocket(false);
    }
    bool idle() const { return !socket_; }

private:
    void schedule(int ms) { timer_.start(ms); }

    void openSocket()
    {
        auto* socket = new QTcpSocket(this);
        // Binding to the phone's own loopback address makes the connection come from that address
        // rather than 127.0.0.1.
        socket->bind(address_);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { onClosed(socket); });
        // errorOccurred and disconnected may both fire for one socket; the second call is ignored
        // because socket_ no longer matches.
        connect(socket, &QTcpSocket::errorOccurred, this, [this, socket] { onClosed(socket); });
        socket->connectToHost(QHostAddress::LocalHost, port_);
        socket_ = socket;
        buffer_.clear();
        // Each call counts as a session, including the second connection a Reconnect session
        // opens.
        ++counters_.sessions;
    }

    void dropSocket(bool abrupt)
    {
        if (!socket_)
            return;
        QTcpSocket* socket = std::exchange(socket_, nullptr);
        // Signals to this phone are cut before closing, so a disconnected signal emitted by abort
        // or disconnectFromHost does not re-enter onClosed; deleteLater defers deletion until
        // control is back in the event loop.
        socket->disconnect(this);
        if (abrupt)
            socket->abort();
        else
            socket->disconnectFromHost();
        socket->deleteLater();
    }

    void send(const QByteArray& bytes)
    {
        // Bytes are written only while connected; a send while still connecting or after a close
        // is dropped and not counted.
        if (socket_ && socket_->state() == QAbstractSocket::ConnectedState) {
            socket_->write(bytes);
            ++counters_.commands;
        }
    }
    void sendMarkup(const QString& markup) { send(phone::codec::requestFrame(markup)); }

    void onRead(QTcpSocket* socket)
    {
        if (socket != socket_)
            return;
        buffer_ += socket->readAll();
        bool any = false;
        // Each '@' ends one answer: everything up to and including it is removed and counted, so
        // "a@b@c" counts two and leaves "c" for the next read.
        for (qsizetype at = buffer_.indexOf('@'); at >= 0; at = buffer_.indexOf('@')) {
            buffer_.remove(0, at + 1);
            ++counters_.answers;
            any = true;
        }
        // Unterminated input beyond 1 MiB is discarded, so a reply that never ends does not grow
        // the buffer without limit.
        if (buffer_.size() > (1 << 20))
            buffer_.clear();
        // Only an answer to a pending ordinary command hurries the next step, 50 to 400 ms later
        // instead of the 10 s fallback.
        if (any && waiting_) {
            waiting_ = false;
            schedule(random_.bounded(50, 400));
        }
    }

    void onClosed(QTcpSocket* socket)
    {
        if (socket != socket_)
            return;
        // A close by the server or a socket error ends the session; the next one starts 0.2 to 2 s
        // later unless stop() was called.
        dropSocket(true);
        if (!stopping_)
            schedule(random_.bounded(200, 2000));
    }

    QString ordinaryCommand()
    {
        static const QStringList commands{
            QStringLiteral("<ReadListDostupTable>"),
            QStringLiteral("<OpenTableClient>TABLEMAIN</OpenTableClient>"),
            QStringLiteral("<ReadMenu>"),
            QStringLiteral("<ReadMenu_Next>3</ReadMenu_Next>"),
            QStringLiteral("<ReadMenu_Back>"),
            QStringLiteral("<ReadMenu_Detail>2</ReadMenu_Detail>"),
            QStringLiteral("<GetListPersonalMSG>"),
            QStringLiteral("<GetListGrupaMSG>"),
            QStringLiteral("<GetDataMSG>1</GetDataMSG>"),
            QStringLiteral("<CloseDataMSG>2</CloseDataMSG>"),
            QStringLiteral("<CreateMsgForADMIN>soak <b>text</b></CreateMsgForADMIN>"),
            QStringLiteral("<CreateMsgForCLIENT>hello group</CreateMsgForCLIENT><ClientIP>ALL</ClientIP>"),
            QStringLiteral("<CreateMsgForCLIENT>hi</CreateMsgForCLIENT><ClientIP>127.0.1.7</ClientIP>"),
            QStringLiteral("<CreateCommentMsg>nice</CreateCommentMsg><Poz>1</Poz>"),
            QStringLiteral("<GetDataMSG>x</GetDataMSG>"),
            QStringLiteral("<ReportADMIN>"),
        };
        return commands[random_.bounded(commands.size())];
    }

    QString loginMarkup()
    {
        // Every account was created with the password pw in prepareFolder, so the login names an
        // existing account.
        const int account = n_ % kAccounts;
        return QStringLiteral("<LoginCLIENT>s%1</LoginCLIENT><PassCLIENT>pw</PassCLIENT>"
                              "<EkranW>240</EkranW><EkranH>320</EkranH>")
            .arg(account);
    }

    // One step of the current session; a new session when there is none.
    void step()
    {
        if (stopping_)
            return;
        if (!socket_) {
            // The kind is picked and the step repeated after 300 ms, giving the connection time to
            // complete. stepsLeft_ is 3 to 11, since bounded's upper bound is exclusive.
            openSocket();
            kind_ = pickKind();
            ++counters_.kinds[int(kind_)];
            stepsLeft_ = random_.bounded(3, 12);
            started_ = false;
            schedule(300);
            return;
        }
        if (socket_->state() != QAbstractSocket::ConnectedState) {
            // Still connecting after a while: try again later.
            dropSocket(true);
            schedule(random_.bounded(500, 2000));
            return;
        }
        if (!started_) {
            // The first connected step logs in, except for random-byte and oversized sessions,
            // which send their bytes without ever logging in.
            started_ = true;
            if (kind_ != Kind::RandomBytes && kind_ != Kind::Oversized)
                sendMarkup(loginMarkup());
        }
        switch (kind_) {
        case Kind::Ordinary:
            // Decrement first: stepsLeft_ = 3 sends commands on two steps and closes gracefully on
            // the third.
            if (--stepsLeft_ <= 0) {
                dropSocket(false);
                schedule(random_.bounded(200, 2000));
                return;
            }
            sendMarkup(ordinaryCommand());
            waiting_ = true;
            schedule(10000);  // an answer moves on sooner
            return;
        case Kind::Truncated: {
            const QByteArray frame = phone::codec::requestFrame(ordinaryCommand());
            // Half a frame goes out and the connection is closed right after, gracefully or
            // abruptly with equal chance, so the server is left with an unfinished frame at
            // disconnect.
            send(frame.left(frame.size() / 2));
            dropSocket(random_.bounded(2) == 0);
            schedule(random_.bounded(200, 2000));
            return;
        }
        case Kind::RandomBytes: {
            // Between 1 and 2999 random bytes, then '@', the same terminator onRead splits answers
            // on; repeated stepsLeft_ times at 50 to 500 ms intervals before an abrupt close.
            QByteArray bytes(random_.bounded(1, 3000), '\0');
            for (char& c : bytes)
                c = char(random_.bounded(256));
            send(bytes + '@');
            if (--stepsLeft_ <= 0) {
                dropSocket(true);
                schedule(random_.bounded(200, 2000));
            } else {
                schedule(random_.bounded(50, 500));
            }
            return;
        }
        case Kind::Oversized: {
            // More than the server keeps of an unfinished frame: it closes.
            send(QByteArray(70 * 1024, 'A'));
            schedule(5000);
            // Switching to Abrupt makes the step five seconds later abort the connection if the
            // server has not closed it; if it has, onClosed has already started over.
            kind_ = Kind::Abrupt;
            stepsLeft_ = 0;
            return;
        }
        case Kind::Abrupt:
            // For an Abrupt session this runs on the first connected step, immediately after the
            // login frame was written.
            dropSocket(true);
            schedule(random_.bounded(200, 2000));
            return;
        case Kind::Reconnect:
            // A second connection from the same address; the server closes
            // the first one.
            if (socket_) {
                // The old connection is detached rather than closed: it is deleted once the server
                // disconnects it, or aborted and deleted after 15 s if that never happens.
                QTcpSocket* old = std::exchange(socket_, nullptr);
                old->disconnect(this);
                connect(old, &QTcpSocket::disconnected, old, &QObject::deleteLater);
                QTimer::singleShot(15000, old, [old] { old->abort(); old->deleteLater(); });
            }
            openSocket();
            // The new connection carries on as an ordinary session with the stepsLeft_ drawn
            // earlier, logging in again on its first connected step.
            kind_ = Kind::Ordinary;
            started_ = false;
            schedule(300);
            return;
        case Kind::Count:
            break;
        }
    }

    Kind pickKind()
    {
        // r in 0..99 gives 55 % ordinary, 10 % each for truncated, random bytes, abrupt and
        // reconnect, and 5 % oversized.
        const int r = random_.bounded(100);
        if (r < 55) return Kind::Ordinary;
        if (r < 65) return Kind::Truncated;
        if (r < 75) return Kind::RandomBytes;
        if (r < 80) return Kind::Oversized;
        if (r < 90) return Kind::Abrupt;
        return Kind::Reconnect;
    }

    int n_;
    quint16 port_;
    QRandomGenerator& random_;
    Counters& counters_;
    QHostAddress address_;
    QTcpSocket* socket_ = nullptr;
    QByteArray buffer_;
    QTimer timer_;
    Kind kind_ = Kind::Ordinary;
    int stepsLeft_ = 0;
    bool started_ = false;
    bool waiting_ = false;
    bool stopping_ = false;
};

bool prepareFolder(const SoakSettings& settings, quint16 port, SoakResult& result)
{
    QDir().mkpath(settings.home);
    ProfileFile ini(settings.home + QStringLiteral("/SET.INI"));
    // MAXCLIENT is set ten above the phone count, e.g. 1010 for 1000 phones.
    ini.writeString(QStringLiteral("MAINSET"), QStringLiteral("MAXCLIENT"), QString::number(settings.phones + 10));
    ini.writeString(QStringLiteral("MAINSET"), QStringLiteral("PORT"), QString::number(port));
    ini.writeString(QStringLiteral("MAINSET"), QStringLiteral("PASSADMIN"), kAdminPass);

    QProcess create;
    // The server program creates the database itself; a timeout after two minutes or a non-zero
    // exit ends the run with its stderr in the notes.
    create.start(settings.program, {QStringLiteral("--create"), QStringLiteral("--home"), settings.home});
    if (!create.waitForFinished(120000) || create.exitCode() != 0) {
        result.notes << QStringLiteral("--create failed: ") + QString::fromLocal8Bit(create.readAllStandardError());
        return false;
    }

    // Accounts and a menu, written before the server holds the database.
    setProgramFolder(settings.home + QLatin1Char('/'));
    Settings loaded;
    loaded.load(settings.home + QStringLiteral("/SET.INI"));
    TDANI data;
    // openDatabase yields a failure message when it fails and nothing on success.
    if (const auto failure = data.openDatabase(loaded, QStringLiteral("TABLEMAIN"))) {
        result.notes << QStringLiteral("database not opened: ") + *failure;
        return false;
    }
    Runner& sql = data.RIZNE;
    // Accounts s0 to s49, all with password pw, each with settings markup naming TABLEMAIN, the
    // table the ordinary commands open.
    for (int a = 0; a < kAccounts; ++a) {
        sql.runOnce({QStringLiteral("INSERT INTO CLIENT (TC_NAMECLIENT, TC_LOGIN, TC_PASS, TC_SETDODATK) "
                                    "VALUES (?, ?, 'pw', ?)")},
                    {QStringLiteral("account%1").arg(a), QStringLiteral("s%1").arg(a),
                     QStringLiteral("<DT>TABLEMAIN</DT>\r\n<StatusPOVvihid>1</StatusPOVvihid>\r\n"
                                    "<StatusPOVvihidDat>1</StatusPOVvihidDat>\r\n"
                                    "<StatusPOVvihidText>left</StatusPOVvihidText>\r\n<DostChitPov>1</DostChitPov>\r\n")});
    }
    // Four TABLEMAIN rows so the menu commands have entries to walk.
    const QStringList rows{QStringLiteral("(1, 1, 0, 'M+', 'Menu', NULL)"),
                           QStringLiteral("(2, 2, 1, 'T+', 'Text', 'Some words')"),
                           QStringLiteral("(3, 2, 1, 'M+', 'Group', NULL)"),
                           QStringLiteral("(4, 3, 3, 'T+', 'Inner', 'More words')")};
    for (const QString& row : rows)
        sql.runOnce({QStringLiteral("INSERT INTO TABLEMAIN (TM_X, TM_Y, TM_XMAIN, TM_STATUS, TM_NAME, TM_PATH) VALUES ") +
                     row});
    // Disconnected before the server starts, since the server opens the same database file.
    data.disconnectDatabase();
    return true;
}

// Asks the administrator's view of the server: the client list count and
// panel 1 of the status report.
bool adminView(quint16 port, int& listed, QString& clientsPanel)
{
    phone::PhoneClient admin;
    admin.setLocalAddress(QHostAddress(QStringLiteral("127.0.0.1")));
    if (!admin.connectTo(QStringLiteral("127.0.0.1"), port, 20000) || !admin.waitForLoginRequest(20000))
        return false;
    admin.loginAdmin(QStringLiteral("admin"), kAdminPass);
    const auto open = admin.waitForReply(20000);
    // Login counts only when the reply is exactly <OpenADMIN>; any other reply or a timeout
    // returns false and leaves listed and clientsPanel unchanged.
    if (!open || open->text != QLatin1String("<OpenADMIN>"))
        return false;
    admin.send(QStringLiteral("<ListClientADMIN>"));
    const auto list = admin.waitForReply(20000);
    admin.send(QStringLiteral("<ReportADMIN>"));
    const auto report = admin.waitForReply(20000);
    if (!list || !report)
        return false;
    listed = list->field(QStringLiteral("KilClientList")).toInt();
    const QString text = report->text;
    const qsizetype from = text.indexOf(QLatin1String("< 2.>"));
    const qsizetype to = text.indexOf(QLatin1String("</ 2.>"));
    // 5 is the length of "< 2.>", so the text between the markers is kept; without both markers in
    // order, the whole report is kept.
    clientsPanel = from >= 0 && to > from ? text.mid(from + 5, to - from - 5) : text;
    admin.disconnectFromServer();
    admin.waitForDisconnected(5000);
    return true;
}

qint64 countLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    qint64 lines = 0;
    while (!file.atEnd())
        lines += file.read(1 << 20).count("\r\n");
    return lines;
}

}  // namespace

SoakResult runSoak(const SoakSettings& settings)
{
    SoakResult result;
    const quint16 port = freePort();
    say(QStringLiteral("soak: program folder %1, port %2, %3 phones, %4 s")
            .arg(settings.home)
            .arg(port)
            .arg(settings.phones)
            .arg(settings.seconds));
    if (!prepareFolder(settings, port, result))
        return result;

    QProcess server;
    qint64 printed = 0;
    QByteArray partial;
    bool opened = false;
    // Every newline on stdout counts as a printed report line; until "] Opening ports [" has been
    // seen, output is accumulated so a marker split across two reads is still found.
    QObject::connect(&server, &QProcess::readyReadStandardOutput, [&] {
        const QByteArray bytes = server.readAllStandardOutput();
        printed += bytes.count('\n');
        if (!opened) {
            partial += bytes;
            opened = partial.contains("] Opening ports [");
            if (opened)
                partial.clear();
        }
    });
    server.setProcessChannelMode(QProcess::SeparateChannels);
    server.start(settings.program, {QStringLiteral("--headless"), QStringLiteral("--home"), settings.home});
    // Up to two minutes for the marker; if it never appears, the run ends with the server's stderr
    // in the notes.
    if (!waitFor([&] { return opened; }, 120000)) {
        result.notes << QStringLiteral("the headless server did not start: ") +
                            QString::fromLocal8Bit(server.readAllStandardError());
        return result;
    }
    const qint64 pid = server.processId();
    // The starting RSS is read after a further two seconds with events still processed.
    waitFor([] { return false; }, 2000);
    result.rssStartKb = residentKb(pid);
    say(QStringLiteral("soak: server pid %1 started, RSS %2 kB").arg(pid).arg(result.rssStartKb));

    // One generator seeded from settings, drawn from by every phone.
    QRandomGenerator random(settings.seed);
    Counters counters;
    std::vector<std::unique_ptr<SoakPhone>> phones;
    for (int n = 0; n < settings.phones; ++n) {
        phones.push_back(std::make_unique<SoakPhone>(n, port, random, counters));
        phones.back()->start();
    }

    QElapsedTimer clock;
    clock.start();
    int nextSample = 10;
    // The loop runs events in 100 ms slices; whenever the elapsed second reaches the next multiple
    // of 10, RSS is sampled and a progress line printed, and rssLoadedKb takes the first sample at
    // or after 60 s.
    while (clock.elapsed() < qint64(settings.seconds) * 1000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
        const int second = int(clock.elapsed() / 1000);
        if (second >= nextSample) {
            const qint64 rss = residentKb(pid);
            result.rssSamples.emplace_back(second, rss);
            if (second >= 60 && result.rssLoadedKb == 0)
                result.rssLoadedKb = rss;
            say(QStringLiteral("soak: %1 s  RSS %2 kB  sessions %3  frames sent %4  received %5  report lines %6")
                    .arg(second)
                    .arg(rss)
                    .arg(counters.sessions)
                    .arg(counters.commands)
                    .arg(counters.answers)
                    .arg(printed));
            nextSample += 10;
        }
        // A server that exits stops the load early; the checks below still run.
        if (server.state() == QProcess::NotRunning) {
            result.notes << QStringLiteral("the server ended during the run");
            break;
        }
    }

    // Every phone leaves; the server must come back to nothing.
    for (auto& phone : phones)
        phone->stop();
    // The server works through the closes (each runs its disconnect
    // sequence with its commits); ask until it reports no phone or gives
    // up after four minutes.
    QElapsedTimer leaving;
    leaving.start();
    while (leaving.elapsed() < 240000) {
        waitFor([] { return false; }, 5000);
        // adminView logs in anew each time and a failed attempt just waits five more seconds;
        // occupiedSlots and clientsPanel keep the last answer, so after four minutes they show
        // what was still occupied.
        if (adminView(port, result.occupiedSlots, result.clientsPanel) && result.occupiedSlots == 0)
            break;
    }
    result.notes << QStringLiteral("every phone gone %1 s after the load ended").arg(leaving.elapsed() / 1000);
    waitFor([] { return false; }, 6000);  // a supervision tick
    result.rssEndKb = residentKb(pid);

    // The database as it lies on disk now (the server holds it open): a
    // copy opened by this process.
    const QString copy = settings.home + QStringLiteral("/SNAPSHOT.GDB");
    // A copy left over from an earlier run is removed first, since QFile::copy does not overwrite.
    QFile::remove(copy);
    if (QFile::copy(settings.home + QStringLiteral("/DEMO.GDB"), copy)) {
        Settings loaded;
        loaded.load(settings.home + QStringLiteral("/SET.INI"));
        loaded.database = copy;
        TDANI data;
        if (!data.openDatabase(loaded, QStringLiteral("TABLEMAIN"))) {
            const auto count = [&](const QString& statement) {
                // First column of the first row as an integer; an empty result reads as 0.
                return data.RIZNE.runOnce({statement}).rows.value(0).value(0).toInt();
            };
            result.activeConnections = count(QStringLiteral("SELECT COUNT(*) FROM ACTIVCONNECT"));
            // Rows whose number column is 0 in the three tables are summed; main counts the run as
            // clean only when this is 0.
            result.sentinelRows = count(QStringLiteral("SELECT COUNT(*) FROM CHAT WHERE CHAT_NP = 0")) +
                                  count(QStringLiteral("SELECT COUNT(*) FROM ZHURNAL WHERE TZ_NUMBER = 0")) +
                                  count(QStringLiteral("SELECT COUNT(*) FROM ACTIVCONNECT WHERE AC_NUMBER = 0"));
            result.notes << QStringLiteral("CHAT rows %1, ZHURNAL rows %2")
                                .arg(count(QStringLiteral("SELECT COUNT(*) FROM CHAT")))
                                .arg(count(QStringLiteral("SELECT COUNT(*) FROM ZHURNAL")));
            data.disconnectDatabase();
        } else {
            result.notes << QStringLiteral("the copy of the database did not open");
        }
        QFile::remove(copy);
    }

    server.terminate();  // SIGTERM
    waitFor([&] { return server.state() == QProcess::NotRunning; }, 120000);
    // Output still unread when the server exits is counted too, so reportLinesPrinted covers
    // shutdown as well.
    printed += server.readAllStandardOutput().count('\n');
    result.exitCode = server.exitCode();
    result.reportLinesPrinted = printed;
    const QStringList reports =
        QDir(settings.home + QStringLiteral("/report")).entryList({QStringLiteral("Date_*_report.rtf")}, QDir::Files);
    // The printed count is compared only with a single dated report; none or several are noted and
    // reportLinesInFile stays 0.
    if (reports.size() == 1)
        result.reportLinesInFile = countLines(settings.home + QStringLiteral("/report/") + reports.first());
    else
        result.notes << QStringLiteral("dated reports found: %1").arg(reports.size());

    QProcess gfix;
    gfix.setProcessChannelMode(QProcess::MergedChannels);
    // Full validation of the database file after the server has ended; channels are merged, and
    // empty output is what main treats as clean.
    gfix.start(QStringLiteral("gfix"), {QStringLiteral("-v"), QStringLiteral("-full"), QStringLiteral("-user"),
                                        QStringLiteral("SYSDBA"), QStringLiteral("-password"),
                                        QStringLiteral("quillmoss"), settings.home + QStringLiteral("/DEMO.GDB")});
    if (gfix.waitForFinished(300000)) {
        result.validationExit = gfix.exitCode();
        result.validation = QString::fromLocal8Bit(gfix.readAll()).trimmed();
    } else {
        result.notes << QStringLiteral("gfix did not finish");
    }

    result.sessions = counters.sessions;
    result.commands = counters.commands;
    result.answers = counters.answers;
    QStringList kinds;
    // Builds text such as "560 ordinary, 98 truncated frame, ..." in Kind order.
    for (int k = 0; k < int(Kind::Count); ++k)
        kinds << QStringLiteral("%1 %2").arg(counters.kinds[k]).arg(QLatin1String(kindName(Kind(k))));
    result.sessionKinds = kinds.join(QStringLiteral(", "));
    return result;
}

}  // namespace pelmora::bench
