// bench-browsing: phones walking a generated 10,000-row menu table on the
// Pelmora server (embedded database in a temporary program folder), and the
// same request sequence against a loopback echo server for the limit of the
// machine (a fixed short reply, and the server's own replies recorded once).
// With --database, the same table on a Firebird server too: each
// phone count then runs on the embedded database and on the server's, one
// after the other. With --instances, the table on a Firebird server (the one
// --database names, or a private one with --private-server) is served by
// `pelmora --headless` processes instead: each count of instances in turn,
// the phones spread over them, and with --haproxy the same again through
// HAProxy (the shipped example configuration, send-proxy-v2).
#include "platform/DateTimeText.h"
#include "BrowsingLoad.h"
#include "PrivateFirebirdServer.h"
#include "EchoServer.h"
#include "Codec.h"
#include "PhoneClient.h"

#include "store/ProgramState.h"
#include "menu/MenuModel.h"
#include "platform/ProgramFolder.h"
#include "server/PhoneServer.h"
#include "server/Reboot.h"
#include "store/Creation.h"
#include "store/DataModule.h"
#include "store/Schema.h"
#include "platform/ProfileFile.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QRandomGenerator>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTextStream>
#include <QProcess>
#include <QTcpSocket>
#include <QThread>
#include <QStandardPaths>

#include <csignal>
#include <sys/prctl.h>

#include <sys/resource.h>
#include <unistd.h>

using namespace pelmora;
using namespace pelmora::bench;

namespace {

// The account uses this name as both its login and its password, both in the client row and in the
// phones' settings.
const QString kTable = QStringLiteral("BENCH");
const QString kLogin = QStringLiteral("bench");

// One stdout stream shared by all output; rows flush it so progress shows during long passes.
QTextStream& out()
{
    static QTextStream stream(stdout);
    return stream;
}

// The servers get a Reboot that refuses every restart request by returning false.
class NoReboot : public Reboot {
public:
    bool restartComputer() override { return false; }
};

// Raises the soft limit on open files to the hard limit, because every phone holds a socket.
// Failures are ignored and the soft limit stays as it was.
void raiseDescriptorLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// Asks the system for an unused port by listening on port 0; the probe closes when it goes out of
// scope and returns that port number.
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::AnyIPv4, 0);
    return probe.serverPort();
}

QString itemText(int x)
{
    // Mixed Cyrillic and Latin text, so item details carry non-ASCII characters.
    static const QString words = QStringLiteral("Текст позиции меню, item text of the menu row. ");
    QString text = QStringLiteral("#%1 ").arg(x);
    // The row number prefix keeps each text distinct; the words repeat until the text reaches at
    // least 250 characters, then it is cut to exactly 250.
    while (text.size() < 250)
        text += words;
    return text.left(250);
}

// Root at 1; `groups` menu groups under it, each with `items` text items
// of 250 characters (three detail pieces).
void fillTable(TDANI& data, int groups, int items)
{
    // Creates the table, registers it as table number 1 and writes the rows in one transaction.
    // TM_Y is the depth (root 1, group 2, item 3) and TM_XMAIN the parent. x keeps counting, so
    // group g sits at 2 + g × (items + 1), the same formula as Driver::groupPosition. With 100
    // items, group 0 is at 2 with items 3..102, and group 1 is at 103.
    Runner& runner = data.RIZNE;
    for (const QStringList& statement : schema::menuTableStatements(kTable))
        runner.runOnce(statement);
    runner.runOnce({QStringLiteral("INSERT INTO LIST_MAINTABLE (LM_NUMBER, LM_NAMETABLE) VALUES (1, ?)")}, {kTable});
    const QStringList insert = {
        QStringLiteral("INSERT INTO ") + kTable,
        QStringLiteral("(TM_X, TM_Y, TM_XMAIN, TM_STATUS, TM_NAME, TM_PATH) VALUES (?, ?, ?, ?, ?, ?)")};
    runner.begin();
    runner.run(insert, {1, 1, 0, QStringLiteral("M+"), QStringLiteral("Главное меню"), QVariant()});
    int x = 2;
    for (int g = 0; g < groups; ++g) {
        const int group = x++;
        runner.run(insert, {group, 2, 1, QStringLiteral("M+"), QStringLiteral("Группа %1").arg(g + 1),
                            QStringLiteral("Group description")});
        for (int i = 0; i < items; ++i, ++x)
            runner.run(insert, {x, 3, group, QStringLiteral("T+"), QStringLiteral("Item %1").arg(x), itemText(x)});
    }
    runner.commit();
}

