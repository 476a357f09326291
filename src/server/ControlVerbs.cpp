/*
 * Parses, checks and runs the control verbs, both for the running server that gets them over the
 * control socket and for a command-line process that runs them itself with no PhoneServer. A
 * ControlRequest travels as JSON holding the verb and, for each given option, its list of values;
 * a ControlReply holds an exit code and the stdout and stderr text. run() checks usage, dispatches
 * to one method per verb, and turns database and other exceptions into refusals with code 1. Verbs
 * that change clients call the account classes with VerbDialogs installed, so any message they
 * show becomes the refusal. Session verbs read the PhoneServer's slot table when there is one,
 * else the ACTIVCONNECT table.
 */
#include "server/ControlVerbs.h"

#include "accounts/ClientAccounts.h"
#include "accounts/MessageBoard.h"
#include "accounts/SettingsMarkup.h"
#include "platform/DateTimeText.h"
#include "platform/Dialogs.h"
#include "platform/Language.h"
#include "server/Connection.h"
#include "server/PhoneServer.h"
#include "store/DataModule.h"
#include "store/ProgramState.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>

#include <algorithm>

namespace pelmora {

namespace {

// Option names as the command line spells them; ControlRequest::given is keyed by these strings.
const QString kJson = QStringLiteral("--json");
const QString kPhone = QStringLiteral("--phone");
const QString kBanAfter = QStringLiteral("--ban-after");
const QString kName = QStringLiteral("--name");
const QString kNewLogin = QStringLiteral("--new-login");
const QString kPassword = QStringLiteral("--password");
const QString kTo = QStringLiteral("--to");
const QString kNever = QStringLiteral("never");

// The command line is the operator's Yes: questions are answered Yes, and
// what the console would show in a box is kept as the verb's refusal.
// The program's own service comes back when the verb ends.
class VerbDialogs : public Dialogs {
public:
    // Installs itself for its own lifetime and puts back whatever was installed before, so a verb
    // creates it as a local just before calling account code, and only the calls made while it
    // lives are captured.
    VerbDialogs() : previous_(&Dialogs::instance()) { Dialogs::install(this); }
    ~VerbDialogs() override { Dialogs::install(previous_); }
    VerbDialogs(const VerbDialogs&) = delete;
    VerbDialogs& operator=(const VerbDialogs&) = delete;

    // Messages are gathered with carriage returns turned into spaces, so a message the console
    // would show on several lines becomes part of a one-line refusal.
    void message(const QString& text) override { told << QString(text).replace(QLatin1Char('\r'), QLatin1Char(' ')); }
    // Every question is answered yes, so a confirmation the console would ask never stops a verb.
    bool question(const QString&) override { return true; }
    QString openFileName(const QString&, const QString&, const QString&) override { return QString(); }
    QString saveFileName(const QString&, const QString&, const QString&) override { return QString(); }

