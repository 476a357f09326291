/*
 * Runs a loopback TCP server on its own thread. start() launches run(), which sets up the
 * listener, publishes port_ and cpuClock_, and then releases ready_, which start() blocks on. Each
 * connection is greeted and gets one reply for each frame end it sends: either the fixed reply or
 * the first-then-cycle sequence.
 */
#include "EchoServer.h"

#include <pthread.h>

#include "Codec.h"

#include <QTcpServer>
#include <QTcpSocket>

namespace pelmora::bench {

namespace {
// Used for both the listen backlog and the pending-connection queue, so a burst of many phones
// connecting at once can queue up.
constexpr int kBacklog = 4096;
}

EchoServer::~EchoServer()
{
    // Stopping here ends the event loop before the members it uses are destroyed.
    stop();
}

QByteArray EchoServer::replyFrame()
{
    // As long as the server's answer to a client without tables.
    return phone::codec::encodeText(QStringLiteral("<ReadListDostupTable_No>")) + phone::codec::kFrameEnd;
}

quint16 EchoServer::start()
{
    QThread::start();
    // Blocks until run() has tried to listen, so port_ is already set when it is read.
    ready_.acquire();
    return port_;
}

void EchoServer::stop()
{
    if (isRunning()) {
        quit();
        wait();
    }
}

void EchoServer::run()
{
    const QByteArray greeting = phone::codec::encodeText(QStringLiteral("<LoginPass>")) + phone::codec::kFrameEnd;
    const QByteArray reply = replyFrame();
    QTcpServer server;
    server.setListenBacklogSize(kBacklog);
    server.setMaxPendingConnections(kBacklog);
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
        while (QTcpSocket* connection = server.nextPendingConnection()) {
            if (cycle_.isEmpty()) {
                QObject::connect(connection, &QTcpSocket::readyRead, connection, [connection, &reply] {
                    // Only frame ends are counted, so a frame split over several reads is answered
                    // once, when its end arrives.
                    const qsizetype frames = connection->readAll().count(phone::codec::kFrameEnd);
                    connection->write(reply.repeated(frames));
                });
            } else {
                QObject::connect(connection, &QTcpSocket::readyRead, connection,
                                 [this, connection, next = qsizetype(0), out = QByteArray()]() mutable {
                                     const qsizetype frames = connection->readAll().count(phone::codec::kFrameEnd);
                                     out.clear();
                                     for (qsizetype i = 0; i < frames; ++i, ++next)
                                         out += next < first_.size()
                                             ? first_.at(next)
                                             : cycle_.at((next - first_.size()) % cycle_.size());
                                     connection->write(out);
                                 });
            }
            QObject::connect(connection, &QTcpSocket::disconnected, connection, &QObject::deleteLater);
            connection->write(greeting);
        }
    });
    port_ = server.listen(QHostAddress::LocalHost) ? server.serverPort() : 0;
    // Taken on this thread so the caller can read the answering thread's CPU time; it is set
    // before the release, so it is visible once start() returns.
    pthread_getcpuclockid(pthread_self(), &cpuClock_);
    ready_.release();
    // On a failed listen, run() returns at once and start() reports 0.
    if (port_ != 0)
        exec();
}

}  // namespace pelmora::bench