// A photograph-like JPEG: gradients with noise, quality 92.
bool writeBigPicture(const QString& path, QSize size)
{
    // A null image means the size could not be allocated, and the caller reports the failure.
    QImage image(size, QImage::Format_RGB888);
    if (image.isNull())
        return false;
    // Fixed seed: every run writes the same picture.
    QRandomGenerator random(7);
    for (int y = 0; y < size.height(); ++y) {
        uchar* line = image.scanLine(y);
        for (int x = 0; x < size.width(); ++x) {
            // Noise from 0 to 47 on top of each channel's gradient; the & 0xFF makes values that
            // run past 255 wrap around.
            const int noise = int(random.bounded(48u));
            line[3 * x] = uchar((x * 255 / size.width() + noise) & 0xFF);
            line[3 * x + 1] = uchar((y * 255 / size.height() + noise) & 0xFF);
            line[3 * x + 2] = uchar(((x + y) * 127 / (size.width() + size.height()) + noise) & 0xFF);
        }
    }
    return image.save(path, "JPEG", 92);
}

// A group of `count` picture items after the browsing groups, each naming
// its own hard link to the same file: every link is a picture not yet
// cached. Returns the TM_X of the first item.
int addPictureItems(TDANI& data, int groups, int items, const QString& file, int count)
{
    // The picture group takes the next free TM_X after the browsing groups. With 99 groups of 100
    // items that is 9901, and the first picture is 9902. A failed link returns 0, which the caller
    // takes as failure.
    Runner& runner = data.RIZNE;
    const QStringList insert = {
        QStringLiteral("INSERT INTO ") + kTable,
        QStringLiteral("(TM_X, TM_Y, TM_XMAIN, TM_STATUS, TM_NAME, TM_PATH) VALUES (?, ?, ?, ?, ?, ?)")};
    const int group = 2 + groups * (items + 1);
    runner.begin();
    runner.run(insert, {group, 2, 1, QStringLiteral("M+"), QStringLiteral("Pictures"), QVariant()});
    for (int i = 0; i < count; ++i) {
        const QString link = file + QStringLiteral(".%1.jpg").arg(i);
        if (::link(QFile::encodeName(file).constData(), QFile::encodeName(link).constData()) != 0)
            return 0;
        // Each picture item has status R- and its link's path followed by CRLF in TM_PATH.
        runner.run(insert, {group + 1 + i, 3, group, QStringLiteral("R-"), QStringLiteral("Picture %1").arg(i),
                            link + QStringLiteral("\r\n")});
    }
    runner.commit();
    return group + 1;
}

// One phone server with its database: the embedded one, or one on a
// Firebird server.
struct Site {
    // Members are built in declaration order, so data exists before state is built from it; the
    // server, declared last, is destroyed first.
    QString label;
    TDANI data;
    ProgramState state{data};
    NoReboot reboot;
    std::unique_ptr<PhoneServer> server;
};

// Creates the database (`database` empty: embedded DEMO.GDB in the program
// folder), writes the table and the account, starts the phone server.
bool prepareSite(Site& site, const QString& database, const QString& password, int maxClient, int groups,
                 int items, quint16 webPort = 0)
{
    // A non-empty password replaces the creation default; fields.passBase is then copied into the
    // settings used to reopen the database.
    CreationFields fields;
    if (!password.isEmpty())
        fields.passBase = password;
    const bool first = database.isEmpty();
    const CreationResult created = createInitialDatabase(site.data, fields, programFolder(), first, database);
    if (created.outcome != CreationOutcome::Created) {
        out() << site.label << ": the database could not be created: " << created.detail << '\n';
        return false;
    }
    // The database is closed after creation and reopened below with the settings this benchmark
    // chooses.
    site.data.disconnectDatabase();
    site.state.settings.load(programPath(QStringLiteral("SET.INI")));
    site.state.settings.database = database;
    site.state.settings.passBase = fields.passBase;
    site.state.settings.maxClientText = QString::number(maxClient);
    // The phone port is picked again while it collides with the WebSocket port chosen by the
    // caller.
    site.state.settings.portText = QString::number(freePort());
    while (webPort != 0 && webPort == site.state.settings.port())
        site.state.settings.portText = QString::number(freePort());
    site.state.settings.webPortText = webPort ? QString::number(webPort) : QStringLiteral("0");
    if (const auto failure = site.data.openDatabase(site.state.settings, site.state.activeTable)) {
        out() << site.label << ": " << *failure << ' ' << site.data.lastOpenError() << '\n';
        return false;
    }
    site.state.databaseOpen = true;

    QElapsedTimer fill;
    fill.start();
    fillTable(site.data, groups, items);
    // The account's allowed tables name only the benchmark table, in a <DT> element.
    site.data.RIZNE.runOnce({QStringLiteral("INSERT INTO CLIENT (TC_NAMECLIENT, TC_LOGIN, TC_PASS, TC_SETDODATK) "
                                            "VALUES (?, ?, ?, ?)")},
                            {kLogin, kLogin, kLogin, QStringLiteral("<DT>") + kTable + QStringLiteral("</DT>\r\n")});
    // Only the first violation is printed; an empty list prints "tree sound".
    const QStringList violations = menu::checkTreeInvariants(site.data.RIZNE, kTable);
    // The row count matches fillTable: 1 + 99 × 101 = 10,000 for the default 99 groups of 100
    // items.
    out() << site.label << ": table " << kTable << ", " << 1 + groups * (items + 1) << " rows written in "
          << QString::number(fill.elapsed() / 1000.0, 'f', 1) << " s, "
          << (violations.isEmpty() ? QStringLiteral("tree sound") : violations.first()) << '\n';
    return true;
}