    QStringList told;

private:
    Dialogs* previous_;
};

ControlReply done(const QString& out)
{
    return ControlReply{0, out, QString()};
}

ControlReply refused(const QString& why)
{
    return ControlReply{1, QString(), why};
}

ControlReply refusedOr(const VerbDialogs& dialogs, const QString& out)
{
    // Success only when nothing was told: any message shown during the verb makes it a refusal
    // with code 1, the messages joined by spaces.
    return dialogs.told.isEmpty() ? done(out) : refused(dialogs.told.join(QLatin1Char(' ')));
}

QString jsonText(const QJsonValue& value)
{
    // A value that is neither an array nor an object is printed as an empty object.
    const QJsonDocument document = value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject());
    return QString::fromUtf8(document.toJson(QJsonDocument::Indented));
}

// Rows under a heading, each column as wide as its widest text.
QString columns(const QStringList& heading, const QList<QStringList>& rows)
{
    // Each column is as wide as its widest text, heading included, plus two spaces; the last
    // column is not padded. Example: the heading NAME and the names Ann and Bartholomew give a
    // first column of 11 + 2 = 13 characters.
    QVector<qsizetype> widths(heading.size(), 0);
    for (const QStringList& row : QList<QStringList>{heading} + rows) {
        for (qsizetype i = 0; i < row.size() && i < widths.size(); ++i)
            widths[i] = std::max(widths[i], row[i].size());
    }
    QString text;
    for (const QStringList& row : QList<QStringList>{heading} + rows) {
        QString line;
        for (qsizetype i = 0; i < row.size(); ++i)
            line += i + 1 < row.size() ? row[i].leftJustified(widths[i] + 2) : row[i];
        // trimmed() drops the padding left behind when a row's last cells are empty.
        text += line.trimmed() + QLatin1Char('\n');
    }
    return text;
}

// A ban date as it is typed: YYYY-MM-DD, or the system's short date.
std::optional<QDate> typedDate(const QString& text)
{
    // The ISO form is tried first; only when it does not read is the system's short date tried,
    // and an empty optional means neither read.
    const QDate iso = QDate::fromString(text, Qt::ISODate);
    if (iso.isValid())
        return iso;
    return datetime::parseDate(text);
}

bool isAddress(const QString& text)
{
    // The text must come back unchanged from QHostAddress, so an IPv6 address, or a form Qt
    // accepts but would write otherwise, is rejected; sessions are keyed by this dotted text.
    QHostAddress address;
    return address.setAddress(text) && address.protocol() == QAbstractSocket::IPv4Protocol
           && address.toString() == text;
}

QString emptyAsDash(const QString& text)
{
    return text.isEmpty() ? QStringLiteral("-") : text;
}

QString noClientText(const QString& login)
{
    return tr2(QStringLiteral("There is no client with the login "), QStringLiteral("Нет клиента с логином ")) + login;
}

}  // namespace

QJsonObject ControlRequest::toJson() const
{
    QJsonObject options;
    // Every option becomes a JSON array of strings, even one given once, so fromJson rebuilds the
    // same map.
    for (auto it = given.cbegin(); it != given.cend(); ++it)
        options.insert(it.key(), QJsonArray::fromStringList(it.value()));
    return QJsonObject{{QStringLiteral("verb"), verb}, {QStringLiteral("given"), options}};
}

std::optional<ControlRequest> ControlRequest::fromJson(const QJsonObject& object)
{
    ControlRequest request;
    request.verb = object.value(QStringLiteral("verb")).toString();
    // A verb outside controlVerbs() makes the whole request unreadable. A missing "given" gives no
    // options, and values that are not strings become empty strings.
    if (!controlVerbs().contains(request.verb))
        return std::nullopt;
    const QJsonObject options = object.value(QStringLiteral("given")).toObject();
    for (auto it = options.constBegin(); it != options.constEnd(); ++it) {
        QStringList values;
        for (const QJsonValue& value : it.value().toArray())
            values << value.toString();
        request.given.insert(it.key(), values);
    }
    return request;
}

QJsonObject ControlReply::toJson() const
{
    return QJsonObject{{QStringLiteral("code"), code}, {QStringLiteral("out"), out}, {QStringLiteral("err"), err}};
}

ControlReply ControlReply::fromJson(const QJsonObject& object)
{
    // A missing or non-integer code reads as 1, so a malformed reply counts as a failure.
    return ControlReply{object.value(QStringLiteral("code")).toInt(1), object.value(QStringLiteral("out")).toString(),
                        object.value(QStringLiteral("err")).toString()};
}

const QStringList& controlVerbs()
{
    static const QStringList verbs{
        QStringLiteral("--status"),        QStringLiteral("--clients"),       QStringLiteral("--add-client"),
        QStringLiteral("--set-client"),    QStringLiteral("--remove-client"), QStringLiteral("--grant"),
        QStringLiteral("--revoke"),        QStringLiteral("--sessions"),      QStringLiteral("--close"),
        QStringLiteral("--send"),          QStringLiteral("--backup"),        QStringLiteral("--restore")};
    return verbs;
}

