// The session server's database work off the event loop: a phone's
// command holds its later commands while its database part runs on a
// database worker.
#include "server/SessionServer.h"

#include "server/Connection.h"
#include "server/PhoneSession.h"
#include "store/Firebird.h"

#include <exception>
#include <utility>

namespace pelmora {

namespace {

QString oneLine(QString text)
{
    // Line breaks in an error text become spaces so that its report stays on one line.
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

}  // namespace

SessionServer::DatabaseHold SessionServer::holdForDatabase(const QString& ip)
{
    // Without an open connection for ip the hold has no track, so no job is counted and
    // finishDatabaseHold has nothing to count down.
    DatabaseHold hold{ip, openConnection(ip), nullptr};
    if (hold.connection) {
        // There is one shared track per connection: a second job for the same phone finds the
        // existing track and raises its count, so two running jobs give jobs == 2.
        std::shared_ptr<DatabaseTrack>& track = tracks_[hold.connection.data()];
        if (!track)
            track = std::make_shared<DatabaseTrack>();
        hold.track = track;
        ++track->jobs;
    }
    return hold;
}

void SessionServer::finishDatabaseHold(const DatabaseHold& hold, std::exception_ptr failure,
                                       const std::function<void(bool open)>& apply)
{
    Connection* connection = hold.connection.data();
    // The apply step is told whether the phone is still open. A failure goes through commandFailed
    // only while it is, so a closed phone's failure becomes a bare report line and closes nothing.
    const bool open = holdIsOpen(hold) && hold.track;
    guarded(hold.ip, [&] {
        try {
            if (failure)
                std::rethrow_exception(failure);
            if (apply)
                apply(open);
        } catch (const std::exception& e) {
            if (open)
                commandFailed(hold.ip, e);
            else
                reportEvent(hold.ip, commandFailedText() + oneLine(QString::fromUtf8(e.what())));
        }
    });
    // The last job to finish first runs the deferred disconnect step, then the commands queued by
    // whenDatabaseDone, in order. It stops once the connection closes or a failing command closed
    // the session.
    if (hold.track && --hold.track->jobs == 0) {
        if (hold.track->afterJobs)
            std::exchange(hold.track->afterJobs, {})();
        for (const std::function<void()>& next : std::exchange(hold.track->then, {})) {
            if (!holdIsOpen(hold))
                break;
            try {
                next();
            } catch (const std::exception& e) {
                if (commandFailed(hold.ip, e))
                    break;
            }
        }
    }
    // The pointer is read again because the queued commands may have closed the phone; resume runs
    // only for one still open.
    connection = hold.connection.data();
    if (holdIsOpen(hold))
        guarded(hold.ip, [&] { resume(connection); });
}

int SessionServer::databaseJobs(Connection* connection) const
{
    const std::shared_ptr<DatabaseTrack> track = connection ? tracks_.value(connection) : nullptr;
    return track ? track->jobs : 0;
}

bool SessionServer::holdIsOpen(const DatabaseHold& hold) const
{
    return hold.connection && !isClosing(hold.connection.data());
}

bool SessionServer::databaseBusy(const QString& ip) const
{
    return databaseJobs(openConnection(ip)) > 0;
}

void SessionServer::whenDatabaseDone(const QString& ip, std::function<void()> next)
{
    Connection* connection = openConnection(ip);
    // With no open connection for ip, next is dropped without running.
    if (!connection)
        return;
    // With no job running, next runs at once; otherwise it waits for the last job's finish.
    if (const auto track = tracks_.value(connection); track && track->jobs > 0)
        track->then.push_back(std::move(next));
    else
        next();
}

void SessionServer::runDatabaseJob(const QString& ip, DatabaseWorkers::Lane lane, DatabaseWorkers::Work work,
                                   std::function<void(bool open)> apply)
{
    DatabaseHold hold = holdForDatabase(ip);
    // The completion holds its own copy of the hold, so the track's count and queue survive
    // tracks_ dropping the track when the connection closes.
    databaseWorkers_->run(lane, std::move(work),
                          [this, hold, apply = std::move(apply)](std::exception_ptr failure) {
                              finishDatabaseHold(hold, failure, apply);
                          });
}

}  // namespace pelmora
