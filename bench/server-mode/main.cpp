// bench-server-mode: `pelmora --headless` on a database of a private
// Firebird server (started here as the tests start theirs). Measures the CPU
// both processes use while nothing happens, the greeting ("<LoginPass>"
// after connecting), the login and the push of a new message after 0, 1,000
// and 5,000 event-posting commits of another attachment, the CPU at rest
// again after them, and how long the server takes to stop on SIGTERM. Then
// runs bench-browsing with the same server for browsing on the embedded
// database against the server's.
#include "PrivateFirebirdServer.h"

#include "PhoneClient.h"

#include "platform/ProfileFile.h"
#include "store/Creation.h"
#include "store/DataModule.h"
#include "store/Schema.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

#include <unistd.h>

using namespace pelmora;
using namespace pelmora::test;

namespace {

// main returns RunFailure also when the server does not stop on SIGTERM or bench-browsing fails.
enum ExitCode { Ok = 0, RunFailure = 1, UsageError = 2 };

// The same name is the CLIENT login, the password lookup and the recipient of the timed messages.
const QString kAccount = QStringLiteral("bench");
// Column list shared by both CHAT inserts, paired with the values passed to sentinelGuardedInsert.
const QStringList kChatColumns{QStringLiteral("CHAT_NP"), QStringLiteral("CHAT_NAMECLIENT"),
                               QStringLiteral("CHAT_IP"), QStringLiteral("CHAT_FORCLIENT"),
                               QStringLiteral("CHAT_TEXT")};

QTextStream& out()
{
    static QTextStream stream(stdout);
    return stream;
}

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    // The first three fields: the 1, 5 and 15 minute load averages.
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2)
                                          : QStringLiteral("unknown");
}

// User + system CPU time of a process, in seconds.
double cpuSeconds(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    // -1 when the process's stat file cannot be read.
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QString text = QString::fromLatin1(file.readAll());
    // Fields after the command name in parentheses: state is field 3; utime
    // and stime are fields 14 and 15.
    const QStringList fields = text.mid(text.lastIndexOf(QLatin1Char(')')) + 2).split(QLatin1Char(' '));
    if (fields.size() < 13)
        return -1;
    // Clock ticks to seconds: 250 ticks at 100 ticks per second give 2.5 s.
    return (fields[11].toDouble() + fields[12].toDouble()) / double(sysconf(_SC_CLK_TCK));
}

// Waits while still delivering Qt events, such as pelmora's output, waking at least every 50 ms;
// it may overshoot `ms` by up to that much.
void wait(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

// Nearest rank, rounded. With 20 values, p = 0.95 gives 0.95 × 19 + 0.5 = 18.55, so index 18, and
// p = 0.5 gives index 10. An empty list gives 0.
double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t i = std::min(values.size() - 1, static_cast<size_t>(p * double(values.size() - 1) + 0.5));
    return values[i];
}

QString number(double value, int decimals = 2) { return QString::number(value, 'f', decimals); }

struct Idle {
    double seconds = 0;
    double pelmora = 0;   // CPU seconds
    double firebird = 0;
};

// CPU deltas over the wait. The wall time is measured rather than assumed, because wait can
// overshoot.
Idle measureIdle(qint64 pelmoraPid, qint64 firebirdPid, int seconds)
{
    const double p0 = cpuSeconds(pelmoraPid);
    const double f0 = cpuSeconds(firebirdPid);
    QElapsedTimer clock;
    clock.start();
    wait(seconds * 1000);
    return {clock.elapsed() / 1000.0, cpuSeconds(pelmoraPid) - p0, cpuSeconds(firebirdPid) - f0};
}

struct Round {
    // Only rounds in which all three steps succeeded add samples, so the vectors can be shorter
    // than `rounds`.
    std::vector<double> greeting, login, push;
    int failed = 0;
};