const QStringList& listingVerbs()
{
    static const QStringList verbs{QStringLiteral("--status"), QStringLiteral("--clients"),
                                   QStringLiteral("--sessions")};
    return verbs;
}

std::optional<QString> controlUsageProblem(const ControlRequest& request)
{
    // --ban-after is checked as a date; for --set-client it may also be the word never, which
    // leaves the ban date empty.
    for (const QString& option : {kBanAfter}) {
        const QString value = request.argument(option);
        // Example: --add-client with --ban-after never fails here, because never is accepted for
        // --set-client only.
        if (request.has(option) && !(request.verb == QLatin1String("--set-client") && value == kNever)
            && !typedDate(value))
            return QStringLiteral("'%1' is not a date (YYYY-MM-DD)").arg(value);
    }
    if (request.verb == QLatin1String("--set-client")) {
        if (!request.has(kName) && !request.has(kNewLogin) && !request.has(kPassword) && !request.has(kPhone)
            && !request.has(kBanAfter))
            return QStringLiteral("--set-client needs at least one of --name, --new-login, --password, --phone, "
                                  "--ban-after");
    }
    // --close takes the session's IPv4 address as its own value.
    if (request.verb == QLatin1String("--close") && !isAddress(request.argument(request.verb)))
        return QStringLiteral("'%1' is not an IPv4 address").arg(request.argument(request.verb));
    if (request.verb == QLatin1String("--send")) {
        if (!request.has(kTo))
            return QStringLiteral("--send needs --to IP|LOGIN|all");
        if (request.argument(request.verb).isEmpty())
            return QStringLiteral("--send needs a text");
    }
    return std::nullopt;
}

ControlVerbs::ControlVerbs(ProgramState& state, PhoneServer* phone, QDateTime startedAt)
    : state_(state), phone_(phone), startedAt_(std::move(startedAt))
{
}

// Usage is checked here too, because ControlChannel::serve passes socket requests straight to
// run() without runControlVerb's check.
ControlReply ControlVerbs::run(const ControlRequest& request)
{
    if (const auto problem = controlUsageProblem(request))
        return ControlReply{2, QString(), QStringLiteral("pelmora: ") + *problem};
    const QString& verb = request.verb;
    const bool json = request.has(kJson);
    if (verb == QLatin1String("--status"))
        return status(json);
    try {
        if (verb == QLatin1String("--clients"))
            return clients(json);
        if (verb == QLatin1String("--add-client"))
            return addClient(request);
        if (verb == QLatin1String("--set-client"))
            return setClient(request);
        if (verb == QLatin1String("--remove-client"))
            return removeClient(request);
        if (verb == QLatin1String("--grant") || verb == QLatin1String("--revoke"))
            return changeTables(request, verb == QLatin1String("--grant"));
        if (verb == QLatin1String("--sessions"))
            return sessions(json);
        if (verb == QLatin1String("--close"))
            return closeSession(request.argument(verb));
        if (verb == QLatin1String("--send"))
            return send(request.argument(verb), request.argument(kTo));
        // On a running server with Backups, ControlChannel::backUp takes --backup before it gets
        // here, so reaching this point means this server has none.
        if (verb == QLatin1String("--backup"))
            return refused(tr2(QStringLiteral("This server makes no backups"),
                               QStringLiteral("Этот сервер не делает резервных копий")));
        // --restore is done only by runControlVerb's own process, after askRunningServer found no
        // server.
        if (verb == QLatin1String("--restore"))
            return refused(tr2(QStringLiteral("The server is running: stop it before a restore"),
                               QStringLiteral("Сервер работает: остановите его перед восстановлением")));
    } catch (const fb::Error& e) {
        // Engine errors give their own text; any other std::exception, CommandError included,
        // gives what(), with whitespace simplified.
        return refused(e.text().simplified());
    } catch (const std::exception& e) {
        return refused(QString::fromUtf8(e.what()).simplified());
    }
    return ControlReply{2, QString(), QStringLiteral("pelmora: unknown verb ") + verb};
}

