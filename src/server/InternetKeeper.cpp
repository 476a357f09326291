/*
 * Keeps the dial-up connection up. The constructor subscribes to the link's dialerFinished signal.
 * Each tick checks the settings and the link, and starts a dialer only when the computer is
 * offline. A started dialer's connection name is kept in dialing_ until dialerFinished reads it,
 * clears it and reports the outcome. The static text builders make the same work report lines for
 * any caller.
 */
#include "server/InternetKeeper.h"

#include "platform/InternetLink.h"
#include "platform/Language.h"
#include "store/Settings.h"
#include "store/WorkReport.h"

namespace pelmora {

InternetKeeper::InternetKeeper(InternetLink& link, const Settings& settings, WorkReport& report,
                               QObject* parent)
    : QObject(parent), link_(link), settings_(settings), report_(report)
{
    // Every dialer outcome reaches the report through this connection, which also clears dialing_.
    connect(&link_, &InternetLink::dialerFinished, this, &InternetKeeper::dialerFinished);
}

QString InternetKeeper::dialingText(const QString& connection)
{
    return tr2(QStringLiteral(" No internet connection: dialing [%1]"),
               QStringLiteral(" Нет подключения к интернету: запуск соединения [%1]"))
        .arg(connection);
}

QString InternetKeeper::connectedText(const QString& connection)
{
    return tr2(QStringLiteral(" The dial-up tool brought the connection [%1] up (exit status 0)"),
               QStringLiteral(" Программа соединения подключила [%1] (код завершения 0)"))
        .arg(connection);
}

QString InternetKeeper::failedText(const QString& connection, const QString& status, const QString& output)
{
    QString text = tr2(QStringLiteral(" The dial-up tool could not bring the connection [%1] up (exit status %2)"),
                       QStringLiteral(" Программа соединения не смогла подключить [%1] (код завершения %2)"))
                       .arg(connection, status);
    // The tool's output is appended only when it printed something, so a silent failure ends at
    // the status.
    if (!output.isEmpty())
        text += QStringLiteral(": ") + output;
    return text;
}

QString InternetKeeper::notStartedText(const QString& connection, const QString& error)
{
    return tr2(QStringLiteral(" The dial-up tool for the connection [%1] could not be started: %2"),
               QStringLiteral(" Не удалось запустить программу соединения [%1]: %2"))
        .arg(connection, error);
}

void InternetKeeper::tick()
{
    // With automatic opening off, or no connection name to dial, the keeper does nothing.
    if (!settings_.autoOpen || settings_.inetName.isEmpty())
        return;
    // A dialer still at work: this tick starts nothing.
    if (link_.dialerRunning())
        return;
    // "Unknown" (no NetworkManager, or no answer yet) counts as online.
    if (link_.state() != InternetLink::State::Offline)
        return;

    InternetLink::DialRequest request;
    request.connection = settings_.inetName;
    request.withSecret = settings_.openLoginAndPass;
    // The password goes into the request only when login and password are switched on; otherwise
    // it stays empty.
    if (request.withSecret)
        request.password = settings_.inetPass;
    report_.append(dialingText(request.connection));
    QString error;
    // dialing_ is set only when the dialer really started; after a start failure, the next offline
    // tick tries again.
    if (link_.startDialer(request, &error))
        dialing_ = request.connection;
    else
        report_.append(notStartedText(request.connection, error));
}

void InternetKeeper::dialerFinished(int exitStatus, bool crashed, const QString& output)
{
    // The name is copied before dialing_ is cleared, so the report still names the connection.
    const QString connection = dialing_;
    dialing_.clear();
    if (!crashed && exitStatus == 0) {
        report_.append(connectedText(connection));
        return;
    }
    // A crashed dialer has no usable exit status, so a word takes the number's place.
    const QString status = crashed ? tr2(QStringLiteral("crashed"), QStringLiteral("аварийно")) : QString::number(exitStatus);
    report_.append(failedText(connection, status, output));
}

}  // namespace pelmora
