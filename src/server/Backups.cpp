/*
 * Makes database backups on a worker thread, either on demand or from the [BACKUP] schedule.
 * startSchedule must run first: it sets folder_, keep_ and the timer interval. Each timeout then
 * calls tick, which makes the folder, names the file by the current time and calls run; after a
 * success, rotate deletes all but the newest keep_ files. run allows one backup at a time. thread_
 * is set while a backup runs and cleared in the finished handler, which updates the counters and
 * metrics on this object's thread before calling done.
 */
#include "server/Backups.h"

#include "platform/Metrics.h"
#include "platform/ProfileFile.h"
#include "platform/ProgramFolder.h"
#include "store/Backup.h"
#include "store/DataModule.h"
#include "store/ProgramState.h"
#include "store/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>

namespace pelmora {

namespace {

const QString kSection = QStringLiteral("BACKUP");
// A shorter period is a mistake (or a test): a backup every three seconds.
constexpr double kShortestMinutes = 0.05;

}  // namespace

// The timer is only connected here; it does not start until startSchedule.
Backups::Backups(ProgramState& state, QObject* parent) : QObject(parent), state_(state)
{
    connect(&timer_, &QTimer::timeout, this, &Backups::tick);
}

Backups::~Backups()
{
    // The worker's lambda captures this, so destruction waits for a running backup to end instead
    // of leaving the thread with a dead object.
    if (thread_)
        thread_->wait();
}

QString Backups::scheduledName(const QDateTime& moment)
{
    // The time is written in fixed-width digits from year to second. Name order is therefore time
    // order, which rotate relies on.
    return QStringLiteral("DEMO-") + moment.toString(QStringLiteral("yyyyMMdd-HHmmss")) + QStringLiteral(".fbk");
}

void Backups::startSchedule()
{
    const ProfileFile ini(Settings::iniPath());
    bool ok = false;
    // An EVERY that is unreadable, infinite, zero or negative falls back to the default. A
    // positive value below kShortestMinutes is then raised to it.
    double every = ini.readString(kSection, QStringLiteral("EVERY")).trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(every) || every <= 0)
        every = kDefaultEveryMinutes;
    every = std::max(every, kShortestMinutes);
    // A KEEP below 1 becomes 1, so rotate always leaves at least the newest backup.
    keep_ = std::max(1, ini.readInteger(kSection, QStringLiteral("KEEP"), kDefaultKeep));
    QString folder = ini.readString(kSection, QStringLiteral("FOLDER"), QStringLiteral("backup/")).trimmed();
    if (folder.isEmpty())
        folder = QStringLiteral("backup/");
    // A relative FOLDER is resolved against the program folder, and an absolute one stays as it
    // is. The trailing slash lets tick append a file name directly.
    folder_ = QDir::cleanPath(QDir(programFolder()).absoluteFilePath(folder)) + QLatin1Char('/');
    // The interval is in milliseconds, capped at the largest int. The default of 1440 minutes
    // gives 86,400,000 ms and 0.05 minutes gives 3000 ms; the cap is reached only above about
    // 35,791 minutes.
    timer_.setInterval(static_cast<int>(std::min(every * 60000.0, 2147483647.0)));
    timer_.start();
    state_.report.append(QStringLiteral(" Backups every %1 minutes into %2, the newest %3 kept")
                             .arg(QString::number(every), folder_)
                             .arg(keep_));
}