ControlReply ControlVerbs::status(bool json)
{
    const Settings& settings = state_.settings;
    // Serving means a PhoneServer exists and listens; a command-line process has none and reports
    // no sessions.
    const bool serving = phone_ && phone_->server.isListening();
    QMap<QString, int> byTransport;
    int loggedIn = 0;
    if (phone_) {
        const SlotTable& sessionSlots = phone_->server.slotTable();
        // Each occupied slot is counted under its connection's kind; a slot whose connection is
        // closing matches no address and is counted as "closing".
        for (int i = 0; i < sessionSlots.size(); ++i) {
            if (sessionSlots[i].isFree())
                continue;
            const Connection* connection = phone_->server.FindConnection(sessionSlots[i].IP);
            ++byTransport[connection ? QString::fromLatin1(connection->kind()) : QStringLiteral("closing")];
            if (sessionSlots[i].loggedIn())
                ++loggedIn;
        }
    }
    // The total is summed from the per-transport counts, so closing slots are included.
    int sessions = 0;
    for (const int count : byTransport)
        sessions += count;
    // Whole seconds since startedAt_; 0 when not serving or when no valid start time was given.
    const qint64 uptime = serving && startedAt_.isValid() ? startedAt_.secsTo(QDateTime::currentDateTime()) : 0;
    // The port actually bound while serving, otherwise the one in the settings.
    const quint16 phonePort = serving ? phone_->server.serverPort() : quint16(settings.port());
    const QString database = TDANI::databaseName(settings);

    if (json) {
        QJsonObject transports;
        for (auto it = byTransport.cbegin(); it != byTransport.cend(); ++it)
            transports.insert(it.key(), it.value());
        QJsonObject object{{QStringLiteral("serving"), serving},
                           {QStringLiteral("phonePort"), phonePort},
                           {QStringLiteral("webPort"), settings.webPort()},
                           {QStringLiteral("webApp"), serving ? webAppUrl_ : QString()},
                           {QStringLiteral("sessions"), sessions},
                           {QStringLiteral("sessionsByTransport"), transports},
                           {QStringLiteral("loggedIn"), loggedIn},
                           {QStringLiteral("database"), database}};
        if (serving)
            object.insert(QStringLiteral("since"), startedAt_.toString(Qt::ISODate));
        object.insert(QStringLiteral("uptimeSeconds"), uptime);
        return done(jsonText(object));
    }
    QString text = serving ? QStringLiteral("Serving: yes, since %1 (uptime %2 s)\n")
                                 .arg(datetime::dateTimeText(startedAt_))
                                 .arg(uptime)
                           : QStringLiteral("Serving: no\n");
    text += QStringLiteral("Phone port: %1\n").arg(phonePort);
    text += QStringLiteral("Web port: %1").arg(settings.webPort());
    if (serving && !webAppUrl_.isEmpty())
        text += QStringLiteral(" (") + webAppUrl_ + QLatin1Char(')');
    text += QLatin1Char('\n');
    if (serving) {
        QStringList parts;
        for (auto it = byTransport.cbegin(); it != byTransport.cend(); ++it)
            parts << it.key() + QLatin1Char(' ') + QString::number(it.value());
        text += QStringLiteral("Sessions: %1%2, logged in %3\n")
                    .arg(sessions)
                    .arg(parts.isEmpty() ? QString() : QStringLiteral(" (") + parts.join(QStringLiteral(", ")) + ')')
                    .arg(loggedIn);
    }
    text += QStringLiteral("Database: ") + database + QLatin1Char('\n');
    return done(text);
}

