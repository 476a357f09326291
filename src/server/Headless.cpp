#include "server/Headless.h"

#include "store/ProgramState.h"
#include "exchange/ExampleFile.h"
#include "platform/InternetLink.h"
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
#include <QFileInfo>
#include <QTimer>

#include <cstdio>
#include <functional>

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

    if (const auto failure = data.openDatabase(state.settings, state.activeTable)) {
        printLine(stderr, *failure);
        return 1;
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
            QCoreApplication::exit(0);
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
    QObject::connect(&phone.control, &ServerControl::supervisionStopped, &supervision, &QTimer::stop);
    QObject::connect(&phone.control, &ServerControl::databaseLost, [&] {
        if (phone.control.mayClose())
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
