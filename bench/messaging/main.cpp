// bench-messaging: how long a new message takes from its committed CHAT row
// to the bytes at the phones of its group (written by the console, or by a
// phone of the group with command 14), for groups of several sizes, and how
// many messages a storm of phones messaging their groups gets through.
//
// The server runs on a thread of its own with the embedded database; the
// phones run on the main thread, each from its own loopback address.
#include "platform/DateTimeText.h"
#include "BenchServer.h"

#include "PhoneClient.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include <unistd.h>

using namespace pelmora;
using namespace pelmora::bench;

namespace {

enum ExitCode { Ok = 0, RunFailure = 1, UsageError = 2 };

constexpr int kWarmUpRounds = 3;
constexpr int kRoundTimeoutMs = 10000;
constexpr int kStormTimeoutMs = 300000;
constexpr int kFirstHost = 2;  // 127.0.0.2 and up

QTextStream& out()
{
    // A single static stream on stdout serves all output and is flushed explicitly where progress
    // should show at once.
    static QTextStream stream(stdout);
    return stream;
}

using Phones = std::vector<std::unique_ptr<phone::PhoneClient>>;

// Phones logged in with one account, from 127.0.0.<host>, <host + 1>, ...
std::optional<Phones> connectPhones(quint16 port, const QString& account, int count, int& host)
{
    // host is passed by reference and advanced once per phone, so a later call continues at the
    // next free address; the storm relies on this so that its groups get distinct addresses. On
    // the first failure the phones created so far are destroyed with the local vector.
    Phones phones;
    for (int i = 0; i < count; ++i, ++host) {
        auto client = std::make_unique<phone::PhoneClient>();
        client->setLocalAddress(QHostAddress(QStringLiteral("127.0.0.%1").arg(host)));
        if (!client->connectTo(QStringLiteral("127.0.0.1"), port) || !client->waitForLoginRequest())
            return std::nullopt;
        client->loginClient(account, QStringLiteral("pw"), 240, 320);
        const auto reply = client->waitForReply();
        // Only a reply beginning with <OpenCLIENT> counts as a successful login.
        if (!reply || !reply->text.startsWith(QLatin1String("<OpenCLIENT>")))
            return std::nullopt;
        phones.push_back(std::move(client));
    }
    return phones;
}

void disconnectPhones(Phones& phones)
{
    // Every disconnect is started before any is awaited, so the phones close together rather than
    // one after another.
    for (auto& p : phones)
        p->disconnectFromServer();
    for (auto& p : phones)
        p->waitForDisconnected();
    phones.clear();
}

// Runs the event loop until done() or the timeout.
template <typename Done>
bool runUntil(Done done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        // Waiting at most 20 ms per call means the timeout is checked at least that often, even
        // when no events arrive.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

// When each phone first received a pushed message holding the marker.
class Arrivals {
public:
    explicit Arrivals(const Phones& phones) : times_(phones.size())
    {
        for (size_t i = 0; i < phones.size(); ++i) {
            // The phone is the context object, so each connection ends when its phone is
            // destroyed.
            QObject::connect(phones[i].get(), &phone::PhoneClient::replyReceived, phones[i].get(),
                             [this, i](const phone::Reply& reply) {
                                 // Skips phones already timed, replies before any expect(),
                                 // non-pushed replies, and pushes of an earlier round whose marker
                                 // differs.
                                 if (times_[i] || marker_.isEmpty() || !reply.isPushed() ||
                                     !reply.text.contains(marker_))
                                     return;
                                 times_[i] = Clock::now();
                                 ++count_;
                             });
        }
    }
    void expect(const QString& marker)
    {
        marker_ = marker;
        // Clearing every time and the count starts a new round; replies from then on are matched
        // against the new marker.
        std::fill(times_.begin(), times_.end(), std::nullopt);
        count_ = 0;
    }
    // Each phone increments the count at most once, so equality means every phone has a time.
    bool complete() const { return count_ == times_.size(); }
    // Dereferences the optionals, so first() and last() are meaningful only after complete(), when
    // every time is set.
    Clock::time_point first() const { return **std::min_element(times_.begin(), times_.end()); }
    Clock::time_point last() const { return **std::max_element(times_.begin(), times_.end()); }

private:
    std::vector<std::optional<Clock::time_point>> times_;
    size_t count_ = 0;
    QString marker_;
};

double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// Values are taken by value, so sorting leaves the caller's vector untouched.
double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    // Nearest rank with rounding: for 30 values, p 0.5 gives index 15 (14.5 + 0.5), and p 0.95
    // gives index 28 (27.55 + 0.5 = 28.05).
    const size_t i = std::min(values.size() - 1, static_cast<size_t>(p * (values.size() - 1) + 0.5));
    return values[i];
}

// Per counted round, first holds the milliseconds until the first phone got the push and all the
// milliseconds until the last phone did.
struct Latency {
    QString source;
    int phones = 0;
    int rounds = 0;
    std::vector<double> first, all;
};

enum class Source { Console, Phone };

// One message per round to the group, from the console or from the first
// phone of the group, which receives it too.
std::optional<Latency> measureLatency(BenchServer& server, Phones& phones, const QString& account, Source source,
                                      int rounds)
{
    Latency result{source == Source::Console ? QStringLiteral("console insert") : QStringLiteral("phone, command 14"),
                   int(phones.size()), rounds, {}, {}};
    Arrivals arrivals(phones);
    // Rounds start at -kWarmUpRounds, so the warm-up rounds come first and are dropped by the
    // check below.
    for (int round = -kWarmUpRounds; round < rounds; ++round) {
        // The marker is account, source (0 console, 1 phone) and round index, for example
        // group10-1-3 for the first counted phone round; being unique, it keeps late pushes from
        // other rounds from matching.
        const QString marker = QStringLiteral("%1-%2-%3").arg(account).arg(int(source)).arg(round + kWarmUpRounds);
        arrivals.expect(marker);
        Clock::time_point start;
        if (source == Source::Console) {
            server.postConsoleMessage(account, QStringLiteral("<Msg><Text>") + marker + QStringLiteral("</Text></Msg>"));
        } else {
            // For a phone, timing starts just before the first phone of the group writes command
            // 14; that phone is in the group and must receive the push too.
            start = Clock::now();
            phones.front()->send(QStringLiteral("<CreateMsgForCLIENT>") + marker +
                                 QStringLiteral("</CreateMsgForCLIENT><ClientIP>ALL</ClientIP>"));
        }
        if (!runUntil([&] { return arrivals.complete(); }, kRoundTimeoutMs))
            return std::nullopt;
        if (source == Source::Console)
            start = server.committedAt();
        // The replies each phone has collected are taken and their return value discarded.
        for (auto& p : phones)
            p->takeReplies();
        if (round < 0)
            continue;
        result.first.push_back(ms(arrivals.first() - start));
        result.all.push_back(ms(arrivals.last() - start));
    }
    return result;
}

struct Storm {
    int phones = 0;
    int groups = 0;
    int messagesPerPhone = 0;
    int messages = 0;
    qint64 deliveries = 0;
    double seconds = 0;
    int storedRows = 0;
};

// Every phone sends its messages to its group as fast as it can write them.
std::optional<Storm> measureStorm(BenchServer& server, int phoneCount, int groups, int perPhone, int& host)
{
    // Phones are split evenly and any remainder is dropped: 22 phones in 4 groups give 5 per group
    // and 20 phones in all.
    std::vector<Phones> groupPhones;
    for (int g = 0; g < groups; ++g) {
        auto phones = connectPhones(server.port(), QStringLiteral("storm%1").arg(g), phoneCount / groups, host);
        if (!phones)
            return std::nullopt;
        groupPhones.push_back(std::move(*phones));
    }
    const int groupSize = phoneCount / groups;
    Storm storm{groupSize * groups, groups, perPhone, groupSize * groups * perPhone, 0, 0, 0};
    // Each message reaches every phone of its group, the sender included: with 20 phones, 4 groups
    // and 50 messages each, that is 1000 messages and 5000 expected deliveries.
    const qint64 expected = qint64(storm.messages) * groupSize;
    // The latency rounds have already stored CHAT rows, so the storm's rows are counted as a
    // difference.
    const int rowsBefore = server.chatRows();

    qint64 delivered = 0;
    for (Phones& phones : groupPhones) {
        for (auto& p : phones) {
            // The lambda captures delivered by reference and increments it for every pushed reply
            // holding a storm message text.
            QObject::connect(p.get(), &phone::PhoneClient::replyReceived, p.get(), [&](const phone::Reply& reply) {
                if (reply.isPushed() && reply.text.contains(QLatin1String("<Text>storm ")))
                    ++delivered;
            });
        }
    }
    QElapsedTimer timer;
    timer.start();
    // Message m goes out from every phone of every group before message m + 1, so the groups'
    // writes interleave.
    for (int m = 0; m < perPhone; ++m) {
        for (Phones& phones : groupPhones) {
            for (auto& p : phones)
                p->send(QStringLiteral("<CreateMsgForCLIENT>storm %1</CreateMsgForCLIENT><ClientIP>ALL</ClientIP>").arg(m));
        }
    }
    const bool done = runUntil(
        [&] {
            for (Phones& phones : groupPhones) {
                for (auto& p : phones)
                    p->takeReplies();
            }
            return delivered >= expected;
        },
        kStormTimeoutMs);
    // Seconds, deliveries and stored rows are filled even after a timeout, but a timed-out storm
    // still returns nullopt.
    storm.seconds = timer.nsecsElapsed() / 1e9;
    storm.deliveries = delivered;
    storm.storedRows = server.chatRows() - rowsBefore;
    // Phones are disconnected on both outcomes before returning.
    for (Phones& phones : groupPhones)
        disconnectPhones(phones);
    if (!done)
        return std::nullopt;
    return storm;
}

// Returns the text after the first colon of the first line starting with key, with whitespace
// simplified, for example "model name : X" gives "X"; a missing file or key gives "unknown".
QString firstLineValue(const QString& file, const QString& key)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("unknown");
    for (const QString& line : QString::fromLatin1(f.readAll()).split(QLatin1Char('\n'))) {
        if (line.startsWith(key))
            return line.section(QLatin1Char(':'), 1).simplified();
    }
    return QStringLiteral("unknown");
}