ControlReply ControlVerbs::clients(bool json)
{
    TDANI& data = state_.data;
    // The menu tables are read once and used to read each client's TC_SETDODATK markup into its
    // list of granted tables.
    const QStringList tables = accounts::menuTables(data);
    // Never the password.
    const fb::ResultTable rows = data.RIZNE.select(
        {QStringLiteral("SELECT TC_NAMECLIENT, TC_LOGIN, TC_TELEFON, TC_OLDVHID, TC_ZABORONADATA, TC_SETDODATK"),
         QStringLiteral("FROM CLIENT WHERE TC_NAMECLIENT <> ?"), QStringLiteral("ORDER BY TC_NAMECLIENT")},
        {accounts::kSentinelName});
    QJsonArray array;
    QList<QStringList> lines;
    for (int row = 0; row < rows.size(); ++row) {
        const auto text = [&](const char* column) { return rows.value(row, QLatin1String(column)).toString(); };
        const QStringList granted = accounts::readSettings(text("TC_SETDODATK"), tables).tables;
        array.append(QJsonObject{{QStringLiteral("name"), text("TC_NAMECLIENT")},
                                 {QStringLiteral("login"), text("TC_LOGIN")},
                                 {QStringLiteral("phone"), text("TC_TELEFON")},
                                 {QStringLiteral("lastLogin"), text("TC_OLDVHID")},
                                 {QStringLiteral("banAfter"), text("TC_ZABORONADATA")},
                                 {QStringLiteral("tables"), QJsonArray::fromStringList(granted)}});
        // Empty cells show as a dash in the text listing so the columns stay readable; the JSON
        // keeps them as empty strings.
        lines << QStringList{text("TC_NAMECLIENT"), text("TC_LOGIN"), emptyAsDash(text("TC_TELEFON")),
                             emptyAsDash(text("TC_OLDVHID")), emptyAsDash(text("TC_ZABORONADATA")),
                             emptyAsDash(granted.join(QLatin1Char(',')))};
    }
    if (json)
        return done(jsonText(array));
    return done(columns({QStringLiteral("NAME"), QStringLiteral("LOGIN"), QStringLiteral("PHONE"),
                         QStringLiteral("LAST LOGIN"), QStringLiteral("BAN AFTER"), QStringLiteral("TABLES")},
                        lines));
}

std::optional<QString> ControlVerbs::selectByLogin(const QString& login)
{
    // The view is refreshed, or opened on first use, so the search sees the client rows as they
    // are now.
    View& list = state_.data.TABLE_CLIENT;
    if (list.isOpen())
        list.refresh();
    else
        list.open();
    QList<int> found;
    // The sentinel client is never matched, even when its login is the one asked for.
    for (int row = 0; row < list.recordCount(); ++row) {
        if (list.table().value(row, QStringLiteral("TC_LOGIN")).toString() == login
            && list.table().value(row, QStringLiteral("TC_NAMECLIENT")).toString() != accounts::kSentinelName)
            found << row;
    }
    if (found.isEmpty())
        return noClientText(login);
    // Two or more matches are refused rather than one being picked, because the account calls act
    // on whichever row is current.
    if (found.size() > 1) {
        return tr2(QStringLiteral("Several clients have the login %1: change it in the console first"),
                   QStringLiteral("Логин %1 есть у нескольких клиентов: сначала измените его в консоли"))
            .arg(login);
    }
    // The view's position is one past the row index found; setClient, removeClient, changeTables
    // and send read TABLE_CLIENT's current row afterwards.
    list.moveTo(found.first() + 1);
    return std::nullopt;
}

ControlReply ControlVerbs::addClient(const ControlRequest& request)
{
    // The values are name, login and password in that order; a missing one becomes an empty string
    // through value().
    const QStringList args = request.arguments(request.verb);
    accounts::AccountInput input;
    input.name = args.value(0);
    input.login = args.value(1);
    input.password = args.value(2);
    input.phone = request.argument(kPhone);
    if (request.has(kBanAfter))
        input.banDate = datetime::dateText(*typedDate(request.argument(kBanAfter)));
    // Created before create() is called so that call's messages are captured.
    VerbDialogs dialogs;
    accounts::ClientAccounts accounts(state_.data);
    const bool created = accounts.create(input);
    // A failure the account code did not explain still gets a refusal text.
    if (!created && dialogs.told.isEmpty())
        dialogs.told << tr2(QStringLiteral("The client was not created"), QStringLiteral("Клиент не создан"));
    if (created)
        report(QStringLiteral(" Command line: client %1 (login %2) created").arg(input.name, input.login));
    return refusedOr(dialogs, QStringLiteral("Client %1 created, login %2\n").arg(input.name, input.login));
}

