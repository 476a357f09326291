// bench-writes: how many comments and messages phones get written per
// second, with CHAT and ZHURNAL empty and with a million rows already in
// each, on a private Firebird server (the tests' recipe) and on the embedded
// database, served by `pelmora --headless` processes (one or two on the
// server's database). Each phone logs in, then in a loop sends one write (a
// comment, <CreateCommentMsg>, and a message to the operator,
// <CreateMsgForADMIN>, in turn) followed by <ReadListDostupTable>: the
// write counts as acknowledged when that request is answered, since a
// session's commands are answered in order. The CPU of every process is read
// from /proc over the loop, so the database server's cost per write shows
// for one instance and for two.
//
// With --backup it measures instead what a backup costs the phones: ZHURNAL
// gets --rows rows, one server starts, phones read in a loop
// (<ReadListDostupTable>, each waiting for its answer) while
// `pelmora --backup` runs against that server, and the worst answer time
// before, during and after the backup is printed.
#include "PrivateFirebirdServer.h"

#include "PhoneClient.h"

#include "platform/ProfileFile.h"
#include "store/Creation.h"
#include "store/DataModule.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <vector>

#include <csignal>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace pelmora;
using namespace pelmora::test;

namespace {

// The process exit codes: UsageError for bad options, RunFailure when any pass, database or server
// cannot be set up or a backup or login storm falls short. In backup mode the largest code over
// the databases is returned, so one failure outweighs the successes.
enum ExitCode { Ok = 0, RunFailure = 1, UsageError = 2 };

// Used as the CLIENT row's name, login and password alike, so every phone logs in with this one
// value three times.
const QString kLogin = QStringLiteral("bench");
// How long a loop keeps waiting, after its measured seconds end, for answers still in flight
// before it quits anyway.
constexpr int kDrainMs = 10000;

// One stream on stdout shared by every function, so the table rows come out in order; each result
// row flushes it.
QTextStream& out()
{
    static QTextStream stream(stdout);
    return stream;
}

// Port 0 lets the system pick an unused port; the probe stops listening when it goes out of scope,
// which frees the port for the instance written into SET.INI.
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::AnyIPv4, 0);
    return probe.serverPort();
}

// Each phone holds a socket, and up to 5000 phones are allowed, so the soft descriptor limit is
// lifted to the hard one. A failed getrlimit or setrlimit is ignored and the run goes on with the
// old limit.
void raiseDescriptorLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// User + system CPU seconds of a process so far (0 when it is gone).
double cpuSeconds(qint64 pid)
{
    // A process that has exited has no /proc entry, so the open fails and 0 is returned.
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray stat = file.readAll();
    // The command name in parentheses may itself hold spaces or ')', so the split starts two
    // characters past the last ')'. Field 0 is then the state, and indices 11 and 12 are utime and
    // stime, counted in clock ticks.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    // Ticks are turned into seconds with the system's tick rate; for example, 250 ticks at 100 per
    // second give 2.5 s.
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

QString loadAverage()
{
    // The first three fields of /proc/loadavg are the 1, 5 and 15 minute averages; "unknown" is
    // printed when the file cannot be read.
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2)
                                          : QStringLiteral("unknown");
}

// Nearest-rank percentile in milliseconds from nanosecond samples. The vector is taken by value,
// so sorting leaves the caller's order alone, and an empty sample gives 0.
double percentileMs(std::vector<qint64> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    // The index is p times the last index, rounded. With 5 values and p = 0.5 it is 0.5 * 4 + 0.5
    // = 2.5, truncated to 2, the median. With 100 values and p = 0.99 it is 98.51, giving 98. The
    // min keeps p = 1 in range.
    const size_t i = std::min(values.size() - 1, static_cast<size_t>(p * double(values.size() - 1) + 0.5));
    return double(values[i]) / 1e6;
}

// One database: the embedded DEMO.GDB in a folder of its own, or one on
// the private server.
struct Database {
    // Printed as the first column of every row, and as the prefix of error lines.
    QString label;
    QTemporaryDir home;  // the embedded one's program folder
    // Not owned; set only for the server database, and main keeps the server alive for the whole
    // run.
    PrivateFirebirdServer* server = nullptr;
    QString remote;  // connection string on the server; empty: embedded

    // The server's database uses the private server's own password; the embedded one uses the
    // default that CreationFields carries.
    QString password() const { return server ? server->password() : CreationFields().passBase; }

    bool create()
    {
        TDANI data;
        CreationFields fields;
        fields.passBase = password();
        // The last argument carries the remote connection string, which is empty for the embedded
        // file created in `home`.
        const CreationResult created = createInitialDatabase(data, fields, home.path(), true, remote);
        if (created.outcome != CreationOutcome::Created) {
            out() << label << ": the database could not be created: " << created.message << ' ' << created.detail
                  << '\n';
            return false;
        }
        // The phones' login only works once this CLIENT row exists.
        data.RIZNE.runOnce({QStringLiteral("INSERT INTO CLIENT (TC_NAMECLIENT, TC_LOGIN, TC_PASS) VALUES (?, ?, ?)")},
                           {kLogin, kLogin, kLogin});
        // Releases the attachment, because the embedded file can be used by only one process and
        // the instances open it next.
        data.disconnectDatabase();
        return true;
    }

