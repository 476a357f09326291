#pragma once
// The loopback limit: a minimal "@"-framed server on its own thread. It
// greets every connection with the encoded login request and answers every
// frame with one fixed short encoded reply, doing nothing else; or, given a
// cycle of replies, answers each connection's frames with them in turn.
#include <QByteArray>
#include <QList>
#include <QSemaphore>
#include <QThread>

#include <ctime>

namespace pelmora::bench {

class EchoServer : public QThread {
public:
    ~EchoServer() override;
    // Replies as they go on the wire ("@" included) instead of the fixed
    // one: each connection's first frames get `first`, one each, and the
    // frames after them `cycle` in turn; before start().
    void setReplies(QList<QByteArray> first, QList<QByteArray> cycle)
    {
        first_ = std::move(first);
        cycle_ = std::move(cycle);
    }
    // Starts listening on 127.0.0.1 at a free port; 0 on failure.
    quint16 start();
    void stop();
    // The reply sent for every frame, as it goes on the wire.
    static QByteArray replyFrame();
    // The CPU-time clock of the thread that answers (valid after start()).
    clockid_t cpuClock() const { return cpuClock_; }

protected:
    void run() override;

private:
    QSemaphore ready_;
    quint16 port_ = 0;
    QList<QByteArray> first_;
    QList<QByteArray> cycle_;
    clockid_t cpuClock_ = CLOCK_THREAD_CPUTIME_ID;
};

}  // namespace pelmora::bench
