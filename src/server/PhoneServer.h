#pragma once
// The phone server as one piece: the session transport, the command
// interpreter with every command family registered, and the server
// control. The console's main window and the headless run each own one.
#include "server/AdminCommands.h"
#include "server/Browsing.h"
#include "server/Dispatcher.h"
#include "server/EventPush.h"
#include "server/Logins.h"
#include "server/Messaging.h"
#include "server/ServerControl.h"
#include "server/SessionServer.h"

namespace pelmora {

class ProgramState;
class Reboot;

class PhoneServer {
public:
    PhoneServer(ProgramState& state, Reboot& reboot, AdminCommands::CloseProgram closeProgram);
    PhoneServer(const PhoneServer&) = delete;
    PhoneServer& operator=(const PhoneServer&) = delete;

    SessionServer server;
    Dispatcher dispatcher;
    ServerControl control;
    Logins logins;
    AdminCommands admin;
    Browsing browsing;
    Messaging messaging;
    EventPush push;
};

}  // namespace pelmora