bool startSite(Site& site)
{
    site.server = std::make_unique<PhoneServer>(site.state, site.reboot, [] {});
    // The server is started with Confirm::Skip. A failure leaves site.server set but not running.
    if (!site.server->control.start(ServerControl::Confirm::Skip)) {
        out() << site.label << ": the server did not start\n";
        return false;
    }
    return true;
}

// The server's replies to one phone's login, table opening and one round of
// the four requests, as they go on the wire, for an echo server that sends
// the same bytes without doing the work. Empty when a step fails.
struct RecordedReplies {
    QList<QByteArray> first;
    QList<QByteArray> cycle;
};

RecordedReplies recordReplies(quint16 port)
{
    phone::PhoneClient client;
    client.setLocalAddress(QHostAddress(QStringLiteral("127.0.0.1")));
    if (!client.connectTo(QStringLiteral("127.0.0.1"), port) || !client.waitForLoginRequest())
        return {};
    RecordedReplies recorded;
    const auto take = [&](QList<QByteArray>& into) {
        const auto reply = client.waitForReply();
        if (!reply)
            return false;
        into << reply->wire + phone::codec::kFrameEnd;
        return true;
    };
    client.loginClient(kLogin, kLogin, 240, 320);
    if (!take(recorded.first))
        return {};
    client.send(QStringLiteral("<OpenTableClient>") + kTable + QStringLiteral("</OpenTableClient>"));
    if (!take(recorded.first))
        return {};
    // The same requests as a browsing phone's first round (group 0).
    const int group = 2;
    for (const QString& request :
         {QStringLiteral("<ReadMenu>"), QStringLiteral("<ReadMenu_Next>%1</ReadMenu_Next>").arg(group),
          QStringLiteral("<ReadMenu_Detail>%1</ReadMenu_Detail>").arg(group + 1), QStringLiteral("<ReadMenu_Back>")}) {
        client.send(request);
        if (!take(recorded.cycle))
            return {};
    }
    client.disconnectFromServer();
    return recorded;
}

void printHeader()
{
    // The column order must match printRow.
    out() << "| phones | server | ready | requests/s | p50 | p99 | list p50 | next p50 | detail p50 | back p50 "
             "| server CPU/request | phones CPU/request | trouble |\n";
    out() << "|---:|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|\n";
}

void printRow(const QString& server, const BrowsingResult& r)
{
    // Latencies are printed in milliseconds with three decimals; CPU per request uses one decimal,
    // or "-" when it was not measured.
    auto ms = [](double value) { return QString::number(value, 'f', 3) + QStringLiteral(" ms"); };
    const QString trouble = r.wrongAnswers == 0 && r.closedByServer == 0
        ? QStringLiteral("none")
        : QStringLiteral("%1 wrong answers, %2 closed").arg(r.wrongAnswers).arg(r.closedByServer);
    auto us = [](double value) {
        return value < 0 ? QStringLiteral("-") : QString::number(value, 'f', 1) + QStringLiteral(" µs");
    };
    out() << "| " << r.phones << " | " << server << " | " << r.ready << " | "
          << QString::number(r.requestsPerSecond(), 'f', 0) << " | " << ms(r.latencyMs(0.5)) << " | "
          << ms(r.latencyMs(0.99)) << " | " << ms(r.latencyMs(List, 0.5)) << " | " << ms(r.latencyMs(Next, 0.5))
          << " | " << ms(r.latencyMs(Detail, 0.5)) << " | " << ms(r.latencyMs(Back, 0.5)) << " | "
          << us(r.serverCpuPerRequestUs()) << " | " << us(r.phonesCpuPerRequestUs()) << " | " << trouble << " |\n";
    // The picture row appears only in passes with picture phones, giving their count of answers
    // and their own percentiles.
    if (!r.pictureLatenciesNs.empty())
        out() << "|  | picture phones' details | | " << r.pictureLatenciesNs.size() << " in "
              << QString::number(r.seconds, 'f', 1) << " s | " << ms(r.pictureLatencyMs(0.5)) << " | "
              << ms(r.pictureLatencyMs(0.99)) << " | | | | | | | |\n";
    out().flush();
}

