#pragma once
// The verbs of the command line that look after a server while it runs:
// its state, the client accounts and their tables, the sessions and the
// operator's messages. The same code runs inside the running server (asked
// through its control socket) and, when none runs, in the verb's own
// process on the database it opened. The accounts and messages go through
// the console's own logic, with its rules and messages; the command line
// stands for the operator's Yes.
#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

namespace pelmora {

class PhoneServer;
class ProgramState;

// One verb with every option given (as the command line parsed them).
struct ControlRequest {
    QString verb;                       // "--clients"
    QHash<QString, QStringList> given;  // the verb's arguments under its name

    bool has(const QString& name) const { return given.contains(name); }
    QStringList arguments(const QString& name) const { return given.value(name); }
    QString argument(const QString& name, int index = 0) const { return given.value(name).value(index); }

    QJsonObject toJson() const;
    static std::optional<ControlRequest> fromJson(const QJsonObject& object);
};

// What the verb printed and its exit code: 0 done, 1 refused (the reason
// in `err`), 2 a usage error.
struct ControlReply {
    int code = 0;
    QString out;
    QString err;

    QJsonObject toJson() const;
    static ControlReply fromJson(const QJsonObject& object);
};

// The verbs of this kind.
const QStringList& controlVerbs();
// The verbs that list (and take --json).
const QStringList& listingVerbs();

// A mistake in the arguments that no database is needed to see (a date
// that is not one, an address that is not IPv4, a missing --to ...), as
// one line; nullopt when there is none.
std::optional<QString> controlUsageProblem(const ControlRequest& request);

class ControlVerbs {
public:
    // `phone`: the running server; none when the database was opened only
    // for this verb (then no session is served here). `startedAt`: when
    // this process started serving.
    ControlVerbs(ProgramState& state, PhoneServer* phone, QDateTime startedAt = {});

    // The browser app's address while it is served (empty: not served).
    void setWebAppUrl(const QString& url) { webAppUrl_ = url; }
    // When the server started serving (again).
    void setStartedAt(const QDateTime& startedAt) { startedAt_ = startedAt; }

    ControlReply run(const ControlRequest& request);

private:
    ControlReply status(bool json);
    ControlReply clients(bool json);
    ControlReply addClient(const ControlRequest& request);
    ControlReply setClient(const ControlRequest& request);
    ControlReply removeClient(const ControlRequest& request);
    ControlReply changeTables(const ControlRequest& request, bool grant);
    ControlReply sessions(bool json);
    ControlReply closeSession(const QString& ip);
    ControlReply send(const QString& text, const QString& to);

    // Moves the client list to the one client with `login`; else the
    // refusal.
    std::optional<QString> selectByLogin(const QString& login);
    // The name of the client logged in from `ip`, empty when none is.
    QString clientAt(const QString& ip);
    void report(const QString& text);

    ProgramState& state_;
    PhoneServer* phone_;
    QDateTime startedAt_;
    QString webAppUrl_;
};

}  // namespace pelmora
