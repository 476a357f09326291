#pragma once
// The loopback limit: a minimal "@"-framed server on its own thread. It
// greets every connection with the encoded login request and answers every
// frame with one fixed short encoded reply, doing nothing else.
#include <QByteArray>
#include <QSemaphore>
#include <QThread>

namespace pelmora::bench {

class EchoServer : public QThread {
public:
    ~EchoServer() override;
    // Starts listening on 127.0.0.1 at a free port; 0 on failure.
    quint16 start();
    void stop();
    // The reply sent for every frame, as it goes on the wire.
    static QByteArray replyFrame();

protected:
    void run() override;

private:
    QSemaphore ready_;
    quint16 port_ = 0;
};

}  // namespace pelmora::bench
