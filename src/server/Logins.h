#pragma once
// The two logins of a phone: the mobile administrator, checked against the
// settings, and a client, checked against CLIENT and recorded in
// ACTIVCONNECT.
#include "server/LoginRows.h"
#include "server/LoginThrottle.h"
#include "server/SessionServer.h"
#include "server/WebAccess.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVector>
#include <optional>

namespace pelmora {

class Dispatcher;
class ProgramState;
class SessionServer;
struct PhoneRequest;
struct TClientPelmora;

class Logins {
public:
    Logins(SessionServer& server, ProgramState& state);
    void registerWith(Dispatcher& dispatcher);

    void LoginAdmin(PhoneRequest& request);
    void LoginClient(PhoneRequest& request);

    // The greeting element a client gets on entry, from its additional
    // settings and the common phone greeting; empty for none.
    static QString entryGreeting(const QString& settings, const QString& commonGreeting,
                                 const QString& moment);

    // The guessing throttle of the two logins.
    LoginThrottle& throttle() { return throttle_; }

private:
    // The account a token given as the password stands for: the guest
    // token with the guest account's name as the login, or a resume token
    // with the login it was issued for; nullopt for a plain password.
    std::optional<WebAccess::Account> tokenAccount(const QString& login, const QString& pass);
    // A client login waiting for its batch or in it.
    struct Pending {
        SessionServer::DatabaseHold hold;
        loginrows::Ask ask;
        QString login;  // as the phone gave it (reports, the resume token)
        QString pass;
        bool web = false;
        std::optional<WebAccess::Account> token;
        QDateTime now;
    };
    void scheduleBatch();
    // Sends the waiting logins to the login worker as one batch.
    void runBatch();
    // On the event loop: the session, the reply and the report of a login
    // whose rows are done.
    void finishLogin(const Pending& pending, const loginrows::Outcome& outcome, bool open);
    // True when logins from ip are locked: the login has been refused.
    bool lockedOut(const QString& ip);
    // A login refused for its login and password: counted for the address,
    // reported with the login (never the password), answered "<ERROR>" the
    // later the more the address failed.
    void refuseGuess(const QString& ip, bool administrator, const QString& login);
    // "<ERROR>" to ip after delayMs; the phone's later replies wait behind it.
    void refuseAfter(const QString& ip, int delayMs);

    SessionServer& server_;
    ProgramState& state_;
    LoginThrottle throttle_;
    // The logins gathered for the next batch; one batch runs at a time.
    static constexpr int kMaxBatch = 500;
    QVector<Pending> pending_;
    bool batchRunning_ = false;
    bool batchScheduled_ = false;
    QObject context_;  // the batch timer's
};

}  // namespace pelmora
