#pragma once
// Pictures for phones made off the event loop: decoding and scaling a large
// picture takes a good part of a second, and no phone may wait for another
// phone's picture. Jobs run on a small pool of threads; each result comes
// back on the thread that owns the worker.
#include <QHash>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QVector>
#include <functional>

namespace pelmora {

class PictureWorker : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void(const QByteArray& jpeg)>;
    // Makes the JPEG of a picture file for a target size; runs on a pool
    // thread.
    using Encoder = std::function<QByteArray(const QString& path, int targetSize)>;

    explicit PictureWorker(QObject* parent = nullptr);
    // Waits for the jobs that are running; results not yet handed over are
    // dropped.
    ~PictureWorker() override;

    // Calls done with CachedPicture(path, targetSize): at once when that
    // needs no decoding (KnownPicture), else later from the event loop once
    // a pool thread has made it. Requests for the same file and size while
    // it is being made share the one job.
    void make(const QString& path, int targetSize, Done done);

    // Replaces CachedPicture on the pool threads (tests hold a picture
    // back with it).
    void setEncoder(Encoder encoder) { encoder_ = std::move(encoder); }
    int jobsRunning() const { return int(waiting_.size()); }

private:
    void finish(const QString& key, const QByteArray& jpeg);

    QThreadPool pool_;
    Encoder encoder_;
    // Callers waiting for each picture being made.
    QHash<QString, QVector<Done>> waiting_;
};

}  // namespace pelmora
