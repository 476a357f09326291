/*
 * Runs a complete phone server inside a QThread so that callers on another thread can drive phones
 * against it. run() creates a fresh database in the folder, adds one client per account, picks a
 * free port, starts the server and then resolves the promise that waitUntilListening() blocks on.
 * After that, other threads reach the server only through runInServer, which queues functors onto
 * a QObject living on run()'s stack. finish() queues exit(0), and run() then stops the server and
 * disconnects the database.
 */
#include "BenchServer.h"

#include "store/ProgramState.h"
#include "platform/ProgramFolder.h"
#include "server/ChatWriter.h"
#include "server/PhoneServer.h"
#include "server/Reboot.h"
#include "store/Creation.h"
#include "store/DataModule.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QTcpServer>

#include <exception>

namespace pelmora::bench {

namespace {

// The benchmark never restarts the computer.
class NoReboot : public Reboot {
public:
    bool restartComputer() override { return false; }
};

// Listening on port 0 lets the system choose an unused port; the probe closes when it leaves scope
// and only its number is kept.
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::AnyIPv4, 0);
    return probe.serverPort();
}

}  // namespace

BenchServer::BenchServer(QString folder, QStringList accounts, int maxClient)
    : folder_(std::move(folder)), accounts_(std::move(accounts)), maxClient_(maxClient)
{
}

BenchServer::~BenchServer()
{
    // wait() blocks until run() has returned, so the objects on run()'s stack are gone before the
    // members they capture are destroyed.
    finish();
    wait();
}

bool BenchServer::waitUntilListening()
{
    // A promise hands out its future only once, so a second call throws std::future_error.
    return listening_.get_future().get();
}

void BenchServer::run()
{
    // Each early return below goes through this, so the caller blocked in waitUntilListening() is
    // released with false and error() set.
    const auto fail = [this](const QString& text) {
        error_ = text;
        listening_.set_value(false);
    };
    setProgramFolder(folder_);
    TDANI data;
    ProgramState state(data);
    const CreationResult created = createInitialDatabase(data, CreationFields{}, folder_);
    if (created.outcome != CreationOutcome::Created)
        return fail(created.message + QLatin1Char(' ') + created.detail);
    state.settings.load(folder_ + QStringLiteral("SET.INI"));
    state.settings.maxClientText = QString::number(maxClient_);
    // Set before the promise resolves, so port() is valid once waitUntilListening() returns true.
    port_ = freePort();
    state.settings.portText = QString::number(port_);
    // The storm measures the server, not the per-session write rate.
    state.settings.writeRateText = QStringLiteral("0");
    if (const auto failure = data.openDatabase(state.settings, state.activeTable))
        return fail(*failure + QLatin1Char(' ') + data.lastOpenError());
    try {
        for (const QString& name : accounts_)
            data.RIZNE.runOnce({QStringLiteral("INSERT INTO CLIENT (TC_NAMECLIENT, TC_LOGIN, TC_PASS) VALUES (?, ?, 'pw')")},
                               {name, name});
    } catch (const std::exception& e) {
        return fail(QString::fromUtf8(e.what()));
    }

    NoReboot reboot;
    PhoneServer phone(state, reboot, [] {});
    if (!phone.control.start(ServerControl::Confirm::Skip))
        return fail(QStringLiteral("the server did not start"));

    // Created in this thread, so functors invoked on it run here.
    QObject context;
    context_ = &context;
    // Captures data by reference, which is valid only while run() is on the stack; context_ is
    // cleared after exec() so no later call reaches it.
    console_ = [this, &data](const QString& account, const QString& text) {
        AppendChatMessage(data.RIZNE, QStringLiteral("ADMIN"), QStringLiteral("ALL"), account, text);
        // Stored as raw clock ticks in an atomic, so committedAt() can read it from another
        // thread.
        committed_ = Clock::now().time_since_epoch().count();
    };
    countChat_ = [&data] {
        return data.RIZNE.runOnce({QStringLiteral("SELECT COUNT(*) FROM CHAT")}).rows.first().first().toInt();
    };
    listening_.set_value(true);
    exec();

    // The server stops before context_ is cleared and the database disconnected; runInServer calls
    // after this point do nothing.
    phone.control.stop(ServerControl::Confirm::Skip);
    context_ = nullptr;
    data.disconnectDatabase();
}

void BenchServer::runInServer(std::function<void()> work, Qt::ConnectionType type)
{
    if (context_)
        QMetaObject::invokeMethod(context_, std::move(work), type);
}

void BenchServer::postConsoleMessage(const QString& account, const QString& text)
{
    runInServer([this, account, text] { console_(account, text); }, Qt::QueuedConnection);
}

Clock::time_point BenchServer::committedAt() const
{
    return Clock::time_point(Clock::duration(committed_.load()));
}

int BenchServer::chatRows()
{
    // Stays -1 when context_ is null, because the work is then dropped; otherwise the call blocks
    // until the count has been taken.
    int rows = -1;
    runInServer([this, &rows] { rows = countChat_(); }, Qt::BlockingQueuedConnection);
    return rows;
}

void BenchServer::finish()
{
    // exit(0) is queued so that it runs in the server's own thread.
    if (isRunning())
        runInServer([this] { this->exit(0); }, Qt::QueuedConnection);
}

}  // namespace pelmora::bench
