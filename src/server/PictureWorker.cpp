#include "server/PictureWorker.h"

#include "server/Picture.h"

#include <QThread>
#include <algorithm>
#include <exception>

namespace pelmora {

PictureWorker::PictureWorker(QObject* parent) : QObject(parent), encoder_(&CachedPicture)
{
    // At least two, so that one large picture leaves a thread for the
    // others; no more than the processors, so decoding never crowds out the
    // event loop for long.
    pool_.setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
    pool_.setObjectName(QStringLiteral("pictures"));
}

PictureWorker::~PictureWorker()
{
    pool_.waitForDone();
}

void PictureWorker::make(const QString& path, int targetSize, Done done)
{
    if (const std::optional<QByteArray> known = KnownPicture(path, targetSize)) {
        done(*known);
        return;
    }
    const QString key = path + QLatin1Char('\n') + QString::number(targetSize);
    QVector<Done>& callers = waiting_[key];
    callers.append(std::move(done));
    if (callers.size() > 1)
        return;
    pool_.start([this, key, path, targetSize, encoder = encoder_] {
        QByteArray jpeg;
        try {
            jpeg = encoder(path, targetSize);
        } catch (const std::exception&) {
            // Out of memory or the like: the phone gets no picture, as for
            // a file that cannot be read.
            jpeg.clear();
        }
        // Queued to this object: when it is gone, so is the call.
        QMetaObject::invokeMethod(this, [this, key, jpeg] { finish(key, jpeg); }, Qt::QueuedConnection);
    });
}

void PictureWorker::finish(const QString& key, const QByteArray& jpeg)
{
    const QVector<Done> callers = waiting_.take(key);
    for (const Done& done : callers)
        done(jpeg);
}

}  // namespace pelmora
