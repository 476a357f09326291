#include "server/PhoneServer.h"

#include "server/WebAppRoutes.h"

#include "store/ProgramState.h"
#include "store/DataModule.h"

namespace pelmora {

PhoneServer::PhoneServer(ProgramState& state, Reboot& reboot,
                         AdminCommands::CloseProgram closeProgram)
    : server(state),
      dispatcher(server),
      control(server, state),
      logins(server, state),
      admin(server, control, reboot, std::move(closeProgram)),
      browsing(server, state),
      messaging(server, state),
      push(server, state)
{
    server.setMessageHandler(
        [this](const QString& ip, const QString& text) { dispatcher.HandleMessage(ip, text); });
    logins.registerWith(dispatcher);
    admin.registerWith(dispatcher);
    browsing.registerWith(dispatcher);
    messaging.registerWith(dispatcher);
    push.listenTo(state.data.IBEvents1);
    webapp::registerRoutes(server, state);
}

}  // namespace pelmora
