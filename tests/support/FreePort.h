#pragma once
// A TCP port that nothing listens on right now, for a server under test.
// A port is handed out once per test process: two ports asked for before
// either is opened (a phone port and a web port) are never the same.
#include <QHostAddress>
#include <QSet>
#include <QTcpServer>

namespace pelmora::test {

inline quint16 freePort()
{
    static QSet<quint16> given;
    for (int attempt = 0; attempt < 100; ++attempt) {
        QTcpServer probe;
        probe.listen(QHostAddress::AnyIPv4, 0);
        const quint16 port = probe.serverPort();
        if (!given.contains(port)) {
            given.insert(port);
            return port;
        }
    }
    return 0;
}

}  // namespace pelmora::test
