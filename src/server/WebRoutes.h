#pragma once
// Endpoints of the web port beside the app's files and the phones'
// WebSocket: health checks, metrics and the like. Each one is a path and a
// handler that answers a GET (or HEAD) at once from what the program holds;
// the web port calls it on the event loop, so a handler never waits.
#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QString>
#include <functional>

namespace pelmora {

struct WebRequest {
    QByteArray method;   // "GET" or "HEAD"
    QString path;        // without the query
    QString query;       // after "?", as sent
    // The address the connection came from, and the phone's own address
    // (the same unless a listed balancer or proxy named another).
    QHostAddress peer;
    QString clientIp;
    // A header's value by its name in lower case; empty when absent.
    std::function<QByteArray(const QByteArray& name)> header;
};

struct WebReply {
    int status = 200;
    QByteArray contentType = "text/plain; charset=utf-8";
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
};

class WebRoutes {
public:
    using Handler = std::function<WebReply(const WebRequest& request)>;

    // A later add() of the same path replaces the earlier handler.
    void add(const QString& path, Handler handler) { handlers_.insert(path, std::move(handler)); }
    void remove(const QString& path) { handlers_.remove(path); }
    const Handler* find(const QString& path) const
    {
        const auto it = handlers_.constFind(path);
        return it == handlers_.constEnd() ? nullptr : &*it;
    }

private:
    QHash<QString, Handler> handlers_;
};

}  // namespace pelmora
