#pragma once
// One running console per user: a lock file named "Pelmora" in the user's
// runtime folder (the temporary folder when there is none). A second start
// finds the lock held, asks the running console (through a local socket
// beside the lock) to come to the front, and ends without touching it.
#include <QLockFile>
#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;

namespace pelmora {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // `folder` empty: the user's runtime folder, else the temporary folder.
    explicit SingleInstance(const QString& folder = QString(), QObject* parent = nullptr);
    ~SingleInstance() override;
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // True when this process now holds the lock (or already held it). The
    // holder then answers later starts (activationRequested).
    bool acquire();
    bool held() const { return held_; }
    const QString& lockPath() const { return path_; }
    const QString& socketPath() const { return socketPath_; }

    // A start that did not get the lock: asks the running console to come
    // to the front. True when it answered within `timeoutMs`.
    bool activateRunning(int timeoutMs = 3000) const;

    static QString defaultFolder();

signals:
    // Another start asked this console to come to the front.
    void activationRequested();

private:
    void listen();

    QString path_;
    QString socketPath_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer* server_ = nullptr;
    bool held_ = false;
};

}  // namespace pelmora
