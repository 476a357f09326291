#include "store/WriteUnit.h"

#include "platform/Metrics.h"
#include "store/DataModule.h"

#include <ibase.h>

#include <algorithm>

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QThread>

namespace pelmora {

namespace {

bool isConflict(const fb::Error& error)
{
    switch (error.code()) {
    case isc_deadlock:  // "deadlock" / "update conflicts with concurrent update"
    case isc_update_conflict:
    case isc_lock_conflict:
    case isc_lock_timeout:
        return true;
    default:
        break;
    }
    // A row that a transaction deleted and committed while this one waited
    // for it (a sentinel row, inserted and removed by another writer): the
    // engine says so only in words.
    return error.sqlState() == QLatin1String("40001") ||
        error.text().contains(QLatin1String("cannot update erased record"));
}

// A unique key taken by a concurrent insert of a numbered or sentinel row.
bool isKeyCollision(const fb::Error& error)
{
    if (error.code() != isc_unique_key_violation && error.code() != isc_no_dup)
        return false;
    // The server names the key: Problematic key value is ("CHAT_NP" = 7)
    static const QRegularExpression key(QStringLiteral("Problematic key value is \\(\"([^\"]+)\" = (.*)\\)"));
    const QRegularExpressionMatch match = key.match(error.text());
    if (!match.hasMatch())
        return true;  // a server that does not say: take it as a collision
    const QString column = match.captured(1);
    const QString value = match.captured(2).trimmed();
    static const QStringList numbered{QStringLiteral("CHAT_NP"), QStringLiteral("TZ_NUMBER"),
                                      QStringLiteral("TT_NP")};
    return numbered.contains(column) || value == QLatin1String("'^none'") || value == QLatin1String("0");
}

void rollbackQuietly(Runner& runner)
{
    try {
        if (runner.inTransaction())
            runner.rollback();
    } catch (const std::exception&) {
        // The connection is gone; nothing of the unit was kept.
    }
}

// Runs `attempt` until it succeeds. After a failure `undo` runs; a
// concurrent-write failure leads to another try after a short random wait,
// unless the tries or the time are used up; any other failure is rethrown.
void retrying(const WriteRetry& retry, const std::function<void()>& attempt, const std::function<void()>& undo)
{
    QElapsedTimer clock;
    clock.start();
    for (int tries = 1;; ++tries) {
        try {
            attempt();
            return;
        } catch (const fb::Error& error) {
            undo();
            if (!isConcurrentWriteFailure(error) || tries >= retry.tries || clock.elapsed() >= retry.budgetMs)
                throw;
        } catch (...) {
            undo();
            throw;
        }
        // The wait doubles with each try (up to four times the first's
        // range), so that writers who keep meeting spread out, and never
        // outlasts the time left.
        ++Metrics::process().writeRetries;
        const int range = std::min(tries - 1, 2);
        const qint64 wait = std::min<qint64>(
            static_cast<qint64>(QRandomGenerator::global()->bounded(retry.minWaitMs, retry.maxWaitMs + 1)) << range,
            std::max<qint64>(retry.budgetMs - clock.elapsed(), 0));
        QThread::msleep(static_cast<unsigned long>(wait));
    }
}

}  // namespace

bool isConcurrentWriteFailure(const fb::Error& error) { return isConflict(error) || isKeyCollision(error); }

namespace detail {

void runWriteUnit(Runner& runner, const std::function<void()>& body, const WriteRetry& retry)
{
    ++Metrics::process().writeUnits;
    retrying(
        retry,
        [&] {
            runner.begin(fb::TransactionKind::SharedWrite);
            body();
            runner.commit();
        },
        [&] { rollbackQuietly(runner); });
}

}  // namespace detail

void runWriteStep(Runner& runner, const std::function<void()>& body, const WriteRetry& retry)
{
    retrying(
        retry,
        [&] {
            runner.run({QStringLiteral("SAVEPOINT WRITE_STEP")});
            body();
            runner.run({QStringLiteral("RELEASE SAVEPOINT WRITE_STEP")});
        },
        [&] {
            try {
                runner.run({QStringLiteral("ROLLBACK TO SAVEPOINT WRITE_STEP")});
            } catch (const fb::Error&) {
                // The transaction itself is gone; its owner finds out.
            }
        });
}

}  // namespace pelmora
