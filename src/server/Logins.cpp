#include "server/Logins.h"

#include "platform/Metrics.h"
#include "store/ProgramState.h"
#include "platform/DateTimeText.h"
#include "platform/Language.h"
#include "platform/Tags.h"
#include "server/Cluster.h"
#include "server/CommandError.h"
#include "server/Dispatcher.h"
#include "server/SessionServer.h"
#include "server/WebAppRoutes.h"
#include "store/DataModule.h"
#include "store/Schema.h"

namespace pelmora {

namespace {

constexpr int kPermitDays = 1;
// TC_LOGIN and TC_PASS are VARCHAR(50).
constexpr qsizetype kAccountColumnLength = 50;

QString message(const QString& text)
{
    return QStringLiteral("<Msg><Text>") + text + QStringLiteral("</Text></Msg>");
}

// The ban date of an account as the moment its permit ends.
QDateTime banMoment(const QString& text)
{
    if (const auto moment = datetime::parseDateTime(text))
        return *moment;
    if (const auto date = datetime::parseDate(text))
        return date->startOfDay();
    throw CommandError(QLatin1Char('\'') + text + QStringLiteral("' is not a valid date and time"));
}

}  // namespace

Logins::Logins(SessionServer& server, ProgramState& state)
    : server_(server), state_(state), throttle_([&server] { return server.now().toMSecsSinceEpoch(); })
{
}

void Logins::registerWith(Dispatcher& dispatcher)
{
    dispatcher.setHandler(PhoneCommand::LoginAdmin, [this](PhoneRequest& r) { LoginAdmin(r); });
    dispatcher.setHandler(PhoneCommand::LoginClient, [this](PhoneRequest& r) { LoginClient(r); });
}

void Logins::LoginAdmin(PhoneRequest& request)
{
    const QString login = ExtractTag(request.text, u"<LoginADMIN>", u"</LoginADMIN>");
    const QString pass = ExtractTag(request.text, u"<PassADMIN>", u"</PassADMIN>");
    const Settings& settings = state_.settings;
    if (lockedOut(request.ip))
        return;
    // An administrator whose password is empty or the shipped one cannot log
    // in: the commands restart the host and close the server.
    if (!settings.mobileAdministratorEnabled() || login != settings.loginAdmin ||
        pass != settings.passAdmin) {
        refuseGuess(request.ip, true, login);
        return;
    }
    TClientPelmora& s = request.session;
    const QDateTime now = server_.now();
    s.NameClient = kAdminName;
    s.EkranW = 0;
    s.EkranH = 0;
    s.DataStart = now;
    s.DataClose = now.addDays(kPermitDays);
    s.TrafficOut = 0;
    s.SetDodatk.clear();
    s.NameTable.clear();
    s.PozMenu = 0;
    server_.SendReply(request.ip, QStringLiteral("<OpenADMIN>"));
    ++Metrics::process().logins[Metrics::LoginOk];
    server_.reportEvent(request.ip, tr2(QStringLiteral(" Mobile Administrator connect to the server"),
                                        QStringLiteral(" мобильный администратор соединился с сервером")));
}

void Logins::LoginClient(PhoneRequest& request)
{
    const QString login = ExtractTag(request.text, u"<LoginCLIENT>", u"</LoginCLIENT>");
    const QString pass = ExtractTag(request.text, u"<PassCLIENT>", u"</PassCLIENT>");
    if (lockedOut(request.ip))
        return;
    if (!server_.accessOpen()) {
        server_.SendReply(request.ip, QStringLiteral("<ERROR>"));
        return;
    }
    // Without the database no account can be checked: the refusal, and the
    // connection closed so that the phone tries again (through a balancer,
    // perhaps on a server whose database answers).
    if (server_.databaseLost()) {
        server_.SendReply(request.ip, QStringLiteral("<ERROR>"));
        server_.CloseSession(request.ip, CloseReason::DatabaseLost);
        return;
    }
    // A login or password longer than its column is no account; the
    // values are compared as long texts all the same, so no length of a
    // phone's text reaches the database as an error.
    if (login.size() > kAccountColumnLength || pass.size() > kAccountColumnLength) {
        refuseGuess(request.ip, false, login);
        return;
    }
    // The browser app may give a token in place of the password: the
    // guest's, or one that resumes a session of this account.
    const bool web = webapp::fromBrowser(server_, request.ip);
    const std::optional<WebAccess::Account> token = web ? tokenAccount(login, pass) : std::nullopt;
    const fb::ResultTable rows =
        token && token->guest
            ? state_.data.RIZNE.select({QStringLiteral("SELECT * FROM CLIENT"),
                                        QStringLiteral("WHERE (TC_NAMECLIENT = CAST(? AS VARCHAR(32765)))")},
                                       {token->name})
        : token
            ? state_.data.RIZNE.select({QStringLiteral("SELECT * FROM CLIENT"),
                                        QStringLiteral("WHERE (TC_LOGIN = CAST(? AS VARCHAR(32765)))")},
                                       {login})
            : state_.data.RIZNE.select(
                  {QStringLiteral("SELECT * FROM CLIENT"),
                   QStringLiteral(
                       "WHERE (TC_LOGIN = CAST(? AS VARCHAR(32765))) AND (TC_PASS = CAST(? AS VARCHAR(32765)))")},
                  {login, pass});
    // A resumed session holds while the account's password is the one it
    // was issued for.
    if (rows.size() != 1 ||
        (token && !token->guest && !token->passwordIs(rows.value(0, QStringLiteral("TC_PASS")).toString()))) {
        refuseGuess(request.ip, false, login);
        return;
    }

    // Everything is read before the session changes: a login that stops
    // half-way leaves the session as it was.
    const QString name = rows.value(0, QStringLiteral("TC_NAMECLIENT")).toString();
    const qint32 width = toInteger(ExtractTag(request.text, u"<EkranW>", u"</EkranW>"));
    const qint32 height = toInteger(ExtractTag(request.text, u"<EkranH>", u"</EkranH>"));
    const QDateTime now = server_.now();
    const QString ban = rows.value(0, QStringLiteral("TC_ZABORONADATA")).toString();
    const QDateTime close = ban.isEmpty() ? now.addDays(kPermitDays) : banMoment(ban);

    TClientPelmora& s = request.session;
    s.NameClient = name;
    s.EkranW = width;
    s.EkranH = height;
    s.DataStart = now;
    s.DataClose = close;
    s.TrafficOut = 0;
    s.SetDodatk = rows.value(0, QStringLiteral("TC_SETDODATK")).toString();
    s.NameTable.clear();
    s.PozMenu = 0;

    QString reply = QStringLiteral("<OpenCLIENT>");
    const QString greeting = entryGreeting(s.SetDodatk, state_.settings.privit, datetime::nowText());
    reply += greeting;
    if (token && token->guest)
        server_.webAccess().setGuestGreeting(
            ExtractTag(greeting, u"<Text>", u"</Text>").section(QLatin1Char('\n'), 0, 0).trimmed());
    if (!recordActiveConnection(request.ip, s))
        return;  // the server fenced itself: the session is closed
    reply += QStringLiteral("<MyIP>") + request.ip + QStringLiteral("</MyIP>");
    if (web) {
        // The token a reloaded page or a lost connection logs in with.
        const bool guest = token ? token->guest : false;
        const WebAccess::Account account{
            name, login, guest ? QString() : rows.value(0, QStringLiteral("TC_PASS")).toString(), guest, {}, {}};
        reply += QStringLiteral("<Resume>") +
                 server_.webAccess().issue(account, server_.now().toMSecsSinceEpoch()) + QStringLiteral("</Resume>");
    }
    server_.SendReply(request.ip, reply);
    ++Metrics::process().logins[Metrics::LoginOk];
    server_.reportEvent(request.ip,
                        tr2(QStringLiteral(" Log on to the clients server with the name ["),
                            QStringLiteral(" Вход на сервер клиента с именем [")) +
                            s.NameClient + QLatin1Char(']'));
}

std::optional<WebAccess::Account> Logins::tokenAccount(const QString& login, const QString& pass)
{
    const QString& guest = state_.settings.webGuest;
    WebAccess& access = server_.webAccess();
    if (!guest.isEmpty() && login == guest && access.isGuestToken(pass))
        return WebAccess::Account{guest, login, QString(), true, {}, {}};
    std::optional<WebAccess::Account> resumed = access.redeem(pass, login, server_.now().toMSecsSinceEpoch());
    // A guest's session ends with the guest account's turn as the guest.
    if (resumed && resumed->guest && resumed->name != guest)
        return std::nullopt;
    return resumed;
}

bool Logins::lockedOut(const QString& ip)
{
    const LoginThrottle::Check check = throttle_.check(ip);
    if (check.refusedWhileLocked > 0)
        server_.reportEvent(ip, tr2(QStringLiteral(" %1 logins were refused while the address was locked"),
                                    QStringLiteral(" %1 входов отклонено, пока адрес был заблокирован"))
                                    .arg(check.refusedWhileLocked));
    if (!check.locked)
        return false;
    ++Metrics::process().logins[Metrics::LoginThrottled];
    refuseAfter(ip, LoginThrottle::kMaxDelayMs);
    return true;
}

void Logins::refuseGuess(const QString& ip, bool administrator, const QString& login)
{
    const LoginThrottle::Failure failure = throttle_.fail(ip);
    ++Metrics::process().logins[Metrics::LoginRefused];
    const QString who = administrator ? tr2(QStringLiteral(" Failed login of the mobile administrator ["),
                                            QStringLiteral(" Неудачный вход мобильного администратора ["))
                                      : tr2(QStringLiteral(" Failed login of a client ["),
                                            QStringLiteral(" Неудачный вход клиента ["));
    server_.reportEvent(ip, who + WorkReport::phoneText(login) +
                                tr2(QStringLiteral("]: failure %1 from this address, answered after %2 ms"),
                                    QStringLiteral("]: неудача %1 с этого адреса, ответ через %2 мс"))
                                    .arg(failure.count)
                                    .arg(failure.delayMs));
    if (failure.lockoutStarted)
        server_.reportEvent(ip, tr2(QStringLiteral(" Logins from this address are refused for %1 minutes after %2 "
                                                   "failed logins"),
                                    QStringLiteral(" Входы с этого адреса отклоняются %1 минут после %2 "
                                                   "неудачных входов"))
                                    .arg(LoginThrottle::kLockoutSeconds / 60)
                                    .arg(failure.count));
    refuseAfter(ip, failure.delayMs);
}

void Logins::refuseAfter(const QString& ip, int delayMs)
{
    server_.SendReplyAfter(ip, QStringLiteral("<ERROR>"), delayMs);
}

QString Logins::entryGreeting(const QString& settings, const QString& commonGreeting,
                              const QString& moment)
{
    if (ExtractTag(settings, u"<DostChitPov>", u"</DostChitPov>") != QLatin1String("1"))
        return QString();
    const QString source = ExtractTag(settings, u"<StatusPOVvhid>", u"</StatusPOVvhid>");
    if (source == QLatin1String("zag"))
        return commonGreeting.isEmpty() ? QString() : message(commonGreeting);
    if (source != QLatin1String("osob"))
        return QString();
    const QString text = ExtractTag(settings, u"<StatusPOVvhidText>", u"</StatusPOVvhidText>");
    if (ExtractTag(settings, u"<StatusPOVvhidDat>", u"</StatusPOVvhidDat>") == QLatin1String("1"))
        return message(moment + QStringLiteral("  ") + text);
    return text.isEmpty() ? QString() : message(text);
}

bool Logins::recordActiveConnection(const QString& ip, const TClientPelmora& session)
{
    return server_.cluster().record(ip, session);
}

}  // namespace pelmora