    // Runs `work` on an attachment of the bench's own (the embedded file
    // is free only while no server runs on it).
    template <typename Work>
    bool attached(Work work)
    {
        TDANI data;
        // The embedded file is opened straight from its folder; the server database is opened
        // through its connection string.
        const QString name = remote.isEmpty() ? home.filePath(QStringLiteral("DEMO.GDB")) : remote;
        try {
            data.MAINBASE.attach(name, QStringLiteral("SYSDBA"), password());
            // Any std::exception thrown by the attach or by `work` is printed under the database's
            // label and turned into false; the caller decides whether that ends the run.
            work(data.RIZNE);
            data.MAINBASE.detach();
            return true;
        } catch (const std::exception& e) {
            out() << label << ": " << e.what() << '\n';
            return false;
        }
    }

    // `rows` more rows in ZHURNAL (and in CHAT unless `journalOnly`),
    // numbered on from the largest, each table in one statement.
    bool fill(int rows, bool journalOnly = false)
    {
        // Both blocks run on one attachment. A failure in the first block throws past the second,
        // so ZHURNAL stays unfilled when CHAT fails.
        return attached([&](Runner& runner) {
            const auto block = [&](const QString& table, const QString& key, const QString& insert) {
                // COALESCE makes an empty table start at 0. The loop inserts keys MAX+1 through
                // MAX+rows: with MAX = 0 and rows = 3 it inserts 1, 2 and 3. A second fill
                // therefore continues from the end instead of colliding with existing keys.
                runner.runOnce(
                    {QStringLiteral("EXECUTE BLOCK AS DECLARE I INTEGER; DECLARE N INTEGER; BEGIN"),
                     QStringLiteral("  SELECT COALESCE(MAX(%1), 0) FROM %2 INTO :I;").arg(key, table),
                     QStringLiteral("  N = I + %1;").arg(rows),
                     QStringLiteral("  WHILE (I < N) DO BEGIN I = I + 1; %1; END").arg(insert), QStringLiteral("END")});
            };
            // The backup bench passes journalOnly, so only ZHURNAL grows there.
            if (!journalOnly)
                block(QStringLiteral("CHAT"), QStringLiteral("CHAT_NP"),
                      QStringLiteral("INSERT INTO CHAT (CHAT_NP, CHAT_NAMECLIENT, CHAT_IP, CHAT_FORCLIENT, CHAT_TEXT, "
                                     "CHAT_DATACLOSE) VALUES (:I, 'old', '10.0.0.1', 'ADMIN', '<Msg><Text>an old "
                                     "message of the archive</Text></Msg>', '01.01.2026 10:00:00')"));
            block(QStringLiteral("ZHURNAL"), QStringLiteral("TZ_NUMBER"),
                  QStringLiteral("INSERT INTO ZHURNAL (TZ_NUMBER, TZ_DATATIME, TZ_IP, TZ_NAMECLIENT, TZ_KOMENT, "
                                 "TZ_DATABASE_LINK) VALUES (:I, '01.01.2026 10:00:00', '10.0.0.1', 'old', 'an old "
                                 "comment of the archive', '<N>1</N><CommentTableMsg></CommentTableMsg>')"));
        });
    }

    // Rows in CHAT and ZHURNAL together (-1 when they cannot be counted).
    qint64 rows()
    {
        // Stays -1 when the attachment or the query throws, and callers print "?" or "-" for it.
        qint64 count = -1;
        attached([&](Runner& runner) {
            count = runner
                        .select({QStringLiteral("SELECT (SELECT COUNT(*) FROM CHAT) + (SELECT COUNT(*) FROM ZHURNAL) "
                                                "FROM RDB$DATABASE")})
                        .rows.first()
                        .first()
                        .toLongLong();
        });
        return count;
    }
};

// A `pelmora --headless` on the database, its work report in a file.
struct Instance {
    QString name;
    quint16 port = 0;
    QTemporaryDir ownHome;
    QString home;
    QProcess process;
    double startSeconds = 0;

