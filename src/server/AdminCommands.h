#pragma once
// The mobile administrator's commands: the status report, the lists of
// connected phones and of their accounts, closing phones, switching client
// logins, closing the port, closing the program and restarting the computer.
#include "server/Cluster.h"

#include <QString>
#include <QVector>
#include <functional>

namespace pelmora {

class Dispatcher;
class Reboot;
class ServerControl;
class SessionServer;
class SlotTable;
struct PhoneRequest;

class AdminCommands {
public:
    // Ends the program as if the operator had closed it.
    using CloseProgram = std::function<void()>;

    AdminCommands(SessionServer& server, ServerControl& control, Reboot& reboot,
                  CloseProgram closeProgram);
    void registerWith(Dispatcher& dispatcher);

    void ReportADMIN(PhoneRequest& request);
    void ShutDownCompADMIN(PhoneRequest& request);
    void CloseProgramADMIN(PhoneRequest& request);
    void ClosePortADMIN(PhoneRequest& request);
    void OverloadConnectADMIN(PhoneRequest& request);
    void StatusAccessADMIN(PhoneRequest& request);
    void ListClientADMIN(PhoneRequest& request);
    void CloseIPClientADMIN(PhoneRequest& request);
    void ListClientGroupADMIN(PhoneRequest& request);
    void CloseIPGroupClientADMIN(PhoneRequest& request);

    // The replies of the two lists over the slot table, followed by the
    // phones of other servers on the database. With other servers each
    // entry of the client list ends with " Server:[" name "]" (`ownName`
    // for this server's own phones); their phones' traffic is not known
    // here and stays empty.
    static QString clientList(const SlotTable& table, const QVector<Cluster::RemotePhone>& remote = {},
                              const QString& ownName = QString());
    static QString accountList(const SlotTable& table, const QVector<Cluster::RemotePhone>& remote = {});

private:
    // Leaves the command for the other servers on the database; a failure
    // is a report line and does not undo what this server did.
    void tellOthers(const QString& command, const QString& value = QString());

    SessionServer& server_;
    ServerControl& control_;
    Reboot& reboot_;
    CloseProgram closeProgram_;
};

}  // namespace pelmora
