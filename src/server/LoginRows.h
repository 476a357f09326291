#pragma once
// The database part of client logins, run on a database worker: the
// accounts of the logins that came together are read and their
// ACTIVCONNECT rows written in one write unit behind the sentinel row, so
// a storm of phones logging in at once costs a commit per batch, not per
// phone. Nothing here touches sessions, sockets or the work report; the
// event loop applies the outcomes.
#include <QString>
#include <QVector>
#include <exception>
#include <functional>

namespace pelmora {

class Runner;

namespace loginrows {

// One login to check and record.
struct Ask {
    QString ip;
    // The account: by login and password, or (the browser app's guest) by
    // its name alone.
    bool byName = false;
    QString login;  // or the account's name
    QString pass;
    // A resumed session of the browser app: the account by its login
    // alone, taken when this accepts its password (the token keeps only a
    // hash of the password it was issued for). Pure: runs on the worker.
    std::function<bool(const QString& password)> passwordIs;
    qint32 width = 0;
    qint32 height = 0;
    QString since;  // AC_DATATIME
};

struct Outcome {
    enum Kind {
        NoAccount,  // no account (or not exactly one) matches
        Recorded,   // the row was written (or the address's row kept)
        TakenOver,  // the row was another server's: taken, that server told
        Fenced,     // this server overran its lease: nothing written
        Failed,     // a database failure (in `failure`)
    };
    Kind kind = NoAccount;
    QString name;      // TC_NAMECLIENT
    QString ban;       // TC_ZABORONADATA
    QString settings;  // TC_SETDODATK
    QString password;  // TC_PASS
    QString owner;     // the server whose row was taken over
    QString ownerClient;  // the client that held the address there
    std::exception_ptr failure;
};

// What the worker needs of this server among the servers sharing the
// database, taken on the event loop.
struct Writer {
    bool running = false;  // serving under a name: rows carry it
    bool overran = false;  // the last heartbeat is older than the lease
    QString name;
    QString token;
    QString moment;  // the last exit of a client whose row is taken over
};

// Checks and records every login of the batch; one outcome per ask, in
// order. A concurrent writer makes the unit run again; any other failure
// of the batch makes each login run on its own, so one failing row does
// not lose the others.
QVector<Outcome> record(Runner& runner, const Writer& writer, const QVector<Ask>& asks);

}  // namespace loginrows
}  // namespace pelmora