    bool start(Database& database, int maxClient)
    {
        // The embedded instance runs in the database's own folder, where DEMO.GDB and its SET.INI
        // live. A server instance gets a private empty folder whose SET.INI only points at the
        // remote database, so two instances can share one server database.
        home = database.remote.isEmpty() ? database.home.path() : ownHome.path();
        port = freePort();
        ProfileFile ini(home + QStringLiteral("/SET.INI"));
        // SET.INI is rewritten before every start. It carries the database password, the
        // connection string (empty means embedded), a fresh port, the client cap and the server
        // name. WEBPORT is set to 0.
        ini.writeString(QStringLiteral("BASESET"), QStringLiteral("passbase"), database.password());
        ini.writeString(QStringLiteral("BASESET"), QStringLiteral("database"), database.remote);
        ini.writeString(QStringLiteral("MAINSET"), QStringLiteral("PORT"), QString::number(port));
        ini.writeString(QStringLiteral("MAINSET"), QStringLiteral("MAXCLIENT"), QString::number(maxClient));
        ini.writeString(QStringLiteral("MAINSET"), QStringLiteral("WEBPORT"), QStringLiteral("0"));
        ini.writeString(QStringLiteral("MAINSET"), QStringLiteral("SERVERNAME"), name);
        const QString log = home + QStringLiteral("/out-") + name + QStringLiteral(".log");
        // The embedded instance reuses its folder from pass to pass, so an old log would already
        // hold "Launch server" and end the wait before the new process is up.
        QFile::remove(log);
        process.setStandardOutputFile(log);
        process.setStandardErrorFile(home + QStringLiteral("/err-") + name + QStringLiteral(".log"));
        // Runs in the child before exec, so the server gets SIGKILL if the bench dies, instead of
        // outliving it with the port and database held.
        process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        QElapsedTimer clock;
        clock.start();
        process.start(QStringLiteral(PELMORA_BINARY_DIR "/pelmora"),
                      {QStringLiteral("--headless"), QStringLiteral("--home"), home});
        // Polls the log every 50 ms for at most 600000 ms (ten minutes), and stops early when the
        // process has exited. startSeconds is the time from launch to the first "Launch server"
        // line.
        while (clock.elapsed() < 600000 && process.state() != QProcess::NotRunning) {
            QFile file(log);
            if (file.open(QIODevice::ReadOnly) && file.readAll().contains("Launch server")) {
                startSeconds = clock.nsecsElapsed() / 1e9;
                return true;
            }
            QThread::msleep(50);
        }
        out() << name << ": the server did not start\n";
        return false;
    }
    void stop()
    {
        // A polite stop first. After 60 s without exiting the process is killed, and the second
        // wait reaps it.
        process.terminate();
        if (!process.waitForFinished(60000))
            process.kill();
        process.waitForFinished();
    }
};

struct Phone {
    std::unique_ptr<phone::PhoneClient> client;
    // Acknowledged rounds of this phone. Its parity picks the next write: even numbers send a
    // comment, odd numbers a message to the operator.
    int writes = 0;
    QElapsedTimer sent;
    // True from a send until the first reply that is not pushed. Replies arriving while it is
    // false are ignored, so each round is counted once.
    bool waiting = false;
};

struct LoadResult {
    // Phones that connected and got <OpenCLIENT>; phones that failed are dropped, not retried.
    int ready = 0;
    // Only rounds answered while the loop is still running count here and in latenciesNs.
    qint64 acknowledged = 0;
    double seconds = 0;
    std::vector<qint64> latenciesNs;
    // Counts every disconnected signal, whichever side closed the connection.
    int closedByServer = 0;
};

// The phones' loop, spread over `ports`, on this thread.
LoadResult runLoad(const QList<quint16>& ports, int phones, double seconds)
{
    // All handlers below capture these locals by reference, so they must not fire after the
    // function returns. The timers and connections hang on `context`, and the clients are cut
    // loose explicitly at the end.
    LoadResult result;
    std::vector<std::unique_ptr<Phone>> all;
    bool running = false;
    // Phones whose round is still unanswered. Once the loop stops, reaching 0 ends the event loop
    // without waiting out the drain.
    int outstanding = 0;
    QElapsedTimer loop;
    QEventLoop done;
    QObject context;  // the timers of this loop end with it
    const auto next = [&](Phone& p) {
        const QString text = QStringLiteral("write %1").arg(p.writes);
        if (p.writes % 2 == 0)
            p.client->send(QStringLiteral("<CreateCommentMsg>") + text + QStringLiteral("</CreateCommentMsg><Poz>") +
                           QString::number(p.writes) + QStringLiteral("</Poz>"));
        else
            p.client->send(QStringLiteral("<CreateMsgForADMIN>") + text + QStringLiteral("</CreateMsgForADMIN>"));
        // Sent right behind the write on the same session. The timer starts after both sends, so a
        // latency covers the write and this request together.
        p.client->send(QStringLiteral("<ReadListDostupTable>"));
        p.sent.start();
        p.waiting = true;
        ++outstanding;
    };
    // Phones connect and log in one at a time, before any timing starts, so login time is not in
    // the rate.
    for (int i = 0; i < phones; ++i) {
        auto p = std::make_unique<Phone>();
        p->client = std::make_unique<phone::PhoneClient>();
        p->client->setLocalAddress(QHostAddress(quint32(0x7F000002 + (i / 250) * 256 + i % 250)));
        // Phone i goes to ports[i % n], so with two instances phones alternate between them, even
        // numbers on the first.
        if (!p->client->connectTo(QStringLiteral("127.0.0.1"), ports[i % ports.size()]) ||
            !p->client->waitForLoginRequest())
            continue;
        p->client->loginClient(kLogin, kLogin, 240, 320);
        const auto login = p->client->waitForReply(30000);
        if (!login || !login->text.startsWith(QLatin1String("<OpenCLIENT>")))
            continue;
        Phone* raw = p.get();
        QObject::connect(raw->client.get(), &phone::PhoneClient::replyReceived, &context, [&, raw](const phone::Reply& reply) {
            // Pushed replies are unsolicited, so they never close a round.
            if (reply.isPushed() || !raw->waiting)
                return;
            raw->waiting = false;
            --outstanding;
            // While running, an answer records the latency and immediately starts the phone's next
            // round. After the stop it only counts down, so no new load is sent.
            if (running) {
                result.latenciesNs.push_back(raw->sent.nsecsElapsed());
                ++result.acknowledged;
                ++raw->writes;
                next(*raw);
            } else if (outstanding == 0) {
                done.quit();
            }
        });
        QObject::connect(raw->client.get(), &phone::PhoneClient::disconnected, &context,
                         [&] { ++result.closedByServer; });
        all.push_back(std::move(p));
    }
    // Counted before the loop starts; phones that failed to connect or log in are not in `all`.
    result.ready = int(all.size());
    running = true;
    loop.start();
    for (auto& p : all)
        next(*p);
    // At the end of the measured seconds the rate's time base is fixed. The event loop quits at
    // once if nothing is outstanding; otherwise the last answer does it.
    QTimer::singleShot(qRound(seconds * 1000), &context, [&] {
        running = false;
        result.seconds = loop.nsecsElapsed() / 1e9;
        if (outstanding == 0)
            done.quit();
    });
    // A hard end kDrainMs later, in case some rounds are never answered.
    QTimer::singleShot(qRound(seconds * 1000) + kDrainMs, &context, [&] { done.quit(); });
    done.exec();
    // Cuts the handlers off from the clients before `all` and the locals they reference go away.
    for (auto& p : all)
        QObject::disconnect(p->client.get(), nullptr, &context, nullptr);
    return result;
}

