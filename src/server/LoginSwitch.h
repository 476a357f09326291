#pragma once
// The switch of client logins (the mobile administrator's command 7) is
// kept in the database, in the one row of CLIENTACCESS: a server that
// starts again, and every server on the same database, sees the state the
// administrator left. Databases made before it get the table, with logins
// open, at the server's start.
namespace pelmora {

class Runner;

namespace loginswitch {

// Adds the table and its row (logins open) where missing; a second server
// doing the same at the same moment is no failure. Throws fb::Error when
// the database cannot be read or written.
void prepare(Runner& runner);
// The state kept: true while client logins are open. Throws fb::Error.
bool isOpen(Runner& runner);
// Turns the switch over in the database, in one unit against another
// server doing the same, and returns the new state. Throws fb::Error.
bool toggle(Runner& runner);

}  // namespace loginswitch
}  // namespace pelmora
