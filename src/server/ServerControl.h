#pragma once
// Starting and stopping the phone server, the operator's two buttons that
// close phone connections, the guard that keeps the program open while
// the port is open, and the 5-second supervision tick.
#include "server/DatabaseWatch.h"

#include <QObject>
#include <QString>

namespace pelmora {

class InternetKeeper;
class ProgramState;
class SessionServer;

class ServerControl : public QObject {
    Q_OBJECT
public:
    enum class Confirm { Ask, Skip };

    ServerControl(SessionServer& server, ProgramState& state, QObject* parent = nullptr);

    // True between a start and a stop: the start/stop button then reads
    // "STOP THE SERVER". Commands that only stop listening leave it.
    bool started() const { return started_; }

    static QString startCaption();
    static QString stopCaption();
    static QString reloadAllCaption();
    static QString closeSelectedCaption();
    static QString portFailureMessage();
    static QString closeGuardMessage();
    static QString databaseLostMessage();
    // The console's question when the database is lost: the message above
    // and the choice between waiting for it and closing the program.
    static QString databaseLostQuestion();
    // The report line of a start while PASSADMIN is empty or the shipped one.
    static QString mobileAdministratorOffText();

    // The start/stop button: starts when it reads a start caption, else stops.
    void startOrStop();
    // True when the server listens afterwards.
    bool start(Confirm confirm);
    void stop(Confirm confirm);
    // The program is ending: the stop without the question, when the
    // server is started or still listens.
    void stopForExit();
    // Closes every client session, empties ACTIVCONNECT and stops
    // listening, leaving the start/stop button as it is.
    void stopListeningForShutdown();

    // "Reload all distribution": closes every client session.
    void reloadAll();
    // "Close the selected IP": closes the session of the row selected in
    // the active connections view.
    void closeSelected();

    // The browser app's address as phones are given it (the QR code, the
    // report): with the guest token when WEBGUEST names a guest account;
    // empty while the web port is not served.
    QString webAppLink() const;

    // False (after telling the operator) while the server listens.
    bool mayClose();

    // The supervision tick, every 5 seconds.
    void Timer1Timer();
    // The keeper of the internet connection, run by each tick (none: skipped).
    void setInternetKeeper(InternetKeeper* keeper) { keeper_ = keeper; }
    DatabaseWatch& databaseWatch() { return watch_; }

    // The program is about to stop (SIGTERM): the readiness check fails
    // from now on, so that a balancer sends no more phones here.
    void setStopping() { stopping_ = true; }
    // Why this server should get no phones now (empty: ready): stopping,
    // the phone port closed, or the database lost or slow to answer.
    QString notReady() const;

signals:
    void startedChanged(bool started);
    // The settings panel is usable exactly while the server is stopped.
    void settingsPanelEnabled(bool enabled);
    // The database stopped answering; it is being connected again.
    void databaseLost();
    // The database is back: the listener, the views and the copies too.
    void databaseBack();
    // The browser app's address after a start (empty: not served).
    void webAppChanged(const QString& url);

private:
    void setStarted(bool started);
    void openWebPort();
    void emptyActiveConnections();
    void refreshConnectionsView();
    // On a Firebird server: adds the change trigger to each menu table,
    // TABLETEXT and LIST_MAINTABLE that lacks it, with a report line for
    // each one added or failed.
    void watchMenuTables();
    // Adds the descending index to each numbered key that lacks it, with a
    // report line for each one added or failed.
    void addKeyIndexes();
    qint32 largestChatNumber();
    void checkDatabase();
    void closeExpiredSessions();
    void registerHealthChecks();
    // What has to follow the database's return: the rows of sessions that
    // ended meanwhile go, the heartbeat is renewed.
    void databaseReturned();
    void removeRowsOfEndedSessions();

    SessionServer& server_;
    ProgramState& state_;
    bool started_ = false;
    bool stopping_ = false;
    InternetKeeper* keeper_ = nullptr;
    DatabaseWatch watch_;
};

}  // namespace pelmora