// --- The backup under reading phones ---------------------------------------

struct Answer {
    // Derived as the answer time minus the latency, both read from one clock started when the loop
    // began.
    qint64 sentNs;  // on the run's clock
    qint64 latencyNs;
};

struct BackupRun {
    int ready = 0;
    std::vector<Answer> answers;
    qint64 backupStartNs = 0;
    qint64 backupEndNs = 0;
    // Stays -1 if the backup never finished, which counts as failure.
    int backupCode = -1;
    QString backupOutput;
    // Counts every disconnected signal, whichever side closed the connection.
    int closedByServer = 0;
};

// `phones` phones on `port` read in a loop; after `leadSeconds` the backup
// into `file` starts (`pelmora --backup`, which asks the running server),
// and the loop goes on `leadSeconds` after it ended.
BackupRun runBackupUnderLoad(const QString& home, quint16 port, int phones, double leadSeconds, const QString& file)
{
    BackupRun run;
    std::vector<std::unique_ptr<Phone>> all;
    bool running = false;
    QElapsedTimer clock;
    QEventLoop done;
    QObject context;
    // Unlike the write loop, each round is a single read, and the end comes from the timers alone,
    // not from a count of outstanding rounds.
    const auto next = [&](Phone& p) {
        p.client->send(QStringLiteral("<ReadListDostupTable>"));
        p.sent.start();
        p.waiting = true;
    };
    for (int i = 0; i < phones; ++i) {
        auto p = std::make_unique<Phone>();
        p->client = std::make_unique<phone::PhoneClient>();
        p->client->setLocalAddress(QHostAddress(quint32(0x7F000002 + (i / 250) * 256 + i % 250)));
        if (!p->client->connectTo(QStringLiteral("127.0.0.1"), port) || !p->client->waitForLoginRequest())
            continue;
        p->client->loginClient(kLogin, kLogin, 240, 320);
        const auto login = p->client->waitForReply(30000);
        if (!login || !login->text.startsWith(QLatin1String("<OpenCLIENT>")))
            continue;
        Phone* raw = p.get();
        QObject::connect(raw->client.get(), &phone::PhoneClient::replyReceived, &context,
                         [&, raw](const phone::Reply& reply) {
                             if (reply.isPushed() || !raw->waiting)
                                 return;
                             raw->waiting = false;
                             const qint64 latency = raw->sent.nsecsElapsed();
                             // Every answer is kept, even after running is false, so the
                             // after-backup group includes the drained ones.
                             run.answers.push_back({clock.nsecsElapsed() - latency, latency});
                             if (running)
                                 next(*raw);
                         });
        QObject::connect(raw->client.get(), &phone::PhoneClient::disconnected, &context,
                         [&] { ++run.closedByServer; });
        all.push_back(std::move(p));
    }
    run.ready = int(all.size());
    QProcess backup;
    // Output and errors come through one channel, so readAll picks up the whole report for the
    // failure line.
    backup.setProcessChannelMode(QProcess::MergedChannels);
    // When the backup exits, its end and output are recorded. The phones read leadSeconds more,
    // then get kDrainMs to settle before the event loop quits.
    QObject::connect(&backup, &QProcess::finished, &context, [&](int code) {
        run.backupEndNs = clock.nsecsElapsed();
        run.backupCode = code;
        run.backupOutput = QString::fromLocal8Bit(backup.readAll());
        QTimer::singleShot(qRound(leadSeconds * 1000), &context, [&] {
            running = false;
            QTimer::singleShot(kDrainMs, &context, [&] { done.quit(); });
        });
    });
    // If the binary cannot start, no finished signal comes. The event loop quits at once and
    // backupEndNs stays 0.
    QObject::connect(&backup, &QProcess::errorOccurred, &context, [&](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            done.quit();
    });
    running = true;
    clock.start();
    for (auto& p : all)
        next(*p);
    // After leadSeconds of undisturbed reading the backup starts, and its start time is taken on
    // the same clock as the answers.
    QTimer::singleShot(qRound(leadSeconds * 1000), &context, [&] {
        run.backupStartNs = clock.nsecsElapsed();
        backup.start(QStringLiteral(PELMORA_BINARY_DIR "/pelmora"),
                     {QStringLiteral("--home"), home, QStringLiteral("--backup"), file});
    });
    done.exec();
    for (auto& p : all)
        QObject::disconnect(p->client.get(), nullptr, &context, nullptr);
    // The backup may still be running when the event loop was left by another path, so it is
    // killed and reaped rather than left behind.
    if (backup.state() != QProcess::NotRunning) {
        backup.kill();
        backup.waitForFinished();
    }
    return run;
}

