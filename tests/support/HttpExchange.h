#pragma once
// One HTTP exchange with a server under test on 127.0.0.1, on a fresh
// connection: the answer as it came until its Content-Length was read, the
// server closed or `timeoutMs` passed. The event loop runs meanwhile, so a
// server of the test's own process answers too.
#include <QByteArray>
#include <QList>
#include <QTcpSocket>
#include <QTest>

namespace pelmora::test {

struct HttpAnswer {
    int status = 0;  // 0: no answer
    QByteArray head;  // status line and headers
    QByteArray body;
    // A header's value by its lower-case name; empty when there is none.
    QByteArray header(const QByteArray& name) const
    {
        for (const QByteArray& line : head.split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().toLower() == name)
                return line.mid(colon + 1).trimmed();
        }
        return {};
    }
};

// `request` is sent as it is (request line, headers and the empty line).
inline HttpAnswer httpExchange(quint16 port, const QByteArray& request, int timeoutMs = 5000)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!socket.waitForConnected(timeoutMs))
        return {};
    socket.write(request);
    const bool noBody = request.startsWith("HEAD");
    QByteArray all;
    qsizetype end = -1;
    qsizetype length = -1;  // -1: no Content-Length
    [[maybe_unused]] const bool done = QTest::qWaitFor(
        [&] {
            all += socket.readAll();
            end = all.indexOf("\r\n\r\n");
            if (end < 0)
                return socket.state() != QAbstractSocket::ConnectedState;
            for (const QByteArray& line : all.left(end).split('\n')) {
                if (line.toLower().startsWith("content-length:"))
                    length = line.mid(15).trimmed().toLongLong();
            }
            return noBody || all.left(end).contains(" 304 ") || all.size() >= end + 4 + qMax<qsizetype>(length, 0);
        },
        timeoutMs);
    HttpAnswer answer;
    if (end < 0)
        return answer;
    answer.head = all.left(end);
    answer.body = length >= 0 && !noBody ? all.mid(end + 4, length) : all.mid(end + 4);
    const QList<QByteArray> status = answer.head.left(answer.head.indexOf('\n')).split(' ');
    answer.status = status.size() > 1 ? status[1].toInt() : 0;
    return answer;
}

// A GET of `path`, with `headers` (each ending in CRLF) added.
inline HttpAnswer httpGet(quint16 port, const QByteArray& path, const QByteArray& headers = {}, int timeoutMs = 5000)
{
    return httpExchange(port, "GET " + path + " HTTP/1.1\r\nHost: x\r\n" + headers + "\r\n", timeoutMs);
}

}  // namespace pelmora::test
