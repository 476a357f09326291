#pragma once
// One pass of the phone load: N phones on one event loop, each from its own
// loopback address, go through the phases of a session together:
//   connect    connect and wait for the login request
//   login      send the login, wait for its answer
//   requests   send the command, wait for the answer, again, for S seconds
//   disconnect close the connection
// Each phase starts when every phone has finished the one before.
#include <QHostAddress>
#include <QString>

#include <vector>

namespace pelmora::bench {

struct LoadSettings {
    QString host;
    quint16 port = 0;
    int phones = 1;
    double seconds = 10;
    QString login;
    QString password;
    QString command;
    QHostAddress firstAddress;
};

struct PassResult {
    int phones = 0;
    int connected = 0;       // got the login request
    int connectFailures = 0; // refused, reset, or closed before the login request
    double connectSeconds = 0;
    int loggedIn = 0;
    int loginsRefused = 0;  // "<ERROR>" or no answer
    double loginSeconds = 0;
    qint64 roundTrips = 0;
    double requestSeconds = 0;
    std::vector<qint64> latenciesNs;  // sorted
    int errorAnswers = 0;             // "<ERROR>" answers to the command
    int pushed = 0;                   // pushed messages received
    int closedByServer = 0;           // after the login request, before the end
    double disconnectSeconds = 0;

    double connectsPerSecond() const { return rate(connected, connectSeconds); }
    double loginsPerSecond() const { return rate(loggedIn, loginSeconds); }
    double roundTripsPerSecond() const { return rate(double(roundTrips), requestSeconds); }
    // Nearest-rank percentile of the latencies, in milliseconds.
    double latencyMs(double fraction) const;

private:
    static double rate(double count, double seconds) { return seconds > 0 ? count / seconds : 0; }
};

PassResult runPass(const LoadSettings& settings);

// The n-th loopback address after first, skipping addresses that end in 0
// or 255.
QHostAddress nthAddress(const QHostAddress& first, int n);

}  // namespace pelmora::bench
