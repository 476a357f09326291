/*
 * Serves GET /metrics in Prometheus text. The route's handler first calls metricsAllowed and
 * answers 403 "forbidden" when it is false. Otherwise it writes a per-transport sessions gauge and
 * then the process metrics.
 */
#include "server/MetricsRoute.h"

#include "platform/Metrics.h"
#include "server/SessionServer.h"
#include "store/Settings.h"

#include <QHostAddress>

namespace pelmora {

bool metricsAllowed(const QString& clientIp, const Settings& settings)
{
    const QHostAddress address(clientIp);
    // Only IPv4 is accepted: an IPv6 or unparsable address is refused, and loopback is always
    // allowed.
    if (address.protocol() != QAbstractSocket::IPv4Protocol)
        return false;
    if (address.isLoopback())
        return true;
    const quint32 ip = address.toIPv4Address();
    const std::optional<QList<quint32>> proxies = settings.proxyFrom();
    const std::optional<QList<quint32>> listed = settings.metricsFrom();
    // Any other address must be in the proxy list or the metrics list. A list that is not set
    // allows no address.
    return (proxies && proxies->contains(ip)) || (listed && listed->contains(ip));
}

void registerMetrics(SessionServer& server, const Settings& settings)
{
    server.webRoutes().add(QStringLiteral("/metrics"), [&server, &settings](const WebRequest& request) {
        WebReply reply;
        if (!metricsAllowed(request.clientIp, settings)) {
            reply.status = 403;
            reply.body = "forbidden\n";
            return reply;
        }
        PrometheusText out;
        // Both transports are always shown, so a graph of either starts at 0.
        QHash<QString, int> sessions = server.connectionsByKind();
        for (const char* kind : {"tcp", "websocket"}) {
            if (!sessions.contains(QString::fromLatin1(kind)))
                sessions.insert(QString::fromLatin1(kind), 0);
        }
        QStringList kinds = sessions.keys();
        // The transport keys are sorted so the samples always appear in the same order.
        kinds.sort();
        out.family("pelmora_sessions", "gauge", "Phones connected now, by transport.");
        for (const QString& kind : kinds)
            out.sample("pelmora_sessions", {"transport", kind}, sessions.value(kind));
        Metrics::process().write(out);
        reply.contentType = PrometheusText::kContentType;
        reply.body = out.text();
        return reply;
    });
}

}  // namespace pelmora
