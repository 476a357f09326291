#pragma once
// The running server's control socket: a local socket in the user's runtime
// folder, named after the program folder, that only this user can open.
// A verb of the command line sends its request as one line of JSON and
// reads the reply the same way; the server runs it between two events of
// its loop.
#include "server/ControlVerbs.h"

#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

namespace pelmora {

class Backups;

class ControlChannel : public QObject {
    Q_OBJECT
public:
    // Requests longer than this are refused unread.
    static constexpr qint64 kMaxRequest = 1024 * 1024;

    // `backups`: where --backup runs while this server serves (none: it is
    // refused).
    ControlChannel(ControlVerbs& verbs, Backups* backups, QObject* parent = nullptr);
    ~ControlChannel() override;

    // Listens at socketPath(). False, with the reason in `error`, when
    // another server of the same program folder answers there or the
    // socket cannot be made.
    bool listen(QString* error);
    // Stops listening: the socket goes (a request being answered is cut
    // off).
    void close();
    bool listening() const { return server_ != nullptr; }

    // The socket of the program folder's running server.
    static QString socketPath();

private:
    void serve();

    void backUp(QLocalSocket* peer, const ControlRequest& request);

    ControlVerbs& verbs_;
    Backups* backups_;
    QLocalServer* server_ = nullptr;
};

// What asking the running server came to.
enum class Asked { Answered, NoServer, Refused };
// Sends the request to the program folder's running server, waiting as
// long as it works on it (the progress lines it sends meanwhile go to
// stdout); `reply` holds its answer, or the reason when the socket refused
// this user.
Asked askRunningServer(const ControlRequest& request, ControlReply* reply);

// The whole verb as the command line runs it: the running server does it
// when there is one; else this process opens the database for it (--backup
// and --restore use the engine's services only). A password given as "-"
// is read from the first line of stdin. Prints what
// the verb printed and returns its exit code.
int runControlVerb(ControlRequest request);

}  // namespace pelmora