// A comma-separated list of counts from 1 to `most`; empty when an entry
// is not one.
QList<int> countList(const QString& text, int most)
{
    // A part that is not a number reads as 0 and is rejected, and so is an empty text. For
    // example, "1,10,300" with a limit of 250 gives an empty list, which callers treat as invalid
    // input.
    QList<int> counts;
    for (const QString& part : text.split(QLatin1Char(','))) {
        const int n = part.toInt();
        if (n < 1 || n > most)
            return {};
        counts << n;
    }
    return counts;
}

// --- Several headless servers on one database -----------------------------

// User + system CPU seconds of a process so far (0 when it is gone).
double cpuSeconds(qint64 pid)
{
    // Returns 0 for a pid that has no /proc entry, including 0, so the deltas for an absent
    // process print as 0.0.
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray stat = file.readAll();
    // The process name in parentheses may contain spaces, so parsing starts after the last ')'.
    // fields[0] is then the state, and fields[11] and fields[12] are user and system time in clock
    // ticks.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    // The first three fields of /proc/loadavg: the 1-, 5- and 15-minute averages.
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2)
                                          : QStringLiteral("unknown");
}

// A `pelmora --headless` on the database, its work report in a file.
struct Instance {
    // Each instance gets its own temporary home with its own SET.INI and logs; the directory is
    // passed as --home.
    QString name;
    quint16 port = 0;
    QTemporaryDir home;
    QProcess process;

    // Writes the instance's settings, starts the process and waits up to 60 s, polling out.log
    // every 50 ms for "Launch server". The wait stops early if the process exits, and err.log is
    // then printed.
    bool start(const QString& database, const QString& password, int maxClient)
    {
        port = freePort();
        ProfileFile ini(home.filePath(QStringLiteral("SET.INI")));
        ini.writeString(QStringLiteral("BASESET"), QStringLiteral("loginbase"), QStringLiteral("SYSDBA"));
        ini.writeString(QStringLiteral("BASESET"), QStringLiteral("passbase"), password);
        ini.writeString(QStringLiteral("BASESET"), QStringLiteral("database"), database);
        ini.writeString(QStringLiteral("MAINSET"), QStringLiteral("PORT"), QString::number(port));
        ini.writeString(QStringLiteral("MAINSET"), QStringLiteral("MAXCLIENT"), QString::number(maxClient));
        ini.writeString(QStringLiteral("MAINSET"), QStringLiteral("WEBPORT"), QStringLiteral("0"));
        ini.writeString(QStringLiteral("MAINSET"), QStringLiteral("SERVERNAME"), name);
        // The phones use 127.0.0.2 and up; only HAProxy comes from 127.0.0.1.
        ini.writeString(QStringLiteral("MAINSET"), QStringLiteral("PROXYFROM"), QStringLiteral("127.0.0.1"));
        process.setStandardOutputFile(home.filePath(QStringLiteral("out.log")));
        process.setStandardErrorFile(home.filePath(QStringLiteral("err.log")));
        // PR_SET_PDEATHSIG makes the kernel kill the child when the benchmark process dies.
        process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        process.start(QStringLiteral(PELMORA_BINARY_DIR "/pelmora"),
                      {QStringLiteral("--headless"), QStringLiteral("--home"), home.path()});
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 60000 && process.state() != QProcess::NotRunning) {
            QFile log(home.filePath(QStringLiteral("out.log")));
            if (log.open(QIODevice::ReadOnly) && log.readAll().contains("Launch server"))
                return true;
            QThread::msleep(50);
        }
        QFile err(home.filePath(QStringLiteral("err.log")));
        err.open(QIODevice::ReadOnly);
        out() << name << ": the server did not start: " << err.readAll() << '\n';
        return false;
    }
    // Asks the process to end, then kills it if it has not ended within 30 s.
    void stop()
    {
        process.terminate();
        if (!process.waitForFinished(30000))
            process.kill();
    }
};

// HAProxy with the shipped example configuration in front of `instances`.
struct Balancer {
    // Each balancer has its own port and a temporary directory for the rewritten configuration and
    // its log.
    quint16 port = 0;
    QTemporaryDir dir;
    QProcess process;