QString machineText()
{
    QFile loadFile(QStringLiteral("/proc/loadavg"));
    // The first field of /proc/loadavg is the one-minute load average.
    const QString load = loadFile.open(QIODevice::ReadOnly)
        ? QString::fromLatin1(loadFile.readAll()).section(QLatin1Char(' '), 0, 0)
        : QStringLiteral("unknown");
    return QStringLiteral("%1 CPUs (nproc), %2; Qt %3; embedded Firebird; build %4; load average %5 when the run "
                          "began")
        .arg(sysconf(_SC_NPROCESSORS_ONLN))
        .arg(firstLineValue(QStringLiteral("/proc/cpuinfo"), QStringLiteral("model name")),
             QString::fromLatin1(qVersion()), QStringLiteral(PELMORA_BENCH_BUILD_TYPE), load);
}

// Builds the markdown section; the storm's rates divide messages and deliveries by the measured
// seconds.
QString section(const QString& command, const QString& machine, const QString& fileSystem,
                const std::vector<Latency>& latencies, const std::optional<Storm>& storm)
{
    QString text;
    QTextStream s(&text);
    s << "## Messaging\n\n"
      << "Run " << QDate::currentDate().toString(Qt::ISODate) << " with `" << command << "`.\n"
      << "Machine: " << machine << ". The database file lies on " << fileSystem
      << " and every commit goes to it with the database's forced writes.\n\n"
      << "Latency: the server (embedded database, listening socket, event push) runs on a thread of its own, the "
         "phones on the main thread, each logged in from its own 127.0.0.x address with the group's account. A "
         "console insert is timed from the return of its commit (the sentinel-guarded insert on the general "
         "runner) in the server's thread, command 14 from the moment the first phone of the group writes it; both "
         "end when the pushed message has arrived at the first and at the last phone of the group. "
      << kWarmUpRounds << " warm-up rounds are not counted.\n\n"
      << "| Written by | Phones | Rounds | First phone, median ms | First phone, p95 ms | All phones, median ms | "
         "All phones, p95 ms |\n"
      << "|---|---:|---:|---:|---:|---:|---:|\n";
    for (const Latency& l : latencies) {
        s << "| " << l.source << " | " << l.phones << " | " << l.rounds << " | "
          << QString::number(percentile(l.first, 0.5), 'f', 2) << " | "
          << QString::number(percentile(l.first, 0.95), 'f', 2) << " | "
          << QString::number(percentile(l.all, 0.5), 'f', 2) << " | "
          << QString::number(percentile(l.all, 0.95), 'f', 2) << " |\n";
    }
    s << "\nStorm: every phone writes all its command-14 messages to its group at once; the time runs from the "
         "first write until every phone of every group has received every message of its group.\n\n"
      << "| Phones | Groups | Messages per phone | Messages stored | Deliveries | Seconds | Messages/s | "
         "Deliveries/s |\n"
      << "|---:|---:|---:|---:|---:|---:|---:|---:|\n";
    if (storm) {
        s << "| " << storm->phones << " | " << storm->groups << " | " << storm->messagesPerPhone << " | "
          << storm->storedRows << " | " << storm->deliveries << " | " << QString::number(storm->seconds, 'f', 2)
          << " | " << QString::number(storm->messages / storm->seconds, 'f', 0) << " | "
          << QString::number(storm->deliveries / storm->seconds, 'f', 0) << " |\n";
    } else {
        // A failed storm still yields a row, so the section keeps both tables.
        s << "| failed | | | | | | | |\n";
    }
    return text;
}

