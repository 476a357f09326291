/*
 * Handles the two phone login commands. The administrator login is checked against the settings
 * and fills the session at once. A client login passes the throttle, the access switch and the
 * database checks, then waits in pending_ until runBatch sends the gathered logins together to the
 * login lane, where loginrows::record checks the accounts and writes the rows; finishLogin, back
 * on the event loop, fills the session slot and replies. Every refusal for wrong credentials goes
 * through refuseGuess, which counts the address in the throttle and delays the "<ERROR>" reply.
 * pending_, batchRunning_ and batchScheduled_ keep at most one batch running and one scheduled.
 */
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

#include <QTimer>
#include <memory>
#include <utility>

namespace pelmora {

namespace {

// A session's permit ends one day after login, unless the account has a ban date.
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
    // A full date and time is tried first, then a date alone, taken as the start of that day; any
    // other text throws, which in finishLogin happens before the slot is touched.
    if (const auto moment = datetime::parseDateTime(text))
        return *moment;
    if (const auto date = datetime::parseDate(text))
        return date->startOfDay();
    throw CommandError(QLatin1Char('\'') + text + QStringLiteral("' is not a valid date and time"));
}

}  // namespace

// The throttle reads the server's clock, so lockouts and forgetting follow the same time as the
// sessions.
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
    // The lockout is checked before any comparison, so a locked address gets no password check;
    // lockedOut has already sent the delayed refusal.
    if (lockedOut(request.ip))
        return;
    // An administrator whose password is empty or the shipped one cannot log
    // in: the commands restart the host and close the server.
    if (!settings.mobileAdministratorEnabled() || login != settings.loginAdmin ||
        pass != settings.passAdmin) {
        refuseGuess(request.ip, true, login);
        return;
    }
    // The administrator's session has no screen size, additional settings or menu position, and
    // closes after the one-day permit.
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
    // A closed switch answers at once and counts nothing against the address.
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
        // An overlong login or password counts as a failed guess, the same as a wrong password.
        refuseGuess(request.ip, false, login);
        return;
    }
    // The browser app may give a token in place of the password: the
    // guest's, or one that resumes a session of this account.
    const bool web = webapp::fromBrowser(server_, request.ip);
    // Tokens are only considered from the browser app; a phone's password is always sent as given.
    const std::optional<WebAccess::Account> token = web ? tokenAccount(login, pass) : std::nullopt;

    // The account is read and the session's row written on the login
    // worker, together with the other logins that came meanwhile.
    Pending pending;
    pending.ask.ip = request.ip;
    // The guest token is looked up by the guest account's name; a token never goes to the database
    // as the password.
    pending.ask.byName = token && token->guest;
    pending.ask.login = pending.ask.byName ? token->name : login;
    pending.ask.pass = token ? QString() : pass;
    // A resumed session holds while the account's password is the one it
    // was issued for.
    if (token && !token->guest)
        pending.ask.passwordIs = [account = *token](const QString& current) { return account.passwordIs(current); };
    pending.ask.width = toInteger(ExtractTag(request.text, u"<EkranW>", u"</EkranW>"));
    pending.ask.height = toInteger(ExtractTag(request.text, u"<EkranH>", u"</EkranH>"));
    pending.now = server_.now();
    pending.ask.since = datetime::dateTimeText(pending.now);
    pending.login = login;
    pending.pass = pass;
    pending.web = web;
    pending.token = token;
    // The hold makes the phone's replies wait for the database; runBatch or its completion hands
    // it to finishDatabaseHold.
    pending.hold = server_.holdForDatabase(request.ip);
    pending_.push_back(std::move(pending));
    scheduleBatch();
}

void Logins::scheduleBatch()
{
    // At most one timer is set, and none while a batch runs; the completion schedules the rest.
    if (batchRunning_ || batchScheduled_)
        return;
    batchScheduled_ = true;
    // The logins read in this turn of the event loop go together.
    QTimer::singleShot(0, &context_, [this] { runBatch(); });
}

