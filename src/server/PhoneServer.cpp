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
    server.setMessageHandler([this, &state](const QString& ip, const QString& text) {
        if (!webapp::handleBrowserRequest(server, state, ip, text))
            dispatcher.HandleMessage(ip, text);
    });
    logins.registerWith(dispatcher);
    admin.registerWith(dispatcher);
    browsing.registerWith(dispatcher);
    messaging.registerWith(dispatcher);
    push.listenTo(state.data.IBEvents1);
    // Messages written while the listener was away (by the console or
    // another server, once the database was back for them) go out now.
    QObject::connect(&control, &ServerControl::databaseBack, &push,
                     [this] { push.HandleDatabaseEvent(QStringLiteral("EV_InsertCHAT")); });
    webapp::registerRoutes(server, state);
}

}  // namespace pelmora
