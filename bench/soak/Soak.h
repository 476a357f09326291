#pragma once
// The soak: a headless server (its own process, its own program folder)
// under N phones for a while, each phone looping through sessions of a
// random kind — ordinary commands, truncated frames, random bytes, frames
// larger than the server keeps, abrupt disconnects and reconnects from the
// same address. Afterwards it checks what the server left behind.
#include <QString>
#include <QStringList>

#include <vector>

namespace pelmora::bench {

struct SoakSettings {
    QString program;       // the pelmora executable
    QString home;          // an empty folder for the run
    int phones = 1000;
    int seconds = 300;
    quint32 seed = 1;
};

struct SoakResult {
    qint64 rssStartKb = 0;            // after the start, before any phone
    qint64 rssLoadedKb = 0;           // after the first minute of load
    qint64 rssEndKb = 0;              // after every phone left
    std::vector<std::pair<int, qint64>> rssSamples;  // (second, kB) during the run
    qint64 sessions = 0;              // connections opened by the phones
    qint64 commands = 0;              // frames sent
    qint64 answers = 0;               // frames received
    QString sessionKinds;             // how many of each kind
    int occupiedSlots = -1;           // slots with an address after every phone left
    QString clientsPanel;             // the server's panel 1 then
    int activeConnections = -1;       // ACTIVCONNECT rows then
    int sentinelRows = -1;            // sentinel rows left in CHAT, ZHURNAL, ACTIVCONNECT
    qint64 reportLinesPrinted = 0;    // work-report lines the server printed
    qint64 reportLinesInFile = 0;     // lines of the dated report file
    int exitCode = -1;
    QString validation;               // what gfix -v -full said (empty = nothing)
    int validationExit = -1;
    QStringList notes;
};

SoakResult runSoak(const SoakSettings& settings);

}  // namespace pelmora::bench
