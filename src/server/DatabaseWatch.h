#pragma once
// Watches the connection to the database while it is open and brings it
// back when it is lost. Every second (and whenever a statement fails) the
// database is asked for information; when it does not answer the
// connection is lost: the work report says so once, the connection is
// let go, phones are refused (see SessionServer::databaseLost()) and the
// watch attaches again by itself after 1 s, then after a wait that
// doubles up to 30 s, until it succeeds: the attachment, the event
// registration and the views come back, and the report says so.
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

namespace pelmora {

class ProgramState;
class SessionServer;

class DatabaseWatch : public QObject {
    Q_OBJECT
public:
    static constexpr int kCheckMs = 1000;
    static constexpr int kFirstRetryMs = 1000;
    static constexpr int kLongestRetryMs = 30000;
    // The database is ready for phones while its last check answered
    // within this long and was made no longer ago than two checks.
    static constexpr int kAnswerMs = 1000;

    DatabaseWatch(SessionServer& server, ProgramState& state, QObject* parent = nullptr);

    // Asks the database now, when it is open. False while the connection
    // is lost: found now (it is then lost, once) or before; true otherwise
    // (a database that is not open is not watched).
    bool check();
    // True from the loss until the connection is back.
    bool lost() const { return lost_; }
    // How long the database has been away (0 while it is not lost).
    qint64 lostForMs() const;
    // The failure that made the connection lost, or the last attempt's.
    const QString& lastError() const { return lastError_; }
    // Empty while the database is open and answered its last check in
    // time; else one line saying why it is not ready.
    QString notReady() const;

    // Ends the wait after `seconds` of loss with waitedTooLong() (0: never).
    void setGiveUpAfter(int seconds) { giveUpAfterS_ = seconds; }
    // Tests shorten the waits between attempts.
    void setRetryDelays(int firstMs, int longestMs);

signals:
    // The connection was lost (the report has said so).
    void connectionLost(const QString& error);
    // The connection is back (the report has said so).
    void connectionBack();
    // The database stayed away longer than setGiveUpAfter() allows.
    void waitedTooLong();

private:
    void lose(const QString& error);
    void attempt();
    void scheduleAttempt();

    SessionServer& server_;
    ProgramState& state_;
    QTimer checkTimer_;
    QTimer retryTimer_;
    QElapsedTimer lostClock_;
    QElapsedTimer answeredClock_;  // since the last check that answered
    qint64 lastAnswerMs_ = 0;      // how long that check took
    QString lastError_;
    int firstRetryMs_ = kFirstRetryMs;
    int longestRetryMs_ = kLongestRetryMs;
    int retryMs_ = kFirstRetryMs;
    int giveUpAfterS_ = 0;
    bool lost_ = false;
    bool gaveUp_ = false;
    bool checking_ = false;
};

}  // namespace pelmora