// Replaces the "## Messaging" section of the results file (up to the next
// "## " heading), or appends it; the rest of the file is left as it is.
bool writeSection(const QString& path, const QString& section)
{
    QFile file(path);
    // An unreadable or missing file starts from a bare top heading.
    QString text = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll())
                                                  : QStringLiteral("# Benchmark results\n");
    file.close();
    // The heading must fill its line; with MultilineOption, ^ and $ match at each line.
    const QRegularExpression heading(QStringLiteral("^## Messaging[ \\t]*$"), QRegularExpression::MultilineOption);
    const QRegularExpressionMatch found = heading.match(text);
    if (found.hasMatch()) {
        const QRegularExpressionMatch next =
            QRegularExpression(QStringLiteral("^## "), QRegularExpression::MultilineOption).match(text, found.capturedEnd());
        const qsizetype end = next.hasMatch() ? next.capturedStart() : text.size();
        text.replace(found.capturedStart(), end - found.capturedStart(),
                     next.hasMatch() ? section + QLatin1Char('\n') : section);
    } else {
        // Appending keeps a blank line before the new section: text ending in one newline gets one
        // more, and text ending in none gets two.
        if (!text.endsWith(QLatin1String("\n\n")))
            text += text.endsWith(QLatin1Char('\n')) ? QStringLiteral("\n") : QStringLiteral("\n\n");
        text += section;
    }
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // QIODevice::write returns -1 on error.
    return file.write(text.toUtf8()) >= 0;
}

