/*
 * Watches the open Firebird database by asking it for information on a timer. When a request
 * fails, it marks the database lost, drops the attachment, and retries opening it with doubling
 * delays until it answers or an optional give-up time has passed. Both timers run their work
 * through the session server's guarded call. check, lose and attempt share the lost_ flag and the
 * clocks: lose starts lostClock_ and schedules the first attempt, and a successful attempt
 * restores the state. notReady turns that same state into a one-line reason, empty when the
 * database is ready.
 */
#include "server/DatabaseWatch.h"

#include "platform/Metrics.h"
#include "platform/Language.h"
#include "server/SessionServer.h"
#include "store/DataModule.h"
#include "store/ProgramState.h"

#include <firebird/Interface.h>

#include <algorithm>

namespace pelmora {

namespace {

// The connection is up and the database answers a request for
// information; the server's text of the failure in `error` otherwise.
bool databaseAnswers(TDANI& data, QString* error)
{
    if (!data.connected()) {
        *error = QStringLiteral("The database is not connected");
        return false;
    }
    // A connected module can still hand back no attachment, and that case is reported as not
    // connected too.
    Firebird::IAttachment* attachment = data.MAINBASE.raw();
    if (!attachment) {
        *error = QStringLiteral("The database is not connected");
        return false;
    }
    Firebird::IStatus* status = Firebird::fb_get_master_interface()->getStatus();
    Firebird::CheckStatusWrapper wrapper(status);
    // Only the on-disk structure version is asked for; the answer bytes are never read, only
    // whether the request raised errors.
    const unsigned char items[] = {isc_info_ods_version, isc_info_end};
    unsigned char answer[32];
    attachment->getInfo(&wrapper, sizeof items, items, sizeof answer, answer);
    const bool ok = (wrapper.getState() & Firebird::IStatus::STATE_ERRORS) == 0;
    if (!ok) {
        char text[512];
        Firebird::fb_get_master_interface()->getUtilInterface()->formatStatus(text, sizeof text, status);
        *error = QString::fromLocal8Bit(text).simplified();
    }
    // The status is disposed on both paths, after its text has been formatted.
    status->dispose();
    return ok;
}

QString seconds(qint64 ms)
{
    // Rounds to the nearest second: 1499 ms gives "1" and 1500 ms gives "2".
    return QString::number((ms + 500) / 1000);
}

}  // namespace

DatabaseWatch::DatabaseWatch(SessionServer& server, ProgramState& state, QObject* parent)
    : QObject(parent), server_(server), state_(state)
{
    checkTimer_.setInterval(kCheckMs);
    connect(&checkTimer_, &QTimer::timeout, this, [this] { server_.guarded(QString(), [this] { check(); }); });
    checkTimer_.start();
    // Single shot: each retry is started explicitly by scheduleAttempt or attempt, so waits can
    // grow between tries.
    retryTimer_.setSingleShot(true);
    connect(&retryTimer_, &QTimer::timeout, this, [this] { server_.guarded(QString(), [this] { attempt(); }); });
}

void DatabaseWatch::setRetryDelays(int firstMs, int longestMs)
{
    firstRetryMs_ = firstMs;
    longestRetryMs_ = longestMs;
    // The current delay restarts from the new first value.
    retryMs_ = firstMs;
}

qint64 DatabaseWatch::lostForMs() const
{
    return lost_ ? lostClock_.elapsed() : 0;
}

bool DatabaseWatch::check()
{
    // While lost, the database is not touched; reconnecting belongs to attempt alone.
    if (lost_)
        return false;
    // A database that is not open is not watched; a check asked for while
    // one runs is that one.
    if (!state_.databaseOpen || checking_)
        return true;
    checking_ = true;
    QElapsedTimer took;
    took.start();
    QString error;
    const bool answers = databaseAnswers(state_.data, &error);
    checking_ = false;
    if (!answers) {
        lose(error);
        return false;
    }
    lastAnswerMs_ = took.elapsed();
    // The metric is kept in seconds, derived from nanoseconds for precision.
    Metrics::process().databaseCheckSeconds = static_cast<double>(took.nsecsElapsed()) / 1e9;
    answeredClock_.start();
    return true;
}

QString DatabaseWatch::notReady() const
{
    if (lost_)
        return tr2(QStringLiteral("no connection with the database for %1 s: "),
                   QStringLiteral("нет связи с базой %1 с: ")).arg(seconds(lostForMs())) +
               lastError_;
    if (!state_.databaseOpen || !state_.data.connected())
        return tr2(QStringLiteral("the database is not open"), QStringLiteral("база не открыта"));
    // A single late check is tolerated: the database is called silent only after two check
    // intervals plus the answer limit pass without an answer.
    if (!answeredClock_.isValid() || answeredClock_.elapsed() > 2 * kCheckMs + kAnswerMs)
        return tr2(QStringLiteral("the database has not answered for %1 s"),
                   QStringLiteral("база не отвечает %1 с"))
            .arg(answeredClock_.isValid() ? seconds(answeredClock_.elapsed()) : QStringLiteral("?"));
    if (lastAnswerMs_ > kAnswerMs)
        return tr2(QStringLiteral("the database took %1 ms to answer"), QStringLiteral("база ответила за %1 мс"))
            .arg(lastAnswerMs_);
    return QString();
}

void DatabaseWatch::lose(const QString& error)
{
    lost_ = true;
    // Each new loss starts a fresh give-up count.
    gaveUp_ = false;
    lostClock_.start();
    lastError_ = error;
    state_.databaseOpen = false;
    server_.setDatabaseLost(true);
    state_.report.append(
        tr2(QStringLiteral(" NO COMMUNICATION WITH THE BASE! Client logins are refused and phones that send a "
                           "command are disconnected until it is back; connecting again by itself: "),
            QStringLiteral(" НЕТ СВЯЗИ С БАЗОЙ! Входы клиентов отклоняются, а телефоны, приславшие команду, "
                           "отключаются, пока связь не вернется; соединение восстанавливается само: ")) +
        error);
    // Nothing can be committed any more; what the attachment held is let go.
    state_.data.disconnectDatabase();
    // Every loss starts the retries again from the shortest delay.
    retryMs_ = firstRetryMs_;
    scheduleAttempt();
    emit connectionLost(error);
}

void DatabaseWatch::scheduleAttempt()
{
    retryTimer_.start(retryMs_);
    // Doubles after each start, capped: with 1000 and 8000 the waits are 1000, 2000, 4000, 8000,
    // 8000 and so on.
    retryMs_ = std::min(retryMs_ * 2, longestRetryMs_);
}

void DatabaseWatch::attempt()
{
    // A retry timer that fires after recovery or after giving up does nothing.
    if (!lost_ || gaveUp_)
        return;
    const std::optional<QString> failure =
        state_.data.openDatabase(state_.settings, state_.activeTable, state_.searchFilter);
    if (failure) {
        lastError_ = state_.data.lastOpenError().simplified();
        // A give-up time of zero or less means retrying forever.
        if (giveUpAfterS_ <= 0) {
            scheduleAttempt();
            return;
        }
        // Example: with a give-up time of 60 s and 55000 ms lost, 5000 ms are left, so a pending
        // 16000 ms delay is cut to 5000.
        const qint64 left = qint64(giveUpAfterS_) * 1000 - lostClock_.elapsed();
        if (left <= 0) {
            gaveUp_ = true;
            state_.report.append(
                tr2(QStringLiteral(" The database stayed away for %1 s (DBWAIT): the server ends"),
                    QStringLiteral(" База недоступна %1 с (DBWAIT): сервер завершает работу"))
                    .arg(seconds(lostClock_.elapsed())));
            emit waitedTooLong();
            return;
        }
        // The last attempt comes when the wait is over, not a doubled wait later.
        retryTimer_.start(static_cast<int>(std::min<qint64>(left, retryMs_)));
        retryMs_ = std::min(retryMs_ * 2, longestRetryMs_);
        return;
    }
    // Read before the state is reset, for the report below.
    const qint64 away = lostClock_.elapsed();
    lost_ = false;
    lastError_.clear();
    state_.databaseOpen = true;
    server_.setDatabaseLost(false);
    // Counts as a fresh, fast answer, so notReady reports ready until the next check runs.
    lastAnswerMs_ = 0;
    answeredClock_.start();
    state_.report.append(tr2(QStringLiteral(" The connection with the database is back after %1 s"),
                             QStringLiteral(" Связь с базой восстановлена через %1 с"))
                             .arg(seconds(away)));
    emit connectionBack();
}

}  // namespace pelmora
