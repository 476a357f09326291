#pragma once
// What the session server keeps about one phone's connection besides the
// connection itself: the output held behind replies still being made, the
// waits of its commands and the state of its closing. One per connection,
// owned by the session server, alive until the connection is gone (a
// connection being closed may still have held output to send).
#include "server/Connection.h"

#include <QByteArray>
#include <QPointer>
#include <deque>

namespace pelmora {

struct PhoneSession {
    explicit PhoneSession(Connection* of) : connection(of) {}

    // Null once the connection is gone.
    QPointer<Connection> connection;
    // Set once the session server has started closing it: from then on it
    // matches no address and takes no output but what is held.
    bool closing = false;

    // Output held behind a reply whose content is not made yet (a picture
    // being scaled, a delayed answer), in order. A reply still being made
    // has no bytes yet (ready false); its id names it when they come.
    struct Held {
        quint64 id = 0;
        QByteArray bytes;
        bool ready = false;
    };
    std::deque<Held> held;
    // Closed by the server while output was held: shut once it is sent.
    bool shutWhenSent = false;
    // Why the server closes it (given to the transport's shut()).
    CloseReason closeReason = CloseReason::Closed;
    // Bytes of the held replies that are ready.
    qint64 heldBytes = 0;
    // Delayed replies among the held ones: the phone's commands wait.
    int delayedReplies = 0;
    // The phone's commands wait for its output to drain; `fullSpell` names
    // the spell, so a timer of an earlier one finds nothing to do.
    bool waitingForOutput = false;
    quint64 fullSpell = 0;
    // Its messages are being cut and run right now (a command's reply
    // sent at once must not start a second round inside the first).
    bool cutting = false;
    // Output left out while the phone was full (not its own replies).
    int droppedPushes = 0;
};

}  // namespace pelmora