void Logins::runBatch()
{
    batchScheduled_ = false;
    QVector<Pending> batch;
    QVector<loginrows::Ask> asks;
    for (Pending& pending : std::exchange(pending_, {})) {
        // Logins beyond kMaxBatch go back to pending_ in order: of 700 waiting, 500 are sent and
        // 200 wait for the next batch.
        if (batch.size() >= kMaxBatch) {
            pending_.push_back(std::move(pending));
            continue;
        }
        // A phone that has gone writes no row.
        if (!server_.holdIsOpen(pending.hold)) {
            server_.finishDatabaseHold(pending.hold, nullptr, {});
            continue;
        }
        asks << pending.ask;
        batch.push_back(std::move(pending));
    }
    // An empty batch leaves batchRunning_ false, so the next login schedules again.
    if (batch.isEmpty())
        return;
    batchRunning_ = true;
    const loginrows::Writer writer = server_.cluster().loginWriter();
    // Shared so the completion reads what the worker wrote; it stays empty when record throws.
    auto outcomes = std::make_shared<QVector<loginrows::Outcome>>();
    server_.databaseWorkers().run(
        DatabaseWorkers::Lane::Logins,
        [writer, asks, outcomes](Runner& runner) { *outcomes = loginrows::record(runner, writer, asks); },
        [this, batch, outcomes](std::exception_ptr failure) {
            batchRunning_ = false;
            bool fenced = false;
            // Any fenced outcome fences the whole server once, before any login is finished.
            for (const loginrows::Outcome& outcome : *outcomes)
                fenced = fenced || outcome.kind == loginrows::Outcome::Fenced;
            // The server fenced itself: the sessions are closed, and no
            // login of this batch is answered.
            if (fenced)
                server_.guarded(QString(), [&] { server_.cluster().fence(); });
            for (int i = 0; i < batch.size(); ++i) {
                const Pending& pending = batch[i];
                loginrows::Outcome outcome;
                // Logins without an outcome, as after a thrown failure, count as Failed.
                if (i < outcomes->size())
                    outcome = outcomes->at(i);
                else
                    outcome.kind = loginrows::Outcome::Failed;
                // A batch-wide failure wins over each login's own; a Failed outcome without an
                // error gets an fb::Error, so the hold still sees a database failure.
                std::exception_ptr error = failure ? failure : outcome.failure;
                if (!error && outcome.kind == loginrows::Outcome::Failed)
                    error = std::make_exception_ptr(fb::Error(QStringLiteral("login not recorded")));
                server_.finishDatabaseHold(pending.hold, error,
                                           [&](bool open) { finishLogin(pending, outcome, open); });
            }
            // Logins left over, or arriving during the batch, wait for this completion, since
            // scheduleBatch returns while batchRunning_ is set.
            if (!pending_.isEmpty())
                scheduleBatch();
        });
}

