#pragma once
// The two logins of a phone: the mobile administrator, checked against the
// settings, and a client, checked against CLIENT and recorded in
// ACTIVCONNECT.
#include <QString>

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

private:
    void recordActiveConnection(const QString& ip, const TClientPelmora& session);

    SessionServer& server_;
    ProgramState& state_;
};

}  // namespace pelmora
