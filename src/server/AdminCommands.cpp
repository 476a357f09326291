/*
 * Answers the mobile administrator's commands that the dispatcher routes here. Each handler
 * replies to the requesting phone through the session server, then acts through that server, the
 * server control, the reboot helper or the cluster, and usually adds a line to the work report.
 * registerWith must run before any of these commands arrive, because it is what binds each command
 * to its handler. Commands that change which phones stay connected, or that turn the login switch,
 * are also passed to the other servers through tellOthers, whose failure is only reported. The two
 * list builders are static and read only the slot table and remote phones they are given.
 */
#include "server/AdminCommands.h"

#include "store/ProgramState.h"
#include "platform/DateTimeText.h"
#include "platform/Language.h"
#include "platform/Tags.h"
#include "server/Dispatcher.h"
#include "server/LoginSwitch.h"
#include "server/Reboot.h"
#include "server/ServerControl.h"
#include "server/SessionServer.h"
#include "store/DataModule.h"

namespace pelmora {

namespace {

// "<" name ">" value "</" name ">".
QString element(const QString& name, const QString& value)
{
    return QLatin1Char('<') + name + QLatin1Char('>') + value + QStringLiteral("</") + name +
           QLatin1Char('>');
}

QString numberedName(const char* name, int n)
{
    // For example, numberedName("IP#", 3) gives "IP#3", and numberedName(" ", 2) gives " 2".
    return QLatin1String(name) + QString::number(n);
}

// The end of a phone's permit on another server, as its login set it: the
// account's ban date, else one day after the login.
QString remoteDataClose(const Cluster::RemotePhone& phone)
{
    // A non-empty ban wins over the login time. It is tried first as a full date-time, then as a
    // bare date taken at the start of that day, and otherwise passed on unchanged as text.
    if (!phone.ban.isEmpty()) {
        if (const auto moment = datetime::parseDateTime(phone.ban))
            return datetime::dateTimeText(*moment);
        if (const auto date = datetime::parseDate(phone.ban))
            return datetime::dateTimeText(date->startOfDay());
        return phone.ban;
    }
    // Without a ban the close is the login moment plus one day: a login at 10:00 gives 10:00 on
    // the following day. A since that does not parse, or is empty, gives an empty DataClose.
    if (const auto since = datetime::parseDateTime(phone.since))
        return datetime::dateTimeText(since->addDays(1));
    return QString();
}

}  // namespace

// The three references are kept, not owned, so they must outlive this object. closeProgram may be
// empty; CloseProgramADMIN checks it before calling.
AdminCommands::AdminCommands(SessionServer& server, ServerControl& control, Reboot& reboot,
                             CloseProgram closeProgram)
    : server_(server), control_(control), reboot_(reboot), closeProgram_(std::move(closeProgram))
{
}

void AdminCommands::registerWith(Dispatcher& dispatcher)
{
    using C = PhoneCommand;
    // bind wraps a member-function pointer in a handler that captures this. The dispatcher's
    // handlers therefore stay valid only while this object lives.
    const auto bind = [&](C command, void (AdminCommands::*run)(PhoneRequest&)) {
        dispatcher.setHandler(command, [this, run](PhoneRequest& r) { (this->*run)(r); });
    };
    bind(C::ReportAdmin, &AdminCommands::ReportADMIN);
    bind(C::ShutDownCompAdmin, &AdminCommands::ShutDownCompADMIN);
    bind(C::CloseProgramAdmin, &AdminCommands::CloseProgramADMIN);
    bind(C::ClosePortAdmin, &AdminCommands::ClosePortADMIN);
    bind(C::OverloadConnectAdmin, &AdminCommands::OverloadConnectADMIN);
    bind(C::StatusAccessAdmin, &AdminCommands::StatusAccessADMIN);
    bind(C::ListClientAdmin, &AdminCommands::ListClientADMIN);
    bind(C::CloseIPClientAdmin, &AdminCommands::CloseIPClientADMIN);
    bind(C::ListClientGroupAdmin, &AdminCommands::ListClientGroupADMIN);
    bind(C::CloseIPGroupClientAdmin, &AdminCommands::CloseIPGroupClientADMIN);
}

void AdminCommands::ReportADMIN(PhoneRequest& request)
{
    // The reply opens with the current date-time. Four panel elements follow, and nothing closes
    // the Reply_ReportADMIN element.
    QString reply = QStringLiteral("<Reply_ReportADMIN><DateTime>") + datetime::nowText() +
                    QStringLiteral("</DateTime>");
    // Panels 4, 1, 2 and 3, as the elements " 1." to " 4.".
    const int panels[] = {4, 1, 2, 3};
    // The tag is numberedName plus a dot. For n = 1 this gives the element "< 1.>" holding panel
    // 4's text, and for n = 4 the element "< 4.>" holding panel 3's text.
    for (int n = 1; n <= 4; ++n)
        reply += element(numberedName(" ", n) + QLatin1Char('.'), server_.panelText(panels[n - 1]));
    // The phone is answered before the event is written to the report.
    server_.SendReply(request.ip, reply);
    server_.reportEvent(request.ip, tr2(QStringLiteral(" request the Administrator to report"),
                                        QStringLiteral(" запрос администратора на отчет")));
}

void AdminCommands::ShutDownCompADMIN(PhoneRequest& request)
{
    // The restart is asked for before anything stops, so that a refusal
    // can still be answered: the administrator hears "_No", the report
    // says why, and every phone goes on being served.
    WorkReport& report = server_.state().report;
    const QString rebootText = tr2(QStringLiteral(" reboot computer"), QStringLiteral(" перезагрузка компьютера"));
    // restartComputer is asked first. When it returns false, failure() holds the reason that is
    // added to the reported event.
    if (!reboot_.restartComputer()) {
        server_.SendReply(request.ip, QStringLiteral("<Reply_ShutDownCompADMIN_No>"));
        // The reboot line is appended in both branches, so the report shows the attempt even when
        // it was refused.
        report.append(rebootText);
        server_.reportEvent(request.ip,
                            tr2(QStringLiteral(" The computer could not be restarted, the server goes on: "),
                                QStringLiteral(" Не удалось перезагрузить компьютер, сервер продолжает работу: ")) +
                                reboot_.failure());
        return;
    }
    server_.SendReply(request.ip, QStringLiteral("<Reply_ShutDownCompADMIN_Ok>"));
    report.append(rebootText);
    // On success, the only steps are the Ok reply, the report line and stopping the listening for
    // shutdown. This handler neither closes sessions nor tells other servers.
    control_.stopListeningForShutdown();
}

void AdminCommands::CloseProgramADMIN(PhoneRequest& request)
{
    // Nothing here can refuse, so the Ok reply comes first. When closeProgram_ is empty, the
    // program keeps running with listening stopped.
    server_.SendReply(request.ip, QStringLiteral("<Reply_CloseProgramADMIN_Ok>"));
    server_.state().report.append(
        tr2(QStringLiteral(" closing program"), QStringLiteral(" закрытие программы")));
    control_.stopListeningForShutdown();
    if (closeProgram_)
        closeProgram_();
}

void AdminCommands::ClosePortADMIN(PhoneRequest& request)
{
    server_.SendReply(request.ip, QStringLiteral("<Reply_ClosePortADMIN_Ok>"));
    // Only the port is closed: no report line is written and no other server is told.
    control_.stop(ServerControl::Confirm::Skip);
}

void AdminCommands::OverloadConnectADMIN(PhoneRequest& request)
{
    server_.SendReply(request.ip, QStringLiteral("<Reply_OverloadConnectADMIN_Ok>"));
    // Every client session on this server is dropped as closed by the operator before the others
    // are asked to do the same. The report line follows even if telling them failed, since
    // tellOthers catches the failure.
    server_.closeClientSessions(CloseReason::ByOperator);
    tellOthers(Cluster::closeAllCommand());
    server_.state().report.append(tr2(QStringLiteral(" reboot the client server connections"),
                                      QStringLiteral(" перезагрузка клиентских соединений с сервером")));
}

void AdminCommands::StatusAccessADMIN(PhoneRequest& request)
{
    // One command serves two purposes. A request containing "<StatusAccessADMIN>" is only a query:
    // it is answered Ok when access is open and No when closed, and nothing changes.
    if (request.text.contains(QLatin1String("<StatusAccessADMIN>"))) {
        server_.SendReply(request.ip, server_.accessOpen() ? QStringLiteral("StatusAccessADMIN_Ok")
                                                           : QStringLiteral("StatusAccessADMIN_No"));
        return;
    }
    // Any other text turns the switch, and the change is confirmed before it is made.
    server_.SendReply(request.ip, QStringLiteral("<ChangeStatusAccessADMIN_Ok>"));
    // The switch is turned over where it is kept, for every server and
    // for the next start.
    const bool open = loginswitch::toggle(server_.state().data.RIZNE);
    server_.setAccessOpen(open);
    // Closing access also drops the phones already connected; opening access leaves existing
    // sessions as they are.
    if (!open)
        server_.closeClientSessions(CloseReason::ByOperator);
    // The other servers receive "1" for open and "0" for closed.
    tellOthers(Cluster::accessCommand(), open ? QStringLiteral("1") : QStringLiteral("0"));
    server_.state().report.append(
        open ? tr2(QStringLiteral(" Change in status of client connections to the [FALSE] to [TRUE]"),
                   QStringLiteral(" Изменение статуса соединений клиентов с [FALSE] на [TRUE]"))
             : tr2(QStringLiteral(" Change in status of client connections to the [TRUE] to [FALSE]"),
                   QStringLiteral(" Изменение статуса соединений клиентов с [TRUE] на [FALSE]")));
}

QString AdminCommands::clientList(const SlotTable& table, const QVector<Cluster::RemotePhone>& remote,
                                 const QString& ownName)
{
    // The suffix depends only on whether ownName was given. With an empty ownName, as when there
    // are no other servers, no entry gets " Server:[...]", not even a remote one.
    const auto server = [&](const QString& name) {
        return ownName.isEmpty() ? QString() : QStringLiteral(" Server:[") + name + QLatin1Char(']');
    };
    QString reply = QStringLiteral("<ListClientADMIN_Ok>");
    // The numbering is shared. Local client slots take #1 onward, and remote phones continue from
    // there: two local clients and one remote phone give #1, #2 and #3, and KilClientList 3.
    int n = 0;
    for (int i = 0; i < table.size(); ++i) {
        const TClientPelmora& s = table[i];
        // Slots that are not client slots are skipped and not counted.
        if (!s.isClientSlot())
            continue;
        ++n;
        reply += element(numberedName("#", n),
                         QStringLiteral("Name:[") + s.NameClient + QStringLiteral("] DataClose:[") +
                             datetime::dateTimeText(s.DataClose) + QStringLiteral("] Traffic OUT:[") +
                             QString::number(s.TrafficOut) + QLatin1Char(']') + server(ownName));
        // Each phone is a pair of elements, "#n" with its description and "IP#n" with its address.
        reply += element(numberedName("IP#", n), s.IP);
    }
    for (const Cluster::RemotePhone& phone : remote) {
        ++n;
        reply += element(numberedName("#", n),
                         QStringLiteral("Name:[") + phone.name + QStringLiteral("] DataClose:[") +
                             remoteDataClose(phone) + QStringLiteral("] Traffic OUT:[]") + server(phone.server));
        reply += element(numberedName("IP#", n), phone.ip);
    }
    reply += QStringLiteral("<KilClientList>") + QString::number(n) + QStringLiteral("</KilClientList>");
    return reply;
}

QString AdminCommands::accountList(const SlotTable& table, const QVector<Cluster::RemotePhone>& remote)
{
    QString reply = QStringLiteral("<ListClientGroupADMIN_Ok>");
    int n = 0;
    // add skips a name whose ">name</Name#" already appears in the reply built so far, so each
    // account is listed once whichever server its phones are on. For example, two phones of
    // account A and one of account B give Name#1 A, Name#2 B and a count of 2.
    const auto add = [&](const QString& name) {
        if (reply.contains(QLatin1Char('>') + name + QStringLiteral("</Name#")))
            return;
        ++n;
        reply += element(numberedName("Name#", n), name);
    };
    for (int i = 0; i < table.size(); ++i) {
        if (table[i].isClientSlot())
            add(table[i].NameClient);
    }
    for (const Cluster::RemotePhone& phone : remote)
        add(phone.name);
    reply += QStringLiteral("<KilClientGroupList>") + QString::number(n) +
             QStringLiteral("</KilClientGroupList>");
    return reply;
}

void AdminCommands::tellOthers(const QString& command, const QString& value)
{
    // Any std::exception from broadcast becomes a report line with no phone address. The caller
    // carries on, and what this server already did stands.
    try {
        server_.cluster().broadcast(command, value);
    } catch (const std::exception& e) {
        server_.reportEvent(QString(), tr2(QStringLiteral(" The other servers could not be told: "),
                                           QStringLiteral(" Не удалось передать команду другим серверам: ")) +
                                           QString::fromUtf8(e.what()).simplified());
    }
}

void AdminCommands::ListClientADMIN(PhoneRequest& request)
{
    Cluster& cluster = server_.cluster();
    // With no other servers the list comes from the slot table alone, and no entry carries a
    // server name. Otherwise the remote phones follow, and every entry is tagged with its server.
    const bool others = !cluster.otherServers().isEmpty();
    server_.SendReply(request.ip, others ? clientList(server_.slotTable(), cluster.remotePhones(), cluster.name())
                                         : clientList(server_.slotTable()));
    server_.state().report.append(tr2(QStringLiteral(" forwarding a list of active clients"),
                                      QStringLiteral(" пересылка списка активных клиентов")));
}

void AdminCommands::CloseIPClientADMIN(PhoneRequest& request)
{
    // The address is taken from the request text. It is closed here and passed to the others, and
    // only then does the administrator get Ok.
    const QString address = ExtractTag(request.text, u"<CloseIPClientADMIN>", u"</CloseIPClientADMIN>");
    server_.CloseSession(address, CloseReason::ByOperator);
    tellOthers(Cluster::closeIpCommand(), address);
    server_.SendReply(request.ip, QStringLiteral("<CloseIPClientADMIN_Ok>"));
    server_.reportEvent(WorkReport::phoneText(address), tr2(QStringLiteral(" closure of the chosen client"),
                                     QStringLiteral(" закрытие выбраного клиента")));
}

void AdminCommands::ListClientGroupADMIN(PhoneRequest& request)
{
    // Unlike ListClientADMIN, remote phones are always included, whether or not other servers are
    // known.
    server_.SendReply(request.ip, accountList(server_.slotTable(), server_.cluster().remotePhones()));
    server_.state().report.append(tr2(QStringLiteral(" forwarding a list of the group of active clients"),
                                      QStringLiteral(" пересылка списка групи активных клиентов")));
}

void AdminCommands::CloseIPGroupClientADMIN(PhoneRequest& request)
{
    const QString name =
        ExtractTag(request.text, u"<CloseIPGroupClientADMIN>", u"</CloseIPGroupClientADMIN>");
    SlotTable& table = server_.slotTable();
    // Every occupied slot whose account name matches exactly is closed, so one request can drop
    // several phones. A name with no phones here still reaches the other servers and still gets
    // Ok.
    for (int i = 0; i < table.size(); ++i) {
        if (!table[i].isFree() && table[i].NameClient == name)
            server_.CloseSession(table[i].IP, CloseReason::ByOperator);
    }
    tellOthers(Cluster::closeGroupCommand(), name);
    server_.SendReply(request.ip, QStringLiteral("<CloseIPGroupClientADMIN_Ok>"));
    server_.reportEvent(WorkReport::phoneText(name), tr2(QStringLiteral(" Closing clients groups"),
                                  QStringLiteral(" закрытие выбраной групы клиентов")));
}

}  // namespace pelmora
