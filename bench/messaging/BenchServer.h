#pragma once
// The whole phone server (data module, embedded database, listening socket,
// event push) on a thread of its own with its own event loop, so that the
// phones of the benchmark read on the main thread while it works.
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>

namespace pelmora::bench {

using Clock = std::chrono::steady_clock;

class BenchServer : public QThread {
public:
    // A fresh database in `folder` with one client account per name (login
    // = name, password "pw"), served on a free loopback port.
    BenchServer(QString folder, QStringList accounts, int maxClient);
    ~BenchServer() override;

    // Waits until the server listens; false (with error()) when it could not start.
    bool waitUntilListening();
    quint16 port() const { return port_; }
    const QString& error() const { return error_; }

    // Adds a CHAT row as the messages console does, in the server's thread,
    // without waiting; committedAt() then tells when its commit returned.
    void postConsoleMessage(const QString& account, const QString& text);
    Clock::time_point committedAt() const;
    // Rows in CHAT, read in the server's thread.
    int chatRows();

    // Stops the event loop; the destructor waits for the thread.
    void finish();

protected:
    void run() override;

private:
    void runInServer(std::function<void()> work, Qt::ConnectionType type);

    QString folder_;
    QStringList accounts_;
    int maxClient_;
    quint16 port_ = 0;
    QString error_;
    std::promise<bool> listening_;
    QObject* context_ = nullptr;  // lives in the server's thread
    std::function<void(const QString&, const QString&)> console_;
    std::function<int()> countChat_;
    std::atomic<Clock::rep> committed_{0};
};

}  // namespace pelmora::bench
