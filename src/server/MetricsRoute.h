#pragma once
// GET /metrics on the web port: the process's counters and the sessions of
// the moment in Prometheus' text format, for this computer, the listed
// balancers and proxies, and the addresses METRICSFROM lists.
#include <QString>

namespace pelmora {

class SessionServer;
struct Settings;

// True when the metrics are shown to a request whose own address (after a
// listed proxy's forwarding headers) is clientIp.
bool metricsAllowed(const QString& clientIp, const Settings& settings);

void registerMetrics(SessionServer& server, const Settings& settings);

}  // namespace pelmora
