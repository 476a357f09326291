#pragma once
// The PROXY protocol header (versions 1 and 2) a load balancer sends
// before a connection's own bytes, naming the phone's address.
#include <QByteArrayView>
#include <QString>

namespace pelmora {

namespace proxy {

// The longest header taken: a version 1 line is at most 107 bytes; a
// version 2 header is 16 bytes and its addresses, with room for the
// extensions a balancer may add.
inline constexpr qsizetype kMaxV1 = 107;
inline constexpr qsizetype kMaxV2 = 16 + 1024;
// How long a balancer's connection may take to send its header.
inline constexpr int kHeaderMs = 3000;

struct Header {
    enum class State { Incomplete, Complete, Invalid };
    State state = State::Incomplete;
    qsizetype length = 0;  // bytes of the header, when complete
    // A connection of the balancer's own (a version 2 LOCAL command, as
    // its health checks send, or version 1 UNKNOWN): no phone behind it.
    bool local = false;
    QString source;   // the phone's IPv4 address, when complete
    QString problem;  // what is wrong, when invalid
};

// Reads the header at the start of `bytes`.
Header parse(QByteArrayView bytes);
// True when `bytes` (the first bytes of a connection) start like a header.
bool looksLikeHeader(QByteArrayView bytes);

}  // namespace proxy

}  // namespace pelmora
