#include "server/DatabaseWorkers.h"

#include "store/DataModule.h"
#include "store/Firebird.h"

#include <QMetaObject>
#include <chrono>
#include <optional>

namespace pelmora {

namespace {

// One worker's connection: the attachment and the runner on it, made
// again as a whole when the attachment is lost.
struct WorkerConnection {
    fb::Attachment attachment;
    Runner runner{attachment, QStringLiteral("WORKER")};
    DatabaseWorkers::Target target;
};

void detachQuietly(WorkerConnection& connection) noexcept
{
    try {
        connection.runner.rollback();
    } catch (const std::exception&) {
        // Nothing of an unfinished job is kept.
    }
    try {
        if (connection.attachment.isAttached())
            connection.attachment.detach();
    } catch (const std::exception&) {
        // A connection that is gone detaches with its object.
    }
}

// True when the attachment still answers a trivial query.
bool answers(Runner& runner) noexcept
{
    try {
        runner.select({QStringLiteral("SELECT 1 FROM RDB$DATABASE")});
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

DatabaseWorkers::DatabaseWorkers(TargetSource target, int generalWorkers, QObject* parent)
    : QObject(parent), target_(std::move(target))
{
    for (Queue* queue : {&logins_, &chat_, &journal_})
        threads_.emplace_back([this, queue] { serve(*queue); });
    for (int i = 0; i < std::max(generalWorkers, 1); ++i)
        threads_.emplace_back([this] { serve(general_); });
}

DatabaseWorkers::~DatabaseWorkers()
{
    for (Queue* queue : {&general_, &chat_, &journal_, &logins_}) {
        const std::lock_guard<std::mutex> lock(queue->mutex);
        queue->stopping = true;
        queue->jobs.clear();
        queue->ready.notify_all();
    }
    for (std::thread& thread : threads_)
        thread.join();
    // Continuations already posted are dropped with this object.
}

void DatabaseWorkers::run(Lane lane, Work work, Done done)
{
    Queue& queue = lane == Lane::Logins ? logins_
        : lane == Lane::Chat            ? chat_
        : lane == Lane::Journal         ? journal_
                                        : general_;
    ++pending_;
    const std::lock_guard<std::mutex> lock(queue.mutex);
    queue.jobs.push_back({target_ ? target_() : Target{}, std::move(work), std::move(done)});
    queue.ready.notify_one();
}

void DatabaseWorkers::attachAll()
{
    // Each worker takes one of these (a general worker waits until the
    // other general ones have taken theirs); the caller waits until every
    // worker has attached, or a few seconds, so that the count has moved
    // before the first phone is served.
    struct Meeting {
        std::mutex mutex;
        std::condition_variable changed;
        int general = 0;
        int arrived = 0;
    };
    auto meeting = std::make_shared<Meeting>();
    const int generalWorkers = int(threads_.size()) - 3;
    const auto arrive = [meeting](bool general, int generalWorkers) {
        std::unique_lock<std::mutex> lock(meeting->mutex);
        ++meeting->arrived;
        meeting->general += general ? 1 : 0;
        meeting->changed.notify_all();
        if (general)
            meeting->changed.wait_for(lock, std::chrono::seconds(2),
                                      [&] { return meeting->general >= generalWorkers; });
    };
    for (int i = 0; i < generalWorkers; ++i)
        run(Lane::General, [arrive, generalWorkers](Runner&) { arrive(true, generalWorkers); }, {});
    for (Lane lane : {Lane::Chat, Lane::Journal, Lane::Logins})
        run(lane, [arrive](Runner&) { arrive(false, 0); }, {});
    std::unique_lock<std::mutex> lock(meeting->mutex);
    meeting->changed.wait_for(lock, std::chrono::seconds(5),
                              [&] { return meeting->arrived >= int(threads_.size()); });
}

void DatabaseWorkers::finished(const Done& done, std::exception_ptr failure)
{
    --pending_;
    if (done)
        done(failure);
}

void DatabaseWorkers::serve(Queue& queue)
{
    std::optional<WorkerConnection> connection;
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(queue.mutex);
            queue.ready.wait(lock, [&] { return queue.stopping || !queue.jobs.empty(); });
            if (queue.stopping)
                break;
            job = std::move(queue.jobs.front());
            queue.jobs.pop_front();
        }
        std::exception_ptr failure;
        try {
            if (connection && !(connection->target == job.target)) {
                detachQuietly(*connection);
                connection.reset();
            }
            if (!connection) {
                connection.emplace();
                connection->target = job.target;
                connection->attachment.attach(job.target.database, job.target.user, job.target.password);
            }
            job.work(connection->runner);
            // A job leaves nothing open for the next one to commit.
            connection->runner.rollback();
        } catch (...) {
            failure = std::current_exception();
            if (connection) {
                try {
                    connection->runner.rollback();
                } catch (const std::exception&) {
                    // Checked below.
                }
                // After a database failure the attachment itself may be
                // gone (the server restarted, the network went): the next
                // job attaches afresh.
                if (!connection->attachment.isAttached() || !answers(connection->runner)) {
                    detachQuietly(*connection);
                    connection.reset();
                }
            }
        }
        QMetaObject::invokeMethod(
            this, [this, done = std::move(job.done), failure] { finished(done, failure); }, Qt::QueuedConnection);
    }
    if (connection)
        detachQuietly(*connection);
}

}  // namespace pelmora
