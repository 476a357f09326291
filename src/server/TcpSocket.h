#pragma once
// The system calls of the phone port's sockets: listening on one address,
// the options of an accepted connection, and the session key of a peer.
#include <QHostAddress>
#include <QString>

#include <sys/socket.h>

namespace pelmora::tcp {

// TCP keep-alive on every accepted connection: a peer that vanished
// without a word (a phone out of coverage, its battery gone) is found
// after a minute of silence and six unanswered probes ten seconds apart,
// and its slot is freed then instead of at the end of its permit.
inline constexpr int kKeepIdleSeconds = 60;
inline constexpr int kKeepIntervalSeconds = 10;
inline constexpr int kKeepProbes = 6;

// A non-blocking listening socket on address:port (an IPv6 address takes
// IPv6 connections only); -1 with the system's reason in `error`.
int openListening(const QHostAddress& address, quint16 port, int backlog, QString* error);
// The port a listening socket is bound to.
quint16 boundPort(int fd);
// No delay for small replies, and keep-alive.
void configureAccepted(int fd);

struct Peer {
    // The session key: the IPv4 address in dotted text (an IPv4-mapped
    // IPv6 address as its IPv4 one, the IPv6 loopback as 127.0.0.1);
    // empty for any other IPv6 peer.
    QString ip;
    quint32 ipv4 = 0;  // the key's address in host order
    QString text;      // the peer's address as it came
};
Peer peerOf(const sockaddr_storage& address);

}  // namespace pelmora::tcp