using Clock = std::chrono::steady_clock;
double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// One phone per round: connect until "<LoginPass>", log in until the answer,
// then a CHAT row for its account committed by `runner` until it is pushed.
Round measureRounds(quint16 port, Runner& runner, int rounds, int& host)
{
    Round result;
    // `host` is passed by reference and keeps counting across calls, so no two phones of the whole
    // run share a local address.
    for (int i = 0; i < rounds; ++i, ++host) {
        phone::PhoneClient client;
        client.setLocalAddress(QHostAddress(QStringLiteral("127.0.%1.%2").arg(1 + host / 250).arg(2 + host % 250)));
        const auto start = Clock::now();
        // Time to connect and time until the greeting are counted together as the greeting.
        if (!client.connectTo(QStringLiteral("127.0.0.1"), port, 30000) || !client.waitForLoginRequest(30000)) {
            ++result.failed;
            continue;
        }
        const auto greeted = Clock::now();
        client.loginClient(kAccount, QStringLiteral("pw"), 240, 320);
        const auto answer = client.waitForReply(30000);
        const auto loggedIn = Clock::now();
        // Any answer other than one starting with "<OpenCLIENT>", or no answer within 30 s, fails
        // the round.
        if (!answer || !answer->text.startsWith(QLatin1String("<OpenCLIENT>"))) {
            ++result.failed;
            continue;
        }
        // Unique for each host and round, so a push from an earlier round cannot be taken for this
        // one.
        const QString marker = QStringLiteral("push %1 %2").arg(host).arg(i);
        schema::sentinelGuardedInsert(runner, schema::SentinelTable::Chat, kChatColumns,
                                      QVariantList{QStringLiteral("ADMIN"), QStringLiteral("ALL"), kAccount,
                                                   QStringLiteral("<Msg><Text>") + marker + QStringLiteral("</Text></Msg>")});
        // Taken after the insert returns, so the push time starts at the commit and does not
        // include it.
        const auto committed = Clock::now();
        std::optional<Clock::time_point> pushed;
        QElapsedTimer clock;
        clock.start();
        // Polls in one-second slices for up to 30 s, ignoring replies that are not pushes or lack
        // the marker.
        while (!pushed && clock.elapsed() < 30000) {
            const auto reply = client.waitForReply(1000);
            if (reply && reply->isPushed() && reply->text.contains(marker))
                pushed = Clock::now();
        }
        // Disconnects before the success check, so failed rounds also close their connection.
        client.disconnectFromServer();
        client.waitForDisconnected();
        if (!pushed) {
            ++result.failed;
            continue;
        }
        result.greeting.push_back(ms(greeted - start));
        result.login.push_back(ms(loggedIn - greeted));
        result.push.push_back(ms(*pushed - committed));
    }
    return result;
}

// `count` commits of another attachment, each a CHAT row for nobody (an
// EV_InsertCHAT and an EV_DeleteCHAT each, as every message brings).
bool postEvents(Runner& runner, int count)
{
    try {
        // A count of 0 posts nothing and returns true.
        for (int i = 0; i < count; ++i)
            schema::sentinelGuardedInsert(runner, schema::SentinelTable::Chat, kChatColumns,
                                          QVariantList{QStringLiteral("ADMIN"), QStringLiteral("ALL"),
                                                       QStringLiteral("nobody"), QStringLiteral("<Msg><Text>event</Text></Msg>")});
        return true;
    } catch (const std::exception& e) {
        out() << "posting events failed: " << e.what() << '\n';
        return false;
    }
}