int runBackupBench(Database& database, int rows, int phones, double leadSeconds)
{
    // Only ZHURNAL is filled, and that fill is timed; the count that follows covers CHAT and
    // ZHURNAL together.
    if (!database.create())
        return RunFailure;
    QElapsedTimer fill;
    fill.start();
    if (!database.fill(rows, true))
        return RunFailure;
    const double fillSeconds = fill.nsecsElapsed() / 1e9;
    const qint64 count = database.rows();
    Instance instance;
    instance.name = QStringLiteral("b1");
    // The client cap leaves ten slots above the phones.
    if (!instance.start(database, phones + 10))
        return RunFailure;
    // The backup file goes into a temporary folder that lives until the row is printed, so its
    // size can still be read.
    QTemporaryDir target;
    const QString file = target.filePath(QStringLiteral("bench.fbk"));
    const QString load = loadAverage();
    // Only the pelmora instance's CPU is measured here, from just before the phones start until
    // the loop ends.
    const double cpuBefore = cpuSeconds(instance.process.processId());
    const BackupRun run = runBackupUnderLoad(instance.home, instance.port, phones, leadSeconds, file);
    const double cpu = cpuSeconds(instance.process.processId()) - cpuBefore;
    instance.stop();

    // The answers by when their request was sent: before the backup,
    // overlapping it, after it.
    std::vector<qint64> before;
    std::vector<qint64> during;
    std::vector<qint64> after;
    // Starting the latency at -1 lets the first during answer replace it, even one of 0 ns.
    Answer slowest{0, -1};  // the slowest answer during the backup
    for (const Answer& answer : run.answers) {
        const qint64 answeredNs = answer.sentNs + answer.latencyNs;
        // Answers that came before the backup started count as before. Anything sent up to its
        // end, or at any time if it never ended, counts as during, since it may overlap the
        // backup. The rest counts as after. Example: for a backup from 5.0 s to 8.0 s, a request
        // sent at 4.9 s and answered at 5.2 s is during, one sent at 8.1 s is after, and one
        // answered at 4.5 s is before.
        if (answeredNs < run.backupStartNs) {
            before.push_back(answer.latencyNs);
        } else if (run.backupEndNs == 0 || answer.sentNs <= run.backupEndNs) {
            during.push_back(answer.latencyNs);
            if (answer.latencyNs > slowest.latencyNs)
                slowest = answer;
        } else {
            after.push_back(answer.latencyNs);
        }
    }
    const auto worst = [](const std::vector<qint64>& values) {
        return values.empty() ? 0.0 : double(*std::max_element(values.begin(), values.end())) / 1e6;
    };
    const auto ms = [](double value) { return QString::number(value, 'f', 1); };
    // The file size is printed in whole MiB, truncated by integer division. The "at" column is the
    // slowest answer's send time counted from the backup's start.
    out() << "| " << database.label << " | " << count << " | " << ms(fillSeconds) << " s | " << run.ready << '/'
          << phones << " | "
          << (run.backupEndNs ? ms(double(run.backupEndNs - run.backupStartNs) / 1e9) + " s" : QStringLiteral("-"))
          << " | " << QFileInfo(file).size() / (1024 * 1024) << " MiB | " << before.size() << " / " << during.size()
          << " / " << after.size() << " | " << ms(percentileMs(before, 0.5)) << " / " << ms(worst(before))
          << " ms | " << ms(percentileMs(during, 0.5)) << " / " << ms(percentileMs(during, 0.99)) << " / "
          << ms(worst(during)) << " ms at " << ms(double(slowest.sentNs - run.backupStartNs) / 1e9) << " s | "
          << ms(worst(after)) << " ms | " << QString::number(cpu, 'f', 1) << " | "
          << load << " |";
    if (run.closedByServer > 0)
        out() << " (" << run.closedByServer << " phones closed)";
    out() << '\n';
    if (run.backupCode != 0)
        out() << "the backup ended with " << run.backupCode << ": " << run.backupOutput.simplified() << '\n';
    out().flush();
    // A run passes only when the backup exited with 0 and every phone logged in.
    return run.backupCode == 0 && run.ready == phones ? Ok : RunFailure;
}