ControlReply ControlVerbs::setClient(const ControlRequest& request)
{
    const QString login = request.argument(request.verb);
    if (const auto why = selectByLogin(login))
        return refused(*why);
    const View& list = state_.data.TABLE_CLIENT;
    accounts::AccountInput input;
    // Each field not given keeps the selected row's value, including the stored password, so
    // edit() gets a whole record.
    input.name = request.has(kName) ? request.argument(kName) : list.text(QStringLiteral("TC_NAMECLIENT"));
    input.login = request.has(kNewLogin) ? request.argument(kNewLogin) : list.text(QStringLiteral("TC_LOGIN"));
    input.password = request.has(kPassword) ? request.argument(kPassword) : list.text(QStringLiteral("TC_PASS"));
    input.phone = request.has(kPhone) ? request.argument(kPhone) : list.text(QStringLiteral("TC_TELEFON"));
    // --ban-after never leaves banDate empty; without --ban-after the stored date is kept, unless
    // the column is NULL.
    if (request.has(kBanAfter)) {
        if (request.argument(kBanAfter) != kNever)
            input.banDate = datetime::dateText(*typedDate(request.argument(kBanAfter)));
    } else if (!list.value(QStringLiteral("TC_ZABORONADATA")).isNull()) {
        input.banDate = list.text(QStringLiteral("TC_ZABORONADATA"));
    }
    // Read before the edit for the report line, since --name may change the name.
    const QString before = list.text(QStringLiteral("TC_NAMECLIENT"));
    VerbDialogs dialogs;
    accounts::ClientAccounts(state_.data).edit(input);
    if (dialogs.told.isEmpty())
        report(QStringLiteral(" Command line: client %1 (login %2) changed").arg(before, login));
    return refusedOr(dialogs, QStringLiteral("Client %1 changed\n").arg(input.name));
}

ControlReply ControlVerbs::removeClient(const ControlRequest& request)
{
    const QString login = request.argument(request.verb);
    if (const auto why = selectByLogin(login))
        return refused(*why);
    // Read before remove(), while the row is still current.
    const QString name = state_.data.TABLE_CLIENT.text(QStringLiteral("TC_NAMECLIENT"));
    VerbDialogs dialogs;
    accounts::ClientAccounts(state_.data).remove();
    if (dialogs.told.isEmpty())
        report(QStringLiteral(" Command line: client %1 (login %2) removed").arg(name, login));
    return refusedOr(dialogs, QStringLiteral("Client %1 removed\n").arg(name));
}

