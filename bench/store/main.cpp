// bench-store: how fast the data module runs the statements the phone
// commands and the console use, on a fresh embedded database in a
// temporary folder. Prints operations per second; asserts nothing.
//   bench-store [--seconds S]
#include "store/Creation.h"
#include "store/DataModule.h"
#include "store/Schema.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

using namespace pelmora;

namespace {

// Calls operation back to back until seconds have passed, then prints throughput and mean time per
// call; the last call may run past the limit, so elapsed time is read again afterwards.
void measure(const char* name, double seconds, const std::function<void()>& operation)
{
    QElapsedTimer timer;
    timer.start();
    long count = 0;
    while (timer.nsecsElapsed() < static_cast<qint64>(seconds * 1e9)) {
        operation();
        ++count;
    }
    const double elapsed = timer.nsecsElapsed() / 1e9;
    std::printf("%-44s %9.0f ops/s  %8.1f us/op\n", name, count / elapsed, elapsed * 1e6 / count);
}

}  // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    double seconds = 2;
    const QStringList args = app.arguments();
    // The value must directly follow --seconds; a non-numeric value converts to 0.
    if (const int i = args.indexOf(QStringLiteral("--seconds")); i > 0 && i + 1 < args.size())
        seconds = args[i + 1].toDouble();

    // The database is created in the temporary folder and removed with it when main returns.
    QTemporaryDir dir;
    TDANI data;
    const CreationResult created = createInitialDatabase(data, CreationFields(), dir.path());
    if (created.outcome != CreationOutcome::Created) {
        std::fprintf(stderr, "%s\n", qPrintable(created.detail));
        return 1;
    }

    QVector<QVariantList> clients;
    for (int i = 0; i < 1000; ++i)
        clients << QVariantList{QStringLiteral("client%1").arg(i), QStringLiteral("login%1").arg(i),
                                QStringLiteral("pass%1").arg(i)};
    // A thousand CLIENT rows, login0/pass0 to login999/pass999, for the lookups and the view
    // refresh.
    schema::sentinelGuardedInsert(data.RIZNE, schema::SentinelTable::Client, {"TC_NAMECLIENT", "TC_LOGIN", "TC_PASS"},
                                  clients);

    // Shared by both lookups so each cycles through the 1000 logins, e.g. n = 1234 looks up
    // login234.
    int n = 0;
    measure("login lookup (runOnce SELECT by login)", seconds, [&] {
        data.RIZNE.runOnce({"SELECT * FROM CLIENT", "WHERE (TC_LOGIN = ?) AND (TC_PASS = ?)"},
                           {QStringLiteral("login%1").arg(n % 1000), QStringLiteral("pass%1").arg(n % 1000)});
        ++n;
    });
    measure("login lookup (select, read-only)", seconds, [&] {
        data.RIZNE.select({"SELECT * FROM CLIENT", "WHERE (TC_LOGIN = ?) AND (TC_PASS = ?)"},
                          {QStringLiteral("login%1").arg(n % 1000), QStringLiteral("pass%1").arg(n % 1000)});
        ++n;
    });
    // Each call appends a CHAT row, so the table grows during the measurement.
    measure("CHAT row (sentinel-guarded insert, commit)", seconds, [&] {
        schema::sentinelGuardedInsert(data.RIZNE, schema::SentinelTable::Chat,
                                      {"CHAT_NP", "CHAT_NAMECLIENT", "CHAT_IP", "CHAT_TEXT"},
                                      QVariantList{"ADMIN", "127.0.0.1", "<Text>hello</Text>"});
    });
    data.TABLE_CLIENT.setSql({"SELECT * FROM  CLIENT", "ORDER BY TC_NAMECLIENT"});
    measure("view refresh (1000 CLIENT rows)", seconds, [&] { data.TABLE_CLIENT.refresh(); });
    data.disconnectDatabase();
    return 0;
}
