/*
 * Drives the phone server's start and stop for the operator's console, and keeps the server
 * supervised while it runs. start checks the SET.INI lists and rates, claims the server's name on
 * a shared Firebird database, prepares logins, key indexes and menu triggers, and caps the client
 * count. It then opens the phone port and then the web port, and rebuilds the slot table. stop
 * closes the sessions and the ports, and removes this server's connection rows when the database
 * is there. The Timer1Timer tick checks the database through the DatabaseWatch, closes sessions
 * whose permitted time has ended and ticks the cluster. startedChanged tells listeners when
 * serving begins and ends.
 */
#include "server/ServerControl.h"

#include "store/ProgramState.h"
#include "server/Cluster.h"
#include "server/InternetKeeper.h"
#include "server/LoginSwitch.h"
#include "server/MetricsRoute.h"
#include "server/StatusTexts.h"
#include "platform/DateTimeText.h"
#include "platform/Dialogs.h"
#include "platform/Language.h"
#include "platform/OpenFiles.h"
#include "server/SessionServer.h"
#include "server/WebTransport.h"
#include "store/DataModule.h"
#include "store/KeyIndexes.h"
#include "store/MenuWatch.h"
#include "store/WriteUnit.h"

#include <algorithm>
#include <exception>

namespace pelmora {

namespace {

// A row of 79 asterisks that frames the start and stop lines in the work report.
const QString kStars(79, QLatin1Char('*'));
// The system's usual listen backlog; a larger slot table asks for more.
constexpr int kMinBacklog = 50;
// The most phones served at once. Every phone holds an open socket (the
// usual limit of open files per process is a few thousand at most), every
// message searches the slots from the first, and MAXCLIENT + 1 must stay
// far from the end of a 32-bit integer: ten thousand is beyond any of the
// phones one computer serves and keeps all of that small.
constexpr int kMaxClientLimit = 10000;
// Descriptors kept for everything but phones: the database engine's files,
// the browser app's HTTP connections (capped on their own), pictures and
// reports being written.
constexpr long kReservedDescriptors = 64 + 256;

// "*** [" date-time "]" text: the start and stop lines of the report.
QString starredLine(const QString& text)
{
    return QStringLiteral("*** [") + datetime::nowText() + QLatin1Char(']') + text;
}

QString errorText(const std::exception& e)
{
    // The exception's text is decoded as UTF-8 for the report and the dialogs.
    return QString::fromUtf8(e.what());
}

}  // namespace

// Wires the database watch to the session server: the server's database check asks the watch, a
// lost connection goes to databaseLost, and a returning one runs databaseReturned inside the
// server's guard. The health and metrics routes are registered once here, not on each start.
ServerControl::ServerControl(SessionServer& server, ProgramState& state, QObject* parent)
    : QObject(parent), server_(server), state_(state), watch_(server, state)
{
    server_.setDatabaseCheck([this] { return watch_.check(); });
    connect(&watch_, &DatabaseWatch::connectionLost, this, &ServerControl::databaseLost);
    connect(&watch_, &DatabaseWatch::connectionBack, this,
            [this] { server_.guarded(QString(), [this] { databaseReturned(); }); });
    registerHealthChecks();
    // Another server took this one's name while it was held up: two
    // servers of one name cannot share the database, this one stops.
    connect(&server_.cluster(), &Cluster::nameLost, this, [this] {
        // Queued, so that the stop runs from the event loop after Cluster's signal has returned,
        // not inside Cluster's own call; Confirm::Skip, because no operator is asked.
        QMetaObject::invokeMethod(this, [this] { server_.guarded(QString(), [this] { stop(Confirm::Skip); }); },
                                  Qt::QueuedConnection);
    });
}

QString ServerControl::startCaption()
{
    // The captions and messages below each return the English or the Russian text through tr2; the
    // confirmation dialogs add " ?" to the captions.
    return tr2(QStringLiteral("START THE SERVER"), QStringLiteral("ЗАПУСТИТЬ СЕРВЕР"));
}

QString ServerControl::stopCaption()
{
    return tr2(QStringLiteral("STOP THE SERVER"), QStringLiteral("ОСТАНОВИТЬ СЕРВЕР"));
}

QString ServerControl::reloadAllCaption()
{
    return tr2(QStringLiteral("Reload all distribution"), QStringLiteral("Перезагрузить все раздачи"));
}

QString ServerControl::closeSelectedCaption()
{
    return tr2(QStringLiteral("Close the selected IP"), QStringLiteral("Закрыть выбранный IP"));
}

QString ServerControl::portFailureMessage()
{
    return tr2(QStringLiteral("Unable to open the port. Possible errors : \r\n"
                              " - port is busy\r\n"
                              " - invalid port, or the right amount of customers\r\n"
                              " - port is reserved OC"),
               QStringLiteral("Невозможно открыть порт. Возможные ошибки : \r\n"
                              " - порт занят\r\n"
                              " - неверно указан порт или нужное количество клиентов\r\n"
                              " - порт зарезервирован ОС"));
}

QString ServerControl::closeGuardMessage()
{
    return tr2(QStringLiteral("There is no way to close the program, since the port is open and can "
                              "work clients. Must first stop the server !!!"),
               QStringLiteral("Нет возможности закрыть программу, так как порт открыт и возможно "
                              "работают клиенты. Нужно сначала остановить сервер !!!"));
}

QString ServerControl::mobileAdministratorOffText()
{
    return tr2(QStringLiteral(" The mobile administrator is off until PASSADMIN in SET.INI is changed "
                              "from the shipped password"),
               QStringLiteral(" Мобильный администратор отключен, пока PASSADMIN в SET.INI не изменен "
                              "с пароля поставки"));
}

QString ServerControl::databaseLostMessage()
{
    // A rule of 51 dashes separates the list of causes from the instruction to restart.
    const QString rule(51, QLatin1Char('-'));
    return tr2(QStringLiteral("NO COMMUNICATION WITH THE BASE!\r"
                              "POSSIBLE ERRORS:\r"
                              "1. Changed username or password server FireBird.\r"
                              "2. Server Error FireBird.\r"
                              "3. Network error\r") +
                   rule + QStringLiteral("\rAFTER UPDATING COMMUNICATIONS RESTART !!! "),
               QStringLiteral("НЕТ СВЯЗИ С БАЗОЙ !\r"
                              "ВОЗМОЖНЫ ОШИБКИ :\r"
                              "1. Изменен логин или пароль сервера FireBird.\r"
                              "2. Ошибка сервера FireBird.\r"
                              "3. Ошибка сети\r") +
                   rule + QStringLiteral("\rПОСЛЕ ОБНОВЛЕНИЯ СВЯЗИ ПЕРЕЗАПУСТИТЕ ПРОГРАММУ !!!"));
}

QString ServerControl::databaseLostQuestion()
{
    // The lost-database message followed by the question to the operator, whose answer decides
    // between waiting and closing the program.
    return databaseLostMessage() +
           tr2(QStringLiteral("\r\rThe program connects again by itself, every 1 to 30 seconds; meanwhile phones "
                              "cannot log in.\rWait for the database? (No closes the program)"),
               QStringLiteral("\r\rПрограмма сама соединяется снова, каждые 1-30 секунд; пока связи нет, телефоны "
                              "не могут войти.\rЖдать базу? (Нет закрывает программу)"));
}

void ServerControl::setStarted(bool started)
{
    // The flag is set before the signal, so a slot that reads started() already sees the new
    // state.
    started_ = started;
    emit startedChanged(started);
}

void ServerControl::startOrStop()
{
    // The operator's single button: it confirms with a dialog before either starting or stopping.
    if (started_)
        stop(Confirm::Ask);
    else
        start(Confirm::Ask);
}

// --- Start and stop ------------------------------------------------------

bool ServerControl::start(Confirm confirm)
{
    // A server that already listens counts as started, so a repeated start changes nothing.
    if (server_.isListening())
        return true;
    // Clears stopping_, which notReady reports before anything else.
    stopping_ = false;
    // Taken before any check or dialog; this moment goes to the slot table and the status panel as
    // the launch time.
    const QDateTime startTime = server_.now();
    const int port = state_.settings.port();
    int maxClient = state_.settings.maxClient();
    // With no client slots or no port, the start fails silently, before any dialog or panel
    // change.
    if (maxClient <= 0 || port == 0)
        return false;
    if (confirm == Confirm::Ask && !Dialogs::instance().question(startCaption() + QStringLiteral(" ?")))
        return false;
    // The settings panel is locked from here on; every refusal below unlocks it again through
    // refuse.
    emit settingsPanelEnabled(false);
    // refuse shows the reason, unlocks the panel and returns false, so each failed check ends the
    // start with a single return.
    const auto refuse = [this](const QString& text) {
        Dialogs::instance().message(text);
        emit settingsPanelEnabled(true);
        return false;
    };

    QString badProxy;
    // Each SET.INI list is parsed before anything is touched; the first entry that cannot be
    // parsed comes back through the out-parameter and is named in the refusal.
    const std::optional<QList<quint32>> proxyFrom = state_.settings.proxyFrom(&badProxy);
    if (!proxyFrom)
        return refuse(tr2(QStringLiteral("PROXYFROM in SET.INI lists [%1], which is not an IPv4 address"),
                          QStringLiteral("PROXYFROM в SET.INI содержит [%1], это не адрес IPv4"))
                          .arg(badProxy));
    QString badMetrics;
    if (!state_.settings.metricsFrom(&badMetrics))
        return refuse(tr2(QStringLiteral("METRICSFROM in SET.INI lists [%1], which is not an IPv4 address"),
                          QStringLiteral("METRICSFROM в SET.INI содержит [%1], это не адрес IPv4"))
                          .arg(badMetrics));
    QString badListen;
    const std::optional<QList<QHostAddress>> listenOn = state_.settings.listenAddresses(&badListen);
    if (!listenOn)
        return refuse(tr2(QStringLiteral("LISTEN in SET.INI lists [%1], which is not an IPv4 or IPv6 address"),
                          QStringLiteral("LISTEN в SET.INI содержит [%1], это не адрес IPv4 или IPv6"))
                          .arg(badListen));
    // A WRITERATE that is neither a rate-and-burst pair nor 0 refuses the start, and the refusal
    // quotes the raw text as written.
    const std::optional<Settings::WriteRate> writeRate = state_.settings.writeRate();
    if (!writeRate)
        return refuse(tr2(QStringLiteral("WRITERATE in SET.INI is [%1]: write a rate a second and a burst, as 5/30, "
                                         "or 0 for no limit"),
                          QStringLiteral("WRITERATE в SET.INI равен [%1]: укажите число в секунду и запас, "
                                         "например 5/30, или 0 без предела"))
                          .arg(state_.settings.writeRateText));

    // On a Firebird server other servers may share the database: the name
    // is claimed before the port opens. The embedded database is this
    // program's alone and stays as it is. The rows of connections are
    // touched only once the server listens.
    Cluster& cluster = server_.cluster();
    // shared decides both the name claim here and, once the port opens, whether the cluster serves
    // with others or runs alone.
    const bool shared = state_.data.MAINBASE.isRemote();
    bool accessOpen = true;
    try {
        if (shared) {
            // Runs inside the try, so an exception from here, from claim or from the steps after
            // it releases the claim in the catch.
            cluster.prepareDatabase();
            QString refusal;
            if (!cluster.claim(state_.settings.serverName(), &refusal))
                return refuse(refusal);
        }
        // Client logins stay as the mobile administrator left them.
        loginswitch::prepare(state_.data.RIZNE);
        // Read once here; it is applied with setAccessOpen only after the slots are rebuilt.
        accessOpen = loginswitch::isOpen(state_.data.RIZNE);
        // An exception from this call refuses the start, while a table whose index cannot be added
        // is only reported.
        addKeyIndexes();
        // The server's last pushed chat number starts at the largest CHAT_NP that the database
        // holds.
        server_.setLastPushedNP(largestChatNumber());
    } catch (const std::exception& e) {
        cluster.releaseClaim();
        return refuse(errorText(e));
    }
    // Menu triggers are checked only for a remote database; any failure there is reported and
    // never refuses the start.
    if (state_.data.MAINBASE.isRemote())
        watchMenuTables();
    if (!listenOn->isEmpty())
        state_.report.append(tr2(QStringLiteral(" The phone port listens on "),
                                 QStringLiteral(" Порт телефонов слушает на ")) +
                             state_.settings.listenText.simplified());
    if (!proxyFrom->isEmpty())
        state_.report.append(tr2(QStringLiteral(" Phones' own addresses are taken from the PROXY protocol of "),
                                 QStringLiteral(" Адреса телефонов берутся из протокола PROXY от ")) +
                             state_.settings.proxyFromText.simplified());

    // For example, a MAXCLIENT of 25000 is reported and then served as 10000.
    if (maxClient > kMaxClientLimit) {
        state_.report.append(
            tr2(QStringLiteral(" MAXCLIENT [%1] is more than the server serves: %2 clients at most")
                    .arg(maxClient)
                    .arg(kMaxClientLimit),
                QStringLiteral(" MAXCLIENT [%1] больше, чем обслуживает сервер: не более %2 клиентов")
                    .arg(maxClient)
                    .arg(kMaxClientLimit)));
        maxClient = kMaxClientLimit;
    }

    // A limit of 0 or less leaves maxClient as it is. With a limit of 1024, 1024 - 320 = 704
    // clients fit; with a limit of 300, max(1, -20) gives 1.
    const long openFiles = openFileLimit();
    if (openFiles > 0 && maxClient > openFiles - kReservedDescriptors) {
        const int fits = static_cast<int>(std::max(1L, openFiles - kReservedDescriptors));
        state_.report.append(
            tr2(QStringLiteral(" MAXCLIENT [%1] is more than the open-file limit [%2] lets the server serve: "
                               "%3 clients at most (raise LimitNOFILE or ulimit -n)")
                    .arg(maxClient)
                    .arg(openFiles)
                    .arg(fits),
                QStringLiteral(" MAXCLIENT [%1] больше, чем позволяет предел открытых файлов [%2]: "
                               "не более %3 клиентов (увеличьте LimitNOFILE или ulimit -n)")
                    .arg(maxClient)
                    .arg(openFiles)
                    .arg(fits)));
        maxClient = fits;
    }

    // A port that cannot be opened ends the start: nothing listens.
    const int slotCount = maxClient + 1;
    // The proxy sources and the write limits are set before listen, so the first connection is
    // already judged by them.
    server_.setProxyFrom(*proxyFrom);
    server_.setWriteRate(writeRate->perSecond, writeRate->burst);
    QString listenError;
    // Ports outside 1..65535 are refused before the cast to quint16, which would otherwise wrap;
    // for example, 70000 would become 4464.
    if (port < 1 || port > 65535 ||
        !server_.listen(static_cast<quint16>(port), std::max(slotCount, kMinBacklog), &listenError, *listenOn)) {
        // The claim is given up, so that the name is free again once the start has failed.
        cluster.releaseClaim();
        // A listen failure with no error text adds no report line; only the general port message
        // is shown.
        if (!listenError.isEmpty())
            state_.report.append(tr2(QStringLiteral(" The phone port cannot listen on "),
                                     QStringLiteral(" Порт телефонов не открывается на ")) +
                                 listenError);
        return refuse(portFailureMessage());
    }
    try {
        // The cluster starts only once the port listens; if it throws, the port is closed again
        // and the name is released.
        if (shared)
            cluster.startServing();
        else
            cluster.startAlone();
    } catch (const std::exception& e) {
        server_.stopListening();
        cluster.releaseClaim();
        return refuse(errorText(e));
    }
    // The account views refresh, and the clients panel shows 0 before any phone arrives.
    emit server_.clientAccountsChanged();
    server_.setPanelText(1, status::clients(0));
    refreshConnectionsView();
    server_.reportEvent(QString(), tr2(QStringLiteral(" Initialize the server port."),
                                       QStringLiteral(" Инициализация порта сервера.")));
    // The web port opens after the phone port; its failure is only reported and never ends the
    // start.
    openWebPort();

    // The access state and the slot table are set only now, after the ports have opened;
    // rebuildSlots gets the start time taken at the top.
    server_.setAccessOpen(accessOpen);
    server_.rebuildSlots(slotCount, startTime);
    WorkReport& report = state_.report;
    report.appendPlain(kStars);
    server_.setPanelText(4, status::launched(datetime::dateTimeText(startTime)));
    report.appendPlain(starredLine(tr2(QStringLiteral(" Launch server"), QStringLiteral(" Запуск сервера"))));
    // started becomes true only after every step that can refuse has passed, so
    // startedChanged(true) never comes before a failed start.
    setStarted(true);
    report.appendPlain(starredLine(tr2(QStringLiteral(" Opening ports ["), QStringLiteral(" Открытие порта [")) +
                                   state_.settings.portText + QLatin1Char(']')));
    if (shared)
        report.append(tr2(QStringLiteral(" This server's name on the database: [%1] (SERVERNAME)"),
                          QStringLiteral(" Имя этого сервера в базе: [%1] (SERVERNAME)"))
                          .arg(cluster.name()));
    if (!state_.settings.mobileAdministratorEnabled())
        report.append(mobileAdministratorOffText());
    // The readiness check answers from the watch's last check: one now.
    watch_.check();
    if (!accessOpen)
        report.append(tr2(QStringLiteral(" Client logins are switched off (the mobile administrator switches them on)"),
                          QStringLiteral(" Входы клиентов выключены (их включает мобильный администратор)")));
    return true;
}

void ServerControl::openWebPort()
{
    const int webPort = state_.settings.webPort();
    // A web port of 0 or less means that no web app is served.
    if (webPort <= 0)
        return;
    QString error;
    // The start has already refused a LISTEN entry that is not an address.
    const QList<QHostAddress> addresses = state_.settings.listenAddresses().value_or(QList<QHostAddress>{});
    // A web port above 65535 is refused before the quint16 cast, and the report line shows it
    // together with the error text.
    if (webPort > 65535 ||
        !server_.listenWeb(static_cast<quint16>(webPort), state_.settings.webCertificate, state_.settings.webKey,
                           &error, addresses)) {
        // The phone port serves all the same.
        state_.report.append(tr2(QStringLiteral(" The phone app's web port [%1] cannot be opened: "),
                                 QStringLiteral(" Не удалось открыть веб-порт приложения для телефонов [%1]: "))
                                 .arg(webPort) +
                             error);
        return;
    }
    // server_.web() is dereferenced only after listenWeb has succeeded.
    WebPhoneServer& web = *server_.web();
    web.setHostNames(state_.settings.webHosts());
    state_.report.append(tr2(QStringLiteral(" The phone app is at "), QStringLiteral(" Приложение для телефонов: ")) +
                         webAppLink());
    if (!web.secure())
        state_.report.append(tr2(QStringLiteral(" The web port has no certificate (WEBCERT, WEBKEY): passwords "
                                                "cross the network readable, as on the phone port"),
                                 QStringLiteral(" У веб-порта нет сертификата (WEBCERT, WEBKEY): пароли идут по "
                                                "сети открыто, как и на порту телефонов")));
    // Listeners receive the same link as the report shows, including any guest token.
    emit webAppChanged(webAppLink());
}

QString ServerControl::webAppLink() const
{
    const WebPhoneServer* web = server_.web();
    // An empty link means that no web app is being served; stop sends the same empty value through
    // webAppChanged.
    if (!web || !web->isListening())
        return QString();
    // Without webGuest this is the bare app URL; with it, "#guest=" and the guest token are
    // appended as a URL fragment.
    if (state_.settings.webGuest.isEmpty())
        return web->appUrl();
    return web->appUrl() + QStringLiteral("#guest=") + server_.webAccess().guestToken();
}

void ServerControl::stop(Confirm confirm)
{
    // An asked stop can be declined; Skip stops, as on exit or on a lost name, always go through.
    if (confirm == Confirm::Ask && !Dialogs::instance().question(stopCaption() + QStringLiteral(" ?")))
        return;
    emit settingsPanelEnabled(true);
    // Sessions are closed while the port still listens; then the port closes and listeners get an
    // empty web link.
    server_.closeClientSessions(CloseReason::Stopping);
    server_.stopListening();
    emit webAppChanged(QString());

    WorkReport& report = state_.report;
    server_.setPanelText(4, status::stopped());
    report.appendPlain(starredLine(tr2(QStringLiteral(" Stop server"), QStringLiteral(" Остановка сервера"))));
    // startedChanged(false) reaches ServedControl, which closes the command line's control
    // channel.
    setStarted(false);
    report.appendPlain(starredLine(tr2(QStringLiteral(" Closing the port ["), QStringLiteral(" Закрытие порта [")) +
                                   state_.settings.portText + QLatin1Char(']')));
    report.appendPlain(kStars);
    // Panels 1 to 3 are copied into the report as the server's last state.
    for (int panel = 1; panel <= 3; ++panel)
        report.appendPlain(server_.panelText(panel));

    // Without the database the rows stay; the next start (or, on a shared
    // database, the other servers once the lease runs out) removes them.
    if (!server_.databaseLost()) {
        try {
            // A database error here only shows a message; the server has already stopped.
            emptyActiveConnections();
        } catch (const std::exception& e) {
            Dialogs::instance().message(errorText(e));
        }
    }
    // The clients panel is reset whether or not the rows could be removed.
    server_.setPanelText(1, status::clients(0));
}

void ServerControl::stopForExit()
{
    // Stops if either the flag or the port says the server is serving, so a half-started server is
    // closed too, without asking.
    if (started_ || server_.isListening())
        stop(Confirm::Skip);
}

void ServerControl::stopListeningForShutdown()
{
    // Unlike stop, this shows no dialog, writes no start or stop lines and leaves started_
    // unchanged: sessions close, this server's rows are removed, then the ports close.
    server_.closeClientSessions(CloseReason::Stopping);
    try {
        emptyActiveConnections();
    } catch (const std::exception& e) {
        // Errors go only to the report, and the port still closes after them.
        state_.report.append(QLatin1Char(' ') + errorText(e));
    }
    server_.stopListening();
    emit webAppChanged(QString());
}

void ServerControl::watchMenuTables()
{
    // Phones browse from memory only tables whose changes by any program
    // are announced; a table that cannot get its trigger is read from the
    // database for every request, which is slower but exact.
    try {
        const menuwatch::TriggerCheck check = menuwatch::addMissingTriggers(state_.data.RIZNE);
        // Each table that was added or that failed gets its own report line, with the error's
        // whitespace collapsed by simplified().
        for (const QString& table : check.added)
            state_.report.append(
                tr2(QStringLiteral(" The change trigger was added to the table [%1]").arg(table),
                    QStringLiteral(" К таблице [%1] добавлен триггер изменений").arg(table)));
        for (const menuwatch::MissingTrigger& missing : check.failed)
            state_.report.append(
                tr2(QStringLiteral(" The table [%1] has no change trigger, phones read it from the database: ")
                        .arg(missing.table),
                    QStringLiteral(" У таблицы [%1] нет триггера изменений, телефоны читают ее из базы: ")
                        .arg(missing.table)) +
                missing.error.simplified());
    } catch (const std::exception& e) {
        state_.report.append(tr2(QStringLiteral(" The change triggers of the menu tables could not be checked: "),
                                 QStringLiteral(" Не удалось проверить триггеры изменений таблиц меню: ")) +
                             errorText(e).simplified());
    }
}

void ServerControl::addKeyIndexes()
{
    // Without them every numbered insert reads the whole table; the server
    // serves all the same, more slowly as the tables grow.
    const keyindexes::IndexCheck check = keyindexes::addMissingIndexes(state_.data.RIZNE);
    // Runs inside start's try: an exception thrown by addMissingIndexes refuses the start, while
    // per-table failures are only reported.
    for (const QString& table : check.added)
        state_.report.append(tr2(QStringLiteral(" The descending key index was added to the table [%1]").arg(table),
                                 QStringLiteral(" К таблице [%1] добавлен убывающий индекс ключа").arg(table)));
    for (const keyindexes::MissingIndex& missing : check.failed)
        state_.report.append(
            tr2(QStringLiteral(" The table [%1] has no descending key index, its inserts read the whole table: ")
                    .arg(missing.table),
                QStringLiteral(" У таблицы [%1] нет убывающего индекса ключа, вставка читает всю таблицу: ")
                    .arg(missing.table)) +
            missing.error.simplified());
}

void ServerControl::emptyActiveConnections()
{
    // This server's rows only: other servers on the database keep theirs.
    server_.cluster().leave();
    // Account views refresh so that the removed rows disappear from them.
    emit server_.clientAccountsChanged();
}

void ServerControl::refreshConnectionsView()
{
    // The column of the server's name may be new.
    View& view = state_.data.TABLE_ACTIVCONNECT;
    // A view that is not open is left as it is.
    if (view.isOpen())
        view.refresh();
}

qint32 ServerControl::largestChatNumber()
{
    const fb::ResultTable result =
        state_.data.RIZNE.runOnce({QStringLiteral("SELECT MAX(CHAT_NP) FROM CHAT")});
    // An empty result gives 0; otherwise the first column of the first row is used, and a NULL
    // maximum from an empty CHAT table also converts to 0.
    return result.isEmpty() ? 0 : result.rows.first().first().toInt();
}

// --- The operator's buttons ----------------------------------------------

void ServerControl::reloadAll()
{
    // Nothing is reloaded when there are no connection rows or the port is closed; otherwise the
    // operator still confirms.
    if (state_.data.TABLE_ACTIVCONNECT.isEmpty() || !server_.isListening())
        return;
    if (!Dialogs::instance().question(reloadAllCaption() + QStringLiteral(" ?")))
        return;
    // Every session is closed, with ByOperator as the reason.
    server_.closeClientSessions(CloseReason::ByOperator);
    state_.report.append(tr2(QStringLiteral(" reboot the client server connections"),
                             QStringLiteral(" перезагрузка клиентских соединений с сервером")));
}

void ServerControl::closeSelected()
{
    View& view = state_.data.TABLE_ACTIVCONNECT;
    if (view.isEmpty() || !server_.isListening())
        return;
    if (!Dialogs::instance().question(closeSelectedCaption() + QStringLiteral(" ?")))
        return;
    // The selected row's AC_IP names the session that CloseSession ends.
    server_.CloseSession(view.text(QStringLiteral("AC_IP")), CloseReason::ByOperator);
}

bool ServerControl::mayClose()
{
    // The program may close only while the phone port is not listening; otherwise the operator is
    // told to stop the server first.
    if (!server_.isListening())
        return true;
    Dialogs::instance().message(closeGuardMessage());
    return false;
}

// --- Supervision ---------------------------------------------------------

void ServerControl::Timer1Timer()
{
    // The maximum number of clients is read from the settings where it is
    // used; the settings panel keeps it fixed while the server listens.
    server_.guarded(QString(), [this] {
        // The keeper is ticked only when one is set.
        if (keeper_)
            keeper_->tick();
        // The database is checked before anything that could touch it in this tick.
        checkDatabase();
        if (server_.isListening()) {
            closeExpiredSessions();
            // The cluster ticks only while the port listens and the database is open.
            if (state_.databaseOpen)
                server_.cluster().tick();
        }
        // Each tick locks or unlocks the settings panel to match the listening state.
        emit settingsPanelEnabled(!server_.isListening());
    });
}

void ServerControl::checkDatabase()
{
    // Every second by the watch itself; here too, so that a tick never
    // works on a database that is gone.
    watch_.check();
}

void ServerControl::databaseReturned()
{
    // With the port closed, there are no sessions whose rows could be out of date.
    if (server_.isListening()) {
        removeRowsOfEndedSessions();
        Cluster& cluster = server_.cluster();
        // The cluster ticks at once on the database's return, but only when it is running.
        if (cluster.running())
            cluster.tick();
    }
    emit server_.clientAccountsChanged();
    emit databaseBack();
}

void ServerControl::removeRowsOfEndedSessions()
{
    // Sessions that ended while the database was away freed their slots
    // only: their rows (this server's) go now, with their clients' last exit.
    Cluster& cluster = server_.cluster();
    // A server whose name another server has taken leaves the rows alone.
    if (cluster.named() && !cluster.holdsName())
        return;
    // mine and name always go together: a named server adds AND (AC_SERVER = ?) to every query and
    // its name as the last parameter, and an unnamed server adds neither. For example, a server
    // named A passes {ip, "A"}.
    const QString mine = cluster.named() ? QStringLiteral(" AND (AC_SERVER = ?)") : QString();
    const QVariantList name = cluster.named() ? QVariantList{cluster.name()} : QVariantList{};
    Runner& runner = state_.data.RIZNE;
    const fb::ResultTable rows =
        runner.select({QStringLiteral("SELECT AC_IP FROM ACTIVCONNECT WHERE (AC_IP <> '^none')") + mine}, name);
    QStringList ended;
    for (const QVector<QVariant>& row : rows.rows) {
        const QString ip = row.first().toString();
        const int slot = server_.FindSlot(ip);
        // A row counts as ended when no slot holds its IP, or when that slot is no longer logged
        // in.
        if (slot == SlotTable::kNone || !server_.slotTable()[slot].loggedIn())
            ended << ip;
    }
    if (ended.isEmpty())
        return;
    // All the updates and deletes run inside a single runWriteUnit call.
    runWriteUnit(runner, [&] {
        for (const QString& ip : ended) {
            const QVariantList key = QVariantList{ip} + name;
            // The client's exit time is written before the row is deleted, because the UPDATE
            // finds the client through that row. The parameters are the time, then the IP and,
            // when named, the server name.
            runner.run({QStringLiteral("UPDATE CLIENT SET TC_OLDVHID = ?"),
                        QStringLiteral("WHERE (TC_NAMECLIENT = (SELECT AC_NAMECLIENT FROM ACTIVCONNECT"),
                        QStringLiteral(" WHERE (AC_IP = ?)") + mine + QStringLiteral("))")},
                       QVariantList{datetime::dateTimeText(server_.now())} + key);
            runner.run({QStringLiteral("DELETE FROM ACTIVCONNECT WHERE (AC_IP = ?)") + mine}, key);
        }
    });
    state_.report.append(
        tr2(QStringLiteral(" Connections that ended while the database was away are removed: %1"),
            QStringLiteral(" Удалены соединения, завершенные, пока базы не было: %1"))
            .arg(ended.size()));
}

QString ServerControl::notReady() const
{
    // Reasons are checked in order: stopping, then a closed port, then the watch's database
    // reason; an empty result means ready.
    if (stopping_)
        return tr2(QStringLiteral("the server is stopping"), QStringLiteral("сервер останавливается"));
    if (!server_.isListening())
        return tr2(QStringLiteral("the phone port is closed"), QStringLiteral("порт телефонов закрыт"));
    return watch_.notReady();
}

void ServerControl::registerHealthChecks()
{
    // Both answer from what the program holds: the database's state is
    // the watch's last check, made every second.
    server_.webRoutes().add(QStringLiteral("/healthz"), [](const WebRequest&) {
        WebReply reply;
        reply.body = "ok\n";
        return reply;
    });
    server_.webRoutes().add(QStringLiteral("/readyz"), [this](const WebRequest&) {
        WebReply reply;
        const QString why = notReady();
        if (why.isEmpty()) {
            reply.body = "ready\n";
        } else {
            // Any reason turns /readyz into a 503, with that reason collapsed to one line.
            reply.status = 503;
            reply.body = why.simplified().toUtf8() + '\n';
        }
        return reply;
    });
    // The metrics route is registered with the health routes, once, at construction.
    registerMetrics(server_, state_.settings);
}

void ServerControl::closeExpiredSessions()
{
    // A single now for the whole pass, so every slot is judged against the same moment.
    const QDateTime now = server_.now();
    SlotTable& table = server_.slotTable();
    for (int i = 0; i < table.size(); ++i) {
        // Only a DataClose strictly before now ends a session; a slot whose time equals now keeps
        // serving.
        if (table[i].isFree() || table[i].DataClose >= now)
            continue;
        const QString ip = table[i].IP;
        server_.reportEvent(ip, tr2(QStringLiteral(" Disconnect from the server to the client as he "
                                                   "timed use of the server."),
                                    QStringLiteral(" Отключение от сервера клиента, так как у него "
                                                   "истекло время использование сервера.")));
        try {
            // An exception while closing one slot's session is reported under that IP, and the
            // loop goes on.
            server_.CloseSession(ip, CloseReason::PermitEnded);
        } catch (const std::exception& e) {
            // The next session is checked all the same.
            server_.reportEvent(ip, QLatin1Char(' ') + errorText(e));
        }
    }
}

}  // namespace pelmora
