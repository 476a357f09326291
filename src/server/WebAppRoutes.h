#pragma once
// What the browser app asks the web port beside its files: its settings
// (/app.json: the business's name, the guest account), the web app
// manifest and the icons that name it on the phone's home screen, and
// the account's other phones.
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

// Adds /app.json, /manifest.webmanifest and the app's icons to the
// server's web routes, and keeps the resume tokens in the program folder.
void registerRoutes(SessionServer& server, ProgramState& state);

// The request the browser app makes beside the phone commands: the other
// phones logged in with the sender's own account, to write to one of them.
//   "<ListOwnPhonesWEB>" -> "<OwnPhonesWEB>" then, for n = 1, 2, ...,
//   "<Name#n>" name "</Name#n><IP#n>" address "</IP#n><Since#n>" login
//   time (ISO) "</Since#n><Kind#n>" web or phone "</Kind#n>", and
//   "<KilOwnPhonesWEB>" count "</KilOwnPhonesWEB>".
// The guest account (shared by strangers) and the administrator get an
// empty list; a session that has not logged in gets "<ERROR>". True when
// the message was this request from a browser (and was answered); a
// phone of the phone port never gets this answer.
bool handleBrowserRequest(SessionServer& server, const ProgramState& state, const QString& ip, const QString& text);

}  // namespace webapp
}  // namespace pelmora
