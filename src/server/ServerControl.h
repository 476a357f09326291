#pragma once
// Starting and stopping the phone server, the operator's two buttons that
// close phone connections, the guard that keeps the program open while
// the port is open, and the 5-second supervision tick.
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

signals:
    void startedChanged(bool started);
    // The settings panel is usable exactly while the server is stopped.
    void settingsPanelEnabled(bool enabled);
    // The database stopped answering: the tick must stop now ...
    void supervisionStopped();
    // ... and, the database being disconnected, the program asks to close.
    void databaseLost();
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
    qint32 largestChatNumber();
    void checkDatabase();
    void closeExpiredSessions();

    SessionServer& server_;
    ProgramState& state_;
    bool started_ = false;
    InternetKeeper* keeper_ = nullptr;
};

}  // namespace pelmora
