/*
 * Wraps the raw socket calls of the phone port. openListening builds a socket address of either
 * family from a QHostAddress, then creates, sets up, binds and listens on a non-blocking socket,
 * and closes it on any failure. boundPort reads back the port the kernel picked when 0 was asked.
 * configureAccepted sets no-delay and the keep-alive timings on each accepted socket. peerOf turns
 * an accepted peer address into the IPv4 key that sessions use.
 */
#include "server/TcpSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <unistd.h>

namespace pelmora::tcp {

namespace {

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Takes the address in host order, highest byte first: 0xC0A80001 prints as 192.168.0.1.
QString ipv4Text(quint32 hostOrder)
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(hostOrder >> 24)
        .arg((hostOrder >> 16) & 0xFF)
        .arg((hostOrder >> 8) & 0xFF)
        .arg(hostOrder & 0xFF);
}

}  // namespace

int openListening(const QHostAddress& address, quint16 port, int backlog, QString* error)
{
    const bool v6 = address.protocol() == QAbstractSocket::IPv6Protocol;
    sockaddr_storage bound{};
    socklen_t length = 0;
    if (v6) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&bound);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(port);
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::memcpy(in6->sin6_addr.s6_addr, bytes.c, sizeof bytes.c);
        const QString scope = address.scopeId();
        if (!scope.isEmpty()) {
            bool numeric = false;
            const uint index = scope.toUInt(&numeric);
            // A numeric scope is the interface index itself; otherwise it is looked up as an
            // interface name, and if_nametoindex gives 0 when no interface has that name.
            in6->sin6_scope_id = numeric ? index : ::if_nametoindex(scope.toLocal8Bit().constData());
        }
        length = sizeof(sockaddr_in6);
    } else {
        auto* in4 = reinterpret_cast<sockaddr_in*>(&bound);
        in4->sin_family = AF_INET;
        in4->sin_port = htons(port);
        // toIPv4Address gives host order, so htonl puts it in network order for the kernel.
        in4->sin_addr.s_addr = htonl(address.toIPv4Address());
        length = sizeof(sockaddr_in);
    }
    const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        if (error)
            *error = systemError(errno);
        return -1;
    }
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // Each address binds its own family: "::" beside "0.0.0.0" is no clash.
    if (v6)
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    // bind and listen share one failure path; errno is read before close, so the reason reported
    // is the one from the call that failed.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&bound), length) != 0 || ::listen(fd, backlog) != 0) {
        if (error)
            *error = systemError(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

quint16 boundPort(int fd)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
    return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
}

void configureAccepted(int fd)
{
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &kKeepIdleSeconds, sizeof kKeepIdleSeconds);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &kKeepIntervalSeconds, sizeof kKeepIntervalSeconds);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &kKeepProbes, sizeof kKeepProbes);
}

Peer peerOf(const sockaddr_storage& address)
{
    Peer peer;
    if (address.ss_family == AF_INET) {
        peer.ipv4 = ntohl(reinterpret_cast<const sockaddr_in*>(&address)->sin_addr.s_addr);
        peer.ip = peer.text = ipv4Text(peer.ipv4);
        return peer;
    }
    // A family other than IPv4 or IPv6 leaves every field empty.
    if (address.ss_family != AF_INET6)
        return peer;
    const in6_addr& v6 = reinterpret_cast<const sockaddr_in6*>(&address)->sin6_addr;
    char text[INET6_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET6, &v6, text, sizeof text);
    peer.text = QString::fromLatin1(text);
    // In ::ffff:a.b.c.d the last four bytes are the IPv4 address in network order, hence the copy
    // from byte 12 followed by ntohl.
    if (IN6_IS_ADDR_V4MAPPED(&v6)) {
        std::uint32_t mapped = 0;
        std::memcpy(&mapped, v6.s6_addr + 12, sizeof mapped);
        peer.ipv4 = ntohl(mapped);
    } else if (IN6_IS_ADDR_LOOPBACK(&v6)) {
        // The loopback of IPv6 is this computer, as 127.0.0.1 is.
        peer.ipv4 = INADDR_LOOPBACK;
    } else {
        // Any other IPv6 peer keeps an empty ip and a zero ipv4; acceptWaiting refuses such a
        // peer.
        return peer;
    }
    peer.ip = ipv4Text(peer.ipv4);
    return peer;
}

}  // namespace pelmora::tcp
