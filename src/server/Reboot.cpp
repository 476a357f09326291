/*
 * Restarts the computer by a blocking Reboot call to systemd-logind's manager on the system D-Bus,
 * and keeps the reason for any failure for failure().
 */
#include "server/Reboot.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>

namespace pelmora {

bool LogindReboot::restartComputer()
{
    // Cleared first, so that failure() never shows an earlier request's reason after a success.
    failure_.clear();
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        const QDBusError error = bus.lastError();
        failure_ = error.message().isEmpty() ? QStringLiteral("no system bus") : error.message();
        return false;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Reboot"));
    call << false;  // not interactive: no password prompt
    const QDBusMessage answer = bus.call(call, QDBus::Block, kTimeoutMs);
    if (answer.type() == QDBusMessage::ReplyMessage)
        return true;
    // The error's readable message is preferred; a reply without one falls back to the error's
    // name.
    failure_ = answer.errorMessage().isEmpty() ? answer.errorName() : answer.errorMessage();
    return false;
}

}  // namespace pelmora