QList<int> parseCounts(const QString& text)
{
    QList<int> counts;
    // Empty parts are skipped, so "1,,10" gives 1 and 10; any part that is not a positive integer
    // empties the whole list, which main rejects.
    for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int n = part.toInt(&ok);
        if (!ok || n < 1)
            return {};
        counts << n;
    }
    return counts;
}

}  // namespace

int main(int argc, char** argv)
{
    pelmora::datetime::readLocalZoneOnce();  // as the program does
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Time from a committed CHAT row to the pushed bytes at the phones of its group, and a message storm. "
        "Writes the \"Messaging\" section of bench/RESULTS.md."));
    parser.addHelpOption();
    const QCommandLineOption phonesOption(QStringLiteral("phones"), QStringLiteral("Group sizes (default 1,10,100)."),
                                          QStringLiteral("list"), QStringLiteral("1,10,100"));
    const QCommandLineOption roundsOption(QStringLiteral("rounds"), QStringLiteral("Rounds per size (default 30)."),
                                          QStringLiteral("n"), QStringLiteral("30"));
    const QCommandLineOption stormOption(QStringLiteral("storm-phones"),
                                         QStringLiteral("Phones of the storm (default 20)."), QStringLiteral("n"),
                                         QStringLiteral("20"));
    const QCommandLineOption groupsOption(QStringLiteral("storm-groups"),
                                          QStringLiteral("Accounts the storm's phones are split into (default 4)."),
                                          QStringLiteral("n"), QStringLiteral("4"));
    const QCommandLineOption messagesOption(QStringLiteral("storm-messages"),
                                            QStringLiteral("Messages per storm phone (default 50)."),
                                            QStringLiteral("n"), QStringLiteral("50"));
    const QCommandLineOption resultsOption(QStringLiteral("results"),
                                           QStringLiteral("Results file to update (default bench/RESULTS.md)."),
                                           QStringLiteral("path"), QStringLiteral(PELMORA_BENCH_RESULTS));
    const QCommandLineOption noWriteOption(QStringLiteral("no-write"), QStringLiteral("Only print the results."));
    parser.addOptions({phonesOption, roundsOption, stormOption, groupsOption, messagesOption, resultsOption,
                       noWriteOption});
    parser.process(app);

    const QList<int> sizes = parseCounts(parser.value(phonesOption));
    // toInt yields 0 for text that is not a number, which the checks below reject.
    const int rounds = parser.value(roundsOption).toInt();
    const int stormPhones = parser.value(stormOption).toInt();
    const int groups = parser.value(groupsOption).toInt();
    const int perPhone = parser.value(messagesOption).toInt();
    // Latency groups and the storm each start again at kFirstHost after the previous phones have
    // disconnected, so only the largest of them has to fit the address range.
    int needed = stormPhones;
    for (int n : sizes)
        needed = std::max(needed, n);
    // stormPhones >= groups keeps each storm group at least one phone.
    if (sizes.isEmpty() || rounds < 1 || groups < 1 || stormPhones < groups || perPhone < 1 ||
        needed + kFirstHost > 254) {
        out() << "bad options: group sizes and the storm's phones must each be 1 to 252, groups at most the phones\n";
        return UsageError;
    }

    const QString machine = machineText();
    QTemporaryDir folder;
    QStringList accounts;
    for (int n : sizes)
        accounts << QStringLiteral("group%1").arg(n);
    for (int g = 0; g < groups; ++g)
        accounts << QStringLiteral("storm%1").arg(g);
    // run() appends "SET.INI" directly to the folder, hence the trailing slash; the client limit
    // is one above the largest number of phones connected at once.
    BenchServer server(folder.path() + QLatin1Char('/'), accounts, needed + 1);
    server.start();
    if (!server.waitUntilListening()) {
        out() << "the server did not start: " << server.error() << '\n';
        return RunFailure;
    }

    std::vector<Latency> latencies;
    for (int n : sizes) {
        // The previous group's phones have disconnected, so addresses start again at 127.0.0.2.
        int host = kFirstHost;
        const QString account = QStringLiteral("group%1").arg(n);
        auto phones = connectPhones(server.port(), account, n, host);
        if (!phones) {
            out() << "phones of " << account << " could not log in\n";
            return RunFailure;
        }
        // Both sources are measured on the same logged-in phones, console first.
        for (Source source : {Source::Console, Source::Phone}) {
            auto latency = measureLatency(server, *phones, account, source, rounds);
            if (!latency) {
                out() << "a message did not reach all " << n << " phones within " << kRoundTimeoutMs << " ms\n";
                return RunFailure;
            }
            out() << latency->source << ", " << n << " phones: first " << percentile(latency->first, 0.5)
                  << " ms, all " << percentile(latency->all, 0.5) << " ms (medians)\n";
            out().flush();
            latencies.push_back(std::move(*latency));
        }
        disconnectPhones(*phones);
    }

    int host = kFirstHost;
    const std::optional<Storm> storm = measureStorm(server, stormPhones, groups, perPhone, host);
    if (storm)
        out() << "storm: " << storm->messages << " messages, " << storm->deliveries << " deliveries in "
              << storm->seconds << " s\n";
    else
        out() << "storm: not every delivery arrived within " << kStormTimeoutMs << " ms\n";

    // folder is declared before server, so at scope end the server is destroyed, and its thread
    // finished, before the temporary directory is removed.
    server.finish();
    server.wait();

    const QString command = QStringLiteral("bench-messaging --phones %1 --rounds %2 --storm-phones %3 --storm-groups %4 "
                                           "--storm-messages %5")
                                .arg(parser.value(phonesOption))
                                .arg(rounds)
                                .arg(stormPhones)
                                .arg(groups)
                                .arg(perPhone);
    // The file system type is read while the temporary directory still exists.
    const QString fileSystem = QString::fromLatin1(QStorageInfo(folder.path()).fileSystemType());
    const QString text = section(command, machine, fileSystem, latencies, storm);
    out() << '\n' << text;
    if (!parser.isSet(noWriteOption)) {
        const QString path = parser.value(resultsOption);
        if (!writeSection(path, text)) {
            out() << "could not write " << path << '\n';
            return RunFailure;
        }
        out() << "\nwritten to " << path << '\n';
    }
    // A failed storm still has its section printed and written, but the exit code reports the
    // failure.
    return storm ? Ok : RunFailure;
}
