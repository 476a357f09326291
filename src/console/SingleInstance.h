#pragma once
// One running console per user: a lock file named "Pelmora" in the user's
// runtime folder (the temporary folder when there is none). A second start
// finds the lock held and ends without touching the first.
#include <QLockFile>
#include <QString>
#include <memory>

namespace pelmora {

class SingleInstance {
public:
    // `folder` empty: the user's runtime folder, else the temporary folder.
    explicit SingleInstance(const QString& folder = QString());
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // True when this process now holds the lock (or already held it).
    bool acquire();
    bool held() const { return held_; }
    const QString& lockPath() const { return path_; }

    static QString defaultFolder();

private:
    QString path_;
    std::unique_ptr<QLockFile> lock_;
    bool held_ = false;
};

}  // namespace pelmora
