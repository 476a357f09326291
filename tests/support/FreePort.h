#pragma once
// A TCP port that nothing listens on right now, for a server under test.
#include <QHostAddress>
#include <QTcpServer>

namespace pelmora::test {

inline quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::AnyIPv4, 0);
    return probe.serverPort();
}

}  // namespace pelmora::test