    bool start(const std::vector<std::unique_ptr<Instance>>& instances, int count)
    {
        const QString haproxy = QStandardPaths::findExecutable(
            QStringLiteral("haproxy"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")});
        QFile shipped(QStringLiteral(PELMORA_SOURCE_DIR "/packaging/haproxy-pelmora.cfg"));
        if (haproxy.isEmpty() || !shipped.open(QIODevice::ReadOnly)) {
            out() << "HAProxy or its example configuration is missing (scripts/install-deps)\n";
            return false;
        }
        port = freePort();
        QString config = QString::fromUtf8(shipped.readAll());
        config.replace(QStringLiteral("bind *:25000"), QStringLiteral("bind 127.0.0.1:%1").arg(port));
        const QStringList names{QStringLiteral("25001"), QStringLiteral("25002")};
        QStringList lines = config.split(QLatin1Char('\n'));
        for (int i = 0; i < names.size(); ++i) {
            for (QString& line : lines) {
                if (!line.contains(QStringLiteral("127.0.0.1:") + names[i]))
                    continue;
                if (i < count)
                    line.replace(QStringLiteral("127.0.0.1:") + names[i],
                                 QStringLiteral("127.0.0.1:%1").arg(instances[size_t(i)]->port));
                else
                    line = QStringLiteral("    # (instance %1 not used)").arg(i + 1);
            }
        }
        QFile file(dir.filePath(QStringLiteral("haproxy.cfg")));
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(lines.join(QLatin1Char('\n')).toUtf8());
        file.close();
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.setStandardOutputFile(dir.filePath(QStringLiteral("haproxy.log")));
        process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        // -db keeps HAProxy in the foreground, so QProcess tracks it and its output goes to the
        // log.
        process.start(haproxy, {QStringLiteral("-f"), file.fileName(), QStringLiteral("-db")});
        QElapsedTimer clock;
        clock.start();
        // Polls the front port for up to 10 s; a connection means HAProxy is listening.
        while (clock.elapsed() < 10000 && process.state() != QProcess::NotRunning) {
            QTcpSocket probe;
            probe.connectToHost(QStringLiteral("127.0.0.1"), port);
            if (probe.waitForConnected(100)) {
                QThread::msleep(1500);  // the health checks see the servers up
                return true;
            }
        }
        out() << "HAProxy did not start\n";
        return false;
    }
    void stop()
    {
        process.terminate();
        process.waitForFinished(10000);
    }
};

void printScaleHeader()
{
    out() << "| phones | mix | servers | requests/s | p50 | p99 | trouble | CPU s: pelmora (each) | firebird | haproxy "
             "| phones (bench) | load |\n";
    out() << "|---:|---|---|---:|---:|---:|---|---|---:|---:|---:|---|\n";
}

// Runs the passes of --instances: for each phone count and mix, each count
// of instances directly and (with haproxy) through the balancer.
int runScaleOut(const QList<int>& counts, const QList<int>& instanceCounts, bool withBalancer,
                const QStringList& mixes, BrowsingSettings settings, const QString& database,
                const QString& password, qint64 firebirdPid)
{
    // The largest count of instances is started once and shared by every pass; a pass with n
    // instances uses the first n. Each instance allows 10 connections more than the largest phone
    // count.
    const int most = *std::max_element(instanceCounts.begin(), instanceCounts.end());
    const int maxClient = *std::max_element(counts.begin(), counts.end()) + 10;
    std::vector<std::unique_ptr<Instance>> instances;
    for (int i = 0; i < most; ++i) {
        auto instance = std::make_unique<Instance>();
        instance->name = QStringLiteral("i%1").arg(i + 1);
        if (!instance->start(database, password, maxClient))
            return 1;
        instances.push_back(std::move(instance));
    }
    std::vector<std::unique_ptr<Balancer>> balancers;
    // One balancer per entry of instanceCounts, in the same order, so balancers[k] goes with
    // instanceCounts[k]. The n > 2 test comes first, so start is called only with 1 or 2.
    if (withBalancer) {
        for (int n : instanceCounts) {
            auto balancer = std::make_unique<Balancer>();
            if (n > 2 || !balancer->start(instances, n)) {
                out() << "the HAProxy passes take 1 or 2 instances\n";
                return 1;
            }
            balancers.push_back(std::move(balancer));
        }
    }
    out() << "instances started: ";
    for (const auto& instance : instances)
        out() << instance->name << " on " << instance->port << " (pid " << instance->process.processId() << ") ";
    out() << "\n\n";
    printScaleHeader();
    // settings is this function's own copy, so the changes made for a pass stay inside
    // runScaleOut.
    const auto pass = [&](int phones, const QString& mix, int n, const Balancer* balancer) {
        settings.phones = phones;
        settings.tablesOnly = mix == QLatin1String("tables");
        settings.ports.clear();
        if (balancer)
            settings.ports << balancer->port;
        else
            for (int i = 0; i < n; ++i)
                settings.ports << instances[size_t(i)]->port;
        // CPU times of every instance, Firebird, HAProxy and this process are read before and
        // after the pass; the row shows the differences.
        std::vector<double> before;
        for (const auto& instance : instances)
            before.push_back(cpuSeconds(instance->process.processId()));
        const double firebirdBefore = cpuSeconds(firebirdPid);
        const double balancerBefore = balancer ? cpuSeconds(balancer->process.processId()) : 0;
        const double selfBefore = cpuSeconds(QCoreApplication::applicationPid());
        // Sampled before the pass, so it shows the load the pass started under.
        const QString load = loadAverage();
        const BrowsingResult r = runBrowsing(settings);
        QStringList each;
        for (size_t i = 0; i < instances.size(); ++i)
            each << QString::number(cpuSeconds(instances[i]->process.processId()) - before[i], 'f', 1);
        auto ms = [](double value) { return QString::number(value, 'f', 2) + QStringLiteral(" ms"); };
        // Unlike printRow, a phone that did not get ready also counts as trouble here.
        const QString trouble = r.wrongAnswers == 0 && r.closedByServer == 0 && r.ready == phones
            ? QStringLiteral("none")
            : QStringLiteral("%1 ready, %2 wrong, %3 closed").arg(r.ready).arg(r.wrongAnswers).arg(r.closedByServer);
        out() << "| " << phones << " | " << mix << " | " << n << (balancer ? " via HAProxy" : " direct") << " | "
              << QString::number(r.requestsPerSecond(), 'f', 0) << " | " << ms(r.latencyMs(0.5)) << " | "
              << ms(r.latencyMs(0.99)) << " | " << trouble << " | " << each.join(QStringLiteral(" / ")) << " | "
              << QString::number(cpuSeconds(firebirdPid) - firebirdBefore, 'f', 1) << " | "
              << (balancer ? QString::number(cpuSeconds(balancer->process.processId()) - balancerBefore, 'f', 1)
                           : QStringLiteral("-"))
              << " | " << QString::number(cpuSeconds(QCoreApplication::applicationPid()) - selfBefore, 'f', 1)
              << " | " << load << " |\n";
        out().flush();
    };
    // Phone counts form the outer loop, then mixes, then instance counts, each run directly and
    // then through its balancer.
    for (int phones : counts) {
        for (const QString& mix : mixes) {
            for (size_t k = 0; k < size_t(instanceCounts.size()); ++k) {
                pass(phones, mix, instanceCounts[int(k)], nullptr);
                if (withBalancer)
                    pass(phones, mix, instanceCounts[int(k)], balancers[k].get());
            }
        }
    }
    for (auto& balancer : balancers)
        balancer->stop();
    for (auto& instance : instances)
        instance->stop();
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    pelmora::datetime::readLocalZoneOnce();  // as the program does
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Phones browsing a generated menu table, and the loopback limit"));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("phones"), QStringLiteral("Comma-separated phone counts."), QStringLiteral("list"),
                      QStringLiteral("1,10,100")});
    parser.addOption({QStringLiteral("seconds"), QStringLiteral("Seconds of each pass."), QStringLiteral("s"),
                      QStringLiteral("10")});
    parser.addOption({QStringLiteral("groups"), QStringLiteral("Groups under the root."), QStringLiteral("n"),
                      QStringLiteral("99")});
    parser.addOption({QStringLiteral("items"), QStringLiteral("Items in each group."), QStringLiteral("n"),
                      QStringLiteral("100")});
    parser.addOption({QStringLiteral("picture-phones"),
                      QStringLiteral("Also run each count with this many phones asking for pictures not yet cached."),
                      QStringLiteral("n"), QStringLiteral("0")});
    parser.addOption({QStringLiteral("websocket"),
                      QStringLiteral("Also run each count with the phones on the browser app's port (WebSocket).")});
    parser.addOption({QStringLiteral("picture-size"), QStringLiteral("Size of their picture file."),
                      QStringLiteral("WxH"), QStringLiteral("8000x6000")});
    parser.addOption({QStringLiteral("picture-files"),
                      QStringLiteral("Distinct picture files (hard links); more than all passes ask for."),
                      QStringLiteral("n"), QStringLiteral("1000")});
    parser.addOption({QStringLiteral("database"),
                      QStringLiteral("Also browse the table on this Firebird server's database (host/port:/path), "
                                     "created there; it must not exist yet."),
                      QStringLiteral("connection")});
    parser.addOption({QStringLiteral("password"), QStringLiteral("SYSDBA's password on that server."),
                      QStringLiteral("password")});
    parser.addOption({QStringLiteral("private-server"),
                      QStringLiteral("Start a private Firebird server (the tests' recipe) for --instances.")});
    parser.addOption({QStringLiteral("instances"),
                      QStringLiteral("Serve the table on the Firebird server with these counts of `pelmora --headless` "
                                     "processes, the phones spread over them (e.g. 1,2)."),
                      QStringLiteral("list")});
    parser.addOption({QStringLiteral("haproxy"),
                      QStringLiteral("With --instances: each count also through HAProxy (1 or 2 instances).")});
    parser.addOption({QStringLiteral("mix"),
                      QStringLiteral("With --instances: browse (the menu walk), tables (<ReadListDostupTable> only), "
                                     "or both."),
                      QStringLiteral("mix"), QStringLiteral("both")});
    parser.process(app);