// A reconnect storm: `phones` phones connect (each waits for the login
// request), then all send their logins at once; logins/s = phones answered
// <OpenCLIENT> / time from the first login sent to the last answer. Then
// ACTIVCONNECT must hold exactly one row per phone.
bool runLoginStorm(Database& database, int phones)
{
    Instance instance;
    instance.name = QStringLiteral("w1");
    // Every phone waits unlogged at once: the greeting slots are half the slots.
    if (!instance.start(database, 2 * phones + 10))
        return false;
    const QString load = loadAverage();
    const double cpuBefore = cpuSeconds(instance.process.processId());
    // Only clients that connected and got the login request take part. A phone lost here still
    // counts against success, because the result compares answers to `phones`.
    std::vector<std::unique_ptr<phone::PhoneClient>> clients;
    for (int i = 0; i < phones; ++i) {
        auto client = std::make_unique<phone::PhoneClient>();
        client->setLocalAddress(QHostAddress(quint32(0x7F000002 + (i / 250) * 256 + i % 250)));
        if (client->connectTo(QStringLiteral("127.0.0.1"), instance.port) && client->waitForLoginRequest())
            clients.push_back(std::move(client));
    }
    int answered = 0;
    int refused = 0;
    QEventLoop done;
    QObject context;
    std::vector<qint64> latenciesNs;
    QElapsedTimer clock;
    for (auto& client : clients) {
        // Every answer other than <OpenCLIENT> counts as a refusal, and the event loop quits once
        // every kept client has answered.
        QObject::connect(client.get(), &phone::PhoneClient::replyReceived, &context, [&](const phone::Reply& reply) {
            if (reply.isPushed())
                return;
            if (reply.text.startsWith(QLatin1String("<OpenCLIENT>"))) {
                ++answered;
                // Taken from one clock started before the first login is sent, so later answers
                // include the time spent queued behind the others.
                latenciesNs.push_back(clock.nsecsElapsed());
            } else {
                ++refused;
            }
            if (answered + refused == int(clients.size()))
                done.quit();
        });
    }
    clock.start();
    for (auto& client : clients)
        client->loginClient(kLogin, kLogin, 240, 320);
    // A 60 s cap on the storm. When it fires, `seconds` is about 60 and the missing answers count
    // as neither logged in nor refused.
    QTimer::singleShot(60000, &context, [&] { done.quit(); });
    done.exec();
    const double seconds = clock.nsecsElapsed() / 1e9;
    const double cpu = cpuSeconds(instance.process.processId()) - cpuBefore;
    qint64 rows = -1;
    qint64 addresses = -1;
    // The rows are read while the phones are still connected (the embedded
    // file is the server's alone then).
    if (!database.remote.isEmpty()) {
        database.attached([&](Runner& runner) {
            const fb::ResultTable table = runner.select(
                {QStringLiteral("SELECT COUNT(*), COUNT(DISTINCT AC_IP) FROM ACTIVCONNECT")});
            rows = table.rows.first().at(0).toLongLong();
            addresses = table.rows.first().at(1).toLongLong();
        });
    }
    for (auto& client : clients)
        QObject::disconnect(client.get(), nullptr, &context, nullptr);
    // Destroying the clients closes their connections before the instance is stopped.
    clients.clear();
    instance.stop();
    out() << "| " << database.label << " | " << phones << " | " << answered << " | " << refused << " | "
          << QString::number(answered / std::max(seconds, 1e-9), 'f', 0) << " | "
          << QString::number(percentileMs(latenciesNs, 0.5), 'f', 1) << " ms | "
          << QString::number(percentileMs(latenciesNs, 0.99), 'f', 1) << " ms | "
          << (rows >= 0 ? QStringLiteral("%1 / %2").arg(rows).arg(addresses) : QStringLiteral("-")) << " | "
          << QString::number(cpu, 'f', 1) << " | " << load << " |\n";
    out().flush();
    // Passes only when every requested phone logged in, not merely every connected one.
    return answered == phones;
}

struct Pass {
    // Printed as the database column of the pass's row.
    QString backend;
    QString tables;
    // How many pelmora instances run side by side in this pass, each with its own port.
    int instances = 0;
};

void printHeader()
{
    out() << "| database | CHAT + ZHURNAL before | servers | phones | writes/s | p50 | p95 | start s | CPU s: pelmora "
             "(each) | firebird | firebird ms/write | rows written | load |\n";
    out() << "|---|---:|---:|---:|---:|---:|---:|---:|---|---:|---:|---:|---|\n";
}

