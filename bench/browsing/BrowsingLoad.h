#pragma once
// N phones browsing a menu table: each logs in, opens the table and then
// loops over four requests, one at a time, for S seconds:
//   list    <ReadMenu> at the root (the list of groups)
//   next    <ReadMenu_Next> into one group
//   detail  <ReadMenu_Detail> of one item of that group
//   back    <ReadMenu_Back> to the root
// Picture phones, when asked for, each ask again and again for the detail of
// a picture item, a different file each time (pictures not yet cached).
// The phones run on a thread of their own with non-blocking sockets; the
// server answering them runs on another.
#include <QHostAddress>
#include <QList>
#include <QString>

#include <array>
#include <ctime>
#include <optional>
#include <vector>

namespace pelmora::bench {

enum Request { List, Next, Detail, Back };
inline constexpr int kRequestKinds = 4;

struct BrowsingSettings {
    quint16 port = 0;
    int phones = 1;
    double seconds = 10;
    QString login;
    QString password;
    QString table;
    int groups = 0;          // groups under the root
    int itemsPerGroup = 0;   // items in each group
    bool checkReplies = true;  // false against the echo server
    int picturePhones = 0;
    int firstPictureItem = 0;  // TM_X of the first picture item
    int pictureItems = 0;
    int pictureOffset = 0;     // pictures asked for by earlier passes (cached)
    QHostAddress firstAddress = QHostAddress(QStringLiteral("127.0.0.2"));
    // Phones of the browser app's port: the WebSocket at this path (empty:
    // the phone port).
    QString webSocketPath;
    // The CPU-time clock of the thread that answers the phones, read at the
    // start and the end of the loop (none: not measured).
    std::optional<clockid_t> serverClock;
    // Several servers: phone i connects to ports[i % size] (empty: `port`).
    QList<quint16> ports;
    // Each phone asks only for its list of tables (<ReadListDostupTable>)
    // instead of walking the menu; counted as "list".
    bool tablesOnly = false;
};

// The CPU-time clock of the calling thread, for another thread to read.
clockid_t currentThreadCpuClock();

struct BrowsingResult {
    int phones = 0;
    int ready = 0;            // logged in and opened the table
    double seconds = 0;       // of the request loop
    std::array<std::vector<qint64>, kRequestKinds> latenciesNs;  // sorted
    std::vector<qint64> pictureLatenciesNs;  // sorted; picture phones only
    int wrongAnswers = 0;     // a refusal or a reply of the wrong kind
    int closedByServer = 0;
    // CPU time used during the loop by the answering thread and by the
    // phones' thread (negative: not measured).
    double serverCpuSeconds = -1;
    double phonesCpuSeconds = -1;

    qint64 requests() const;
    double requestsPerSecond() const { return seconds > 0 ? double(requests()) / seconds : 0; }
    // Nearest-rank percentile in milliseconds, of one kind or of all.
    double latencyMs(int kind, double fraction) const;
    double latencyMs(double fraction) const;
    double pictureLatencyMs(double fraction) const;
    // CPU microseconds per answered request (negative: not measured).
    double serverCpuPerRequestUs() const;
    double phonesCpuPerRequestUs() const;
};

BrowsingResult runBrowsing(const BrowsingSettings& settings);

}  // namespace pelmora::bench
