/*
 * Opens the command line's control channel whenever the operator's phone server starts, and closes
 * it when the server stops, by following the server control's startedChanged signal. The web app's
 * link is passed on to the verbs as it changes.
 */
#include "server/ServedControl.h"

#include "server/PhoneServer.h"
#include "store/ProgramState.h"

#include <QDateTime>

namespace pelmora {

ServedControl::ServedControl(PhoneServer& phone, ProgramState& state, QObject* parent)
    : QObject(parent), state_(state), verbs_(state, &phone), backups_(state), channel_(verbs_, &backups_)
{
    connect(&phone.control, &ServerControl::startedChanged, this, &ServedControl::follow);
    connect(&phone.control, &ServerControl::webAppChanged, this,
            [this](const QString& url) { verbs_.setWebAppUrl(url); });
    // A server that is already running at construction gets its channel now, because its
    // startedChanged signal has already been sent.
    if (phone.control.started())
        follow(true);
}

void ServedControl::follow(bool started)
{
    if (!started) {
        channel_.close();
        return;
    }
    // A repeated start signal leaves an open channel as it is.
    if (channel_.listening())
        return;
    verbs_.setStartedAt(QDateTime::currentDateTime());
    if (QString why; !channel_.listen(&why))
        state_.report.append(QStringLiteral(" The command line cannot reach this server: ") + why);
}

}  // namespace pelmora
