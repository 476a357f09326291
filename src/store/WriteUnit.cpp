#include "store/WriteUnit.h"

#include "store/DataModule.h"

#include <ibase.h>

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

}  // namespace

bool isConcurrentWriteFailure(const fb::Error& error) { return isConflict(error) || isKeyCollision(error); }

namespace detail {

void runWriteUnit(Runner& runner, const std::function<void()>& body, const WriteRetry& retry)
{
    QElapsedTimer clock;
    clock.start();
    for (int attempt = 1;; ++attempt) {
        try {
            runner.begin(fb::TransactionKind::SharedWrite);
            body();
            runner.commit();
            return;
        } catch (const fb::Error& error) {
            rollbackQuietly(runner);
            if (!isConcurrentWriteFailure(error) || attempt >= retry.tries || clock.elapsed() >= retry.budgetMs)
                throw;
        } catch (...) {
            rollbackQuietly(runner);
            throw;
        }
        QThread::msleep(static_cast<unsigned long>(
            QRandomGenerator::global()->bounded(retry.minWaitMs, retry.maxWaitMs + 1)));
    }
}

}  // namespace detail

}  // namespace pelmora
