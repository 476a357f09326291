// bench-browsing: phones walking a generated 10,000-row menu table on the
// Pelmora server (embedded database in a temporary program folder), and the
// same request sequence against a loopback echo server for the limit of the
// machine (a fixed short reply, and the server's own replies recorded once).
// With --database, the same table on a Firebird server too: each
// phone count then runs on the embedded database and on the server's, one
// after the other.
#include "platform/DateTimeText.h"
#include "BrowsingLoad.h"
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

#include <sys/resource.h>
#include <unistd.h>

using namespace pelmora;
using namespace pelmora::bench;

namespace {

const QString kTable = QStringLiteral("BENCH");
const QString kLogin = QStringLiteral("bench");

QTextStream& out()
{
    static QTextStream stream(stdout);
    return stream;
}

class NoReboot : public Reboot {
public:
    bool restartComputer() override { return false; }
};

void raiseDescriptorLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::AnyIPv4, 0);
    return probe.serverPort();
}

QString itemText(int x)
{
    static const QString words = QStringLiteral("Текст позиции меню, item text of the menu row. ");
    QString text = QStringLiteral("#%1 ").arg(x);
    while (text.size() < 250)
        text += words;
    return text.left(250);
}

// Root at 1; `groups` menu groups under it, each with `items` text items
// of 250 characters (three detail pieces).
void fillTable(TDANI& data, int groups, int items)
{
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
    QImage image(size, QImage::Format_RGB888);
    if (image.isNull())
        return false;
    QRandomGenerator random(7);
    for (int y = 0; y < size.height(); ++y) {
        uchar* line = image.scanLine(y);
        for (int x = 0; x < size.width(); ++x) {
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
        runner.run(insert, {group + 1 + i, 3, group, QStringLiteral("R-"), QStringLiteral("Picture %1").arg(i),
                            link + QStringLiteral("\r\n")});
    }
    runner.commit();
    return group + 1;
}

// One phone server with its database: the embedded one, or one on a
// Firebird server.
struct Site {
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
    CreationFields fields;
    if (!password.isEmpty())
        fields.passBase = password;
    const bool first = database.isEmpty();
    const CreationResult created = createInitialDatabase(site.data, fields, programFolder(), first, database);
    if (created.outcome != CreationOutcome::Created) {
        out() << site.label << ": the database could not be created: " << created.detail << '\n';
        return false;
    }
    site.data.disconnectDatabase();
    site.state.settings.load(programPath(QStringLiteral("SET.INI")));
    site.state.settings.database = database;
    site.state.settings.passBase = fields.passBase;
    site.state.settings.maxClientText = QString::number(maxClient);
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
    site.data.RIZNE.runOnce({QStringLiteral("INSERT INTO CLIENT (TC_NAMECLIENT, TC_LOGIN, TC_PASS, TC_SETDODATK) "
                                            "VALUES (?, ?, ?, ?)")},
                            {kLogin, kLogin, kLogin, QStringLiteral("<DT>") + kTable + QStringLiteral("</DT>\r\n")});
    const QStringList violations = menu::checkTreeInvariants(site.data.RIZNE, kTable);
    out() << site.label << ": table " << kTable << ", " << 1 + groups * (items + 1) << " rows written in "
          << QString::number(fill.elapsed() / 1000.0, 'f', 1) << " s, "
          << (violations.isEmpty() ? QStringLiteral("tree sound") : violations.first()) << '\n';
    return true;
}

bool startSite(Site& site)
{
    site.server = std::make_unique<PhoneServer>(site.state, site.reboot, [] {});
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
    out() << "| phones | server | ready | requests/s | p50 | p99 | list p50 | next p50 | detail p50 | back p50 "
             "| server CPU/request | phones CPU/request | trouble |\n";
    out() << "|---:|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|\n";
}

void printRow(const QString& server, const BrowsingResult& r)
{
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
    if (!r.pictureLatenciesNs.empty())
        out() << "|  | picture phones' details | | " << r.pictureLatenciesNs.size() << " in "
              << QString::number(r.seconds, 'f', 1) << " s | " << ms(r.pictureLatencyMs(0.5)) << " | "
              << ms(r.pictureLatencyMs(0.99)) << " | | | | | | | |\n";
    out().flush();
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
    parser.process(app);

    QList<int> counts;
    for (const QString& part : parser.value(QStringLiteral("phones")).split(QLatin1Char(','))) {
        const int n = part.toInt();
        if (n < 1 || n > 250) {
            out() << "phone counts must be 1 to 250 (one loopback address each)\n";
            return 2;
        }
        counts << n;
    }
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
    const QSize pictureSize = sizeParts.size() == 2 ? QSize(sizeParts[0].toInt(), sizeParts[1].toInt()) : QSize();
    if (picturePhones < 0 || picturePhones > 50 || pictureFiles < 1 || pictureSize.isEmpty()) {
        out() << "picture phones must be 0 to 50, picture files positive, the size WxH\n";
        return 2;
    }
    raiseDescriptorLimit();

    QTemporaryDir home;
    setProgramFolder(home.path());
    const int maxClient = *std::max_element(counts.begin(), counts.end()) + 1 + picturePhones;
    const QString database = parser.value(QStringLiteral("database"));
    const bool webSockets = parser.isSet(QStringLiteral("websocket"));
    const quint16 webPort = webSockets ? freePort() : 0;
    Site embedded;
    embedded.label = database.isEmpty() ? QStringLiteral("Pelmora") : QStringLiteral("Pelmora, embedded");
    if (!prepareSite(embedded, QString(), QString(), maxClient, groups, items, webPort))
        return 1;
    std::unique_ptr<Site> remote;
    if (!database.isEmpty()) {
        remote = std::make_unique<Site>();
        remote->label = QStringLiteral("Pelmora, server");
        if (!prepareSite(*remote, database, parser.value(QStringLiteral("password")), maxClient, groups, items))
            return 1;
    }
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

    BrowsingSettings settings;
    settings.login = kLogin;
    settings.password = kLogin;
    settings.table = kTable;
    settings.groups = groups;
    settings.itemsPerGroup = items;
    settings.seconds = seconds;
    // The phone servers answer on this thread; the echo server on its own.
    settings.serverClock = currentThreadCpuClock();
    const clockid_t serverClock = *settings.serverClock;
    const RecordedReplies recorded = recordReplies(embedded.server->server.serverPort());
    if (recorded.cycle.isEmpty()) {
        out() << "the server's replies could not be recorded\n";
        return 1;
    }
    qsizetype cycleBytes = 0;
    for (const QByteArray& reply : recorded.cycle)
        cycleBytes += reply.size();
    out() << "one round of the four requests: " << cycleBytes << " bytes of replies; the echo server's fixed reply: "
          << EchoServer::replyFrame().size() << " bytes\n";
    printHeader();
    for (int phones : counts) {
        settings.phones = phones;
        settings.port = embedded.server->server.serverPort();
        settings.checkReplies = true;
        settings.picturePhones = 0;
        printRow(embedded.label, runBrowsing(settings));
        if (webSockets) {
            settings.port = webPort;
            settings.webSocketPath = QStringLiteral("/phone");
            printRow(embedded.label + QStringLiteral(", WebSocket"), runBrowsing(settings));
            settings.webSocketPath.clear();
            settings.port = embedded.server->server.serverPort();
        }
        if (remote) {
            settings.port = remote->server->server.serverPort();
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

        EchoServer echo;
        settings.port = echo.start();
        settings.checkReplies = false;
        settings.serverClock = echo.cpuClock();
        printRow(QStringLiteral("echo"), runBrowsing(settings));
        echo.stop();
        // The same bytes as the server's, so that the phones' side does the
        // same work as against the server.
        EchoServer sameBytes;
        sameBytes.setReplies(recorded.first, recorded.cycle);
        settings.port = sameBytes.start();
        settings.serverClock = sameBytes.cpuClock();
        printRow(QStringLiteral("echo of the server's replies"), runBrowsing(settings));
        sameBytes.stop();
        settings.serverClock = serverClock;
    }
    for (Site* site : {&embedded, remote.get()}) {
        if (!site)
            continue;
        site->server->control.stop(ServerControl::Confirm::Skip);
        site->data.disconnectDatabase();
    }
    return 0;
}