void Logins::finishLogin(const Pending& pending, const loginrows::Outcome& outcome, bool open)
{
    const QString& ip = pending.ask.ip;
    // A closed hold or a fenced server gets no reply.
    if (!open || outcome.kind == loginrows::Outcome::Fenced)
        return;
    const int slot = server_.FindSlot(ip);
    // No slot means the phone is gone, and nothing is sent.
    if (slot == SlotTable::kNone)
        return;
    if (outcome.kind == loginrows::Outcome::NoAccount) {
        // An unknown account or a wrong password counts against the address like any guess.
        refuseGuess(ip, false, pending.login);
        return;
    }
    if (outcome.kind == loginrows::Outcome::TakenOver)
        server_.reportEvent(
            ip, tr2(QStringLiteral(" The address was connected to the server [%1]: its session there is closed")
                        .arg(outcome.owner),
                    QStringLiteral(" Адрес был подключен к серверу [%1]: его сеанс там закрывается").arg(outcome.owner)));

    // Everything is read before the session changes: a login that stops
    // half-way leaves the session as it was.
    const QDateTime& now = pending.now;
    const QDateTime close = outcome.ban.isEmpty() ? now.addDays(kPermitDays) : banMoment(outcome.ban);

    TClientPelmora& s = server_.slotTable()[slot];
    s.NameClient = outcome.name;
    s.EkranW = pending.ask.width;
    s.EkranH = pending.ask.height;
    s.DataStart = now;
    s.DataClose = close;
    s.TrafficOut = 0;
    s.SetDodatk = outcome.settings;
    s.NameTable.clear();
    s.PozMenu = 0;

    QString reply = QStringLiteral("<OpenCLIENT>");
    // The greeting follows the account's additional settings, now in s.SetDodatk.
    const QString greeting = entryGreeting(s.SetDodatk, state_.settings.privit, datetime::nowText());
    reply += greeting;
    const std::optional<WebAccess::Account>& token = pending.token;
    // For the guest, the first line of the greeting's text is kept in WebAccess.
    if (token && token->guest)
        server_.webAccess().setGuestGreeting(
            ExtractTag(greeting, u"<Text>", u"</Text>").section(QLatin1Char('\n'), 0, 0).trimmed());
    reply += QStringLiteral("<MyIP>") + ip + QStringLiteral("</MyIP>");
    if (pending.web) {
        // The token a reloaded page or a lost connection logs in with.
        const bool guest = token ? token->guest : false;
        // A guest's resume token carries no password; any other carries the account's current one,
        // so changing the password ends its resumed sessions.
        const WebAccess::Account account{outcome.name, pending.login, guest ? QString() : outcome.password,
                                         guest, {}, {}};
        reply += QStringLiteral("<Resume>") +
                 server_.webAccess().issue(account, server_.now().toMSecsSinceEpoch()) + QStringLiteral("</Resume>");
    }
    server_.SendReply(ip, reply);
    ++Metrics::process().logins[Metrics::LoginOk];
    server_.reportEvent(ip, tr2(QStringLiteral(" Log on to the clients server with the name ["),
                                QStringLiteral(" Вход на сервер клиента с именем [")) +
                                s.NameClient + QLatin1Char(']'));
}

std::optional<WebAccess::Account> Logins::tokenAccount(const QString& login, const QString& pass)
{
    const QString& guest = state_.settings.webGuest;
    WebAccess& access = server_.webAccess();
    // The guest token counts only with a guest account set and the login naming it.
    if (!guest.isEmpty() && login == guest && access.isGuestToken(pass))
        return WebAccess::Account{guest, login, QString(), true, {}, {}};
    // Any other pass is tried as a resume token for this login.
    std::optional<WebAccess::Account> resumed = access.redeem(pass, login, server_.now().toMSecsSinceEpoch());
    // A guest's session ends with the guest account's turn as the guest.
    if (resumed && resumed->guest && resumed->name != guest)
        return std::nullopt;
    return resumed;
}

bool Logins::lockedOut(const QString& ip)
{
    const LoginThrottle::Check check = throttle_.check(ip);
    // check clears the count as it ends the lockout, so this report comes once.
    if (check.refusedWhileLocked > 0)
        server_.reportEvent(ip, tr2(QStringLiteral(" %1 logins were refused while the address was locked"),
                                    QStringLiteral(" %1 входов отклонено, пока адрес был заблокирован"))
                                    .arg(check.refusedWhileLocked));
    if (!check.locked)
        return false;
    ++Metrics::process().logins[Metrics::LoginThrottled];
    // Every refusal of a locked address waits the longest delay, kMaxDelayMs.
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
    // The login goes through phoneText into the report; the password is never reported.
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
    // The delay grows with the address's failures: the third waits 1000 ms.
    refuseAfter(ip, failure.delayMs);
}

void Logins::refuseAfter(const QString& ip, int delayMs)
{
    server_.SendReplyAfter(ip, QStringLiteral("<ERROR>"), delayMs);
}

QString Logins::entryGreeting(const QString& settings, const QString& commonGreeting,
                              const QString& moment)
{
    // Only a DostChitPov of "1" gives a greeting. "zag" uses the common greeting and "osob" the
    // account's own text; a StatusPOVvhidDat of "1" puts the moment and two spaces before that
    // text, even when the text is empty. An own text "Hi" with the moment gives "<Msg><Text>moment
    // Hi</Text></Msg>".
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

}  // namespace pelmora
