#pragma once
// The phones' database work off the event loop. Each worker is a thread
// with its own attachment to the program's database and one statement
// runner on it; a job's work runs there, and its continuation comes back
// on the thread that owns the pool (the event loop) with the failure the
// work let out, if any. A write that waits for a row another transaction
// holds, a lock, a slow disk or a database that went away holds up only
// its worker: the loop and every other worker go on.
//
// Lanes: the general lane (several workers, any free one takes the next
// job) for reads and updates; one worker each for the inserts numbered
// behind the CHAT and the ZHURNAL sentinel rows, which this server's
// writers would otherwise only fight over in the database (each waiting
// for the other's sentinel, then trying again); and the login lane, so that
// the logins gathered into one batch are never held up behind writes.
#include <QObject>
#include <QString>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace pelmora {

class Runner;

class DatabaseWorkers : public QObject {
    Q_OBJECT
public:
    // Where the workers attach: read on the owner's thread for every job
    // (a worker attaches again when it changes or after its attachment
    // was found gone).
    struct Target {
        QString database;
        QString user;
        QString password;
        // Moves when the program's own attachment was made again after
        // the database was lost: the workers' ones are as stale.
        quint64 epoch = 0;
        bool operator==(const Target& other) const
        {
            return database == other.database && user == other.user && password == other.password &&
                epoch == other.epoch;
        }
    };
    using TargetSource = std::function<Target()>;
    // Runs on a worker with its runner; must not touch what the loop owns.
    using Work = std::function<void(Runner& runner)>;
    // Runs on the owner's thread; `failure` is what the work let out (or
    // the failure to attach), null when it succeeded.
    using Done = std::function<void(std::exception_ptr failure)>;
    enum class Lane { General, Chat, Journal, Logins };

    static constexpr int kGeneralWorkers = 2;

    explicit DatabaseWorkers(TargetSource target, int generalWorkers = kGeneralWorkers, QObject* parent = nullptr);
    // Lets the running jobs finish, drops the queued ones and their
    // continuations, and detaches the workers.
    ~DatabaseWorkers() override;

    void run(Lane lane, Work work, Done done);
    // Attaches every worker now and waits for it (a few seconds at most):
    // an attachment moves fb::committedWrites(), which has the in-memory
    // copies read anew, better once at the start than under some phone's
    // first command. A worker that cannot attach tries again with its
    // first job.
    void attachAll();
    // Jobs queued or running whose continuation has not run yet.
    int pending() const { return pending_; }

private:
    struct Job {
        Target target;
        Work work;
        Done done;
    };
    struct Queue {
        std::mutex mutex;
        std::condition_variable ready;
        std::deque<Job> jobs;
        bool stopping = false;
    };
    void serve(Queue& queue);
    void finished(const Done& done, std::exception_ptr failure);

    TargetSource target_;
    Queue general_;
    Queue chat_;
    Queue journal_;
    Queue logins_;
    std::vector<std::thread> threads_;
    int pending_ = 0;
};

}  // namespace pelmora
