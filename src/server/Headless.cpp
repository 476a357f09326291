#include "server/Headless.h"

#include "store/ProgramState.h"
#include "exchange/ExampleFile.h"
#include "platform/InternetLink.h"
#include "platform/ProfileFile.h"
#include "platform/Language.h"
#include "platform/ProgramFolder.h"
#include "platform/StopSignals.h"
#include "server/Backups.h"
#include "server/ControlChannel.h"
#include "server/InternetKeeper.h"
#include "server/PhoneServer.h"
#include "server/Reboot.h"
#include "store/CreateMode.h"
#include "store/DataModule.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>

#include <ibase.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iterator>

namespace pelmora {

namespace {

constexpr int kSupervisionMs = 5000;

void printLine(std::FILE* stream, QString text)
{
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    std::fprintf(stream, "%s\n", text.toLocal8Bit().constData());
    std::fflush(stream);
}

// The database file is needed only when no database server is named.
bool databaseMissing(const Settings& settings)
{
    return settings.database.isEmpty() && !QFileInfo::exists(programPath(QStringLiteral("DEMO.GDB")));
}

enum class Opening { Open, Failed, Stopped };

// How long (seconds) the database may stay away: [MAINSET] DBWAIT.
int databaseWait()
{
    Settings settings;
    settings.load(Settings::iniPath());
    return settings.dbWait();
}

// True when the database cannot be reached now (no server answering, the
// network, a database shut down), which may pass; false for a failure that
// stays (a wrong password, a missing file) and when it opens after all.
bool unreachable(const Settings& settings)
{
    static const long kUnreachable[] = {isc_unavailable,  isc_shutinprog,    isc_shutdown,
                                        isc_conn_lost,    isc_network_error, isc_net_connect_err,
                                        isc_net_read_err, isc_net_write_err, isc_lost_db_connection,
                                        isc_att_shutdown};
    try {
        fb::Attachment probe;
        probe.attach(TDANI::databaseName(settings), settings.loginBase, settings.passBase);
        return false;
    } catch (const fb::Error& e) {
        return std::find(std::begin(kUnreachable), std::end(kUnreachable), e.code()) != std::end(kUnreachable);
    }
}

// Opens the database. One on a Firebird server that cannot be reached
// (the server down, the network) is tried again after 1 s, then after a
// wait that doubles up to 30 s, for DBWAIT seconds; any other failure, or
// the wait used up, ends the start with the message on stderr. A stop
// signal ends the wait.
Opening openWaiting(TDANI& data, ProgramState& state, StopSignals& stopSignals)
{
    QElapsedTimer waited;
    waited.start();
    const qint64 waitMs = qint64(databaseWait()) * 1000;
    int retryMs = DatabaseWatch::kFirstRetryMs;
    bool told = false;
    for (;;) {
        const std::optional<QString> failure = data.openDatabase(state.settings, state.activeTable);
        if (!failure)
            return Opening::Open;
        // The embedded database is a file here: nothing to wait for.
        if (!fb::isRemoteDatabase(TDANI::databaseName(state.settings)) || waitMs - waited.elapsed() <= 0 ||
            !unreachable(state.settings)) {
            printLine(stderr, *failure);
            if (!data.lastOpenError().isEmpty())
                printLine(stderr, data.lastOpenError().simplified());
            return Opening::Failed;
        }
        if (!told) {
            told = true;
            state.report.append(tr2(QStringLiteral(" The database cannot be reached, trying again for up to %1 s "
                                                   "(DBWAIT): "),
                                    QStringLiteral(" База недоступна, новые попытки в течение %1 с (DBWAIT): "))
                                        .arg(waitMs / 1000) +
                                data.lastOpenError().simplified());
        }
        QEventLoop loop;
        bool stopped = false;
        const qint64 left = std::max<qint64>(waitMs - waited.elapsed(), 0);
        QTimer::singleShot(static_cast<int>(std::min<qint64>(retryMs, left)), &loop, &QEventLoop::quit);
        const QMetaObject::Connection stop = QObject::connect(&stopSignals, &StopSignals::received, [&] {
            stopped = true;
            loop.quit();
        });
        stopSignals.watch();
        loop.exec();
        QObject::disconnect(stop);
        if (stopped)
            return Opening::Stopped;
        retryMs = std::min(retryMs * 2, DatabaseWatch::kLongestRetryMs);
    }
}

}  // namespace

int runHeadless()
{
    // Before anything starts a thread.
    StopSignals stopSignals;
    if (!stopSignals.isOpen()) {
        printLine(stderr, QStringLiteral("Cannot watch for SIGINT and SIGTERM"));
        return 1;
    }
    if (const QString problem = prepareProgramFolder(); !problem.isEmpty()) {
        printLine(stderr, problem);
        return 1;
    }

    {
        Settings settings;
        settings.load(Settings::iniPath());
        if (databaseMissing(settings)) {
            if (const int code = runCreateMode(); code != 0)
                return code;
        }
    }
    ensureProgramFolders();

    TDANI data;
    ProgramState state(data);
    state.settings.load(Settings::iniPath());
    // Report lines go out in blocks: one write per line would cost a system
    // call for every phone request. A block is written when it reaches
    // 64 KiB, at least every 100 ms, and at the end.
    QByteArray pending;
    const auto flushReport = [&pending] {
        if (pending.isEmpty())
            return;
        std::fwrite(pending.constData(), 1, static_cast<size_t>(pending.size()), stdout);
        std::fflush(stdout);
        pending.clear();
    };
    QTimer flusher;
    flusher.setInterval(100);
    QObject::connect(&flusher, &QTimer::timeout, flushReport);
    flusher.start();
    QObject::connect(&state.report, &WorkReport::lineAppended, [&](QString line) {
        line.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        pending += line.toLocal8Bit();
        pending += '\n';
        if (pending.size() >= 64 * 1024)
            flushReport();
    });
    struct FlushAtEnd {
        std::function<void()> flush;
        ~FlushAtEnd() { flush(); }
    } flushAtEnd{flushReport};

    switch (openWaiting(data, state, stopSignals)) {
    case Opening::Open:
        break;
    case Opening::Failed:
        return 1;
    case Opening::Stopped:
        return 0;
    }
    state.databaseOpen = true;
    // What a load from an example left when it was cut off goes before
    // phones can see it.
    try {
        for (const QString& table : exchange::removeUnfinishedLoads(data.RIZNE))
            state.report.append(exchange::unfinishedLoadRemovedText(table));
    } catch (const std::exception& e) {
        state.report.append(QLatin1Char(' ') + QString::fromUtf8(e.what()).simplified());
    }

    bool finishing = false;
    int exitCode = 0;
    // Ends the run as the console does when its window closes: the dated
    // report is written and the database closed, after the event that asked.
    const auto finish = [&] {
        if (finishing)
            return;
        finishing = true;
        QTimer::singleShot(0, [&] {
            if (!state.report.saveDated(QDateTime::currentDateTime()))
                printLine(stderr, tr2(QStringLiteral("The work report could not be written to "),
                                      QStringLiteral("Не удалось записать отчет работы в ")) +
                                      programPath(QStringLiteral("report/")));
            QCoreApplication::exit(exitCode);
        });
    };

    LogindReboot reboot;
    PhoneServer phone(state, reboot, finish);
    NetworkManagerLink link;
    InternetKeeper keeper(link, state.settings, state.report);
    phone.control.setInternetKeeper(&keeper);

    QTimer supervision;
    supervision.setInterval(kSupervisionMs);
    QObject::connect(&supervision, &QTimer::timeout, [&] { phone.control.Timer1Timer(); });
    // A lost database is connected again by the watch; the message goes
    // to stderr once per loss. One that stays away longer than DBWAIT ends
    // the run with a failure, so that the service is started again.
    QObject::connect(&phone.control, &ServerControl::databaseLost,
                     [] { printLine(stderr, ServerControl::databaseLostMessage()); });
    DatabaseWatch& watch = phone.control.databaseWatch();
    const int dbWait = databaseWait();
    watch.setGiveUpAfter(std::max(dbWait, 1));
    QObject::connect(&watch, &DatabaseWatch::waitedTooLong, [&] {
        printLine(stderr, tr2(QStringLiteral("The database stayed away for more than %1 s (DBWAIT): "),
                              QStringLiteral("База недоступна более %1 с (DBWAIT): "))
                                  .arg(dbWait) +
                              watch.lastError());
        phone.control.setStopping();
        phone.control.stopForExit();
        exitCode = 1;
        finish();
    });

    // The command line's verbs reach this server through its control socket.
    ControlVerbs verbs(state, &phone, QDateTime::currentDateTime());
    QObject::connect(&phone.control, &ServerControl::webAppChanged, [&verbs](const QString& url) {
        verbs.setWebAppUrl(url);
    });
    Backups backups(state);
    QObject::connect(&backups, &Backups::backupFailed, [](const QString& text) { printLine(stderr, text.trimmed()); });
    ControlChannel channel(verbs, &backups);
    if (QString why; !channel.listen(&why))
        state.report.append(QStringLiteral(" The command line cannot reach this server: ") + why);

    QObject::connect(&stopSignals, &StopSignals::received, [&] {
        // The readiness check fails before anything stops.
        phone.control.setStopping();
        phone.control.stopForExit();
        finish();
    });
    stopSignals.watch();

    if (!phone.control.start(ServerControl::Confirm::Skip)) {
        if (state.settings.maxClient() <= 0 || state.settings.port() == 0)
            printLine(stderr, tr2(QStringLiteral("MAXCLIENT and PORT must be set in "),
                                  QStringLiteral("MAXCLIENT и PORT должны быть заданы в ")) +
                                  Settings::iniPath());
        data.disconnectDatabase();
        return 1;
    }
    supervision.start();
    backups.startSchedule();

    const int code = QCoreApplication::exec();
    supervision.stop();
    data.disconnectDatabase();
    return code;
}

}  // namespace pelmora
