#pragma once
// What the browser app asks the web port beside its files: its settings
// (/app.json: the business's name, the guest account) and the web app
// manifest that names it on the phone's home screen.
#include <QString>

namespace pelmora {

class ProgramState;
class SessionServer;

namespace webapp {

// The business's name: WEBTITLE, else the first line of the guest's
// greeting, else the program's name.
QString title(const ProgramState& state, SessionServer& server);

// The phone is the browser app (a WebSocket of the web port).
bool fromBrowser(const SessionServer& server, const QString& ip);

// Adds /app.json and /manifest.webmanifest to the server's web routes.
void registerRoutes(SessionServer& server, ProgramState& state);

}  // namespace webapp
}  // namespace pelmora