void printIdle(const QString& when, const Idle& idle)
{
    // CPU as a share of wall time: 0.3 s over 60 s gives 0.50 %.
    out() << "| " << when << " | " << number(idle.seconds, 1) << " s | " << number(idle.pelmora, 2) << " s ("
          << number(100 * idle.pelmora / idle.seconds, 2) << " %) | " << number(idle.firebird, 2) << " s ("
          << number(100 * idle.firebird / idle.seconds, 2) << " %) |\n";
    out().flush();
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("A headless Pelmora on a private Firebird server"));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("idle-seconds"), QStringLiteral("Seconds of each idle measurement."),
                      QStringLiteral("s"), QStringLiteral("60")});
    parser.addOption({QStringLiteral("rounds"), QStringLiteral("Phones timed at each number of events."),
                      QStringLiteral("n"), QStringLiteral("20")});
    parser.addOption({QStringLiteral("events"), QStringLiteral("Comma-separated totals of event-posting commits."),
                      QStringLiteral("list"), QStringLiteral("0,1000,5000")});
    parser.addOption({QStringLiteral("browsing-phones"),
                      QStringLiteral("Phones of the bench-browsing run (0: none)."), QStringLiteral("list"),
                      QStringLiteral("100")});
    parser.addOption({QStringLiteral("browsing-seconds"), QStringLiteral("Seconds of each browsing pass."),
                      QStringLiteral("s"), QStringLiteral("10")});
    parser.process(app);

    bool ok = true;
    const int idleSeconds = parser.value(QStringLiteral("idle-seconds")).toInt(&ok);
    bool ok2 = true;
    const int rounds = parser.value(QStringLiteral("rounds")).toInt(&ok2);
    QList<int> totals;
    // Parts are not skipped when empty, so an empty part fails toInt and is rejected.
    for (const QString& part : parser.value(QStringLiteral("events")).split(QLatin1Char(','))) {
        bool fine = true;
        totals << part.toInt(&fine);
        // Totals must be non-negative and non-decreasing: "0,1000,5000" and "0,0" pass, "1000,0"
        // fails.
        ok = ok && fine && totals.last() >= 0 && (totals.size() == 1 || totals.last() >= totals[totals.size() - 2]);
    }
    if (!ok || !ok2 || idleSeconds < 1 || rounds < 1) {
        QTextStream(stderr) << "idle seconds and rounds must be positive, events ascending totals\n";
        return UsageError;
    }

    // Both checks return an empty string on success and a reason otherwise.
    if (const QString why = privateServerUnavailable(); !why.isEmpty()) {
        QTextStream(stderr) << "no private Firebird server here: " << why << '\n';
        return RunFailure;
    }
    PrivateFirebirdServer firebird;
    if (const QString why = firebird.start(); !why.isEmpty()) {
        QTextStream(stderr) << "the Firebird server did not start: " << why << '\n';
        return RunFailure;
    }
    out() << "Machine: " << sysconf(_SC_NPROCESSORS_ONLN) << " CPUs; load average " << loadAverage()
          << " at the start.\n\n";

    // The program folder and the database on the server.
    QTemporaryDir home;
    const QString database = firebird.hostPortPath(QStringLiteral("BENCH.GDB"));
    {
        TDANI data;
        CreationFields fields;
        fields.passBase = firebird.password();
        fields.port = QString::number(freePort());
        const CreationResult created = createInitialDatabase(data, fields, home.path(), true, database);
        if (created.outcome != CreationOutcome::Created) {
            QTextStream(stderr) << "the database could not be created: " << created.detail << '\n';
            return RunFailure;
        }
        // The CLIENT row that measureRounds logs in with, using the password "pw".
        data.RIZNE.runOnce({QStringLiteral("INSERT INTO CLIENT (TC_NAMECLIENT, TC_LOGIN, TC_PASS) VALUES (?, ?, 'pw')")},
                           {kAccount, kAccount});
        data.disconnectDatabase();
    }
    ProfileFile ini(home.filePath(QStringLiteral("SET.INI")));
    ini.writeString(QStringLiteral("BASESET"), QStringLiteral("database"), database);
    ini.writeString(QStringLiteral("MAINSET"), QStringLiteral("MAXCLIENT"), QStringLiteral("50"));
    ini.writeString(QStringLiteral("MAINSET"), QStringLiteral("PASSADMIN"), QStringLiteral("bench-admin-pass"));
    // The port is read back from the profile; an absent PORT reads as empty and gives 0.
    const quint16 port = quint16(ini.readString(QStringLiteral("MAINSET"), QStringLiteral("PORT"), QString()).toUInt());

    QProcess pelmora;
    QByteArray printed;
    // Collects pelmora's stdout as it arrives; this runs only while wait() processes events.
    QObject::connect(&pelmora, &QProcess::readyReadStandardOutput, [&] { printed += pelmora.readAllStandardOutput(); });
    pelmora.start(QStringLiteral(PELMORA_BINARY_DIR "/pelmora"),
                  {QStringLiteral("--headless"), QStringLiteral("--home"), home.path()});
    if (!pelmora.waitForStarted()) {
        QTextStream(stderr) << "pelmora could not be started: " << pelmora.errorString() << '\n';
        return RunFailure;
    }
    QElapsedTimer started;
    started.start();
    // Polls for up to 60 s and stops early if the process exits.
    while (!printed.contains(" Launch server") && pelmora.state() == QProcess::Running && started.elapsed() < 60000)
        wait(50);
    if (!printed.contains(" Launch server")) {
        QTextStream(stderr) << "the headless server did not start: " << pelmora.readAllStandardError() << '\n';
        return RunFailure;
    }
    out() << "`pelmora --headless` on `" << database << "` (a private `firebird`, ServerMode Super), listening on "
          << port << ".\n\n";

    // A second attachment as SYSDBA; its commits are the "other attachment" events and messages.
    fb::Attachment other;
    other.attach(database, QStringLiteral("SYSDBA"), firebird.password());
    Runner runner(other, QStringLiteral("BENCH"));

    // A two-second pause after start-up before the first idle measurement.
    wait(2000);
    out() << "### CPU at rest\n\n| when | wall | pelmora (user+sys) | firebird (user+sys) |\n|---|---:|---:|---:|\n";
    printIdle(QStringLiteral("after the start"), measureIdle(pelmora.processId(), firebird.processId(), idleSeconds));

    out() << "\n### Greeting, login and push after N event-posting commits\n\n"
          << "Each commit of another attachment adds a CHAT row for no phone (EV_InsertCHAT, EV_DeleteCHAT). Per "
             "row: "
          << rounds
          << " phones one after the other: connect until `<LoginPass>`, log in until `<OpenCLIENT>`, a message for "
             "its account committed by the other attachment until it is pushed. Median / p95 in ms.\n\n"
          << "| events | greeting | login | push | failed |\n|---:|---:|---:|---:|---:|\n";
    // `posted` is cumulative, so each total posts only the difference: 0, 1000, 5000 post 0, 1000
    // and 4000 commits.
    int posted = 0;
    int host = 0;
    for (int total : totals) {
        QElapsedTimer clock;
        clock.start();
        if (!postEvents(runner, total - posted))
            return RunFailure;
        const qint64 postingMs = clock.elapsed();
        posted = total;
        // A one-second pause between posting and the timed rounds.
        wait(1000);
        const Round r = measureRounds(port, runner, rounds, host);
        out() << "| " << total << " | " << number(percentile(r.greeting, 0.5)) << " / "
              << number(percentile(r.greeting, 0.95)) << " | " << number(percentile(r.login, 0.5)) << " / "
              << number(percentile(r.login, 0.95)) << " | " << number(percentile(r.push, 0.5)) << " / "
              << number(percentile(r.push, 0.95)) << " | " << r.failed << " |\n";
        // Posting times go to stderr so that stdout holds only the tables.
        if (total > 0)
            QTextStream(stderr) << total << " events posted (" << postingMs << " ms for the last batch)\n";
        out().flush();
    }

    out() << "\n| when | wall | pelmora (user+sys) | firebird (user+sys) |\n|---|---:|---:|---:|\n";
    printIdle(QStringLiteral("after %1 events").arg(posted),
              measureIdle(pelmora.processId(), firebird.processId(), idleSeconds));

    QElapsedTimer stopping;
    stopping.start();
    // Sends SIGTERM on Unix; the time until exit is the stop time reported.
    pelmora.terminate();
    const bool stopped = pelmora.waitForFinished(60000);
    // The exit code is printed even when the process is still running after 60 s.
    out() << "\nSIGTERM: " << (stopped ? QStringLiteral("ended in %1 ms").arg(stopping.elapsed())
                                         : QStringLiteral("still running after 60 s"))
          << ", exit code " << pelmora.exitCode() << ".\n";
    // Detached only after pelmora has stopped.
    other.detach();

    const QString phones = parser.value(QStringLiteral("browsing-phones"));
    // "0" skips browsing; any other text is passed to bench-browsing as it is.
    if (phones != QLatin1String("0")) {
        out() << "\n### Browsing, embedded and on the server, same run\n\n";
        out().flush();
        QProcess browsing;
        // The child writes straight to this process's stdout and stderr, so the flush before start
        // keeps the heading ahead of its output.
        browsing.setProcessChannelMode(QProcess::ForwardedChannels);
        const QStringList arguments{QStringLiteral("--phones"), phones, QStringLiteral("--seconds"),
                                    parser.value(QStringLiteral("browsing-seconds")), QStringLiteral("--database"),
                                    firebird.hostPortPath(QStringLiteral("BROWSE.GDB")), QStringLiteral("--password"),
                                    firebird.password()};
        out() << "`bench-browsing --phones " << phones << " --seconds " << parser.value(QStringLiteral("browsing-seconds"))
              << " --database <server>/BROWSE.GDB`\n\n";
        out().flush();
        browsing.start(QStringLiteral(PELMORA_BINARY_DIR "/bench/browsing/bench-browsing"), arguments);
        // Waits without a limit; a nonzero exit ends this run with RunFailure.
        if (!browsing.waitForFinished(-1) || browsing.exitCode() != 0)
            return RunFailure;
    }
    out() << "\nLoad average " << loadAverage() << " at the end.\n";
    // A server that did not stop on SIGTERM still fails the run, even after browsing succeeds.
    return stopped ? Ok : RunFailure;
}
