#include "server/PhoneServer.h"

namespace pelmora {

PhoneServer::PhoneServer(ProgramState& state, Reboot& reboot,
                         AdminCommands::CloseProgram closeProgram)
    : server(state),
      dispatcher(server),
      control(server, state),
      logins(server, state),
      admin(server, control, reboot, std::move(closeProgram)),
      browsing(server, state)
{
    server.setMessageHandler(
        [this](const QString& ip, const QString& text) { dispatcher.HandleMessage(ip, text); });
    logins.registerWith(dispatcher);
    admin.registerWith(dispatcher);
    browsing.registerWith(dispatcher);
    // The menu browsing, messaging and comment families register their
    // handlers here as well: commands 13 to 27 have their rights checked
    // by the dispatcher and do nothing until a handler is set.
}

}  // namespace pelmora