ControlReply ControlVerbs::changeTables(const ControlRequest& request, bool grant)
{
    // The first value is the login and the rest are table names, compared upper-cased.
    QStringList args = request.arguments(request.verb);
    const QString login = args.takeFirst();
    for (QString& table : args)
        table = table.toUpper();
    TDANI& data = state_.data;
    const QStringList available = accounts::menuTables(data);
    // Every named table is checked before anything changes, so one unknown name refuses the whole
    // verb.
    for (const QString& table : args) {
        if (!available.contains(table)) {
            return refused(tr2(QStringLiteral("There is no menu table "), QStringLiteral("Нет таблицы меню "))
                           + table);
        }
    }
    if (const auto why = selectByLogin(login))
        return refused(*why);
    const QString name = data.TABLE_CLIENT.text(QStringLiteral("TC_NAMECLIENT"));
    accounts::ClientSettings settings =
        accounts::readSettings(data.TABLE_CLIENT.text(QStringLiteral("TC_SETDODATK")), available);
    QStringList tables;
    // The new list follows the order of menuTables(), not the typed order. Example: with menu
    // A,B,C and C granted, --grant B A gives A,B,C, and a following --revoke C gives A,B.
    for (const QString& table : available) {
        if (grant ? (settings.tables.contains(table) || args.contains(table))
                  : (settings.tables.contains(table) && !args.contains(table)))
            tables << table;
    }
    settings.tables = tables;
    const QString markup = accounts::settingsMarkup(settings);
    VerbDialogs dialogs;
    // Messages during saving refuse the verb before any session is touched.
    accounts::saveSettings(data, name, markup);
    if (!dialogs.told.isEmpty())
        return refused(dialogs.told.join(QLatin1Char(' ')));
    // The client's sessions browse by the new grants from their next command.
    if (phone_) {
        // Slots are matched by the client's name, and each occupied slot of that client gets the
        // new markup directly.
        SlotTable& sessionSlots = phone_->server.slotTable();
        for (int i = 0; i < sessionSlots.size(); ++i) {
            if (!sessionSlots[i].isFree() && sessionSlots[i].NameClient == name)
                sessionSlots[i].SetDodatk = markup;
        }
    }
    report(QStringLiteral(" Command line: client %1 (login %2) may browse: %3")
               .arg(name, login, tables.isEmpty() ? QStringLiteral("-") : tables.join(QLatin1Char(','))));
    return done(QStringLiteral("%1 may browse: %2\n")
                    .arg(name, tables.isEmpty() ? QStringLiteral("-") : tables.join(QLatin1Char(','))));
}

ControlReply ControlVerbs::sessions(bool json)
{
    QJsonArray array;
    QList<QStringList> lines;
    // One lambda fills both the JSON array and the text rows, so the two listings carry the same
    // sessions.
    const auto add = [&](const QString& ip, const QString& transport, const QString& client, const QString& since,
                         const QString& until) {
        array.append(QJsonObject{{QStringLiteral("ip"), ip},
                                 {QStringLiteral("transport"), transport},
                                 {QStringLiteral("client"), client},
                                 {QStringLiteral("since"), since},
                                 {QStringLiteral("until"), until}});
        lines << QStringList{ip, emptyAsDash(transport), emptyAsDash(client), since, emptyAsDash(until)};
    };
    if (phone_) {
        const SlotTable& sessionSlots = phone_->server.slotTable();
        for (int i = 0; i < sessionSlots.size(); ++i) {
            const TClientPelmora& slot = sessionSlots[i];
            if (slot.isFree())
                continue;
            const Connection* connection = phone_->server.FindConnection(slot.IP);
            // The transport is empty for a connection that is closing; both times are shown in the
            // program's date-time text.
            add(slot.IP, connection ? QString::fromLatin1(connection->kind()) : QString(), slot.NameClient,
                datetime::dateTimeText(slot.DataStart), datetime::dateTimeText(slot.DataClose));
        }
    } else {
        // No server here: what the database holds (the sessions of other
        // servers on a shared database).
        const fb::ResultTable rows = state_.data.RIZNE.select(
            {QStringLiteral("SELECT AC_IP, AC_NAMECLIENT, AC_DATATIME FROM ACTIVCONNECT"),
             QStringLiteral("ORDER BY AC_NAMECLIENT")});
        // The database gives no transport and no end time, and the start time is shown as stored.
        for (int row = 0; row < rows.size(); ++row) {
            add(rows.value(row, QStringLiteral("AC_IP")).toString(), QString(),
                rows.value(row, QStringLiteral("AC_NAMECLIENT")).toString(),
                rows.value(row, QStringLiteral("AC_DATATIME")).toString(), QString());
        }
    }
    if (json)
        return done(jsonText(array));
    return done(columns({QStringLiteral("IP"), QStringLiteral("TRANSPORT"), QStringLiteral("CLIENT"),
                         QStringLiteral("SINCE"), QStringLiteral("UNTIL")},
                        lines));
}

