#pragma once
// The command line's way into a server that the operator starts and stops
// (the console's): while it serves, the control verbs and --backup are
// done by it through the control socket, on the same data as its windows
// show, so their grids follow what a verb changed. When it stops, the
// socket goes, and a verb opens the database itself again.
#include "server/Backups.h"
#include "server/ControlChannel.h"
#include "server/ControlVerbs.h"

#include <QObject>

namespace pelmora {

class PhoneServer;
class ProgramState;

class ServedControl : public QObject {
    Q_OBJECT
public:
    // Follows `phone`'s start and stop from now on.
    ServedControl(PhoneServer& phone, ProgramState& state, QObject* parent = nullptr);

    bool listening() const { return channel_.listening(); }

private:
    void follow(bool started);

    ProgramState& state_;
    ControlVerbs verbs_;
    Backups backups_;
    ControlChannel channel_;
};

}  // namespace pelmora
