/*
 * Adds the browser app's fixed routes to the session server, namely two drawn PNG icons, app.json
 * with the title and guest account, and a web manifest for installing the app, and answers a
 * browser session's request for the other sessions of its own account. The title comes from
 * WEBTITLE first, then from the guest greeting WebAccess remembers, then from the program name.
 * registerRoutes() also points WebAccess at its sessions file in the program folder, so resume
 * tokens survive restarts from the moment the routes exist.
 */
#include "server/WebAppRoutes.h"

#include "platform/ProgramFolder.h"
#include "platform/Tags.h"
#include "server/SessionServer.h"
#include "store/ProgramState.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QPainter>
#include <QPainterPath>

namespace pelmora::webapp {

namespace {

const QString kProgramName = QStringLiteral("Pelmora");

// Compact JSON with the given content type and no extra headers.
WebReply json(const QJsonObject& object, const QByteArray& contentType)
{
    WebReply reply;
    reply.contentType = contentType;
    reply.body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    return reply;
}

// The app's icon, square, `size` pixels: a white plate with a rim on the
// app's blue, the plate within the middle 60% so that a launcher's round
// or rounded mask never cuts it (the icon is "maskable").
QByteArray iconPng(int size)
{
    // Radii are fractions of size: the white plate 0.30 (60% across), then a light ring between
    // 0.17 and 0.21; at 512 px the plate's radius is 153.6 px.
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(QColor(0x0b, 0x5c, 0xad));
    {
        // The painter lives in this block so it has finished before the image is encoded.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPointF centre(size / 2.0, size / 2.0);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawEllipse(centre, size * 0.30, size * 0.30);
        painter.setBrush(QColor(0xd6, 0xe6, 0xf7));
        painter.drawEllipse(centre, size * 0.21, size * 0.21);
        painter.setBrush(Qt::white);
        painter.drawEllipse(centre, size * 0.17, size * 0.17);
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

WebReply icon(int size)
{
    // Each size is drawn once and cached; the mutex serializes access to the static cache.
    static QMutex mutex;
    static QHash<int, QByteArray> made;
    const QMutexLocker lock(&mutex);
    auto it = made.find(size);
    if (it == made.end())
        it = made.insert(size, iconPng(size));
    WebReply reply;
    reply.contentType = "image/png";
    reply.body = *it;
    // 86400 s lets browsers reuse the icon for a day.
    reply.headers.append(qMakePair(QByteArray("Cache-Control"), QByteArray("max-age=86400")));
    return reply;
}

QJsonObject iconEntry(int size, const char* purpose)
{
    // For 192: src "icon-192.png" and sizes "192x192", matching the routes registered below.
    return {{QStringLiteral("src"), QStringLiteral("icon-%1.png").arg(size)},
            {QStringLiteral("sizes"), QStringLiteral("%1x%1").arg(size)},
            {QStringLiteral("type"), QStringLiteral("image/png")},
            {QStringLiteral("purpose"), QLatin1String(purpose)}};
}

QString tagged(const char* tag, int n, const QString& value)
{
    const QString name = QLatin1String(tag) + QLatin1Char('#') + QString::number(n);
    // tagged("Name", 2, v) gives "<Name#2>v</Name#2>".
    return QLatin1Char('<') + name + QLatin1Char('>') + value + QStringLiteral("</") + name + QLatin1Char('>');
}

}  // namespace

bool handleBrowserRequest(SessionServer& server, const ProgramState& state, const QString& ip, const QString& text)
{
    // Returning false lets other handlers see the text: a message that is not this request, or
    // comes over a connection that is not a WebSocket, is not taken here.
    if (!text.startsWith(QLatin1String("<ListOwnPhonesWEB>")) || !fromBrowser(server, ip))
        return false;
    const int own = server.FindSlot(ip);
    // A sender without a slot gets no reply, but the message counts as handled.
    if (own == SlotTable::kNone)
        return true;
    const TClientPelmora& sender = server.slotTable()[own];
    if (!sender.loggedIn()) {
        server.SendReply(ip, QStringLiteral("<ERROR>"));
        return true;
    }
    QString reply = QStringLiteral("<OwnPhonesWEB>");
    int n = 0;
    // The guest account is shared by strangers: none of them sees another.
    const bool shared = sender.isAdmin() || (!state.settings.webGuest.isEmpty() &&
                                             sender.NameClient == state.settings.webGuest);
    // For an admin or the guest account the loop never runs, so the reply lists nobody and the
    // count is 0.
    const SlotTable& table = server.slotTable();
    for (int i = 0; !shared && i < table.size(); ++i) {
        const TClientPelmora& s = table[i];
        // Skips the requester's own slot and free slots; n numbers the listed sessions from 1.
        if (i == own || s.isFree() || s.NameClient != sender.NameClient)
            continue;
        ++n;
        reply += tagged("Name", n, s.NameClient) + tagged("IP", n, s.IP) +
                 tagged("Since", n, s.DataStart.toString(Qt::ISODate)) +
                 tagged("Kind", n, fromBrowser(server, s.IP) ? QStringLiteral("web") : QStringLiteral("phone"));
    }
    // The count closes the reply, e.g. two other sessions end it with
    // "<KilOwnPhonesWEB>2</KilOwnPhonesWEB>".
    reply += QStringLiteral("<KilOwnPhonesWEB>%1</KilOwnPhonesWEB>").arg(n);
    server.SendReply(ip, reply);
    return true;
}

bool fromBrowser(const SessionServer& server, const QString& ip)
{
    const Connection* connection = server.FindConnection(ip);
    // Decided by the connection's kind string; an unknown ip is not a browser.
    return connection && qstrcmp(connection->kind(), "websocket") == 0;
}

QString title(const ProgramState& state, SessionServer& server)
{
    // A WEBTITLE of only spaces counts as unset.
    const QString set = state.settings.webTitle.trimmed();
    if (!set.isEmpty())
        return set;
    // The guest greeting counts only while a guest account is configured.
    if (!state.settings.webGuest.isEmpty() && !server.webAccess().guestGreeting().isEmpty())
        return server.webAccess().guestGreeting();
    return kProgramName;
}

void registerRoutes(SessionServer& server, ProgramState& state)
{
    // Loads the resume tokens of the program folder's sessions file, dropping those outlived at
    // the server's current time.
    server.webAccess().useFile(programPath(QLatin1String(WebAccess::kFileName)), server.now().toMSecsSinceEpoch());
    server.webRoutes().add(QStringLiteral("/icon-192.png"), [](const WebRequest&) { return icon(192); });
    server.webRoutes().add(QStringLiteral("/icon-512.png"), [](const WebRequest&) { return icon(512); });
    // The routes keep server and state by reference, so both must outlive the route table.
    server.webRoutes().add(QStringLiteral("/app.json"), [&server, &state](const WebRequest&) {
        // "fixed" tells the page whether WEBTITLE set the title or it was derived.
        return json({{QStringLiteral("title"), title(state, server)},
                     {QStringLiteral("fixed"), !state.settings.webTitle.trimmed().isEmpty()},
                     {QStringLiteral("guest"), state.settings.webGuest}},
                    "application/json");
    });
    server.webRoutes().add(QStringLiteral("/manifest.webmanifest"), [&server, &state](const WebRequest&) {
        const QString name = title(state, server);
        // short_name is the title cut to 24 characters; the same two PNGs are listed once for each
        // purpose.
        return json({{QStringLiteral("name"), name},
                     {QStringLiteral("short_name"), name.left(24)},
                     {QStringLiteral("start_url"), QStringLiteral("/")},
                     {QStringLiteral("scope"), QStringLiteral("/")},
                     {QStringLiteral("display"), QStringLiteral("standalone")},
                     {QStringLiteral("id"), QStringLiteral("/")},
                     {QStringLiteral("icons"), QJsonArray{iconEntry(192, "any"), iconEntry(512, "any"),
                                                          iconEntry(192, "maskable"), iconEntry(512, "maskable")}},
                     {QStringLiteral("background_color"), QStringLiteral("#f6f7f9")},
                     {QStringLiteral("theme_color"), QStringLiteral("#0b5cad")}},
                    "application/manifest+json");
    });
}

}  // namespace pelmora::webapp
