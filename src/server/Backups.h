#pragma once
// Backups of the database while the server serves: each one runs on a
// thread of its own with its own service attachment (the event loop goes on
// serving phones), written under a temporary name and renamed when whole.
// The schedule of [BACKUP] in SET.INI makes one every EVERY minutes
// (default 1440) into FOLDER (default backup/ in the program folder) and
// keeps the newest KEEP (default 7); each is a report line, a failed one a
// loud one, and the next tick tries again.
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>

class QThread;

namespace pelmora {

class ProgramState;

class Backups : public QObject {
    Q_OBJECT
public:
    static constexpr double kDefaultEveryMinutes = 1440;
    static constexpr int kDefaultKeep = 7;

    explicit Backups(ProgramState& state, QObject* parent = nullptr);
    ~Backups() override;  // waits for a backup that is still running

    // Reads [BACKUP] and starts the schedule.
    void startSchedule();

    using Progress = std::function<void(const QString& line)>;
    using Done = std::function<void(bool ok, const QString& error)>;
    // One backup into `file` (an absolute path). False when one is already
    // running (then nothing happens). `progress` and `done` run on this
    // object's thread.
    bool run(const QString& file, Progress progress, Done done);
    bool running() const { return thread_ != nullptr; }

    // When the last backup succeeded (invalid: none yet), and how many
    // succeeded and failed in this run.
    QDateTime lastSuccess() const { return lastSuccess_; }
    int succeeded() const { return succeeded_; }
    int failed() const { return failed_; }

    // The folder of scheduled backups and the name of the one made at
    // `moment` in it.
    QString folder() const { return folder_; }
    static QString scheduledName(const QDateTime& moment);

signals:
    // A scheduled backup failed: the text is also a report line.
    void backupFailed(const QString& text);

private:
    void tick();
    void rotate();

    ProgramState& state_;
    QTimer timer_;
    QString folder_;
    int keep_ = kDefaultKeep;
    QThread* thread_ = nullptr;
    QDateTime lastSuccess_;
    int succeeded_ = 0;
    int failed_ = 0;
};

}  // namespace pelmora