    const QList<int> counts = countList(parser.value(QStringLiteral("phones")), 250);
    if (counts.isEmpty()) {
        out() << "phone counts must be 1 to 250 (one loopback address each)\n";
        return 2;
    }
    // A value that is not a number reads as 0 and fails the positivity check below.
    const double seconds = parser.value(QStringLiteral("seconds")).toDouble();
    const int groups = parser.value(QStringLiteral("groups")).toInt();
    const int items = parser.value(QStringLiteral("items")).toInt();
    if (seconds <= 0 || groups < 1 || items < 1) {
        out() << "seconds, groups and items must be positive\n";
        return 2;
    }
    const int picturePhones = parser.value(QStringLiteral("picture-phones")).toInt();
    const int pictureFiles = parser.value(QStringLiteral("picture-files")).toInt();
    const QStringList sizeParts = parser.value(QStringLiteral("picture-size")).split(QLatin1Char('x'));
    // "8000x6000" gives 8000 by 6000; any text without exactly one x gives an invalid size, which
    // isEmpty rejects.
    const QSize pictureSize = sizeParts.size() == 2 ? QSize(sizeParts[0].toInt(), sizeParts[1].toInt()) : QSize();
    if (picturePhones < 0 || picturePhones > 50 || pictureFiles < 1 || pictureSize.isEmpty()) {
        out() << "picture phones must be 0 to 50, picture files positive, the size WxH\n";
        return 2;
    }
    raiseDescriptorLimit();

