#include "console/SingleInstance.h"

#include <QDir>
#include <QStandardPaths>

namespace pelmora {

SingleInstance::SingleInstance(const QString& folder)
    : path_(QDir(folder.isEmpty() ? defaultFolder() : folder).filePath(QStringLiteral("Pelmora.lock")))
    , lock_(std::make_unique<QLockFile>(path_))
{
    // A console runs for days: a lock is stale only when its owner is gone,
    // never because of its age.
    lock_->setStaleLockTime(0);
}

SingleInstance::~SingleInstance() = default;  // QLockFile unlocks when held

bool SingleInstance::acquire()
{
    if (!held_)
        held_ = lock_->tryLock(0);
    return held_;
}

QString SingleInstance::defaultFolder()
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return runtime.isEmpty() ? QDir::tempPath() : runtime;
}

}  // namespace pelmora