bool Backups::run(const QString& file, Progress progress, Done done)
{
    // A second call while one is running returns false and never calls done.
    if (thread_)
        return false;
    const QString database = TDANI::databaseName(state_.settings);
    const QString user = state_.settings.loginBase;
    const QString password = state_.settings.passBase;
    // A server's database is backed up by the server, on its host: the
    // file is written there under its own name.
    const bool local = !fb::isRemoteDatabase(database);
    // Only a local database goes through a temporary name: "backup/X.fbk" is written as
    // "backup/X.fbk.part" and renamed once whole.
    const QString written = local ? file + QStringLiteral(".part") : file;
    // The error text is shared by the worker and the finished handler, and an empty text means
    // success.
    auto error = std::make_shared<QString>();
    thread_ = QThread::create([this, database, user, password, file, written, local, progress, error] {
        try {
            if (local)
                QFile::remove(written);
            fb::backupDatabase(database, user, password, written, [this, progress](const QString& line) {
                // Each progress line is queued to this object's thread, so the callback never runs
                // on the worker.
                if (progress)
                    QMetaObject::invokeMethod(this, [progress, line] { progress(line); }, Qt::QueuedConnection);
            });
            if (local) {
                // The old file is removed first, because QFile::rename does not overwrite an
                // existing file.
                QFile::remove(file);
                if (!QFile::rename(written, file))
                    throw std::runtime_error(("Unable to write " + file).toStdString());
            }
        } catch (const std::exception& e) {
            *error = QString::fromUtf8(e.what()).simplified();
            if (local)
                QFile::remove(written);
            // An exception with an empty message still counts as a failure, since success is read
            // from an empty error.
            if (error->isEmpty())
                *error = QStringLiteral("the backup failed");
        }
    });
    connect(thread_, &QThread::finished, this, [this, error, done] {
        // The handler runs on this object's thread. thread_ is cleared before done is called, so
        // done may start another run.
        thread_->deleteLater();
        thread_ = nullptr;
        const bool ok = error->isEmpty();
        if (ok) {
            lastSuccess_ = QDateTime::currentDateTime();
            ++succeeded_;
            ++Metrics::process().backupsOk;
            Metrics::process().lastBackupSeconds = static_cast<double>(lastSuccess_.toMSecsSinceEpoch()) / 1000.0;
        } else {
            ++failed_;
            ++Metrics::process().backupsFailed;
        }
        if (done)
            done(ok, *error);
    });
    thread_->start(QThread::LowPriority);
    return true;
}

void Backups::tick()
{
    // A tick that finds a backup still running skips this time, and the next timeout tries again.
    if (running()) {
        state_.report.append(QStringLiteral(" A backup is still running: this tick makes none"));
        return;
    }
    if (!QDir().mkpath(folder_)) {
        const QString text = QStringLiteral(" BACKUP FAILED: the folder %1 cannot be made; tried again at the next "
                                            "tick")
                                 .arg(folder_);
        // A folder that cannot be made counts as a failure, but Metrics is not touched because no
        // backup ran.
        ++failed_;
        state_.report.append(text);
        emit backupFailed(text);
        return;
    }
    const QString file = folder_ + scheduledName(QDateTime::currentDateTime());
    // Scheduled backups pass no progress callback.
    run(file, {}, [this, file](bool ok, const QString& error) {
        if (ok) {
            state_.report.append(
                QStringLiteral(" Backup written: %1 (%2 bytes)").arg(file).arg(QFileInfo(file).size()));
            // rotate runs only after a success, so a failed backup never removes older ones.
            rotate();
            return;
        }
        const QString text = QStringLiteral(" BACKUP FAILED: %1: %2; tried again at the next tick").arg(file, error);
        state_.report.append(text);
        emit backupFailed(text);
    });
}

void Backups::rotate()
{
    QDir folder(folder_);
    // The names sort by their time: the newest last.
    const QStringList names =
        folder.entryList({QStringLiteral("DEMO-[0-9]*-[0-9]*.fbk")}, QDir::Files, QDir::Name);
    // The oldest names go first. With keep_ 7 and 10 matching files, indexes 0 to 2 are removed.
    // Files that do not match the pattern are never touched, and a removal that fails is silently
    // skipped.
    for (qsizetype i = 0; i + keep_ < names.size(); ++i) {
        if (folder.remove(names[i]))
            state_.report.append(QStringLiteral(" Old backup removed: ") + folder.filePath(names[i]));
    }
}

}  // namespace pelmora