    // Everything, including the embedded database, the picture and its links, lives in this
    // temporary folder, which QTemporaryDir removes when main returns.
    QTemporaryDir home;
    setProgramFolder(home.path());
    BrowsingSettings settings;
    settings.login = kLogin;
    settings.password = kLogin;
    settings.table = kTable;
    settings.groups = groups;
    settings.itemsPerGroup = items;
    settings.seconds = seconds;

    // The --instances path returns from here; none of the single-server passes below run.
    if (parser.isSet(QStringLiteral("instances"))) {
        const QList<int> instanceCounts = countList(parser.value(QStringLiteral("instances")), 8);
        if (instanceCounts.isEmpty()) {
            out() << "instance counts must be 1 to 8\n";
            return 2;
        }
        const QString mix = parser.value(QStringLiteral("mix"));
        const QStringList mixes = mix == QLatin1String("both") ? QStringList{QStringLiteral("browse"), QStringLiteral("tables")}
                                                               : QStringList{mix};
        // The mix list above is built before this check but used only after it.
        if (mix != QLatin1String("both") && mix != QLatin1String("browse") && mix != QLatin1String("tables")) {
            out() << "--mix is browse, tables or both\n";
            return 2;
        }
        std::unique_ptr<test::PrivateFirebirdServer> firebird;
        QString database = parser.value(QStringLiteral("database"));
        QString password = parser.value(QStringLiteral("password"));
        // A private server replaces any --database and --password given.
        if (parser.isSet(QStringLiteral("private-server"))) {
            firebird = std::make_unique<test::PrivateFirebirdServer>();
            if (const QString why = firebird->start(); !why.isEmpty()) {
                out() << "the private Firebird server did not start: " << why << '\n';
                return 1;
            }
            database = firebird->hostPortPath(QStringLiteral("SCALE.GDB"));
            password = firebird->password();
        }
        if (database.isEmpty()) {
            out() << "--instances needs --database or --private-server\n";
            return 2;
        }
        raiseDescriptorLimit();
        Site site;
        site.label = QStringLiteral("Firebird server");
        const int maxClient = *std::max_element(counts.begin(), counts.end()) + 10;
        if (!prepareSite(site, database, password, maxClient, groups, items))
            return 1;
        // The benchmark closes its own connection after writing the table, so only the instances
        // use the database during the passes.
        site.data.disconnectDatabase();
        out() << "machine: " << sysconf(_SC_NPROCESSORS_ONLN) << " CPUs, load " << loadAverage() << '\n';
        return runScaleOut(counts, instanceCounts, parser.isSet(QStringLiteral("haproxy")), mixes, settings,
                           database, password, firebird ? firebird->processId() : 0);
    }
    // Allows one client more than the largest pass with its picture phones needs.
    const int maxClient = *std::max_element(counts.begin(), counts.end()) + 1 + picturePhones;
    const QString database = parser.value(QStringLiteral("database"));
    const bool webSockets = parser.isSet(QStringLiteral("websocket"));
    // The WebSocket port is picked first; prepareSite then makes sure the phone port differs from
    // it.
    const quint16 webPort = webSockets ? freePort() : 0;
    Site embedded;
    embedded.label = database.isEmpty() ? QStringLiteral("Pelmora") : QStringLiteral("Pelmora, embedded");
    // The embedded site always uses an empty database name and the default password.
    if (!prepareSite(embedded, QString(), QString(), maxClient, groups, items, webPort))
        return 1;
    std::unique_ptr<Site> remote;
    if (!database.isEmpty()) {
        remote = std::make_unique<Site>();
        remote->label = QStringLiteral("Pelmora, server");
        if (!prepareSite(*remote, database, parser.value(QStringLiteral("password")), maxClient, groups, items))
            return 1;
    }
    // Pictures go only into the embedded site's table, and every picture pass runs against the
    // embedded port.
    TDANI& data = embedded.data;