// Each pass runs its own instances, from start to stop. It returns false only when an instance
// fails to start, and hands back the rounded rate so main can compare empty and full passes.
bool runPass(Database& database, const Pass& pass, int phones, double seconds, qint64* writesPerSecond)
{
    const qint64 rowsBefore = database.rows();
    std::vector<std::unique_ptr<Instance>> instances;
    QList<quint16> ports;
    QStringList starts;
    for (int i = 0; i < pass.instances; ++i) {
        auto instance = std::make_unique<Instance>();
        instance->name = QStringLiteral("w%1").arg(i + 1);
        // Each instance is capped at phones + 10 clients, enough for all phones even though they
        // are split between the instances.
        if (!instance->start(database, phones + 10))
            return false;
        ports << instance->port;
        starts << QString::number(instance->startSeconds, 'f', 1);
        instances.push_back(std::move(instance));
    }
    // The embedded database has no separate server process, so its Firebird CPU is shown as "-".
    const qint64 firebirdPid = database.server ? database.server->processId() : 0;
    std::vector<double> cpuBefore;
    for (const auto& instance : instances)
        cpuBefore.push_back(cpuSeconds(instance->process.processId()));
    const double firebirdBefore = firebirdPid ? cpuSeconds(firebirdPid) : 0;
    const QString load = loadAverage();
    const LoadResult result = runLoad(ports, phones, seconds);
    QStringList cpu;
    for (size_t i = 0; i < instances.size(); ++i)
        cpu << QString::number(cpuSeconds(instances[i]->process.processId()) - cpuBefore[i], 'f', 1);
    const double firebird = firebirdPid ? cpuSeconds(firebirdPid) - firebirdBefore : 0;
    // The instances are stopped before rows are counted, since an attachment of the bench's own
    // can open the embedded file only when no server holds it.
    for (auto& instance : instances)
        instance->stop();
    const qint64 rowsAfter = database.rows();
    // Acknowledged rounds divided by the seconds up to the stop; rounds drained afterwards are
    // left out of both.
    const double rate = result.seconds > 0 ? double(result.acknowledged) / result.seconds : 0;
    *writesPerSecond = qRound64(rate);
    // Firebird ms/write is the server's CPU seconds times 1000 divided by the acknowledged rounds:
    // 2.5 s over 5000 writes gives 0.50. The rows-written column is "?" whenever either count
    // failed.
    out() << "| " << pass.backend << " | " << rowsBefore << " | " << pass.instances << " | " << result.ready << '/'
          << phones << " | " << QString::number(rate, 'f', 0) << " | "
          << QString::number(percentileMs(result.latenciesNs, 0.5), 'f', 1) << " ms | "
          << QString::number(percentileMs(result.latenciesNs, 0.95), 'f', 1) << " ms | " << starts.join(" / ")
          << " | " << cpu.join(" / ") << " | " << (firebirdPid ? QString::number(firebird, 'f', 1) : QStringLiteral("-"))
          << " | "
          << (firebirdPid && result.acknowledged ? QString::number(firebird * 1000 / double(result.acknowledged), 'f', 2)
                                                 : QStringLiteral("-"))
          << " | " << (rowsAfter >= 0 && rowsBefore >= 0 ? QString::number(rowsAfter - rowsBefore) : QStringLiteral("?"))
          << " | " << load << " |";
    if (result.closedByServer > 0)
        out() << " (" << result.closedByServer << " phones closed)";
    out() << '\n';
    out().flush();
    return true;
}

}  // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("bench-writes"));
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Comments and messages written per second by phones, with empty tables and with --rows rows "
                       "already in CHAT and ZHURNAL, on a private Firebird server and on the embedded database."));
    parser.addHelpOption();
    const QCommandLineOption phonesOption(QStringLiteral("phones"), QStringLiteral("Phones (default 100)."),
                                          QStringLiteral("n"), QStringLiteral("100"));
    const QCommandLineOption secondsOption(QStringLiteral("seconds"), QStringLiteral("Seconds of each loop (10)."),
                                           QStringLiteral("s"), QStringLiteral("10"));
    const QCommandLineOption rowsOption(QStringLiteral("rows"),
                                        QStringLiteral("Rows put into CHAT and into ZHURNAL (1000000)."),
                                        QStringLiteral("n"), QStringLiteral("1000000"));
    const QCommandLineOption databasesOption(QStringLiteral("databases"),
                                             QStringLiteral("server, embedded or both (both)."),
                                             QStringLiteral("which"), QStringLiteral("both"));
    const QCommandLineOption backupOption(
        QStringLiteral("backup"),
        QStringLiteral("Instead: --rows rows in ZHURNAL, one server, the phones reading while `pelmora --backup` "
                       "runs; --seconds is the reading before and after the backup."));
    const QCommandLineOption loginsOption(
        QStringLiteral("logins"),
        QStringLiteral("Instead of the write passes: n phones connect, then log in all at once (a reconnect storm)."),
        QStringLiteral("n"));
    parser.addOptions({phonesOption, secondsOption, rowsOption, databasesOption, backupOption, loginsOption});
    if (!parser.parse(QCoreApplication::arguments())) {
        QTextStream(stderr) << parser.errorText() << '\n' << parser.helpText();
        return UsageError;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        out() << parser.helpText();
        return Ok;
    }
    bool okPhones = false;
    bool okSeconds = false;
    bool okRows = false;
    const int phones = parser.value(phonesOption).toInt(&okPhones);
    const double seconds = parser.value(secondsOption).toDouble(&okSeconds);
    const int rows = parser.value(rowsOption).toInt(&okRows);
    const QString which = parser.value(databasesOption);
    // Phones must be 1 to 5000, seconds above zero, rows zero or more, and the database choice one
    // of the three names. Anything else prints the help and exits with UsageError.
    if (!okPhones || phones < 1 || phones > 5000 || !okSeconds || seconds <= 0 || !okRows || rows < 0 ||
        (which != QLatin1String("server") && which != QLatin1String("embedded") && which != QLatin1String("both"))) {
        QTextStream(stderr) << "bench-writes: bad option value\n" << parser.helpText();
        return UsageError;
    }
    bool okLogins = true;
    // An absent --logins gives 0, which means no storm, so okLogins starts true.
    const int storm = parser.isSet(loginsOption) ? parser.value(loginsOption).toInt(&okLogins) : 0;
    if (!okLogins || storm < 0 || storm > 5000) {
        QTextStream(stderr) << "bench-writes: bad option value\n" << parser.helpText();
        return UsageError;
    }
    raiseDescriptorLimit();

    std::unique_ptr<PrivateFirebirdServer> server;
    std::vector<std::unique_ptr<Database>> databases;
    // The server database is added first, so it is measured before the embedded one. Without a
    // usable private server the whole run stops instead of falling back to embedded only.
    if (which != QLatin1String("embedded")) {
        if (const QString why = privateServerUnavailable(); !why.isEmpty()) {
            QTextStream(stderr) << "bench-writes: " << why << '\n';
            return RunFailure;
        }
        server = std::make_unique<PrivateFirebirdServer>();
        if (const QString why = server->start(); !why.isEmpty()) {
            QTextStream(stderr) << "bench-writes: the Firebird server did not start: " << why << '\n';
            return RunFailure;
        }
        auto database = std::make_unique<Database>();
        database->label = QStringLiteral("server");
        database->server = server.get();
        // The database file on the private server, reached by host, port and path.
        database->remote = server->hostPortPath(QStringLiteral("WRITES.GDB"));
        databases.push_back(std::move(database));
    }
    if (which != QLatin1String("server")) {
        auto database = std::make_unique<Database>();
        database->label = QStringLiteral("embedded");
        databases.push_back(std::move(database));
    }

    // Backup mode takes precedence over --logins and the write passes. Each database is created
    // and filled inside runBackupBench, and --seconds serves as the reading time before and after
    // the backup.
    if (parser.isSet(backupOption)) {
        out() << "bench-writes --backup: " << phones << " phones reading, " << seconds << " s before and after, "
              << rows << " rows in ZHURNAL; load " << loadAverage() << "\n\n";
        out() << "| database | CHAT + ZHURNAL | fill | phones | backup | file | answers before / during / after | "
                 "before p50 / worst | during p50 / p99 / worst at (request sent, s after the backup's start) | after worst | CPU s: pelmora | load |\n";
        out() << "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|\n";
        int code = Ok;
        for (auto& database : databases)
            code = std::max(code, runBackupBench(*database, rows, phones, seconds));
        return code;
    }

    if (storm > 0) {
        out() << "bench-writes --logins " << storm << "; load " << loadAverage() << "\n\n";
        out() << "| database | phones | logged in | refused | logins/s | p50 | p99 | ACTIVCONNECT rows / addresses | "
                 "CPU s: pelmora | load |\n";
        out() << "|---|---:|---:|---:|---:|---:|---:|---|---:|---|\n";
        bool all = true;
        for (auto& database : databases) {
            if (!database->create())
                return RunFailure;
            // The storm is called before the &&, so every database is still measured after an
            // earlier failure. The tables are not filled in this mode.
            all = runLoginStorm(*database, storm) && all;
        }
        return all ? Ok : RunFailure;
    }
    out() << "bench-writes: " << phones << " phones, " << seconds << " s per loop, " << rows
          << " rows in CHAT and ZHURNAL for the full passes; load " << loadAverage() << "\n\n";
    printHeader();
    QStringList summary;
    for (auto& database : databases) {
        if (!database->create())
            return RunFailure;
        // Two instances side by side are measured only on the server database; the embedded one
        // runs a single instance.
        const QList<int> counts = database->server ? QList<int>{1, 2} : QList<int>{1};
        qint64 empty = 0;
        qint64 full = 0;
        qint64 rate = 0;
        for (int n : counts) {
            if (!runPass(*database, {database->label, QStringLiteral("empty"), n}, phones, seconds, &rate))
                return RunFailure;
            // The one-instance rate is kept for the full/empty ratio printed at the end.
            if (n == 1)
                empty = rate;
        }
        QElapsedTimer fill;
        fill.start();
        // The fill happens between the empty and the full passes, so the full passes also carry
        // the rows the empty ones wrote.
        if (!database->fill(rows))
            return RunFailure;
        summary << QStringLiteral("%1: %2 rows put into each table in %3 s")
                       .arg(database->label)
                       .arg(rows)
                       .arg(fill.nsecsElapsed() / 1e9, 0, 'f', 1);
        for (int n : counts) {
            if (!runPass(*database, {database->label, QStringLiteral("full"), n}, phones, seconds, &rate))
                return RunFailure;
            if (n == 1)
                full = rate;
        }
        // A ratio below 1 means writes slowed with the filled tables. When the empty rate is 0 the
        // ratio prints as 0.
        summary << QStringLiteral("%1, one server: full / empty = %2")
                       .arg(database->label)
                       .arg(empty > 0 ? double(full) / double(empty) : 0, 0, 'f', 2);
    }
    // The summary lines follow the table, so they do not split its rows.
    out() << '\n';
    for (const QString& line : summary)
        out() << line << '\n';
    return Ok;
}
