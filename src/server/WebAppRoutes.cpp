#include "server/WebAppRoutes.h"

#include "server/SessionServer.h"
#include "store/ProgramState.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace pelmora::webapp {

namespace {

const QString kProgramName = QStringLiteral("Pelmora");

WebReply json(const QJsonObject& object, const QByteArray& contentType)
{
    WebReply reply;
    reply.contentType = contentType;
    reply.body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    return reply;
}

}  // namespace

bool fromBrowser(const SessionServer& server, const QString& ip)
{
    const Connection* connection = server.FindConnection(ip);
    return connection && qstrcmp(connection->kind(), "websocket") == 0;
}

QString title(const ProgramState& state, SessionServer& server)
{
    const QString set = state.settings.webTitle.trimmed();
    if (!set.isEmpty())
        return set;
    if (!state.settings.webGuest.isEmpty() && !server.webAccess().guestGreeting().isEmpty())
        return server.webAccess().guestGreeting();
    return kProgramName;
}

void registerRoutes(SessionServer& server, ProgramState& state)
{
    server.webRoutes().add(QStringLiteral("/app.json"), [&server, &state](const WebRequest&) {
        return json({{QStringLiteral("title"), title(state, server)},
                     {QStringLiteral("fixed"), !state.settings.webTitle.trimmed().isEmpty()},
                     {QStringLiteral("guest"), state.settings.webGuest}},
                    "application/json");
    });
    server.webRoutes().add(QStringLiteral("/manifest.webmanifest"), [&server, &state](const WebRequest&) {
        const QString name = title(state, server);
        return json({{QStringLiteral("name"), name},
                     {QStringLiteral("short_name"), name.left(24)},
                     {QStringLiteral("start_url"), QStringLiteral("/")},
                     {QStringLiteral("scope"), QStringLiteral("/")},
                     {QStringLiteral("display"), QStringLiteral("standalone")},
                     {QStringLiteral("background_color"), QStringLiteral("#f6f7f9")},
                     {QStringLiteral("theme_color"), QStringLiteral("#0b5cad")}},
                    "application/manifest+json");
    });
}

}  // namespace pelmora::webapp