ControlReply ControlVerbs::closeSession(const QString& ip)
{
    // Closing needs a listening server, which a command-line process does not have.
    if (!phone_ || !phone_->server.isListening()) {
        return refused(tr2(QStringLiteral("The server is not running: there is no session to close"),
                           QStringLiteral("Сервер не запущен: нет сеанса, который можно закрыть")));
    }
    // FindSlot gives kNone when no slot has this address.
    if (phone_->server.FindSlot(ip) == SlotTable::kNone)
        return refused(tr2(QStringLiteral("There is no session from "), QStringLiteral("Нет сеанса с адреса ")) + ip);
    phone_->server.CloseSession(ip, CloseReason::ByOperator);
    return done(QStringLiteral("Session of %1 closed\n").arg(ip));
}

QString ControlVerbs::clientAt(const QString& ip)
{
    // With a server, the slot table decides, and an administrator's session counts as no client,
    // so send() refuses a message to it by address.
    if (phone_) {
        const int slot = phone_->server.FindSlot(ip);
        if (slot == SlotTable::kNone)
            return QString();
        const TClientPelmora& session = phone_->server.slotTable()[slot];
        return session.isAdmin() ? QString() : session.NameClient;
    }
    // Without a server, the first ACTIVCONNECT row for the address gives the name, or an empty
    // name when there is none.
    const fb::ResultTable rows = state_.data.RIZNE.select(
        {QStringLiteral("SELECT AC_NAMECLIENT FROM ACTIVCONNECT"), QStringLiteral("WHERE (AC_IP = ?)")}, {ip});
    return rows.isEmpty() ? QString() : rows.value(0, QStringLiteral("AC_NAMECLIENT")).toString();
}

ControlReply ControlVerbs::send(const QString& text, const QString& to)
{
    accounts::MessageBoard board(state_.data);
    VerbDialogs dialogs;
    accounts::OperationOutcome outcome;
    QString whom;
    // "all", in any case, sends to every client but the sentinel; an IPv4 address sends to the
    // session there; anything else is taken as a login.
    if (to.compare(QLatin1String("all"), Qt::CaseInsensitive) == 0) {
        QStringList names = board.clientNames();
        names.removeAll(accounts::kSentinelName);
        outcome = board.perform(accounts::MessageOperation::AddToTicked, text, names);
        whom = QStringLiteral("every client");
    } else if (isAddress(to)) {
        const QString name = clientAt(to);
        if (name.isEmpty()) {
            return refused(tr2(QStringLiteral("No client is logged in from "),
                               QStringLiteral("Нет клиента, вошедшего с адреса "))
                           + to);
        }
        outcome = board.sendToSession(to, name, text);
        whom = name + QStringLiteral(" at ") + to;
    } else {
        if (const auto why = selectByLogin(to))
            return refused(*why);
        const QString name = state_.data.TABLE_CLIENT.text(QStringLiteral("TC_NAMECLIENT"));
        outcome = board.perform(accounts::MessageOperation::AddToTicked, text, {name});
        whom = name;
    }
    // Any outcome other than Done is a refusal, worded by the board's messages or, when it showed
    // none, by a general text.
    if (outcome.kind != accounts::OperationOutcome::Kind::Done) {
        if (dialogs.told.isEmpty())
            dialogs.told << tr2(QStringLiteral("No message was sent"), QStringLiteral("Сообщение не отправлено"));
        return refused(dialogs.told.join(QLatin1Char(' ')));
    }
    report(QStringLiteral(" Command line: a message to %1").arg(whom));
    // The row count from the outcome follows in parentheses, for example "Message sent to every
    // client (3)".
    return done(QStringLiteral("Message sent to %1 (%2)\n").arg(whom).arg(outcome.rows));
}

void ControlVerbs::report(const QString& text)
{
    // Only a running server keeps a report; in a command-line process this does nothing.
    if (phone_)
        state_.report.append(text);
}

}  // namespace pelmora