    int firstPictureItem = 0;
    if (picturePhones > 0) {
        QElapsedTimer made;
        made.start();
        const QString file = programPath(QStringLiteral("IMG/big.jpg"));
        QDir().mkpath(programPath(QStringLiteral("IMG")));
        if (!writeBigPicture(file, pictureSize)) {
            out() << "the picture could not be written\n";
            return 1;
        }
        // Returns 0 if any hard link could not be made.
        firstPictureItem = addPictureItems(data, groups, items, file, pictureFiles);
        if (firstPictureItem == 0) {
            out() << "the picture links could not be made\n";
            return 1;
        }
        out() << "picture " << pictureSize.width() << "x" << pictureSize.height() << ", "
              << QString::number(QFileInfo(file).size() / 1e6, 'f', 1) << " MB, " << pictureFiles
              << " links, made in " << QString::number(made.elapsed() / 1000.0, 'f', 1) << " s\n";
    }

    if (!startSite(embedded) || (remote && !startSite(*remote)))
        return 1;

    // The phone servers answer on this thread; the echo server on its own.
    settings.serverClock = currentThreadCpuClock();
    // Kept so that it can be restored after the echo passes, which point serverClock at the echo
    // server's thread.
    const clockid_t serverClock = *settings.serverClock;
    const RecordedReplies recorded = recordReplies(embedded.server->server.serverPort());
    if (recorded.cycle.isEmpty()) {
        out() << "the server's replies could not be recorded\n";
        return 1;
    }
    // Total bytes of the four recorded replies of one round, frame ends included, printed next to
    // the size of the echo server's fixed reply.
    qsizetype cycleBytes = 0;
    for (const QByteArray& reply : recorded.cycle)
        cycleBytes += reply.size();
    out() << "one round of the four requests: " << cycleBytes << " bytes of replies; the echo server's fixed reply: "
          << EchoServer::replyFrame().size() << " bytes\n";
    printHeader();
    for (int phones : counts) {
        // The port, checkReplies and picturePhones are reset on every count, because the echo and
        // picture passes of the previous count changed them.
        settings.phones = phones;
        settings.port = embedded.server->server.serverPort();
        settings.checkReplies = true;
        settings.picturePhones = 0;
        printRow(embedded.label, runBrowsing(settings));
        if (webSockets) {
            settings.port = webPort;
            // The WebSocket pass uses the embedded server's web port; the path and the phone port
            // are restored right after it.
            settings.webSocketPath = QStringLiteral("/phone");
            printRow(embedded.label + QStringLiteral(", WebSocket"), runBrowsing(settings));
            settings.webSocketPath.clear();
            settings.port = embedded.server->server.serverPort();
        }
        if (remote) {
            settings.port = remote->server->server.serverPort();
            // The remote site has no pictures, so only this plain browsing pass runs against it.
            printRow(remote->label, runBrowsing(settings));
            settings.port = embedded.server->server.serverPort();
        }
        if (picturePhones > 0) {
            settings.picturePhones = picturePhones;
            settings.firstPictureItem = firstPictureItem;
            settings.pictureItems = pictureFiles;
            const BrowsingResult result = runBrowsing(settings);
            printRow(QStringLiteral("Pelmora + %1 picture phones").arg(picturePhones), result);
            // The next pass asks for pictures none has asked for yet.
            settings.pictureOffset += int(result.pictureLatenciesNs.size()) + 2 * picturePhones;
            settings.picturePhones = 0;
        }

        // A fresh echo server for each count. Reply checks are off because its fixed reply is not
        // what the phones expect, and the server CPU figure comes from the echo server's own
        // thread.
        EchoServer echo;
        settings.port = echo.start();
        settings.checkReplies = false;
        settings.serverClock = echo.cpuClock();
        printRow(QStringLiteral("echo"), runBrowsing(settings));
        echo.stop();
        // The same bytes as the server's, so that the phones' side does the
        // same work as against the server.
        EchoServer sameBytes;
        // The login and table-opening replies come first, then one round that it repeats.
        sameBytes.setReplies(recorded.first, recorded.cycle);
        settings.port = sameBytes.start();
        settings.serverClock = sameBytes.cpuClock();
        printRow(QStringLiteral("echo of the server's replies"), runBrowsing(settings));
        sameBytes.stop();
        // The next count's server passes measure the phone servers on this thread again.
        settings.serverClock = serverClock;
    }
    // remote may be null; a missing site is skipped. Each server is stopped before its database is
    // closed.
    for (Site* site : {&embedded, remote.get()}) {
        if (!site)
            continue;
        site->server->control.stop(ServerControl::Confirm::Skip);
        site->data.disconnectDatabase();
    }
    return 0;
}
